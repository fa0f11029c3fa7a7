// The main window at work: background messages posted and sent from worker threads (a flood of them
// leaving the window's own events their turn), the status-bar
// counters, the content pane's title, the tabbed view's answer to a hint, the schedule timer and
// the close box.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/notebook.h>
#include <wx/taskbar.h>
#include <wx/toolbar.h>

#include "channels/Feed.h"
#include "channels/FeedManager.h"
#include "channels/FeedUpdateInfo.h"
#include "core/QLTDatabase.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "support/FakeDownload.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "support/WindowShot.h"
#include "ui/gui/frame/TabbedView.h"

using namespace quillet::test;

class MainFrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_program = new RunningProgram;
        ASSERT_TRUE(s_program->Start());
        ASSERT_TRUE(s_program->Finish());
    }
    static void TearDownTestSuite()
    {
        delete s_program;
        s_program = nullptr;
    }
    CMainFrame* Frame() { return s_program->Frame(); }
    CQLTDoc* Doc() { return s_program->Doc(); }
    // The message handled on the user-interface thread, as the frame's handler sees it.
    void Send(unsigned message, WPARAM wParam, LPARAM lParam = 0) { SendToMainWindow(message, wParam, lParam); }
    bool StopEnabled() { return Frame()->GetToolBar()->GetToolEnabled(ID_STOP_TASKS); }

    static RunningProgram* s_program;
};
RunningProgram* MainFrameTest::s_program = nullptr;

TEST_F(MainFrameTest, LoadAndTransferCountersNeverGoBelowZero)
{
    ASSERT_EQ(Frame()->GetRefreshCount(), 0);
    Send(WM_QLT_TASK_EVENT, NOTIFY_FEED_UPDATED); // an update with no load queued before it
    EXPECT_EQ(Frame()->GetRefreshCount(), 0);
    EXPECT_EQ(Frame()->GetRefreshPaneText(), "Refreshing Channels: 0");
    EXPECT_FALSE(StopEnabled());

    Send(WM_QLT_TASK_EVENT, NOTIFY_FEED_LOAD_QUEUED);
    Send(WM_QLT_TASK_EVENT, NOTIFY_FEED_LOAD_QUEUED);
    EXPECT_EQ(Frame()->GetRefreshPaneText(), "Refreshing Channels: 2");
    EXPECT_TRUE(StopEnabled());
    Send(WM_QLT_TASK_EVENT, NOTIFY_FEED_LOAD_CANCELLED);
    Send(WM_QLT_TASK_EVENT, NOTIFY_SEARCH_FEED_UPDATED);
    Send(WM_QLT_TASK_EVENT, NOTIFY_TAG_FEED_UPDATED);
    EXPECT_EQ(Frame()->GetRefreshPaneText(), "Refreshing Channels: 0");
    EXPECT_FALSE(StopEnabled());

    // A download completes, another is queued: one transfer runs.
    FakeDownload done(DS_COMPLETE, "http://127.0.0.1/done.mp4"), queued(DS_QUEUED, "http://127.0.0.1/queued.mp4");
    auto transfer = [&](unsigned code, CDownload& download) {
        Send(WM_QLT_TASK_EVENT, code, reinterpret_cast<LPARAM>(&download));
    };
    transfer(NOTIFY_DOWNLOAD_COMPLETE, done);
    transfer(NOTIFY_DOWNLOAD_QUEUED, queued);
    EXPECT_EQ(Frame()->GetTransferPaneText(), "Transfers: 1");
    EXPECT_TRUE(StopEnabled());
    // Its failure comes twice, and then its queuing again, late: the count follows its state.
    queued.SetState(DS_ERROR);
    for (unsigned code : {NOTIFY_DOWNLOAD_ERROR, NOTIFY_DOWNLOAD_ERROR, NOTIFY_DOWNLOAD_QUEUED})
        transfer(code, queued);
    EXPECT_EQ(Frame()->GetTransferCount(), 0);
    EXPECT_EQ(Frame()->GetTransferPaneText(), "Transfers: 0");
    EXPECT_FALSE(StopEnabled());
    // Codes that are not counted change nothing, nor does an event without its download.
    for (unsigned code : {NOTIFY_DOWNLOAD_STARTED, NOTIFY_DOWNLOAD_SCHEDULED, NOTIFY_SESSION_STATS, 4242u})
        transfer(code, done);
    Send(WM_QLT_TASK_EVENT, NOTIFY_DOWNLOAD_QUEUED);
    EXPECT_EQ(Frame()->GetTransferCount() + Frame()->GetRefreshCount(), 0);
}

