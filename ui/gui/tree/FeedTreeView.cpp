#include "ui/gui/tree/FeedTreeView.h"

#include "channels/gui/URLDialog.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include <wx/dataobj.h>
#include <wx/kbdstate.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textdlg.h>
#include <wx/utils.h>
#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include "channels/Feed.h"
#include "channels/FeedManager.h"
#include "channels/FeedUpdateInfo.h"
#include "core/MainWindowMessages.h"
#include "core/MessageBox.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/gui/QLTDoc.h"
#include "transfers/LibraryItem.h"
#include "ui/gui/controls/CommandMenu.h"
#include "ui/gui/controls/QuestionBar.h"
#include "ui/gui/frame/MainFrame.h"
#include "ui/gui/tree/ChannelTreeModel.h"
#include "ui/tree/DroppedURL.h"

namespace {

CFeedTreeView::URLPrompt& Prompt()
{
    static CFeedTreeView::URLPrompt prompt;
    return prompt;
}

int Setting(const char* name, int def)
{
    CQLTApp* app = GetQLTApp();
    return app ? app->GetSettings().GetInt(name, def) : def;
}

// The event being handled is a press of the right mouse button.
bool ByRightButton()
{
#ifdef __WXGTK__
    GdkEvent* event = gtk_get_current_event();
    if (!event)
        return false;
    guint button = 0;
    const bool right = gdk_event_get_event_type(event) == GDK_BUTTON_PRESS && gdk_event_get_button(event, &button) &&
                       button == GDK_BUTTON_SECONDARY;
    gdk_event_free(event);
    return right;
#else
    return wxGetMouseState().RightIsDown();
#endif
}

bool Online()
{
    CQLTApp* app = GetQLTApp();
    return app && app->IsOnline();
}

// The document's channels as the outline needs them. Painting asks for counts on every paint: those
// come from the channel manager's objects without touching the database.
class CDocumentChannels : public IChannelTreeDocument {
public:
    explicit CDocumentChannels(CQLTView& view) : m_view(view) {}

    std::optional<SFeedCounts> GetFeedCounts(const std::string& url, bool recount) override
    {
        CQLTDoc* doc = m_view.GetQLTDoc();
        if (!doc)
            return std::nullopt;
        CFeed* feed = recount ? doc->GetFeed(url, true) : doc->GetFeedManager().FindFeed(url);
        if (!feed)
            return std::nullopt;
        std::lock_guard lock(doc->GetFeedManager().GetLock());
        return SFeedCounts{feed->ItemCount, feed->EnclosureCount, feed->UnreadItemCount, feed->UnreadEnclosureCount};
    }
    uint32_t GetFeedFlags(const std::string& url) override
    {
        CQLTDoc* doc = m_view.GetQLTDoc();
        CFeed* feed = doc ? doc->GetFeedManager().FindFeed(url) : nullptr;
        if (!feed)
            return 0;
        std::lock_guard lock(doc->GetFeedManager().GetLock());
        return feed->Flags;
    }
    uint32_t GetFeedState(const std::string& url) override
    {
        CQLTDoc* doc = m_view.GetQLTDoc();
        return doc ? doc->GetFeedState(url) : 0;
    }
    void RemoveFeed(const std::string& url) override
    {
        if (CQLTDoc* doc = m_view.GetQLTDoc())
            doc->RemoveFeed(url);
    }
    void RefreshFeed(const std::string& url, int mode) override
    {
        if (CQLTDoc* doc = m_view.GetQLTDoc())
            doc->RefreshFeed(url, mode);
    }

private:
    CQLTView& m_view;
};

// The add-channel dialog: the addresses it accepted (a page's feeds found on it, checked by the
// user), or nothing when it was cancelled.
std::optional<std::vector<std::string>> AskForURL(wxWindow* parent, const std::string& initialURL)
{
    std::vector<std::string> urls;
    CURLDialog dialog(initialURL, urls, parent);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return urls;
}

} // namespace

CFeedTreeView::CFeedTreeView() : m_docAdapter(std::make_unique<CDocumentChannels>(*this)) {}

CFeedTreeView::~CFeedTreeView()
{
    // The tree's handlers reach this view's members: the window goes while the view is whole.
    DestroyViewWindow();
    m_probeTimer.Stop();
    m_slowClickTimer.Stop();
    if (m_outline) {
        m_outline->SyncPending();
        m_outline->SetListener(nullptr);
    }
}

void CFeedTreeView::SetURLPrompt(URLPrompt prompt) { Prompt() = std::move(prompt); }

