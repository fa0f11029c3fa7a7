// The large profile's maker (bench/MakeLargeProfile.cpp), run as the start-up benchmark runs it for its
// empty profile: one channel and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bench/BenchProcess.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using namespace quillet::bench;
using quillet::test::ReadFile;
using quillet::test::TempDir;

TEST(MakeLargeProfileTest, TheStartupBenchmarksEmptyProfileIsMade)
{
    // The maker is found from the test's own program, not from the working directory:
    // /proc/self/exe resolves to the real path, two parent steps leave the test's folder, and
    // bench is its sibling, so build/tests/some_test gives build/bench/bench_MakeLargeProfile.
    const fs::path maker = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bench" / "bench_MakeLargeProfile";
    TempDir folder;
    const fs::path output = folder / "output.txt";
    const pid_t pid = SpawnIn(folder.path(),
                              {maker.string(), (folder / "empty").string(), "--channels", "1", "--items", "0", "--big",
                               "0", "--downloads", "0", "--library", "0"},
                              nullptr, output);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(0, WaitForChild(pid, quillet::test::Scaled(std::chrono::minutes(2)))) << ReadFile(output);
    // The counts are looked for in the child's captured output, which is read after the wait so
    // that the summary has been written.
    EXPECT_NE(ReadFile(output).find("1 channels, 0 items"), std::string::npos) << ReadFile(output);
}
