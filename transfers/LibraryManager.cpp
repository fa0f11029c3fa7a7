#include "transfers/LibraryManager.h"

#include "channels/ContentType.h"
#include "core/ErrorReport.h"
#include "core/FileUtils.h"
#include "core/QLTDatabase.h"
#include "core/StageTimes.h"
#include "transfers/Download.h"
#include "transfers/DownloadManager.h"

#include <condition_variable>
#include <deque>
#include <iterator>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

namespace {

// The joins below name their plan. The engine's index statistics date from the creation of the
// (empty) tables, so it takes every index for a perfect one and combines the channel-address indexes
// of Item and Enclosure into each lookup: with one channel of 100,000 items each lookup then reads the
// channel's whole index range, and the load took minutes. The plans reach each row through the
// enclosure address and the GUID, which stay selective whatever the channels hold.

// A library row joined to its channel item through the enclosure that made its download: the item
// is that of the enclosure's own channel. A description of at most kLoadedDescriptionLength bytes and
// the start of the thumbnail (with the thumbnail's length) come as columns, read by the engine in one
// go; a longer description is read from its blob. The channel's title and category come from
// kLoadChannelsSql: a lookup of the channel for each row took the engine a sixth of the load.
constexpr size_t kLoadedDescriptionLength = 8192;

const std::string& LoadSql()
{
    static const std::string sql =
        "SELECT Library.ItemID, Library.FileName, Item.FeedURL, Item.ItemGUID, Item.Link AS ItemLink, "
        "Library.EnclosureURL, Item.Title AS ItemTitle, Item.PubDate, Item.Author, Library.Rating, "
        "Library.Duration, Library.SizeX, Library.SizeY, Library.Bitrate, Library.Flags, Item.Description, "
        "CASE WHEN OCTET_LENGTH(Item.Description) <= " +
        std::to_string(kLoadedDescriptionLength) + " THEN CAST(Item.Description AS VARCHAR(" +
        std::to_string(kLoadedDescriptionLength) + ")) END, Library.ThumbnailBits, OCTET_LENGTH(Library.ThumbnailBits), "
        "CAST(SUBSTRING(Library.ThumbnailBits FROM 1 FOR " + std::to_string(CStoredThumbnail::StoredHeadLength()) +
        ") AS VARCHAR(" + std::to_string(CStoredThumbnail::StoredHeadLength()) + ") CHARACTER SET OCTETS) "
        "FROM Library, Enclosure, Item WHERE Library.LibraryName = ? "
        "AND Enclosure.ItemGUID = Library.ItemGUID AND Enclosure.EnclosureURL = Library.EnclosureURL "
        "AND Item.FeedURL = Enclosure.FeedURL AND Item.ItemGUID = Enclosure.ItemGUID "
        "PLAN JOIN (Library NATURAL, Enclosure INDEX (EnclosureEnclosureURLIndex), Item INDEX (ItemItemGUIDIndex))";
    return sql;
}

// Every channel's title and category, by its URL (an item's channel is always there: the item's key
// names it).
constexpr const char* kLoadChannelsSql = "SELECT FeedURL, Title, Category FROM Feed";

constexpr const char* kCreateSql =
    "SELECT Feed.FeedURL AS FeedURL, Item.Link AS ItemLink, Feed.Title AS FeedTitle, Item.Title AS ItemTitle, "
    "Item.Description AS ItemDescription, Item.Category, Feed.Rating, Item.Author, Item.PubDate "
    "FROM Enclosure, Item, Feed WHERE Enclosure.ItemGUID = ? AND Enclosure.EnclosureURL = ? "
    "AND Item.FeedURL = Enclosure.FeedURL AND Item.ItemGUID = Enclosure.ItemGUID AND Feed.FeedURL = Item.FeedURL "
    "PLAN JOIN (Enclosure INDEX (EnclosureEnclosureURLIndex), Item INDEX (ItemItemGUIDIndex), "
    "Feed INDEX (FeedPrimaryKey))";

// The channel items whose enclosure is the URL (a GUID once), but those whose library row of that
// enclosure records the user's removal.
constexpr const char* kEnclosingItemsSql =
    "SELECT DISTINCT Enclosure.ItemGUID FROM Enclosure WHERE Enclosure.EnclosureURL = ? AND NOT EXISTS "
    "(SELECT 1 FROM Library WHERE Library.EnclosureURL = Enclosure.EnclosureURL "
    "AND Library.ItemGUID = Enclosure.ItemGUID AND BIN_AND(Library.Flags, 4) <> 0)";

constexpr const char* kPurgeSql =
    "SELECT Library.ItemID, Library.FileName, Library.ItemGUID, Library.EnclosureURL, Item.PubDate, Library.Flags "
    "FROM Library, Enclosure, Item WHERE Library.LibraryName = ? "
    "AND Enclosure.ItemGUID = Library.ItemGUID AND Enclosure.EnclosureURL = Library.EnclosureURL "
    "AND Item.FeedURL = Enclosure.FeedURL AND Item.ItemGUID = Enclosure.ItemGUID "
    "PLAN JOIN (Library NATURAL, Enclosure INDEX (EnclosureEnclosureURLIndex), Item INDEX (ItemItemGUIDIndex))";

} // namespace

const char* LibraryLoadStatement() { return LoadSql().c_str(); }

const char* LibraryLoadChannelsStatement() { return kLoadChannelsSql; }

CLibraryManager::CLibraryManager(DownloadLookup lookupDownload, DownloadsLookup lookupDownloads)
    : m_lookupDownload(std::move(lookupDownload)), m_lookupDownloads(std::move(lookupDownloads))
{
}

CLibraryManager::~CLibraryManager()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_tables.Clear();
}

std::string CLibraryManager::GetLibraryName() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_libraryName;
}

