// Small windows that show HTML pages in an embedded web view (wxWebView on WebKitGTK):
//
// - CHtmlCtrl: the base control. It loads pages (by address, or as an HTML string with a base
//   address), and decides before each navigation whether it stays inside. Pages the program asks
//   for itself always load inside; a link followed from page content is refused inside and, when
//   it is a web or mail address (http, https, mailto), opened with the user's programs instead.
// - CHeaderHtmlCtrl: the page of the header strip above the views; everything stays inside.
// - CTextDisplayCtrl: shows text; every followed link opens outside the program.
// - CHeaderBar: the strip that carries the header control at the height the style sheet gives.
//
// Host flags keep their meaning as display options of the control: the ones a web view here can
// honour are applied (scripts off, no scroll bars); the others are kept and otherwise ignored.
#pragma once

#include <cstdint>
#include <string>

#include <wx/panel.h>

class wxWebView;
class wxWebViewEvent;

// Display options of an HTML control.
inline constexpr uint32_t HTMLCTRL_DIALOG = 0x1;
inline constexpr uint32_t HTMLCTRL_NO_3D_BORDER = 0x4;
inline constexpr uint32_t HTMLCTRL_NO_SCROLL_BARS = 0x8;
inline constexpr uint32_t HTMLCTRL_NO_SCRIPTS = 0x10; // page scripts never run
inline constexpr uint32_t HTMLCTRL_OPEN_NEW_WINDOWS = 0x20;
inline constexpr uint32_t HTMLCTRL_FLAT_SCROLL_BARS = 0x80;
inline constexpr uint32_t HTMLCTRL_THEMES = 0x40000;

// The flags of the text display and the content view: no border, scripts off, flat scroll bars.
inline constexpr uint32_t HTMLCTRL_TEXT_DISPLAY_FLAGS =
    HTMLCTRL_NO_3D_BORDER | HTMLCTRL_NO_SCRIPTS | HTMLCTRL_OPEN_NEW_WINDOWS | HTMLCTRL_FLAT_SCROLL_BARS;
// The flags of the header control: a dialog-like page without border or scroll bars.
inline constexpr uint32_t HTMLCTRL_HEADER_FLAGS =
    HTMLCTRL_DIALOG | HTMLCTRL_NO_3D_BORDER | HTMLCTRL_NO_SCROLL_BARS | HTMLCTRL_OPEN_NEW_WINDOWS | HTMLCTRL_THEMES;

// True for the addresses a link may hand to the user's programs: http, https and mailto.
bool IsExternalLinkURL(const std::string& url);

// The web view keeps its cache and its website data (records that name the addresses of the pages
// shown, log-ins included) in folders of its own, <cache home>/<program name> and <data home>/<program
// name>: they are the user's alone. The ones that exist are made owner-only with everything in them
// (MakeTreeOwnerOnly), and the web view's network process, which writes there, is started now under
// the umask 077, which it keeps: what it makes from then on is the owner's alone (folders 0700, files
// 0600). The umask is the whole process's for that moment: called once at start, on the main thread,
// before the program's other work starts; the program's own umask is left as it was.
void PrepareWebViewFolders();

class CHtmlCtrl : public wxPanel {
public:
    CHtmlCtrl();
    ~CHtmlCtrl() override;

    // Creates the window and its web view and shows "about:blank". False, with nothing left
    // behind, when the web view cannot be made.
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0);

    // The display options (HTMLCTRL_*); applied at once when the web view exists, else at Create.
    void SetHostFlags(uint32_t flags);
    uint32_t GetHostFlags() const { return m_hostFlags; }
    // With navigation allowed every navigation stays inside the control.
    void SetAllowNavigation(bool allow) { m_allowNavigation = allow; }
    bool GetAllowNavigation() const { return m_allowNavigation; }
    // Whether the web view offers its context menu (default: none).
    void EnableContextMenu(bool enable);

    // Loads the address inside the control (the program's own request: it is not put to the
    // navigation policy, and the redirects of its load are followed).
    void Navigate(const std::string& url);
    // Shows an HTML page built by the program; relative addresses resolve against `baseURL`
    // ("about:blank" when empty).
    void LoadHTML(const std::string& html, const std::string& baseURL = {});

    // The address of the page shown (the base address of a page loaded from a string).
    std::string GetLocationURL() const;
    // The text of the page shown; empty while the web process has not connected back (seconds after
    // the control was made, on a busy machine).
    std::string GetPageText() const;
    // True once the web process has connected back and the page text can be read.
    bool IsPageTextReady() const;
    // True while a page is loading.
    bool IsBusy() const;
    // Prints the page shown, with the system's print dialog.
    void Print();

    wxWebView* GetWebView() const { return m_webView; }

    // Lets the program's own user script report to the control: `userScript` runs at the end of
    // each top-frame page, in a script world of its own whose message handler the page's scripts
    // cannot reach; each message it posts comes to OnPageMessage with the address of the page shown.
    // False without a web view.
    bool EnablePageMessages(const std::string& userScript);

    // Hands an http, https or mailto address to the user's programs under the wait cursor; false
    // when refused or when no program could be started.
    static bool OpenOutside(const std::string& url);

