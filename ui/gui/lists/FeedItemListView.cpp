/*
 * Shows the items of the selected channel, saved search or tag as rows, and keeps those rows in
 * step with the document. Document hints come in through OnUpdate and OnHint: a selection hint
 * refills m_list in UpdateSelectedFeed, a download hint refreshes just the rows of that download.
 * User actions go the other way, from keys, clicks and the menu to the document, and their results
 * come back as hints. Rows point at items they do not own, so the list is emptied before a
 * channel's items go, and items are found again by channel URL and GUID. File lists of torrents
 * are fetched in the background and collected by a timer.
 */
#include "ui/gui/lists/FeedItemListView.h"
#include "ui/gui/dialogs/TagListDialog.h"
#include "ui/lists/TagItemSources.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <unordered_set>
#include <utility>

#include <wx/listbox.h>
#include <wx/utils.h>

#include "channels/Feed.h"
#include "channels/FeedManager.h"
#include "channels/FeedUpdateInfo.h"
#include "core/ErrorReport.h"
#include "core/HTMLDoc.h"
#include "core/MainWindowMessages.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/gui/QLTDoc.h"
#include "transfers/BitTorrentDownload.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"
#include "ui/gui/controls/CommandMenu.h"
#include "ui/gui/dialogs/PublishDialogs.h"
#include "ui/gui/frame/MainFrame.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/lists/TorrentFileFetch.h"

namespace {

// Read when the report is created, with 0 (hidden) as the default, and written back when the view
// is destroyed.
constexpr const char* kPreviewSetting = "ShowFeedItemPreview";

// Counts as offline when there is no application object.
bool IsOnlineNow()
{
    CQLTApp* app = GetQLTApp();
    return app && app->IsOnline();
}

} // namespace

CFeedItemListView::CFeedItemListView() : m_fetches(std::make_unique<CTorrentFileFetches>())
{
    // Only bound here. OnReportExpanding starts the timer with the first fetch, and OnFetchTimer
    // stops it once no fetch is left.
    m_fetchTimer.Bind(wxEVT_TIMER, &CFeedItemListView::OnFetchTimer, this);
}

CFeedItemListView::~CFeedItemListView()
{
    // Stopped before the report closes, so that no later tick works on rows of a closed control.
    m_fetchTimer.Stop();
    if (CQLTApp* app = GetQLTApp())
        app->GetSettings().SetInt(kPreviewSetting, m_list.IsPreviewShown() ? 1 : 0);
    // Called here because m_list, whose table GetReportTable hands to the base class, is destroyed
    // before the base destructor runs.
    CloseReport();
}

void CFeedItemListView::OnReportCreated()
{
    CQLTApp* app = GetQLTApp();
    m_list.SetPreviewShown(app && app->GetSettings().GetInt(kPreviewSetting, 0) != 0);
    // The items' media files can be dragged out (the document's media drag source).
    GetReportCtrl()->EnableDragSource(wxDF_FILENAME);
    // A layout that hides every column shows the title.
    bool anyShown = false;
    for (unsigned i = 0; i < GetReportCtrl()->GetColumnCount(); ++i)
        anyShown |= !GetReportCtrl()->GetColumn(i)->IsHidden();
    // The title is looked up by its item index, not by its position, because a column's place in
    // the control need not match its index.
    if (!anyShown)
        for (unsigned i = 0; i < GetReportCtrl()->GetColumnCount(); ++i)
            if (ItemIndexOf(GetReportCtrl()->GetColumn(i)) == FEED_ITEM_COLUMN_TITLE)
                GetReportCtrl()->GetColumn(i)->SetHidden(false);
}

void CFeedItemListView::OnInitialUpdate()
{
    // Made for a selection already made: its hint follows, or was sent before the view existed.
    Repopulate();
}

void CFeedItemListView::OnUpdate(wxView*, wxObject* hint)
{
    // The cast yields null for an update without a hint or with a hint of another class, and such
    // updates are ignored.
    if (auto* info = dynamic_cast<CDocumentHint*>(hint))
        OnHint(info->GetHint(), info->GetObject());
}