namespace {

using ListedEntry = std::map<std::string, std::unique_ptr<CLibraryItem>>::const_iterator;

// Takes the entry out of the index under its key; a key left without entries goes. Returns the key's
// place when other entries stay under it, else the end.
template <class Index, class Key>
typename Index::iterator Unindex(Index& index, const Key& key, ListedEntry entry)
{
    auto it = index.find(key);
    if (it == index.end())
        return it;
    auto& entries = it->second;
    entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
    if (!entries.empty())
        return it;
    index.erase(it);
    return index.end();
}

// Unindex for an index whose keys view a text of one of their own entries' items (`textOf`): when
// the entry taken out is the one whose text its key views, the key moves to view a staying entry's,
// since the text goes with the item.
template <class Index>
void UnindexText(Index& index, ListedEntry entry, const std::string& (CLibraryItem::*textOf)() const)
{
    const std::string& text = (*entry->second.*textOf)();
    auto it = Unindex(index, std::string_view(text), entry);
    if (it == index.end() || it->first.data() != text.data())
        return;
    auto node = index.extract(it);
    node.key() = (*node.mapped().front()->second.*textOf)();
    index.insert(std::move(node));
}

} // namespace

CLibraryManager::Entry CLibraryManager::Tables::Insert(const std::string& id, std::unique_ptr<CLibraryItem> item)
{
    auto [entry, added] = items.emplace(id, std::move(item));
    if (!added)
        return entry;
    const CLibraryItem& inserted = *entry->second;
    byDownload[inserted.GetDownload()].push_back(entry);
    byGUID[inserted.GetItemGUID()].push_back(entry);
    byFile[inserted.FileNameKey()].push_back(entry);
    listed.insert(&inserted);
    return entry;
}

CLibraryItem* CLibraryManager::Tables::Erase(Entry entry)
{
    const CLibraryItem& item = *entry->second;
    Unindex(byDownload, item.GetDownload(), entry);
    UnindexText(byGUID, entry, &CLibraryItem::GetItemGUID);
    UnindexText(byFile, entry, &CLibraryItem::FileNameKey);
    listed.erase(&item);
    auto it = items.erase(entry, entry); // erases nothing: the same entry, as one that may change
    CLibraryItem* released = it->second.release();
    items.erase(it);
    return released;
}

void CLibraryManager::Tables::Clear()
{
    byDownload.clear();
    byGUID.clear();
    byFile.clear();
    listed.clear();
    items.clear();
}

bool CLibraryManager::UsesDownload(const CDownload* download) const { return m_tables.byDownload.count(download) != 0; }

CLibraryItem* CLibraryManager::Release(const std::string& id, const CLibraryItem* item)
{
    auto it = m_tables.items.find(id);
    if (it != m_tables.items.end() && (!item || it->second.get() == item))
        return m_tables.Erase(it);
    // Listed under another ID (a row stored with a key of its own): found through its download.
    if (const Entries* entries = item ? EntriesOf(m_tables.byDownload, item->GetDownload()) : nullptr)
        for (Entry entry : *entries)
            if (entry->second.get() == item)
                return m_tables.Erase(entry);
    return nullptr;
}

// ---- loading and lookups -----------------------------------------------------------------------

namespace {

// A Library row as read, until its download is known.
struct SLoadedRow {
    std::string itemID, fileName, feedURL, itemGUID, itemLink, enclosureURL, feedTitle, itemTitle, category, author,
        rating, description;
    CTime pubDate{0};
    int64_t duration = 0;
    int32_t sizeX = 0, sizeY = 0, bitrate = 0, flags = 0;
    std::vector<unsigned char> thumbnail; // the stored image, or only its start (thumbnailLength)
    size_t thumbnailLength = 0;          // the stored image's length when only its start was read
    bool whole = false; // every column read
};

// Rows whose downloads are looked up together.
constexpr size_t kLoadBatch = 1000;

// The stored thumbnail image of the Library row `itemID`; empty when there is none. Throws when it
// cannot be read.
std::vector<uint8_t> ReadStoredThumbnail(const IBPP::Database& db, const std::string& itemID)
{
    std::vector<uint8_t> image;
    IBPP::Transaction tr = NewReadTransaction(db);
    tr->Start();
    IBPP::Statement st = NewStatement(db, tr);
    st->Prepare("SELECT ThumbnailBits FROM Library WHERE ItemID = ?");
    st->Set(1, itemID);
    st->Execute();
    if (st->Fetch()) {
        IBPP::Blob blob = IBPP::BlobFactory(db, tr);
        if (!st->Get(1, blob))
            ReadBlob(blob, image);
    }
    st->Close();
    tr->Commit();
    return image;
}

} // namespace

void CLibraryManager::LookupDownloads(const IBPP::Database& db, const std::vector<std::string>& urls,
                                      std::vector<CDownload*>& downloads) const
{
    downloads.assign(urls.size(), nullptr);
    if (m_lookupDownloads) {
        m_lookupDownloads(db, urls, downloads);
        downloads.resize(urls.size(), nullptr);
        return;
    }
    for (size_t i = 0; i < urls.size(); ++i)
        downloads[i] = m_lookupDownload ? m_lookupDownload(db, urls[i]) : nullptr;
}

namespace {

// Rows with their downloads, on their way from the thread that reads them to the one that makes
// their items.
struct SLookedUpRows {
    std::vector<SLoadedRow> rows;
    std::vector<CDownload*> downloads; // one for each row; null: left out
};

// What the two threads of a load share: whether the downloads can be had (known once the making
// thread has asked), and the rows looked up, in their order.
class CLoadHandOver {
public:
    void SetReady(bool ready)
    {
        std::lock_guard lock(m_lock);
        m_readiness = ready ? 1 : -1;
        m_changed.notify_all();
    }
    // 0 while not known yet, 1 when the downloads can be had, -1 when they cannot.
    int Readiness() const { return m_readiness.load(); }
    bool WaitReady()
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_readiness.load() != 0; });
        return m_readiness.load() > 0;
    }
    void Push(SLookedUpRows rows)
    {
        std::lock_guard lock(m_lock);
        m_queue.push_back(std::move(rows));
        m_changed.notify_all();
    }
    // No more rows come.
    void Close()
    {
        std::lock_guard lock(m_lock);
        m_closed = true;
        m_changed.notify_all();
    }
    // The next rows, waited for; false once closed with none left.
    bool Pop(SLookedUpRows& rows)
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_closed || !m_queue.empty(); });
        if (m_queue.empty())
            return false;
        rows = std::move(m_queue.front());
        m_queue.pop_front();
        return true;
    }
    // The making ended early: the rows after go nowhere.
    void SetFailed() { m_failed.store(true); }
    bool Failed() const { return m_failed.load(); }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<SLookedUpRows> m_queue;
    bool m_closed = false;
    std::atomic<int> m_readiness{0};
    std::atomic<bool> m_failed{false};
};

