#include "core/gui/QLTDialog.h"

#include <wx/sizer.h>

#include "ui/DirectoryRules.h"
#include "ui/gui/controls/HtmlCtrl.h"

// The dialog's HTML control: scripts on (the welcome page asks the media framework what it plays),
// the dialog's navigation rule and its page messages.
class CQLTDialog::CDialogHtmlCtrl : public CHtmlCtrl {
public:
    explicit CDialogHtmlCtrl(CQLTDialog& dialog) : m_dialog(dialog) {}

protected:
    bool OnBeforeNavigate2(const std::string& url, const std::string&, bool followedLink) override
    {
        return m_dialog.OnBeforeNavigate(url, followedLink);
    }
    void OnPageMessage(const std::string& pageURL, const std::string& message) override
    {
        m_dialog.OnPageMessage(pageURL, message);
    }

private:
    CQLTDialog& m_dialog;
};

CQLTDialog::CQLTDialog(const std::string& url, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Dialog", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER),
      m_url(url)
{
    SetSize(ConvertDialogToPixels(wxSize(320, 200)));
    SetEscapeId(wxID_CANCEL);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    auto* html = new CDialogHtmlCtrl(*this);
    if (!html->Create(this, wxID_ANY))
        return;
    m_html = html;
    sizer->Add(m_html, 1, wxEXPAND);
    m_html->EnablePageMessages(DialogClickScript());
    if (m_url.empty())
        m_html->LoadHTML(DialogWelcomePage());
    else
        m_html->Navigate(m_url);
    CentreOnParent();
}

bool CQLTDialog::OnBeforeNavigate(const std::string& url, bool followedLink)
{
    // The dialog's own page stays as it is; a URL's page may move about its own host.
    if (url == "about:blank")
        return false;
    if (!m_url.empty() && DecideDirectoryNavigation(url, m_url, true) == DirectoryNavigation::Proceed)
        return false;
    if (followedLink)
        CHtmlCtrl::OpenOutside(url);
    return true;
}

void CQLTDialog::OnPageMessage(const std::string& pageURL, const std::string& message)
{
    PageClick click;
    if (!IsDialogMessageAccepted(pageURL, m_url) || !ParsePageClick(message, click))
        return;
    switch (DecideDialogClick(click)) {
    case DialogClick::OK:
        Finish(wxID_OK);
        break;
    case DialogClick::Cancel:
        Finish(wxID_CANCEL);
        break;
    case DialogClick::None:
        break;
    }
}

void CQLTDialog::Finish(int code)
{
    // Out of the web view's signal first.
    CallAfter([this, code] {
        if (IsModal())
            EndModal(code);
        else {
            SetReturnCode(code);
            Hide();
        }
    });
}