wxWindow* CFeedTreeView::CreateViewWindow(wxWindow* parent)
{
    CQLTApp* app = GetQLTApp();
    const std::string queueURL = app ? app->GetSettings().GetQueueURL() : std::string();
    m_outline = std::make_unique<CChannelOutline>(*m_docAdapter, queueURL, Setting("FeedStatusDisplayFlags", 3),
                                                  Setting("FeedSubscribeCheckboxes", 0) != 0);
    // The channels list is written once the messages waiting now are handled: the loads of a refresh
    // that name many channels write it once.
    m_outline->SetSyncScheduler([this] {
        CallAfter([this] {
            if (m_outline)
                m_outline->SyncPending();
        });
    });

    m_panel = new wxPanel(parent, wxID_ANY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_offerBar = new CQuestionBar(m_panel);
    m_offerBar->AddButton(ID_OFFER_SUBSCRIBE, "Subscribe");
    m_offerBar->AddButton(ID_OFFER_IGNORE, "Ignore");
    m_offerBar->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AnswerOffer(true); }, ID_OFFER_SUBSCRIBE);
    m_offerBar->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AnswerOffer(false); }, ID_OFFER_IGNORE);
    sizer->Add(m_offerBar, 0, wxEXPAND);

    m_tree = new wxDataViewCtrl(m_panel, 100, wxDefaultPosition, wxDefaultSize,
                                wxDV_NO_HEADER | wxDV_MULTIPLE | wxBORDER_NONE);
    m_model = new CChannelTreeModel(*m_outline);
    m_model->onRename = [this](CChannelTreeItem* item, const std::string& text) {
        if (IsLive(item) && m_outline->Rename(item, text) && item->IsChannel())
            // The content pane may show the channel under its name.
            if (CMainFrame* frame = CMainFrame::Get())
                frame->RetitleContent();
    };
    m_tree->AssociateModel(m_model);
    m_model->DecRef(); // the control holds it
    m_renderer = new CChannelLabelRenderer(*m_outline);
    m_renderer->onCheckClick = [this](CChannelTreeItem* item) { CallAfter([this, item] { ToggleCheck(item); }); };
    auto* column = new wxDataViewColumn("", m_renderer, 0, wxCOL_WIDTH_AUTOSIZE, wxALIGN_LEFT);
    m_tree->AppendColumn(column);
    m_tree->SetExpanderColumn(column);
#ifdef __WXGTK__
    // The column is as wide as the tree shows, never wider: a label too long for it gives way to its
    // counts rather than running out of sight.
    GtkTreeViewColumn* gtkColumn = GTK_TREE_VIEW_COLUMN(column->GetGtkHandle());
    gtk_tree_view_column_set_sizing(gtkColumn, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(gtkColumn, 1);
    gtk_tree_view_column_set_expand(gtkColumn, TRUE);
#endif
    m_rowHeight = std::max(20, m_tree->GetCharHeight() + 6);
    m_tree->SetRowHeight(m_rowHeight);
#ifdef __WXGTK__
    // A row chosen before the tree showed a whole row is brought into view once the tree is laid out.
    g_signal_connect_after(m_tree->GtkGetTreeView(), "size-allocate",
                           G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer view) {
                               static_cast<CFeedTreeView*>(view)->OnTreeLaidOut();
                           }),
                           this);
