// Refresh scheduling and the load queue against a real database and the loopback server: the
// refresh thread on a moved clock, the due check, refresh-all and its modes, and the order of the
// load events the main window sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "ChannelTestDatabase.h"
#include "LoadEventSink.h"
#include "channels/FeedLoadHandler.h"
#include "channels/FeedManager.h"
#include "channels/FeedsDoc.h"
#include "support/FeedFixture.h"
#include "support/HttpTestServer.h"
#include "support/SilentServer.h"

using namespace quillet::test;

namespace {

constexpr int64_t kStart = 1'700'000'000;

class FeedRefreshTest : public ::testing::Test {
protected:
    void SetUp() override { sink = LoadEventSink::Install(); }
    void TearDown() override
    {
        manager.Shutdown();
        LoadEventSink::Uninstall();
    }

    // A subscribed channel served at /<name>, stored with the given flags.
    std::string AddServedFeed(const std::string& name, uint32_t flags = FEED_SUBSCRIBED)
    {
        server.Serve("/" + name, {.body = MakeRssChannel(name, 2), .contentType = "text/xml"});
        std::string url = server.Url("/" + name);
        data.AddFeed(url, flags);
        return url;
    }
    // The load modes of the queued loads, by URL.
    std::map<std::string, int> QueuedModes()
    {
        std::map<std::string, int> modes;
        for (const LoadEvent& e : sink->Events())
            if (e.message == WM_QLT_TASK_EVENT && e.code == NOTIFY_FEED_LOAD_QUEUED)
                modes[e.url] = e.loadMode;
        return modes;
    }
    void WaitForLoads(int count) { ASSERT_TRUE(sink->WaitFor(WM_QLT_TASK_EVENT, NOTIFY_FEED_UPDATED, count)); }

    // A test's clock: the time it gives, and how often threads other than the test's have read it
    // since the test last set it.
    class TestClock {
    public:
        CTime Read()
        {
            std::lock_guard lock(m_lock);
            m_readsByOthers += std::this_thread::get_id() != m_test;
            return CTime(m_seconds);
        }
        void Set(int64_t seconds)
        {
            std::lock_guard lock(m_lock);
            m_seconds = seconds;
            m_readsByOthers = 0;
        }
        int ReadsByOthers()
        {
            std::lock_guard lock(m_lock);
            return m_readsByOthers;
        }

    private:
        std::mutex m_lock;
        int64_t m_seconds = kStart;
        int m_readsByOthers = 0;
        const std::thread::id m_test = std::this_thread::get_id();
    };

    // Sets the clock to kStart + seconds and waits until the refresh thread has made a whole pass at
    // that time. The thread reads the clock once a pass (and once more as it starts), so its third read
    // begins a pass that follows one which saw the time and posted what was due then.
    void MoveClockTo(int64_t seconds)
    {
        clock.Set(kStart + seconds);
        EXPECT_TRUE(WaitUntil([&] { return clock.ReadsByOthers() >= 3; }))
            << "the refresh thread never read the clock at " << seconds << " s";
    }