// The status texts of a burst of channel loads are drawn with the window's next paint, not one by
// one as they come: the text reads back at once, and the bar paints once for the burst.
TEST_F(MainFrameTest, StatusTextsOfABurstPaintOnce)
{
    wxStatusBar* bar = Frame()->GetStatusBar();
    ASSERT_TRUE(bar);
    PumpFor(100);
    int paints = 0;
    auto counter = [&](wxPaintEvent& event) {
        ++paints;
        event.Skip();
    };
    bar->Bind(wxEVT_PAINT, counter);
    CFeed feed("https://example.org/burst");
    for (int i = 0; i < 20; ++i) {
        Send(WM_QLT_TASK_EVENT, NOTIFY_FEED_LOAD_QUEUED,
             reinterpret_cast<LPARAM>(new CFeedUpdateInfo(&feed, CXMLDoc(), 1)));
        Send(WM_QLT_TASK_EVENT, i % 2 ? NOTIFY_FEED_UPDATED : NOTIFY_FEED_LOAD_STARTED,
             reinterpret_cast<LPARAM>(new CFeedUpdateInfo(&feed, CXMLDoc(), 1)));
    }
    const int during = paints;
    EXPECT_EQ(bar->GetStatusText(STATUS_FIELD_TEXT), "Loaded feed [https://example.org/burst].");
    EXPECT_TRUE(PumpUntil([&] { return paints > during; }));
    bar->Unbind(wxEVT_PAINT, counter);
    EXPECT_EQ(during, 0);
    for (int i = 0; i < 10; ++i)
        Send(WM_QLT_TASK_EVENT, NOTIFY_FEED_UPDATED, reinterpret_cast<LPARAM>(new CFeedUpdateInfo(&feed, CXMLDoc(), 1)));
    Doc()->GetFeedManager().SetFeedState(feed.FeedURL, FEED_STATE_QUEUED | FEED_STATE_LOADING, false);
}

TEST_F(MainFrameTest, WorkerThreadsPostAndSendThroughTheSink)
{
    const int before = Frame()->GetRefreshCount();
    // Posts return at once and are handled by the user-interface loop, in order.
    std::thread poster([] {
        for (int i = 0; i < 5; ++i)
            EXPECT_NE(PostToMainWindow(WM_QLT_TASK_EVENT, NOTIFY_FEED_LOAD_QUEUED, 0), 0);
    });
    poster.join();
    EXPECT_TRUE(PumpUntil([&] { return Frame()->GetRefreshCount() == before + 5; }));

    // A send blocks the worker until the frame has handled it; the handler's result comes back.
    std::atomic<bool> returned{false};
    std::atomic<int> countSeenByWorker{-1};
    std::atomic<LRESULT> result{-1};
    CMainFrame* frame = Frame();
    std::thread sender([&] {
        result = SendToMainWindow(WM_QLT_TASK_EVENT, NOTIFY_FEED_UPDATED, 0);
        countSeenByWorker = frame->GetRefreshCount();
        returned = true;
    });
    wxMilliSleep(100);
    EXPECT_FALSE(returned) << "the sender waits for the user-interface thread";
    EXPECT_TRUE(PumpUntil([&] { return returned.load(); }));
    sender.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(countSeenByWorker, before + 4) << "handled before the send returned";

    for (int i = 0; i < 4; ++i)
        Send(WM_QLT_TASK_EVENT, NOTIFY_FEED_UPDATED);
    EXPECT_EQ(Frame()->GetRefreshCount(), 0);
}

