// The document's selection: a channel, a tag or a saved search becomes the selected one and is filled
// with its stored items, read in one read-only transaction on the user-interface thread.
#include <mutex>

#include <wx/utils.h>

#include "channels/Feed.h"
#include "channels/FeedManager.h"
#include "core/ErrorReport.h"
#include "core/MainWindow.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/gui/QLTDoc.h"
#include "transfers/DownloadManager.h"
#include "transfers/LibraryManager.h"

namespace {

constexpr const char* kItemColumns =
    "Item.ItemGUID, Item.Link AS ItemLink, Item.Title AS ItemTitle, Item.Category as ItemCategory, "
    "Item.PubDate AS ItemPubDate, Item.Description AS ItemDescription, Item.Content AS ItemContent, "
    "Item.Flags AS ItemFlags";

// Every failure of a selection: asked about at level 3, with "Exception selecting feed." for the
// failures that carry no text.
template <class F>
void GuardedSelection(const char* context, F&& work)
{
    RunGuarded(context, 3, "Exception selecting feed.", std::forward<F>(work));
}

} // namespace

// The items of one item statement: the columns from ItemGUID on start at `first`; the channel title
// is the row's FeedTitle (column 1) when `title` is null. Each item gets its enclosures by GUID with
// their downloads and library items. Appends to `items`, so a failure keeps what was built.
static void ReadItems(CQLTDoc& doc, const IBPP::Database& db, const IBPP::Transaction& tr, IBPP::Statement& st,
                      int first, const std::string& channelURL, const std::string* title,
                      std::vector<std::unique_ptr<CFeedItem>>& items)
{
    IBPP::Statement enclosures = NewStatement(db, tr);
    enclosures->Prepare("SELECT EnclosureURL, Flags FROM Enclosure WHERE ItemGUID = ?");
    while (st->Fetch()) {
        std::string feedTitle, guid, link, itemTitle, category, description, content;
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
        auto item = std::make_unique<CFeedItem>(channelURL, feedTitle, guid, link, itemTitle, category, description,
                                                content, pubDate, static_cast<uint32_t>(flags));
        enclosures->Set(1, guid);
        enclosures->Execute();
        std::string url;
        while (enclosures->Fetch()) {
            enclosures->Get(1, url);
            CDownload* download = doc.GetDownload(url);
            std::vector<CLibraryItem*> library;
            if (download)
                doc.GetLibraryManager().GetDownloadItems(download, library);
            item->AddEnclosure(std::make_unique<CFeedItemEnclosure>(download, library));
        }
        items.push_back(std::move(item));
    }
}

// Replaces the channel object's items by the listed ones, under the channel manager's lock.
static void ReplaceItems(CFeedManager& manager, CFeed* feed, std::vector<std::unique_ptr<CFeedItem>>& items)
{
    if (!feed)
        return;
    std::lock_guard lock(manager.GetLock());
    feed->RemoveAllItems();
    for (auto& item : items)
        feed->AddItem(std::move(item));
    items.clear();
}

void CQLTDoc::SelectFeed(wxView* sender, const std::string& url)
{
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
            st->Prepare(std::string("SELECT Feed.Title AS FeedTitle, ") + kItemColumns +
                        " FROM Item, Feed WHERE Item.FeedURL = Feed.FeedURL AND Item.FeedURL = ? AND "
                        "BIN_AND(Item.Flags, ?) = 0");
            st->Set(1, url);
            st->Set(2, static_cast<int32_t>(ITEM_REMOVED));
            st->Execute();
            target = m_pSelectedFeed;
            ReadItems(*this, db, tr, st, 2, url, nullptr, items);
            tr->Commit();
        });
        if (target && !items.empty()) {
            std::lock_guard lock(m_feedManager->GetLock());
            target->Title = items.front()->FeedTitle;
        }
        ReplaceItems(*m_feedManager, target, items);
    }
    SendToMainWindow(WM_QLT_SHOW_CONTENT, PANE_CHANNEL, reinterpret_cast<LPARAM>(m_pSelectedFeed));
    UpdateAllViews(sender, HINT_SELECT_ITEM, nullptr);
    UpdateAllViews(sender, HINT_SELECT_CHANNEL, m_pSelectedFeed);
}

void CQLTDoc::SelectFeedAndItem(wxView* sender, const std::string& url, const std::string& guid)
{
    SelectFeed(sender, url);
    CFeedItem item(url, guid);
    UpdateAllViews(sender, HINT_SELECT_ITEM, &item);
}

void CQLTDoc::SelectTagFeed(wxView* /*sender*/, CTagFeed* tag)
{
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
            st->Prepare(std::string("SELECT Feed.Title AS FeedTitle, ") + kItemColumns +
                        " FROM Tag, Item, Feed WHERE Tag.TagURL = ? AND Item.ItemID = Tag.ItemID AND "
                        "Item.FeedURL = Feed.FeedURL AND BIN_AND(Item.Flags, ?) = 0");
            st->Set(1, url);
            st->Set(2, static_cast<int32_t>(ITEM_REMOVED));
            st->Execute();
            target = m_pSelectedTag;
            ReadItems(*this, db, tr, st, 2, url, nullptr, items);
            tr->Commit();
        });
        ReplaceItems(*m_feedManager, target, items);
        SendToMainWindow(WM_QLT_SHOW_CONTENT, PANE_TAG, reinterpret_cast<LPARAM>(m_pSelectedTag));
        UpdateAllViews(nullptr, HINT_SELECT_ITEM, nullptr);
        UpdateAllViews(nullptr, HINT_SELECT_TAG, m_pSelectedTag);
    }
}

void CQLTDoc::SelectSearchFeed(wxView* /*sender*/, CSearchFeed* search)
{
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
            m_pSelectedSearch = dynamic_cast<CSearchFeed*>(m_feedManager->LoadFeed(db, tr, url, FEED_KIND_SEARCH));
            target = m_pSelectedSearch;
            IBPP::Statement st = NewStatement(db, tr);
            {
                if (local) {
                    // The index's hits, best first; a hit whose item is removed or gone lists nothing.
                    CQLTApp* app = GetQLTApp();
                    if (!app || !app->GetDatabaseManager())
                        throw CQLTDatabaseException("The database is not open.");
                    const std::vector<std::string> hits = app->GetDatabaseManager()->GetIndex().Search(query);
                    st->Prepare(std::string("SELECT ") + kItemColumns +
                                " FROM Item, Feed WHERE Item.ItemID = ? AND Feed.FeedURL = Item.FeedURL AND "
                                "BIN_AND(Item.Flags, ?) = 0");
                    for (const std::string& itemID : hits) {
                        st->Set(1, itemID);
                        st->Set(2, static_cast<int32_t>(ITEM_REMOVED));
                        st->Execute();
                        ReadItems(*this, db, tr, st, 1, url, &query, items);
                    }
                } else {
                    st->Prepare(std::string("SELECT ") + kItemColumns +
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
        ReplaceItems(*m_feedManager, target, items);
        SendToMainWindow(WM_QLT_SHOW_CONTENT, PANE_SEARCH, reinterpret_cast<LPARAM>(m_pSelectedSearch));
        UpdateAllViews(nullptr, HINT_SELECT_ITEM, nullptr);
        UpdateAllViews(nullptr, HINT_SELECT_SEARCH, m_pSelectedSearch);
    }
}
