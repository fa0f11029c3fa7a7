// The channel manager's life cycle, its start-up load of every channel, the lookup of one channel,
// the run-time state word and the item counts.
#include "channels/FeedManager.h"

#include <chrono>

#include <sys/resource.h>
#include <unistd.h>

#include "channels/FeedPassword.h"
#include "channels/FeedStore.h"
#include "core/ErrorReport.h"
#include "core/MainWindow.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "core/StageTimes.h"

namespace {

// Every channel not marked removed, with the columns that ReadFeedColumns reads from column 2 on.
constexpr const char* kSelectAllFeeds =
    "SELECT FeedURL, FeedLink, PrevRefreshTime, LastRefreshTime, LastViewedTime, Category, Title, Description, "
    "Language, Copyright, ManagingEditor, WebMaster, PubDate, LastBuildDate, FeedGenerator, Rating, Docs, "
    "ImageURL, TTL, FeedUserID, FeedPassword, RefreshInterval, Flags, ErrorMessage FROM Feed "
    "WHERE BIN_AND(Flags, ?) = 0";
constexpr int kSelectAllFlagsColumn = 23;

// One channel by its URL, whatever its flags; ReadFeedColumns reads from column 1 on.
constexpr const char* kSelectFeed =
    "SELECT FeedLink, PrevRefreshTime, LastRefreshTime, LastViewedTime, Category, Title, Description, "
    "Language, Copyright, ManagingEditor, WebMaster, PubDate, LastBuildDate, FeedGenerator, Rating, Docs, "
    "ImageURL, TTL, FeedUserID, FeedPassword, RefreshInterval, Flags, ErrorMessage FROM Feed WHERE FeedURL = ?";

// The counts of a channel in one pass over its items (items marked removed left out): the items, the
// unread ones, their enclosures, and the enclosures of the unread ones. An enclosure row names its
// channel, so items of other channels with the same GUID (search and tag channels hold the same GUIDs)
// bring none here; its channel is compared as an expression ("|| ''") so that the engine finds the
// enclosures by the GUID index alone instead of also walking the channel's whole FeedURL index for
// every item. Parameters: the read bit twice, the channel URL, the removed bit.
constexpr const char* kCountItems =
    "SELECT COUNT(*), SUM(IIF(BIN_AND(Flags, ?) = 0, 1, 0)), SUM(Enclosures), "
    "SUM(IIF(BIN_AND(Flags, ?) = 0, Enclosures, 0)) FROM "
    "(SELECT Item.Flags, (SELECT COUNT(*) FROM Enclosure WHERE Enclosure.ItemGUID = Item.ItemGUID "
    "AND Enclosure.FeedURL || '' = Item.FeedURL) AS Enclosures "
    "FROM Item WHERE Item.FeedURL = ? AND BIN_AND(Item.Flags, ?) = 0) AS Counted";

// The start-up load counts every channel at once: one pass over the enclosures and one over the items,
// in their stored order, joined here by channel and GUID (counting each channel through its index took
// the engine about a second for a thousand channels and 100,000 items). The same counts as kCountItems:
// an item without flags is left out there too (its flag tests are NULL).
constexpr const char* kAllEnclosureKeys = "SELECT FeedURL, ItemGUID FROM Enclosure";
constexpr const char* kAllItemFlags = "SELECT FeedURL, ItemGUID, Flags FROM Item";

constexpr const char* kSelectFeedFailure = "Exception selecting feed.";

uint32_t ReadFlags(IBPP::IStatement& st, int column)
{
    int32_t flags = 0;
    st.Get(column, flags);
    return static_cast<uint32_t>(flags);
}

} // namespace

CFeedManager::CFeedManager(CQLTDoc* owner) : m_pDoc(owner) {}

CFeedManager::~CFeedManager()
{
    if (m_refreshThread.joinable() || m_pool.IsStarted())
        Shutdown();
    std::lock_guard lock(m_lock);
    m_feeds.clear();
}

// ---- life cycle

