// The document's selection: a channel, a tag or a saved search becomes the selected one and is filled
// with its stored items, read in one read-only transaction on the user-interface thread.
#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include <wx/utils.h>

#include "channels/ChannelItems.h"
#include "channels/ContentType.h"
#include "channels/Feed.h"
#include "channels/FeedManager.h"
#include "channels/ItemsByKey.h"
#include "core/ErrorReport.h"
#include "core/MainWindow.h"
#include "core/MediaKind.h"
#include "core/MessageBox.h"
#include "core/ResourceStrings.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/gui/QLTDoc.h"
#include "transfers/DownloadManager.h"
#include "transfers/LibraryItem.h"
#include "transfers/LibraryManager.h"

namespace {

// Every failure of a selection: asked about at level 3, with "Exception selecting feed." for the
// failures that carry no text.
template <class F>
void GuardedSelection(const char* context, F&& work)
{
    RunGuarded(context, 3, "Exception selecting feed.", std::forward<F>(work));
}

} // namespace

// Gives the item the enclosure of the URL with its download and the download's library items. A known
// download is found in the listing's own transaction; only a new one is made (and stored) in a
// transaction of its own, without asking the network for its type.
static void AddEnclosure(CQLTDoc& doc, const IBPP::Database& db, const IBPP::Transaction& tr, CFeedItem& item,
                         const std::string& url)
{
    CDownload* download = doc.GetDownloadManager().GetDownload(db, tr, url, false);
    if (!download)
        download = doc.GetDownload(url, false);
    std::vector<CLibraryItem*> library;
    if (download)
        doc.GetLibraryManager().GetDownloadItems(download, library);
    item.AddEnclosure(std::make_unique<CFeedItemEnclosure>(download, library));
}

// The items of one item statement: the columns from ItemGUID on start at `first`; the channel title
// is the row's FeedTitle (column 1) when `title` is null. Each item gets the enclosures stored for it
// in its own channel (a GUID such as "1" is not unique across channels) with their downloads, found
// or made without asking the network, and library items: from `channelEnclosures` when the statement
// lists the items of that one channel, else looked up item by item. Appends to `items`, so a failure
// keeps what was built.
static void ReadItems(CQLTDoc& doc, const IBPP::Database& db, const IBPP::Transaction& tr, IBPP::Statement& st,
                      int first, const std::string& channelURL, const std::string* title,
                      std::vector<std::unique_ptr<CFeedItem>>& items,
                      const ChannelEnclosures* channelEnclosures = nullptr)
{
    // Found through the GUID alone: the engine would otherwise read the channel's whole range of the
    // channel-address index for every item (its index statistics are those of the empty table).
    IBPP::Statement enclosures = NewStatement(db, tr);
    if (!channelEnclosures)
        enclosures->Prepare("SELECT EnclosureURL, Flags FROM Enclosure WHERE FeedURL = ? AND ItemGUID = ? "
                            "PLAN (Enclosure INDEX (EnclosureItemGUIDIndex))");
    while (st->Fetch()) {
        std::string feedTitle, guid, link, itemTitle, category, description, content, itemFeedURL;
        CTime pubDate;
        int32_t flags = 0;
        if (title)
            feedTitle = *title;
        else
            st->Get(1, feedTitle);
        st->Get(first, guid);
        st->Get(first + 1, link);
        st->Get(first + 2, itemTitle);
        st->Get(first + 3, category);
        st->Get(first + 4, pubDate);
        IBPP::Blob blob = IBPP::BlobFactory(db, tr);
        if (!st->Get(first + 5, blob))
            ReadBlobString(blob, description);
        blob = IBPP::BlobFactory(db, tr);
        if (!st->Get(first + 6, blob))
            ReadBlobString(blob, content);
        st->Get(first + 7, flags);
        st->Get(first + 8, itemFeedURL);
        auto item = std::make_unique<CFeedItem>(channelURL, feedTitle, guid, link, itemTitle, category, description,
                                                content, pubDate, static_cast<uint32_t>(flags));
        if (itemFeedURL != channelURL)
            item->StoredFeedURL = itemFeedURL; // a tag lists items of other channels
        if (channelEnclosures) {
            if (auto found = channelEnclosures->find(guid); found != channelEnclosures->end())
                for (const std::string& url : found->second)
                    AddEnclosure(doc, db, tr, *item, url);
        } else {
            enclosures->Set(1, itemFeedURL);
            enclosures->Set(2, guid);
            enclosures->Execute();
            std::string url;
            while (enclosures->Fetch()) {
                enclosures->Get(1, url);
                AddEnclosure(doc, db, tr, *item, url);
            }
        }
        items.push_back(std::move(item));
    }
}