TEST_F(MainFrameTest, AFloodOfPostedMessagesLeavesTheWindowsOwnEventsTheirTurn)
{
    // A worker posts thousands of messages at once, each costing the window a millisecond (a view's
    // work): the window handles them in order while its timers (as its input and drawing) still come
    // in between, never kept waiting until the flood has passed.
    constexpr int kMessages = 5000;
    HintRecorderView* view = s_program->AddRecorderView();
    ASSERT_TRUE(view);
    int handled = 0;
    view->onHint = [&](const HintRecorderView::Hint& hint) {
        if (hint.number == NOTIFY_FEED_LOAD_STARTED) {
            ++handled;
            wxMilliSleep(1);
        }
    };
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastTick = Clock::now();
    Clock::duration longestGap{};
    wxGUIEventLoop loop; // the window's own loop, as the program runs it
    wxTimer tick;
    tick.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const Clock::time_point now = Clock::now();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
        if (handled == kMessages)
            loop.Exit();
    });
    wxTimer bound;
    bound.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
    std::thread worker([] {
        for (int i = 0; i < kMessages; ++i)
            PostToMainWindow(WM_QLT_TASK_EVENT, NOTIFY_FEED_LOAD_STARTED, 0);
    });
    worker.join();
    lastTick = Clock::now();
    tick.Start(10);
    bound.StartOnce(ScaledMs(60000));
    loop.Run();
    tick.Stop();
    view->onHint = nullptr;
    delete view;
    EXPECT_EQ(handled, kMessages);
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(longestGap).count();
    EXPECT_LE(gap, ScaledMs(500)) << "the longest wait of a 10 ms timer while the messages were handled";
}

TEST_F(MainFrameTest, LoadEventsReachTheViewsAsHints)
{
    HintRecorderView* view = s_program->AddRecorderView();
    ASSERT_TRUE(view);
    CFeed feed("https://example.org/rss");
    std::thread worker([&] { PostToMainWindow(WM_QLT_TASK_EVENT, NOTIFY_FEED_LOAD_STARTED, 0); });
    worker.join();
    EXPECT_TRUE(PumpUntil([&] { return !view->hints.empty(); }));
    ASSERT_EQ(view->hints.size(), 1u);
    EXPECT_EQ(view->hints[0].number, NOTIFY_FEED_LOAD_STARTED);

    // The document's hints skip the view that sent them.
    view->hints.clear();
    Doc()->UpdateAllViews(view, HINT_SEARCH_LIST, nullptr);
    EXPECT_TRUE(view->hints.empty());
    Doc()->UpdateAllViews(nullptr, HINT_SEARCH_LIST, nullptr);
    EXPECT_EQ(view->hints.size(), 1u);
    delete view;
}

TEST_F(MainFrameTest, ContentPaneTitleFollowsWhatIsShown)
{
    auto caption = [&] {
        return std::string(Frame()->GetPaneManager().GetPane("pane2042").caption.utf8_str());
    };
    CFeed channel("https://example.org/rss");
    channel.Title = "Example";
    CSearchFeed search("", "quill pens", 0);
    CTagFeed tag("https://service.example/user/tags/rock+music");
    struct Case {
        unsigned pane;
        const CFeed* object;
        const char* title;
    } cases[] = {
        {PANE_CHANNEL, &channel, "Channel: Example"}, {PANE_CHANNEL, nullptr, "Episodes"},
        {PANE_SEARCH, &search, "Search: quill pens"}, {PANE_SEARCH, &channel, "Episodes"},
        {PANE_TAG, &tag, "Tags: rock music"},         {PANE_QUEUE, nullptr, "Queue"},
        {PANE_LIBRARY, nullptr, "Library"},           {10005, &channel, "Library"},
    };
    for (const Case& c : cases) {
        Send(WM_QLT_SHOW_CONTENT, c.pane, reinterpret_cast<LPARAM>(c.object));
        EXPECT_EQ(caption(), c.title) << "pane code " << c.pane;
    }
}

TEST_F(MainFrameTest, PlayableMediaSelectsTheWatchVideoTab)
{
    auto* tabbed = wxDynamicCast(Frame()->GetMainView(), CTabbedView);
    ASSERT_TRUE(tabbed);
    wxBookCtrlBase* tabs = tabbed->GetTabControl();
    ASSERT_EQ(tabs->GetPageCount(), 3u);
    EXPECT_EQ(tabs->GetPageText(0), "Channel Directory");
    EXPECT_EQ(tabs->GetPageText(1), "Watch Video");
    EXPECT_EQ(tabs->GetPageText(2), "View Content");
    tabs->ChangeSelection(CTabbedView::TAB_CONTENT);
    Doc()->UpdateAllViews(nullptr, HINT_MEDIA_PLAYABLE, nullptr);
    EXPECT_EQ(tabs->GetSelection(), CTabbedView::TAB_MEDIA);
}

