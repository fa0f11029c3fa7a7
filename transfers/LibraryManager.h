// The media library: the library items in memory, keyed by their library item ID, and the Library
// table, which only this class writes.
//
// The document makes one manager, has it load "My Library" at start-up, gives it the media files of
// downloads as channel loads and finished transfers produce them, and calls it for the user's
// requests (play, stop playing, delete, delete all, clean-up). A removal marks its Library row
// LIF_DELETED, and such rows are not loaded again; the only rows ever deleted are those of a transfer
// stopped for good whose file is not on disk (ForgetStoppedTransfer).
//
// A library row belongs to the channel item whose enclosure made its download: the queries join
// Library to Enclosure by item GUID and enclosure URL, and Enclosure to Item and Feed by the
// enclosure's channel, so an item GUID that also occurs in another channel never mixes the two.
// Each item has a row of its own, found by its item ID: two channel items that enclose the same URL
// share one file but keep two rows.
//
// Every operation that takes a database gets the calling thread's own attachment. The lock guards the
// map only; the items' fields and the rows are not guarded by it (the rows' own locks serialise saves).
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/Ibpp.h"
#include "transfers/LibraryItem.h"

class CDownload;
class CDownloadManager;
class CQLTStatementCache;

class CLibraryManager {
public:
    // The owner's download of an enclosure URL, made when there is none yet (the download manager's
    // lookup with creation); null when none can be had.
    using DownloadLookup = std::function<CDownload*(const IBPP::Database& db, const std::string& url)>;
    // The same for many URLs at once: `downloads` gets one entry for each URL (null where none can
    // be had). LoadItems looks its rows' downloads up so when it is given.
    using DownloadsLookup = std::function<void(const IBPP::Database& db, const std::vector<std::string>& urls,
                                               std::vector<CDownload*>& downloads)>;

    explicit CLibraryManager(DownloadLookup lookupDownload, DownloadsLookup lookupDownloads = nullptr);
    // Deletes every item still listed.
    ~CLibraryManager();
    CLibraryManager(const CLibraryManager&) = delete;
    CLibraryManager& operator=(const CLibraryManager&) = delete;

    std::string GetLibraryName() const;

    // Replaces the items with the library's rows (rows marked LIF_DELETED and rows whose download
    // cannot be had are left out; of two rows with one ID the first wins). A database failure ends
    // the load; the items loaded so far stay.
    // Once `stop` (may be null) is set the load ends early, keeping what it read (the program is
    // closing).
    // The rows are read without holding the items, and the listed items stay until the load ends:
    // then the items made take their place at once. `downloadsReady` (may be empty), called on a
    // thread of the load's own before the first download lookup, waits until the downloads the rows
    // point to can be had and says whether they can; when it says no, nothing changes. So the read
    // runs while the downloads still load, and the items are made while the rows are still read.
    void LoadItems(const IBPP::Database& db, const std::string& libraryName,
                   const std::atomic<bool>* stop = nullptr, const std::function<bool()>& downloadsReady = {});
    // From here on LoadItems reads of each stored thumbnail only its size, and the thumbnail reads its
    // image from its row when first asked for (drawn, played, saved), on the asking thread's
    // attachment that `attachment` gives. Until then (and without it) the images are read with the
    // rows.
    void ReadThumbnailsWhenDrawn(std::function<IBPP::Database()> attachment);

    // Lookups: append to `items` (in the order of their IDs); the items stay the manager's. All but
    // GetAllItems go through the indexes kept beside the items, never over the whole library.
    void GetAllItems(std::vector<CLibraryItem*>& items) const;
    void GetDownloadItems(const CDownload* download, std::vector<CLibraryItem*>& items) const;
    // Items of the channel item (exact, case-sensitive comparison); true when one was found.
    bool GetItemsByFeedItem(const std::string& feedURL, const std::string& itemGUID,
                            std::vector<CLibraryItem*>& items) const;
    // Items of the channel item's enclosure (its GUID and the download's URL); true when one was found.
    bool GetItemsByEnclosure(const std::string& itemGUID, const std::string& enclosureURL,
                             std::vector<CLibraryItem*>& items) const;

    // Leaves in `items` only those still listed, in their order: an array handed on (to another
    // thread, to the window) while a removal took some of them out keeps none of those. Items are
    // told apart by their address alone: one that left is never looked at.
    void KeepListed(std::vector<CLibraryItem*>& items) const;