#endif
    sizer->Add(m_tree, 1, wxEXPAND);
    m_panel->SetSizer(sizer);

    m_tree->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, &CFeedTreeView::OnSelectionChanged, this);
    m_tree->Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, &CFeedTreeView::OnContextMenu, this);
    m_tree->Bind(wxEVT_DATAVIEW_ITEM_START_EDITING, &CFeedTreeView::OnStartEditing, this);
    m_tree->Bind(wxEVT_DATAVIEW_ITEM_EXPANDED, [](wxDataViewEvent& event) {
        if (CChannelTreeItem* item = CChannelTreeModel::FromItem(event.GetItem()))
            item->Expanded = true;
    });
    m_tree->Bind(wxEVT_DATAVIEW_ITEM_COLLAPSED, [](wxDataViewEvent& event) {
        if (CChannelTreeItem* item = CChannelTreeModel::FromItem(event.GetItem()))
            item->Expanded = false;
    });
    m_tree->Bind(wxEVT_KEY_DOWN, &CFeedTreeView::OnKeyDown, this);
    m_tree->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent&) { CancelSlowClickRename(); });
    // A click elsewhere forgets a rename on its way too.
    m_tree->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        CancelSlowClickRename();
        event.Skip();
    });
    m_tree->Bind(wxEVT_DATAVIEW_ITEM_BEGIN_DRAG, &CFeedTreeView::OnBeginDrag, this);
    m_tree->Bind(wxEVT_DATAVIEW_ITEM_DROP_POSSIBLE, &CFeedTreeView::OnDropPossible, this);
    m_tree->Bind(wxEVT_DATAVIEW_ITEM_DROP, &CFeedTreeView::OnDrop, this);
    // The toolkit's tree takes one drop format only: items moved inside the tree travel as a
    // text/uri-list too, naming the item with a scheme of the tree's own.
    m_tree->EnableDragSource(wxDataFormat(URI_LIST_FORMAT));
    m_tree->EnableDropTarget(wxDataFormat(URI_LIST_FORMAT));

    // The window may go before the view (with the pane that holds it): the view then shows nothing.
    m_panel->Bind(wxEVT_DESTROY, [this, panel = m_panel](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == panel) {
            m_probeTimer.Stop();
            m_slowClickTimer.Stop();
            m_panel = nullptr;
            m_tree = nullptr;
            m_model = nullptr;
            m_renderer = nullptr;
            m_offerBar = nullptr;
        }
        event.Skip();
    });
    m_probeTimer.Bind(wxEVT_TIMER, &CFeedTreeView::OnProbeTimer, this);
    m_slowClickTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        CChannelTreeItem* item = m_slowClickItem;
        m_slowClickItem = nullptr;
        if (IsLive(item) && item == GetSelection())
            EditLabel(item);
    });
    m_outline->SetListener(this);
    Rebuild();
    return m_panel;
}

// ---- following the model --------------------------------------------------------------------------

void CFeedTreeView::OnOutlineReset()
{
    m_dragged = nullptr;
    m_dropTarget = nullptr;
    m_editAsked = nullptr;
    m_userChosen = nullptr;
    m_showWhenLaidOut = nullptr;
    CancelSlowClickRename();
    // The control's selection names items of the outline that went.
    Rebuild(false);
}

void CFeedTreeView::OnItemAdded(CChannelTreeItem* parent, CChannelTreeItem* item)
{
    if (!m_model)
        return;
    m_model->TrackAdded(item);
    m_model->ItemAdded(parent == m_outline->Root() ? wxDataViewItem(nullptr) : CChannelTreeModel::ToItem(parent),
                       CChannelTreeModel::ToItem(item));
    // The model opens the branch that gets a new item (a category's first channel among them).
    if (parent != m_outline->Root() && parent->Expanded && !m_tree->IsExpanded(CChannelTreeModel::ToItem(parent)))
        m_tree->Expand(CChannelTreeModel::ToItem(parent));
}

void CFeedTreeView::OnItemRemoved(CChannelTreeItem* parent, CChannelTreeItem* item)
{
    if (m_dragged && m_dragged->IsInBranchOf(item))
        m_dragged = nullptr;
    if (m_dropTarget && m_dropTarget->IsInBranchOf(item))
        m_dropTarget = nullptr;
    if (m_editAsked && m_editAsked->IsInBranchOf(item))
        m_editAsked = nullptr;
    if (m_slowClickItem && m_slowClickItem->IsInBranchOf(item))
        CancelSlowClickRename();
    if (m_userChosen && m_userChosen->IsInBranchOf(item))
        m_userChosen = nullptr;
    if (m_showWhenLaidOut && m_showWhenLaidOut->IsInBranchOf(item))
        m_showWhenLaidOut = nullptr;
    if (m_model) {
        m_model->TrackRemoved(item);
        m_model->ItemDeleted(parent == m_outline->Root() ? wxDataViewItem(nullptr) : CChannelTreeModel::ToItem(parent),
                             CChannelTreeModel::ToItem(item));
    }
}

void CFeedTreeView::OnItemChanged(CChannelTreeItem* item)
{
    if (m_model)
        m_model->ItemChanged(CChannelTreeModel::ToItem(item));
}

void CFeedTreeView::OnChildrenReordered(CChannelTreeItem*)
{
    Rebuild();
}

void CFeedTreeView::Rebuild(bool keepSelection)
{
    if (!m_tree || !m_model)
        return;
    wxDataViewItemArray selected;
    wxDataViewItem current;
    if (keepSelection) {
        m_tree->GetSelections(selected);
        current = m_tree->GetCurrentItem();
    }
    m_quiet = true;
    m_model->TrackAll();
    m_model->Cleared();
    ExpandAsModel(m_outline->Root());
    for (const wxDataViewItem& item : selected)
        if (IsLive(CChannelTreeModel::FromItem(item)))
            m_tree->Select(item);
    if (current.IsOk() && IsLive(CChannelTreeModel::FromItem(current)))
        m_tree->SetCurrentItem(current);
    m_quiet = false;
}