TEST_F(MainFrameTest, ScheduleTimerRefreshesOnceAtTheScheduledTime)
{
    // 02:59 today, local time.
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    local.tm_hour = 2;
    local.tm_min = 59;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    time_t at0259 = mktime(&local);
    time_t at0300 = at0259 + 60;
    EXPECT_EQ(ComputeNextScheduledDownload(at0259, 10800), at0300) << "later today";
    time_t tomorrow = ComputeNextScheduledDownload(at0300 + 1, 10800);
    struct tm next {};
    localtime_r(&tomorrow, &next);
    EXPECT_EQ(next.tm_hour, 3);
    EXPECT_EQ(next.tm_min, 0);
    EXPECT_GT(tomorrow, at0300 + 20 * 3600) << "the time has passed: tomorrow";
    EXPECT_EQ(ComputeNextScheduledDownload(at0259, 10800 + 24 * 3600 + 61), at0300 + 61) << "hours wrap at 24";

    CQLTSettings& settings = GetQLTApp()->GetSettings();
    // Without strategy 2 the timer never refreshes.
    settings.SetInt("ScheduleStrategy", 1);
    Frame()->UpdateSchedule(at0259);
    EXPECT_FALSE(Frame()->CheckSchedule(at0300 + 5));

    settings.SetInt("ScheduleStrategy", 2);
    settings.SetBinary("ScheduledDownloadTime", 10800);
    Frame()->UpdateSchedule(at0259);
    EXPECT_EQ(Frame()->GetNextScheduledDownload(), at0300);
    EXPECT_FALSE(Frame()->CheckSchedule(at0300)) << "not before the time has passed";
    EXPECT_TRUE(Frame()->CheckSchedule(at0300 + 1));
    EXPECT_FALSE(Frame()->CheckSchedule(at0300 + 2)) << "once: the next run is tomorrow";
    EXPECT_GT(Frame()->GetNextScheduledDownload(), at0300 + 20 * 3600);
    settings.SetInt("ScheduleStrategy", 1);
    Frame()->UpdateSchedule(time(nullptr));
}

TEST_F(MainFrameTest, CloseBoxKeepsTheProgramRunning)
{
    ASSERT_FALSE(wxTaskBarIcon::IsAvailable()) << "the virtual display has no tray";
    Frame()->Close();
    PumpFor(100);
    ASSERT_TRUE(Frame()) << "the window stays";
    EXPECT_FALSE(Frame()->IsExiting());
    EXPECT_TRUE(Frame()->IsShown()) << "without a tray it is minimised, never hidden";
    Frame()->Restore();
    EXPECT_FALSE(Frame()->IsIconized());
}

TEST(MainFrameSinkTest, ClosingTheWindowReleasesABlockedSender)
{
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    std::atomic<bool> returned{false};
    std::atomic<LRESULT> result{-1};
    std::thread sender([&] {
        result = SendToMainWindow(WM_QLT_TASK_EVENT, NOTIFY_FEED_LOAD_QUEUED, 0);
        returned = true;
    });
    wxMilliSleep(100);
    ASSERT_FALSE(returned);
    // The window goes before the user-interface loop got to the message: no event is pumped here.
    program.Frame()->Exit();
    EXPECT_TRUE(WaitUntil([&] { return returned.load(); })) << "the sender was let go";
    EXPECT_EQ(result, 0);
    sender.join();
    program.Stop();
}

TEST_F(MainFrameTest, ViewerModeClosesThePanesAndBringsBackTheSameLayout)
{
    wxAuiManager& panes = Frame()->GetPaneManager();
    wxString before = panes.SavePerspective();
    wxCommandEvent toggle(wxEVT_MENU, ID_VIEWER_MODE);
    Frame()->ProcessWindowEvent(toggle);
    for (const char* name : {"pane2040", "pane2042", "pane2045", "pane2046"})
        EXPECT_FALSE(panes.GetPane(name).IsShown()) << name;
    EXPECT_TRUE(panes.GetPane("client").IsShown()) << "the tabbed view stays";
    Frame()->ProcessWindowEvent(toggle);
    EXPECT_EQ(panes.SavePerspective(), before);
}