    // What a new item takes from the channel item whose enclosure made its download, and from that
    // item's channel.
    struct ChannelItemFacts {
        std::string feedURL, itemLink, feedTitle, itemTitle, category, rating, author;
        IBPP::Blob description; // the item's, read in the caller's transaction; null for none
        CTime pubDate{0};
    };

    // For each video, audio or animation file of the download: the listed item of its ID, or a new
    // one made from the channel item's rows and saved in the caller's transaction. Appends every such
    // item not marked LIF_DELETED. A file whose item cannot be made is skipped. A listed item's row is
    // not written again, unless its write was undone (ForgetSavedRows). With `savedIDs`, the
    // statements come from the calling thread's statement cache (the caller, who owns the
    // transaction, releases it) and the IDs of the rows written are appended there. A caller that has
    // read the channel item in `tr` already gives it as `facts`, and new items are made from it.
    void AddDownloadedFiles(const IBPP::Database& db, const IBPP::Transaction& tr, const std::string& itemGUID,
                            CDownload* download, std::vector<CLibraryItem*>& items,
                            std::vector<std::string>* savedIDs = nullptr, const ChannelItemFacts* facts = nullptr);
    // The items of the channel item's enclosure (GetItemsByEnclosure); when none is listed, the media
    // files its download knows become items as a channel's refresh makes them (AddDownloadedFiles, in
    // a transaction of its own): a restart lists only the items that have rows, and a transfer
    // stopped for good leaves its items none. True when an item was found or made; when the
    // transaction fails, the items made stay listed and their rows are stored at the completion.
    bool ListEnclosureFiles(const IBPP::Database& db, const std::string& itemGUID, CDownload* download,
                            std::vector<CLibraryItem*>& items);
    // A complete download's files in the library, in the caller's transaction: every channel item
    // enclosing its URL has the items of its media files, listed or made from the channel item as
    // AddDownloadedFiles makes them (but one whose library row records the user's removal), and every
    // listed item of the download has its row stored with what its file tells. Appends the download's
    // items. So a completion stores its rows whatever was stopped or restarted before it.
    void StoreCompleteFiles(const IBPP::Database& db, const IBPP::Transaction& tr, CDownload* download,
                            std::vector<CLibraryItem*>& items);
    // The download's listed items that name a file the download does not write (made while its
    // folder followed the media folders, before it kept the one it writes in) are moved to the file
    // of the same name in the download's folder: each takes that path and the ID made from it, and
    // its row, found by its former ID, is rewritten so in the caller's transaction (also by any later
    // save of the item, should that transaction not keep it). An item whose file is on disk stays as
    // it is (and a download that keeps no folder keeps the folder of that file), and so does one whose
    // new ID is listed already. AddDownloadedFiles does the same first. Returns the items moved.
    std::vector<CLibraryItem*> FollowDownloadFiles(const IBPP::Database& db, const IBPP::Transaction& tr,
                                                   CDownload* download);
    // The rows of these listed items were written in a transaction that did not keep them: the next
    // AddDownloadedFiles of each writes it again.
    void ForgetSavedRows(const std::vector<std::string>& ids);
    // A new item of the file from the channel item whose enclosure is the download's URL; null when
    // there is no such channel item. Throws CQLTDatabaseException ("Error loading data for playlist
    // item [<path>].").
    CLibraryItem* CreateItem(const IBPP::Database& db, const IBPP::Transaction& tr, CDownload* download,
                             const std::string& libraryName, const std::string& itemGUID,
                             const std::string& filePath);
    // Stores the item's row in the caller's transaction. The media facts are read from the file for
    // a new row and while the stored duration is 0; an existing row keeps its viewed count, viewed
    // duration and sync time. Failures are dropped; the row then stays as it was.
    void SaveItem(const IBPP::Database& db, const IBPP::Transaction& tr, CLibraryItem* item)
    {
        SaveItem(db, tr, item, nullptr);
    }

    // Sets LIF_VIEWED and adds 1 to the row's viewed count (nothing when the item has no row).
    void IncrementViewedCount(const IBPP::Database& db, CLibraryItem* item);
    // Adds the item's viewed duration to the row's total.
    void UpdateViewedDuration(const IBPP::Database& db, CLibraryItem* item);

    // After a transfer was stopped for good (cancelled, its part deleted): the rows of the download's
    // listed items whose file is not on disk are deleted, so no row points at a file that is not
    // there; rows that record a removal (LIF_DELETED) stay. The items stay listed, so the transfer can
    // be started again from them; its completion stores their rows anew (StoreCompleteFiles, which
    // makes them again after a restart has unlisted them). Nothing for a
    // complete download. Returns the number of rows deleted; a database failure reaches the caller
    // (CQLTDatabaseException).
    int ForgetStoppedTransfer(const IBPP::Database& db, CDownload* download);

