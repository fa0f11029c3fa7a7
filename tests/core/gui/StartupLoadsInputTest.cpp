// Start-up on a profile with data: the managers load on threads of their own while the window takes
// input. Once the loads are done every list shows its whole data; a channel chosen, a menu opened and
// a refresh asked for during the loads work and give their result afterwards; an exit during the loads
// ends them and keeps the profile as it was (the last selected channel included), and stores a
// download's completion that its wait for them handles.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include "bench/LargeProfile.h"
#include "channels/FeedManager.h"
#include "core/Sha1Digest.h"
#include "platform/ConfigStore.h"
#include "platform/OnlineState.h"
#include "support/FeedFixture.h"
#include "support/HttpTestServer.h"
#include "support/NginxServer.h"
#include "support/RunningProgram.h"
#include "support/ScopedProfile.h"
#include "support/SqlExec.h"
#include "support/TestMedia.h"
#include "transfers/Download.h"
#include "transfers/DownloadManager.h"
#include "transfers/LibraryManager.h"
#include "ui/gui/lists/FeedItemListView.h"
#include "ui/gui/lists/LibraryListView.h"
#include "ui/gui/lists/TransferListView.h"
#include "ui/gui/tree/FeedTreeView.h"
#include "ui/gui/tree/ShortcutBarView.h"
#include "ui/lists/TransferList.h"
#include "ui/tree/ChannelOutline.h"

using namespace quillet::test;
using namespace quillet::bench;