void CFeedTreeView::ExpandAsModel(CChannelTreeItem* parent)
{
    for (const auto& child : parent->Children()) {
        if (child->Expanded && !child->Children().empty()) {
            const bool expanded = child->Expanded;
            m_tree->Expand(CChannelTreeModel::ToItem(child.get()));
            child->Expanded = expanded;
            ExpandAsModel(child.get());
        }
    }
}

bool CFeedTreeView::IsLive(const CChannelTreeItem* item) const
{
    if (!item || !m_outline)
        return false;
    // An item is live when its parents still hold it.
    for (const CChannelTreeItem* node = item; node; node = node->Parent()) {
        if (node == m_outline->Root())
            return true;
        const CChannelTreeItem* parent = node->Parent();
        if (!parent || node->IndexInParent() >= parent->Children().size() ||
            parent->Children()[node->IndexInParent()].get() != node)
            return false;
    }
    return false;
}

CChannelTreeItem* CFeedTreeView::GetSelection() const
{
    if (!m_tree)
        return nullptr;
    wxDataViewItem item = m_tree->GetCurrentItem();
    if (!item.IsOk() || !m_tree->IsSelected(item))
        item = m_tree->GetSelection();
    return CChannelTreeModel::FromItem(item);
}

void CFeedTreeView::SelectQuietly(CChannelTreeItem* item)
{
    if (!m_tree || !IsLive(item))
        return;
    // Another item chosen by the program: a click on it is the person's choice.
    if (item != m_userChosen)
        m_userChosen = nullptr;
    m_quiet = true;
    const wxDataViewItem dvItem = CChannelTreeModel::ToItem(item);
    m_tree->UnselectAll();
    m_tree->EnsureVisible(dvItem);
    m_tree->Select(dvItem);
    m_tree->SetCurrentItem(dvItem);
    m_quiet = false;
    // A tree that shows no whole row yet (a new one before the window has laid it out, as at start)
    // cannot be scrolled to the row: the toolkit scrolls it for the pixel it has, which leaves the
    // row above the top row once the tree has its size. The row is brought into view again then.
    m_showWhenLaidOut = TreeShowsARow() ? nullptr : item;
}

bool CFeedTreeView::TreeShowsARow() const
{
#ifdef __WXGTK__
    GtkAllocation shown;
    gtk_widget_get_allocation(m_tree->GtkGetTreeView(), &shown);
    return shown.height >= m_rowHeight;
#else
    return true;
#endif
}

void CFeedTreeView::OnTreeLaidOut()
{
    if (!m_showWhenLaidOut || !m_tree || !TreeShowsARow())
        return;
    CChannelTreeItem* item = std::exchange(m_showWhenLaidOut, nullptr);
    // Unless another row was chosen meanwhile.
    if (IsLive(item) && item == GetSelection())
        m_tree->EnsureVisible(CChannelTreeModel::ToItem(item));
}

void CFeedTreeView::SelectAsUser(CChannelTreeItem* item)
{
    SelectQuietly(item);
    wxDataViewEvent event(wxEVT_DATAVIEW_SELECTION_CHANGED, m_tree, CChannelTreeModel::ToItem(item));
    OnSelectionChanged(event);
}

// ---- the document's hints -------------------------------------------------------------------------

void CFeedTreeView::Relabel(const std::string& url)
{
    if (m_outline && !url.empty()) {
        m_outline->Recount(url);
        m_outline->UpdateStatus(url);
    }
}