    // Told of the listed items a removal (RemoveItems, RemoveAllItems, PurgeItems) is about to take out
    // of the library, before any of them leaves and so before the caller can delete them: whatever
    // holds one (the player, a list, the document) lets go of it here. Called on the removing
    // thread, without the manager's lock held, once for each group of items that leave together.
    using RemovalListener = std::function<void(const std::vector<CLibraryItem*>& leaving)>;
    // Set once by the owner, before the first removal.
    void SetRemovalListener(RemovalListener listener);

    // A file that a removal could not move to the trash, and why.
    struct KeptFile {
        std::string path;
        std::string reason;
    };
    // Moves the file to the trash; nothing for a file that is not there. False when the file stays
    // on disk: it is then appended to `kept` with the reason (unless it is there already) and logged.
    static bool TrashFile(const std::string& path, std::vector<KeptFile>& kept);
    // Takes the items out of the library, as the user's Delete and Delete All do. With `deleteFile`
    // each item's file goes to the trash unless another listed item still shows it; an item whose file
    // is on disk and could not be moved there stays listed as it was (its row, its download), and the
    // file with the reason is appended to `kept` (and logged). Every other item leaves the map and its
    // row gets LIF_DELETED (one transaction for all); with `deleteFile`, its download, once no listed
    // item uses it, is deleted through the download's owner (DeleteDownload), so its enclosure counts
    // as removed and no device takes its file. The items that leave are told to the removal listener
    // first. The items that left are appended to `removed`, the caller's to delete, also when their
    // rows' transaction fails; that failure then reaches the caller.
    void RemoveItems(const IBPP::Database& db, const std::vector<CLibraryItem*>& items, bool deleteFile,
                     std::vector<CLibraryItem*>& removed, std::vector<KeptFile>& kept);
    // RemoveItems of the one item. Returns true when no listed item uses the item's download any more
    // (false also when the item stays listed).
    bool RemoveItem(const IBPP::Database& db, CLibraryItem* item, bool deleteFile);
    // Every listed item: with `deleteFile`, RemoveItems of them all (the items that stay are
    // described in `kept`, which may be null); without it, every item is handed to the caller and the
    // library emptied, the table, the files and the downloads untouched (the removal listener told
    // first). The items that left are appended to `items`; a failure of the rows' transaction reaches
    // the caller.
    void RemoveAllItems(const IBPP::Database& db, std::vector<CLibraryItem*>& items, bool deleteFile,
                        std::vector<KeptFile>* kept = nullptr);
    // Clean-up: a row is purged when `maxAgeDays` > 0 and its channel item is more than that many whole
    // days old, or when `deleteViewed` and it has LIF_VIEWED. With `deleteViewed` the listed items'
    // files of the purged rows go to the trash first, each unless an item that stays listed shows
    // it; a file that stays on disk is appended to `kept` (which may be null) with the reason, and
    // the rows whose items show it are not purged. A purged row's unfinished download is cancelled
    // unless a listed item still uses it, its item is handed to the caller (appended to `items`, the
    // removal listener told first) and the row gets LIF_DELETED. `deleteRead` is not used here.
    void PurgeItems(const IBPP::Database& db, bool deleteRead, bool deleteViewed, int maxAgeDays,
                    std::vector<CLibraryItem*>& items, std::vector<KeptFile>* kept = nullptr);

private:
    using ItemMap = std::map<std::string, std::unique_ptr<CLibraryItem>>;
    // An entry of the map; it stays valid while the entry is listed.
    using Entry = ItemMap::const_iterator;
    // The entries of one key of an index.
    using Entries = std::vector<Entry>;

    // Appends, under the lock and in the order of their IDs, the items of `entries` that the test
    // accepts; true when one was.
    template <class Test>
    static bool AppendItems(const Entries* entries, std::vector<CLibraryItem*>& items, Test accepts)
    {
        if (!entries)
            return false;
        Entries sorted = *entries;
        if (sorted.size() > 1)
            std::sort(sorted.begin(), sorted.end(), [](Entry a, Entry b) { return a->first < b->first; });
        bool found = false;
        for (Entry entry : sorted)
            if (accepts(*entry->second)) {
                items.push_back(entry->second.get());
                found = true;
            }
        return found;
    }
    // The entries of the key; null when it has none. Under m_lock.
    template <class Index, class Key>
    static const Entries* EntriesOf(const Index& index, const Key& key)
    {
        auto it = index.find(key);
        return it == index.end() ? nullptr : &it->second;
    }