// The hint decides what `object` points at: a channel, an item, a list of items, a download or an
// update record. The casts are static, so a sender must pass the type that the case expects. A
// null object is tested for wherever a case reads from it itself.
void CFeedItemListView::OnHint(unsigned hint, void* object)
{
    CQLTDoc* doc = GetQLTDoc();
    switch (hint) {
    case HINT_SELECT_CHANNEL:
    case HINT_SELECT_SEARCH:
    case HINT_SELECT_TAG:
        UpdateSelectedFeed(static_cast<CFeed*>(object));
        break;
    case HINT_SELECT_ITEM:
        SelectItem(static_cast<CFeedItem*>(object));
        break;
    // Whether the list is concerned is judged by the parent channel of the first row's item, once
    // it is known that there is a first row.
    case HINT_FEED_ITEMS_RELEASING:
        // The rows refer to the items about to go: the list empties until the new ones arrive.
        if (!m_list.GetTable().GetRecords().empty() &&
            CFeedItemList::ItemOf(m_list.GetTable().GetAt(0))->ParentFeed == static_cast<CFeed*>(object)) {
            // The focus has to be noted while the rows still exist. The note waits in m_focusURL
            // and m_focusGUID until UpdateSelectedFeed fills the list again.
            RememberFocus();
            // `old` holds on to what Clear returns until the end of the block, past the Repopulate
            // that takes the rows out of the control.
            auto old = m_list.Clear();
            Repopulate();
        }
        break;
    case HINT_ITEMS_DELETED:
        // The items must still exist at this point, since their URLs and GUIDs are read to find
        // the rows.
        if (object)
            OnItemsDeleted(*static_cast<std::vector<CFeedItem*>*>(object));
        break;
    case HINT_PLAY_NEXT_ITEM:
    case HINT_PLAY_PREVIOUS_ITEM:
        // This list answers in media state 2 and the library list answers the same two hints in
        // state 1, so one hint never moves both lists on.
        if (doc && doc->GetMediaState() == 2) {
            // After an item played to its end (the hint names what ended), another file comes next.
            CLibraryItem* ended = object ? doc->GetPlayingItem() : nullptr;
            SelectNextItem(hint == HINT_PLAY_NEXT_ITEM, ended);
        }
        break;
    case NOTIFY_FEED_UPDATED: {
        auto* info = static_cast<CFeedUpdateInfo*>(object);
        // Without the test for an empty URL, an update that carries no URL would match a list that
        // shows nothing.
        if (doc && info && !GetShownURL().empty() && info->GetFeedURL() == GetShownURL())
            doc->QueueReloadFeed(GetShownURL());
        break;
    }
    // The reload needs the channel to be both the one listed here and the document's selected one.
    // Channels are compared by URL, so the hint may carry a different object for the same channel.
    case HINT_FEED_COUNTS: {
        auto* feed = static_cast<CFeed*>(object);
        if (doc && feed && !GetShownURL().empty() && feed->FeedURL == GetShownURL() && doc->GetSelectedFeed() &&
            doc->GetSelectedFeed()->FeedURL == GetShownURL())
            doc->QueueReloadFeed(GetShownURL());
        break;
    }
    case HINT_ITEMS_CLEANED_UP:
        // A search or a tag lists the stored items it finds: the removed ones leave the list as they
        // leave its count (a channel shown hears of its own clean-up through HINT_FEED_COUNTS).
        if (doc && !GetShownURL().empty()) {
            if (CSearchFeed* search = doc->GetSelectedSearch(); search && search->FeedURL == GetShownURL()) {
                // A copy is passed because the selected search belongs to the document, which is
                // about to change its selection. The tag below is copied for the same reason.
                CSearchFeed shown(*search);
                doc->SelectSearchFeed(nullptr, &shown);
            } else if (CTagFeed* tag = doc->GetSelectedTag(); tag && tag->FeedURL == GetShownURL()) {
                CTagFeed shown(*tag);
                doc->SelectTagFeed(nullptr, &shown);
            }
        }
        break;
    case NOTIFY_TAG_FEED_UPDATED: {
        // A tag's page was loaded again: the tag shown here is listed afresh.
        auto* info = static_cast<CFeedUpdateInfo*>(object);
        if (doc && info && !GetShownURL().empty() && info->GetFeedURL() == GetShownURL()) {
            // The URL alone is enough to name the tag to the document, so no selected tag is
            // needed here.
            CTagFeed tag(GetShownURL());
            doc->SelectTagFeed(nullptr, &tag);
        }
        break;
    }
    case NOTIFY_SEARCH_FEED_UPDATED: {
        auto* search = static_cast<CSearchFeed*>(object);
        if (doc && search && search->FeedURL == GetShownURL())
            doc->SelectSearchFeed(nullptr, search);
        break;
    }
    // These eight notifications share one path: OnDownloadChanged is not told which one came and
    // updates the rows from the download itself.
    case NOTIFY_DOWNLOAD_CHANGED:
    case NOTIFY_DOWNLOAD_COMPLETE:
    case NOTIFY_DOWNLOAD_SUSPENDED:
    case NOTIFY_DOWNLOAD_CANCELLED:
    case NOTIFY_DOWNLOAD_ERROR:
    case NOTIFY_DOWNLOAD_UPDATED:
    case NOTIFY_DOWNLOAD_QUEUED:
    case NOTIFY_DOWNLOAD_STARTED:
        OnDownloadChanged(static_cast<CDownload*>(object));
        break;
    // The row is found by URL and GUID, so the hint may carry another object for the same item.
    // With no object or no such row nothing happens.
    case HINT_ITEM_VIEWED:
        if (CFeedItemRecord* row = object ? m_list.Find(static_cast<CFeedItem*>(object)->FeedURL,
                                                        static_cast<CFeedItem*>(object)->ItemGUID)
                                          : nullptr)
            RefreshRecord(row);
        break;
    // The setting is passed back unchanged; the call is made for its Repopulate, which lays the
    // rows out again.
    case HINT_TRANSFER_SETTINGS:
        ShowPreview(m_list.IsPreviewShown());
        break;
    default:
        break;
    }
}

