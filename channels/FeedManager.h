// The channel manager: the one owner of the channel objects that live in memory while the program
// runs, the "FeedManager" task pool on which channel, search and tag loads run, and the refresh
// thread. Every read and write of the channel tables goes through its operations.
//
// The channel map holds one CFeed per channel URL (a CSearchFeed for a saved search, a CTagFeed for
// a tag). An object, once in the map, stays there at the same address until the manager is
// destroyed: removing a channel only changes its flags. Others keep plain pointers to map entries
// and never delete them.
//
// Life cycle: constructed (pool not started, map empty, run event set) -> Initialize (pool started,
// channels loaded, refresh thread running) -> Shutdown (pool stopped, refresh thread ended) ->
// destructor. The channel lists may be set before or after Initialize.
//
// Locking: one re-entrant lock guards the map and the in-memory state of the channels in it. It is
// held around whole database operations by LoadFeed and the flag operations (Initialize reads without
// it and holds it to put what it read into the map), so an
// operation holding it may call another that takes it again; it is never held while waiting for
// the network. The pool and thread operations and the refresh and queue operations take no lock.
//
// Operations named "database" take the calling thread's own attachment (CQLTDatabase::GetDatabase).
//
// The operations are spread over several files: FeedManager.cpp (life cycle, loading, lookup, state,
// counting), and the storage and parsing operations in files of their own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "channels/Feed.h"
#include "channels/FeedLoadTask.h"
#include "channels/PendingFeedLoads.h"
#include "core/ByteBudget.h"
#include "core/TaskPool.h"
#include "platform/Ibpp.h"

class CQLTDoc;
class CFeedsDoc;
class CFeedStore;
class CFeedUpdateInfo;
struct CFeedDocumentRead;
class CIndexQueue;
class CXMLDoc;
class IFeedLoadHandler;

// The scheduler's clock: the current time. Tests give one they move themselves.
using FeedClock = std::function<CTime()>;

// The kind of channel object a lookup creates when the map has none for the URL.
inline constexpr int FEED_KIND_CHANNEL = 0; // any value other than the two below
inline constexpr int FEED_KIND_SEARCH = 1;
inline constexpr int FEED_KIND_TAG = 2;

class CFeedManager {
public:
    // Name of the task pool that runs the loads.
    static constexpr const char* kPoolName = "FeedManager";
    // Thread count of the pool when the setting MaxFeedThreads is not set.
    static constexpr int kDefaultThreadCount = 8;

    // `owner` (not owned) is handed to every load task so that it can pass its result on.
    explicit CFeedManager(CQLTDoc* owner);
    // Deletes every channel of the map under the lock. Shuts down first when the owner has not.
    ~CFeedManager();
    CFeedManager(const CFeedManager&) = delete;
    CFeedManager& operator=(const CFeedManager&) = delete;

    // Starts the pool (MaxFeedThreads workers), loads every channel not marked removed from the
    // database with its counts, then starts the refresh thread. A database failure is reported at
    // level 3 ("CFeedManager::Initialize"); the channels read before it stay, and the refresh
    // thread starts in any case. May run on a thread of its own while the window's thread uses the
    // manager: a channel looked up meanwhile keeps its object. Once `stop` (may be null) is set the
    // load ends early, keeping what it read (the program is closing).
    void Initialize(const std::atomic<bool>* stop = nullptr);
    // Stops the pool (cancelling every load), clears the run event and waits for the refresh thread.
    void Shutdown();