    ChannelTestDatabase data;
    HttpTestServer server;
    std::shared_ptr<LoadEventSink> sink;
    // It outlives the manager, whose refresh thread reads it until the manager is shut down after the
    // test.
    TestClock clock;
    CFeedManager manager{nullptr};
    CFeedLoadHandler handler{manager};
};

TEST_F(FeedRefreshTest, RefreshThreadPostsRefreshAllAfterTheIntervalAndTicksEveryMinute)
{
    manager.SetClock([&] { return clock.Read(); }, 2);
    data.app.GetSettings().SetInt("FeedRefreshInterval", 1);
    manager.Initialize();

    auto refreshes = [&] { return sink->Count(WM_QLT_REFRESH_EVENT, NOTIFY_REFRESH_ALL); };
    auto ticks = [&] { return sink->Count(WM_QLT_REFRESH_EVENT, NOTIFY_REFRESH_TICK); };

    // Each step waits for the thread to have seen its time: the thread may start, at its lowered
    // priority, long after Initialize has returned.
    MoveClockTo(0);
    EXPECT_EQ(refreshes(), 0) << "nothing at start-up";
    MoveClockTo(60);
    EXPECT_EQ(refreshes(), 0) << "exactly one interval is not enough: strictly more";
    EXPECT_EQ(ticks(), 0);
    MoveClockTo(61);
    EXPECT_EQ(refreshes(), 1);
    EXPECT_EQ(ticks(), 1);
    MoveClockTo(121);
    EXPECT_EQ(refreshes(), 1) << "measured from the last refresh";
    EXPECT_EQ(ticks(), 1);
    MoveClockTo(122);
    EXPECT_EQ(refreshes(), 2);
    EXPECT_EQ(ticks(), 2);

    // An interval of 0 turns the refresh off; the tick goes on.
    data.app.GetSettings().SetInt("FeedRefreshInterval", 0);
    MoveClockTo(1000);
    EXPECT_EQ(ticks(), 3);
    MoveClockTo(5000);
    EXPECT_EQ(ticks(), 4);
    EXPECT_EQ(refreshes(), 2);
    // A clock that goes back never fires the tick.
    MoveClockTo(100);
    EXPECT_EQ(ticks(), 4);
}

TEST_F(FeedRefreshTest, DueChannelsAreQueuedByTheirOwnIntervalAndFlags)
{
    manager.SetClock([&] { return clock.Read(); });
    const uint32_t own = FEED_SUBSCRIBED | FEED_OWN_REFRESH;
    struct Row {
        std::string name;
        uint32_t flags;
        int interval;
        int64_t minutesAgo;
        int expectedMode; // -1: not queued
    } rows[] = {
        {"due", own, 30, 31, 2},
        {"exactly", own, 30, 30, -1},        // 30 whole minutes are not more than 30
        {"auto", own | FEED_AUTO_DOWNLOAD, 30, 45, 3},
        {"noown", FEED_SUBSCRIBED, 30, 500, -1},
        {"nointerval", own, 0, 500, -1},
        {"unsubscribed", FEED_OWN_REFRESH, 30, 500, -1},
    };
    for (const Row& row : rows) {
        std::string url = AddServedFeed(row.name, row.flags);
        data.Exec("UPDATE Feed SET RefreshInterval = ?, LastRefreshTime = ? WHERE FeedURL = ?", int32_t(row.interval),
                  CTime(kStart - row.minutesAgo * 60 - 59), url); // 59 s short of the next whole minute
    }
    manager.Initialize();
    manager.SetLoadHandler(&handler);
    manager.RefreshDueFeeds(data.Db());
    WaitForLoads(2);

    std::map<std::string, int> modes = QueuedModes();
    for (const Row& row : rows) {
        auto it = modes.find(server.Url("/" + row.name));
        EXPECT_EQ(it == modes.end() ? -1 : it->second, row.expectedMode) << row.name;
    }
    EXPECT_EQ(sink->Count(WM_QLT_STATUS_EVENT, NOTIFY_REFRESH_COUNT), 0) << "due loads send no count";
}

TEST_F(FeedRefreshTest, RefreshAllGathersEachChannelOnceAndModeZeroIgnoresTheList)
{
    std::string a = AddServedFeed("a");
    std::string b = AddServedFeed("b");
    AddServedFeed("unsubscribed", 0);
    server.Serve("/listed", {.body = MakeRssChannel("listed", 1), .contentType = "text/xml"});
    std::string listed = server.Url("/listed");

    CFeedsDoc list;
    CFeedsDoc::CreateDocument(list);
    CFeedsDoc::CreateOutline(list.GetBody(), "A", a);      // also subscribed: queued once
    CFeedsDoc::CreateOutline(list.GetBody(), "Listed", listed);
    CFeedsDoc::CreateOutline(list.GetBody(), "Empty", std::string());
    manager.SetFeedsDocument(&list, false);
    manager.Initialize();
    manager.SetLoadHandler(&handler);

    // Mode 0, the automatic refresh: the subscribed rows only.
    manager.RefreshAllFeeds(data.Db(), 0);
    WaitForLoads(2);
    EXPECT_EQ(QueuedModes(), (std::map<std::string, int>{{a, 0}, {b, 0}}));
    std::vector<LoadEvent> events = sink->Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].message, WM_QLT_STATUS_EVENT);
    EXPECT_EQ(events[0].code, NOTIFY_REFRESH_COUNT);
    EXPECT_EQ(events[0].value, 2);
    EXPECT_TRUE(events[0].sent);

    // Mode 1, the refresh command: the list's URLs too, each once.
    sink->Clear();
    manager.RefreshAllFeeds(data.Db(), 1);
    WaitForLoads(3);
    EXPECT_EQ(QueuedModes(), (std::map<std::string, int>{{a, 1}, {b, 1}, {listed, 1}}));
    EXPECT_EQ(sink->Events()[0].value, 3);
    EXPECT_EQ(manager.FindFeed(listed)->Flags & FEED_SUBSCRIBED, FEED_SUBSCRIBED) << "queued means subscribed";

    // Mode 3 (the download commands) travels to the handler unchanged; a single refresh sends a count of 1.
    sink->Clear();
    manager.RefreshFeed(data.Db(), b, 3);
    WaitForLoads(1);
    EXPECT_EQ(sink->Events()[0].value, 1);
    EXPECT_EQ(sink->EventsOf(b).back().loadMode, 3);
}