// Refills the list from `feed`, or leaves it empty when `feed` is null. The order matters: note
// the focus, empty the list and the control, gather the new items, fill, lay out, and only then
// look for the item that had the focus.
void CFeedItemListView::UpdateSelectedFeed(CFeed* feed)
{
    wxBusyCursor wait;
    // A channel shown again keeps its focused item.
    if (!m_list.GetTable().GetRecords().empty())
        RememberFocus();
    // Taking the note also blanks it, so it serves one refill. If HINT_FEED_ITEMS_RELEASING has
    // already emptied the list, RememberFocus was skipped just above and the note made at that
    // time is the one used here.
    const std::string keepURL = std::exchange(m_focusURL, {});
    const std::string keepGUID = std::exchange(m_focusGUID, {});
    CQLTDoc* doc = GetQLTDoc();
    {
        auto old = m_list.Clear();
        Repopulate(); // the control lets go of the old rows before they go
    }
    RunGuarded("CFeedItemListView::UpdateSelectedFeed", 3, "Exception selecting feed.", [&] {
        // Leaves the guarded block only; the Repopulate after it still runs and shows the empty
        // list.
        if (!feed)
            return;
        std::vector<CFeedItem*> items;
        std::string url;
        {
            // A refresh storing the channel at this moment cannot change the list being read.
            std::unique_lock<std::recursive_mutex> lock;
            // Without a document the lock stays unowned. The mutex is recursive, so a caller on
            // this thread that already holds it does not block here.
            if (doc)
                lock = std::unique_lock(doc->GetFeedManager().GetLock());
            url = feed->FeedURL;
            items.reserve(feed->Items.size());
            for (const auto& item : feed->Items)
                items.push_back(item.get());
        }
        // Only the URL and the item pointers are gathered under the lock. Fill, which is handed
        // the HTML converter, runs after the lock is released, so the conversion does not hold up
        // other users of the manager.
        m_list.Fill(url, items, HTMLToText, CTime::GetCurrentTime());
    });
    Repopulate();
    // An empty GUID means that no item had the focus. When another channel was chosen, the old URL
    // and GUID normally match no row and nothing is focused.
    if (CFeedItemRecord* row = keepGUID.empty() ? nullptr : m_list.Find(keepURL, keepGUID)) {
        SelectRecord(row);
        EnsureRecordVisible(row);
    }
}

