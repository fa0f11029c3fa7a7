// A virtual display of a test's own (an Xvfb server on a free display number), for a test whose child
// programs take real input, or for a whole test process that takes real input (QUILLET_TEST_OWN_DISPLAY,
// support/GuiTestMain.cpp): the pointer, the keys and the focus there are theirs alone, so the test need
// not run alone on the shared display. The server ends with the object.
#pragma once

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Process.h"
#include "support/TestEnvironment.h"

namespace quillet::test {

class PrivateDisplay {
public:
    PrivateDisplay()
    {
        // Found before the fork: execv then needs no search.
        const std::string program = CProcess::FindProgram("Xvfb");
        int fds[2];
        if (program.empty() || pipe2(fds, O_CLOEXEC) != 0)
            return;
        char displayfd[] = "-displayfd", three[] = "3", screen[] = "-screen", zero[] = "0",
             size[] = "1280x1024x24", nolisten[] = "-nolisten", tcp[] = "tcp", noreset[] = "-noreset";
        char* argv[] = {const_cast<char*>(program.c_str()), displayfd, three, screen, zero, size, nolisten, tcp, noreset,
                        nullptr};
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            // Only calls that are safe after a fork from here on. The server ends with the thread that
            // started it, even when the test process is killed or crashes (an orphaned server would hold
            // the test's output open and outlive the run).
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(127);
            // The server writes its display number to fd 3 once clients can connect.
            if (fds[1] == 3)
                fcntl(3, F_SETFD, 0);
            else
                dup2(fds[1], 3);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execv(program.c_str(), argv);
            _exit(127);
        }
        close(fds[1]);
        // The number and its newline come in writes of their own: the pipe stays open until the
        // newline (a write to a closed pipe ends the server).
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char byte = 0;
        while (m_pid > 0 && number.find('\n') == std::string::npos && number.size() < 16 &&
               poll(&p, 1, ScaledMs(30000)) == 1 && read(fds[0], &byte, 1) == 1)
            number += byte;
        if (!number.empty() && number.back() == '\n')
            m_name = ":" + number.substr(0, number.size() - 1);
        close(fds[0]);
    }
    ~PrivateDisplay()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& Name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

} // namespace quillet::test