namespace {

// A small profile: 4 channels, the first (last selected) with 20 of the 40 items; 30 downloads, 20
// of them complete with their file in the library.
class StartupLoadsInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        COnlineState::SetOverride(false); // nothing is fetched unless a test goes online
        LargeProfileOptions options;
        // The channels are this server's: each answers with three items of its own.
        options.channelBase = server.Url("/");
        options.channelBase.pop_back();
        for (int c = 0; c < 4; ++c) {
            const std::string name = "channel000" + std::to_string(c);
            server.Serve("/" + name + ".xml", {.body = MakeRssChannel(name, 3, server.Url("/media")),
                                               .contentType = "text/xml"});
        }
        options.channels = 4;
        options.items = 40;
        options.bigChannelItems = 20;
        options.downloads = 30;
        options.libraryRows = 20;
        options.fullTextIndex = false;
        made = MakeLargeProfile(scoped.Home() / "profile", options);
        // The program of this process reads its settings from the process-wide store: the profile's
        // (a user of long standing whose last channel was the big one) are copied there.
        CConfigStore written(CConfigStore::DefaultPath());
        for (const char* name : {"Cookie", "Version", "LastSelectedFeedURL"})
            CConfigStore::Instance().WriteString("Settings", name, written.ReadString("Settings", name).value_or(""));
    }
    void TearDown() override
    {
        released.store(true); // a load still held ends
        CQLTDoc::SetStartupLoadHookForTests(nullptr);
        COnlineState::SetOverride(std::nullopt);
    }

    // The start-up loads wait on their threads until let go (or until shutdown stops them).
    void HoldLoads(unsigned which)
    {
        CQLTDoc::SetStartupLoadHookForTests([this, which](unsigned load) {
            if (!(load & which))
                return;
            while (!released.load()) {
                CQLTDoc* doc = CQLTDoc::GetActive();
                if (doc && doc->IsStoppingStartupLoads())
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }

    CFeedTreeView* Tree()
    {
        auto* bar = dynamic_cast<CShortcutBarView*>(program.Frame()->GetPaneView(PANE_ID_CHANNELS));
        return bar ? bar->GetFeedTree() : nullptr;
    }
    size_t TransferRows()
    {
        auto* view = dynamic_cast<CTransferListView*>(program.Frame()->GetPaneView(PANE_ID_TRANSFERS));
        return view ? view->GetTransferList().GetTable().GetRecords().size() : 0;
    }
    // The transfers the Transfers pane lists: every loaded download that is under way or waits.
    size_t ActiveTransfers()
    {
        std::vector<CDownload*> all;
        program.Doc()->GetAllDownloads(all);
        return std::count_if(all.begin(), all.end(),
                             [](CDownload* download) { return IsActiveTransferState(download->GetStateValue()); });
    }
    CFeedItemListView* ItemList()
    {
        return dynamic_cast<CFeedItemListView*>(program.Frame()->GetPaneView(PANE_ID_CONTENT));
    }

    HttpTestServer server;
    ScopedProfile scoped;
    LargeProfile made;
    std::unique_ptr<RunningProgram> running = std::make_unique<RunningProgram>();
    RunningProgram& program = *running;
    std::atomic<bool> released{false};
};

} // namespace

TEST_F(StartupLoadsInputTest, EveryListShowsItsWholeDataOnceTheLoadsAreDone)
{
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    CQLTDoc& doc = *program.Doc();
    EXPECT_TRUE(doc.IsLoaded(STARTUP_LOADS_ALL));
    EXPECT_TRUE(PumpUntil([&] { return !program.Frame()->IsSplashShown(); }));

    // The channel tree names every channel, with the big one's counts.
    CFeedTreeView* tree = Tree();
    ASSERT_TRUE(tree);
    for (const std::string& url : made.channelURLs)
        EXPECT_EQ(tree->Outline()->ItemsOf(url).size(), 1u) << url;
    const std::vector<CChannelTreeItem*> big = tree->Outline()->ItemsOf(made.bigChannelURL);
    ASSERT_EQ(big.size(), 1u);
    CFeed* bigChannel = doc.GetFeedManager().FindFeed(made.bigChannelURL);
    ASSERT_TRUE(bigChannel);
    EXPECT_EQ(bigChannel->ItemCount, 20);
    EXPECT_FALSE(tree->Outline()->CountsText(big[0]).empty()) << "the tree shows the counts";

    // Every download is loaded, and the Transfers pane lists those under way.
    std::vector<CDownload*> downloads;
    doc.GetAllDownloads(downloads);
    EXPECT_GE(downloads.size(), 30u);
    EXPECT_GT(ActiveTransfers(), 0u);
    EXPECT_EQ(TransferRows(), ActiveTransfers());
    std::vector<CLibraryItem*> library;
    doc.GetLibraryManager().GetAllItems(library);
    EXPECT_EQ(library.size(), 20u);
    // The last selected channel lists its items.
    ASSERT_TRUE(ItemList());
    EXPECT_EQ(ItemList()->GetItemList().GetTable().GetCount(), 20u);
    EXPECT_EQ(doc.GetSelectedFeedURL(), made.bigChannelURL);
}

TEST_F(StartupLoadsInputTest, InputDuringTheLoadsWorksAndTheChosenChannelIsListedAfterThem)
{
    // Online, so that F5 refreshes. The channels load; the downloads and the library wait.
    COnlineState::SetOverride(true);
    HoldLoads(STARTUP_LOAD_TRANSFERS);
    ASSERT_TRUE(program.Start());
    CMainFrame* frame = program.Frame();
    ASSERT_TRUE(PumpUntil([&] { return program.Doc() && program.Doc()->IsLoaded(STARTUP_LOAD_CHANNELS); }));
    ASSERT_TRUE(PumpUntil([&] { return !frame->IsSplashShown(); }));
    CQLTDoc& doc = *program.Doc();
    EXPECT_FALSE(doc.IsStartupDone());

    // A menu opens from the keyboard while the loads run.
    bool menuOpened = false;
    frame->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        menuOpened = true;
        event.Skip();
    });
    frame->Raise();
    frame->SetFocus();
    wxUIActionSimulator input;
    input.Char('v', wxMOD_ALT);
    EXPECT_TRUE(PumpUntil([&] { return menuOpened; }, ScaledMs(20000))) << "a menu opened during the loads";
    input.Char(WXK_ESCAPE);

    // A click on another channel in the tree: it waits for the loads, then is the one listed.
    CFeedTreeView* tree = Tree();
    ASSERT_TRUE(tree);
    const std::string chosen = made.channelURLs.at(2);
    ASSERT_EQ(tree->Outline()->ItemsOf(chosen).size(), 1u);
    tree->SelectAsUser(tree->Outline()->ItemsOf(chosen)[0]);
    // F5 is held back until the loads are done, then refreshes every channel.
    bool refreshAsked = false;
    frame->Bind(wxEVT_MENU, [&](wxCommandEvent& event) {
        refreshAsked = true;
        event.Skip();
    }, ID_REFRESH_CHANNELS);
    frame->Raise();
    frame->SetFocus();
    input.Char(WXK_F5);
    EXPECT_TRUE(PumpUntil([&] { return refreshAsked; }, ScaledMs(10000))) << "F5 asked for the refresh";
    EXPECT_EQ(doc.GetSelectedFeedURL(), chosen) << "the choice is kept while it waits";
    EXPECT_EQ(program.Frame()->GetPaneView(PANE_ID_TRANSFERS), nullptr) << "no transfer list before the downloads are loaded";
    CFeed* refreshed = doc.GetFeedManager().FindFeed(chosen);
    ASSERT_TRUE(refreshed);
    const int storedItems = refreshed->ItemCount;
    EXPECT_EQ(doc.GetFeedState(chosen) & (FEED_STATE_QUEUED | FEED_STATE_LOADING), 0u) << "no load during the loads";

    released = true;
    ASSERT_TRUE(program.Finish());
    EXPECT_EQ(doc.GetSelectedFeedURL(), chosen) << "the user's choice wins over the last selected channel";
    ASSERT_TRUE(doc.GetSelectedFeed());
    EXPECT_EQ(doc.GetSelectedFeed()->FeedURL, chosen);
    ASSERT_TRUE(ItemList());
    EXPECT_GT(ItemList()->GetItemList().GetTable().GetCount(), 0u);
    EXPECT_GT(ActiveTransfers(), 0u);
    EXPECT_EQ(TransferRows(), ActiveTransfers());
    // The refresh asked for during the loads ran after them: the channel has the server's items too.
    EXPECT_TRUE(PumpUntil([&] { return server.Hits("/channel0002.xml") > 0; }, ScaledMs(30000)));
    EXPECT_TRUE(PumpUntil([&] {
        CFeed* counted = doc.GetFeed(chosen, true);
        return counted && counted->ItemCount == storedItems + 3;
    }, ScaledMs(30000))) << refreshed->ItemCount << " items, " << storedItems << " before";
}