    // The channel of `url`: the map's object, or a new one of the given kind (FEED_KIND_*) put into
    // the map at once and filled from its row, with its counts, when there is one. The kind is used
    // only when the object is created. A read failure is reported (level 3) and the object made so far
    // returned. Holds the lock throughout.
    CFeed* LoadFeed(const IBPP::Database& db, const IBPP::Transaction& tr, const std::string& url, int kind);
    // LoadFeed in a read transaction of its own; a failure to open or commit it reaches the caller.
    CFeed* GetFeed(const IBPP::Database& db, const std::string& url, int kind);
    // The stored flags of the channel (GetFeed with FEED_KIND_CHANNEL).
    uint32_t GetFeedFlags(const IBPP::Database& db, const std::string& url);
    // The HTTP validators stored with the channel's row by its last whole answer that was stored as a
    // channel; none for a channel without a row, one removed since (its removal clears them), or a
    // database without the columns. Never throws (a failure gives none).
    static FeedValidators ReadValidators(const IBPP::Database& db, const std::string& url);
    // The map's object of `url`, or null; never reads the database.
    CFeed* FindFeed(const std::string& url);
    // The items that the channels, searches and tags hold (those of the map and the local searches)
    // let go of these library items, which are leaving the library.
    void ForgetLibraryItems(const std::vector<CLibraryItem*>& leaving);
    // The number of channels in the map.
    size_t GetFeedCount();

    // The run-time state word (FEED_STATE_*) of the channel; 0 for a URL not in the map.
    uint32_t GetFeedState(const std::string& url);
    // Sets (`set` true) or clears the bits of the state word; returns the new word, 0 for a URL not
    // in the map (nothing changes).
    uint32_t SetFeedState(const std::string& url, uint32_t bits, bool set);

    // Recounts the channel's items, unread items, enclosures and unread enclosures (items marked
    // removed left out) on the given transaction, in one query. A database failure ends the count
    // silently with the counters at 0. Takes no lock: callers that change a map entry hold it.
    void CountItems(const IBPP::Database& db, const IBPP::Transaction& tr, CFeed* feed);
    // The same on a store's transaction, with the store's statements.
    void CountItems(CFeedStore& store, CFeed* feed);

    // Cancels every queued and running load.
    void CancelAllTasks();
    // The document's channels list and tags list (not owned; may be null); with `cancelFirst` every
    // load is cancelled before the list is replaced.
    void SetFeedsDocument(CFeedsDoc* feedsDoc, bool cancelFirst);
    void SetTagsDocument(CFeedsDoc* tagsDoc, bool cancelFirst);
    CFeedsDoc* GetFeedsDocument() const { return m_pFeedsDoc; }
    CFeedsDoc* GetTagsDocument() const { return m_pTagsDoc; }
    // Resizes the load pool.
    void SetThreadCount(unsigned count);

    CQLTDoc* GetDocument() const { return m_pDoc; }
    CTaskPool& GetTaskPool() { return m_pool; }
    // The manager's lock, for the operations in other files that hold it around their database work.
    std::recursive_mutex& GetLock() { return m_lock; }
    // True while the run event is set: from construction until Shutdown.
    bool IsRunning() const;
    // True from Initialize until the refresh thread has ended.
    bool HasRefreshThread() const { return m_refreshThread.joinable(); }

    // ---- refresh scheduling and the load queue (FeedManagerRefresh.cpp) --------------------------
    // Load modes: 0 the automatic refresh of all channels, 1 a refresh command, 2 a channel whose own
    // interval has elapsed, 3 a load that also downloads the new media. Only 2 and 3 start transfers.
    // The refresh and queue operations run on the user-interface thread (they send to the main window)
    // and take no lock of their own.

    // Who receives each finished channel load (not owned; set before loads are queued). Without one a
    // load is fetched and dropped.
    void SetLoadHandler(IFeedLoadHandler* handler) { m_pHandler = handler; }
    IFeedLoadHandler* GetLoadHandler() const { return m_pHandler; }
    // The clock of the refresh thread and of the due check, and how often the refresh thread looks at
    // it (milliseconds). Set before Initialize. Default: the system time, once a second.
    void SetClock(FeedClock clock, int pollMs = 1000);
    CTime Now() const { return m_clock ? m_clock() : CTime::GetCurrentTime(); }
    // The network limits of every channel fetch queued from now on.
    void SetLoadLimits(const FeedLoadLimits& limits) { m_loadLimits = limits; }
    const FeedLoadLimits& GetLoadLimits() const { return m_loadLimits; }
    // The bytes of channel documents all loads together hold in memory, from the fetch until the store
    // has read them: one largest document's worth. A load that does not fit waits for the others; a
    // document larger than the whole loads alone.
    static constexpr size_t kDocumentBudget = CXMLDoc::kMaxDocumentSize;
    const std::shared_ptr<CByteBudget>& GetDocumentBudget() const { return m_documentBudget; }

