// The program's start-up and shutdown: first run, normal start and upgrade decided from the stored
// settings, the second half's steps announced on the splash in order, the command-line URL offered
// at the end, a failing step that still closes the splash, and the order of shutdown.
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "platform/ConfigStore.h"
#include "channels/FeedManager.h"
#include "channels/FeedsDoc.h"
#include "platform/Folders.h"
#include "support/MessageBoxAnswers.h"
#include "support/RunningProgram.h"
#include "support/TestEnvironment.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

std::string Setting(const std::string& name)
{
    return CConfigStore::Instance().ReadString("Settings", name).value_or("<none>");
}

const std::vector<std::string> kAnonymousSteps = {
    "Initializing channel manager...",   "Initializing transfer manager...",
    "Initializing device syncronization manager...", "Loading channels OPML document...",
    "Loading favorites OPML document...", "Loading library...",
    "Initializing version manager...",   "Loading startup script...",
    "<hide>",
};

} // namespace

TEST(StartupTest, FirstRunNormalStartAndUpgradeFromTheStoredSettings)
{
    const fs::path data = CFolders::GetAppDataFolder();
    std::string cookie;
    {
        RunningProgram program;
        ASSERT_TRUE(program.Start());
        CQLTApp* app = program.Program().GetEngine();
        EXPECT_TRUE(app->IsFirstRunOrUpgrade());
        cookie = Setting("Cookie");
        EXPECT_TRUE(std::regex_match(cookie, std::regex("[0-9a-f]{32}"))) << cookie;
        EXPECT_EQ(app->GetCookie(), cookie);
        EXPECT_EQ(Setting("Version"), CQLTProgram::GetProgramVersion());
        EXPECT_TRUE(fs::exists(data / CQLTDatabase::kFileName));
        EXPECT_TRUE(program.Frame()->IsShown());

        HintRecorderView* view = program.AddRecorderView();
        ASSERT_TRUE(view);
        ASSERT_TRUE(program.Finish());
        EXPECT_TRUE(PumpUntil([&] { return !program.Frame()->IsSplashShown(); }));
        EXPECT_EQ(program.SplashEvents(), kAnonymousSteps);
        std::vector<unsigned> hints;
        for (auto& h : view->hints)
            hints.push_back(h.number);
        // Start-up ends with the library in the content pane (no channel was selected last).
        EXPECT_EQ(hints, (std::vector<unsigned>{HINT_CHANNELS_LIST, HINT_FAVORITES_LIST, HINT_SYNC_TASKS,
                                                HINT_SEARCH_LIST, NOTIFY_LIBRARY_ITEMS_ADDED}))
            << "no tags list without an account";
        EXPECT_TRUE(program.Doc()->GetFeedManager().HasRefreshThread()) << "the channel manager runs";
    }
    // Closing saved both channel lists, empty as they are.
    for (const char* list : {"Quillet.opml", "Favorites.opml"})
        EXPECT_NE(ReadFile(data / list).find("<title>Quillet Feeds</title>"), std::string::npos) << list;
    {
        RunningProgram program;
        ASSERT_TRUE(program.Start());
        EXPECT_FALSE(program.Program().GetEngine()->IsFirstRunOrUpgrade()) << "same version, cookie present";
        EXPECT_EQ(Setting("Cookie"), cookie);
    }
    ASSERT_TRUE(CConfigStore::Instance().WriteString("Settings", "Version", "0.0.9"));
    {
        RunningProgram program;
        ASSERT_TRUE(program.Start());
        EXPECT_TRUE(program.Program().GetEngine()->IsFirstRunOrUpgrade()) << "an older stored version";
        EXPECT_TRUE(fs::exists(data / CQLTDatabase::kOldFileName)) << "the old database was moved aside";
        EXPECT_TRUE(fs::exists(data / CQLTDatabase::kFileName)) << "and a new one made";
        EXPECT_EQ(Setting("Version"), CQLTProgram::GetProgramVersion());
    }
}

TEST(StartupTest, CommandLineURLIsOfferedAfterTheSplashCloses)
{
    RunningProgram program;
    ASSERT_TRUE(program.Start({"--verbose", "feed:https://example.org/rss"}));
    HintRecorderView* view = program.AddRecorderView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(program.Finish());
    ASSERT_EQ(view->Urls(), std::vector<std::string>{"https://example.org/rss"});
    auto it = std::find_if(view->hints.begin(), view->hints.end(),
                           [](auto& h) { return h.number == HINT_ADD_CHANNEL; });
    EXPECT_EQ(it->splashEventsBefore, kAnonymousSteps.size()) << "offered once the splash was closed";
}