TEST_F(StartupLoadsInputTest, ExitDuringTheLoadsEndsThemAndKeepsTheProfile)
{
    HoldLoads(STARTUP_LOADS_ALL);
    {
        RunningProgram& early = program;
        ASSERT_TRUE(early.Start());
        ASSERT_TRUE(PumpUntil([&] { return !early.Frame()->IsSplashShown(); }));
        EXPECT_FALSE(early.Doc()->IsStartupDone());
        early.Stop(); // File > Exit while every load waits
    }
    EXPECT_EQ(CConfigStore::Instance().ReadString("Settings", "LastSelectedFeedURL").value_or(""), made.bigChannelURL)
        << "the last selected channel is kept";
    CQLTDoc::SetStartupLoadHookForTests(nullptr);

    // The next start finds everything.
    running.reset();
    RunningProgram again;
    ASSERT_TRUE(again.Start());
    ASSERT_TRUE(again.Finish());
    std::vector<CLibraryItem*> library;
    again.Doc()->GetLibraryManager().GetAllItems(library);
    EXPECT_EQ(library.size(), 20u);
    std::vector<CDownload*> downloads;
    again.Doc()->GetAllDownloads(downloads);
    EXPECT_GE(downloads.size(), 30u);
    EXPECT_EQ(again.Doc()->GetSelectedFeedURL(), made.bigChannelURL);
}