// Replaces the channel object's items by the listed ones, under the channel manager's lock. The views
// let go of the old items first (a list showing them may be drawn before it hears of the new ones).
static void ReplaceItems(CQLTDoc& doc, CFeedManager& manager, CFeed* feed, std::vector<std::unique_ptr<CFeedItem>>& items)
{
    if (!feed)
        return;
    doc.UpdateAllViews(nullptr, HINT_FEED_ITEMS_RELEASING, feed);
    std::lock_guard lock(manager.GetLock());
    feed->RemoveAllItems();
    for (auto& item : items)
        feed->AddItem(std::move(item));
    items.clear();
}

void CQLTDoc::QueueSelectFeed(wxView* sender, const std::string& url)
{
    m_queuedSelection = SQueuedSelection{sender, url};
    if (m_selectionPosted)
        return; // the load on its way takes this one
    const auto wait = m_selectionLoadedAt + kSelectionLoadSpacing - std::chrono::steady_clock::now();
    if (wait > std::chrono::milliseconds(0)) {
        if (!m_selectionTimer) {
            m_selectionTimer = std::make_unique<wxTimer>();
            m_selectionTimer->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { LoadQueuedSelection(); });
        }
        m_selectionPosted = m_selectionTimer->StartOnce(
            static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        if (m_selectionPosted)
            return;
    }
    m_selectionPosted = PostToMainWindow(WM_QLT_LOAD_SELECTION, 0, 0) != 0;
    if (!m_selectionPosted)
        LoadQueuedSelection();
}

void CQLTDoc::QueueReloadFeed(const std::string& url)
{
    if (!m_queuedSelection)
        QueueSelectFeed(nullptr, url);
}

void CQLTDoc::LoadQueuedSelection()
{
    m_selectionPosted = false;
    // During the start-up loads the selection stays queued: it is loaded once they are done.
    if (m_startupDone && !m_startupFinished)
        return;
    if (std::optional<SQueuedSelection> queued = std::exchange(m_queuedSelection, std::nullopt))
        SelectFeed(queued->sender, queued->url);
}

void CQLTDoc::SelectFeed(wxView* sender, const std::string& url)
{
    // During the start-up loads the channel waits for them (its items show their downloads and
    // library files): it becomes the queued selection.
    if (m_startupDone && !m_startupFinished) {
        m_queuedSelection = SQueuedSelection{sender, url};
        return;
    }
    m_queuedSelection.reset();
    m_pSelectedItem = nullptr;
    std::vector<std::unique_ptr<CFeedItem>> items;
    CFeed* target = nullptr; // the object the listed items go to, once it is known
    {
        wxBusyCursor wait;
        GuardedSelection("CFeedItemListView::UpdateSelectedFeed", [&] {
            IBPP::Database db = GetThreadDatabase();
            IBPP::Transaction tr = NewReadTransaction(db);
            tr->Start();
            m_pSelectedFeed = m_feedManager->LoadFeed(db, tr, url, FEED_KIND_CHANNEL);
            IBPP::Statement st = NewStatement(db, tr);
            st->Prepare(ChannelItemsStatement());
            st->Set(1, url);
            st->Set(2, static_cast<int32_t>(ITEM_REMOVED));
            st->Execute();
            target = m_pSelectedFeed;
            const ChannelEnclosures enclosures = ReadChannelEnclosures(db, tr, url);
            ReadItems(*this, db, tr, st, 2, url, nullptr, items, &enclosures);
            tr->Commit();
        });
        if (target && !items.empty()) {
            std::lock_guard lock(m_feedManager->GetLock());
            target->Title = items.front()->FeedTitle;
        }
        ReplaceItems(*this, *m_feedManager, target, items);
    }
    SendToMainWindow(WM_QLT_SHOW_CONTENT, PANE_CHANNEL, reinterpret_cast<LPARAM>(m_pSelectedFeed));
    UpdateAllViews(sender, HINT_SELECT_ITEM, nullptr);
    UpdateAllViews(sender, HINT_SELECT_CHANNEL, m_pSelectedFeed);
    m_selectionLoadedAt = std::chrono::steady_clock::now();
}

