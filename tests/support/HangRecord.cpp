/*
 * A detached thread sleeps for a set number of seconds and, if the process still lives then,
 * reports on standard error what it is doing and ends it. WatchForHang starts that thread, and
 * RecordAndEnd does the rest on it. The report comes from tools run through a shell and from a
 * walk of the process tree. Its parts are written as they become known, so a later step that gets
 * stuck does not lose them.
 */
#include "support/HangRecord.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/CrashHandler.h"
#include "support/TestEnvironment.h"

namespace quillet::test {
namespace {

std::atomic<bool> g_started{false};

// What a command prints, its error output with it, and its exit status.
std::pair<std::string, int> Run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return {"(cannot run: " + command + ")\n", -1};
    char buffer[4096];
    // The pipe is emptied before pclose waits for the command: one with more to print than the
    // pipe holds would otherwise never finish.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    const int status = pclose(pipe);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

struct Process : ProcessEntry {
    std::string command;
};

// Every process below `root`, parents before their children.
std::vector<Process> ProcessesBelow(pid_t root)
{
    std::multimap<pid_t, Process> byParent;
    for (const ProcessEntry& entry : ListProcesses()) {
        // The kernel ends each argument with a NUL byte, so the arguments sleep and 600 are shown
        // as "sleep 600 ".
        Process p{entry, ReadFile("/proc/" + std::to_string(entry.pid) + "/cmdline")};
        for (char& c : p.command)
            if (c == '\0')
                c = ' ';
        byParent.emplace(p.parent, p);
    }
    std::vector<Process> below;
    std::vector<pid_t> parents{root};
    // Taking a process from the back lists its children and queues them in turn. With 11 and 12
    // below root 10, and 13 below 12, the result is 11, 12, 13, without the root.
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        const auto [first, last] = byParent.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            below.push_back(it->second);
            parents.push_back(it->second.pid);
        }
    }
    return below;
}

const char* StateText(char state)
{
    switch (state) {
    case 'R': return "running";
    case 'S': return "sleeping";
    case 'D': return "waiting on the disk";
    case 'T': return "stopped";
    case 't': return "stopped by a debugger";
    case 'Z': return "ended, not yet waited for";
    default: return "in another state";
    }
}

// Every thread's stack of the process, as gdb gives it (the lines naming threads and frames).
std::string StacksOf(pid_t pid)
{
    // The hard limit of 90 s keeps a gdb that cannot finish from holding up the record, and -nx
    // keeps a user's gdb start files out of it.
    const auto [out, status] = Run("timeout -s KILL 90 gdb -p " + std::to_string(pid) +
                                   " -batch -nx -ex 'set pagination off' -ex 'thread apply all bt 40'");
    std::string stacks;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        const std::string line = out.substr(at, end - at);
        if (line.rfind("Thread ", 0) == 0 || line.rfind("#", 0) == 0)
            stacks += (line.rfind("Thread ", 0) == 0 ? "\n" : "  ") + line + "\n";
        at = end + 1;
    }
    return stacks.empty() ? "  (gdb gave no stack: " + std::to_string(status) + ")\n" + out : stacks;
}

void Write(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

[[noreturn]] void RecordAndEnd(unsigned seconds)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    Write("\n*** The test program has run for " + std::to_string(seconds) + " s" +
          (test ? std::string(" and is in test ") + test->test_suite_name() + "." + test->name() : std::string()) +
          ": a record of what it and the processes below it are doing\n");

    if (const char* display = std::getenv("DISPLAY")) {
        const auto [windows, status] = Run("timeout -s KILL 10 xwininfo -root -children");
        Write(std::string("\n*** The display ") + display +
              (status == 0 ? " answers; its top-level windows, the topmost first:\n" + windows
                           : " does not answer within 10 s (a client holds the server, or it hangs)\n"));
    }

    const bool haveGdb = Run("command -v gdb").second == 0;
    const std::vector<Process> below = ProcessesBelow(getpid());
    Write("\n*** Processes below this one (" + std::to_string(getpid()) + "): " + std::to_string(below.size()) + "\n");
    for (const Process& p : below)
        Write("  " + std::to_string(p.pid) + " (parent " + std::to_string(p.parent) + ") " + p.name + ", " +
              StateText(p.state) + ": " + p.command + "\n");
    if (haveGdb) {
        for (const Process& p : below)
            if (p.state != 'Z')
                Write("\n*** Stacks of " + std::to_string(p.pid) + " " + p.name + " (" + StateText(p.state) + ")\n" +
                      StacksOf(p.pid));
        Write("\n*** Stacks of this process (" + std::to_string(getpid()) + ")\n" + StacksOf(getpid()));
    }
    // The tree is read again because taking the stacks may have lasted minutes, in which processes
    // came and went. SIGKILL also ends a stopped process, where SIGTERM would wait until it is
    // continued.
    for (const Process& p : ProcessesBelow(getpid()))
        kill(p.pid, SIGKILL);
    if (!haveGdb && CrashHandlerInstalled()) {
        // The crash handler writes every thread's stack of this process and ends it.
        Write("\n*** gdb is not installed: this process's own report follows\n");
        // The main thread's id equals the process id, so the signal goes to that thread and not to
        // this one. The lines after the sleep run only if the process still lives five minutes
        // later.
        syscall(SYS_tgkill, getpid(), getpid(), SIGABRT);
        std::this_thread::sleep_for(std::chrono::minutes(5));
    }
    Write("\n*** Ended by the hang watch\n");
    // No destructors or exit handlers run: they could wait for the very threads that hang.
    _exit(124);
}

} // namespace

void WatchForHang()
{
    if (g_started.exchange(true))
        return;
    unsigned seconds = 480;
    if (const char* set = std::getenv("QUILLET_TEST_HANG_SECONDS"))
        seconds = static_cast<unsigned>(std::strtoul(set, nullptr, 10));
    // strtoul gives 0 for text that is no number, so such a value turns the watch off too.
    if (seconds == 0)
        return;
    // gdb, started by the watch, may look into this process (where ptrace is held to a process's
    // own children).
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
    std::thread([seconds] {
        pthread_setname_np(pthread_self(), "hang watch");
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        RecordAndEnd(seconds);
    }).detach();
}

} // namespace quillet::test
