// The benchmarks' rules (bench/BenchProcess.h) and their children's ends: a benchmark whose run failed
// must not exit 0, a child that could not start or failed must not look like a success, a figure is
// of good runs alone, and a command line's number is a whole number that makes sense.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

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
    ASSERT_EQ(0, WaitForChild(busy, quillet::test::Scaled(std::chrono::minutes(5)), &usage));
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

// A run that went wrong fails the benchmark and leaves its figures out of the medians.
TEST(BenchProcessTest, FiguresAreOfTheGoodRunsAlone)
{
    RunFigures figures;
    EXPECT_EQ(-1, figures.Median(0));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(figures.Record(1, "", {0.1, 10}));
    EXPECT_FALSE(figures.Record(2, "the click chose no channel", {-1, 900}));
    EXPECT_TRUE(figures.Record(3, "", {0.3, 30}));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ("failed: run 2: the click chose no channel\n", said);
    EXPECT_EQ(2, figures.GoodRuns());
    EXPECT_DOUBLE_EQ(0.2, figures.Median(0));
    EXPECT_DOUBLE_EQ(20, figures.Median(1));
    EXPECT_EQ(1, RunBenchmark([] { return 0; }));
}

// The benchmarks' command lines: a number is a whole number from the least that makes sense, and
// anything else is refused, naming what was wrong, before the benchmark starts.
TEST(BenchProcessTest, CommandLinesTakeWholeNumbersOnly)
{
    struct Options {
        int channels = 200, delay = 0, items = 50;
        bool quiet = false;
        std::string lists = "both";
    };
    // A benchmark of options, and one of numbers given as plain values.
    auto options = [](Options& o) {
        return [&o](BenchArguments& args) {
            while (args.More()) {
                if (args.Option("--channels"))
                    o.channels = args.Number(1);
                else if (args.Option("--delay"))
                    o.delay = args.Number(0);
                else if (args.Option("--quiet"))
                    o.quiet = true;
                else if (args.Option("--lists"))
                    o.lists = args.Text();
                else
                    args.Unknown();
            }
        };
    };
    struct Case {
        bool plain;
        std::vector<std::string> args;
        const char* refusal; // empty: taken
        Options taken;
    } cases[] = {
        {false, {}, "", {}},
        {false, {"--channels", "5", "--delay", "0", "--quiet", "--lists", "titled"}, "", {5, 0, 50, true, "titled"}},
        {false, {"--channels", "2147483647"}, "", {2147483647}},
        {true, {"7", "3"}, "", {3, 0, 7}},
        {false, {"--channels", "0"}, "--channels takes a whole number from 1 to 2147483647, not \"0\""},
        {false, {"--channels", "many"}, "--channels takes a whole number from 1 to 2147483647, not \"many\""},
        {false, {"--channels", "3x"}, "not \"3x\""},
        {false, {"--channels", ""}, "not \"\""},
        {false, {"--channels", "2147483648"}, "not \"2147483648\""},
        {false, {"--channels", "99999999999999999999"}, "not \"99999999999999999999\""},
        {false, {"--delay", "-1"}, "--delay takes a whole number from 0 to 2147483647, not \"-1\""},
        {false, {"--delay"}, "--delay needs a value"},
        {false, {"--threads", "4"}, "unknown argument \"--threads\""},
        {true, {"abc"}, "items takes a whole number from 1 to 2147483647, not \"abc\""},
        {true, {"10", " 2"}, "channels takes a whole number from 1 to 2147483647, not \" 2\""},
        {true, {"10", "2", "1"}, "unknown argument \"1\""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words{"bench_Some"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::string line;
        for (const std::string& word : words)
            line += word + " ";
        SCOPED_TRACE(line);
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        Options o;
        testing::internal::CaptureStderr();
        const int argc = static_cast<int>(words.size());
        const bool taken = c.plain ? ReadNumbers(argc, argv.data(), {{"items", 1, &o.items}, {"channels", 1, &o.channels}})
                                   : ReadArguments(argc, argv.data(), "[--channels N]", options(o));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(!*c.refusal, taken);
        if (*c.refusal) {
            EXPECT_TRUE(said.starts_with("bench_Some: ")) << said;
            EXPECT_NE(said.find(c.refusal), std::string::npos) << said;
            EXPECT_NE(said.find(c.plain ? "usage: bench_Some [items [channels]]\n" : "usage: bench_Some [--channels N]\n"),
                      std::string::npos)
                << said;
        } else {
            EXPECT_EQ("", said);
            EXPECT_EQ(c.taken.channels, o.channels);
            EXPECT_EQ(c.taken.delay, o.delay);
            EXPECT_EQ(c.taken.items, o.items);
            EXPECT_EQ(c.taken.quiet, o.quiet);
            EXPECT_EQ(c.taken.lists, o.lists);
        }
    }
}
