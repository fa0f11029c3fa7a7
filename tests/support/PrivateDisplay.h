// A virtual display of a test's own (an Xvfb server on a free display number), for a test whose child
// programs take real input, or for a whole test process that takes real input (QUILLET_TEST_OWN_DISPLAY,
// support/GuiTestMain.cpp): the pointer, the keys and the focus there are theirs alone, so the test need
// not run alone on the shared display. With WindowManager::Openbox a window manager runs on it, as on
// every desktop: windows get frames, are placed, focused and kept above their owners by it, and what a
// window learns of its own place and size comes late (once the manager has framed it). The display is
// handed out only once the manager has taken it. The server and its manager end with the object.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/Process.h"
#include "support/OwnedChild.h"
#include "support/TestEnvironment.h"

namespace quillet::test {

enum class WindowManager { None, Openbox };

class PrivateDisplay {
public:
    explicit PrivateDisplay(WindowManager manager = WindowManager::None)
    {
        // Found before the fork: execv then needs no search.
        const std::string program = CProcess::FindProgram("Xvfb");
        int fds[2];
        if (program.empty() || pipe2(fds, O_CLOEXEC) != 0) {
            m_error = "no Xvfb";
            return;
        }
        m_server = StartOwnedChild({program, "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                               "-noreset"},
                              nullptr, "/dev/null", fds[1]);
        close(fds[1]);
        // The number and its newline come in writes of their own: the pipe stays open until the
        // newline (a write to a closed pipe ends the server).
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char byte = 0;
        while (m_server > 0 && number.find('\n') == std::string::npos && number.size() < 16 &&
               poll(&p, 1, ScaledMs(30000)) == 1 && read(fds[0], &byte, 1) == 1)
            number += byte;
        close(fds[0]);
        if (number.empty() || number.back() != '\n') {
            m_error = "Xvfb gave no display number";
            return;
        }
        const std::string name = ":" + number.substr(0, number.size() - 1);
        if (manager == WindowManager::Openbox && !StartOpenbox(name))
            return;
        m_name = name;
    }
    ~PrivateDisplay()
    {
        for (pid_t pid : {m_manager, m_server})
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // ":N", or empty when the server (or the window manager asked for) did not start; Error() then
    // says what went wrong.
    const std::string& Name() const { return m_name; }
    const std::string& Error() const { return m_error; }

private:
    // The window manager named on the display `name` (EWMH): the root window's
    // _NET_SUPPORTING_WM_CHECK names a window whose own property names itself. "" while there is none.
    static std::string ManagerWindow(const std::string& name)
    {
        auto property = [&](const std::string& window) {
            std::string id;
            const std::string command =
                "xprop -display " + name + " " + window + " _NET_SUPPORTING_WM_CHECK 2>/dev/null";
            if (FILE* pipe = popen(command.c_str(), "r")) {
                char line[256];
                if (fgets(line, sizeof line, pipe))
                    if (const char* at = std::strstr(line, "# "))
                        id.assign(at + 2, std::strcspn(at + 2, "\r\n"));
                pclose(pipe);
            }
            return id;
        };
        const std::string window = property("-root");
        return !window.empty() && property("-id " + window) == window ? window : std::string();
    }

    bool StartOpenbox(const std::string& name)
    {
        const std::string program = CProcess::FindProgram("openbox");
        if (program.empty()) {
            m_error = "no openbox (scripts/packages.txt)";
            return false;
        }
        // Its own environment: the display, and no session manager to talk to.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "SESSION_MANAGER=", 16) != 0)
                env.emplace_back(*e);
        env.push_back("DISPLAY=" + name);
        const std::string log = (TestRoot() / ("openbox" + name.substr(1) + ".log")).string();
        m_manager = StartOwnedChild({program, "--sm-disable"}, &env, log, -1);
        bool ended = false;
        const bool taken = m_manager > 0 && WaitUntil([&] {
            ended = ended || waitpid(m_manager, nullptr, WNOHANG) == m_manager;
            return ended || !ManagerWindow(name).empty();
        }, std::chrono::seconds(30)) && !ended;
        if (ended)
            m_manager = -1;
        if (!taken) {
            std::string text;
            if (FILE* f = std::fopen(log.c_str(), "r")) {
                char buffer[4096];
                text.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
                std::fclose(f);
            }
            m_error = "openbox did not take the display " + name + " (its output: " + text + ")";
        }
        return taken;
    }

    pid_t m_server = -1;
    pid_t m_manager = -1;
    std::string m_name;
    std::string m_error;
};

} // namespace quillet::test
