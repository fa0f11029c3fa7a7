// The program's end and its tray, in a process of its own driven as a person drives it (the program
// with the driver of MenuDriverProgram.cpp) on a display of the test's own, with a tray there where a
// case wants one:
// - what the exit decides about the window (its place, bars and layout) is in the settings file before
//   the document's close, which can take long: a kill meanwhile keeps it;
// - a loop that the exit does not follow (a drag of library files, its button held) holds the end no
//   longer than a bound, and what the exit stores is stored;
// - the tray menu's Exit ends the program while a dialog is open;
// - a second start while the window is closed to the tray brings the window back, showing the
//   channel it handed over.
// The tray's cases run on a bare display and under a window manager (openbox), as on a desktop.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "channels/FeedsDoc.h"
#include "platform/ConfigStore.h"
#include "support/ChildProgram.h"
#include "support/FeedFixture.h"
#include "support/HttpTestServer.h"
#include "support/DrivenDisplay.h"
#include "support/ScreenPixels.h"
#include "support/TestEnvironment.h"
#include "support/WindowShot.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

std::string StatusText(int status)
{
    return WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                               : "status " + std::to_string(WEXITSTATUS(status));
}

// What the exit keeps of the window, as the next start reads it: its place, its bars and its layout.
struct WindowKept {
    std::optional<std::string> place, toolBar, statusBar, layout;

    static WindowKept Read(const fs::path& config)
    {
        CConfigStore store(config.string());
        return {store.ReadString("Settings", "WindowPosition"), store.ReadString("CommandBars", "ToolBar"),
                store.ReadString("CommandBars", "StatusBar"), store.ReadString("NormalLayout", "Panes")};
    }
    bool All() const { return place && !place->empty() && toolBar && statusBar && layout && !layout->empty(); }
    bool None() const { return !place && !toolBar && !statusBar && !layout; }
    std::string Text() const
    {
        auto one = [](const char* name, const std::optional<std::string>& value) {
            return std::string(name) + (value ? "=" + *value : " missing");
        };
        return one("WindowPosition", place) + ", " + one("ToolBar", toolBar) + ", " + one("StatusBar", statusBar) +
               ", " + one("Panes", layout);
    }
};

class ExitAndTrayTest : public ::testing::Test {
protected:
    explicit ExitAndTrayTest(WindowManager manager = WindowManager::None) : m_display(m_user, manager) {}

    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(DrivenDisplay::Driver())) << DrivenDisplay::Driver();
        ASSERT_TRUE(m_display.Ready()) << "a display of the test's own: " << m_display.Error();
        m_server.Serve("/feed.xml", {.body = MakeRssChannel("Loopback", 3), .contentType = "text/xml"});
    }

    // What the exit keeps of the window is looked for afresh.
    void ForgetWindowKept()
    {
        CConfigStore config(m_user.Config().string());
        config.DeleteValue("Settings", "WindowPosition");
        config.DeleteSection("CommandBars");
        config.DeleteSection("NormalLayout");
    }

    // Starts the driven program for `step` and waits until it has written its lines (given back in
    // `lines`); -1 (the program killed, the failure recorded) when it never did.
    pid_t StartDriven(const std::string& step, std::vector<std::string>* lines = nullptr)
    {
        const fs::path shown = m_user.Home() / "driven.txt";
        fs::remove(shown);
        m_user.AddVariable("QUILLET_DRIVE_MENU=" + step);
        m_user.AddVariable("QUILLET_DRIVE_SHOWN=" + shown.string());
        m_user.AddVariable("QUILLET_DRIVE_FEED=" + m_server.Url("/feed.xml"));
        m_user.AddVariable("QUILLET_DRIVE_CLOSING=" + Closing().string());
        const pid_t pid = Spawn({}, m_user.Env(), m_user.ErrorLog().string(), DrivenDisplay::Driver());
        if (pid <= 0) {
            ADD_FAILURE() << "the driven program did not start";
            return -1;
        }
        if (!PumpUntil([&] { return fs::exists(shown) || ChildEnded(pid); }, 180000) || !fs::exists(shown)) {
            SaveScreenShot("exit-and-tray-" + step + "-not-reached.png");
            kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
            ADD_FAILURE() << step << ": never reached (the program " << StatusText(status) << "); its errors:\n"
                          << ReadFile(m_user.ErrorLog());
            return -1;
        }
        if (lines) {
            std::istringstream in(ReadFile(shown));
            lines->clear();
            for (std::string line; std::getline(in, line);)
                lines->push_back(line);
        }
        return pid;
    }

    // The program told to end ends by itself within `ms` (scaled) with status 0.
    void ExpectEndsWithin(pid_t pid, int ms, const std::string& how)
    {
        const ChildEnd end = AwaitChildEnd(pid, ms);
        if (end.how == ChildEnd::RUNNING) {
            SaveScreenShot("exit-and-tray-alive.png");
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            FAIL() << "still running " << ScaledMs(ms) << " ms after " << how << "; its main thread:\n" << end.stack;
        }
        EXPECT_EQ(end.how, ChildEnd::IN_TIME) << "ended only just past " << ScaledMs(ms) << " ms after " << how;
        EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0)
            << StatusText(end.status) << "; its errors:\n" << ReadFile(m_user.ErrorLog());
    }

    fs::path Closing() const { return m_user.Home() / "closing.txt"; }

    ChildUser m_user;
    DrivenDisplay m_display;
    HttpTestServer m_server;
};