// Stores strings instead of the item's pointer, because the item may be released before the list
// is filled again. If no item has the focus, both strings become empty and overwrite an earlier
// note, so the callers come here only while the list has rows.
void CFeedItemListView::RememberFocus()
{
    CFeedItem* focused = CFeedItemList::ItemOf(GetFocusedRecord());
    m_focusURL = focused ? focused->FeedURL : std::string();
    m_focusGUID = focused ? focused->ItemGUID : std::string();
}

// Works out the display order by itself: the top-level rows are sorted as the control sorts them,
// then walked depth first. Moving to the next item, choosing the focus after a deletion and
// ordering the selection all rely on it. Without a control the result is empty.
std::vector<CReportRecord*> CFeedItemListView::GetShownRows() const
{
    std::vector<CReportRecord*> shown;
    CXTPReportControlEx* ctrl = GetReportCtrl();
    if (!ctrl)
        return shown;
    const wxDataViewColumn* sort = ctrl->GetSortingColumn();
    // With no sorted column the order falls back to the date column, descending.
    const unsigned column = sort ? sort->GetModelColumn() : static_cast<unsigned>(FEED_ITEM_COLUMN_DATE);
    const bool ascending = sort ? sort->IsSortOrderAscending() : false;
    // Takes its records by value, so the table's own order stays as it is. Compare is told the
    // direction, hence the result is not reversed for a descending sort, and rows that compare
    // equal keep their table order.
    auto sorted = [&](std::vector<CReportRecord*> records) {
        std::stable_sort(records.begin(), records.end(), [&](CReportRecord* a, CReportRecord* b) {
            return GetModel()->Compare(CReportDataModel::ItemOf(a), CReportDataModel::ItemOf(b), column, ascending) < 0;
        });
        return records;
    };
    // A std::function, since the lambda has to call itself. An expanded item with one expanded
    // enclosure of two files gives four rows: item, enclosure, file, file. With the enclosure
    // closed it gives two, and with the item closed one.
    std::function<void(CReportRecord*)> add = [&](CReportRecord* record) {
        shown.push_back(record);
        if (!record->HasChildren() || !ctrl->IsExpanded(CReportDataModel::ItemOf(record)))
            return;
        std::vector<CReportRecord*> children;
        for (size_t i = 0; i < record->GetChildCount(); ++i)
            children.push_back(record->GetChild(i));
        for (CReportRecord* child : sorted(children))
            add(child);
    };
    for (CReportRecord* record : sorted(m_list.GetTable().GetRecords()))
        add(record);
    return shown;
}

// Walks the shown rows and picks the selected ones, so the order in which rows were selected has
// no effect: selecting the third item and then the first returns the first, then the third. The
// set spares a search through the selection for each row.
std::vector<CFeedItem*> CFeedItemListView::GetSelectedItems() const
{
    std::vector<CFeedItem*> items;
    const std::vector<CReportRecord*> records = GetSelectedRecords();
    const std::unordered_set<const CReportRecord*> selected(records.begin(), records.end());
    for (CReportRecord* record : GetShownRows())
        if (auto* row = dynamic_cast<CFeedItemRecord*>(record); row && selected.count(record))
            items.push_back(row->GetItem());
    return items;
}

// Moves the selection in the control only. SelectItem and SelectNextItem call it and then tell the
// document as well.
void CFeedItemListView::FocusItem(const CFeedItem* item)
{
    if (!item)
        return;
    if (CFeedItemRecord* row = m_list.Find(item->FeedURL, item->ItemGUID)) {
        SelectRecord(row);
        EnsureRecordVisible(row);
    }
}

// Null clears the selection in the control and leaves the document alone. An item that is not
// listed changes nothing.
void CFeedItemListView::SelectItem(const CFeedItem* item)
{
    if (!item) {
        if (GetReportCtrl())
            GetReportCtrl()->UnselectAll();
        return;
    }
    CFeedItemRecord* row = m_list.Find(item->FeedURL, item->ItemGUID);
    if (!row)
        return;
    // From here on the row's own item is used, not the argument: the two match in URL and GUID but
    // may be different objects.
    FocusItem(row->GetItem());
    if (CQLTDoc* doc = GetQLTDoc())
        doc->SelectFeedItem(row->GetItem());
}

