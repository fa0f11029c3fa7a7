// The benchmarks' exit status rule and their children's ends (bench/BenchProcess.h): a benchmark whose
// run failed must not exit 0, and a child that could not start or failed must not look like a success.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "bench/BenchProcess.h"
#include "support/TestEnvironment.h"

using namespace quillet::bench;

TEST(BenchProcessTest, ChildEndsAreTheirStatus)
{
    quillet::test::TempDir folder;
    struct Case {
        const char* script;
        int status;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"kill -KILL $$", 128 + SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const pid_t pid = SpawnIn(folder.path(), {"sh", "-c", c.script});
        ASSERT_GT(pid, 0);
        EXPECT_EQ(c.status, WaitForChild(pid));
        EXPECT_EQ(c.status, ExitStatusOf(std::system(c.script)));
    }

    // A program that cannot start is no child, and waiting for it gives no success.
    const pid_t missing = SpawnIn(folder.path(), {"/nonexistent/quillet-bench-child"});
    EXPECT_EQ(-1, missing);
    EXPECT_EQ(-1, WaitForChild(missing));

    // The processor time of a child that worked, from its end.
    const pid_t busy = SpawnIn(folder.path(), {"sh", "-c", "i=0; while [ $i -lt 300000 ]; do i=$((i+1)); done"});
    struct rusage usage {};
    ASSERT_EQ(0, WaitForChild(busy, std::chrono::minutes(5), &usage));
    EXPECT_GT(CpuSeconds(usage), 0);
}

TEST(BenchProcessTest, AFailedRunMakesTheBenchmarkFail)
{
    EXPECT_EQ(0, RunBenchmark([] { return 0; }));
    EXPECT_EQ(2, RunBenchmark([] { return 2; }));
    EXPECT_EQ(130, RunBenchmark([]() -> int { throw Stopped(); }));
    EXPECT_EQ(0, ExitStatus());

    // A failure reported on the way (a child that failed, a wrong result) stays with the benchmark,
    // though it ran to its end.
    EXPECT_EQ(1, RunBenchmark([] {
        Fail("the child process ended with status 1");
        return 0;
    }));
    EXPECT_EQ(1, ExitStatus());
    EXPECT_EQ(1, RunBenchmark([] { return 0; }));
    EXPECT_EQ(1, RunBenchmark([]() -> int { throw std::runtime_error("the server did not start"); }));
}