    // Sends NOTIFY_REFRESH_COUNT with 1, then queues the channel's load (QueueFeedLoad; no count when
    // the request joins a pending load).
    void RefreshFeed(const IBPP::Database& db, const std::string& url, int loadMode);
    // Queues every subscribed channel once (with a mode other than 0 the channels list's URLs too),
    // after sending NOTIFY_REFRESH_COUNT with the number of new loads (a channel whose load is pending
    // joins it); nothing is sent when there are none. A database failure ends the gathering silently;
    // what was gathered is still queued.
    void RefreshAllFeeds(const IBPP::Database& db, int loadMode);
    // Queues every subscribed channel with its own refresh on whose RefreshInterval (minutes, strictly
    // more whole minutes since its last refresh) has elapsed, in mode 3 when it downloads its media
    // itself, else 2. No count is sent. A database failure stops the walk; queued loads stay.
    void RefreshDueFeeds(const IBPP::Database& db);
    // Sends NOTIFY_FEED_LOAD_QUEUED (with a new CFeedUpdateInfo the main window deletes), marks the
    // channel subscribed in memory and adds its load task to the pool. Returns the load's document.
    // A channel has one load at a time: while one is queued or running, a request joins it (nothing is
    // sent or queued; the pending load's mode is raised to `loadMode` when that is higher) and its
    // document is returned, unless the pending load has handed its result on with a lower mode, when a
    // new load is queued after it.
    CXMLDoc QueueFeedLoad(const IBPP::Database& db, const std::string& url, int loadMode);

    // Sends NOTIFY_REFRESH_COUNT with 1, then queues the search's load with its URL, query and flags.
    void RefreshSearch(const IBPP::Database& db, const CSearchFeed& search);
    // Sends NOTIFY_REFRESH_COUNT with 1, then queues the tag's load.
    void RefreshTag(const IBPP::Database& db, const std::string& url, int loadMode);
    // With a mode other than 0 and a tags list that has a root element: queues every tag of the list
    // once, in mode 1, after sending NOTIFY_REFRESH_COUNT with their number. Failures reach the caller.
    void RefreshAllTags(const IBPP::Database& db, int loadMode);
    // Queues the load of a search (mode 1) after sending NOTIFY_FEED_LOAD_QUEUED. A local search
    // (FEED_LOCAL_SEARCH in `flags`) never enters the channel map: its object, one per query, is kept
    // by the manager beside the map until the manager ends. A web search is the map's object of the
    // URL (kind search) with its query set. Returns the load's document.
    CXMLDoc QueueSearchLoad(const IBPP::Database& db, const std::string& url, const std::string& query,
                            uint32_t flags);
    // The manager's object of the local search of the query (kept beside the channel map until the
    // manager ends; made on first use).
    CSearchFeed* GetLocalSearch(const std::string& query);
    // Queues the load of the tag page (the map's object of the URL, kind tag) after sending
    // NOTIFY_FEED_LOAD_QUEUED. Returns the load's document.
    CXMLDoc QueueTagLoad(const IBPP::Database& db, const std::string& url, int loadMode);

    // ---- parsing and storing fetched documents (FeedManagerParse.cpp, FeedManagerStore.cpp) ----