// The tray's cases, on a bare display and under a window manager.
class TrayTest : public ExitAndTrayTest, public ::testing::WithParamInterface<WindowManager> {
protected:
    TrayTest() : ExitAndTrayTest(GetParam()) {}
};

std::string DesktopName(const ::testing::TestParamInfo<WindowManager>& info)
{
    return info.param == WindowManager::Openbox ? "Openbox" : "Bare";
}

} // namespace

// The program told to end (SIGTERM, as a session's end does) whose document takes long to close, and
// killed then (as a session manager does when it waits no longer): the window's place, bars and
// layout are in the settings file all the same.
TEST_F(ExitAndTrayTest, AKillDuringALongCloseKeepsWhatTheExitDecidedAboutTheWindow)
{
    ForgetWindowKept();
    const pid_t pid = StartDriven("stall-close");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WindowKept::Read(m_user.Config()).None())
        << "nothing of it stored before the exit: " << WindowKept::Read(m_user.Config()).Text();

    kill(pid, SIGTERM);
    const bool closing = PumpUntil([&] { return fs::exists(Closing()) || ChildEnded(pid); }, 60000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(closing && fs::exists(Closing())) << "the document's close never began (" << StatusText(status)
                                                  << "); its errors:\n" << ReadFile(m_user.ErrorLog());
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "killed in its close: " << StatusText(status);

    const WindowKept kept = WindowKept::Read(m_user.Config());
    EXPECT_TRUE(kept.All()) << kept.Text();
}

// A drag of a library file whose button stays held runs a loop of its own that the exit does not
// follow: the program told to end then ends all the same, a few seconds later, with status 0, having
// stored what the exit stores; the next start finds its lock free and its database whole.
TEST_F(ExitAndTrayTest, ADragThatHoldsTheEndHoldsItNoLongerThanTheBound)
{
    // A file in the library, made at a start of its own.
    pid_t pid = StartDriven("make-library");
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    ASSERT_EQ(WaitForExit(pid, 30000), 0) << ReadFile(m_user.ErrorLog());

    ForgetWindowKept();
    std::vector<std::string> lines;
    pid = StartDriven("drag", &lines);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(lines, std::vector<std::string>{"dragging"});
    SaveScreenShot("exit-and-tray-drag-held.png");
    kill(pid, SIGTERM);
    ExpectEndsWithin(pid, 20000, "SIGTERM with the drag held");
    const WindowKept kept = WindowKept::Read(m_user.Config());
    EXPECT_TRUE(kept.All()) << kept.Text();
    const std::string log = ReadFile(m_user.AppData() / "Quillet.log");
    EXPECT_NE(log.find("did not end within"), std::string::npos) << log;

    // The mouse's button, still held on the display, is let go before the next start.
    Xdotool("mouseup 1");
    const pid_t next = m_user.Start(true);
    ASSERT_GT(next, 0) << "the next start shows its window; its errors:\n" << ReadFile(m_user.ErrorLog());
    kill(next, SIGTERM);
    EXPECT_EQ(WaitForExit(next, 30000), 0);
    const std::string after = ReadFile(m_user.AppData() / "Quillet.log");
    EXPECT_EQ(after.find("SQL code"), std::string::npos) << after;
}