void CFeedTreeView::OnUpdate(wxView*, wxObject* hint)
{
    auto* info = dynamic_cast<CDocumentHint*>(hint);
    if (!info || !m_outline)
        return;
    switch (info->GetHint()) {
    case HINT_SELECT_CHANNEL: {
        m_selectedFeed = info->GetObjectAs<CFeed>();
        if (m_selectedFeed) {
            std::vector<CChannelTreeItem*> items = m_outline->ItemsOf(m_selectedFeed->FeedURL);
            if (!items.empty())
                SelectQuietly(items.front());
            else if (m_selectedFeed->FeedURL == m_outline->QueueItem()->FeedURL())
                SelectQuietly(m_outline->QueueItem());
        }
        break;
    }
    case HINT_ADD_CHANNEL:
        if (auto* channel = info->GetObjectAs<SChannelURLHint>()) {
            if (channel->handedOver)
                OfferURL(channel->url);
            else if (!channel->url.empty())
                AddChannel(channel->url);
        }
        break;
    case HINT_PLAY_LIBRARY_ITEM:
        if (auto* item = info->GetObjectAs<CLibraryItem>())
            Relabel(item->GetFeedURL());
        break;
    case HINT_CHANNELS_LIST:
        m_selectedFeed = nullptr;
        m_outline->Load(info->GetObjectAs<CFeedsDoc>());
        break;
    case NOTIFY_FEED_LOAD_QUEUED:
    case NOTIFY_FEED_LOAD_STARTED:
    case NOTIFY_FEED_LOAD_CANCELLED:
        if (auto* load = info->GetObjectAs<CFeedUpdateInfo>()) {
            const std::string url = load->GetFeedURL();
            // Queueing, starting or cancelling a load changes no count, so nothing is read from the
            // database here; the load's own end recounts. The status follows once the posted news has
            // been handled, as the tree's own message does.
            CallAfter([this, url] {
                if (m_outline)
                    m_outline->UpdateStatus(url);
            });
        }
        break;
    case NOTIFY_FEED_UPDATED:
        if (auto* load = info->GetObjectAs<CFeedUpdateInfo>()) {
            const std::string url = load->GetFeedURL();
            std::string title, description;
            if (load->Document.HasRoot()) {
                title = GetFeedTitle(load->Document);
                description = GetFeedDescription(load->Document);
            } else if (load->NotModified && load->Feed) {
                // Unchanged since its last stored answer: the channel's stored title names it.
                CQLTDoc* doc = GetQLTDoc();
                std::unique_lock<std::recursive_mutex> lock;
                if (doc)
                    lock = std::unique_lock(doc->GetFeedManager().GetLock());
                title = load->Feed->Title;
                description = load->Feed->Description;
            }
            if (CChannelTreeItem* named = m_outline->OnChannelLoaded(url, title, description, load->Counted))
                SelectAsUser(named);
            CallAfter([this, url] {
                if (m_outline)
                    m_outline->UpdateStatus(url);
            });
        }
        break;
    case HINT_FEED_COUNTS: {
        auto* feed = info->GetObjectAs<CFeed>();
        CChannelTreeItem* selection = GetSelection();
        Relabel(feed ? feed->FeedURL : (selection ? selection->FeedURL() : std::string()));
        break;
    }
    case HINT_ITEM_VIEWED:
        if (auto* item = info->GetObjectAs<CFeedItem>())
            Relabel(item->GetStoredFeedURL()); // a search's or tag's item counts in its own channel
        break;
    default:
        break;
    }
}

// ---- selection, menu and keys ------------------------------------------------------------------------

void CFeedTreeView::OnSelectionChanged(wxDataViewEvent& event)
{
    // The control tells of the click that may rename its item as a change too.
    CChannelTreeItem* chosen = CChannelTreeModel::FromItem(event.GetItem());
    if (chosen != m_slowClickItem)
        CancelSlowClickRename();
    if (chosen != m_editAsked)
        m_editAsked = nullptr;
    if (m_quiet)
        return;
    CChannelTreeItem* item = chosen ? chosen : GetSelection();
    // A click on the item chosen last tells of it again: nothing changed.
    if (item && item == m_userChosen)
        return;
    m_userChosen = item;
    m_userChoseAt = wxGetLocalTimeMillis();
    m_chosenByRightClick = ByRightButton();
    CQLTDoc* doc = GetQLTDoc();
    if (!doc || !IsLive(item))
        return;
    const SChannelSelection selection = CChannelOutline::SelectionOf(item);
    if (selection.what == SChannelSelection::Library)
        doc->SwitchPane(this, PANE_LIBRARY);
    else if (selection.what == SChannelSelection::Feed) {
        // The list follows once the messages before it are handled: a run of selections (each channel
        // a refresh names for the first time, or keys held down) loads only the last one.
        doc->QueueSelectFeed(this, selection.url);
        m_selectedFeed = doc->GetFeed(selection.url, false);
    }
}

bool CFeedTreeView::IsCommandEnabled(int id) const
{
    CChannelTreeItem* selection = GetSelection();
    switch (id) {
    case ID_TREE_REFRESH:
    case ID_TREE_REFRESH_ALL:
        return Online();
    case ID_TREE_DOWNLOAD:
        // It fetches the channel: offline there is nothing it could do.
        return Online() && selection && !selection->IsCategory();
    case ID_TREE_NEW_CATEGORY:
    case ID_TREE_ADD_CHANNEL:
        return true;
    case ID_TREE_MARK_ALL_READ:
    case ID_TREE_SORT:
        return selection != nullptr;
    case ID_TREE_REMOVE:
        return m_outline && m_outline->CanDelete(selection);
    case ID_TREE_RENAME:
        return m_outline && m_outline->CanRename(selection);
    case ID_TREE_PROPERTIES:
        return selection && !selection->FeedURL().empty();
    default:
        return false;
    }
}