TEST_F(FeedRefreshTest, RefreshAllWithNothingToLoadSendsNothing)
{
    CFeedsDoc empty; // no root element
    manager.SetFeedsDocument(&empty, false);
    manager.Initialize();
    manager.RefreshAllFeeds(data.Db(), 1);
    EXPECT_TRUE(sink->Events().empty());
}

TEST_F(FeedRefreshTest, LoadEventsComeQueuedThenStartedThenLoaded)
{
    std::string url = AddServedFeed("news");
    manager.Initialize();
    manager.SetLoadHandler(&handler);
    // The queued event is sent while nothing of the load is in the pool yet.
    size_t queuedWhileSending = 99;
    sink->onSend = [&](unsigned message, WPARAM code) {
        if (message == WM_QLT_TASK_EVENT && code == NOTIFY_FEED_LOAD_QUEUED)
            queuedWhileSending = manager.GetTaskPool().GetQueueLength();
    };
    manager.QueueFeedLoad(data.Db(), url, 1);
    WaitForLoads(1);

    std::vector<LoadEvent> events = sink->EventsOf(url);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].code, NOTIFY_FEED_LOAD_QUEUED);
    EXPECT_TRUE(events[0].sent);
    EXPECT_EQ(events[1].code, NOTIFY_FEED_LOAD_STARTED);
    EXPECT_FALSE(events[1].sent);
    EXPECT_EQ(events[2].code, NOTIFY_FEED_UPDATED);
    EXPECT_EQ(events[2].errorText, "");
    EXPECT_EQ(queuedWhileSending, 0u);
    EXPECT_EQ(manager.FindFeed(url)->ItemCount, 2);
}

