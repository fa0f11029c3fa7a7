/*
 * Shows one channel item in an HTML control, as its web page or as a page built from its text.
 * Document hints come in through OnUpdate and OnHint, which blank the control or call ShowItem.
 * ShowItem picks the form and starts the load; the control then asks OnBeforeNavigate, through its
 * override, whether a navigation may go on. The two share m_shownURL, the one address besides
 * "about:blank" that may load inside, so it has to be set before the navigation starts.
 */
#include "ui/gui/frame/ContentView.h"

#include <glib.h>

#include "channels/ContentType.h"
#include "channels/Feed.h"
#include "core/HTMLDoc.h"
#include "core/MainWindowMessages.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/gui/QLTDoc.h"
#include "platform/OnlineState.h"

namespace {

const char* const BUILT_IN_STYLE =
    "<style type=\"text/css\"> h4 {font-family: tahoma} h4 {color: #000055} h4 {font-size: 80%} "
    "p {font-family: tahoma} p {color: #000000} p {font-size: 60%} </style>";

bool IsWebAddress(const std::string& url)
{
    // The scheme is told by where its colon stands: index 4 for "http:", 5 for "https:" and 6 for
    // "mailto:".
    return IsExternalLinkURL(url) && url.find(':') != 6; // http or https, not mailto
}

// The style part of a built page. A style sheet on the web is linked; a local one is read into the
// page, since a page with a web address as base may not load local files.
std::string StylePart(const std::string& setting)
{
    if (setting.empty())
        return BUILT_IN_STYLE;
    std::string path = setting;
    if (setting.rfind("file:", 0) == 0) {
        gchar* name = g_filename_from_uri(setting.c_str(), nullptr, nullptr);
        // A URI that cannot be turned into a file name leaves the path empty; the setting then
        // falls through to the link element at the end.
        path = name ? name : "";
        g_free(name);
    }
    if (!path.empty() && path[0] == '/') {
        gchar* text = nullptr;
        gsize length = 0;
        std::string css;
        // An unreadable file leaves `css` empty, and the page gets an empty style element, not the
        // built-in style.
        if (g_file_get_contents(path.c_str(), &text, &length, nullptr))
            css.assign(text, length);
        g_free(text);
        // The sheet cannot end the style element early.
        for (size_t at; (at = css.find("</")) != std::string::npos;)
            css.replace(at, 2, "<\\/");
        return "<style type=\"text/css\">" + css + "</style>";
    }
    return "<link href=\"" + EscapeHtml(setting) + "\" rel=\"stylesheet\" type=\"text/css\">";
}

int SettingInt(const char* key, int def)
{
    CQLTApp* app = GetQLTApp();
    // The default also serves when there is no application object.
    return app ? app->GetSettings().GetInt(key, def) : def;
}

std::string SettingString(const char* key)
{
    CQLTApp* app = GetQLTApp();
    return app ? app->GetSettings().GetString(key, "") : std::string();
}

bool IsOnline()
{
    CQLTApp* app = GetQLTApp();
    return app ? app->IsOnline() : COnlineState::IsOnline();
}

} // namespace

// The view's HTML control: the text display's options, the browser's own context menu, and the
// view's navigation rule.
class CContentView::CContentHtmlCtrl : public CHtmlCtrl {
public:
    // Keeps a reference to the view, which must therefore outlive the control's navigations.
    explicit CContentHtmlCtrl(CContentView& view) : m_view(view)
    {
        SetHostFlags(HTMLCTRL_TEXT_DISPLAY_FLAGS);
        EnableContextMenu(true);
    }

protected:
    bool OnBeforeNavigate2(const std::string& url, const std::string&, bool followedLink) override
    {
        return m_view.OnBeforeNavigate(url, followedLink);
    }

private:
    CContentView& m_view;
};

CContentView::CContentView() = default;