void CFeedTreeView::OnContextMenu(wxDataViewEvent& event)
{
    CancelSlowClickRename();
    // The menu's commands act on the item under the pointer. The toolkit has made an item that was
    // not selected the selection (and the person's choice, as a left click does) but leaves the caret
    // where it was: the item becomes the caret, also within a selection of several items.
    CChannelTreeItem* clicked = CChannelTreeModel::FromItem(event.GetItem());
    if (m_tree && IsLive(clicked)) {
        const wxDataViewItem item = CChannelTreeModel::ToItem(clicked);
        if (!m_tree->IsSelected(item))
            SelectAsUser(clicked);
        if (m_tree->GetCurrentItem() != item) {
            m_quiet = true;
            m_tree->SetCurrentItem(item);
            m_quiet = false;
        }
    }
    CCommandMenu menu;
    auto add = [&](int id, const char* text) { menu.Add(id, text, IsCommandEnabled(id)); };
    add(ID_TREE_REFRESH, "Refresh");
    add(ID_TREE_REFRESH_ALL, "Refresh All");
    menu.AddSeparator();
    add(ID_TREE_DOWNLOAD, "Download");
    menu.AddSeparator();
    add(ID_TREE_NEW_CATEGORY, "Add New Folder");
    add(ID_TREE_ADD_CHANNEL, "Add Channel...");
    menu.AddSeparator();
    add(ID_TREE_MARK_ALL_READ, "Mark All Items As Read");
    menu.AddSeparator();
    add(ID_TREE_RENAME, "Rename");
    add(ID_TREE_REMOVE, "Remove");
    menu.AddSeparator();
    add(ID_TREE_PROPERTIES, "Properties...");
    if (const int chosen = menu.Popup(m_tree))
        RunCommand(chosen);
}

void CFeedTreeView::RunCommand(int id)
{
    CQLTDoc* doc = GetQLTDoc();
    if (!doc || !m_outline || !IsCommandEnabled(id))
        return;
    CChannelTreeItem* selection = GetSelection();
    const int mode = Setting("DownloadStrategy", 1);
    switch (id) {
    case ID_TREE_REFRESH:
        if (selection && !selection->FeedURL().empty())
            doc->RefreshFeed(selection->FeedURL(), mode);
        break;
    case ID_TREE_REFRESH_ALL:
        doc->RefreshAllFeeds(mode);
        break;
    case ID_TREE_DOWNLOAD:
        if (!selection->FeedURL().empty())
            doc->RefreshFeed(selection->FeedURL(), 3);
        break;
    case ID_TREE_NEW_CATEGORY: {
        CChannelTreeItem* item = m_outline->NewCategory(selection);
        SelectQuietly(item);
        EditLabel(item);
        break;
    }
    case ID_TREE_ADD_CHANNEL:
        OnAddChannelCommand();
        break;
    case ID_TREE_MARK_ALL_READ: {
        wxBusyCursor wait;
        for (const std::string& url : CChannelOutline::ChannelURLsBelow(selection))
            doc->SetFeedItemFlags(url, ITEM_READ, true);
        break;
    }
    case ID_TREE_REMOVE:
        DeleteSelected();
        break;
    case ID_TREE_RENAME:
        EditLabel(selection);
        break;
    case ID_TREE_SORT:
        m_outline->SortChildren(selection);
        m_outline->Sync();
        break;
    case ID_TREE_PROPERTIES:
        if (selection && !selection->FeedURL().empty())
            doc->ShowFeedProperties(selection->FeedURL());
        break;
    default:
        break;
    }
}

void CFeedTreeView::OnKeyDown(wxKeyEvent& event)
{
    CancelSlowClickRename();
    switch (event.GetKeyCode()) {
    case WXK_DELETE:
        RunCommand(ID_TREE_REMOVE);
        return;
    case WXK_F2:
        RunCommand(ID_TREE_RENAME);
        return;
    case WXK_SPACE:
        if (m_outline && m_outline->CheckBoxes() && GetSelection()) {
            CChannelTreeItem* item = GetSelection();
            CallAfter([this, item] { ToggleCheck(item); });
            return;
        }
        break;
    default:
        break;
    }
    event.Skip();
}