TEST_F(MainFrameTest, PaneViewsJoinTheDocumentAndReplaceEachOther)
{
    auto* first = new HintRecorderView;
    ASSERT_TRUE(Frame()->SetPaneView(PANE_ID_TRANSFERS, first));
    EXPECT_EQ(Frame()->GetPaneView(PANE_ID_TRANSFERS), first);
    wxWeakRef<wxWindow> firstWindow(first->GetViewWindow());
    EXPECT_EQ(firstWindow->GetParent(), Frame()->GetPaneHost(PANE_ID_TRANSFERS));
    Doc()->UpdateAllViews(nullptr, HINT_SEARCH_LIST, nullptr);
    EXPECT_EQ(first->hints.size(), 1u) << "a view of the document";

    auto* second = new HintRecorderView;
    ASSERT_TRUE(Frame()->SetPaneView(PANE_ID_TRANSFERS, second));
    EXPECT_EQ(Frame()->GetPaneView(PANE_ID_TRANSFERS), second);
    EXPECT_FALSE(firstWindow) << "the replaced view went with its window";
    EXPECT_FALSE(Frame()->SetPaneView(4242, new HintRecorderView)) << "no such pane";

    // A window inside the view that goes (an editor, a tip) leaves the view the pane's: the toolkit
    // tells the view's window of its children's ends too.
    auto* inside = new wxWindow(second->GetViewWindow(), wxID_ANY);
    delete inside;
    EXPECT_EQ(Frame()->GetPaneView(PANE_ID_TRANSFERS), second);
    Frame()->SetPaneView(PANE_ID_TRANSFERS, nullptr);
}

namespace {

// A load record that says when it is deleted.
class CountedRecord : public CFeedUpdateInfo {
public:
    CountedRecord(CFeed* feed, int& deletions) : CFeedUpdateInfo(feed, CXMLDoc(), 0), m_deletions(deletions) {}
    ~CountedRecord() override { ++m_deletions; }

private:
    int& m_deletions;
};

} // namespace

TEST_F(MainFrameTest, LoadRecordsSetTheChannelStateAndAreDeletedOnce)
{
    CFeedManager& manager = Doc()->GetFeedManager();
    CFeed* feed = manager.GetFeed(GetQLTApp()->GetDatabaseManager()->GetDatabase(), "https://example.org/rss",
                                  FEED_KIND_CHANNEL);
    ASSERT_TRUE(feed);
    int deletions = 0;
    auto post = [&](unsigned code) {
        std::thread worker([&] {
            PostToMainWindow(WM_QLT_TASK_EVENT, code, reinterpret_cast<LPARAM>(new CountedRecord(feed, deletions)));
        });
        worker.join();
    };
    post(NOTIFY_FEED_LOAD_QUEUED);
    ASSERT_TRUE(PumpUntil([&] { return deletions == 1; }));
    EXPECT_EQ(manager.GetFeedState(feed->FeedURL), FEED_STATE_QUEUED);
    post(NOTIFY_FEED_LOAD_STARTED);
    ASSERT_TRUE(PumpUntil([&] { return deletions == 2; }));
    EXPECT_EQ(manager.GetFeedState(feed->FeedURL), FEED_STATE_LOADING);
    EXPECT_EQ(Frame()->GetStatusBar()->GetStatusText(STATUS_FIELD_TEXT), "Refreshing feed [https://example.org/rss].");
    post(NOTIFY_FEED_UPDATED);
    ASSERT_TRUE(PumpUntil([&] { return deletions == 3; }));
    EXPECT_EQ(manager.GetFeedState(feed->FeedURL), 0u);
    EXPECT_EQ(Frame()->GetRefreshCount(), 0);

    // A search result comes as a copy of the search channel, deleted as well.
    auto* copy = new CSearchFeed("https://search.example/?q=x", "x", 0);
    Send(WM_QLT_TASK_EVENT, NOTIFY_SEARCH_FEED_UPDATED, reinterpret_cast<LPARAM>(copy));
    EXPECT_EQ(Frame()->GetStatusBar()->GetStatusText(STATUS_FIELD_TEXT),
              "Loaded search feed [https://search.example/?q=x].");
    PumpFor(50);
    EXPECT_EQ(deletions, 3);
}

