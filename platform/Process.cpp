/*
 * Launches programs with posix_spawn and collects their exit status. Start and Run both launch
 * through Spawn but wait differently: Start leaves a blocking waitpid to a detached thread, while
 * Run polls on the caller's thread so that it can enforce a deadline. A child is left unreaped
 * until its one waiter collects it, which keeps its pid from being reused while that waiter still
 * needs it. FindProgram's PATH search yields the absolute path that Spawn insists on.
 */
#include "platform/Process.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

bool IsExecutableFile(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& workingFolder)
{
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/')
        return -1;
    std::vector<char*> args;
    // The pointers borrow the strings of `argv`, which outlive the spawn call; the array must end
    // with a null pointer.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A fresh signal mask and default handlers, whatever the calling thread had.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    // Group 0 stands for the child's own pid, so the child leads a new process group. Run's
    // kill(-pid) depends on this.
    posix_spawnattr_setpgroup(&attr, 0);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

} // namespace

std::string CProcess::FindProgram(const std::string& name)
{
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos)
        return IsExecutableFile(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // Empty and relative entries of PATH are passed over, so the current folder is not searched.
    // The bound is `<=` because `start` may equal the size after a trailing colon; one step later
    // it is past the end and the loop stops.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = dir + "/" + name;
            if (IsExecutableFile(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

bool CProcess::Start(const std::vector<std::string>& argv, const std::string& workingFolder)
{
    return Start(argv, workingFolder, nullptr);
}

bool CProcess::Start(const std::vector<std::string>& argv, const std::string& workingFolder,
                     std::function<void(int status)> ended)
{
    pid_t pid = Spawn(argv, workingFolder);
    if (pid <= 0)
        return false;
    // The thread outlives this call, so it holds its own copies of the pid and the callback.
    std::thread([pid, ended = std::move(ended)] {
        int status = 0;
        pid_t reaped;
        while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (!ended || reaped != pid)
            return;
        // An exception that left the thread's function would terminate the whole program, so one
        // thrown by the callback is dropped.
        try {
            ended(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        } catch (...) {
        }
    }).detach();
    return true;
}

int CProcess::Run(const std::vector<std::string>& argv, int timeoutMs)
{
    pid_t pid = Spawn(argv, {});
    if (pid <= 0)
        return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        // With WNOHANG the result is 0 while the child still runs, which leads on to the deadline
        // check and the 10 ms sleep.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            // The group is killed first, so helpers the program started and left in its group end
            // as well. The blocking wait that follows collects the child and leaves no zombie.
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Unlike Start's callback, which reports 137 for SIGKILL (128 + 9), a death by signal is -1
    // here.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string CProcess::GetExecutablePath()
{
    char buffer[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}