TEST(StartupTest, FailedStepSkipsTheRestButClosesTheSplash)
{
    RunningProgram program;
    ASSERT_TRUE(program.Start({"feed://example.org/rss"}));
    HintRecorderView* view = program.AddRecorderView();
    ASSERT_TRUE(view);
    view->throwOn = HINT_SEARCH_LIST;
    ASSERT_TRUE(program.Finish());

    std::vector<std::string> events = program.SplashEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "<hide>");
    EXPECT_TRUE(PumpUntil([&] { return !program.Frame()->IsSplashShown(); }));
    EXPECT_TRUE(view->Urls().empty()) << "the steps after the failure do not run";
    std::string log = ReadFile(fs::path(CFolders::GetAppDataFolder()) / "Quillet.log");
    EXPECT_NE(log.find("Exception initializing data."), std::string::npos) << log;
    EXPECT_NE(log.find("the view failed"), std::string::npos);
}

TEST(StartupTest, ShutdownStoresTheSelectionClosesTheDocumentThenLetsGoOfTheWindow)
{
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    CConfigStore::Instance().DeleteValue("Settings", "LastSelectedFeedURL");
    CConfigStore::Instance().DeleteValue("Settings", "WindowPosition");
    CConfigStore::Instance().DeleteSection("NormalLayout");
    HintRecorderView* view = program.AddRecorderView();
    ASSERT_TRUE(view);
    bool closed = false, selectionStored = false, windowStillReachable = false;
    view->onClosing = [&] {
        closed = true;
        selectionStored = Setting("LastSelectedFeedURL") == "";
        windowStillReachable = GetMainWindowSink() != nullptr;
    };

    program.Stop();
    EXPECT_TRUE(closed) << "the document closed";
    EXPECT_TRUE(selectionStored) << "the frame's close asked the document first: no selection, an empty URL";
    EXPECT_TRUE(windowStillReachable) << "messages reach the window until the document is closed";
    EXPECT_EQ(GetMainWindowSink(), nullptr) << "and nothing reaches it afterwards";
    EXPECT_EQ(PostToMainWindow(WM_QLT_TASK_EVENT, NOTIFY_FEED_LOAD_QUEUED, 0), 0);
    auto placement = CConfigStore::Instance().ReadBinary("Settings", "WindowPosition");
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->size(), 20u);
    EXPECT_FALSE(CConfigStore::Instance().ReadString("NormalLayout", "Panes").value_or("").empty());
}

TEST(StartupTest, NextStartOpensThePanesAsTheyWereLeft)
{
    {
        RunningProgram program;
        ASSERT_TRUE(program.Start());
        wxAuiManager& panes = program.Frame()->GetPaneManager();
        EXPECT_TRUE(panes.GetPane("pane2040").IsShown()) << "Channels starts open";
        EXPECT_FALSE(panes.GetPane("pane2045").IsShown()) << "Transfers starts closed";
        panes.GetPane("pane2040").Hide();
        panes.GetPane("pane2045").Show();
        panes.Update();
    }
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    wxAuiManager& panes = program.Frame()->GetPaneManager();
    EXPECT_FALSE(panes.GetPane("pane2040").IsShown());
    EXPECT_TRUE(panes.GetPane("pane2045").IsShown());
}

TEST(StartupTest, ChannelListsAreKeptAndABrokenFavouritesListIsReplacedWithoutLoss)
{
    const fs::path data = CFolders::GetAppDataFolder();
    const std::string channels =
        "<?xml version=\"1.0\"?>\n<opml><head><title>Mine</title></head><body>"
        "<outline text=\"Example\" xmlUrl=\"http://127.0.0.1:9/rss\"/></body></opml>\n";
    WriteFile(data / "Quillet.opml", channels);
    WriteFile(data / "Favorites.opml", "this is no list");
    {
        RunningProgram program;
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(program.Finish());
        ASSERT_TRUE(program.Doc()->GetChannelsDoc());
        EXPECT_FALSE(program.Doc()->GetChannelsDoc()->GetBody().IsNull());
    }
    EXPECT_NE(ReadFile(data / "Quillet.opml").find("http://127.0.0.1:9/rss"), std::string::npos);
    EXPECT_NE(ReadFile(data / "Favorites.opml").find("<title>Quillet Feeds</title>"), std::string::npos);
    EXPECT_EQ(ReadFile(data / "Favorites.opml.broken"), "this is no list") << "the unreadable list was kept aside";
}