void CFeedManager::Initialize(const std::atomic<bool>* stop)
{
    auto stopped = [stop] { return stop && stop->load(); };
    int threads = kDefaultThreadCount;
    if (CQLTApp* app = GetQLTApp())
        threads = app->GetSettings().GetInt("MaxFeedThreads", kDefaultThreadCount);
    // When the loads of a refresh are all done, the items they added to the full-text index are
    // written to its folder together.
    m_pool.SetIdleHandler([] {
        CQLTApp* app = GetQLTApp();
        if (CQLTDatabase* manager = app ? app->GetDatabaseManager() : nullptr) {
            CStageTimes::Scope timed("index commit");
            manager->CommitIndex();
        }
    });
    m_pool.Start(threads > 0 ? static_cast<unsigned>(threads) : 1u);

    // The rows and their counts are read without the lock, so the window's thread, which may look
    // channels up meanwhile, never waits for the whole load; the lock is held for the merge only.
    std::vector<std::unique_ptr<CFeed>> loaded;
    RunGuarded("CFeedManager::Initialize", 3, kSelectFeedFailure, [&] {
        CQLTApp* app = GetQLTApp();
        CQLTDatabase* manager = app ? app->GetDatabaseManager() : nullptr;
        if (!manager)
            throw CQLTDatabaseException("No database is open.");
        IBPP::Database db = manager->GetDatabase();
        IBPP::Transaction tr = NewReadTransaction(db);
        tr->Start();
        IBPP::Statement st = NewStatement(db, tr);
        st->Prepare(kSelectAllFeeds);
        st->Set(1, static_cast<int32_t>(FEED_REMOVED));
        st->Execute();
        while (!stopped() && st->Fetch()) {
            uint32_t flags = ReadFlags(*st, kSelectAllFlagsColumn);
            int kind = (flags & FEED_SEARCH) ? FEED_KIND_SEARCH : (flags & FEED_TAG) ? FEED_KIND_TAG : FEED_KIND_CHANNEL;
            std::unique_ptr<CFeed> feed = MakeFeedOfKind(kind, {});
            feed->Flags = flags;
            st->Get(1, feed->FeedURL);
            ReadFeedColumns(*st, 2, *feed);
            loaded.push_back(std::move(feed));
        }
        st->Close();
        if (!stopped())
            AddAllItemCounts(db, tr, loaded, stop);
        // Read only: the transaction ends without a commit when released.
    });
    {
        std::lock_guard lock(m_lock);
        // A channel already in the map keeps its object (others may point to it).
        for (std::unique_ptr<CFeed>& feed : loaded)
            m_feeds.try_emplace(feed->FeedURL, std::move(feed));
    }

    {
        std::lock_guard run(m_runLock);
        m_runEvent = true;
    }
    if (!m_refreshThread.joinable())
        m_refreshThread = std::thread([this] { RefreshThread(); });
}

void CFeedManager::Shutdown()
{
    m_pool.Stop();
    {
        std::lock_guard run(m_runLock);
        m_runEvent = false;
    }
    m_runChanged.notify_all();
    if (m_refreshThread.joinable())
        m_refreshThread.join();
}

bool CFeedManager::IsRunning() const
{
    std::lock_guard run(m_runLock);
    return m_runEvent;
}

bool CFeedManager::WaitWhileRunning(int ms)
{
    std::unique_lock run(m_runLock);
    m_runChanged.wait_for(run, std::chrono::milliseconds(ms), [this] { return !m_runEvent; });
    return m_runEvent;
}

void CFeedManager::RefreshThread()
{
    // Below the normal priority: Linux keeps a nice value per thread.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5);
    CTime lastRefresh = Now();
    CTime lastTick = lastRefresh;
    while (IsRunning()) {
        int minutes = 60;
        if (CQLTApp* app = GetQLTApp())
            minutes = app->GetSettings().GetInt("FeedRefreshInterval", 60);
        CTime now = Now();
        if (minutes > 0 && (now - lastRefresh).GetTotalSeconds() > int64_t(minutes) * 60) {
            lastRefresh = now;
            PostToMainWindow(WM_QLT_REFRESH_EVENT, NOTIFY_REFRESH_ALL, 0);
        }
        if ((now - lastTick).GetTotalSeconds() > 60) {
            lastTick = now;
            PostToMainWindow(WM_QLT_REFRESH_EVENT, NOTIFY_REFRESH_TICK, 0);
        }
        if (!WaitWhileRunning(m_pollMs))
            break;
    }
}

// ---- pool and lists

void CFeedManager::CancelAllTasks()
{
    m_pool.CancelAll();
}

void CFeedManager::SetFeedsDocument(CFeedsDoc* feedsDoc, bool cancelFirst)
{
    if (cancelFirst)
        CancelAllTasks();
    m_pFeedsDoc = feedsDoc;
}

void CFeedManager::SetTagsDocument(CFeedsDoc* tagsDoc, bool cancelFirst)
{
    if (cancelFirst)
        CancelAllTasks();
    m_pTagsDoc = tagsDoc;
}

void CFeedManager::SetThreadCount(unsigned count)
{
    m_pool.SetThreadCount(count);
}

// ---- the channel map