void CFeedItemListView::SelectNextItem(bool forward, CLibraryItem* ended)
{
    const std::vector<CReportRecord*> shown = GetShownRows();
    CReportRecord* focused = GetFocusedRecord();
    CQLTDoc* doc = GetQLTDoc();
    // Stays empty for the Next and Previous buttons, so the choice is then made without regard to
    // the file that played.
    CFeedItemList::RowTest playsEndedFile;
    // The file name is copied into the test, while `doc` and `ended` are held as pointers, so the
    // test is for use within this call only.
    if (ended && doc)
        playsEndedFile = [doc, ended, file = ended->GetFileName()](const CFeedItemRecord& row) {
            CDownload* download = CFeedItemList::RowDownload(&row);
            if (!download)
                return false;
            // Two items can carry the same file. A row counts as playing the ended file if it has
            // the very same download, or if one of the library files of its enclosure has the same
            // file name. For example, after show.mp3 ends, a second item whose library file is
            // also show.mp3 passes the test.
            if (download == ended->GetDownload())
                return true;
            std::vector<CLibraryItem*> media;
            doc->GetEnclosureLibraryItems(row.GetItem()->ItemGUID, download->GetURL(), media);
            return std::any_of(media.begin(), media.end(),
                               [&](const CLibraryItem* item) { return item->GetFileName() == file; });
        };
    CFeedItemRecord* row = forward ? CFeedItemList::NextItem(shown, focused, playsEndedFile)
                                   : CFeedItemList::PreviousItem(shown, focused, playsEndedFile);
    if (!row)
        return;
    FocusItem(row->GetItem());
    if (CQLTDoc* doc = GetQLTDoc())
        doc->SelectFeedItem(row->GetItem());
}

void CFeedItemListView::OnItemsDeleted(const std::vector<CFeedItem*>& items)
{
    if (items.empty())
        return;
    wxBusyCursor wait;
    // Chosen before any row is removed, because the choice depends on where the deleted rows stand
    // among the others.
    CFeedItem* focus = CFeedItemList::FocusAfterDelete(GetShownRows(), items);
    const std::string focusURL = focus ? focus->FeedURL : std::string();
    const std::string focusGUID = focus ? focus->ItemGUID : std::string();
    for (CFeedItem* item : items)
        if (CFeedItemRecord* row = m_list.Find(item->FeedURL, item->ItemGUID)) {
            // m_list gives up its references to the row first. The other way round, its lookup
            // could still lead to a row that RemoveRecord has already taken away.
            m_list.Forget(row);
            RemoveRecord(row);
        }
    if (CFeedItemRecord* row = focusGUID.empty() ? nullptr : m_list.Find(focusURL, focusGUID)) {
        SelectRecord(row);
        EnsureRecordVisible(row);
    }
}

// Several items may carry the same download, so all its enclosure rows are updated, along with the
// rows above and below them.
void CFeedItemListView::OnDownloadChanged(CDownload* download)
{
    if (!download)
        return;
    std::vector<CFeedItemRecord*> rows; // each item row once
    for (CFeedItemEnclosureRecord* enclosure : m_list.EnclosuresOf(download)) {
        enclosure->UpdateDownload();
        RefreshRecord(enclosure);
        for (size_t j = 0; j < enclosure->GetChildCount(); ++j)
            RefreshRecord(enclosure->GetChild(j));
        if (CFeedItemRecord* row = CFeedItemList::ItemRowOf(enclosure);
            row && std::find(rows.begin(), rows.end(), row) == rows.end())
            rows.push_back(row);
    }
    // A second pass, so that each item row is updated after all the enclosure rows of this
    // download are current, even when one item holds two of them.
    for (CFeedItemRecord* row : rows) {
        row->UpdateDownload(download);
        RefreshRecord(row);
    }
}

// Has three outcomes: rows other than enclosures are left alone, a torrent whose file list is not
// there yet gets a fetch, and otherwise the files take the place of the row's children at once.
void CFeedItemListView::OnReportExpanding(CReportRecord* record)
{
    auto* enclosure = dynamic_cast<CFeedItemEnclosureRecord*>(record);
    if (!enclosure)
        return;
    if (CBitTorrentDownload* torrent = CFeedItemList::FileListToFetch(*enclosure)) {
        // The placeholder stays until the .torrent file arrives.
        m_fetches->Start(torrent);
        // Polls every 50 ms while fetches run. Starting a wxTimer that is already running would
        // begin its interval again, hence the test.
        if (!m_fetchTimer.IsRunning())
            m_fetchTimer.Start(50);
        return;
    }
    std::vector<std::unique_ptr<CReportRecord>> files;
    // False means that there is nothing to replace, and the row keeps the children it has.
    if (!CFeedItemList::ExpandedFiles(*enclosure, files))
        return;
    ReplaceChildren(enclosure, std::move(files));
    RefreshRecord(enclosure);
    if (CFeedItemRecord* row = CFeedItemList::ItemRowOf(enclosure))
        RefreshRecord(row);
}

