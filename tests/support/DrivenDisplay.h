// The place where a test runs the program driven as a person drives it (the program with the driver of
// tests/ui/gui/MenuDriverProgram.cpp, in processes of its own): a display of the test's own, which this
// process (its screen shots, xdotool) and the programs it starts use while the object lives, with a
// tray on it when asked for, so that the window can be closed to it, and a window manager when asked
// for (WindowManager::Openbox, support/PrivateDisplay.h). The user the programs run as is a known one
// from the start (no first-run steps).
#pragma once

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "core/gui/QLTWinApp.h"
#include "platform/ConfigStore.h"
#include "platform/Process.h"
#include "support/ChildProgram.h"
#include "support/PrivateDisplay.h"

namespace quillet::test {

class DrivenDisplay {
public:
    // `user`'s programs are started on the display from now on.
    explicit DrivenDisplay(ChildUser& user, WindowManager manager = WindowManager::None)
        : m_user(user), m_display(manager)
    {
        const char* shared = std::getenv("DISPLAY");
        m_sharedDisplay = shared ? shared : "";
        if (m_display.Name().empty())
            return;
        m_user.AddVariable("DISPLAY=" + m_display.Name());
        setenv("DISPLAY", m_display.Name().c_str(), 1);
        CConfigStore config(m_user.Config().string());
        config.WriteString("Settings", "Cookie", "0123456789abcdef0123456789abcdef");
        config.WriteString("Settings", "Version", CQLTProgram::GetProgramVersion());
    }
    ~DrivenDisplay()
    {
        if (m_tray > 0) {
            kill(m_tray, SIGTERM);
            waitpid(m_tray, nullptr, 0);
        }
        setenv("DISPLAY", m_sharedDisplay.c_str(), 1);
    }
    DrivenDisplay(const DrivenDisplay&) = delete;
    DrivenDisplay& operator=(const DrivenDisplay&) = delete;

    // False when the display (or its window manager) did not start; Error() says why.
    bool Ready() const { return !m_display.Name().empty(); }
    const std::string& Error() const { return m_display.Error(); }
    // The program with its driver.
    static std::filesystem::path Driver() { return ProgramPath().parent_path() / "quillet-menu-driver"; }

    // A tray at the top right of the display (trayer).
    void StartTray()
    {
        const std::string tray = CProcess::FindProgram("trayer");
        ASSERT_FALSE(tray.empty()) << "trayer (scripts/packages.txt)";
        m_tray = Spawn({"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "48", "--height",
                        "32"},
                       m_user.Env(), (m_user.Home() / "tray-errors.txt").string(), tray);
        ASSERT_GT(m_tray, 0);
    }

private:
    ChildUser& m_user;
    PrivateDisplay m_display;
    std::string m_sharedDisplay;
    pid_t m_tray = -1;
};

} // namespace quillet::test