void CFeedTreeView::OnStartEditing(wxDataViewEvent& event)
{
    CChannelTreeItem* item = CChannelTreeModel::FromItem(event.GetItem());
    if (!m_outline->CanRename(item)) {
        event.Veto();
        return;
    }
    // The control may start an edit it was asked for only once it has the focus.
    if (item == m_editAsked) {
        m_editAsked = nullptr;
        return;
    }
    // The toolkit edits at once on a click on the selected item. A rename starts only on a second
    // click on the item the person chose, once it has proved a slow one: not the first of a double
    // click nor one before a right click. A second such click within that time is the double click.
    event.Veto();
    const int doubleClick = std::max(wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC, m_tree), 200);
    if (item == m_userChosen && m_chosenByRightClick) {
        // The first left click on an item a right click chose.
        m_chosenByRightClick = false;
        m_userChoseAt = wxGetLocalTimeMillis();
        return;
    }
    if (item != m_userChosen || wxGetLocalTimeMillis() - m_userChoseAt < doubleClick)
        return; // the click that chose it, or the second of a double click
    if (m_slowClickTimer.IsRunning()) {
        CancelSlowClickRename();
        return;
    }
    m_slowClickItem = item;
    m_slowClickTimer.StartOnce(doubleClick);
}

void CFeedTreeView::EditLabel(CChannelTreeItem* item)
{
    CancelSlowClickRename();
    if (!m_tree || !IsLive(item))
        return;
    m_editAsked = item;
    m_tree->EditItem(CChannelTreeModel::ToItem(item), m_tree->GetColumn(0));
}

void CFeedTreeView::CancelSlowClickRename()
{
    m_slowClickTimer.Stop();
    m_slowClickItem = nullptr;
}

void CFeedTreeView::ToggleCheck(CChannelTreeItem* item)
{
    CQLTDoc* doc = GetQLTDoc();
    if (!doc || !IsLive(item) || item->FeedURL().empty() || item->CheckState() == CHECK_NONE)
        return;
    const bool checked = item->CheckState() != CHECK_CHECKED;
    doc->SetFeedViewed(item->FeedURL(), FEED_SUBSCRIBED, checked);
    m_outline->SetChecked(item, checked);
}

void CFeedTreeView::DeleteSelected()
{
    wxDataViewItemArray selected;
    m_tree->GetSelections(selected);
    std::vector<CChannelTreeItem*> items;
    for (const wxDataViewItem& item : selected)
        items.push_back(CChannelTreeModel::FromItem(item));
    m_outline->DeleteItems(items, [](const std::string& name) {
        return ShowMessageBox("Delete category \"" + name + "\" and all of its feeds?", MB_YESNO | MB_ICONQUESTION) ==
               IDYES;
    });
}

// ---- adding channels ---------------------------------------------------------------------------------

CChannelTreeItem* CFeedTreeView::AddChannel(const std::string& url)
{
    if (!m_outline)
        return nullptr;
    CChannelTreeItem* start = IsLive(m_dropTarget) ? m_dropTarget : GetSelection();
    m_dropTarget = nullptr;
    CChannelTreeItem* item = m_outline->AddChannel(url, start);
    SelectQuietly(item);
    return item;
}

void CFeedTreeView::OnAddChannelCommand()
{
    std::optional<std::vector<std::string>> urls =
        Prompt() ? Prompt()(std::string()) : AskForURL(m_panel, std::string());
    if (!urls)
        return;
    if (urls->empty()) {
        ShowMessageBox("Quillet was unable to determine a valid channel URL.", MB_OK | MB_ICONERROR);
        return;
    }
    for (const std::string& url : *urls)
        if (!url.empty())
            AddChannel(url);
}

void CFeedTreeView::OfferURL(const std::string& url)
{
    // The document read the address (CQLTDoc::OpenURL).
    if (url.empty())
        return;
    m_offers.push_back(url);
    if (m_offers.size() == 1)
        ShowNextOffer();
}

void CFeedTreeView::ShowNextOffer()
{
    if (!m_offerBar)
        return;
    if (m_offers.empty()) {
        m_offerBar->Dismiss();
        return;
    }
    m_offerBar->ShowQuestion("Subscribe to the channel?", SubscribeOfferSubject(m_offers.front()));
}

void CFeedTreeView::AnswerOffer(bool subscribe)
{
    if (m_offers.empty())
        return;
    const std::string url = m_offers.front();
    m_offers.erase(m_offers.begin());
    if (subscribe)
        AddChannel(url);
    ShowNextOffer();
}

// ---- drag and drop -------------------------------------------------------------------------------------

