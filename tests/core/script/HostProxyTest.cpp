// The script object over a recording program: every member with and without the "Quillet" prefix,
// the events with their arguments, script errors as the user sees them (the line as an editor counts
// it) and in the log, the time limit of a call, and the engine's thread rule.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "core/ProgramEnd.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/script/HostProxy.h"
#include "support/MessageBoxRecorder.h"
#include "support/TestEnvironment.h"

using namespace quillet::test;

namespace {

// Records what the script object asks of the program.
class RecordingApplication : public IScriptApplication {
public:
    bool IsFirstRunOrUpgrade() override { return firstRun; }
    std::string GetSelectedFeedURL() override
    {
        ++selectedReads;
        return selected;
    }
    void SelectFeed(const std::string& url) override { calls.push_back("SelectFeed " + url), selected = url; }
    std::string GetPlayingFileName() override { return playing; }
    void RefreshFeed(const std::string& url, int mode) override
    {
        calls.push_back("RefreshFeed " + url + " " + std::to_string(mode));
    }
    void RefreshAllFeeds(int mode) override { calls.push_back("RefreshAllFeeds " + std::to_string(mode)); }
    void PlayFeedItemMedia(const std::string& guid, const std::string& url) override
    {
        calls.push_back("PlayFeedItemMedia " + guid + " " + url);
    }
    void ShowDialog(const std::string& url) override
    {
        calls.push_back("ShowDialog " + url);
        std::this_thread::sleep_for(std::chrono::milliseconds(dialogMs)); // the user reads the page
        if (onDialog)
            onDialog();
    }

    bool firstRun = true;
    std::string selected = "http://a.example/rss";
    std::string playing = "/media/clip.mp4";
    int dialogMs = 0;
    std::atomic<int> selectedReads{0}; // counted on the script's thread, read on any
    std::function<void()> onDialog; // while a dialog is up
    std::vector<std::string> calls;
};

class HostProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_host.SetDocument(&m_app);
        ASSERT_TRUE(m_host.CreateEngine());
    }
    void TearDown() override { ResetProgramEndForTests(); }
    // Runs the script; the text of the global `out` afterwards.
    std::string Run(const std::string& script)
    {
        EXPECT_TRUE(m_host.ParseScriptText("out = nil\n" + script)) << script << "\n" << Boxes();
        return m_host.GetGlobalText("out").value_or("<none>");
    }
    std::string Boxes()
    {
        std::string all;
        for (const std::string& text : m_boxes.Texts())
            all += text + "\n";
        return all;
    }

    MessageBoxRecorder m_boxes;
    RecordingApplication m_app;
    CHost_Proxy m_host;
};

} // namespace

