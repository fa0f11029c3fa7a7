// The main window's placement across restarts of the real program, each in a process of its own, on a
// display of the test's own: under a window manager (openbox), as on every desktop, where the window
// gets a frame and learns its place and size only once the manager has framed it, and on a bare
// display. The window comes back where and as large as it was left (maximised too, with the place it
// goes back to), and a kept placement that does not fit the screen any more comes back whole onto it.
#include <csignal>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/ConfigStore.h"
#include "support/ChildProgram.h"
#include "support/DrivenDisplay.h"
#include "support/TestEnvironment.h"
#include "support/WindowShot.h"
#include "ui/WindowPlacement.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

// The screen of a private display (support/PrivateDisplay.h).
const wxRect SCREEN(0, 0, 1280, 1024);

std::string Text(const wxRect& r)
{
    std::ostringstream text;
    text << r.x << "," << r.y << " " << r.width << "x" << r.height;
    return text.str();
}

std::string Text(const std::optional<SWindowPlacement>& p)
{
    if (!p)
        return "none";
    return Text(wxRect(p->normal.x, p->normal.y, p->normal.width, p->normal.height)) +
           (p->maximised ? " maximised" : "");
}

class WindowPlacementTest : public ::testing::TestWithParam<WindowManager> {
protected:
    void SetUp() override { ASSERT_TRUE(m_display.Ready()) << m_display.Error(); }

    // The program started, its main window up: the window's id.
    std::string Start()
    {
        m_pid = Spawn({}, m_user.Env(), m_user.ErrorLog().string());
        const std::string window = m_pid > 0 ? WaitForMainWindow(m_pid, 180000) : std::string();
        EXPECT_NE(window, "") << "the program's window came; its errors:\n" << ReadFile(m_user.ErrorLog());
        return window;
    }
    // The program ends as File > Exit ends it (SIGTERM runs the same exit), with status 0.
    void End()
    {
        kill(m_pid, SIGTERM);
        EXPECT_EQ(WaitForExit(m_pid, 30000), 0) << ReadFile(m_user.ErrorLog());
        m_pid = -1;
    }
    std::optional<SWindowPlacement> Kept() const
    {
        const auto bytes = CConfigStore(m_user.Config().string()).ReadBinary("Settings", "WindowPosition");
        return bytes ? DecodeWindowPlacement(*bytes) : std::nullopt;
    }
    void Keep(const SWindowPlacement& placement)
    {
        CConfigStore(m_user.Config().string()).WriteBinary("Settings", "WindowPosition", EncodeWindowPlacement(placement));
    }
    // The window with its frame once it has stayed as it is for half a second.
    static wxRect Settled(const std::string& window)
    {
        wxRect last = FramedWindowRect(window);
        int same = 0;
        PumpUntil([&] {
            PumpFor(50);
            const wxRect now = FramedWindowRect(window);
            same = now == last ? same + 1 : 0;
            last = now;
            return same == 10;
        }, 10000);
        return last;
    }
    static bool Maximised(const std::string& window)
    {
        const std::vector<std::string> state = CommandLines("xprop -id " + window + " _NET_WM_STATE");
        return !state.empty() && state[0].find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
               state[0].find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
    }
    // A double click on the window's title bar, as a person maximises a window (and back).
    static void DoubleClickTitle(const std::string& window)
    {
        const wxRect framed = FramedWindowRect(window), own = WindowRect(window);
        const int x = framed.x + framed.width / 2, y = (framed.y + own.y) / 2;
        Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y + 300) + " sleep 0.1 mousemove " +
                std::to_string(x) + " " + std::to_string(y) + " sleep 0.1 click --repeat 2 --delay 80 1");
    }

    ChildUser m_user;
    DrivenDisplay m_display{m_user, GetParam()};
    pid_t m_pid = -1;
};

std::string Name(const ::testing::TestParamInfo<WindowManager>& info)
{
    return info.param == WindowManager::Openbox ? "Openbox" : "Bare";
}

} // namespace