protected:
    // Asked before a navigation that the page itself starts. `followedLink` is true for a link the
    // user followed (clicked), false for anything else a page does (a refresh, a form, a frame);
    // `targetFrame` is "_blank" for a link that asks for a new window. Returns true to cancel the
    // navigation inside the control. The base policy: with navigation allowed it proceeds;
    // "about:blank" proceeds; anything else is cancelled and, when it is a followed http, https or
    // mailto link, opened with the user's programs.
    virtual bool OnBeforeNavigate2(const std::string& url, const std::string& targetFrame, bool followedLink);
    // A navigation was committed (the page is being shown).
    virtual void OnNavigateComplete2(const std::string& url);
    // The page and its resources have loaded.
    virtual void OnDocumentComplete(const std::string& url);
    // The text the page wants in the status bar (the address under the mouse); the base puts it
    // into the parent frame's status bar.
    virtual void OnStatusTextChange(const std::string& text);
    // A navigation failed; the base does nothing (the web view shows its error page).
    virtual void OnNavigateError(const std::string& url, const std::string& message);
    // A message of the program's user script (EnablePageMessages) from the page at `pageURL`; the
    // receiver decides whether that page may speak to it. The base does nothing.
    virtual void OnPageMessage(const std::string& pageURL, const std::string& message);

private:
    static void OnNativeMouseTarget(void* view, void* hitTestResult, unsigned modifiers, void* data);
    static int OnNativeDecidePolicy(void* view, void* decision, int type, void* data);
    static void OnNativeScriptMessage(void* manager, void* result, void* data);
    // The decision for a navigation the web view is about to make: true when it proceeds.
    bool DecideNavigation(const std::string& url, const std::string& targetFrame, bool followedLink, bool redirect);
    void ApplyHostFlags();
    void OnNewWindow(wxWebViewEvent& event);
    void OnNavigated(wxWebViewEvent& event);
    void OnLoaded(wxWebViewEvent& event);
    void OnError(wxWebViewEvent& event);
    // Consumes the expected navigation of the program's own load when `url` is it.
    bool TakeOwnNavigation(const std::string& url);

    uint32_t m_hostFlags = 0;
    bool m_allowNavigation = false;
    bool m_contextMenu = false;
    wxWebView* m_webView = nullptr;
    std::string m_expectedURL;    // the address of the program's load not yet started
    bool m_ownLoadActive = false; // the program's Navigate load runs (its redirects proceed)
    unsigned long m_statusHandler = 0;
    unsigned long m_policyHandler = 0;
    unsigned long m_messageHandler = 0;
};

// The page of the header strip: no scroll bars, no context menu; every navigation stays inside.
class CHeaderHtmlCtrl : public CHtmlCtrl {
public:
    CHeaderHtmlCtrl();
    // Shows the header page: an address loads inside; a local file (an absolute path or a file:
    // address) is read and shown as the program's own page, with its own address as base.
    void ShowHeader(const std::string& href);

protected:
    bool OnBeforeNavigate2(const std::string& url, const std::string& targetFrame, bool followedLink) override;
};

// Shows text (an item's description); "about:blank" and the program's own pages stay inside, every
// link followed from the text opens outside the program while the control keeps its text.
class CTextDisplayCtrl : public CHtmlCtrl {
public:
    CTextDisplayCtrl();

protected:
    bool OnBeforeNavigate2(const std::string& url, const std::string& targetFrame, bool followedLink) override;
};

// The header strip of the main window: one header control filling a bar of the style sheet's
// height; a height of 0 takes no space.
class CHeaderBar : public wxPanel {
public:
    bool Create(wxWindow* parent, wxWindowID id, const std::string& href, int height);
    CHeaderHtmlCtrl* GetHeaderCtrl() const { return m_header; }

protected:
    wxSize DoGetBestSize() const override;

private:
    CHeaderHtmlCtrl* m_header = nullptr;
    int m_height = 0;
};