// Runs on the timer, so the rows are changed in the event loop and not by the fetch. Each finished
// fetch is taken once.
void CFeedItemListView::OnFetchTimer(wxTimerEvent&)
{
    auto finished = m_fetches->TakeFinished();
    // Tested after the finished fetches were taken, so the timer goes on only for those still
    // under way. A later expansion starts it again.
    if (m_fetches->Empty())
        m_fetchTimer.Stop();
    CXTPReportControlEx* ctrl = GetReportCtrl();
    for (auto& [torrent, fetched] : finished) {
        const bool kept = torrent->KeepFetchedMetainfo(fetched);
        // The open rows are gathered before any children are replaced, since replacing them can
        // close a row. Rows the user has closed meanwhile are skipped and go through
        // OnReportExpanding when opened again. Without a control the list stays empty, so `ctrl`
        // is not null in the loop below.
        std::vector<CFeedItemEnclosureRecord*> open;
        for (CFeedItemEnclosureRecord* enclosure : m_list.EnclosuresOf(torrent))
            if (ctrl && ctrl->IsExpanded(CReportDataModel::ItemOf(enclosure)))
                open.push_back(enclosure);
        for (CFeedItemEnclosureRecord* enclosure : open) {
            std::vector<std::unique_ptr<CReportRecord>> files;
            // If the torrent did not keep the fetched data, `files` stays empty and
            // ReplaceChildren just removes the placeholder.
            if (kept)
                CFeedItemList::ExpandedFiles(*enclosure, files);
            ReplaceChildren(enclosure, std::move(files));
            // Taking the placeholder away may have closed the row; without files the download's
            // status tells why.
            if (enclosure->GetChildCount())
                ctrl->Expand(CReportDataModel::ItemOf(enclosure));
            RefreshRecord(enclosure);
            if (CFeedItemRecord* row = CFeedItemList::ItemRowOf(enclosure))
                RefreshRecord(row);
        }
    }
}

// Only the status column acts on a single click. A click on another column does not reach the
// document, whereas a double click does so from any column.
void CFeedItemListView::OnReportClick(CReportRecord* record, int itemIndex)
{
    if (itemIndex != FEED_ITEM_COLUMN_STATUS)
        return;
    if (CQLTDoc* doc = GetQLTDoc())
        RunGuarded("CFeedItemListView::OnReportItemClick", 3, "Exception selecting item.",
                   [&] { doc->SelectFeedItem(CFeedItemList::ItemOf(record)); });
}

void CFeedItemListView::OnReportActivate(CReportRecord* record, int)
{
    if (CQLTDoc* doc = GetQLTDoc())
        RunGuarded("CFeedItemListView::OnReportItemDblClick", 3, "Exception selecting item.",
                   [&] { doc->SelectFeedItem(CFeedItemList::ItemOf(record)); });
}

// Only item rows can be dragged, not enclosure or file rows. The document is asked by the stored
// channel URL, while this list's own lookups use FeedURL.
void CFeedItemListView::OnReportBeginDrag(CReportRecord* record)
{
    auto* row = dynamic_cast<CFeedItemRecord*>(record);
    if (CQLTDoc* doc = GetQLTDoc(); doc && row)
        doc->BeginDragFeedItemFiles(row->GetItem()->GetStoredFeedURL(), row->GetItem()->ItemGUID);
}

