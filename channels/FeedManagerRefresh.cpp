// Refresh scheduling and the load queue: which channels are fetched and when, each decision turned
// into a load task on the manager's pool.
#include <map>

#include "channels/FeedLoadTask.h"
#include "channels/FeedManager.h"
#include "channels/FeedUpdateInfo.h"
#include "channels/FeedsDoc.h"
#include "channels/SearchLoadTask.h"
#include "channels/TagLoadTask.h"
#include "core/MainWindow.h"
#include "core/QLTDatabase.h"

namespace {

void SendRefreshCount(size_t count)
{
    SendToMainWindow(WM_QLT_STATUS_EVENT, NOTIFY_REFRESH_COUNT, static_cast<LPARAM>(count));
}

// The main window learns of a load before any later event of it can arrive.
void SendLoadQueued(CFeed* feed, const CXMLDoc& document, int loadMode)
{
    if (!GetMainWindowSink())
        return;
    auto info = std::make_unique<CFeedUpdateInfo>(feed, document, loadMode);
    SendToMainWindow(WM_QLT_TASK_EVENT, NOTIFY_FEED_LOAD_QUEUED, reinterpret_cast<LPARAM>(info.release()));
}

} // namespace

void CFeedManager::SetClock(FeedClock clock, int pollMs)
{
    m_clock = std::move(clock);
    m_pollMs = pollMs > 0 ? pollMs : 1000;
}

void CFeedManager::RefreshFeed(const IBPP::Database& db, const std::string& url, int loadMode)
{
    if (!m_pendingLoads->Joins(url, loadMode))
        SendRefreshCount(1);
    QueueFeedLoad(db, url, loadMode);
}

void CFeedManager::RefreshAllFeeds(const IBPP::Database& db, int loadMode)
{
    // A URL met twice (listed and subscribed) is queued once.
    std::map<std::string, std::string> gathered;
    if (loadMode != 0 && m_pFeedsDoc && m_pFeedsDoc->HasRoot()) {
        std::vector<std::string> urls;
        m_pFeedsDoc->GetFeedURLs(urls);
        for (std::string& url : urls)
            if (!url.empty())
                gathered.emplace(url, url);
    }
    try {
        IBPP::Transaction tr = NewReadTransaction(db);
        tr->Start();
        IBPP::Statement st = NewStatement(db, tr);
        st->Prepare("SELECT FeedURL FROM Feed WHERE BIN_AND(Flags, ?) <> 0");
        st->Set(1, static_cast<int32_t>(FEED_SUBSCRIBED));
        st->Execute();
        std::string url;
        while (st->Fetch()) {
            st->Get(1, url);
            gathered.emplace(url, url);
        }
    } catch (const IBPP::Exception&) {
        // Refresh what was gathered so far.
    } catch (const CException&) {
    }
    if (gathered.empty())
        return;
    // A channel whose load is queued or running joins it: only the others are counted.
    size_t queued = 0;
    for (const auto& [url, same] : gathered)
        queued += !m_pendingLoads->Joins(url, loadMode);
    if (queued > 0)
        SendRefreshCount(queued);
    for (const auto& [url, same] : gathered)
        QueueFeedLoad(db, url, loadMode);
}

void CFeedManager::RefreshDueFeeds(const IBPP::Database& db)
{
    const CTime now = Now();
    try {
        IBPP::Transaction tr = NewReadTransaction(db);
        tr->Start();
        IBPP::Statement st = NewStatement(db, tr);
        st->Prepare("SELECT FeedURL, LastRefreshTime, RefreshInterval, Flags FROM Feed "
                    "WHERE RefreshInterval > 0 AND BIN_AND(Flags, ?) <> 0");
        st->Set(1, static_cast<int32_t>(FEED_SUBSCRIBED));
        st->Execute();
        std::string url;
        while (st->Fetch()) {
            CTime lastRefresh;
            int32_t interval = 0, flags = 0;
            st->Get(1, url);
            st->Get(2, lastRefresh);
            st->Get(3, interval);
            st->Get(4, flags);
            const uint32_t bits = static_cast<uint32_t>(flags);
            // Whole minutes since the last refresh, strictly more than the channel's interval.
            if ((bits & FEED_OWN_REFRESH) && (now - lastRefresh).GetTotalSeconds() / 60 > int64_t(interval))
                QueueFeedLoad(db, url, (bits & FEED_AUTO_DOWNLOAD) ? 3 : 2);
        }
        tr->Commit();
    } catch (const IBPP::Exception&) {
        // The loads queued before the failure stay.
    } catch (const CException&) {
    }
}