std::unique_ptr<CFeed> CFeedManager::MakeFeedOfKind(int kind, const std::string& url)
{
    switch (kind) {
    case FEED_KIND_SEARCH:
        return url.empty() ? std::make_unique<CSearchFeed>() : std::make_unique<CSearchFeed>(url, std::string(), 0);
    case FEED_KIND_TAG:
        return url.empty() ? std::make_unique<CTagFeed>() : std::make_unique<CTagFeed>(url);
    default:
        return std::make_unique<CFeed>(url);
    }
}

CFeed* CFeedManager::Lookup(const std::string& url) const
{
    auto it = m_feeds.find(url);
    return it == m_feeds.end() ? nullptr : it->second.get();
}

CFeed* CFeedManager::FindFeed(const std::string& url)
{
    std::lock_guard lock(m_lock);
    return Lookup(url);
}

void CFeedManager::ForgetLibraryItems(const std::vector<CLibraryItem*>& leaving)
{
    const std::unordered_set<const CLibraryItem*> gone(leaving.begin(), leaving.end());
    std::lock_guard lock(m_lock);
    for (auto& [url, feed] : m_feeds)
        feed->ForgetLibraryItems(gone);
    for (auto& [query, search] : m_localSearches)
        search->ForgetLibraryItems(gone);
}

size_t CFeedManager::GetFeedCount()
{
    std::lock_guard lock(m_lock);
    return m_feeds.size();
}

void CFeedManager::ReadFeedColumns(IBPP::IStatement& st, int c, CFeed& feed)
{
    st.Get(c + 0, feed.FeedLink);
    st.Get(c + 1, feed.PrevRefreshTime);
    st.Get(c + 2, feed.LastRefreshTime);
    st.Get(c + 3, feed.LastViewedTime);
    st.Get(c + 4, feed.Category);
    st.Get(c + 5, feed.Title);
    st.Get(c + 6, feed.Description);
    st.Get(c + 7, feed.Language);
    st.Get(c + 8, feed.Copyright);
    st.Get(c + 9, feed.ManagingEditor);
    st.Get(c + 10, feed.WebMaster);
    st.Get(c + 11, feed.PubDate);
    st.Get(c + 12, feed.LastBuildDate);
    st.Get(c + 13, feed.FeedGenerator);
    st.Get(c + 14, feed.Rating);
    st.Get(c + 15, feed.Docs);
    st.Get(c + 16, feed.ImageURL);
    st.Get(c + 17, feed.TTL);
    st.Get(c + 18, feed.FeedUserID);
    std::string password;
    if (!st.Get(c + 19, password))
        feed.FeedPassword = UnprotectFeedPassword(password);
    st.Get(c + 20, feed.RefreshInterval);
    feed.Flags = ReadFlags(st, c + 21);
    st.Get(c + 22, feed.ErrorMessage);
}

CFeed* CFeedManager::LoadFeed(const IBPP::Database& db, const IBPP::Transaction& tr, const std::string& url,
                              int kind)
{
    std::lock_guard lock(m_lock);
    if (CFeed* known = Lookup(url))
        return known;

    CFeed* feed = nullptr;
    RunGuarded("CFeedManager::LoadFeed", 3, kSelectFeedFailure, [&] {
        // In the map at once, before anything is read: a failure below still leaves it there.
        feed = m_feeds.emplace(url, MakeFeedOfKind(kind, url)).first->second.get();
        IBPP::Statement st = NewStatement(db, tr);
        st->Prepare(kSelectFeed);
        st->Set(1, url);
        st->Execute();
        if (st->Fetch()) {
            ReadFeedColumns(*st, 1, *feed);
            st->Close();
            AddItemCounts(db, tr, *feed);
        }
    });
    return feed;
}

CFeed* CFeedManager::GetFeed(const IBPP::Database& db, const std::string& url, int kind)
{
    // A channel of the map costs no transaction (refresh-all looks every channel up).
    if (CFeed* known = FindFeed(url))
        return known;
    IBPP::Transaction tr = NewReadTransaction(db);
    tr->Start();
    CFeed* feed = LoadFeed(db, tr, url, kind);
    tr->Commit();
    return feed;
}

uint32_t CFeedManager::GetFeedFlags(const IBPP::Database& db, const std::string& url)
{
    CFeed* feed = GetFeed(db, url, FEED_KIND_CHANNEL);
    if (!feed)
        return 0;
    std::lock_guard lock(m_lock);
    return feed->Flags;
}

// ---- run-time state

uint32_t CFeedManager::GetFeedState(const std::string& url)
{
    std::lock_guard lock(m_lock);
    CFeed* feed = Lookup(url);
    return feed ? feed->State : 0;
}