void CQLTDoc::SelectFeedAndItem(wxView* sender, const std::string& url, const std::string& guid)
{
    if (DeferUntilLoaded([this, url, guid] { SelectFeedAndItem(nullptr, url, guid); }))
        return;
    SelectFeed(sender, url);
    CFeedItem item(url, guid);
    UpdateAllViews(sender, HINT_SELECT_ITEM, &item);
}

void CQLTDoc::SelectTagFeed(wxView* /*sender*/, CTagFeed* tag)
{
    if (DeferUntilLoaded([this, tag] { SelectTagFeed(nullptr, tag); }))
        return;
    if (!tag)
        return;
    m_pSelectedItem = nullptr;
    const std::string url = tag->FeedURL;
    {
        wxBusyCursor wait;
        std::vector<std::unique_ptr<CFeedItem>> items;
        CFeed* target = nullptr; // the object the listed items go to, once it is known
        GuardedSelection("CFeedItemListView::UpdateSelectedFeed", [&] {
            IBPP::Database db = GetThreadDatabase();
            IBPP::Transaction tr = NewReadTransaction(db);
            tr->Start();
            m_pSelectedTag = dynamic_cast<CTagFeed*>(m_feedManager->LoadFeed(db, tr, url, FEED_KIND_TAG));
            IBPP::Statement st = NewStatement(db, tr);
            st->Prepare(std::string("SELECT Feed.Title AS FeedTitle, ") + kListedItemColumns +
                        " FROM Tag, Item, Feed WHERE Tag.TagURL = ? AND Item.ItemID = Tag.ItemID AND "
                        "Item.FeedURL = Feed.FeedURL AND BIN_AND(Item.Flags, ?) = 0");
            st->Set(1, url);
            st->Set(2, static_cast<int32_t>(ITEM_REMOVED));
            st->Execute();
            target = m_pSelectedTag;
            ReadItems(*this, db, tr, st, 2, url, nullptr, items);
            tr->Commit();
        });
        ReplaceItems(*this, *m_feedManager, target, items);
        SendToMainWindow(WM_QLT_SHOW_CONTENT, PANE_TAG, reinterpret_cast<LPARAM>(m_pSelectedTag));
        UpdateAllViews(nullptr, HINT_SELECT_ITEM, nullptr);
        UpdateAllViews(nullptr, HINT_SELECT_TAG, m_pSelectedTag);
    }
}

