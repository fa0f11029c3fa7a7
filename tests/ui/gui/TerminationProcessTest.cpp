// The real program in a process of its own ends within seconds of a SIGTERM (and a second one)
// whatever holds it: the wait box of start-up's fetch of the channel list, the start-up script's error
// box, a start-up script that opens its dialog again each time it closes, a script busy in a loop of
// its own, a channel's refresh waiting on a server that does not answer. Each time it stores what
// File > Exit stores: the window's placement and layout and, once the list has come, the channel list
// with the channel the program subscribed from it and the channel the script selected.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "channels/FeedsDoc.h"
#include "core/gui/QLTWinApp.h"
#include "core/script/ActiveScriptHost.h"
#include "platform/ConfigStore.h"
#include "support/ChildProgram.h"
#include "support/HttpTestServer.h"
#include "support/TestEnvironment.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

std::string Joined(const std::vector<std::string>& texts)
{
    std::string all;
    for (const std::string& text : texts)
        all += (all.empty() ? "" : ", ") + text;
    return all;
}

struct Case {
    const char* name; // the test's name
    // The start-up script's handler of the end of start-up, after it has selected the channel and
    // noted that it runs (`feed`: the channel's address, `page`: a page for ShowDialog); empty when
    // the signal comes before start-up gets that far.
    std::string handler;
    // How long the service takes to answer with the channel list, and whether the channel answers.
    int listDelayMs;
    bool feedAnswers;
    // Up when the signal comes: a dialog of this name, or none.
    const char* dialog;
    // What the log says of the script's end, if anything.
    const char* scriptEnd;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TerminationProcessTest : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(TerminationProcessTest, ASignalEndsTheProgramWithinSecondsAndStoresWhatExitStores)
{
    ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
    const Case& c = GetParam();
    HttpTestServer server;
    const std::string feed = server.Url("/feed.xml");
    server.Serve("/channels.opml",
                 {.body = "<?xml version=\"1.0\"?><opml version=\"1.0\"><head><title>Default</title></head><body>"
                          "<outline text=\"Loopback\" type=\"rss\" xmlUrl=\"" + feed + "\"/></body></opml>",
                  .contentType = "text/xml",
                  .delayMs = c.listDelayMs});
    server.Serve("/feed.xml", {.body = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Loopback"
                                       "</title><item><title>One</title><guid>one</guid></item></channel></rss>",
                               .contentType = "text/xml",
                               .delayMs = c.feedAnswers ? 0 : 600000});
    server.Serve("/page.html", {.body = "<html><body>Read me</body></html>", .contentType = "text/html"});

    ChildUser user;
    {
        CConfigStore config(user.Config().string());
        config.WriteString("Settings", "Cookie", "0123456789abcdef0123456789abcdef");
        config.WriteString("Settings", "Version", CQLTProgram::GetProgramVersion());
        // A new user's channel list comes from the service: here, the loopback server's.
        config.WriteString("Settings", "DefaultChannelsURL", server.Url("/channels.opml"));
    }
    const fs::path marker = user.Home() / "script.txt";
    WriteFile(user.AppData() / "Quillet.lua",
              "local feed, page = '" + feed + "', '" + server.Url("/page.html") + "'\n"
              "function Quillet_OnAppInitialized()\n"
              "  SelectedFeed = feed\n"
              "  local f = io.open('" + marker.string() + "', 'w') f:write('running') f:close()\n"
              "  " + c.handler + "\n"
              "end\n");

    pid_t pid = user.Start();
    ASSERT_GT(pid, 0) << "the program started";
    std::vector<std::string> dialogs;
    bool early = false; // the script ran while start-up still waited for the channel list
    const bool held = PumpUntil([&] {
        dialogs = VisibleDialogsOf(pid);
        if (c.handler.empty())
            return (early = fs::exists(marker)) ||
                   std::find(dialogs.begin(), dialogs.end(), c.dialog) != dialogs.end();
        if (!fs::exists(marker))
            return false;
        if (!c.feedAnswers && server.Hits("/feed.xml") == 0)
            return false;
        return !c.dialog || std::find(dialogs.begin(), dialogs.end(), c.dialog) != dialogs.end();
    }, 120000) && !early;
    if (!held)
        kill(pid, SIGKILL);
    ASSERT_TRUE(held) << "dialogs up: " << Joined(dialogs) << "; the script: " << ReadFile(marker);
    std::cerr << "dialogs up at the signal: " << Joined(dialogs) << "\n";

    // The signal, and a second one while the first is being handled: the program has ended 5 s after
    // the first.
    const auto signalled = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    bool ended = false;
    PumpUntil([&] { return ended = ended || waitpid(pid, &status, WNOHANG) == pid; }, ScaledMs(1000));
    if (ended) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
        kill(pid, SIGTERM);
        const ChildEnd end = AwaitChildEnd(pid, 4000);
        if (end.how == ChildEnd::IN_TIME) {
            EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << end.status;
        } else {
            if (end.how == ChildEnd::RUNNING) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            ADD_FAILURE() << "not ended within 5 s of the signal ("
                          << (end.how == ChildEnd::LATE ? "it ended just after them"
                                                        : "killed after them; its main thread:\n" + end.stack)
                          << "); dialogs up at the signal: " << Joined(dialogs);
        }
    }

    std::cerr << "ended " << std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - signalled).count()
              << " ms after the signal\n";

    // What the next start reads: the window's placement and layout, and once the channel list has
    // come, the list with its channel and the channel the script selected.
    const std::string text = ReadFile(user.Config());
    EXPECT_NE(text.find("WindowPosition="), std::string::npos) << text;
    EXPECT_NE(text.find("[Software/Brackwood/Quillet/NormalLayout]"), std::string::npos);
    const std::string log = ReadFile(user.AppData() / "Quillet.log");
    if (c.scriptEnd) {
        EXPECT_NE(log.find(std::string("Script error [Quillet.lua]: ") + c.scriptEnd), std::string::npos) << log;
    }
    if (!c.handler.empty()) {
        const std::string channels = ReadFile(user.AppData() / OPML_CHANNELS_FILE);
        EXPECT_NE(channels.find(feed), std::string::npos) << "the channel list: " << channels << "\n" << log;
        EXPECT_EQ(CConfigStore(user.Config().string()).ReadString("Settings", "LastSelectedFeedURL"), feed);
    }
    EXPECT_EQ(log.find("SQL code"), std::string::npos) << log;
}

// The channel list comes late enough that the loads of the database end while the window's own
// start-up steps wait for it.
INSTANTIATE_TEST_SUITE_P(
    Holding, TerminationProcessTest,
    ::testing::Values(
        Case{"TheWaitBoxOfTheChannelList", "", 600000, true, "Quillet", nullptr},
        Case{"AnErrorBoxOfTheScript", "error('stopped here')", 1500, true, "Quillet", "stopped here"},
        Case{"AScriptThatOpensItsDialogAgainEachTime", "while true do ShowDialog(page) end", 1500, true, "Dialog",
             CActiveScriptHost::kProgramEndingText},
        // Stopped by the end, not by its time limit.
        Case{"AScriptBusyInALoopOfItsOwn", "while true do pcall(function() while true do end end) end", 1500, true,
             nullptr, CActiveScriptHost::kProgramEndingText},
        Case{"ARefreshWaitingOnTheServer", "RefreshFeed(feed)", 1500, false, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