// The new items of a refresh of many channels go to the full-text index together: written to its
// folder when the last load is done, and found by a search made as soon as the loads are reported
// done, whether the index has written them yet or not.
TEST_F(FeedRefreshTest, ItemsOfARefreshAreWrittenToTheIndexWhenItEndsAndFoundRightAfterIt)
{
    constexpr int kChannels = 40;
    auto serve = [&](int items) {
        for (int i = 0; i < kChannels; ++i) {
            const std::string name = "channel" + std::to_string(i);
            server.Serve("/" + name, {.body = MakeRssChannel(name, items), .contentType = "text/xml"});
        }
    };
    serve(10);
    for (int i = 0; i < kChannels; ++i)
        data.AddFeed(server.Url("/channel" + std::to_string(i)), FEED_SUBSCRIBED);
    manager.Initialize();
    manager.SetLoadHandler(&handler);
    CFullTextIndex& index = data.Manager().GetIndex();

    manager.RefreshAllFeeds(data.Db(), 0);
    WaitForLoads(kChannels);
    WaitUntil([&] { return index.PendingCount() == 0; });
    EXPECT_EQ(index.PendingCount(), 0u) << "the end of the refresh left its items uncommitted";
    EXPECT_EQ(index.CountHits("Title:episode"), kChannels * 10);

    // Ten more items a channel: each is found by the first search after the loads are done.
    serve(20);
    sink->Clear();
    manager.RefreshAllFeeds(data.Db(), 0);
    WaitForLoads(kChannels);
    EXPECT_EQ(index.CountHits("Title:episode"), kChannels * 20);
    EXPECT_EQ(index.CountHits("Title:\"episode 19 of channel39\""), 1);
}

TEST_F(FeedRefreshTest, CancelPostsAtOnceAndARunningFetchStillEndsWithItsResult)
{
    std::string url = AddServedFeed("news");
    std::string other = AddServedFeed("other");
    server.Serve("/slow", {.body = MakeRssChannel("slow", 1), .contentType = "text/xml", .delayMs = 20000});
    std::string slow = server.Url("/slow");
    data.AddFeed(slow, FEED_SUBSCRIBED);
    data.app.GetSettings().SetInt("MaxFeedThreads", 1);
    manager.Initialize();
    manager.SetLoadHandler(&handler);

    manager.QueueFeedLoad(data.Db(), slow, 1);
    ASSERT_TRUE(sink->WaitFor(WM_QLT_TASK_EVENT, NOTIFY_FEED_LOAD_STARTED, 1));
    manager.QueueFeedLoad(data.Db(), url, 1); // waits behind the slow one on the only worker
    manager.QueueFeedLoad(data.Db(), other, 2);
    manager.CancelAllTasks();
    // The cancel events are there when the cancel returns.
    EXPECT_EQ(sink->Count(WM_QLT_TASK_EVENT, NOTIFY_FEED_LOAD_CANCELLED), 3);

    WaitForLoads(1);
    std::vector<LoadEvent> queued = sink->EventsOf(url);
    std::vector<LoadEvent> queuedOther = sink->EventsOf(other);
    ASSERT_EQ(queued.size(), 2u) << "a cancelled queued load never starts";
    ASSERT_EQ(queuedOther.size(), 2u) << "a cancelled queued load never starts";
    EXPECT_EQ(queued[1].code, NOTIFY_FEED_LOAD_CANCELLED);
    EXPECT_EQ(queuedOther[1].code, NOTIFY_FEED_LOAD_CANCELLED);
    EXPECT_EQ(queuedOther[1].loadMode, 2);
    EXPECT_FALSE(queued[1].updateFollows || queuedOther[1].updateFollows) << "their cancellation is their end";
    EXPECT_EQ(server.Hits("/news") + server.Hits("/other"), 0);

    std::vector<LoadEvent> running = sink->EventsOf(slow);
    ASSERT_EQ(running.size(), 4u);
    EXPECT_EQ(running[2].code, NOTIFY_FEED_LOAD_CANCELLED);
    EXPECT_TRUE(running[2].updateFollows);
    EXPECT_EQ(running[3].code, NOTIFY_FEED_UPDATED);
    EXPECT_EQ(running[3].errorText, "Loading of URL [" + slow + "] was cancelled.");
    EXPECT_TRUE(manager.FindFeed(slow)->Flags & FEED_ERROR);
}