void CQLTDoc::SelectSearchFeed(wxView* /*sender*/, CSearchFeed* search)
{
    if (DeferUntilLoaded([this, search] { SelectSearchFeed(nullptr, search); }))
        return;
    if (!search)
        return;
    m_pSelectedItem = nullptr;
    const std::string url = search->FeedURL;
    const std::string query = search->GetQuery();
    const bool local = (search->Flags & FEED_LOCAL_SEARCH) != 0;
    {
        wxBusyCursor wait;
        std::vector<std::unique_ptr<CFeedItem>> items;
        CFeed* target = nullptr; // the object the listed items go to, once it is known
        GuardedSelection("CFeedItemListView::UpdateSelectedSearch", [&] {
            IBPP::Database db = GetThreadDatabase();
            IBPP::Transaction tr = NewReadTransaction(db);
            tr->Start();
            // A local search is the manager's object beside the channel map (it has no Feed row).
            m_pSelectedSearch = local ? m_feedManager->GetLocalSearch(query)
                                      : dynamic_cast<CSearchFeed*>(m_feedManager->LoadFeed(db, tr, url, FEED_KIND_SEARCH));
            target = m_pSelectedSearch;
            IBPP::Statement st = NewStatement(db, tr);
            {
                if (local) {
                    // The index's hits, best first; a hit whose item is removed or gone lists nothing.
                    CQLTApp* app = GetQLTApp();
                    if (!app || !app->GetDatabaseManager())
                        throw CQLTDatabaseException("The database is not open.");
                    // Each hit reads only its key; the items are then read a batch of keys at a time.
                    std::vector<std::string> hits;
                    try {
                        hits = app->GetDatabaseManager()->GetIndex().Search(query);
                    } catch (const CFullTextQueryException& e) {
                        // The typed text is no query: the selection's own failure, with the reason,
                        // and the search shows its empty list.
                        ReportError("CFeedItemListView::UpdateSelectedSearch",
                                    "Exception selecting feed. " + GetExceptionMessage(e), 3);
                    }
                    for (SKeyedItem& listed : ReadItemsByKey(db, tr, hits, url, query)) {
                        for (const std::string& enclosure : listed.enclosures)
                            AddEnclosure(*this, db, tr, *listed.item, enclosure);
                        items.push_back(std::move(listed.item));
                    }
                } else {
                    st->Prepare(std::string("SELECT ") + kListedItemColumns +
                                " FROM Item, Feed WHERE Item.FeedURL = Feed.FeedURL AND Item.FeedURL = ? AND "
                                "BIN_AND(Item.Flags, ?) = 0");
                    st->Set(1, url);
                    st->Set(2, static_cast<int32_t>(ITEM_REMOVED));
                    st->Execute();
                    ReadItems(*this, db, tr, st, 1, url, &query, items);
                }
            }
            tr->Commit();
        });
        ReplaceItems(*this, *m_feedManager, target, items);
        SendToMainWindow(WM_QLT_SHOW_CONTENT, PANE_SEARCH, reinterpret_cast<LPARAM>(m_pSelectedSearch));
        UpdateAllViews(nullptr, HINT_SELECT_ITEM, nullptr);
        UpdateAllViews(nullptr, HINT_SELECT_SEARCH, m_pSelectedSearch);
    }
}

// ---- choosing and deleting items ------------------------------------------------------------------

namespace {

// A step of an item operation: its failure is logged (level 2) with the step's sentence, and the
// operation goes on.
template <class F>
bool ItemStep(const std::string& text, F&& work)
{
    return RunGuarded(text, 2, text, std::forward<F>(work));
}

bool IsPlayableFile(const CLibraryItem* item)
{
    const CContentType* type = item ? item->GetContentType() : nullptr;
    return type && (type->MediaKind == MEDIA_KIND_VIDEO || type->MediaKind == MEDIA_KIND_AUDIO ||
                    type->MediaKind == MEDIA_KIND_ANIMATION);
}

} // namespace