// The channel lists hold addresses with their log-ins: they are the user's alone. A list that an
// earlier version left readable by all is tightened at the start (before a broken list's copy is
// made from it), and every list saved, a first one too, is written so.
TEST(StartupTest, TheChannelListsAreTheUsersAlone)
{
    const fs::path data = CFolders::GetAppDataFolder();
    auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; };
    const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    const fs::perms readableByAll = ownerOnly | fs::perms::group_read | fs::perms::others_read;
    WriteFile(data / "Quillet.opml", "<?xml version=\"1.0\"?>\n<opml><head/><body><outline text=\"Example\" "
                                     "xmlUrl=\"http://bob:hunter2@127.0.0.1:9/rss\"/></body></opml>\n");
    WriteFile(data / "Favorites.opml", "this is no list");
    fs::permissions(data / "Quillet.opml", readableByAll);
    fs::permissions(data / "Favorites.opml", readableByAll);
    {
        RunningProgram program;
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(program.Finish());
        EXPECT_EQ(mode(data / "Quillet.opml"), ownerOnly) << "tightened at the start";
        EXPECT_EQ(mode(data / "Favorites.opml.broken"), ownerOnly) << "the broken list's copy";
    }
    EXPECT_NE(ReadFile(data / "Quillet.opml").find("bob:hunter2@"), std::string::npos);
    EXPECT_EQ(mode(data / "Quillet.opml"), ownerOnly);
    EXPECT_EQ(mode(data / "Favorites.opml"), ownerOnly);

    // Lists written for the first time.
    fs::remove(data / "Quillet.opml");
    fs::remove(data / "Favorites.opml");
    {
        RunningProgram program;
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(program.Finish());
    }
    EXPECT_EQ(mode(data / "Quillet.opml"), ownerOnly);
    EXPECT_EQ(mode(data / "Favorites.opml"), ownerOnly);
}

TEST(StartupTest, ChannelListImportAndExportKeepTheProgramsTitle)
{
    TempDir dir;
    WriteFile(dir / "import.opml",
              "<opml><head/><body><outline text=\"Local\" xmlUrl=\"http://127.0.0.1:9/import\"/></body></opml>");
    WriteFile(dir / "broken.opml", "");
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    HintRecorderView* view = program.AddRecorderView();
    ASSERT_TRUE(view);
    CQLTDoc* doc = program.Doc();

    program.Frame()->ImportChannelsList((dir / "import.opml").string());
    ASSERT_GE(view->hints.size(), 2u);
    EXPECT_EQ(view->hints[0].number, HINT_SELECT_CHANNEL);
    EXPECT_EQ(view->hints[1].number, HINT_CHANNELS_LIST);
    EXPECT_NE(doc->GetChannelsDoc()->GetXML().find("http://127.0.0.1:9/import"), std::string::npos);

    EXPECT_TRUE(doc->OnSaveDocument((dir / "export.opml").string()));
    EXPECT_NE(ReadFile(dir / "export.opml").find("http://127.0.0.1:9/import"), std::string::npos);
    EXPECT_EQ(doc->GetChannelsDoc()->GetPath(), (fs::path(CFolders::GetAppDataFolder()) / "Quillet.opml").string())
        << "the list still belongs to the application-data folder";
    EXPECT_EQ(program.Frame()->GetTitle(), "Quillet");

    // A file that cannot be read is logged and named in a box; nothing was opened.
    auto boxes = std::make_shared<MessageBoxAnswers>(GetMainWindowSink(), IDOK);
    SetMainWindowSink(boxes);
    program.Frame()->ImportChannelsList((dir / "broken.opml").string());
    SetMainWindowSink(boxes->Inner());
    std::string log = ReadFile(fs::path(CFolders::GetAppDataFolder()) / "Quillet.log");
    EXPECT_NE(log.find("Exception opening document [" + (dir / "broken.opml").string() + "]."), std::string::npos)
        << log;
    ASSERT_EQ(boxes->texts.size(), 1u);
    EXPECT_TRUE(boxes->texts[0].starts_with("The OPML document [" + (dir / "broken.opml").string() + "]"))
        << boxes->texts[0];
    EXPECT_EQ(program.Frame()->GetTitle(), "Quillet");
    doc->GetFeedManager().CancelAllTasks();
    program.Stop();

    // The File menu remembers the lists it opened, the latest first, at the next start too.
    RunningProgram next;
    ASSERT_TRUE(next.Start());
    wxFileHistory& recent = next.Frame()->GetRecentFiles();
    ASSERT_EQ(recent.GetCount(), 1u);
    EXPECT_EQ(recent.GetHistoryFile(0), (dir / "import.opml").string());
}
