// The window benchmarks' main (bench/WindowBench.h), run as a person runs them: without a display
// to open they fail with the reason and remove their temporary profile, and a plain value that is
// no number of rows is refused with the usage before anything starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchProcess.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using namespace quillet::bench;
using quillet::test::ReadFile;
using quillet::test::TempDir;

TEST(WindowBenchTest, BenchmarksWithoutADisplayOrWithABadCountFailAndLeaveNothing)
{
    const fs::path benches = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bench";
    struct Case {
        const char* bench;
        std::vector<std::string> args;
        int status;
        const char* said;
    } cases[] = {
        {"bench_FeedItemListGuiBench", {"50"}, 1, "no display could be opened"},
        {"bench_LibraryListGuiBench", {"50"}, 1, "no display could be opened"},
        {"bench_TransferListGuiBench", {}, 1, "no display could be opened"},
        {"bench_FeedItemListGuiBench", {"many"}, 2, "items takes a whole number from 1"},
        {"bench_TransferListGuiBench", {"0"}, 2, "transfers takes a whole number from 1"},
        {"bench_LibraryListGuiBench", {"100", "3x"}, 2, "files-per-channel takes a whole number from 1"},
        {"bench_LibraryListGuiBench", {"100", "10", "5"}, 2, "unknown argument \"5\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bench) + " " + (c.args.empty() ? "" : c.args.front()));
        TempDir tmp, folder;
        // A display that no server serves, and a temporary folder of the run's own to see what it leaves.
        std::vector<std::string> env = EnvironmentFor(folder / "home", folder / "runtime");
        std::erase_if(env, [](const std::string& var) { return var.starts_with("DISPLAY=") || var.starts_with("TMPDIR="); });
        env.insert(env.end(), {"DISPLAY=:64999", "TMPDIR=" + tmp.str()});
        std::vector<std::string> argv{(benches / c.bench).string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const fs::path log = folder / "output.txt";
        const pid_t pid = SpawnIn(folder.path(), argv, &env, log);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(c.status, WaitForChild(pid, quillet::test::Scaled(std::chrono::minutes(2))));
        const std::string output = ReadFile(log);
        EXPECT_NE(output.find(c.said), std::string::npos) << output;
        EXPECT_TRUE(fs::is_empty(tmp.path())) << fs::begin(fs::directory_iterator(tmp.path()))->path();
    }
}