wxWindow* CContentView::CreateViewWindow(wxWindow* parent)
{
    auto* html = new CContentHtmlCtrl(*this);
    if (!html->Create(parent, wxID_ANY))
        return nullptr;
    // A weak reference: it turns null when the parent window destroys the control, which is why
    // OnHint and ShowItem test it first.
    m_html = html;
    m_html->Navigate("about:blank");
    return m_html;
}

void CContentView::OnUpdate(wxView*, wxObject* hint)
{
    // A null hint or one of another class fails the cast, and the update is ignored.
    if (auto* info = dynamic_cast<CDocumentHint*>(hint))
        OnHint(info->GetHint(), info->GetObject());
}

void CContentView::OnHint(unsigned hint, void* object)
{
    switch (hint) {
    case PANE_CHANNEL:
    case PANE_SEARCH:
    case PANE_TAG:
        if (m_html)
            m_html->Navigate("about:blank");
        break;
    case HINT_SHOW_CONTENT_ITEM:
        if (object)
            ShowItem(*static_cast<const CFeedItem*>(object));
        break;
    default:
        break;
    }
}

std::string CContentView::BuildItemPage(const CFeedItem& item, const std::string& styleSheet, bool online)
{
    std::string style = StylePart(styleSheet);
    // The description stands in when the item has no content. Both layouts use the same three
    // class names, so one style sheet can reach either by class.
    const std::string& text = item.Content.empty() ? item.Description : item.Content;
    if (online)
        return "<html><head>" + style + "</head><body><h3 class=\"channelTitle\">" + item.FeedTitle +
               "</h3><h4 class=\"itemTitle\">" + item.Title + "</h4><p class=\"itemDescription\">" + text +
               "</p></body></html>";
    return "<html><head>" + style + "</head><body><p class=\"channelTitle\">" + item.FeedTitle +
           "</p><p class=\"itemTitle\">" + item.Title + "</p><p class=\"itemDescription\">" + text +
           "</p></body></html>";
}

void CContentView::ShowItem(const CFeedItem& item)
{
    if (!m_html)
        return;
    m_itemGUID = item.ItemGUID;
    bool online = SettingInt("ShowWebContent", 1) != 0 && IsOnline();
    if (online && !item.Link.empty()) {
        // Set before Navigate, because OnBeforeNavigate cancels an address that differs from it.
        m_shownURL = item.Link;
        // An item whose link is known as video or audio is not opened here; the control keeps the
        // page it had.
        const CContentType* type = FindContentType(item.Link);
        if (type && (type->MediaKind == MEDIA_KIND_VIDEO || type->MediaKind == MEDIA_KIND_AUDIO))
            return;
        m_html->Navigate(item.Link);
        return;
    }
    if (item.Content.empty() && item.Description.empty())
        return;
    // While a built page shows, no web address may load inside: a click on the item's own link
    // then counts as followed and opens outside.
    m_shownURL.clear();
    // Relative addresses of the text resolve against the item's page, else its channel's.
    std::string base = IsWebAddress(item.Link) ? item.Link : IsWebAddress(item.FeedURL) ? item.FeedURL : "";
    // `online` is still true here just for an item without a link, since one with a link has
    // returned above.
    m_html->LoadHTML(BuildItemPage(item, SettingString("ContentStyleSheet"), online), base);
}

bool CContentView::OnBeforeNavigate(const std::string& url, bool followedLink)
{
    if (url == "about:blank" || (!m_shownURL.empty() && url == m_shownURL))
        return false;
    // A followed web or mail link is recorded and opened outside, then cancelled inside like the
    // rest. Other navigations that get this far are cancelled without a record.
    if (followedLink && IsExternalLinkURL(url)) {
        AddFollowedLink(m_itemGUID, url);
        CHtmlCtrl::OpenOutside(url);
    }
    return true;
}

void CContentView::AddFollowedLink(const std::string& itemGUID, const std::string& url)
{
    // Without a document the link goes unrecorded, but the caller still opens it.
    if (CQLTDoc* doc = GetQLTDoc())
        doc->AddFollowedLink(itemGUID, url);
}