namespace {

// Passes every message on and tells when a download's completion has been posted to the window.
class CompletionRecorder : public IMainWindowSink {
public:
    explicit CompletionRecorder(std::shared_ptr<IMainWindowSink> inner) : m_inner(std::move(inner)) {}
    bool Post(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        const bool posted = m_inner->Post(message, wParam, lParam);
        if (message == WM_QLT_TASK_EVENT && wParam == NOTIFY_DOWNLOAD_COMPLETE) {
            std::lock_guard lock(m_lock);
            m_completed = true;
            m_changed.notify_all();
        }
        return posted;
    }
    LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override { return m_inner->Send(message, wParam, lParam); }
    // Waits (without handling the window's events) until a completion was posted.
    bool WaitForCompletion(int ms)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ScaledMs(ms)), [this] { return m_completed; });
    }
    std::shared_ptr<IMainWindowSink> Inner() const { return m_inner; }

private:
    std::shared_ptr<IMainWindowSink> m_inner;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_completed = false;
};

} // namespace

// A download completes while the library still loads; File > Exit comes before the window has got
// to its completion, and the exit's wait for the loads handles the window's events: the completion
// is stored all the same, and the next start lists the episode in the library.
TEST_F(StartupLoadsInputTest, ADownloadCompletedAsTheExitWaitsForTheLoadsKeepsItsLibraryRow)
{
    COnlineState::SetOverride(true);
    NginxServer nginx;
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    ASSERT_TRUE(MakeTestAudio((nginx.Root() / "late.mp3").string(), 2));
    const std::string url = nginx.Url("/late.mp3");
    const std::string feed = made.channelURLs.front();
    // The library's load runs until the window has handled what was waiting for it at the exit (a
    // call queued behind the completion lets it go).
    CQLTDoc::SetStartupLoadHookForTests([this](unsigned load) {
        if (load != STARTUP_LOAD_LIBRARY)
            return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(120000));
        while (!released.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(PumpUntil([&] { return !program.Frame()->IsSplashShown(); }));
    CQLTDoc& doc = *program.Doc();
    ASSERT_TRUE(PumpUntil([&] { return doc.IsLoaded(STARTUP_LOAD_TRANSFERS); })) << "the transfers are loaded";
    EXPECT_FALSE(doc.IsLoaded(STARTUP_LOAD_LIBRARY));
    IBPP::Database db = GetThreadDatabase();
    ExecSql(db, "INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, PubDate) VALUES(?, ?, 'late', 'l', 'Late', ?)",
            MakeItemID(feed, "late"), feed, CTime::GetCurrentTime());
    ExecSql(db, "INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType) "
                "VALUES(?, ?, 'late', ?, 'audio/mpeg')",
            MakeEnclosureID("late", url), feed, url);

    auto posts = std::make_shared<CompletionRecorder>(GetMainWindowSink());
    SetMainWindowSink(posts);
    CDownload* download = doc.GetDownloadManager().LookupDownload(db, url, true, false);
    ASSERT_NE(download, nullptr);
    ASSERT_TRUE(doc.GetDownloadManager().QueueDownload(download));
    // Nothing is pumped from here: the completion waits in the window's queue.
    const bool completed = posts->WaitForCompletion(60000);
    SetMainWindowSink(posts->Inner());
    ASSERT_TRUE(completed) << "the download completes";
    program.Frame()->CallAfter([this] { released = true; });
    program.Stop(); // File > Exit
    EXPECT_TRUE(released.load()) << "the exit handled the window's events while it waited for the load";
    CQLTDoc::SetStartupLoadHookForTests(nullptr);

    running.reset();
    RunningProgram again;
    ASSERT_TRUE(again.Start());
    ASSERT_TRUE(again.Finish());
    EXPECT_EQ(QueryValue<int32_t>(GetThreadDatabase(), "SELECT COUNT(*) FROM Library WHERE EnclosureURL = ?", -1, url), 1)
        << "the completion stored its library row";
    std::vector<CLibraryItem*> items;
    EXPECT_TRUE(again.Doc()->GetEnclosureLibraryItems("late", url, items)) << "the episode is in the library";
}
