// The "Channel Directory" tab of the tabbed view: the channel directory pages of the online service.
// With an account it signs in by posting the stored hash to the directory's log-in page (over https
// only; over http the directory's start page opens and nothing is posted); otherwise it opens the
// start page. A click on a page element of class "title" or "subscribe_button" offers the channel
// its parent links to for subscription; "queue" elements do nothing. Links that leave the
// directory's host open in the user's browser. The rules are those of ui/DirectoryRules.h.
#pragma once

#include <string>

#include <wx/weakref.h>

#include "ui/gui/controls/HtmlCtrl.h"
#include "ui/gui/frame/QLTView.h"

class CDirectoryView : public CQLTView {
public:
    CDirectoryView();

    // Makes the view's window (the HTML control, scripts on, page messages on); null when the web
    // view cannot be made.
    wxWindow* CreateViewWindow(wxWindow* parent) override;
    // Opens the first page.
    void OnInitialUpdate() override;
    void OnUpdate(wxView*, wxObject*) override {}

    CHtmlCtrl* GetHtmlCtrl() const { return m_html; }
    // The directory address the view works with (the setting DirectoryURL, read at the first page).
    const std::string& GetDirectoryURL() const { return m_directoryURL; }
    // Opens the first page again (sign-in or start page), with the settings as they are now.
    void ShowFirstPage();

protected:
    // Offers the URL for subscription through the document (CQLTDoc::OpenURL).
    virtual void OfferSubscription(const std::string& url);

private:
    class CDirectoryHtmlCtrl;
    bool OnBeforeNavigate(const std::string& url, bool followedLink);
    void OnPageMessage(const std::string& pageURL, const std::string& message);

    wxWeakRef<CHtmlCtrl> m_html; // owned by its parent window
    std::string m_directoryURL;
};