bool CQLTDoc::SelectFeedItem(CFeedItem* item)
{
    if (!item)
        return true;
    wxBusyCursor wait;
    m_mediaState = 2;
    const CTime now = CTime::GetCurrentTime();
    if (m_pSelectedItem) {
        CFeedItem* previous = m_pSelectedItem;
        ItemStep("Exception updating feed item duration [" + previous->ItemGUID + "].", [&] {
            m_feedManager->SetItemViewedDuration(GetThreadDatabase(), previous->GetStoredFeedURL(), previous->ItemGUID,
                                                 static_cast<int32_t>((now - m_selectionTime).GetTotalSeconds()));
        });
    }
    m_pSelectedItem = item;
    m_selectionTime = now;

    bool playable = false;
    if (item->Enclosures.empty()) {
        if (m_pPlayingItem) {
            PostInboxViewStatistic(m_pPlayingItem);
            m_pPlayingItem = nullptr;
        }
    } else {
        // The first complete enclosure, else the first.
        CDownload* download = nullptr;
        for (const auto& enclosure : item->Enclosures)
            if (enclosure->EnclosureDownload && enclosure->EnclosureDownload->GetStateValue() == DS_COMPLETE) {
                download = enclosure->EnclosureDownload;
                break;
            }
        if (!download)
            download = item->Enclosures.front()->EnclosureDownload;
        if (download && download->GetState() != DS_DELETED) {
            const std::string url = download->GetURL();
            std::vector<CLibraryItem*> files;
            ItemStep("Exception getting enclosure files [" + url + "].", [&] {
                download->ResetCancelled();
                m_libraryManager->ListEnclosureFiles(GetThreadDatabase(), item->ItemGUID, download, files);
            });
            if (files.empty() &&
                ShowMessageBox(LoadResourceString(IDS_UNKNOWN_MEDIA_TYPE), MB_YESNO | MB_ICONINFORMATION) != IDYES)
                return false; // the item stays selected and unread
            ItemStep("Exception selecting enclosure [" + url + "].", [&] {
                const bool complete = download->GetState() == DS_COMPLETE;
                if (!complete)
                    StartDownload(download);
                auto media = std::find_if(files.begin(), files.end(), IsPlayableFile);
                if (media == files.end())
                    return;
                playable = true;
                m_pPlayingItem = *media;
                if (complete)
                    PlayItemMedia(*media, item->ItemGUID);
            });
        }
    }
    ItemStep("Exception reading feed item [" + item->ItemGUID + "].", [&] {
        SetItemViewed(item, ITEM_READ, true);
        UpdateAllViews(nullptr, HINT_ITEM_DESCRIPTION, item);
    });
    UpdateAllViews(nullptr, playable ? HINT_MEDIA_PLAYABLE : HINT_MEDIA_NOT_PLAYABLE, nullptr);
    return true;
}

void CQLTDoc::DeleteFeedItems(const std::vector<CFeedItem*>& items)
{
    wxBusyCursor wait;
    RunGuarded("Exception deleting channel items.", 2, "Exception deleting channel items.", [&] {
        std::vector<std::string> channels; // each once, in the order met
        std::vector<CLibraryItem*> files;
        std::vector<std::vector<std::string>> paths; // each item's media files
        for (CFeedItem* item : items) {
            const std::string& channel = item->GetStoredFeedURL();
            if (std::find(channels.begin(), channels.end(), channel) == channels.end())
                channels.push_back(channel);
            const size_t first = files.size();
            m_libraryManager->GetItemsByFeedItem(channel, item->ItemGUID, files);
            paths.emplace_back();
            for (size_t i = first; i < files.size(); ++i)
                paths.back().push_back(files[i]->GetFileName());
        }
        const std::vector<std::string> kept = DeleteLibraryItems(files);
        std::vector<CFeedItem*> deleted;
        for (size_t i = 0; i < items.size(); ++i) {
            const bool fileStayed = std::any_of(paths[i].begin(), paths[i].end(), [&](const std::string& path) {
                return std::find(kept.begin(), kept.end(), path) != kept.end();
            });
            if (!fileStayed)
                deleted.push_back(items[i]);
        }
        if (deleted.empty())
            return;
        for (CFeedItem* item : deleted) {
            if (item == m_pSelectedItem)
                m_pSelectedItem = nullptr;
            SetItemViewed(item, ITEM_REMOVED, true);
        }
        UpdateAllViews(nullptr, HINT_ITEMS_DELETED, &deleted);
        // The channel manager's channels, counted again.
        for (const std::string& url : channels)
            if (CFeed* channel = GetFeed(url, true))
                UpdateAllViews(nullptr, HINT_FEED_COUNTS, channel);
    });
}
