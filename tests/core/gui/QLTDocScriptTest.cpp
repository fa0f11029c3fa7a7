// The start-up script inside the started program: "Quillet.lua" of the application-data folder sees
// the start events, a finished loopback download and the media it plays, each with its arguments;
// RefreshFeed from the script refreshes a loopback channel; an error on the first line is shown with
// line 1; no script (or one only in the current folder) runs nothing and shows nothing; an event
// raised on another thread reaches the script on the user-interface thread.
#include <filesystem>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "channels/Feed.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "core/Sha1Digest.h"
#include "platform/Folders.h"
#include "support/FeedFixture.h"
#include "support/HttpTestServer.h"
#include "support/MessageBoxAnswers.h"
#include "support/RunningProgram.h"
#include "support/SqlExec.h"
#include "support/TestMedia.h"
#include "support/TestEnvironment.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

fs::path ScriptFile() { return fs::path(CFolders::GetAppDataFolder()) / "Quillet.lua"; }

// A script that writes down every event it sees, with its arguments, in the global `seen`.
const char* const kRecordingScript = R"(seen = ""
local function note(name, ...)
  seen = seen .. name .. "(" .. table.concat({...}, "|") .. ");"
end
function Quillet_OnAppStart(...) note("start", ...) end
function Quillet_OnAppInitialized(...) note("initialized", ...) end
function Quillet_OnTransferComplete(...) note("done", ...) end
function Quillet_OnMediaItemPlay(...) note("play", ...) end
)";

class QLTDocScriptTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (m_boxes && GetMainWindowSink() == m_boxes)
            SetMainWindowSink(m_boxes->Inner());
        m_program.Stop();
        fs::remove(ScriptFile());
    }
    // Starts the program with the script (none when empty); message boxes are answered with OK.
    void StartWith(const std::string& script)
    {
        fs::remove(ScriptFile());
        if (!script.empty())
            WriteFile(ScriptFile(), script);
        ASSERT_TRUE(m_program.Start());
        m_boxes = std::make_shared<MessageBoxAnswers>(GetMainWindowSink(), IDOK);
        SetMainWindowSink(m_boxes);
        ASSERT_TRUE(m_program.Finish());
    }
    CQLTDoc& Doc() { return *m_program.Doc(); }
    std::string Seen() { return Doc().GetScriptHost().GetGlobalText("seen").value_or("<none>"); }

    TempDir m_media;
    RunningProgram m_program;
    std::shared_ptr<MessageBoxAnswers> m_boxes;
    HttpTestServer m_server;
};

} // namespace

TEST_F(QLTDocScriptTest, StartupScriptSeesTheStartEventsAFinishedDownloadAndItsMediaPlaying)
{
    StartWith(kRecordingScript);
    EXPECT_EQ(Seen(), "start();initialized();");
    EXPECT_TRUE(m_boxes->texts.empty());

    // A channel item whose enclosure downloads from the loopback server.
    const std::string feed = "http://shows.example/feed";
    // A real clip: the item is played afterwards, and a file the player cannot open shows an error.
    const std::string clip = (m_media / "clip.mp4").string();
    ASSERT_TRUE(MakeTestVideo(clip, 1));
    m_server.Serve("/media/clip.mp4", {.file = clip, .contentType = "video/mp4"});
    const std::string url = m_server.Url("/media/clip.mp4");
    ExecSql(GetThreadDatabase(), "INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES(?, ?, 'Shows')", feed, feed);
    ExecSql(GetThreadDatabase(),
            "INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, PubDate) VALUES(?, ?, 'g1', 'l', 'One', "
            "'2026-01-02 00:00:00')",
            MakeItemID(feed, "g1"), feed);
    ExecSql(GetThreadDatabase(),
            "INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType) VALUES(?, ?, 'g1', ?, "
            "'video/mp4')",
            MakeEnclosureID("g1", url), feed, url);
    ASSERT_TRUE(Doc().DownloadFeedEnclosures(feed));
    std::vector<CLibraryItem*> items;
    ASSERT_TRUE(Doc().GetFeedItemLibraryItems(feed, "g1", items));
    CLibraryItem* item = items.at(0);

    ASSERT_TRUE(PumpUntil([&] { return Seen().find("done(") != std::string::npos; })) << Seen();
    const std::string file = item->GetFileName();
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(Seen(), "start();initialized();done(" + url + "|" + file + ");");

    Doc().PlayLibraryItem(item);
    EXPECT_EQ(Seen(), "start();initialized();done(" + url + "|" + file + ");play(" + feed + "|g1|" + url + "|" +
                          file + ");");

    // The script reads what plays.
    ASSERT_TRUE(Doc().GetScriptHost().ParseScriptText("playing = Quillet.SelectedMediaFileName"));
    EXPECT_EQ(Doc().GetScriptHost().GetGlobalText("playing"), file);

    // An event raised on a worker thread runs the script on the user-interface thread.
    std::thread worker([&] { Doc().FireScriptEvent(SCRIPT_EVENT_TRANSFER_COMPLETE, {"http://w/x", "/w/x"}); });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return Seen().find("done(http://w/x|/w/x);") != std::string::npos; })) << Seen();
    EXPECT_TRUE(m_boxes->texts.empty());
}

