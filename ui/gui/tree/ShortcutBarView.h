// The view of the "Channels" pane: a caption, the page of the chosen item, and a column of large
// buttons at the bottom, one per item: "Channels" (the channel tree), "Search" (the saved searches)
// and "Tags" (the user's tags). Choosing an item shows its page and
// tells the document which kind of item list the content pane shows.
#pragma once

#include <vector>

#include "ui/gui/frame/QLTView.h"
#include "ui/gui/tree/FeedView.h"

class CFeedTreeView;
class wxSimplebook;
class wxStaticText;
class wxToggleButton;

// The items of the bar, in their order.
enum : int {
    ID_SHORTCUT_CHANNELS = 10200,
    ID_SHORTCUT_SEARCH = 10203,
    ID_SHORTCUT_TAGS = 10205,
};

class CShortcutBarView : public CQLTView, public CFeedView {
public:
    ~CShortcutBarView() override;
    wxWindow* CreateViewWindow(wxWindow* parent) override;
    void OnInitialUpdate() override;
    void OnUpdate(wxView* sender, wxObject* hint) override;
    // The channel tree's channel while the channels page shows.
    CFeed* GetSelectedFeed() const override;

    // Chooses the item as a click on its button does (the document switches the content pane).
    void SelectItem(int id);
    int GetSelectedItem() const;
    CFeedTreeView* GetFeedTree() const { return m_tree; }
    // The page's view of the item (null for an empty page).
    CQLTView* GetItemView(int id) const;

private:
    void ShowItem(int id);
    size_t IndexOf(int id) const;

    struct Item {
        int id;
        wxToggleButton* button;
        wxWindow* page;
        CQLTView* view;
    };
    wxWindow* m_panel = nullptr;
    wxStaticText* m_caption = nullptr;
    wxSimplebook* m_book = nullptr;
    std::vector<Item> m_items;
    CFeedTreeView* m_tree = nullptr;
};
