// A helper program of a test (a display server, a window manager, a web server) in a process of its
// own that ends with the thread that started it, even when the test process is killed or crashes (an
// orphaned server would hold the test's output open and outlive the run).
#pragma once

#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include <csignal>

extern char** environ;

namespace quillet::test {

// Starts argv[0] (a full path) with `env` (or this process's), its input from /dev/null, its output
// and error output to the file `output`, and with `displayFd` as its descriptor 3 when it is not -1.
// Returns the child's id, or -1 when it could not be started.
inline pid_t StartOwnedChild(const std::vector<std::string>& args, const std::vector<std::string>* env,
                             const std::string& output, int displayFd = -1)
{
    // Everything the child needs is made before the fork: after it only calls that are safe.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (env) {
        for (const std::string& var : *env)
            envp.push_back(const_cast<char*>(var.c_str()));
        envp.push_back(nullptr);
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        if (displayFd == 3)
            fcntl(3, F_SETFD, 0);
        else if (displayFd >= 0)
            dup2(displayFd, 3);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execve(argv[0], argv.data(), env ? envp.data() : environ);
        _exit(127);
    }
    return pid;
}

} // namespace quillet::test