// The object model: its members in their order, each one's effect with the prefix, with the colon
// call and without the prefix.
TEST_F(HostProxyTest, ObjectModelMembersInTheirOrderAndWhatEachDoes)
{
    struct Member {
        const char* name;
        bool property;
    };
    const std::vector<Member> model = {
        {"IsFirstTimeRunning", true}, {"SelectedFeed", true},       {"SelectedFeedItem", true},
        {"SelectedFeedItemEnclosure", true}, {"SelectedMediaFileName", true}, {"CreateActiveX", false},
        {"ShowDialog", false},        {"AddFeed", false},           {"RemoveFeed", false},
        {"RefreshFeed", false},       {"RefreshAllFeeds", false},   {"DownloadFeedItems", false},
        {"DownloadAllFeedItems", false}, {"PlayFeedItemMedia", false},
    };
    ASSERT_EQ(m_host.GetMembers().size(), model.size());
    for (size_t i = 0; i < model.size(); ++i) {
        EXPECT_EQ(m_host.GetMembers()[i].name, model[i].name);
        EXPECT_EQ(m_host.GetMembers()[i].dispid, static_cast<int>(i + 1));
        EXPECT_EQ(m_host.GetMembers()[i].isProperty, model[i].property) << model[i].name;
    }

    struct Case {
        const char* call;        // the member's call with "%" where the prefix goes
        const char* expectedCall; // what the program was asked ("" nothing)
    };
    const std::vector<Case> calls = {
        {"%ShowDialog('http://h/page.html')", "ShowDialog http://h/page.html"},
        {"%AddFeed('http://new/rss')", ""},
        {"%RemoveFeed('http://a.example/rss')", ""},
        {"%RefreshFeed('http://a.example/rss')", "RefreshFeed http://a.example/rss 1"},
        {"%RefreshAllFeeds()", "RefreshAllFeeds 1"},
        {"%DownloadFeedItems('http://a.example/rss')", "RefreshFeed http://a.example/rss 3"},
        {"%DownloadAllFeedItems()", "RefreshAllFeeds 3"},
        {"%PlayFeedItemMedia('g1', 'http://m/1.mp4')", "PlayFeedItemMedia g1 http://m/1.mp4"},
        {"%SelectedFeed = 'http://b.example/rss'", "SelectFeed http://b.example/rss"},
        {"%SelectedFeedItem = 'x'", ""},
        {"%IsFirstTimeRunning = false", ""},
    };
    for (const char* prefix : {"Quillet.", "Quillet:", ""}) {
        for (const Case& c : calls) {
            std::string script = c.call;
            const bool assignment = script.find('=') != std::string::npos;
            if (assignment && std::string(prefix) == "Quillet:")
                continue; // properties take no colon
            script.replace(script.find('%'), 1, prefix);
            m_app.calls.clear();
            Run(script);
            const std::vector<std::string> expected =
                *c.expectedCall ? std::vector<std::string>{c.expectedCall} : std::vector<std::string>{};
            EXPECT_EQ(m_app.calls, expected) << script;
        }
    }
    EXPECT_TRUE(m_boxes.Texts().empty()) << Boxes();

    // Reading the properties, with and without the prefix.
    m_app.selected = "http://a.example/rss";
    EXPECT_EQ(Run("out = tostring(Quillet.IsFirstTimeRunning)"), "true");
    m_app.firstRun = false;
    EXPECT_EQ(Run("out = tostring(IsFirstTimeRunning)"), "false");
    EXPECT_EQ(Run("out = Quillet.SelectedFeed"), "http://a.example/rss");
    EXPECT_EQ(Run("SelectedFeed = 'http://c.example/rss' out = SelectedFeed"), "http://c.example/rss");
    EXPECT_EQ(Run("out = '[' .. Quillet.SelectedFeedItem .. Quillet.SelectedFeedItemEnclosure .. ']'"), "[]");
    EXPECT_EQ(Run("out = SelectedMediaFileName"), "/media/clip.mp4");
    EXPECT_EQ(Run("out = tostring(Quillet.NoSuchMember)"), "nil");

    // A global of the script's own is not taken for a member, and a member of the same name as a
    // script's function gives way to it.
    EXPECT_EQ(Run("count = 3 out = count"), "3");
    m_app.calls.clear();
    EXPECT_EQ(Run("function RefreshFeed(u) out = 'mine ' .. u end RefreshFeed('x')"), "mine x");
    EXPECT_TRUE(m_app.calls.empty());
    EXPECT_EQ(Run("Quillet.RefreshFeed('y') out = 'ok'"), "ok");
    EXPECT_EQ(m_app.calls, std::vector<std::string>{"RefreshFeed y 1"}) << "still reached with the prefix";
}

TEST_F(HostProxyTest, CreateActiveXGivesNilAndLogsWhy)
{
    TempDir data;
    CQLTApp app;
    app.GetSettings().m_appDataFolder = data.str();
    EXPECT_EQ(Run("local o = Quillet.CreateActiveX('Scripting.FileSystemObject') out = tostring(o)"), "nil");
    EXPECT_TRUE(m_boxes.Texts().empty());
    const std::string log = ReadFile(data / "Quillet.log");
    EXPECT_NE(log.find("CActiveScriptHost::CreateObject: No automation server [Scripting.FileSystemObject]"),
              std::string::npos)
        << log;
}

