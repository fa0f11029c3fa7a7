// The program told to end while one of its menus is open (SIGTERM, SIGINT, or File > Exit chosen while
// the menu's loop runs) ends within seconds with status 0, having stored what File > Exit stores, and
// the next start shows its window. Each menu is opened with the simulated mouse by the program's own
// driver (MenuDriverProgram.cpp: the program with a driver that knows where its windows are), in a
// process of its own, on a display of the test's own (the pointer there is the driver's alone).
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "platform/ConfigStore.h"
#include "support/ChildProgram.h"
#include "support/FeedFixture.h"
#include "support/HttpTestServer.h"
#include "support/DrivenDisplay.h"
#include "support/TestEnvironment.h"
#include "support/WindowShot.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

struct Case {
    const char* menu; // as the driver names it
    // Also File > Exit chosen while the menu's loop runs (the tray's Exit, a key), not only signals.
    bool exitFromMenu;
    // What else runs on the display: a window manager, as on a desktop, or none.
    WindowManager manager = WindowManager::None;

    std::string Name() const { return std::string(menu) + (manager == WindowManager::Openbox ? "_under_openbox" : ""); }
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.Name(); }

class MenuEndTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(DrivenDisplay::Driver())) << DrivenDisplay::Driver();
        ASSERT_TRUE(m_display.Ready()) << "a display of the test's own: " << m_display.Error();
        if (std::string(GetParam().menu) == "tray")
            m_display.StartTray();
        m_server.Serve("/feed.xml", {.body = MakeRssChannel("Loopback", 3), .contentType = "text/xml"});
    }

    // The driven program opens its menu; then `signal` comes, or with 0 it chooses File > Exit from
    // inside the menu's loop. The program must have ended within the bound with status 0, having
    // stored the window's placement.
    void EndWithMenuOpen(int signal)
    {
        const std::string how = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "File > Exit";
        SCOPED_TRACE(std::string(GetParam().menu) + " menu, " + how);
        const fs::path shown = m_user.Home() / "menu-shown.txt";
        fs::remove(shown);
        m_user.AddVariable(std::string("QUILLET_DRIVE_MENU=") + GetParam().menu);
        m_user.AddVariable("QUILLET_DRIVE_SHOWN=" + shown.string());
        m_user.AddVariable("QUILLET_DRIVE_FEED=" + m_server.Url("/feed.xml"));
        m_user.AddVariable(std::string("QUILLET_DRIVE_EXIT=") + (signal ? "" : "1"));
        {   // what the exit stores is looked for afresh
            CConfigStore config(m_user.Config().string());
            config.DeleteValue("Settings", "WindowPosition");
        }
        const pid_t pid = Spawn({}, m_user.Env(), m_user.ErrorLog().string(), DrivenDisplay::Driver());
        ASSERT_GT(pid, 0);
        const bool opened = PumpUntil([&] { return fs::exists(shown) || ChildEnded(pid); }, 180000) && fs::exists(shown);
        if (!opened) {
            SaveScreenShot(std::string("menu-end-") + GetParam().Name() + "-not-opened.png");
            kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
            FAIL() << "the menu never showed (the program's status " << status << "); its errors:\n"
                   << ReadFile(m_user.ErrorLog());
        }
        EXPECT_NE(ReadFile(shown), "") << "the menu's entries";
        if (signal == SIGTERM) {
            PumpFor(300); // drawn before its picture
            SaveScreenShot(std::string("menu-end-") + GetParam().Name() + "-open.png");
        }

        const auto asked = std::chrono::steady_clock::now();
        if (signal)
            kill(pid, signal);
        const ChildEnd end = AwaitChildEnd(pid, 10000);
        const int status = end.status;
        auto msSinceAsked = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked)
                .count();
        };
        if (end.how == ChildEnd::LATE)
            FAIL() << "ended only " << msSinceAsked() << " ms after " << how << " (the bound is " << ScaledMs(10000)
                   << " ms), "
                   << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                           : "status " + std::to_string(WEXITSTATUS(status)));
        if (end.how == ChildEnd::RUNNING) {
            SaveScreenShot(std::string("menu-end-") + GetParam().Name() + "-alive.png");
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            FAIL() << "still running " << ScaledMs(10000) << " ms after " << how << "; its main thread:\n"
                   << end.stack;
        }
        std::cerr << GetParam().menu << " menu, " << how << ": ended " << msSinceAsked() << " ms later\n";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                    : "status " + std::to_string(WEXITSTATUS(status)))
            << "; its errors:\n"
            << ReadFile(m_user.ErrorLog());
        EXPECT_NE(CConfigStore(m_user.Config().string()).ReadString("Settings", "WindowPosition"), "")
            << "the exit stored the window's placement";
    }

    ChildUser m_user;
    DrivenDisplay m_display{m_user, GetParam().manager};
    HttpTestServer m_server;
};

} // namespace

TEST_P(MenuEndTest, TheProgramEndsWithinSecondsAndTheNextStartShowsItsWindow)
{
    EndWithMenuOpen(SIGTERM);
    EndWithMenuOpen(SIGINT);
    if (GetParam().exitFromMenu)
        EndWithMenuOpen(0);

    // The next start of the program itself: its window comes, and it ends as it should.
    const pid_t next = m_user.Start(true);
    ASSERT_GT(next, 0) << "the next start shows its window; its errors:\n" << ReadFile(m_user.ErrorLog());
    // Its picture once the splash screen has gone: the main window is its only window on the screen.
    PumpUntil([&] { return CommandLines("xdotool search --onlyvisible --pid " + std::to_string(next)).size() == 1; },
              10000);
    SaveScreenShot(std::string("menu-end-") + GetParam().Name() + "-next-start.png");
    kill(next, SIGTERM);
    EXPECT_EQ(WaitForExit(next, ScaledMs(10000)), 0);
}

// Every menu the window offers: the context menus of the channel tree, the item list, the library,
// Transfers, Synchronization, the Search and Tags pages and a list's column headers; the tool bar's
// own menu, its drop-down menu (search modes) and the search box's edit menu; the menu bar's; the
// tray icon's, with the window closed to the tray (also under a window manager).
INSTANTIATE_TEST_SUITE_P(
    Menus, MenuEndTest,
    ::testing::Values(Case{"tree", true}, Case{"items", false}, Case{"library", true}, Case{"header", false},
                      Case{"transfers", false}, Case{"sync", false}, Case{"search", false}, Case{"tags", false},
                      Case{"toolbar", false}, Case{"dropdown", true}, Case{"searchbox", false},
                      Case{"menubar", false}, Case{"tray", true}, Case{"tray", true, WindowManager::Openbox}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.Name(); });