// The item of a row read, its texts and thumbnail moved in.
std::unique_ptr<CLibraryItem> MakeLoadedItem(SLoadedRow& row, CDownload* download, const std::string& libraryName,
                                             const std::shared_ptr<const std::function<IBPP::Database()>>& attachment)
{
    auto item = std::make_unique<CLibraryItem>(
        download, std::move(row.fileName), libraryName, std::move(row.feedURL), std::move(row.itemGUID),
        std::move(row.itemLink), std::move(row.feedTitle), std::move(row.itemTitle), std::move(row.description),
        std::move(row.category), std::move(row.rating), std::move(row.author), row.pubDate);
    item->SetMediaNumbers(row.duration, row.sizeX, row.sizeY, row.bitrate);
    item->SetFlags(row.flags);
    if (row.thumbnailLength)
        item->SetThumbnail(CStoredThumbnail::FromStoredHead(
            row.thumbnail.data(), row.thumbnail.size(), row.thumbnailLength,
            [attachment, id = row.itemID] { return ReadStoredThumbnail((*attachment)(), id); }));
    else if (!row.thumbnail.empty())
        item->SetThumbnail(std::move(row.thumbnail)); // kept as stored, decoded when drawn
    return item;
}

} // namespace

void CLibraryManager::Tables::Swap(Tables& other)
{
    // Swapped containers keep their entries where they are, so the indexes stay valid.
    items.swap(other.items);
    byDownload.swap(other.byDownload);
    byGUID.swap(other.byGUID);
    byFile.swap(other.byFile);
    listed.swap(other.listed);
}

void CLibraryManager::LoadItems(const IBPP::Database& db, const std::string& libraryName,
                                const std::atomic<bool>* stop, const std::function<bool()>& downloadsReady)
{
    // The rows are read while the items stay as they are. Once the downloads can be had, the rows
    // read have their downloads looked up here a batch at a time, and a thread of the load's own
    // makes their items meanwhile, apart from the listed ones; at the end the items made take the
    // place of the listed ones at once.
    std::shared_ptr<const std::function<IBPP::Database()>> thumbnailAttachment;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        thumbnailAttachment = m_thumbnailAttachment;
    }
    CLoadHandOver handOver;
    Tables made;
    std::thread maker([&] {
        bool ready = true;
        try {
            ready = !downloadsReady || downloadsReady();
        } catch (...) {
            ready = false;
        }
        handOver.SetReady(ready);
        if (!ready)
            return;
        SLookedUpRows batch;
        try {
            while (handOver.Pop(batch)) {
                for (size_t i = 0; i < batch.rows.size(); ++i)
                    if (CDownload* download = batch.downloads[i]) {
                        SLoadedRow& row = batch.rows[i];
                        // Of two rows with one ID the first stays (the map keeps it).
                        made.Insert(row.itemID, MakeLoadedItem(row, download, libraryName, thumbnailAttachment));
                    }
                batch = SLookedUpRows(); // what is left of the rows' texts goes now
            }
        } catch (...) {
            handOver.SetFailed(); // the items made so far stay
        }
    });
    // The making thread is done with on every way out.
    struct SJoin {
        CLoadHandOver& handOver;
        std::thread& thread;
        ~SJoin()
        {
            handOver.Close();
            if (thread.joinable())
                thread.join();
        }
    } join{handOver, maker};

    std::vector<SLoadedRow> rows; // read, their downloads not looked up yet
    bool lookupFailed = false;
    // Looks up the downloads of the rows read, a batch at a time, and hands them over; with `all`
    // a last batch shorter than the others goes too. A failed lookup ends the load: the items made
    // so far stay.
    auto handOn = [&](bool all) {
        std::vector<std::string> urls;
        size_t first = 0;
        while (!lookupFailed && rows.size() - first >= (all ? 1 : kLoadBatch)) {
            const size_t end = std::min(rows.size(), first + kLoadBatch);
            SLookedUpRows batch;
            urls.clear();
            for (size_t i = first; i < end; ++i)
                urls.push_back(rows[i].enclosureURL);
            try {
                LookupDownloads(db, urls, batch.downloads);
            } catch (const IBPP::Exception&) {
                lookupFailed = true;
                break;
            }
            batch.rows.assign(std::make_move_iterator(rows.begin() + first), std::make_move_iterator(rows.begin() + end));
            handOver.Push(std::move(batch));
            first = end;
        }
        rows.erase(rows.begin(), rows.begin() + first);
    };
    // Nothing read after the downloads were refused, or after the making ended, would be used.
    auto goesNowhere = [&] { return handOver.Readiness() < 0 || handOver.Failed() || lookupFailed; };

    std::optional<CStageTimes::Scope> timed(std::in_place, "library: rows read");
    try {
        IBPP::Transaction tr = NewReadTransaction(db);
        tr->Start();
        IBPP::Statement st = NewStatement(db, tr);
        // The channels first: each row takes its channel's title and category from here.
        std::unordered_map<std::string, std::pair<std::string, std::string>> channels;
        {
            IBPP::Statement feeds = NewStatement(db, tr);
            feeds->Execute(kLoadChannelsSql);
            std::string url;
            while (!(stop && stop->load()) && feeds->Fetch()) {
                feeds->Get(1, url);
                auto& [title, category] = channels[url];
                feeds->Get(2, title);
                feeds->Get(3, category);
            }
        }
        st->Prepare(LoadSql());
        st->Set(1, libraryName);
        st->Execute();
        while (!(stop && stop->load()) && !goesNowhere() && st->Fetch()) {
            int32_t flags = 0;
            st->Get(15, flags);
            if (flags & LIF_DELETED)
                continue;
            SLoadedRow& row = rows.emplace_back();
            row.flags = flags;
            st->Get(1, row.itemID);
            st->Get(2, row.fileName);
            st->Get(3, row.feedURL);
            st->Get(4, row.itemGUID);
            st->Get(5, row.itemLink);
            st->Get(6, row.enclosureURL);
            st->Get(7, row.itemTitle);
            st->Get(8, row.pubDate);
            st->Get(9, row.author);
            st->Get(10, row.rating);
            st->Get(11, row.duration);
            st->Get(12, row.sizeX);
            st->Get(13, row.sizeY);
            st->Get(14, row.bitrate);
            if (auto channel = channels.find(row.feedURL); channel != channels.end()) {
                row.feedTitle = channel->second.first;
                row.category = channel->second.second;
            }
            if (st->Get(17, row.description)) { // none, or longer than the column holds
                IBPP::Blob blob = IBPP::BlobFactory(db, tr);
                if (!st->Get(16, blob))
                    ReadBlobString(blob, row.description);
            }
            int64_t thumbnailLength = 0;
            if (thumbnailAttachment) {
                if (!st->Get(19, thumbnailLength) && thumbnailLength > 0) {
                    std::string head;
                    st->Get(20, head);
                    row.thumbnail.assign(head.begin(), head.end());
                    row.thumbnailLength = static_cast<size_t>(thumbnailLength);
                }
            } else {
                IBPP::Blob blob = IBPP::BlobFactory(db, tr);
                if (!st->Get(18, blob))
                    ReadBlob(blob, row.thumbnail);
            }
            row.whole = true;
            if (rows.size() >= kLoadBatch && handOver.Readiness() > 0)
                handOn(false);
        }
        tr->Commit();
    } catch (const IBPP::Exception&) {
        // The load ends here; what was read stays, the rows read whole included.
        if (!rows.empty() && !rows.back().whole)
            rows.pop_back();
    }
    timed.reset();
    timed.emplace("library: items made");
    if (!handOver.WaitReady())
        return; // nothing changes
    handOn(true);
    handOver.Close();
    maker.join();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_libraryName = libraryName;
        m_tables.Swap(made);
    }
    // The items listed before go here, outside the lock.
}