CChannelTreeItem* CFeedTreeView::DropTargetAt(const wxDataViewEvent& event) const
{
    // The item under the pointer; the toolkit's item names a parent when the pointer is between rows.
    wxDataViewItem hit;
    wxDataViewColumn* column = nullptr;
    m_tree->HitTest(m_tree->ScreenToClient(wxGetMousePosition()), hit, column);
    CChannelTreeItem* item = CChannelTreeModel::FromItem(hit.IsOk() ? hit : event.GetItem());
    return IsLive(item) ? item : nullptr;
}

void CFeedTreeView::OnBeginDrag(wxDataViewEvent& event)
{
    CancelSlowClickRename();
    CChannelTreeItem* item = CChannelTreeModel::FromItem(event.GetItem());
    if (!m_outline->CanDrag(item)) {
        event.Veto();
        return;
    }
    m_dragged = item;
    m_dragMark = TREE_ITEM_SCHEME + std::to_string(reinterpret_cast<uintptr_t>(item));
    auto* data = new wxCustomDataObject(wxDataFormat(URI_LIST_FORMAT));
    const std::string list = m_dragMark + "\r\n";
    data->SetData(list.size(), list.data());
    event.SetDataObject(data);
    event.SetDragFlags(wxDrag_AllowMove);
}

void CFeedTreeView::OnDropPossible(wxDataViewEvent& event)
{
    // Every place takes the drop, refused moves included (the drop then moves nothing): a drop the
    // toolkit sees refused ends in its "failed" animation, during which the next drag cannot start.
    event.SetDropEffect(m_dragged ? wxDragCopy : wxDragLink);
}

void CFeedTreeView::OnDrop(wxDataViewEvent& event)
{
    CChannelTreeItem* target = DropTargetAt(event);
    const std::string bytes(static_cast<const char*>(event.GetDataBuffer()), event.GetDataSize());
    const std::vector<std::string> uris = ParseURIList(bytes);
    CChannelTreeItem* dragged = m_dragged;
    m_dragged = nullptr;
    if (dragged && uris.size() == 1 && uris[0] == m_dragMark) {
        // Copying would leave the source to delete the original: the tree moves the branch itself.
        event.SetDropEffect(wxDragCopy);
        if (IsLive(dragged)) {
            const bool control = wxGetKeyState(WXK_CONTROL);
            CallAfter([this, dragged, target, control] {
                if (!IsLive(dragged) || (target && !IsLive(target)))
                    return;
                if (CChannelTreeItem* moved = m_outline->Move(dragged, target, control))
                    SelectQuietly(moved);
            });
        }
        return;
    }
    // The first web address: a channel, or an invalid one that the user is told of.
    std::string url;
    for (const std::string& uri : uris)
        if (NamesWebAddress(uri)) {
            url = uri;
            break;
        }
    event.SetDropEffect(wxDragLink);
    if (!url.empty())
        CallAfter([this, url, target] { DropURL(url, target); });
}

void CFeedTreeView::DropURL(const std::string& dropped, CChannelTreeItem* target)
{
    // Only links to channels are taken (OnDrop passes over files and other schemes); one that names no
    // channel is named.
    if (!NamesWebAddress(dropped))
        return;
    const std::string url = ChannelURLOf(dropped);
    if (url.empty()) {
        m_dropTarget = nullptr;
        ShowMessageBox(InvalidURLText(dropped), MB_OK | MB_ICONERROR);
        return;
    }
    if (m_probe)
        return;
    m_dropTarget = IsLive(target) ? target : nullptr;
    if (!Online()) {
        m_dropTarget = nullptr;
        return;
    }
    m_probe = std::make_unique<CHeaderProbe>(url);
    m_probeTimer.Start(50);
}

void CFeedTreeView::OnProbeTimer(wxTimerEvent&)
{
    if (!m_probe || !m_probe->Done())
        return;
    m_probeTimer.Stop();
    std::unique_ptr<CHeaderProbe> probe = std::move(m_probe);
    const std::string url = probe->URL();
    if (probe->IsXML() || probe->Failed()) {
        // A channel, or no answer to judge by: added as it is.
        AddChannel(url);
        return;
    }
    // A page: the user chooses the channel to add (discovery joins with the dialog).
    std::optional<std::vector<std::string>> urls = Prompt() ? Prompt()(url) : AskForURL(m_panel, url);
    if (!urls) {
        m_dropTarget = nullptr;
        return;
    }
    CChannelTreeItem* target = m_dropTarget;
    if (urls->empty())
        AddChannel(url);
    for (const std::string& chosen : *urls) {
        if (chosen.empty())
            continue;
        m_dropTarget = target;
        AddChannel(chosen);
    }
}