TEST_F(HostProxyTest, EventsReachTheHandlersWithTheirArguments)
{
    ASSERT_TRUE(m_host.ParseScriptText(R"(
seen = ""
function Quillet_OnAppStart(...) seen = seen .. "start(" .. select('#', ...) .. ");" end
function Quillet_OnTransferComplete(url, file) seen = seen .. "done(" .. url .. "," .. file .. ");" end
function Quillet_OnMediaItemPlay(feed, guid, url, file)
  seen = seen .. "play(" .. feed .. "," .. guid .. "," .. url .. "," .. file .. ");"
end
)"));
    EXPECT_TRUE(m_host.FireEvent(SCRIPT_EVENT_APP_START));
    EXPECT_FALSE(m_host.FireEvent(SCRIPT_EVENT_APP_INITIALIZED)) << "no handler: nothing runs";
    EXPECT_TRUE(m_host.FireEvent(SCRIPT_EVENT_TRANSFER_COMPLETE, {"http://h/a.mp4", "/d/a.mp4"}));
    EXPECT_TRUE(m_host.FireEvent(SCRIPT_EVENT_MEDIA_ITEM_PLAY, {"http://h/rss", "g1", "http://h/a.mp4", "/d/a.mp4"}));
    EXPECT_EQ(m_host.GetGlobalText("seen").value_or(""),
              "start(0);done(http://h/a.mp4,/d/a.mp4);play(http://h/rss,g1,http://h/a.mp4,/d/a.mp4);");
    EXPECT_TRUE(m_boxes.Texts().empty()) << Boxes();

    const std::vector<std::string> names = {"",          "OnAppStart",         "OnAppExit",      "OnAppInitialized",
                                            "OnTransferComplete", "OnFeedItemSelected", "OnMediaItemPlay", ""};
    for (int event = 0; event < static_cast<int>(names.size()); ++event)
        EXPECT_EQ(ScriptEventName(event), names[event]) << event;

    // Only the thread that made the engine may run it.
    bool fired = true;
    std::thread other([&] { fired = m_host.FireEvent(SCRIPT_EVENT_APP_START); });
    other.join();
    EXPECT_FALSE(fired);
    EXPECT_EQ(m_host.GetGlobalText("seen").value_or("").find("start(0);start"), std::string::npos);

    // A new engine forgets the old one's scripts.
    ASSERT_TRUE(m_host.CreateEngine());
    EXPECT_FALSE(m_host.FireEvent(SCRIPT_EVENT_APP_START));
    EXPECT_FALSE(m_host.GetGlobalText("seen"));
}

// The line of the mark "--!" in the script, counted from 1 as an editor counts it.
int MarkedLine(const std::string& script)
{
    const size_t mark = script.find("--!");
    return 1 + static_cast<int>(std::count(script.begin(), script.begin() + static_cast<long>(mark), '\n'));
}

// Each script fails on its marked line: the box and the log name that line as the user's editor shows it.
TEST_F(HostProxyTest, ScriptErrorsNameTheLineTheEditorShowsAndAreLogged)
{
    TempDir data;
    CQLTApp app;
    app.GetSettings().m_appDataFolder = data.str();
    struct Case {
        std::string script;
        const char* event; // fired after parsing, or null
        std::string description;
        bool syntax;
    };
    const std::vector<Case> cases = {
        {"x = = 1 --!", nullptr, "unexpected symbol near '='", true},
        {"local x = 1\nfunction f()\n  return 1 +\nend --!", nullptr, "unexpected symbol near 'end'", true},
        {"a = 1\nb = 2\nerror('stop here') --!", nullptr, "stop here", false},
        {"\nlocal t = nil\nprint(t.field) --!", nullptr, "attempt to index a nil value (local 't')", false},
        {"function Quillet_OnAppStart()\n  Quillet.NoSuch() --!\nend", "OnAppStart",
         "attempt to call a nil value (field 'NoSuch')", false},
        {"\n\nQuillet.RefreshFeed({}) --!", nullptr, "argument 1 of RefreshFeed must be a text, a number or a boolean",
         false},
        {"Quillet.RefreshFeed = 1 --!", nullptr, "'RefreshFeed' is not a property of Quillet", false},
        {"error({}) --!", nullptr, "error object is a table value", false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m_host.CreateEngine());
        m_boxes.Clear();
        const bool parsed = m_host.ParseScriptText(c.script);
        if (c.event) {
            EXPECT_TRUE(parsed);
            EXPECT_FALSE(m_host.FireEvent(c.event, {}));
        } else {
            EXPECT_FALSE(parsed);
        }
        const std::string line = std::to_string(MarkedLine(c.script));
        const std::string source = c.syntax ? "Lua syntax error" : "Lua runtime error";
        const auto boxes = m_boxes.Boxes();
        ASSERT_EQ(boxes.size(), 1u) << c.script;
        EXPECT_EQ(boxes[0].text, c.description + "\nSrc: " + source + "\nLine:" + line + " Error:" +
                                     (c.syntax ? "3" : "2") + " Scode:80004005")
            << c.script;
        EXPECT_EQ(boxes[0].style, unsigned(MB_OK)) << "an OK button and no icon";
        const std::string logged = "Script error [Quillet.lua]: " + c.description + " (" + source + ", line " + line + ")";
        EXPECT_NE(ReadFile(data / "Quillet.log").find(logged), std::string::npos) << logged;
    }
    // The engine goes on after an error.
    EXPECT_EQ(Run("out = 'still here'"), "still here");
}

// A call into the script that runs on past its limit is stopped there with a script error on the
// line it was running, also inside the script's own pcall and in an event handler; the engine goes
// on, and the time the program's own members take (a dialog shown) does not count.
TEST_F(HostProxyTest, ACallPastItsTimeLimitEndsInAScriptError)
{
    const std::chrono::milliseconds limit = Scaled(std::chrono::milliseconds(300));
    CActiveScriptHost::SetCallTimeLimitForTests(limit);
    struct Case {
        std::string script;
        const char* event;
    };
    const std::vector<Case> cases = {
        {"x = 1\nwhile true do end --!", nullptr},
        {"local n = 0\nwhile true do pcall(function() while true do n = n + 1 end end) end --!", nullptr},
        {"function Quillet_OnAppInitialized()\n  local n = 0\n  while true do n = n + 1 end --!\nend",
         "OnAppInitialized"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m_host.CreateEngine());
        m_boxes.Clear();
        if (c.event) {
            ASSERT_TRUE(m_host.ParseScriptText(c.script));
            EXPECT_FALSE(m_host.FireEvent(c.event, {}));
        } else {
            EXPECT_FALSE(m_host.ParseScriptText(c.script));
        }
        EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{CActiveScriptHost::TimeLimitText(limit) +
                                                            "\nSrc: Lua runtime error\nLine:" +
                                                            std::to_string(MarkedLine(c.script)) +
                                                            " Error:2 Scode:80004005"})
            << c.script;
        EXPECT_EQ(Run("out = 'going on'"), "going on");
    }

    // Two dialogs that each stay longer than the limit, in one call.
    m_app.dialogMs = static_cast<int>(limit.count()) + 100;
    m_boxes.Clear();
    EXPECT_EQ(Run("ShowDialog('http://h/a') ShowDialog('http://h/b') out = 'after the dialogs'"), "after the dialogs");
    EXPECT_TRUE(m_boxes.Texts().empty()) << Boxes();
    CActiveScriptHost::SetCallTimeLimitForTests(std::chrono::milliseconds(0));
}

