#include "ui/gui/controls/HtmlCtrl.h"

#include <cctype>
#include <sys/stat.h>
#include <unistd.h>

#include <webkit2/webkit2.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/gtk/webview_webkit.h>
#include <wx/sizer.h>
#include <wx/utils.h>
#include <wx/webview.h>

#include "core/ErrorReport.h"
#include "core/FileUtils.h"
#include "platform/HttpClient.h"
#include "ui/DirectoryRules.h"

namespace {

std::string ToUtf8(const wxString& text) { return std::string(text.utf8_str()); }

std::string LowerScheme(const std::string& url)
{
    size_t colon = url.find(':');
    if (colon == std::string::npos)
        return {};
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

// Two spellings of one address: WebKit adds the "/" of an empty path.
bool SameAddress(const std::string& a, const std::string& b)
{
    return a == b || a + "/" == b || b + "/" == a;
}

WebKitWebView* NativeView(wxWebView* view)
{
    return view ? static_cast<WebKitWebView*>(view->GetNativeBackend()) : nullptr;
}

// The toolkit's web view (wx 3.2) runs a D-Bus server that the web extension of its web process
// (page text, selection) connects to, and keeps the server and the connection in private members;
// an explicit instantiation may name a private member.
struct ExtensionServerMember {
    using Type = GDBusServer* wxWebViewWebKit::*;
    friend Type MemberOf(ExtensionServerMember);
};
struct ExtensionProxyMember {
    using Type = GDBusProxy* wxWebViewWebKit::*;
    friend Type MemberOf(ExtensionProxyMember);
};
template <class Tag, typename Tag::Type Member> struct ExposeMember {
    friend typename Tag::Type MemberOf(Tag) { return Member; }
};
template struct ExposeMember<ExtensionServerMember, &wxWebViewWebKit::m_dbusServer>;
template struct ExposeMember<ExtensionProxyMember, &wxWebViewWebKit::m_extension>;

// The web view gives each connection to that server to a handler whose data points into the view
// object, and does not remove the handler when the view is destroyed. The server runs the handshake
// on a worker thread and hands the connection over from an idle callback that keeps the server
// alive: a web process that connects just before its view goes (some 100 ms after the view was
// made, later under load) is handed over after, and the handler writes into freed memory. With no
// handler the connection is refused and closed. Called while the view is still whole.
void DetachExtensionServer(wxWebView* view)
{
    auto* webKitView = dynamic_cast<wxWebViewWebKit*>(view);
    GDBusServer* server = webKitView ? webKitView->*MemberOf(ExtensionServerMember{}) : nullptr;
    if (!server)
        return;
    static const guint newConnection = g_signal_lookup("new-connection", G_TYPE_DBUS_SERVER);
    // (Matching by signal alone needs the handler's id: the bulk calls want a function or data.)
    while (gulong handler = g_signal_handler_find(server, G_SIGNAL_MATCH_ID, newConnection, 0, nullptr, nullptr, nullptr))
        g_signal_handler_disconnect(server, handler);
}

} // namespace

void PrepareWebViewFolders()
{
    const char* name = g_get_prgname();
    if (!name || !*name)
        return;
    // Where the web view's default website data manager keeps its data.
    for (const char* home : {g_get_user_cache_dir(), g_get_user_data_dir()}) {
        const std::string folder = std::string(home) + "/" + name;
        if (access(folder.c_str(), F_OK) == 0 && !MakeTreeOwnerOnly(folder))
            WriteLog("PrepareWebViewFolders", "Cannot make all of [" + folder + "] the user's alone.");
    }
    // The network process starts when it is first needed, here for a name resolved in advance (the
    // local host's, which asks no server); the data folders are made with it, before the call
    // returns. The web processes, started later with the program's own umask, write nothing there.
    const mode_t previous = umask(077);
    webkit_web_context_prefetch_dns(webkit_web_context_get_default(), "localhost");
    umask(previous);
}

bool IsExternalLinkURL(const std::string& url)
{
    std::string scheme = LowerScheme(url);
    if (scheme == "http" || scheme == "https")
        return url.compare(scheme.size() + 1, 2, "//") == 0 && url.size() > scheme.size() + 3;
    return scheme == "mailto" && url.size() > scheme.size() + 1;
}

CHtmlCtrl::CHtmlCtrl() = default;

CHtmlCtrl::~CHtmlCtrl()
{
    // The web view is still there (children go after this); it can now be destroyed at any moment.
    DetachExtensionServer(m_webView);
    if (WebKitWebView* native = NativeView(m_webView)) {
        if (m_statusHandler)
            g_signal_handler_disconnect(native, m_statusHandler);
        if (m_policyHandler)
            g_signal_handler_disconnect(native, m_policyHandler);
        if (m_messageHandler)
            g_signal_handler_disconnect(webkit_web_view_get_user_content_manager(native), m_messageHandler);
    }
}

bool CHtmlCtrl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    if (!wxPanel::Create(parent, id, pos, size, style | wxCLIP_CHILDREN | wxTAB_TRAVERSAL))
        return false;
    if (wxWebView::IsBackendAvailable(wxWebViewBackendWebKit))
        m_webView = wxWebView::New(this, wxID_ANY, "about:blank", wxDefaultPosition, GetClientSize(),
                                   wxWebViewBackendWebKit, wxBORDER_NONE);
    if (!m_webView || !NativeView(m_webView)) {
        DetachExtensionServer(m_webView);
        m_webView = nullptr;
        wxPanel::Destroy();
        return false;
    }
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_webView, 1, wxEXPAND);
    SetSizer(sizer);
    ApplyHostFlags();
    m_webView->EnableContextMenu(m_contextMenu);
    m_webView->Bind(wxEVT_WEBVIEW_NEWWINDOW, &CHtmlCtrl::OnNewWindow, this);
    m_webView->Bind(wxEVT_WEBVIEW_NAVIGATED, &CHtmlCtrl::OnNavigated, this);
    m_webView->Bind(wxEVT_WEBVIEW_LOADED, &CHtmlCtrl::OnLoaded, this);
    m_webView->Bind(wxEVT_WEBVIEW_ERROR, &CHtmlCtrl::OnError, this);
    m_statusHandler = g_signal_connect(NativeView(m_webView), "mouse-target-changed",
                                       G_CALLBACK(&CHtmlCtrl::OnNativeMouseTarget), this);
    // Runs after wx's own handler, which lets every navigation pass while nobody vetoes its
    // navigating event; here the kind of navigation (a followed link or not) is known.
    m_policyHandler = g_signal_connect(NativeView(m_webView), "decide-policy",
                                       G_CALLBACK(&CHtmlCtrl::OnNativeDecidePolicy), this);
    return true;
}