    // The whole store of one load on the calling thread's attachment: one write transaction, the
    // parse (ParseFeedDocument), the commit - also when the parse failed halfway, so the rows written
    // before the failure stay - and then the full-text index for the new items that were committed.
    // A transient conflict with another writer reruns the whole store. The parse's failure is
    // rethrown after the commit (CQLTDatabaseException).
    // `read`, when given, is the record's document as ReadFeedDocument read it. With `newItems` the
    // committed new items are handed to the caller, who indexes them, in place of being indexed here
    // (also when the parse's failure is rethrown).
    void StoreFeedDocument(CFeedUpdateInfo* info, const CFeedDocumentRead* read = nullptr,
                           CIndexQueue* newItems = nullptr);

    // Prepares on the calling thread's attachment, once, the statements that StoreFeedDocument runs, so
    // that a worker's first store does not wait for them. Never throws (the store prepares whatever
    // is still missing).
    static void PrepareStore();

    // What the parse takes from the record's document, read without the database (no row is
    // written and no lock taken), so that a load can read its document while others store theirs.
    static std::shared_ptr<const CFeedDocumentRead> ReadFeedDocument(const CFeedUpdateInfo& info);
    // Recognises the document by its root element and runs the matching parser; a load without a
    // document records the load's error on the channel. Rows go into the store's transaction. `read`,
    // when given, is ReadFeedDocument's reading of the record's document.
    void ParseFeedDocument(CFeedStore& store, CFeedUpdateInfo* info, const CFeedDocumentRead* read = nullptr);
    // The parsers run on the document as RSS 2.0, RSS 1.0 and Atom, whatever its root element.
    void ParseRSS(CFeedStore& store, CFeedUpdateInfo* info);
    void ParseRDF(CFeedStore& store, CFeedUpdateInfo* info);
    void ParseAtom(CFeedStore& store, CFeedUpdateInfo* info);

    // Stores a loaded search in one write transaction: replaces its Search row and, for a web search,
    // stores the result document as an RSS 2.0 channel under the search URL. Nothing is kept on a
    // failure: CQLTDatabaseException "Error updating search [<url>]." (with the library's message
    // after a database error).
    void UpdateSearchFeed(const IBPP::Database& db, CFeedUpdateInfo* info);
    // Stores a loaded tag page in one write transaction: replaces the Tag rows of the tag URL (one per
    // item, keyed by the item identity under the tag URL) and stores the page as an RSS 2.0 channel
    // under the tag URL. Nothing is kept on a failure: "Invalid XML document for tag [<url>]." for a
    // document without a root element, else "Error updating tag [<url>]." (CQLTDatabaseException).
    void UpdateTagFeed(const IBPP::Database& db, CFeedUpdateInfo* info);

    // The channel's Feed row: keeps the stored log-in, refresh interval and flags, moves the stored
    // LastRefreshTime into PrevRefreshTime. Updates the channel object to what was written.
    void StoreRefreshedFeed(CFeedStore& store, const std::string& url, CFeed* feed);
    // A channel answered 304: its row as an unchanged document leaves it (refresh times, no error),
    // its items untouched and counted again.
    void StoreNotModified(CFeedStore& store, CFeedUpdateInfo* info);
    // Writes the validators (empty: none) with the channel's row, in the store's transaction; nothing
    // when the database has no such columns.
    static void StoreValidators(CFeedStore& store, const std::string& url, const FeedValidators& validators);
    // One Item row, keyed by the channel URL and the GUID; keeps the user's state of a stored item.
    // A new item is queued for the full-text index. Throws CQLTDatabaseException. `key` is the row's
    // key (MakeItemID) when the caller has it already.
    void StoreItem(CFeedStore& store, CFeed* feed, const std::string& guid, const std::string& link,
                   const std::string& category, const std::string& title, const std::string& author,
                   const std::string& comments, const std::string& description, const std::string& content,
                   CTime pubDate, uint32_t flags, const std::string& key = {});
    // One Enclosure row, keyed by the item GUID and the enclosure URL; stored flags are kept. `key`
    // is the row's key (MakeEnclosureID) when the caller has it already.
    void StoreEnclosure(CFeedStore& store, const std::string& feedURL, const std::string& guid,
                        const std::string& url, const std::string& contentType, int64_t contentLength,
                        int64_t duration, int32_t bitRate, uint32_t flags, const std::string& key = {});

