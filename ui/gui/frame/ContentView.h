// The "View Content" tab of the tabbed view: the channel item the user selected or plays. Online,
// with the setting ShowWebContent on, it shows the item's own web page; otherwise a small page built
// from the item's channel title, title and text, styled by the setting ContentStyleSheet. Scripts
// never run in it. Links the user follows from it are recorded for the item and open outside the
// program (web and mail addresses only).
#pragma once

#include <string>

#include <wx/weakref.h>

#include "ui/gui/controls/HtmlCtrl.h"
#include "ui/gui/frame/QLTView.h"

class CFeedItem;

// Hint numbers the content view answers (besides the pane codes of the channel, search and tag lists).
inline constexpr unsigned HINT_SHOW_CONTENT_ITEM = 10110; // the CFeedItem to show

class CContentView : public CQLTView {
public:
    CContentView();

    // Makes the view's window (the HTML control) as a child of `parent`, showing "about:blank";
    // null when the web view cannot be made.
    wxWindow* CreateViewWindow(wxWindow* parent) override;
    CHtmlCtrl* GetHtmlCtrl() const { return m_html; }

    // The document's update hints (CDocumentHint), passed to OnHint.
    void OnUpdate(wxView* sender, wxObject* hint) override;

    // The document's hints: the channel, search and tag panes clear the page; HINT_SHOW_CONTENT_ITEM
    // shows its item. Others are ignored.
    void OnHint(unsigned hint, void* object);
    // Shows the item as the settings and the online state say; an item without link, content and
    // description leaves the page as it was.
    void ShowItem(const CFeedItem& item);

    // The GUID of the item shown last, and the address of the web page shown (empty while a built
    // page is shown).
    std::string GetItemGUID() const { return m_itemGUID; }
    std::string GetShownURL() const { return m_shownURL; }

    // The page built for an item: `online` chooses the web layout (headings) over the offline one.
    static std::string BuildItemPage(const CFeedItem& item, const std::string& styleSheet, bool online);

protected:
    // Records a link the user followed from the item through the document.
    virtual void AddFollowedLink(const std::string& itemGUID, const std::string& url);

private:
    class CContentHtmlCtrl;
    // The navigation rule of the view; true to cancel inside.
    bool OnBeforeNavigate(const std::string& url, bool followedLink);

    wxWeakRef<CHtmlCtrl> m_html; // owned by its parent window
    std::string m_itemGUID;
    std::string m_shownURL;
};