// Returns true for a key it has dealt with. Enter counts as dealt with even when the focused row
// has no download to start.
bool CFeedItemListView::OnReportKey(wxKeyEvent& event)
{
    CReportRecord* focused = GetFocusedRecord();
    const int key = event.GetKeyCode();
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !event.HasAnyModifiers()) {
        CQLTDoc* doc = GetQLTDoc();
        if (CDownload* download = CFeedItemList::RowDownload(focused); doc && download)
            doc->StartDownload(download);
        return true;
    }
    if (key == WXK_DELETE && !event.HasAnyModifiers()) {
        DeleteSelectedItems();
        return true;
    }
    // The modifiers must be exactly Control; with Shift or Alt added the key is left to others.
    if (key == 'A' && event.GetModifiers() == wxMOD_CONTROL) {
        SelectAll();
        return true;
    }
    return false;
}

// Only gathers the facts about focus, selection, connection and preview; the rule for each command
// is in CFeedItemList::IsCommandEnabled. The download state keeps its default when the focused row
// has no download.
bool CFeedItemListView::IsCommandEnabled(int id) const
{
    SFeedItemCommandState state;
    CReportRecord* focused = GetFocusedRecord();
    state.hasFocused = focused != nullptr;
    if (CDownload* download = CFeedItemList::RowDownload(focused))
        state.focusedState = download->GetStateValue();
    state.focusedIsFile = dynamic_cast<CFeedItemFileRecord*>(focused) != nullptr;
    state.hasSelection = !GetSelectedRecords().empty();
    state.hasRows = m_list.GetTable().GetCount() > 0;
    state.online = IsOnlineNow();
    state.previewShown = m_list.IsPreviewShown();
    return CFeedItemList::IsCommandEnabled(id, state);
}

bool CFeedItemListView::IsCommandChecked(int id) const
{
    return id == ID_FEED_ITEM_SHOW_DESCRIPTIONS && m_list.IsPreviewShown();
}

void CFeedItemListView::DoCommand(int id)
{
    CQLTDoc* doc = GetQLTDoc();
    // The state is tested again here, because it can change between the building of the menu and
    // the choice, and because a caller need not have asked first.
    if (!doc || !IsCommandEnabled(id))
        return;
    CReportRecord* focused = GetFocusedRecord();
    switch (id) {
    case ID_FEED_ITEM_PREVIEW:
        Preview();
        break;
    case ID_FEED_ITEM_DOWNLOAD:
        doc->StartDownload(CFeedItemList::RowDownload(focused));
        break;
    case ID_FEED_ITEM_DOWNLOAD_ALL:
        doc->DownloadFeedEnclosures(GetShownURL());
        break;
    case ID_FEED_ITEM_BLOG_THIS:
        if (CFeedItem* item = CFeedItemList::ItemOf(focused))
            ShowBlogThisDialog(item->Title, item->Link);
        break;
    case ID_FEED_ITEM_MARK_ALL_READ:
        doc->SetFeedItemFlags(GetShownURL(), ITEM_READ, true);
        break;
    case ID_FEED_ITEM_MARK_UNREAD:
        // Acts on the selected items one by one, whereas marking all as read is a single call for
        // the whole shown channel.
        for (CFeedItem* item : GetSelectedItems())
            doc->SetItemViewed(item, ITEM_READ, false);
        break;
    case ID_FEED_ITEM_DELETE:
        DeleteSelectedItems();
        break;
    case ID_FEED_ITEM_TAG_THIS: {
        // Each item with the media files of its first enclosure.
        CTagItemList items;
        // `files` is new for each item, so one item's media cannot end up under another. An item
        // without an enclosure or a download is still tagged, with no files.
        for (CFeedItem* item : GetSelectedItems()) {
            std::vector<CLibraryItem*> files;
            if (!item->Enclosures.empty())
                if (CDownload* download = item->Enclosures.front()->EnclosureDownload)
                    doc->GetEnclosureLibraryItems(item->ItemGUID, download->GetURL(), files);
            AppendTagItems(items, *item, files);
        }
        CTagListDialog::TagItems(GetReportCtrl(), items);
        break;
    }
    case ID_FEED_ITEM_CANCEL:
        doc->CancelDownload(CFeedItemList::RowDownload(focused));
        break;
    case ID_FEED_ITEM_CANCEL_ALL:
        doc->CancelAllDownloads();
        break;
    case ID_FEED_ITEM_SHOW_DESCRIPTIONS:
        ShowPreview(!m_list.IsPreviewShown());
        break;
    case ID_FEED_ITEM_CUSTOMIZE_LAYOUT:
        CustomizeLayout();
        break;
    case ID_FEED_ITEM_SYNCHRONIZE: {
        // The library items of every selected item, in one list.
        std::vector<CLibraryItem*> items;
        for (CFeedItem* item : GetSelectedItems())
            doc->GetFeedItemLibraryItems(item->GetStoredFeedURL(), item->ItemGUID, items);
        doc->ShowDeviceSyncDialog(items, GetViewWindow());
        break;
    }
    default:
        break;
    }
}