CXMLDoc CFeedManager::QueueFeedLoad(const IBPP::Database& db, const std::string& url, int loadMode)
{
    // A channel is fetched by one load at a time: a request for one whose load is queued or running
    // joins that load (Claim), so that repeated refreshes of a channel whose server does not answer
    // never fill the pool with fetches of it while other channels wait.
    CXMLDoc document;
    std::unique_ptr<CPendingFeedLoads::Ticket> ticket = m_pendingLoads->Claim(url, document, loadMode);
    if (!ticket)
        return document;
    CFeed* feed = GetFeed(db, url, FEED_KIND_CHANNEL);
    if (!feed)
        throw CQLTDatabaseException("Error loading feed [" + url + "].");

    SendLoadQueued(feed, document, loadMode);
    {
        std::lock_guard lock(m_lock);
        feed->Flags |= FEED_SUBSCRIBED;
    }
    m_pool.AddTask(new CFeedLoadTask(m_pHandler, feed, document, loadMode, m_loadLimits, &m_lock, m_documentBudget,
                                     std::move(ticket)));
    return document;
}

void CFeedManager::RefreshSearch(const IBPP::Database& db, const CSearchFeed& search)
{
    SendRefreshCount(1);
    QueueSearchLoad(db, search.FeedURL, search.GetQuery(), search.Flags);
}

void CFeedManager::RefreshTag(const IBPP::Database& db, const std::string& url, int loadMode)
{
    SendRefreshCount(1);
    QueueTagLoad(db, url, loadMode);
}

void CFeedManager::RefreshAllTags(const IBPP::Database& db, int loadMode)
{
    std::map<std::string, std::string> gathered;
    if (loadMode != 0 && m_pTagsDoc) {
        if (!m_pTagsDoc->HasRoot())
            return;
        std::vector<std::string> urls;
        m_pTagsDoc->GetFeedURLs(urls);
        for (std::string& url : urls)
            if (!url.empty())
                gathered.emplace(url, url);
    }
    if (gathered.empty())
        return;
    SendRefreshCount(gathered.size());
    for (const auto& [url, same] : gathered)
        QueueTagLoad(db, url, 1); // tag loads always carry mode 1
}

CSearchFeed* CFeedManager::GetLocalSearch(const std::string& query)
{
    auto made = std::make_unique<CSearchFeed>(query);
    std::lock_guard lock(m_lock);
    auto& kept = m_localSearches[made->FeedURL];
    if (!kept)
        kept = std::move(made);
    return kept.get();
}

CXMLDoc CFeedManager::QueueSearchLoad(const IBPP::Database& db, const std::string& url, const std::string& query,
                                      uint32_t flags)
{
    CXMLDoc document;
    CSearchFeed* search = nullptr;
    if (flags & FEED_LOCAL_SEARCH) {
        // Nothing is fetched and nothing enters the channel map; the object outlives the load's
        // records, which the main window reads after the task has ended.
        search = GetLocalSearch(query);
    } else {
        search = dynamic_cast<CSearchFeed*>(GetFeed(db, url, FEED_KIND_SEARCH));
        if (!search)
            throw CQLTDatabaseException("Error loading search [" + url + "].");
        std::lock_guard lock(m_lock);
        search->Query = query;
    }
    SendLoadQueued(search, document, 1);
    m_pool.AddTask(new CSearchLoadTask(m_pHandler, search, document, m_loadLimits));
    return document;
}

CXMLDoc CFeedManager::QueueTagLoad(const IBPP::Database& db, const std::string& url, int loadMode)
{
    CXMLDoc document;
    auto* tag = dynamic_cast<CTagFeed*>(GetFeed(db, url, FEED_KIND_TAG));
    if (!tag)
        throw CQLTDatabaseException("Error loading tag [" + url + "].");
    SendLoadQueued(tag, document, loadMode);
    m_pool.AddTask(new CTagLoadTask(m_pHandler, tag, url, document, loadMode, m_loadLimits));
    return document;
}
