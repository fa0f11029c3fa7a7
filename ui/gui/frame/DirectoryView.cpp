#include "ui/gui/frame/DirectoryView.h"

#include <webkit2/webkit2.h>
#include <wx/webview.h>

#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/gui/QLTDoc.h"
#include "ui/DirectoryRules.h"

// The view's HTML control: scripts on, the view's navigation rule and its page messages.
class CDirectoryView::CDirectoryHtmlCtrl : public CHtmlCtrl {
public:
    explicit CDirectoryHtmlCtrl(CDirectoryView& view) : m_view(view) {}

protected:
    bool OnBeforeNavigate2(const std::string& url, const std::string&, bool followedLink) override
    {
        return m_view.OnBeforeNavigate(url, followedLink);
    }
    void OnPageMessage(const std::string& pageURL, const std::string& message) override
    {
        m_view.OnPageMessage(pageURL, message);
    }

private:
    CDirectoryView& m_view;
};

CDirectoryView::CDirectoryView() = default;

wxWindow* CDirectoryView::CreateViewWindow(wxWindow* parent)
{
    auto* html = new CDirectoryHtmlCtrl(*this);
    if (!html->Create(parent, wxID_ANY))
        return nullptr;
    html->EnablePageMessages(DirectoryClickScript());
    // The directory pages see the program's own user agent, as its other requests do.
    CQLTApp* app = GetQLTApp();
    if (app && !app->GetUserAgent().empty()) {
        auto* native = static_cast<WebKitWebView*>(html->GetWebView()->GetNativeBackend());
        webkit_settings_set_user_agent(webkit_web_view_get_settings(native), app->GetUserAgent().c_str());
    }
    m_html = html;
    return m_html;
}

void CDirectoryView::OnInitialUpdate() { ShowFirstPage(); }

void CDirectoryView::ShowFirstPage()
{
    if (!m_html)
        return;
    CQLTApp* app = GetQLTApp();
    if (!app) {
        m_html->Navigate("about:blank");
        return;
    }
    CQLTSettings& settings = app->GetSettings();
    // The address as the settings' start-up load made it (DirectoryURL).
    m_directoryURL = settings.m_directoryURL;
    DirectoryStart start = MakeDirectoryStart(m_directoryURL, settings.GetLoginURL(), app->GetUserID(), app->GetPassword());
    if (start.post)
        m_html->LoadHTML(MakeDirectoryLoginPage(start), m_directoryURL);
    else if (start.url.empty())
        m_html->LoadHTML(DirectoryUnavailablePage());
    else
        m_html->Navigate(start.url);
}

bool CDirectoryView::OnBeforeNavigate(const std::string& url, bool followedLink)
{
    // The web view does not tell a frame's navigation from the page's: a frame of the directory's
    // host loads, any other one is refused (and never opened outside unless the user followed it).
    switch (DecideDirectoryNavigation(url, m_directoryURL, true)) {
    case DirectoryNavigation::Proceed:
        return false;
    case DirectoryNavigation::OpenOutside:
        if (followedLink)
            CHtmlCtrl::OpenOutside(url);
        return true;
    case DirectoryNavigation::Cancel:
        return true;
    }
    return true;
}

void CDirectoryView::OnPageMessage(const std::string& pageURL, const std::string& message)
{
    if (!IsMessageFromExpectedHost(pageURL, m_directoryURL))
        return;
    PageClick click;
    if (!ParsePageClick(message, click))
        return;
    std::string url = DirectorySubscribeURL(click);
    if (!url.empty())
        OfferSubscription(url);
}

void CDirectoryView::OfferSubscription(const std::string& url)
{
    if (CQLTDoc* doc = GetQLTDoc())
        doc->OpenURL(url);
}