// Made 900 x 600 at 100,100 as a person makes it, then File > Exit, and three starts (each ended the
// same way): each time the window is where and as large as it was left, and the kept placement stays
// the same.
TEST_P(WindowPlacementTest, TheWindowComesBackAsItWasLeftAfterThreeRestarts)
{
    std::string window = Start();
    ASSERT_NE(window, "");
    Xdotool("windowsize " + window + " 900 600");
    Xdotool("windowmove " + window + " 100 100");
    ASSERT_TRUE(PumpUntil([&] { return WindowRect(window).GetSize() == wxSize(900, 600); }, 10000))
        << Text(WindowRect(window));
    const wxRect left = Settled(window);
    End();
    const std::optional<SWindowPlacement> kept = Kept();
    ASSERT_TRUE(kept);

    for (int restart = 1; restart <= 3; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        window = Start();
        ASSERT_NE(window, "");
        const bool back = PumpUntil([&] {
            PumpFor(50);
            return FramedWindowRect(window) == left && WindowRect(window).GetSize() == wxSize(900, 600);
        }, 10000);
        if (restart == 3) {
            Settled(window);
            PumpFor(1000); // drawn before its picture
            SaveScreenShot(std::string("window-placement-third-restart-") + Name({GetParam(), 0}) + ".png");
        }
        EXPECT_TRUE(back) << "the window (with its frame) is at " << Text(FramedWindowRect(window))
                          << ", its own size " << Text(WindowRect(window)) << "; it was left at " << Text(left);
        End();
        EXPECT_EQ(Text(Kept()), Text(kept));
    }
}

// A kept placement that does not fit the screen any more (the screen was smaller, or the window was on
// a screen that is gone) comes back whole onto the screen, as large as it was where it fits.
TEST_P(WindowPlacementTest, AKeptPlacementOffTheScreenComesBackWholeOntoIt)
{
    struct Case {
        const char* name;
        SPlaceRect kept;
        bool fillsTheScreen; // else it keeps its size
    } const cases[] = {
        {"its middle off the screen", {1500, 1200, 900, 600}, false},
        {"larger than the screen, and partly off it", {300, 200, 1312, 1428}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Keep({c.kept, false});
        const std::string window = Start();
        ASSERT_NE(window, "");
        const bool whole = PumpUntil([&] {
            PumpFor(50);
            const wxRect framed = FramedWindowRect(window);
            return SCREEN.Contains(framed) && (c.fillsTheScreen ? framed == SCREEN
                                                                : WindowRect(window).GetSize() == wxSize(900, 600));
        }, 10000);
        EXPECT_TRUE(whole) << "the window (with its frame) is at " << Text(FramedWindowRect(window))
                           << ", its own size " << Text(WindowRect(window));
        const wxRect shown = Settled(window), own = WindowRect(window);
        End();
        // What is kept now is what was shown.
        EXPECT_EQ(Text(Kept()), Text(SWindowPlacement{{shown.x, shown.y, own.width, own.height}, false}));
    }
}

// A window maximised with a double click on its title bar keeps the placement it goes back to: the
// next start shows it maximised, and a double click brings it back where it was.
TEST_P(WindowPlacementTest, AMaximisedWindowComesBackMaximisedAndGoesBackWhereItWas)
{
    if (GetParam() == WindowManager::None)
        GTEST_SKIP() << "without a window manager a window is not maximised";
    Keep({{100, 100, 900, 600}, false});
    std::string window = Start();
    ASSERT_NE(window, "");
    const wxRect left = Settled(window);
    ASSERT_EQ(WindowRect(window).GetSize(), wxSize(900, 600)) << Text(WindowRect(window));
    DoubleClickTitle(window);
    ASSERT_TRUE(PumpUntil([&] { return Maximised(window); }, 10000)) << "maximised by the double click";
    Settled(window);
    End();
    EXPECT_EQ(Text(Kept()), Text(SWindowPlacement{{100, 100, 900, 600}, true}));

    window = Start();
    ASSERT_NE(window, "");
    EXPECT_TRUE(PumpUntil([&] { return Maximised(window); }, 10000)) << "shown maximised";
    Settled(window);
    DoubleClickTitle(window);
    EXPECT_TRUE(PumpUntil([&] {
        PumpFor(50);
        return !Maximised(window) && FramedWindowRect(window) == left;
    }, 10000)) << "back at " << Text(FramedWindowRect(window)) << ", it was at " << Text(left);
    End();
    EXPECT_EQ(Text(Kept()), Text(SWindowPlacement{{100, 100, 900, 600}, false}));
}

INSTANTIATE_TEST_SUITE_P(Desktops, WindowPlacementTest, ::testing::Values(WindowManager::None, WindowManager::Openbox),
                         Name);