    // ---- storage operations of the user's commands (FeedManagerStorage.cpp) -------------------

    // The items stored since the channel's previous refresh, appended to `items` (the caller owns them).
    void UpdateFeed(const IBPP::Database& db, const std::string& url,
                    std::vector<std::unique_ptr<CFeedItem>>& items);
    // Stores what the user can change about a channel, keeping its refresh times.
    void SaveFeed(const IBPP::Database& db, CFeed* feed);
    // Marks read items (when asked) and items older than `maxAgeDays` days (when > 0) as removed.
    // Returns the URLs the removed items are stored under (channels, web searches, tags), each once.
    std::vector<std::string> CleanupItems(const IBPP::Database& db, bool removeRead, int maxAgeDays);
    // The device ids bound to the channel, appended in stored order.
    void GetFeedDevices(const IBPP::Database& db, const std::string& url, std::vector<std::string>& devices);
    // Replaces the channel's device list.
    void SetFeedDevices(const IBPP::Database& db, const std::string& url, const std::vector<std::string>& devices);
    // Adds the seconds to the viewing time of the channel's item.
    void SetItemViewedDuration(const IBPP::Database& db, const std::string& feedURL, const std::string& guid,
                               int32_t seconds);
    // Records a link followed from an item, once.
    void AddFollowedLink(const IBPP::Database& db, const std::string& guid, const std::string& link);
    // Fills `item` from the channel's stored item; leaves it unchanged when there is none.
    void GetItemByGUID(const IBPP::Database& db, const std::string& feedURL, const std::string& guid,
                       CFeedItem& item);
    int GetSearchItemCount(const IBPP::Database& db, const std::string& url);
    int GetTagItemCount(const IBPP::Database& db, const std::string& url);
    // The link for an item's comments: its comments link, else its permanent-link GUID, else its
    // link, else its channel's URL; "" when the item is unknown.
    std::string GetItemLinks(const IBPP::Database& db, const std::string& feedURL, const std::string& guid);
    // Sets or clears channel flags (FEED_VIEWED also stamps the stored last-viewed time) and
    // recounts; returns the new flags, 0 for a URL not in the map.
    uint32_t SetFeedViewed(const IBPP::Database& db, const std::string& url, uint32_t bits, bool set);
    // Sets or clears flags of every item of the channel, then recounts it.
    void SetFeedItemFlags(const IBPP::Database& db, const std::string& url, uint32_t bits, bool set);
    // Sets or clears flags of one item; reading it counts a viewing.
    void SetItemViewed(const IBPP::Database& db, CFeedItem* item, uint32_t bits, bool set);
    // Sets or clears flags of the items (in their rows and in memory), in one transaction, and
    // recounts the channels they are stored under; returns those channels, each once.
    std::vector<CFeed*> SetItemsFlags(const IBPP::Database& db, const std::vector<CFeedItem*>& items, uint32_t bits,
                                      bool set);
    // Unsubscribes the channel and marks it removed, in its row and in memory.
    void RemoveFeed(const IBPP::Database& db, const std::string& url);
    void RemoveSearch(const IBPP::Database& db, CSearchFeed* search);
    void RemoveAllTagItems(const IBPP::Database& db, const std::string& url);

private:
    // Reads the Feed columns of a row into the object; the first column read is `first`, in the order
    // FeedLink .. ErrorMessage of the start-up query (Flags included).
    static void ReadFeedColumns(IBPP::IStatement& st, int first, CFeed& feed);
    // The counting query, adding to the counters; throws the library's exception.
    static void AddItemCounts(const IBPP::Database& db, const IBPP::Transaction& tr, CFeed& feed);
    static void AddItemCounts(CFeedStore& store, CFeed& feed);
    // The same counts for every channel of `feeds` at once, with two reads in all.
    static void AddAllItemCounts(const IBPP::Database& db, const IBPP::Transaction& tr,
                                 std::vector<std::unique_ptr<CFeed>>& feeds, const std::atomic<bool>* stop);
    // The rows of what was read of the record's document, with the parser's failure texts.
    void StoreRead(CFeedStore& store, CFeedUpdateInfo* info, const CFeedDocumentRead& read);
    // Creates a channel object of the class its stored flags, or the caller's kind, ask for.
    static std::unique_ptr<CFeed> MakeFeedOfKind(int kind, const std::string& url);
    // Runs `work` on a working copy of the record's channel in one write transaction of `db`, commits
    // when it returns (rerunning the whole on a transient conflict), indexes the new items and then
    // copies what was parsed to the channel under the lock. A failure rolls back and passes on.
    void StoreOnWorkingCopy(const IBPP::Database& db, CFeedUpdateInfo* info,
                            const std::function<void(CFeedStore&, CFeedUpdateInfo&)>& work);
    // The map's object of the URL or null; the caller holds the lock.
    CFeed* Lookup(const std::string& url) const;
    // The refresh thread's procedure: while the run event is set, posts NOTIFY_REFRESH_ALL every
    // FeedRefreshInterval minutes and NOTIFY_REFRESH_TICK every minute.
    void RefreshThread();
    // Waits up to `ms` for the run event to be cleared; true while it stays set.
    bool WaitWhileRunning(int ms);