// The window closed to the tray and brought back, Channels > Add Channel opened, and the tray menu's
// Exit chosen with the pointer while the dialog is up: the program ends as it does on SIGTERM.
TEST_P(TrayTest, TheTrayMenusExitEndsTheProgramWhileADialogIsOpen)
{
    m_display.StartTray();
    ForgetWindowKept();
    std::vector<std::string> lines;
    const pid_t pid = StartDriven("tray-dialog", &lines);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Restore Quillet...");
    EXPECT_EQ(lines[1], "Exit");
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(lines[2].c_str(), "Exit %d %d", &x, &y), 2) << lines[2];
    EXPECT_FALSE(VisibleDialogsOf(pid).empty()) << "the dialog is up";
    SaveScreenShot("tray-exit-over-dialog.png");

    Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 click 1");
    ExpectEndsWithin(pid, 10000, "the tray menu's Exit");
    EXPECT_TRUE(WindowKept::Read(m_user.Config()).All()) << WindowKept::Read(m_user.Config()).Text();
}

// The window closed to the tray, then a second start with a channel's address (as a "feed:" link on
// a web page gives it): the second start ends, the window comes back from the tray and offers the
// channel, which a person subscribes with the offer's first button.
TEST_P(TrayTest, ASecondStartBringsTheWindowBackFromTheTrayWithItsOffer)
{
    m_display.StartTray();
    const pid_t pid = StartDriven("to-tray");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(MainWindowOf(pid), "") << "the window is in the tray";
    const std::string url = m_server.Url("/feed.xml");
    const int hitsBefore = m_server.Hits("/feed.xml");

    const pid_t second = Spawn({"feed:" + url.substr(5)}, m_user.Env(), (m_user.Home() / "second.log").string());
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitForExit(second, 60000), 0) << ReadFile(m_user.Home() / "second.log");

    std::string window;
    const bool back = PumpUntil([&] { return !(window = MainWindowOf(pid)).empty(); }, 30000);
    std::optional<wxPoint> answer;
    const bool offered = back && PumpUntil([&] {
        PumpFor(100);
        return (answer = FirstAnswerOfQuestionBar(ScreenPixels::Read(), WindowRect(window))).has_value();
    }, 30000);
    SaveScreenShot("second-start-from-tray.png");
    if (!offered) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        FAIL() << (back ? "no offer above the channel tree" : "the window stayed in the tray") << "; its errors:\n"
               << ReadFile(m_user.ErrorLog());
    }

    XdotoolClickAt(answer->x, answer->y, 1100, 900);
    EXPECT_TRUE(PumpUntil([&] { return m_server.Hits("/feed.xml") > hitsBefore; }, 60000))
        << "the offered channel was loaded";
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitForExit(pid, 60000), 0);
    const std::string channels = ReadFile(m_user.AppData() / OPML_CHANNELS_FILE);
    EXPECT_NE(channels.find("xmlUrl=\"" + url + "\""), std::string::npos) << channels;
}

INSTANTIATE_TEST_SUITE_P(Desktops, TrayTest, ::testing::Values(WindowManager::None, WindowManager::Openbox),
                         DesktopName);
