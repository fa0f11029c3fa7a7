// Channels > Add Channel and Tools > Options in the real program (with the driver of
// MenuDriverProgram.cpp), each start in a process of its own, under a window manager (openbox) on a
// display of the test's own with a tray: opened once the window is up, and once it has been closed to
// the tray and brought back with a click on the tray icon. The window comes back from the tray where
// its placement was kept, and the dialog shows whole (on the screen, its buttons whole inside it, as
// large as its contents need); told to end (SIGTERM) with the dialog open, the program ends within
// seconds with status 0, its placement kept as it was.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ConfigStore.h"
#include "support/ChildProgram.h"
#include "support/DialogInput.h"
#include "support/DrivenDisplay.h"
#include "support/TestEnvironment.h"
#include "support/WindowShot.h"
#include "ui/WindowPlacement.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

struct Case {
    const char* dialog; // as the driver names it
    bool viaTray;
};

std::string Name(const ::testing::TestParamInfo<Case>& info)
{
    std::string name = std::string(info.param.dialog) + (info.param.viaTray ? "_after_the_tray" : "");
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

// Where the window's placement is kept: 900 x 600 with its frame's corner at 100,100.
const SWindowPlacement KEPT{{100, 100, 900, 600}, false};

class DialogPlacementTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(DrivenDisplay::Driver())) << DrivenDisplay::Driver();
        ASSERT_TRUE(m_display.Ready()) << m_display.Error();
        m_display.StartTray();
        CConfigStore(m_user.Config().string()).WriteBinary("Settings", "WindowPosition", EncodeWindowPlacement(KEPT));
    }

    ChildUser m_user;
    DrivenDisplay m_display{m_user, WindowManager::Openbox};
};

} // namespace

TEST_P(DialogPlacementTest, TheDialogShowsWholeAndTheProgramEndsWithItOpen)
{
    const Case& c = GetParam();
    const fs::path shown = m_user.Home() / "dialog.txt";
    m_user.AddVariable("QUILLET_DRIVE_MENU=dialog");
    m_user.AddVariable(std::string("QUILLET_DRIVE_DIALOG=") + c.dialog);
    m_user.AddVariable(std::string("QUILLET_DRIVE_VIA_TRAY=") + (c.viaTray ? "1" : ""));
    m_user.AddVariable("QUILLET_DRIVE_SHOWN=" + shown.string());
    const pid_t pid = Spawn({}, m_user.Env(), m_user.ErrorLog().string(), DrivenDisplay::Driver());
    ASSERT_GT(pid, 0);
    const bool up = PumpUntil([&] { return fs::exists(shown) || ChildEnded(pid); }, 180000) && fs::exists(shown);
    SaveScreenShot(Name({c, 0}) + ".png");
    if (!up) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        FAIL() << "the dialog never showed whole and still; the driver's errors:\n" << ReadFile(m_user.ErrorLog());
    }
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(shown));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const DialogLook look = DialogLook::Read(lines);
    EXPECT_EQ(look.Faults(), std::vector<std::string>{}) << Joined(lines);
    EXPECT_FALSE(look.buttons.empty()) << Joined(lines);

    // The window is where its placement was kept (back from the tray too).
    const std::string window = WaitForMainWindow(pid, 30000);
    EXPECT_EQ(FramedWindowRect(window).GetPosition(), wxPoint(KEPT.normal.x, KEPT.normal.y))
        << DialogLook::Text(FramedWindowRect(window));
    EXPECT_EQ(WindowRect(window).GetSize(), wxSize(KEPT.normal.width, KEPT.normal.height))
        << DialogLook::Text(WindowRect(window));

    kill(pid, SIGTERM);
    const ChildEnd end = AwaitChildEnd(pid, 10000);
    if (end.how == ChildEnd::RUNNING) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        FAIL() << "still running 10 s after SIGTERM with the dialog open; its main thread:\n" << end.stack;
    }
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0)
        << "status " << end.status << "; its errors:\n" << ReadFile(m_user.ErrorLog());
    const auto kept = CConfigStore(m_user.Config().string()).ReadBinary("Settings", "WindowPosition");
    EXPECT_TRUE(kept && DecodeWindowPlacement(*kept) == KEPT) << "the placement kept as it was";
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogPlacementTest,
                         ::testing::Values(Case{"add-channel", false}, Case{"add-channel", true},
                                           Case{"options", false}, Case{"options", true}),
                         Name);