uint32_t CFeedManager::SetFeedState(const std::string& url, uint32_t bits, bool set)
{
    std::lock_guard lock(m_lock);
    CFeed* feed = Lookup(url);
    if (!feed)
        return 0;
    feed->State = set ? (feed->State | bits) : (feed->State & ~bits);
    return feed->State;
}

// ---- counts

void CFeedManager::AddItemCounts(CFeedStore& store, CFeed& feed)
{
    IBPP::IStatement& st = store.Statement(kCountItems);
    st.Set(1, static_cast<int32_t>(ITEM_READ));
    st.Set(2, static_cast<int32_t>(ITEM_READ));
    st.Set(3, feed.FeedURL);
    st.Set(4, static_cast<int32_t>(ITEM_REMOVED));
    st.Execute();
    int64_t counts[4] = {}; // the sums are NULL when no item was counted
    if (st.Fetch()) {
        for (int i = 0; i < 4; ++i)
            st.Get(i + 1, counts[i]);
        st.Close();
    }
    feed.ItemCount += static_cast<int32_t>(counts[0]);
    feed.UnreadItemCount += static_cast<int32_t>(counts[1]);
    feed.EnclosureCount += static_cast<int32_t>(counts[2]);
    feed.UnreadEnclosureCount += static_cast<int32_t>(counts[3]);
}

void CFeedManager::AddAllItemCounts(const IBPP::Database& db, const IBPP::Transaction& tr,
                                    std::vector<std::unique_ptr<CFeed>>& feeds, const std::atomic<bool>* stop)
{
    auto stopped = [stop] { return stop && stop->load(); };
    // A channel's URL and an item's GUID, as one key.
    auto key = [](std::string_view feedURL, std::string_view guid) {
        std::string joined;
        joined.reserve(feedURL.size() + 1 + guid.size());
        joined.append(feedURL).push_back('\0');
        joined.append(guid);
        return joined;
    };
    std::unordered_map<std::string, int32_t> enclosures; // by channel and GUID
    std::string feedURL, guid;
    {
        IBPP::Statement st = NewStatement(db, tr);
        st->Execute(kAllEnclosureKeys);
        while (!stopped() && st->Fetch()) {
            st->Get(1, feedURL);
            st->Get(2, guid);
            ++enclosures[key(feedURL, guid)];
        }
    }
    std::unordered_map<std::string_view, CFeed*> byURL;
    for (std::unique_ptr<CFeed>& feed : feeds)
        byURL.emplace(feed->FeedURL, feed.get());
    IBPP::Statement st = NewStatement(db, tr);
    st->Execute(kAllItemFlags);
    while (!stopped() && st->Fetch()) {
        st->Get(1, feedURL);
        const auto feed = byURL.find(feedURL);
        int32_t flags = 0;
        if (feed == byURL.end() || st->Get(3, flags) || (flags & ITEM_REMOVED))
            continue;
        st->Get(2, guid);
        const auto found = enclosures.find(key(feedURL, guid));
        const int32_t count = found == enclosures.end() ? 0 : found->second;
        const bool unread = !(flags & ITEM_READ);
        CFeed& counted = *feed->second;
        counted.ItemCount += 1;
        counted.EnclosureCount += count;
        if (unread) {
            counted.UnreadItemCount += 1;
            counted.UnreadEnclosureCount += count;
        }
    }
}

// The counting statement is prepared once per attachment (the thread's statement cache), not for
// every channel counted: the channel tree recounts after every load.
void CFeedManager::AddItemCounts(const IBPP::Database& db, const IBPP::Transaction& tr, CFeed& feed)
{
    CFeedStore store(db, tr, GetThreadStatementCache(db));
    AddItemCounts(store, feed);
}

void CFeedManager::CountItems(const IBPP::Database& db, const IBPP::Transaction& tr, CFeed* feed)
{
    CFeedStore store(db, tr, GetThreadStatementCache(db));
    CountItems(store, feed);
}

void CFeedManager::CountItems(CFeedStore& store, CFeed* feed)
{
    if (!feed)
        return;
    feed->ItemCount = feed->EnclosureCount = feed->UnreadItemCount = feed->UnreadEnclosureCount = 0;
    if (auto counts = store.NewChannelCounts(feed->FeedURL)) {
        // A channel stored for the first time: the store wrote every row it has.
        feed->ItemCount = (*counts)[0];
        feed->UnreadItemCount = (*counts)[1];
        feed->EnclosureCount = (*counts)[2];
        feed->UnreadEnclosureCount = (*counts)[3];
        return;
    }
    try {
        AddItemCounts(store, *feed);
    } catch (const IBPP::Exception&) {
        // The counters stay at 0.
    }
}