TEST_F(QLTDocScriptTest, RefreshFeedFromTheScriptRefreshesALoopbackChannel)
{
    StartWith("function Quillet_OnAppInitialized() initialized = true end");
    // Its enclosures point at the loopback server too: the download policy may start them.
    m_server.Serve("/rss", {.body = MakeRssChannel("Loop", 3, m_server.Url("/m")), .contentType = "application/rss+xml"});
    const std::string url = m_server.Url("/rss");
    ExecSql(GetThreadDatabase(), "INSERT INTO Feed (FeedURL, FeedLink, Title, Flags) VALUES (?, ?, 'Untitled', ?)", url,
            url, static_cast<int32_t>(FEED_SUBSCRIBED));

    ASSERT_TRUE(Doc().GetScriptHost().ParseScriptText("Quillet.RefreshFeed('" + url + "')"));
    ASSERT_TRUE(PumpUntil([&] {
        return QueryValue<int64_t>(GetThreadDatabase(), "SELECT COUNT(*) FROM Item WHERE FeedURL = ?", int64_t(0), url) == 3;
    }));
    EXPECT_EQ(m_server.Hits("/rss"), 1);
    EXPECT_EQ(QueryValue<std::string>(GetThreadDatabase(), "SELECT Title FROM Feed WHERE FeedURL = ?", "", url), "Loop");

    // Writing SelectedFeed selects the channel as the tree does; reading it gives the URL.
    ASSERT_TRUE(Doc().GetScriptHost().ParseScriptText("SelectedFeed = '" + url + "' selected = Quillet.SelectedFeed"));
    EXPECT_EQ(Doc().GetSelectedFeedURL(), url);
    EXPECT_EQ(Doc().GetScriptHost().GetGlobalText("selected"), url);
    EXPECT_TRUE(m_boxes->texts.empty());
}

TEST_F(QLTDocScriptTest, AnErrorOnTheFirstLineIsShownWithLineOne)
{
    StartWith("Quillet.NoSuchMethod()\nfunction Quillet_OnAppStart() started = true end\n");
    ASSERT_EQ(m_boxes->texts.size(), 1u);
    EXPECT_EQ(m_boxes->texts[0], "attempt to call a nil value (field 'NoSuchMethod')\nSrc: Lua runtime error\n"
                                 "Line:1 Error:2 Scode:80004005");
    EXPECT_FALSE(Doc().GetScriptHost().GetGlobalText("started")) << "the script stopped at its error";
    EXPECT_TRUE(Doc().IsStartupDone());
    EXPECT_FALSE(m_program.Frame()->IsSplashShown()) << "start-up went on";
}

TEST_F(QLTDocScriptTest, NoScriptInTheDataFolderRunsNothingAndIsNoError)
{
    // A script of the current folder is never read.
    TempDir here;
    WriteFile(here / "Quillet.lua", "fromCurrentFolder = true\nerror('read from the current folder')\n");
    const fs::path before = fs::current_path();
    fs::current_path(here.path());
    StartWith("");
    fs::current_path(before);
    EXPECT_EQ(CQLTDoc::GetStartupScriptPath(), "");
    EXPECT_TRUE(m_boxes->texts.empty());
    EXPECT_FALSE(Doc().GetScriptHost().GetGlobalText("fromCurrentFolder"));
    EXPECT_TRUE(Doc().IsStartupDone());
    const std::string log = ReadFile(fs::path(CFolders::GetAppDataFolder()) / "Quillet.log");
    EXPECT_EQ(log.find("Exception initializing data."), std::string::npos) << log;
    // The engine is there all the same.
    EXPECT_TRUE(Doc().GetScriptHost().ParseScriptText("x = 1"));

    // The setting CustomScript counts only as an absolute path to an existing file.
    CQLTSettings& settings = GetQLTApp()->GetSettings();
    const std::string custom = (here / "Quillet.lua").string();
    fs::current_path(here.path());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Quillet.lua", ""}, {custom, custom}, {custom + ".gone", ""}};
    for (const auto& [setting, expected] : cases) {
        settings.SetString("CustomScript", setting);
        EXPECT_EQ(CQLTDoc::GetStartupScriptPath(), expected) << setting;
    }
    WriteFile(ScriptFile(), "-- mine");
    settings.SetString("CustomScript", "Quillet.lua");
    EXPECT_EQ(CQLTDoc::GetStartupScriptPath(), ScriptFile().string()) << "the data folder's, not the current one's";
    settings.SetString("CustomScript", "");
    fs::current_path(before);
}