void CFeedItemListView::ShowPreview(bool shown)
{
    m_list.SetPreviewShown(shown);
    // The rows take their new heights.
    Repopulate();
}

// Plays an enclosure: the focused one, or the first child of a focused item row. A focused file
// row gives no enclosure, so nothing plays.
void CFeedItemListView::Preview()
{
    CReportRecord* focused = GetFocusedRecord();
    CFeedItemEnclosureRecord* enclosure = dynamic_cast<CFeedItemEnclosureRecord*>(focused);
    if (auto* row = dynamic_cast<CFeedItemRecord*>(focused); row && row->HasChildren())
        enclosure = dynamic_cast<CFeedItemEnclosureRecord*>(row->GetChild(0));
    CFeedItem* item = CFeedItemList::ItemOf(enclosure);
    if (CQLTDoc* doc = GetQLTDoc(); doc && enclosure && item && enclosure->GetDownload())
        doc->PlayFeedItemMedia(item->ItemGUID, enclosure->GetDownload()->GetURL());
}

// Does not touch the rows. They leave the list in OnItemsDeleted, when HINT_ITEMS_DELETED comes.
// With only enclosure or file rows selected there is nothing to delete.
void CFeedItemListView::DeleteSelectedItems()
{
    const std::vector<CFeedItem*> items = GetSelectedItems();
    if (CQLTDoc* doc = GetQLTDoc(); doc && !items.empty())
        doc->DeleteFeedItems(items);
}

// Does nothing while the chooser is already open. The list box is bound before the window shows,
// so that it appears filled.
void CFeedItemListView::CustomizeLayout()
{
    CMainFrame* frame = CMainFrame::Get();
    wxFrame* bar = frame ? frame->GetColumnChooser(CMainFrame::CHOOSER_ITEMS) : nullptr;
    if (!bar || bar->IsShown())
        return;
    BindColumnChooser(dynamic_cast<wxListBox*>(bar->FindWindow(CMainFrame::COLUMN_CHOOSER_LIST_ID)));
    bar->Show();
}

void CFeedItemListView::OnReportContextMenu(CReportRecord*, const wxPoint& point)
{
    CCommandMenu menu;
    auto add = [&](int id, const char* text) { menu.Add(id, text, IsCommandEnabled(id)); };
    add(ID_FEED_ITEM_PREVIEW, "Preview");
    menu.AddSeparator();
    add(ID_FEED_ITEM_DOWNLOAD, "Download");
    add(ID_FEED_ITEM_DOWNLOAD_ALL, "Download All");
    menu.AddSeparator();
    add(ID_FEED_ITEM_MARK_ALL_READ, "Mark All As Read");
    add(ID_FEED_ITEM_MARK_UNREAD, "Mark As Unread");
    add(ID_FEED_ITEM_DELETE, "Delete");
    menu.AddSeparator();
    add(ID_FEED_ITEM_TAG_THIS, "Tag This!");
    add(ID_FEED_ITEM_BLOG_THIS, "Blog This!...");
    menu.AddSeparator();
    add(ID_FEED_ITEM_CANCEL, "Cancel");
    add(ID_FEED_ITEM_CANCEL_ALL, "Cancel All");
    menu.AddSeparator();
    menu.AddCheck(ID_FEED_ITEM_SHOW_DESCRIPTIONS, "Show Descriptions", IsCommandChecked(ID_FEED_ITEM_SHOW_DESCRIPTIONS));
    menu.AddSeparator();
    add(ID_FEED_ITEM_CUSTOMIZE_LAYOUT, "Customize Layout...");
    menu.AddSeparator();
    add(ID_FEED_ITEM_SYNCHRONIZE, "Synchronize...");
    // Zero means that the menu was closed without a choice.
    if (const int chosen = menu.Popup(GetReportCtrl(), point))
        DoCommand(chosen);
}
