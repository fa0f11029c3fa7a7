// A modal dialog whose whole client area is an embedded web page: the program's welcome page, or
// the URL it was made with (the script method ShowDialog opens one). Elements of the page with the
// ids "ButtonOK" and "ButtonCancel" close it with OK and Cancel; the close box cancels. Clicks reach
// it through the program's own user script, and only from its own page or, for a URL, from pages of
// that URL's host. Links to other hosts open in the user's browser.
#pragma once

#include <string>

#include <wx/dialog.h>

class CHtmlCtrl;

class CQLTDialog : public wxDialog {
public:
    // The dialog for `url` (empty: the welcome page), owned by `parent` (may be null). Made at once;
    // GetHtmlCtrl is null when the web view could not be made (the dialog is then empty).
    explicit CQLTDialog(const std::string& url = {}, wxWindow* parent = nullptr);

    const std::string& GetURL() const { return m_url; }
    CHtmlCtrl* GetHtmlCtrl() const { return m_html; }

private:
    class CDialogHtmlCtrl;
    void OnPageMessage(const std::string& pageURL, const std::string& message);
    bool OnBeforeNavigate(const std::string& url, bool followedLink);
    void Finish(int code);

    std::string m_url;
    CHtmlCtrl* m_html = nullptr;
};
