// A test program that crashes reports where: a child process of this test crashes on purpose (a bad
// pointer, an exception that leaves a thread) while another thread of it waits, and its error output
// shows the signal, the test, the crashing function with its file and line, and the waiting thread's
// stack; the child still dies of the signal itself.
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/CrashHandler.h"
#include "support/TestEnvironment.h"

namespace {

std::mutex g_lock;
std::condition_variable g_never;
std::atomic<bool> g_parked{false};

// Another thread of the crashing process, parked in a function of its own.
__attribute__((noinline)) void ParkedHelperThread()
{
    pthread_setname_np(pthread_self(), "parked-helper");
    std::unique_lock lock(g_lock);
    g_parked.store(true);
    g_never.wait(lock, [] { return false; });
}

// An address no mapping covers.
volatile uintptr_t g_badAddress = 16;

__attribute__((noinline)) void WriteThroughBadPointer()
{
    *reinterpret_cast<volatile int*>(g_badAddress) = 42;
    std::abort(); // not reached
}

__attribute__((noinline)) void ThrowFromThread()
{
    std::thread([] { throw std::runtime_error("escaped its thread"); }).join();
}

struct CrashCase {
    const char* name;
    void (*crash)();
    int signal;
    const char* crashingFunction; // named on the crashing thread's stack
};

const CrashCase kCases[] = {
    {"bad pointer", [] { WriteThroughBadPointer(); }, SIGSEGV,
     "WriteThroughBadPointer"},
    {"exception leaving a thread", [] { ThrowFromThread(); }, SIGABRT, "ThrowFromThread"},
};

struct ChildEnd {
    std::string errors;
    int status = 0;
};

// Runs the case in a child process of this test; its error output and how it ended.
ChildEnd RunCrashingChild(const CrashCase& c)
{
    int pipeEnds[2];
    EXPECT_EQ(pipe(pipeEnds), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        std::thread(ParkedHelperThread).detach();
        quillet::test::WaitUntil([] { return g_parked.load(); });
        c.crash();
        _exit(0);
    }
    close(pipeEnds[1]);
    ChildEnd end;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            end.errors.append(buffer, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    close(pipeEnds[0]);
    waitpid(pid, &end.status, 0);
    return end;
}

TEST(CrashHandlerTest, ACrashingChildPrintsTheStacksOfItsThreadsAndDiesOfItsSignal)
{
    if (quillet::test::BuiltWithSanitizer())
        GTEST_SKIP() << "a sanitizer reports crashes itself: no crash handler in this build";
    ASSERT_TRUE(quillet::test::CrashHandlerInstalled()) << "the test main installs it";
    for (const CrashCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const ChildEnd end = RunCrashingChild(c);
        // The report is part of this test's output, as a crash in CI would show it.
        std::printf("---- error output of the child (%s) ----\n%s---- end ----\n", c.name, end.errors.c_str());
        ASSERT_TRUE(WIFSIGNALED(end.status)) << "status " << end.status;
        EXPECT_EQ(WTERMSIG(end.status), c.signal);
        const std::string& out = end.errors;
        EXPECT_NE(out.find(std::string("Fatal signal ") + std::to_string(c.signal)), std::string::npos);
        EXPECT_NE(out.find("in test CrashHandlerTest.ACrashingChildPrintsTheStacksOfItsThreadsAndDiesOfItsSignal"),
                  std::string::npos);
        // The crashing thread's stack comes first and names the function, with its file and line.
        const size_t crashing = out.find("(received the signal)");
        const size_t function = out.find(c.crashingFunction, crashing);
        ASSERT_NE(crashing, std::string::npos);
        ASSERT_NE(function, std::string::npos);
        EXPECT_NE(out.find("CrashHandlerTest.cpp:", crashing), std::string::npos);
        // The other thread is there with its own stack.
        const size_t helper = out.find("'parked-helper':");
        ASSERT_NE(helper, std::string::npos);
        EXPECT_NE(out.find("ParkedHelperThread", helper), std::string::npos);
        EXPECT_NE(out.find("*** End of the stacks"), std::string::npos);
    }
}

} // namespace