void CHtmlCtrl::SetHostFlags(uint32_t flags)
{
    m_hostFlags = flags;
    ApplyHostFlags();
}

void CHtmlCtrl::ApplyHostFlags()
{
    WebKitWebView* native = NativeView(m_webView);
    if (!native)
        return;
    WebKitSettings* settings = webkit_web_view_get_settings(native);
    webkit_settings_set_enable_javascript(settings, (m_hostFlags & HTMLCTRL_NO_SCRIPTS) ? FALSE : TRUE);
    // Windows are never opened by pages: a link asking for one comes to the navigation policy.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(native);
    webkit_user_content_manager_remove_all_style_sheets(content);
    if (m_hostFlags & HTMLCTRL_NO_SCROLL_BARS) {
        WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
            "html, body { overflow: hidden !important; }", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(content, sheet);
        webkit_user_style_sheet_unref(sheet);
    }
}

bool CHtmlCtrl::EnablePageMessages(const std::string& userScript)
{
    WebKitWebView* native = NativeView(m_webView);
    if (!native)
        return false;
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(native);
    if (!m_messageHandler) {
        // Connected before the handler is registered, so that no message is missed.
        const std::string signal = std::string("script-message-received::") + PAGE_MESSAGE_HANDLER;
        m_messageHandler =
            g_signal_connect(content, signal.c_str(), G_CALLBACK(&CHtmlCtrl::OnNativeScriptMessage), this);
        webkit_user_content_manager_register_script_message_handler_in_world(content, PAGE_MESSAGE_HANDLER,
                                                                             PAGE_MESSAGE_WORLD);
    }
    WebKitUserScript* script =
        webkit_user_script_new_for_world(userScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, PAGE_MESSAGE_WORLD, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    return true;
}

void CHtmlCtrl::OnNativeScriptMessage(void*, void* result, void* data)
{
    auto* ctrl = static_cast<CHtmlCtrl*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(static_cast<WebKitJavascriptResult*>(result));
    if (!value || !jsc_value_is_string(value))
        return;
    gchar* text = jsc_value_to_string(value);
    std::string message = text ? text : "";
    g_free(text);
    // The page that speaks is the page shown: the script runs in the top frame only.
    const char* uri = webkit_web_view_get_uri(NativeView(ctrl->m_webView));
    ctrl->OnPageMessage(uri ? uri : "", message);
}

void CHtmlCtrl::OnPageMessage(const std::string&, const std::string&) {}

void CHtmlCtrl::EnableContextMenu(bool enable)
{
    m_contextMenu = enable;
    if (m_webView)
        m_webView->EnableContextMenu(enable);
}

void CHtmlCtrl::Navigate(const std::string& url)
{
    if (!m_webView)
        return;
    m_expectedURL = url;
    m_ownLoadActive = true;
    m_webView->LoadURL(wxString::FromUTF8(url));
}

void CHtmlCtrl::LoadHTML(const std::string& html, const std::string& baseURL)
{
    if (!m_webView)
        return;
    m_expectedURL = baseURL.empty() ? "about:blank" : baseURL;
    m_ownLoadActive = false;
    m_webView->SetPage(wxString::FromUTF8(html), wxString::FromUTF8(m_expectedURL));
}

std::string CHtmlCtrl::GetLocationURL() const { return m_webView ? ToUtf8(m_webView->GetCurrentURL()) : std::string(); }

bool CHtmlCtrl::IsPageTextReady() const
{
    auto* view = dynamic_cast<wxWebViewWebKit*>(m_webView);
    return view && view->*MemberOf(ExtensionProxyMember{}) != nullptr;
}

std::string CHtmlCtrl::GetPageText() const
{
    // Asked before its web process connected back, the toolkit answers nothing and warns.
    return IsPageTextReady() ? ToUtf8(m_webView->GetPageText()) : std::string();
}

bool CHtmlCtrl::IsBusy() const { return m_webView && m_webView->IsBusy(); }

void CHtmlCtrl::Print()
{
    if (m_webView)
        m_webView->Print();
}

void CHtmlCtrl::OnNativeMouseTarget(void*, void* hitTestResult, unsigned, void* data)
{
    auto* hit = static_cast<WebKitHitTestResult*>(hitTestResult);
    const char* uri = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
    static_cast<CHtmlCtrl*>(data)->OnStatusTextChange(uri ? uri : "");
}

bool CHtmlCtrl::TakeOwnNavigation(const std::string& url)
{
    if (m_expectedURL.empty() || !SameAddress(url, m_expectedURL))
        return false;
    m_expectedURL.clear();
    return true;
}

int CHtmlCtrl::OnNativeDecidePolicy(void*, void* policyDecision, int type, void* data)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* decision = static_cast<WebKitPolicyDecision*>(policyDecision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    bool followedLink = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    auto* ctrl = static_cast<CHtmlCtrl*>(data);
    // A new window is never made: its link goes to the policy as a link for a new window.
    if (!ctrl->DecideNavigation(uri ? uri : "", newWindow ? "_blank" : "", followedLink,
                                webkit_navigation_action_is_redirect(action)) || newWindow) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

bool CHtmlCtrl::DecideNavigation(const std::string& url, const std::string& targetFrame, bool followedLink, bool redirect)
{
    if (targetFrame.empty() && TakeOwnNavigation(url))
        return true;
    // A server's redirect of the program's own load is part of that load.
    if (redirect && m_ownLoadActive && !followedLink) {
        std::string scheme = LowerScheme(url);
        if (scheme == "http" || scheme == "https")
            return true;
    }
    return !OnBeforeNavigate2(url, targetFrame, followedLink);
}

void CHtmlCtrl::OnNewWindow(wxWebViewEvent& event)
{
    // Reached only when the web view asks for a window without a policy decision before.
    event.Veto();
    OnBeforeNavigate2(ToUtf8(event.GetURL()), "_blank", true);
}

void CHtmlCtrl::OnNavigated(wxWebViewEvent& event) { OnNavigateComplete2(ToUtf8(event.GetURL())); }

void CHtmlCtrl::OnLoaded(wxWebViewEvent& event)
{
    m_ownLoadActive = false;
    OnDocumentComplete(ToUtf8(event.GetURL()));
}

void CHtmlCtrl::OnError(wxWebViewEvent& event)
{
    m_ownLoadActive = false;
    OnNavigateError(ToUtf8(event.GetURL()), ToUtf8(event.GetString()));
}

bool CHtmlCtrl::OnBeforeNavigate2(const std::string& url, const std::string&, bool followedLink)
{
    if (m_allowNavigation || url == "about:blank")
        return false;
    if (followedLink)
        OpenOutside(url);
    return true;
}

void CHtmlCtrl::OnNavigateComplete2(const std::string&) {}

void CHtmlCtrl::OnDocumentComplete(const std::string&) {}

void CHtmlCtrl::OnNavigateError(const std::string&, const std::string&) {}

void CHtmlCtrl::OnStatusTextChange(const std::string& text)
{
    // The parent frame: the first frame among the parents, past a dialog to the frame that owns it.
    // Each parent is tested with a checked cast (a dialog is no frame).
    for (wxWindow* window = GetParent(); window; window = window->GetParent())
        if (auto* frame = dynamic_cast<wxFrame*>(window)) {
            if (frame->GetStatusBar())
                frame->SetStatusText(wxString::FromUTF8(StripUrlUserInfo(text))); // a link's address
            return;
        }
}

bool CHtmlCtrl::OpenOutside(const std::string& url)
{
    if (!IsExternalLinkURL(url))
        return false;
    wxBusyCursor wait;
    return OpenWithShell(url);
}

// ---------------------------------------------------------------------------------------------

CHeaderHtmlCtrl::CHeaderHtmlCtrl()
{
    SetHostFlags(HTMLCTRL_HEADER_FLAGS);
}

void CHeaderHtmlCtrl::ShowHeader(const std::string& href)
{
    if (href.empty())
        return;
    wxString path;
    if (LowerScheme(href) == "file") {
        wxFileName name = wxFileName::URLToFileName(wxString::FromUTF8(href));
        path = name.GetFullPath();
    } else if (href.find("://") == std::string::npos && LowerScheme(href) != "about") {
        path = wxString::FromUTF8(href);
    }
    if (path.empty()) {
        Navigate(href);
        return;
    }
    wxFileName file(path);
    if (!file.IsAbsolute())
        return; // never a file of the current folder
    wxFFile input(file.GetFullPath(), "rb");
    wxString html;
    if (!input.IsOpened() || !input.ReadAll(&html, wxConvUTF8))
        return;
    gchar* uri = g_filename_to_uri(file.GetFullPath().fn_str(), nullptr, nullptr);
    if (!uri)
        return;
    LoadHTML(ToUtf8(html), uri);
    g_free(uri);
}

bool CHeaderHtmlCtrl::OnBeforeNavigate2(const std::string&, const std::string&, bool) { return false; }

CTextDisplayCtrl::CTextDisplayCtrl()
{
    SetHostFlags(HTMLCTRL_TEXT_DISPLAY_FLAGS);
    SetAllowNavigation(true);
}

bool CTextDisplayCtrl::OnBeforeNavigate2(const std::string& url, const std::string&, bool followedLink)
{
    if (url == "about:blank")
        return false;
    if (followedLink)
        OpenOutside(url);
    return true;
}

// ---------------------------------------------------------------------------------------------

bool CHeaderBar::Create(wxWindow* parent, wxWindowID id, const std::string& href, int height)
{
    m_height = height > 0 ? height : 0;
    if (!wxPanel::Create(parent, id, wxDefaultPosition, wxSize(-1, m_height), wxBORDER_NONE))
        return false;
    m_header = new CHeaderHtmlCtrl;
    if (!m_header->Create(this, wxID_ANY)) {
        m_header = nullptr;
        wxPanel::Destroy();
        return false;
    }
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_header, 1, wxEXPAND);
    SetSizer(sizer);
    SetMinSize(wxSize(-1, m_height));
    SetMaxSize(wxSize(-1, m_height));
    if (m_height == 0)
        Hide();
    m_header->ShowHeader(href);
    return true;
}

wxSize CHeaderBar::DoGetBestSize() const { return wxSize(-1, m_height); }
