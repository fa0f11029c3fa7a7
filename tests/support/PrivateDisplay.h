// A virtual display of a test's own (an Xvfb server on a free display number), for a test whose child
// programs take real input: the pointer and the keys there are theirs alone, so the test need not run
// alone on the shared display. The server ends with the object.
#pragma once

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TestEnvironment.h"

extern char** environ;

namespace quillet::test {

class PrivateDisplay {
public:
    PrivateDisplay()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The server writes its display number to fd 3 once clients can connect.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        char program[] = "Xvfb";
        char displayfd[] = "-displayfd", three[] = "3", screen[] = "-screen", zero[] = "0",
             size[] = "1280x1024x24", nolisten[] = "-nolisten", tcp[] = "tcp", noreset[] = "-noreset";
        char* argv[] = {program, displayfd, three, screen, zero, size, nolisten, tcp, noreset, nullptr};
        if (posix_spawnp(&m_pid, program, &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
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