TEST_F(MainFrameTest, ARunningLoadThatIsCancelledIsCountedDownOnceByItsUpdate)
{
    CFeed running("https://example.org/running"), waiting("https://example.org/waiting");
    auto send = [&](unsigned code, CFeed& feed, bool updateFollows = false) {
        auto* record = new CFeedUpdateInfo(&feed, CXMLDoc(), 1);
        record->UpdateFollows = updateFollows;
        Send(WM_QLT_TASK_EVENT, code, reinterpret_cast<LPARAM>(record));
    };
    ASSERT_EQ(Frame()->GetRefreshCount(), 0);
    send(NOTIFY_FEED_LOAD_QUEUED, running);
    send(NOTIFY_FEED_LOAD_QUEUED, waiting);
    send(NOTIFY_FEED_LOAD_STARTED, running);
    // Stop Tasks: the running load is cancelled and still hands on its result; the waiting one ends here.
    send(NOTIFY_FEED_LOAD_CANCELLED, running, true);
    EXPECT_EQ(Frame()->GetRefreshPaneText(), "Refreshing Channels: 2");
    send(NOTIFY_FEED_LOAD_CANCELLED, waiting);
    EXPECT_EQ(Frame()->GetRefreshPaneText(), "Refreshing Channels: 1");
    send(NOTIFY_FEED_UPDATED, running);
    EXPECT_EQ(Frame()->GetRefreshPaneText(), "Refreshing Channels: 0");
}

TEST_F(MainFrameTest, LoadStatusTextsNameTheChannelWithoutItsLogIn)
{
    CFeed feed("http://dave:s3cret@example.org/private");
    struct Case {
        unsigned code;
        std::string text;
    } cases[] = {
        {NOTIFY_FEED_LOAD_STARTED, "Refreshing feed [http://example.org/private]."},
        {NOTIFY_FEED_UPDATED, "Loaded feed [http://example.org/private]."},
        {NOTIFY_TAG_FEED_UPDATED, "Loaded tag feed [http://example.org/private]."},
        {NOTIFY_SEARCH_FEED_UPDATED, "Loaded search feed [http://example.org/private]."},
    };
    for (const Case& c : cases) {
        LPARAM object = c.code == NOTIFY_SEARCH_FEED_UPDATED
                            ? reinterpret_cast<LPARAM>(new CSearchFeed(feed.FeedURL, "x", 0))
                            : reinterpret_cast<LPARAM>(new CFeedUpdateInfo(&feed, CXMLDoc(), 1));
        Send(WM_QLT_TASK_EVENT, c.code, object);
        EXPECT_EQ(Frame()->GetStatusBar()->GetStatusText(STATUS_FIELD_TEXT), c.text) << c.code;
    }
    // A load that failed ends with its error, never with "Loaded".
    for (unsigned code : {NOTIFY_FEED_UPDATED, NOTIFY_TAG_FEED_UPDATED}) {
        const std::string error = "Error downloading URL [http://example.org/private]: Code=404.";
        Send(WM_QLT_TASK_EVENT, code, reinterpret_cast<LPARAM>(new CFeedUpdateInfo(&feed, CXMLDoc(), error, 1)));
        EXPECT_EQ(Frame()->GetStatusBar()->GetStatusText(STATUS_FIELD_TEXT).utf8_string(), error) << code;
    }
}

// A channel whose server never ends its redirects, refreshed the whole way: the status bar tells the
// failure once the load is over.
TEST_F(MainFrameTest, AFailedRefreshEndsWithItsErrorInTheStatusBar)
{
    HttpTestServer server;
    server.Serve("/loop", {.status = 302, .location = "/loop"});
    const std::string url = "http://joe:hunter2@" + server.HostPort() + "/loop";
    Doc()->RefreshFeed(url, 1); // as the channel's Refresh command asks
    const std::string expected =
        "Error downloading URL [" + server.Url("/loop") + "]: Redirect loop at [" + server.Url("/loop") + "].";
    wxStatusBar* bar = Frame()->GetStatusBar();
    const bool ended = PumpUntil([&] { return bar->GetStatusText(STATUS_FIELD_TEXT).utf8_string() == expected; }, 20000);
    EXPECT_TRUE(ended) << "the status bar says: " << bar->GetStatusText(STATUS_FIELD_TEXT).utf8_string();
    EXPECT_EQ(Frame()->GetRefreshCount(), 0);
    PumpFor(200);
    SaveWindowShot(Frame(), "status-after-failed-load.png");
    Doc()->RemoveFeed(url); // the later refreshes of all channels leave it alone
}