// Refresh pressed again and again while two channels' servers never answer: each of them has one
// load (one fetch, one queued event) however often it is asked for, so the loading threads stay free
// and a good channel loads at once at every press. A cancel ends their loads: the next refresh
// queues them anew.
TEST_F(FeedRefreshTest, RepeatedRefreshesQueueAChannelWhoseLoadIsPendingOnceAndOthersLoadAtOnce)
{
    SilentServer silent;
    const std::string deadA = silent.Url("/a.xml");
    const std::string deadB = silent.Url("/b.xml");
    data.AddFeed(deadA, FEED_SUBSCRIBED);
    data.AddFeed(deadB, FEED_SUBSCRIBED);
    const std::string good = AddServedFeed("good");
    // The silent servers hold their fetches for the whole test: only the number of loads decides.
    FeedLoadLimits limits;
    limits.lowSpeedSeconds = 3600;
    limits.timeoutMs = 0;
    manager.SetLoadLimits(limits);
    data.app.GetSettings().SetInt("MaxFeedThreads", CFeedManager::kDefaultThreadCount); // 8
    manager.Initialize();
    manager.SetLoadHandler(&handler);

    auto queuedOf = [&](const std::string& url) {
        int n = 0;
        for (const LoadEvent& e : sink->EventsOf(url))
            n += e.code == NOTIFY_FEED_LOAD_QUEUED;
        return n;
    };
    std::vector<LPARAM> counts;
    for (int press = 1; press <= 10; ++press) {
        manager.RefreshAllFeeds(data.Db(), 1);
        ASSERT_TRUE(sink->WaitFor(WM_QLT_TASK_EVENT, NOTIFY_FEED_UPDATED, press))
            << "press " << press << ": the good channel waits behind " << manager.GetTaskPool().GetQueueLength()
            << " queued loads";
        EXPECT_EQ(sink->EventsOf(good).back().errorText, "");
    }
    for (const LoadEvent& e : sink->Events())
        if (e.message == WM_QLT_STATUS_EVENT && e.code == NOTIFY_REFRESH_COUNT)
            counts.push_back(e.value);
    EXPECT_EQ(queuedOf(deadA), 1);
    EXPECT_EQ(queuedOf(deadB), 1);
    EXPECT_EQ(queuedOf(good), 10);
    EXPECT_EQ(counts, (std::vector<LPARAM>{3, 1, 1, 1, 1, 1, 1, 1, 1, 1})) << "only new loads are counted";
    EXPECT_TRUE(WaitUntil([&] { return silent.Accepted() == 2; })) << silent.Accepted();
    EXPECT_EQ(manager.GetTaskPool().GetQueueLength(), 0u);

    // The single refresh of one of them joins its load too.
    manager.RefreshFeed(data.Db(), deadA, 1);
    EXPECT_EQ(queuedOf(deadA), 1);

    manager.CancelAllTasks();
    manager.RefreshAllFeeds(data.Db(), 1);
    EXPECT_EQ(queuedOf(deadA), 2) << "a cancelled load no longer holds its channel";
    EXPECT_EQ(queuedOf(deadB), 2);
    EXPECT_TRUE(WaitUntil([&] { return silent.Accepted() == 4; })) << silent.Accepted();
}

// Holds each hand-over of a finished load until the test opens it, then passes it on.
class GatedLoadHandler : public IFeedLoadHandler {
public:
    explicit GatedLoadHandler(IFeedLoadHandler& next) : m_next(next) {}
    void OnFeedLoaded(std::unique_ptr<CFeedUpdateInfo> info) override
    {
        {
            std::unique_lock lock(m_lock);
            ++m_entered;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_open; });
        }
        m_next.OnFeedLoaded(std::move(info));
    }
    bool WaitEntered(int count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, Scaled(std::chrono::seconds(30)), [&] { return m_entered >= count; });
    }
    void Open()
    {
        std::lock_guard lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    IFeedLoadHandler& m_next;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_entered = 0;
    bool m_open = false;
};