// Once the program is ending the script is stopped wherever it is: a loop that opens its dialog again
// each time it closes opens none after the end was asked for, a loop that catches every error of its
// own stops long before its time limit, and no call into the script starts. Each stop is logged, and
// no box holds the end.
TEST_F(HostProxyTest, OnceTheProgramIsEndingTheScriptStopsAndOpensNoDialog)
{
    TempDir data;
    CQLTApp app;
    app.GetSettings().m_appDataFolder = data.str();
    CActiveScriptHost::SetCallTimeLimitForTests(std::chrono::seconds(30));
    struct Case {
        std::string script;
        bool endFromAnotherThread; // else while the third dialog is up
    };
    const std::vector<Case> cases = {
        {"function Quillet_OnAppInitialized()\n  while true do ShowDialog('http://h/page') end\nend", false},
        {"function Quillet_OnAppInitialized()\n  while true do pcall(ShowDialog, 'http://h/page') end\nend", false},
        {"function Quillet_OnAppInitialized()\n  while true do pcall(function() local f = SelectedFeed while true do end end) "
         "end\nend",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ResetProgramEndForTests();
        ASSERT_TRUE(m_host.CreateEngine());
        ASSERT_TRUE(m_host.ParseScriptText(c.script));
        m_app.calls.clear();
        m_app.onDialog = [this] {
            if (m_app.calls.size() == 3)
                RequestProgramEnd();
        };
        m_boxes.Clear();
        std::thread signal;
        if (c.endFromAnotherThread)
            signal = std::thread([this] {
                // Once the script is in its loop (it reads the selected channel there).
                EXPECT_TRUE(WaitUntil([this] { return m_app.selectedReads > 0; })) << "the script never ran its loop";
                RequestProgramEnd();
            });
        EXPECT_FALSE(m_host.FireEvent(SCRIPT_EVENT_APP_INITIALIZED));
        if (signal.joinable())
            signal.join();
        EXPECT_EQ(m_app.calls.size(), c.endFromAnotherThread ? 0u : 3u) << "no dialog after the end was asked for";
        EXPECT_TRUE(m_boxes.Texts().empty()) << Boxes();
        EXPECT_NE(ReadFile(data / "Quillet.log")
                      .find(std::string("Script error [Quillet.lua]: ") + CActiveScriptHost::kProgramEndingText),
                  std::string::npos);
    }

    // Nothing more runs: neither new text nor an event's handler.
    EXPECT_FALSE(m_host.ParseScriptText("out = 'ran'"));
    EXPECT_FALSE(m_host.FireEvent(SCRIPT_EVENT_APP_INITIALIZED));
    ResetProgramEndForTests();
    EXPECT_FALSE(m_host.GetGlobalText("out").has_value());
    CActiveScriptHost::SetCallTimeLimitForTests(std::chrono::milliseconds(0));
    m_app.onDialog = nullptr;
}

TEST(HostProxyEngineTest, WithoutAnEngineNothingRuns)
{
    CHost_Proxy host;
    EXPECT_FALSE(host.HasEngine());
    EXPECT_FALSE(host.ParseScriptText("x = 1"));
    EXPECT_FALSE(host.FireEvent(SCRIPT_EVENT_APP_START));
    EXPECT_FALSE(host.GetGlobalText("x"));
    // Without a program the members read empty and do nothing.
    ASSERT_TRUE(host.CreateEngine());
    EXPECT_TRUE(host.ParseScriptText("out = Quillet.SelectedFeed .. tostring(IsFirstTimeRunning) RefreshAllFeeds()"));
    EXPECT_EQ(host.GetGlobalText("out").value_or("<none>"), "false");
}