void CLibraryManager::ReadThumbnailsWhenDrawn(std::function<IBPP::Database()> attachment)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_thumbnailAttachment =
        attachment ? std::make_shared<const std::function<IBPP::Database()>>(std::move(attachment)) : nullptr;
}

void CLibraryManager::GetAllItems(std::vector<CLibraryItem*>& items) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    items.reserve(items.size() + m_tables.items.size());
    for (const auto& [id, item] : m_tables.items)
        items.push_back(item.get());
}

void CLibraryManager::GetDownloadItems(const CDownload* download, std::vector<CLibraryItem*>& items) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    AppendItems(EntriesOf(m_tables.byDownload, download), items, [](const CLibraryItem&) { return true; });
}

bool CLibraryManager::GetItemsByFeedItem(const std::string& feedURL, const std::string& itemGUID,
                                         std::vector<CLibraryItem*>& items) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return AppendItems(EntriesOf(m_tables.byGUID, std::string_view(itemGUID)), items,
                       [&](const CLibraryItem& item) { return item.GetFeedURL() == feedURL; });
}

bool CLibraryManager::GetItemsByEnclosure(const std::string& itemGUID, const std::string& enclosureURL,
                                          std::vector<CLibraryItem*>& items) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return AppendItems(EntriesOf(m_tables.byGUID, std::string_view(itemGUID)), items,
                       [&](const CLibraryItem& item) { return item.GetDownloadURL() == enclosureURL; });
}

void CLibraryManager::KeepListed(std::vector<CLibraryItem*>& items) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const CLibraryItem* item) { return m_tables.listed.count(item) == 0; }),
                items.end());
}

// ---- new items and their rows ------------------------------------------------------------------

void CLibraryManager::AddDownloadedFiles(const IBPP::Database& db, const IBPP::Transaction& tr,
                                         const std::string& itemGUID, CDownload* download,
                                         std::vector<CLibraryItem*>& items, std::vector<std::string>* savedIDs,
                                         const ChannelItemFacts* facts)
{
    CQLTStatementCache* cache = savedIDs ? GetThreadStatementCache(db) : nullptr;
    try {
        std::vector<std::string> paths;
        download->GetFilePaths(paths);
        std::string url = download->GetURL();
        // An item made before the download kept its folder names the file it writes now.
        FollowDownloadFiles(db, tr, download, paths, cache, savedIDs);
        for (const std::string& path : paths) {
            if (!IsLibraryMediaFile(path))
                continue;
            // The map is looked up and changed under the lock; the rows are read and written outside
            // it, so that the loads of other channels meanwhile find and add their own items.
            CLibraryItem* item = nullptr;
            std::string id, libraryName;
            bool save = false;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                libraryName = m_libraryName;
                id = MakeLibraryItemID(libraryName, itemGUID, url, path);
                auto it = m_tables.items.find(id);
                if (it != m_tables.items.end()) {
                    item = it->second.get();
                    save = m_unsaved.erase(id) != 0;
                }
            }
            if (item) {
                // A listed item's fields are not guarded by the lock; its row is the thread's alone
                // while the row is locked.
                if (save) {
                    SaveItem(db, tr, item, cache);
                    if (savedIDs)
                        savedIDs->push_back(id);
                }
            } else {
                std::unique_ptr<CLibraryItem> made;
                try {
                    made.reset(CreateItem(db, tr, download, libraryName, itemGUID, path, cache, facts));
                    if (made)
                        SaveItem(db, tr, made.get(), cache, true);
                } catch (...) {
                    made.reset(); // no item for this file
                }
                if (made) {
                    std::lock_guard<std::mutex> guard(m_lock);
                    // Another load may have listed the same item meanwhile: the listed one stays.
                    item = m_tables.Insert(id, std::move(made))->second.get();
                }
                if (item && savedIDs)
                    savedIDs->push_back(id);
            }
            if (item && !(item->GetFlags() & LIF_DELETED))
                items.push_back(item);
        }
    } catch (...) {
        // The items appended so far stay.
    }
}