// A request that joins a pending load asks for what it asks for: a higher load mode (3 downloads the
// new media) raises the load's mode until it hands its result on; after that, a request that asks for
// more than the result went on with queues a load of its own, and one that asks for no more joins.
TEST_F(FeedRefreshTest, ARequestThatJoinsAPendingLoadRaisesItsModeUntilTheHandOver)
{
    server.Serve("/held", {.body = MakeRssChannel("held", 2), .contentType = "text/xml", .holdAfter = 10});
    const std::string held = server.Url("/held");
    data.AddFeed(held, FEED_SUBSCRIBED);
    GatedLoadHandler gate(handler);
    manager.Initialize();
    manager.SetLoadHandler(&gate);
    auto codesAndModes = [&] {
        std::vector<std::pair<WPARAM, int>> seen;
        for (const LoadEvent& e : sink->EventsOf(held))
            if (e.message == WM_QLT_TASK_EVENT)
                seen.emplace_back(e.code, e.loadMode);
        return seen;
    };
    using Seen = std::vector<std::pair<WPARAM, int>>;

    // Before the hand-over: the fetch is under way, held by the server.
    manager.RefreshFeed(data.Db(), held, 1);
    ASSERT_TRUE(WaitUntil([&] { return server.Hits("/held") == 1; }));
    ASSERT_TRUE(sink->WaitFor(WM_QLT_TASK_EVENT, NOTIFY_FEED_LOAD_STARTED, 1));
    manager.RefreshFeed(data.Db(), held, 3);
    manager.RefreshAllFeeds(data.Db(), 0);
    manager.RefreshFeed(data.Db(), held, 1);
    server.Release("/held");
    ASSERT_TRUE(gate.WaitEntered(1));
    // After it: the result goes on with mode 3.
    manager.RefreshFeed(data.Db(), held, 2);
    EXPECT_EQ(codesAndModes(), (Seen{{NOTIFY_FEED_LOAD_QUEUED, 1}, {NOTIFY_FEED_LOAD_STARTED, 1}}));
    gate.Open();
    WaitForLoads(1);
    EXPECT_EQ(codesAndModes(),
              (Seen{{NOTIFY_FEED_LOAD_QUEUED, 1}, {NOTIFY_FEED_LOAD_STARTED, 1}, {NOTIFY_FEED_UPDATED, 3}}));
    EXPECT_EQ(server.Hits("/held"), 1);
    EXPECT_EQ(sink->Count(WM_QLT_STATUS_EVENT, NOTIFY_REFRESH_COUNT), 1);

    // A load of mode 0 handed on; a refresh command (mode 1) that comes then is a new load.
    sink->Clear();
    GatedLoadHandler second(handler);
    manager.SetLoadHandler(&second);
    manager.RefreshAllFeeds(data.Db(), 0);
    ASSERT_TRUE(second.WaitEntered(1));
    manager.RefreshFeed(data.Db(), held, 0);
    manager.RefreshFeed(data.Db(), held, 1);
    manager.RefreshFeed(data.Db(), held, 1);
    second.Open();
    WaitForLoads(2);
    // The second load's events may come between the first's: compared in order of code and mode.
    Seen seen = codesAndModes();
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (Seen{{NOTIFY_FEED_LOAD_QUEUED, 0}, {NOTIFY_FEED_LOAD_QUEUED, 1}, {NOTIFY_FEED_LOAD_STARTED, 0},
                          {NOTIFY_FEED_LOAD_STARTED, 1}, {NOTIFY_FEED_UPDATED, 0}, {NOTIFY_FEED_UPDATED, 1}}));
    EXPECT_EQ(server.Hits("/held"), 3);
    manager.Shutdown(); // no worker is left in the gates when they go
}

