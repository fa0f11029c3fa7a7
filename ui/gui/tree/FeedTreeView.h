// The tree of the user's channels: "Library", "Queue" and "Channels" with the channels list below,
// in a wxDataViewCtrl over the outline model (ui/tree/ChannelOutline.h). Choosing an item tells the
// document what the content pane shows; the document's hints keep labels, counts and overlays up to
// date; the context menu and the keys edit the outline, which is written back to the channels list
// after every change.
//
// Drag and drop: items move inside the tree (dragged with the mouse); links dropped from other
// programs (text/uri-list) are subscribed after a look at their headers, made on a
// thread of its own: an XML answer is added as it is, a page is offered to the user first.
//
// A URL handed to the program (command line, second start, feed: or quillet: link) arrives as
// HINT_ADD_CHANNEL and is offered in a bar above the tree; it is subscribed only when the user says so.
// An address the user chose in the program (the add-channel dialog) is subscribed at once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/dataview.h>
#include <wx/timer.h>

#include "ui/gui/frame/QLTView.h"
#include "ui/gui/tree/FeedView.h"
#include "ui/tree/ChannelOutline.h"

class CChannelTreeModel;
class CChannelLabelRenderer;
class CHeaderProbe;
class CQuestionBar;

// Commands of the tree's context menu.
enum : int {
    ID_TREE_REFRESH = 10026,
    ID_TREE_REFRESH_ALL = 10027,
    ID_TREE_DOWNLOAD = 10029,
    ID_TREE_NEW_CATEGORY = 10020,
    ID_TREE_ADD_CHANNEL = 10022,
    ID_TREE_MARK_ALL_READ = 32905,
    ID_TREE_REMOVE = 10025,
    ID_TREE_PROPERTIES = 10031,
    ID_TREE_SORT = 10032,
    ID_TREE_RENAME = 10033,
    ID_OFFER_SUBSCRIBE = 10034,
    ID_OFFER_IGNORE = 10035,
};

// The drag format of the tree: links from other programs, and items moved inside the tree, which
// travel as a URI of the tree's own scheme.
inline constexpr const char* URI_LIST_FORMAT = "text/uri-list";
inline constexpr const char* TREE_ITEM_SCHEME = "x-quillet-tree-item:";

class CFeedTreeView : public CQLTView, public CFeedView, private IChannelOutlineListener {
public:
    // Asks the user for channel URLs (the Add Channel dialog), offering `initialURL`: the URLs, or
    // nothing when the user cancelled.
    using URLPrompt = std::function<std::optional<std::vector<std::string>>(const std::string& initialURL)>;

    CFeedTreeView();
    ~CFeedTreeView() override;

    wxWindow* CreateViewWindow(wxWindow* parent) override;
    void OnUpdate(wxView* sender, wxObject* hint) override;
    CFeed* GetSelectedFeed() const override { return m_selectedFeed; }

    // Replaces the dialog that asks for channel URLs (null: the built-in one).
    static void SetURLPrompt(URLPrompt prompt);

    CChannelOutline* Outline() const { return m_outline.get(); }
    wxDataViewCtrl* Control() const { return m_tree; }
    CChannelTreeItem* GetSelection() const;
    // Selects the item as a click does: the document is told.
    void SelectAsUser(CChannelTreeItem* item);
    // The commands of the menu, as chosen with the current selection.
    void RunCommand(int id);
    bool IsCommandEnabled(int id) const;
    // The URLs offered for subscription and not yet answered; the first is shown.
    const std::vector<std::string>& PendingOffers() const { return m_offers; }
    // Answers the shown offer as its buttons do.
    void AnswerOffer(bool subscribe);
    // A link dropped on `target` (null: no item there), as a drop from another program does.
    void DropURL(const std::string& url, CChannelTreeItem* target);
    // A header look at a dropped link is running.
    bool IsProbing() const { return m_probe != nullptr; }
    // Adds the channel below the selection's category (or "Channels") and loads it.
    CChannelTreeItem* AddChannel(const std::string& url);

private:
    // IChannelOutlineListener
    void OnOutlineReset() override;
    void OnItemAdded(CChannelTreeItem* parent, CChannelTreeItem* item) override;
    void OnItemRemoved(CChannelTreeItem* parent, CChannelTreeItem* item) override;
    void OnItemChanged(CChannelTreeItem* item) override;
    void OnChildrenReordered(CChannelTreeItem* parent) override;

    // The control shows the model again from the top, with the expanded items and, when its items
    // are still the outline's, the selection kept.
    void Rebuild(bool keepSelection = true);
    void ExpandAsModel(CChannelTreeItem* parent);
    void SelectQuietly(CChannelTreeItem* item);
    bool IsLive(const CChannelTreeItem* item) const;
    // Whether the tree is laid out high enough to show a whole row.
    bool TreeShowsARow() const;
    // The tree was given its place on the screen.
    void OnTreeLaidOut();

    void OnSelectionChanged(wxDataViewEvent& event);
    void OnContextMenu(wxDataViewEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnStartEditing(wxDataViewEvent& event);
    void OnBeginDrag(wxDataViewEvent& event);
    void OnDropPossible(wxDataViewEvent& event);
    void OnDrop(wxDataViewEvent& event);
    void OnProbeTimer(wxTimerEvent& event);
    // Edits the item's label (the Rename command, a new category, a slow second click).
    void EditLabel(CChannelTreeItem* item);
    // A click on the selected item renames it once no double click, right click, key, other choice
    // or click elsewhere has followed within a double click's time; those forget the rename.
    void CancelSlowClickRename();

    void OfferURL(const std::string& url);
    void ShowNextOffer();
    void OnAddChannelCommand();
    void DeleteSelected();
    void ToggleCheck(CChannelTreeItem* item);
    void Relabel(const std::string& url);
    CChannelTreeItem* DropTargetAt(const wxDataViewEvent& event) const;

    wxWindow* m_panel = nullptr;
    CQuestionBar* m_offerBar = nullptr;
    wxDataViewCtrl* m_tree = nullptr;
    std::unique_ptr<IChannelTreeDocument> m_docAdapter;
    std::unique_ptr<CChannelOutline> m_outline;
    CChannelTreeModel* m_model = nullptr; // reference counted by the toolkit
    CChannelLabelRenderer* m_renderer = nullptr;
    CFeed* m_selectedFeed = nullptr;
    bool m_quiet = false; // selection changes made by the view itself
    CChannelTreeItem* m_dragged = nullptr;
    std::string m_dragMark; // the URI the dragged item travels as
    std::vector<std::string> m_offers;
    std::unique_ptr<CHeaderProbe> m_probe;
    CChannelTreeItem* m_dropTarget = nullptr; // where the probed link was dropped
    wxTimer m_probeTimer;
    CChannelTreeItem* m_editAsked = nullptr; // the item the view asked the control to edit
    CChannelTreeItem* m_userChosen = nullptr;    // the item the person chose last, and when
    wxLongLong m_userChoseAt = 0;
    bool m_chosenByRightClick = false; // m_userChosen was chosen by a right click
    CChannelTreeItem* m_slowClickItem = nullptr; // the item a click on the selection renames
    CChannelTreeItem* m_showWhenLaidOut = nullptr; // chosen before the tree showed a whole row
    int m_rowHeight = 20;
    wxTimer m_slowClickTimer;
};