bool CLibraryManager::ListEnclosureFiles(const IBPP::Database& db, const std::string& itemGUID, CDownload* download,
                                         std::vector<CLibraryItem*>& items)
{
    if (!download)
        return false;
    if (GetItemsByEnclosure(itemGUID, download->GetURL(), items))
        return true;
    const size_t before = items.size();
    try {
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        AddDownloadedFiles(db, tr, itemGUID, download, items);
        tr->Commit();
    } catch (...) {
        // The items made stay listed; their rows are stored when the download completes.
    }
    return items.size() > before;
}

void CLibraryManager::StoreCompleteFiles(const IBPP::Database& db, const IBPP::Transaction& tr, CDownload* download,
                                         std::vector<CLibraryItem*>& items)
{
    if (!download)
        return;
    // The channel items enclosing the URL whose library row the user did not remove.
    std::vector<std::string> guids;
    {
        IBPP::Statement st = NewStatement(db, tr);
        st->Prepare(kEnclosingItemsSql);
        st->Set(1, download->GetURL());
        st->Execute();
        std::string guid;
        while (st->Fetch()) {
            st->Get(1, guid);
            guids.push_back(guid);
        }
    }
    for (const std::string& guid : guids) {
        std::vector<CLibraryItem*> listed;
        AddDownloadedFiles(db, tr, guid, download, listed);
    }
    GetDownloadItems(download, items);
    for (CLibraryItem* item : items)
        SaveItem(db, tr, item);
}

std::vector<CLibraryItem*> CLibraryManager::FollowDownloadFiles(const IBPP::Database& db, const IBPP::Transaction& tr,
                                                                 CDownload* download)
{
    std::vector<std::string> paths;
    if (download)
        download->GetFilePaths(paths);
    return FollowDownloadFiles(db, tr, download, paths, nullptr, nullptr);
}

std::vector<CLibraryItem*> CLibraryManager::FollowDownloadFiles(const IBPP::Database& db, const IBPP::Transaction& tr,
                                                                 CDownload* download, std::vector<std::string>& paths,
                                                                 CQLTStatementCache* cache,
                                                                 std::vector<std::string>* savedIDs)
{
    std::vector<CLibraryItem*> moved;
    const std::string folder = download ? download->GetFolder() : std::string();
    if (folder.empty() || paths.empty())
        return moved;
    // Each item that names none of the paths, with the path of its file's place in the folder: the
    // path whose part after the folder ends the item's file name.
    struct Move {
        CLibraryItem* item;
        std::string path, itemFolder;
    };
    std::vector<Move> moves;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const Entries* entries = EntriesOf(m_tables.byDownload, static_cast<const CDownload*>(download));
        if (!entries)
            return moved;
        for (Entry entry : *entries) {
            const std::string& file = entry->second->FileNameKey();
            if (std::find(paths.begin(), paths.end(), file) != paths.end())
                continue;
            for (const std::string& path : paths) {
                if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 ||
                    path[folder.size()] != '/')
                    continue;
                const std::string_view place = std::string_view(path).substr(folder.size()); // "/<name>"
                if (file.size() > place.size() && file.compare(file.size() - place.size(), place.size(), place) == 0) {
                    moves.push_back({entry->second.get(), path, file.substr(0, file.size() - place.size())});
                    break;
                }
            }
        }
    }
    // A file on disk stays where it is. A download that follows the media folders (it kept none: a
    // row stored before downloads kept theirs, whose file was not in the media folders of the load)
    // keeps the folder of its item's file, and names its files there from now on.
    for (const Move& move : moves)
        if (FileExists(move.item->GetFileName()) && download->KeepFolderOfFiles({move.itemFolder})) {
            paths.clear();
            download->GetFilePaths(paths);
            return FollowDownloadFiles(db, tr, download, paths, cache, savedIDs);
        }
    const std::string url = download->GetURL();
    for (auto& [item, path, itemFolder] : moves) {
        if (FileExists(item->GetFileName()))
            continue;
        // A thumbnail still in the row is read now: it is read by the row's ID, which changes.
        try {
            if (item->GetThumbnail())
                item->SetThumbnail(item->GetThumbnailBits());
        } catch (...) {
        }
        std::string id;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            const Entries* entries = EntriesOf(m_tables.byDownload, static_cast<const CDownload*>(download));
            auto found = entries ? std::find_if(entries->begin(), entries->end(),
                                                [&, item = item](Entry entry) { return entry->second.get() == item; })
                                 : Entries::const_iterator();
            if (!entries || found == entries->end())
                continue; // taken out meanwhile
            id = MakeLibraryItemID(item->GetLibraryName(), item->GetItemGUID(), url, path);
            if (m_tables.items.count(id))
                continue; // another item names that file already
            const std::string formerID = (*found)->first;
            std::unique_ptr<CLibraryItem> owned(m_tables.Erase(*found));
            owned->MoveTo(path, formerID);
            m_tables.Insert(id, std::move(owned));
            m_unsaved.erase(formerID);
            m_unsaved.erase(id);
        }
        SaveItem(db, tr, item, cache);
        if (savedIDs)
            savedIDs->push_back(id);
        moved.push_back(item);
    }
    return moved;
}

void CLibraryManager::ForgetSavedRows(const std::vector<std::string>& ids)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const std::string& id : ids)
        if (m_tables.items.count(id))
            m_unsaved.insert(id);
}

CLibraryItem* CLibraryManager::CreateItem(const IBPP::Database& db, const IBPP::Transaction& tr,
                                          CDownload* download, const std::string& libraryName,
                                          const std::string& itemGUID, const std::string& filePath)
{
    return CreateItem(db, tr, download, libraryName, itemGUID, filePath, nullptr);
}