    // The items by library item ID (a loaded item keeps the ID of its row), with their indexes, by
    // what the lists and the document ask: the item's download, its channel item's GUID (which, with
    // the channel or the download's URL, finds a channel item's or an enclosure's items) and its file.
    // The keys view the items' own texts, which never change: a key views the text of one of the
    // items listed under it, and moves to another's when that item goes (Erase).
    struct Tables {
        ItemMap items;
        std::unordered_map<const CDownload*, Entries> byDownload;
        std::unordered_map<std::string_view, Entries> byGUID;
        std::unordered_map<std::string_view, Entries> byFile;
        std::unordered_set<const CLibraryItem*> listed; // every item of the map

        // Every change of the map goes through these three, which keep the indexes in step.
        Entry Insert(const std::string& id, std::unique_ptr<CLibraryItem> item);
        // Takes the entry out of the map and the indexes; the caller owns its item then.
        CLibraryItem* Erase(Entry entry);
        // Deletes every item.
        void Clear();
        // Trades every item and index with `other`'s.
        void Swap(Tables& other);
    };

    // Whether a listed item was made from the download. Under m_lock.
    bool UsesDownload(const CDownload* download) const;
    // Takes the item out of the map (the caller owns it then); null when it is not listed. Under m_lock.
    CLibraryItem* Release(const std::string& id, const CLibraryItem* item);
    // Tells the removal listener of the items about to leave (none: nothing). Without m_lock.
    void TellLeaving(const std::vector<CLibraryItem*>& leaving) const;

    // The downloads of the URLs through the lookups given (one entry for each URL).
    void LookupDownloads(const IBPP::Database& db, const std::vector<std::string>& urls,
                         std::vector<CDownload*>& downloads) const;

    DownloadLookup m_lookupDownload;
    DownloadsLookup m_lookupDownloads;
    std::shared_ptr<const std::function<IBPP::Database()>> m_thumbnailAttachment; // ReadThumbnailsWhenDrawn
    RemovalListener m_removalListener;
    std::string m_libraryName = DEFAULT_LIBRARY_NAME;
    // SaveItem with the statements of the cache (null: its own). With `fresh` (an item just made, not
    // listed) the row is inserted without looking for it first, and only an insert refused for its
    // key falls back to the update of the row found.
    void SaveItem(const IBPP::Database& db, const IBPP::Transaction& tr, CLibraryItem* item,
                  CQLTStatementCache* cache, bool fresh = false);
    // FollowDownloadFiles with the download's file paths given (read again when the download keeps a
    // folder here), the statements of the cache (null: its own) and the IDs of the rows written
    // appended to `savedIDs` (may be null).
    std::vector<CLibraryItem*> FollowDownloadFiles(const IBPP::Database& db, const IBPP::Transaction& tr,
                                                   CDownload* download, std::vector<std::string>& paths,
                                                   CQLTStatementCache* cache, std::vector<std::string>* savedIDs);
    // CreateItem with the statements of the cache, from `facts` when given.
    CLibraryItem* CreateItem(const IBPP::Database& db, const IBPP::Transaction& tr, CDownload* download,
                             const std::string& libraryName, const std::string& itemGUID,
                             const std::string& filePath, CQLTStatementCache* cache,
                             const ChannelItemFacts* facts = nullptr);

    mutable std::mutex m_lock; // m_tables, m_libraryName
    Tables m_tables;
    std::set<std::string> m_unsaved; // listed items whose row write was undone
};

// The statements LoadItems reads a library's rows with (its parameter: the library name), and the
// channels' titles and categories that the rows take, for a benchmark that times the reads alone.
const char* LibraryLoadStatement();
const char* LibraryLoadChannelsStatement();

// A library manager whose items' downloads are those of `downloads` (made when there is none yet;
// a failed lookup leaves the row out), looked up a batch at a time when the library loads.
std::unique_ptr<CLibraryManager> NewLibraryManagerOf(CDownloadManager& downloads);

// What the user is told of files that a removal could not move to the trash (and that were therefore
// not deleted, nor their items): each file with its reason, the first ten of them and a count of the
// others.
std::string KeptFilesText(const std::vector<CLibraryManager::KeptFile>& kept);