    CQLTDoc* m_pDoc;                      // not owned
    IFeedLoadHandler* m_pHandler = nullptr; // receives the finished loads; not owned
    FeedClock m_clock;                    // empty: the system time
    int m_pollMs = 1000;                  // the refresh thread's pause between looks at the clock
    FeedLoadLimits m_loadLimits;
    std::shared_ptr<CByteBudget> m_documentBudget = std::make_shared<CByteBudget>(kDocumentBudget);
    // The channel loads queued or running, shared with their tasks.
    std::shared_ptr<CPendingFeedLoads> m_pendingLoads = std::make_shared<CPendingFeedLoads>();
    CTaskPool m_pool{kPoolName};          // runs CFeedLoadTask, CSearchLoadTask, CTagLoadTask
    CFeedsDoc* m_pFeedsDoc = nullptr;     // the channels list, not owned
    CFeedsDoc* m_pTagsDoc = nullptr;      // the tags list, not owned
    std::thread m_refreshThread;          // from Initialize to Shutdown
    std::unordered_map<std::string, std::unique_ptr<CFeed>> m_feeds; // by FeedURL; owns the channels
    // The local searches queued so far, by URL; never in m_feeds. Guarded by m_lock.
    std::unordered_map<std::string, std::unique_ptr<CSearchFeed>> m_localSearches;

    // The run event (manual reset, created set): the refresh thread runs while it is set.
    mutable std::mutex m_runLock;
    std::condition_variable m_runChanged;
    bool m_runEvent = true;

    // Guards m_feeds and the in-memory state of the channels in it; re-entrant.
    std::recursive_mutex m_lock;
};

// Loads a fetched channel document as channel loads do: as CXMLDoc::LoadBytes, except that its items
// stay out of the tree and the bytes are kept (with `hold`), so that the store reads the items one at a
// time (a document that is no channel keeps only its root element). Throws CXMLDocException.
void LoadFeedDocument(CXMLDoc& document, std::string bytes, const std::string& charset,
                      std::shared_ptr<void> hold = {});

// Queries on a loaded feed document, by its root element's local name ("rss", "RDF" or "feed",
// case counts). Throw CXMLDocException for a document without a root element.
bool IsFeedDocument(const CXMLDoc& document);
std::string GetFeedTitle(const CXMLDoc& document);
std::string GetFeedDescription(const CXMLDoc& document);