CLibraryItem* CLibraryManager::CreateItem(const IBPP::Database& db, const IBPP::Transaction& tr,
                                          CDownload* download, const std::string& libraryName,
                                          const std::string& itemGUID, const std::string& filePath,
                                          CQLTStatementCache* cache, const ChannelItemFacts* facts)
{
    return GuardStorage("Error loading data for playlist item [" + filePath + "].", [&]() -> CLibraryItem* {
        if (facts) {
            std::string description;
            if (facts->description)
                ReadBlobString(facts->description, description);
            return new CLibraryItem(download, filePath, libraryName, facts->feedURL, itemGUID, facts->itemLink,
                                    facts->feedTitle, facts->itemTitle, description, facts->category,
                                    facts->rating, facts->author, facts->pubDate);
        }
        IBPP::Statement own;
        IBPP::IStatement* st = nullptr;
        if (cache && cache->Database() == db) {
            st = &cache->Get(tr, kCreateSql);
        } else {
            own = NewStatement(db, tr);
            own->Prepare(kCreateSql);
            st = own.get();
        }
        st->Set(1, itemGUID);
        st->Set(2, download ? download->GetURL() : std::string());
        st->Execute();
        if (!st->Fetch())
            return nullptr;
        std::string feedURL, itemLink, feedTitle, itemTitle, category, rating, author, description;
        CTime pubDate(0);
        st->Get(1, feedURL);
        st->Get(2, itemLink);
        st->Get(3, feedTitle);
        st->Get(4, itemTitle);
        IBPP::Blob blob = IBPP::BlobFactory(db, tr);
        if (!st->Get(5, blob))
            ReadBlobString(blob, description);
        st->Get(6, category);
        st->Get(7, rating);
        st->Get(8, author);
        st->Get(9, pubDate);
        st->Close();
        return new CLibraryItem(download, filePath, libraryName, feedURL, itemGUID, itemLink, feedTitle, itemTitle,
                                description, category, rating, author, pubDate);
    });
}

void CLibraryManager::SaveItem(const IBPP::Database& db, const IBPP::Transaction& tr, CLibraryItem* item,
                               CQLTStatementCache* cache, bool fresh)
{
    try {
        // The kept statements of the thread's cache have a cursor name of their own (an attachment's
        // statements may not share one).
        const std::string cursor = cache ? "IBSAVE" : "IBUPD";
        CQLTUpsert up(db, tr, cursor,
                      "SELECT Duration, ViewedCount, ViewedDuration, LastSyncTime FROM Library "
                      "WHERE ItemID = ? FOR UPDATE WITH LOCK",
                      "UPDATE Library SET ItemID = ?, LibraryName = ?, FileName = ?, ItemGUID = ?, EnclosureURL = ?, "
                      "ContentType = ?, ContentLength = ?, Rating = ?, Duration = ?, SizeX = ?, SizeY = ?, "
                      "Bitrate = ?, RepeatCount = ?, ViewedCount = ?, ViewedDuration = ?, Flags = ?, "
                      "LastSyncTime = ?, ThumbnailBits = ? WHERE CURRENT OF " + cursor,
                      "INSERT INTO Library (ItemID, LibraryName, FileName, ItemGUID, EnclosureURL, ContentType, "
                      "ContentLength, Rating, Duration, SizeX, SizeY, Bitrate, RepeatCount, ViewedCount, "
                      "ViewedDuration, Flags, LastSyncTime, ThumbnailBits) "
                      "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      cache);
        int64_t storedDuration = 0;
        int32_t viewedCount = 0, viewedDuration = 0;
        CTime syncTime(0);
        auto write = [&] {
            const CContentType* type = item->GetContentType();
            CDownload* download = item->GetDownload();
            CMediaFileInfo info = item->GetMediaInfo();
            std::vector<uint8_t> thumbnail = item->GetThumbnailBits();
            IBPP::Blob blob = IBPP::BlobFactory(db, tr);
            WriteBlob(blob, thumbnail.data(), thumbnail.size());

            IBPP::IStatement& w = up.Write();
            w.Set(1, item->GetItemID());
            w.Set(2, item->GetLibraryName());
            w.Set(3, item->GetFileName());
            w.Set(4, item->GetItemGUID());
            w.Set(5, item->GetDownloadURL());
            w.Set(6, type ? type->MimeType : std::string());
            w.Set(7, download ? download->GetContentLength() : int64_t(-1));
            w.Set(8, item->GetRating());
            w.Set(9, info.Duration);
            w.Set(10, info.SizeX);
            w.Set(11, info.SizeY);
            w.Set(12, info.Bitrate);
            w.Set(13, item->GetRepeatCount());
            w.Set(14, viewedCount);
            w.Set(15, viewedDuration);
            w.Set(16, item->GetFlags());
            w.Set(17, syncTime);
            w.Set(18, blob);
            up.Execute();
        };
        if (fresh) {
            item->IsFilePresent(); // as for a row not found
            try {
                write(); // the insert (nothing was found)
                return;
            } catch (const IBPP::SQLException& e) {
                if (!IsDuplicateKey(e))
                    throw;
            }
        }
        up.Select().Set(1, item->GetItemID());
        bool found = up.Find();
        if (const std::string former = item->GetFormerID(); !found && !former.empty()) {
            // A moved item's row may still have the ID it had: it takes the new one.
            up.Select().Close();
            up.Select().Set(1, former);
            found = up.Find();
        }
        if (found) {
            up.Select().Get(1, storedDuration);
            up.Select().Get(2, viewedCount);
            up.Select().Get(3, viewedDuration);
            up.Select().Get(4, syncTime);
            if (storedDuration == 0 && !fresh)
                item->IsFilePresent();
        } else if (!fresh) {
            item->IsFilePresent();
        }
        write();
    } catch (...) {
        // The row stays as it was.
    }
}

// ---- viewing ---------------------------------------------------------------------------------------

void CLibraryManager::IncrementViewedCount(const IBPP::Database& db, CLibraryItem* item)
{
    try {
        RunTransaction([&] {
            IBPP::Transaction tr = NewWriteTransaction(db);
            tr->Start();
            CQLTUpsert up(db, tr, "IBUPD",
                          "SELECT ViewedCount FROM Library WHERE ItemID = ? FOR UPDATE WITH LOCK",
                          "UPDATE Library SET ViewedCount = ?, Flags = ? WHERE CURRENT OF IBUPD", "");
            up.Select().Set(1, item->GetItemID());
            if (up.Find()) {
                int32_t count = 0;
                up.Select().Get(1, count);
                item->AddFlags(LIF_VIEWED);
                IBPP::IStatement& w = up.Write();
                w.Set(1, count + 1);
                w.Set(2, item->GetFlags());
                up.Execute();
            }
            tr->Commit();
        });
    } catch (...) {
        // Nothing is committed.
    }
}

void CLibraryManager::UpdateViewedDuration(const IBPP::Database& db, CLibraryItem* item)
{
    try {
        RunTransaction([&] {
            IBPP::Transaction tr = NewWriteTransaction(db);
            tr->Start();
            CQLTUpsert up(db, tr, "IBUPD",
                          "SELECT ViewedDuration FROM Library WHERE ItemID = ? FOR UPDATE WITH LOCK",
                          "UPDATE Library SET ViewedDuration = ? WHERE CURRENT OF IBUPD", "");
            up.Select().Set(1, item->GetItemID());
            if (up.Find()) {
                int32_t total = 0;
                up.Select().Get(1, total);
                up.Write().Set(1, total + item->GetViewedDuration());
                up.Execute();
            }
            tr->Commit();
        });
    } catch (...) {
        // Nothing is committed.
    }
}

// ---- removal -----------------------------------------------------------------------------------

bool CLibraryManager::TrashFile(const std::string& path, std::vector<KeptFile>& kept)
{
    std::string reason;
    // A file that is gone by now went all the same.
    if (!FileExists(path) || DeleteFileToRecycleBin(path, &reason) || !FileExists(path))
        return true;
    WriteLog("CLibraryManager::TrashFile", "Could not move [" + path + "] to the trash: " + reason);
    // The file is named beside its reason: a reason that names it too ("Unable to trash file <path>:
    // Operation not permitted") keeps what follows the name.
    if (const size_t at = reason.find(path); at != std::string::npos) {
        if (const size_t colon = reason.find(": ", at + path.size()); colon != std::string::npos)
            reason.erase(0, colon + 2);
    }
    if (std::none_of(kept.begin(), kept.end(), [&](const KeptFile& k) { return k.path == path; }))
        kept.push_back({path, reason});
    return false;
}

void CLibraryManager::SetRemovalListener(RemovalListener listener) { m_removalListener = std::move(listener); }

void CLibraryManager::TellLeaving(const std::vector<CLibraryItem*>& leaving) const
{
    if (m_removalListener && !leaving.empty())
        m_removalListener(leaving);
}

void CLibraryManager::RemoveItems(const IBPP::Database& db, const std::vector<CLibraryItem*>& items, bool deleteFile,
                                  std::vector<CLibraryItem*>& removed, std::vector<KeptFile>& kept)
{
    // The items whose files went (or that keep them) leave, once whatever holds them has let go.
    std::vector<CLibraryItem*> leaving;
    for (CLibraryItem* item : items) {
        const std::string& path = item->GetFileName();
        bool shownByAnother = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (const Entries* entries = EntriesOf(m_tables.byFile, std::string_view(path)))
                shownByAnother = std::any_of(entries->begin(), entries->end(),
                                             [&](Entry entry) { return entry->second.get() != item; });
        }
        // A file that another listed item (of another channel item of the same download) still shows
        // stays.
        if (deleteFile && !shownByAnother && !TrashFile(path, kept))
            continue; // listed as it was
        leaving.push_back(item);
    }
    TellLeaving(leaving);
    const size_t first = removed.size();
    std::vector<CDownload*> unused; // downloads no listed item uses any more, each once
    for (CLibraryItem* item : leaving) {
        CDownload* download = item->GetDownload();
        bool downloadUnused = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            Release(item->GetItemID(), item);
            downloadUnused = download && !UsesDownload(download);
        }
        item->AddFlags(LIF_DELETED);
        removed.push_back(item);
        if (deleteFile && downloadUnused && std::find(unused.begin(), unused.end(), download) == unused.end())
            unused.push_back(download);
    }
    // Deleted before the rows are written: a file in the trash is never left to a complete download.
    for (CDownload* download : unused)
        if (CDownloadManager* owner = download->GetOwner())
            owner->DeleteDownload(db, download);
    if (removed.size() == first)
        return;
    GuardStorage("Error removing library item [" + removed[first]->GetFileName() + "].", [&] {
        RunTransaction([&] {
            IBPP::Transaction tr = NewWriteTransaction(db);
            tr->Start();
            for (size_t i = first; i < removed.size(); ++i)
                SaveItem(db, tr, removed[i]);
            tr->Commit();
        });
    });
}

