// A test program that hangs leaves a record: this test's program, started again with the watch set
// to a few seconds, runs a test that never ends below which a stopped process waits; its error output
// names the test, the stopped process and the function the test waits in, and the watch ends both.
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"

extern char** environ;

namespace {

__attribute__((noinline)) void WaitsForeverForTheRecord()
{
    std::mutex lock;
    std::condition_variable never;
    std::unique_lock held(lock);
    never.wait(held, [] { return false; });
}

} // namespace

// Run only by the test below, in a process of its own.
TEST(HangRecordTest, DISABLED_HangsBesideAStoppedProcess)
{
    pid_t stopped = -1;
    char sleepArg[] = "sleep", seconds[] = "600";
    char* argv[] = {sleepArg, seconds, nullptr};
    ASSERT_EQ(posix_spawnp(&stopped, "sleep", nullptr, nullptr, argv, environ), 0);
    kill(stopped, SIGSTOP);
    WaitsForeverForTheRecord();
}

TEST(HangRecordTest, AProgramThatHangsWritesWhatItAndItsProcessesAreDoingAndEnds)
{
    quillet::test::TempDir dir;
    const std::string log = (dir.path() / "errors.log").string();
    std::string self = "/proc/self/exe", filter = "--gtest_filter=HangRecordTest.DISABLED_HangsBesideAStoppedProcess",
                disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    const quillet::test::ScopedEnv after("QUILLET_TEST_HANG_SECONDS", "2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    int status = 0;
    const bool ended = quillet::test::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                                                std::chrono::minutes(4));
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    const std::string record = quillet::test::ReadFile(log);
    ASSERT_TRUE(ended) << record;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 124) << record;
    EXPECT_NE(record.find("has run for 2 s and is in test HangRecordTest.DISABLED_HangsBesideAStoppedProcess"),
              std::string::npos)
        << record;
    EXPECT_NE(record.find("sleep, stopped: sleep 600"), std::string::npos) << record;
    EXPECT_NE(record.find("WaitsForeverForTheRecord"), std::string::npos) << record;
    EXPECT_NE(record.find("*** Stacks of "), std::string::npos) << "gdb is installed and may look into processes";
    EXPECT_EQ(system("pgrep -x -f 'sleep 600' >/dev/null"), 256) << "the stopped process was ended";
}