TEST_F(FeedRefreshTest, SearchAndTagLoadsEndWithOneEventWhenCancelledBeforeTheyStartOrWhenTheSearchFails)
{
    // The main window counts a load from its queued event until one ending event; every search and
    // tag load must bring exactly one. A failed load's ending event carries its error, which the
    // window shows in its status bar.
    server.Serve("/slow", {.body = MakeRssChannel("slow", 1), .contentType = "text/xml", .delayMs = 20000});
    server.Serve("/search", {.body = MakeRssChannel("found", 1), .contentType = "text/xml"});
    server.Serve("/tags/a", {.body = MakeRssChannel("tagged", 1), .contentType = "text/xml"});
    server.Serve("/search-down", {.status = 500});
    server.Serve("/tags/down", {.status = 500});
    const std::string slow = server.Url("/slow");
    data.AddFeed(slow, FEED_SUBSCRIBED);
    data.app.GetSettings().SetInt("MaxFeedThreads", 1);
    manager.Initialize();
    manager.SetLoadHandler(&handler);

    enum Kind { Search, Tag };
    struct Case {
        std::string name, url;
        Kind kind;
        bool cancelled; // queued behind the slow load and cancelled before it starts
        std::vector<WPARAM> codes;
        bool failed = false; // the server answers 500: the ending event says so
    } cases[] = {
        {"cancelled search", server.Url("/search?q=early"), Search, true, {NOTIFY_FEED_LOAD_QUEUED, NOTIFY_FEED_LOAD_CANCELLED}},
        {"cancelled tag", server.Url("/tags/early"), Tag, true, {NOTIFY_FEED_LOAD_QUEUED, NOTIFY_FEED_LOAD_CANCELLED}},
        {"failed search", server.Url("/search-down"), Search, false,
         {NOTIFY_FEED_LOAD_QUEUED, NOTIFY_FEED_LOAD_STARTED, NOTIFY_FEED_LOAD_CANCELLED}, true},
        {"failed tag", server.Url("/tags/down"), Tag, false,
         {NOTIFY_FEED_LOAD_QUEUED, NOTIFY_FEED_LOAD_STARTED, NOTIFY_TAG_FEED_UPDATED}, true},
        {"search", server.Url("/search"), Search, false,
         {NOTIFY_FEED_LOAD_QUEUED, NOTIFY_FEED_LOAD_STARTED, NOTIFY_SEARCH_FEED_UPDATED}},
        {"tag", server.Url("/tags/a"), Tag, false, {NOTIFY_FEED_LOAD_QUEUED, NOTIFY_FEED_LOAD_STARTED, NOTIFY_TAG_FEED_UPDATED}},
    };
    auto queue = [&](const Case& c) {
        if (c.kind == Search)
            manager.QueueSearchLoad(data.Db(), c.url, c.name, 0);
        else
            manager.QueueTagLoad(data.Db(), c.url, 1);
    };

    manager.QueueFeedLoad(data.Db(), slow, 1);
    ASSERT_TRUE(sink->WaitFor(WM_QLT_TASK_EVENT, NOTIFY_FEED_LOAD_STARTED, 1));
    for (const Case& c : cases)
        if (c.cancelled)
            queue(c);
    manager.CancelAllTasks();
    WaitForLoads(1);
    for (const Case& c : cases)
        if (!c.cancelled)
            queue(c);
    ASSERT_TRUE(sink->WaitFor(WM_QLT_TASK_EVENT, NOTIFY_SEARCH_FEED_UPDATED, 1));
    ASSERT_TRUE(sink->WaitFor(WM_QLT_TASK_EVENT, NOTIFY_TAG_FEED_UPDATED, 2));
    ASSERT_TRUE(sink->WaitFor(WM_QLT_TASK_EVENT, NOTIFY_FEED_LOAD_CANCELLED, 4));
    manager.Shutdown(); // every load has ended: nothing more may come

    for (const Case& c : cases) {
        std::vector<WPARAM> codes;
        std::string endError;
        for (const LoadEvent& e : sink->EventsOf(c.url))
            if (e.message == WM_QLT_TASK_EVENT) {
                codes.push_back(e.code);
                endError = e.errorText;
            }
        EXPECT_EQ(codes, c.codes) << c.name;
        EXPECT_EQ(endError, c.failed ? "Error downloading URL [" + c.url + "]: Code=500." : "") << c.name;
    }
    EXPECT_EQ(server.Hits("/search"), 1) << "a cancelled search never fetches";
    EXPECT_EQ(server.Hits("/tags/early"), 0);
}

} // namespace