bool CLibraryManager::RemoveItem(const IBPP::Database& db, CLibraryItem* item, bool deleteFile)
{
    std::vector<CLibraryItem*> removed;
    std::vector<KeptFile> kept;
    RemoveItems(db, {item}, deleteFile, removed, kept);
    std::lock_guard<std::mutex> guard(m_lock);
    return !UsesDownload(item->GetDownload());
}

int CLibraryManager::ForgetStoppedTransfer(const IBPP::Database& db, CDownload* download)
{
    if (!download || download->GetState() == DS_COMPLETE)
        return 0;
    std::vector<std::string> ids;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (const Entries* entries = EntriesOf(m_tables.byDownload, download))
            for (Entry entry : *entries)
                if (!FileExists(entry->second->GetFileName()))
                    ids.push_back(entry->first);
    }
    if (ids.empty())
        return 0;
    return GuardStorage("Error updating library items of [" + download->GetURL() + "].", [&] {
        return RunTransaction([&] {
            IBPP::Transaction tr = NewWriteTransaction(db);
            tr->Start();
            IBPP::Statement st = NewStatement(db, tr);
            st->Prepare("DELETE FROM Library WHERE ItemID = ? AND BIN_AND(Flags, 4) = 0");
            int deleted = 0;
            for (const std::string& id : ids) {
                st->Set(1, id);
                st->Execute();
                deleted += st->AffectedRows();
            }
            tr->Commit();
            return deleted;
        });
    });
}

void CLibraryManager::RemoveAllItems(const IBPP::Database& db, std::vector<CLibraryItem*>& items, bool deleteFile,
                                     std::vector<KeptFile>* kept)
{
    std::vector<CLibraryItem*> all;
    GetAllItems(all);
    if (deleteFile) {
        std::vector<KeptFile> keptFiles;
        RemoveItems(db, all, true, items, kept ? *kept : keptFiles);
        return;
    }
    TellLeaving(all);
    std::lock_guard<std::mutex> guard(m_lock);
    // Handed over only now: an item listed in the array is never still the manager's. Those told
    // leave; one listed since stays.
    for (CLibraryItem* item : all)
        if (CLibraryItem* released = Release(item->GetItemID(), item))
            items.push_back(released);
}