// The whole road of a refresh: the refresh event from a worker, the channel manager queuing a
// load (a blocking send of NOTIFY_FEED_LOAD_QUEUED), the load on a pool thread against a loopback
// server, the channel stored, NOTIFY_FEED_UPDATED posted, and the frame's counter back at zero.
TEST_F(MainFrameTest, RefreshEventLoadsAChannelOfTheListAndCountsItThrough)
{
    HttpTestServer server;
    server.Serve("/rss", {.body = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Loopback</title>"
                                  "<link>http://127.0.0.1/</link><description>d</description>"
                                  "<item><title>First</title><guid>g1</guid><description>x</description></item>"
                                  "</channel></rss>",
                          .contentType = "text/xml"});
    TempDir dir;
    WriteFile(dir / "list.opml", "<opml><head/><body><outline text=\"Loopback\" xmlUrl=\"" + server.Url("/rss") +
                                     "\"/></body></opml>");
    HintRecorderView* view = s_program->AddRecorderView();
    ASSERT_TRUE(view);
    Frame()->ImportChannelsList((dir / "list.opml").string()); // refreshes the list's channels (mode 1)
    auto seen = [&](unsigned code) {
        return std::any_of(view->hints.begin(), view->hints.end(), [&](auto& h) { return h.number == code; });
    };
    ASSERT_TRUE(PumpUntil([&] { return seen(NOTIFY_FEED_UPDATED); }, 20000));
    EXPECT_TRUE(seen(NOTIFY_FEED_LOAD_QUEUED));
    EXPECT_TRUE(seen(NOTIFY_FEED_LOAD_STARTED));
    EXPECT_EQ(server.Hits("/rss"), 1);
    EXPECT_EQ(Frame()->GetRefreshCount(), 0);
    EXPECT_EQ(Frame()->GetRefreshPaneText(), "Refreshing Channels: 0");
    EXPECT_EQ(Doc()->GetFeedState(server.Url("/rss")), 0u) << "neither queued nor loading";
    CFeed* feed = Doc()->GetFeedManager().FindFeed(server.Url("/rss"));
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->Title, "Loopback");

    // The periodic refresh, as the refresh thread posts it: the channel is subscribed now.
    view->hints.clear();
    std::thread worker([] { PostToMainWindow(WM_QLT_REFRESH_EVENT, NOTIFY_REFRESH_ALL, 0); });
    worker.join();
    EXPECT_TRUE(PumpUntil([&] { return seen(NOTIFY_FEED_UPDATED); }, 20000));
    EXPECT_EQ(server.Hits("/rss"), 2);
    EXPECT_EQ(Frame()->GetRefreshCount(), 0);
    delete view;
}

TEST_F(MainFrameTest, ChangedSettingsReachTheScheduleAndTheViews)
{
    HintRecorderView* view = s_program->AddRecorderView();
    ASSERT_TRUE(view);
    CQLTSettings& settings = GetQLTApp()->GetSettings();
    settings.SetInt("ScheduleStrategy", 2);
    settings.SetBinary("ScheduledDownloadTime", 4 * 3600);
    // As an option page's OK sends it.
    Send(WM_QLT_SETTINGS_CHANGED, 0);
    time_t next = Frame()->GetNextScheduledDownload();
    struct tm local {};
    localtime_r(&next, &local);
    EXPECT_EQ(local.tm_hour, 4);
    EXPECT_EQ(local.tm_min, 0);
    ASSERT_EQ(view->hints.size(), 1u);
    EXPECT_EQ(view->hints[0].number, HINT_TRANSFER_SETTINGS);
    settings.SetInt("ScheduleStrategy", 1);
    Send(WM_QLT_SETTINGS_CHANGED, 0);
    delete view;
}

TEST_F(MainFrameTest, ColumnChoosersWaitHiddenForTheListViews)
{
    const char* titles[] = {"Channel Item Column Chooser", "Library Column Chooser", "Transfers Column Chooser"};
    for (int i = 0; i < 3; ++i) {
        wxFrame* bar = Frame()->GetColumnChooser(static_cast<CMainFrame::ColumnChooser>(i));
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->GetTitle(), titles[i]);
        EXPECT_FALSE(bar->IsShown());
        EXPECT_NE(bar->FindWindow(CMainFrame::COLUMN_CHOOSER_LIST_ID), nullptr);
        EXPECT_EQ(bar->GetPosition().x, 100);
        // Closing a chooser hides it; it stays for the view that fills it.
        bar->Show();
        bar->Close();
        EXPECT_FALSE(bar->IsShown());
        EXPECT_EQ(Frame()->GetColumnChooser(static_cast<CMainFrame::ColumnChooser>(i)), bar);
    }
}