void CLibraryManager::PurgeItems(const IBPP::Database& db, bool deleteRead, bool deleteViewed, int maxAgeDays,
                                 std::vector<CLibraryItem*>& items, std::vector<KeptFile>* kept)
{
    (void)deleteRead; // read channel items are purged by the channel clean-up
    std::vector<KeptFile> keptHere;
    std::vector<KeptFile>& keptFiles = kept ? *kept : keptHere;
    std::unique_lock<std::mutex> guard(m_lock);
    try {
        CTime now = CTime::GetCurrentTime();
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        struct Row {
            std::string itemID, fileName, itemGUID, enclosureURL;
            CTime pubDate{0};
            int32_t flags = 0;
        };
        std::vector<Row> purged;
        IBPP::Statement st = NewStatement(db, tr);
        st->Prepare(kPurgeSql);
        st->Set(1, m_libraryName);
        st->Execute();
        while (st->Fetch()) {
            Row row;
            st->Get(1, row.itemID);
            st->Get(2, row.fileName);
            st->Get(3, row.itemGUID);
            st->Get(4, row.enclosureURL);
            st->Get(5, row.pubDate);
            st->Get(6, row.flags);
            bool old = maxAgeDays > 0 && (now - row.pubDate).GetTotalSeconds() / 86400 > maxAgeDays;
            if (old || (deleteViewed && (row.flags & LIF_VIEWED)))
                purged.push_back(std::move(row));
        }
        st->Close();
        std::vector<std::string> ids;
        for (const Row& row : purged)
            ids.push_back(MakeLibraryItemID(m_libraryName, row.itemGUID, row.enclosureURL, row.fileName));

        // With the viewed choice the files go first, each once no item that stays listed shows it
        // (another channel item's of the same download): a file that stays on disk keeps the items
        // that show it listed as they were, so that it is never left out of reach.
        std::vector<bool> stays(purged.size(), false); // the row's item shows a file that stayed
        if (deleteViewed) {
            const std::set<std::string_view> purgedIDs(ids.begin(), ids.end());
            std::set<std::string> staying;
            for (size_t i = 0; i < ids.size(); ++i) {
                auto it = m_tables.items.find(ids[i]);
                if (it == m_tables.items.end())
                    continue;
                const std::string& file = it->second->GetFileName();
                const Entries* entries = EntriesOf(m_tables.byFile, std::string_view(file));
                const bool shownByOne = entries && std::any_of(entries->begin(), entries->end(), [&](Entry entry) {
                                            return purgedIDs.count(entry->first) == 0;
                                        });
                if (!shownByOne && !staying.count(file) && !TrashFile(file, keptFiles))
                    staying.insert(file);
                stays[i] = staying.count(file) != 0;
            }
        }

        // The listed items of the rows purged leave, once whatever holds them has let go (told
        // without the lock: a holder may look items up as it lets go).
        std::vector<CLibraryItem*> leaving(purged.size(), nullptr);
        for (size_t i = 0; i < purged.size(); ++i)
            if (auto it = m_tables.items.find(ids[i]); !stays[i] && it != m_tables.items.end())
                leaving[i] = it->second.get();
        std::vector<CLibraryItem*> told;
        std::copy_if(leaving.begin(), leaving.end(), std::back_inserter(told), [](CLibraryItem* item) { return item; });
        guard.unlock();
        TellLeaving(told);
        guard.lock();

        IBPP::Statement mark = NewStatement(db, tr);
        mark->Prepare("UPDATE Library SET Flags = ? WHERE ItemID = ?");
        for (size_t i = 0; i < purged.size(); ++i) {
            if (stays[i])
                continue;
            const Row& row = purged[i];
            if (CLibraryItem* item = leaving[i] ? Release(ids[i], leaving[i]) : nullptr)
                items.push_back(item);
            // An unfinished download stops, unless a listed item (of another channel item) still uses it;
            // through the download manager, which also takes a queued download off the pool's queue.
            CDownload* download = m_lookupDownload ? m_lookupDownload(db, row.enclosureURL) : nullptr;
            if (download && !UsesDownload(download) && download->GetState() != DS_COMPLETE) {
                if (CDownloadManager* owner = download->GetOwner())
                    owner->CancelDownload(db, download);
                else
                    download->Cancel();
            }
            mark->Set(1, row.flags | LIF_DELETED);
            mark->Set(2, row.itemID);
            mark->Execute();
        }
        tr->Commit();
    } catch (const IBPP::Exception&) {
        // The walk ends here; the items taken out stay in the array.
    }
}

std::unique_ptr<CLibraryManager> NewLibraryManagerOf(CDownloadManager& downloads)
{
    return std::make_unique<CLibraryManager>(
        [&downloads](const IBPP::Database& db, const std::string& url) {
            try {
                return downloads.LookupDownload(db, url, true);
            } catch (const std::exception&) {
                return static_cast<CDownload*>(nullptr);
            }
        },
        [&downloads](const IBPP::Database& db, const std::vector<std::string>& urls, std::vector<CDownload*>& found) {
            downloads.LookupDownloads(db, urls, true, found);
        });
}

std::string KeptFilesText(const std::vector<CLibraryManager::KeptFile>& kept)
{
    if (kept.size() == 1)
        return "Quillet could not move this file to the Trash, so it was not deleted:\n\n" + kept[0].path + "\n\n" +
               kept[0].reason;
    constexpr size_t kNamed = 10;
    std::string text = "Quillet could not move these " + std::to_string(kept.size()) +
                       " files to the Trash, so they were not deleted:\n";
    for (size_t i = 0; i < kept.size() && i < kNamed; ++i)
        text += "\n" + kept[i].path + "\n    " + kept[i].reason;
    if (kept.size() > kNamed)
        text += "\n\n... and " + std::to_string(kept.size() - kNamed) + " more.";
    return text;
}
