// The settings store over a file with one long line (a value put in by hand), of 1, 4 and 16 MB (the
// last just under the longest line a file may hold): the time to open the store, to write one small
// setting afterwards (each write saves the whole file; 5 writes a run) and to open it again, each
// after the disk has been given what earlier steps wrote (so that no step pays for another). Prints
// the median times, and the growth from 4 to 16 MB of the fastest (the work itself, least disturbed
// by whatever else the machine does).
//
// Reading and writing should grow in step with the file: four times the bytes, about four times the
// time. The benchmark fails (exit 1) when a step grows more than 6 times from 4 to 16 MB: half as
// much again as in step, room for the noise of a loaded machine and for the allocator's larger
// blocks, while a step whose time grows with the square of the line grows 16 times. It fails too when
// a value does not read back as written.
//
// Usage: bench_ConfigStoreBench [runs per size, default 5]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/init.h>

#include "bench/BenchProcess.h"
#include "platform/ConfigStore.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using namespace quillet::bench;

namespace {

// A value of about `bytes` bytes of mixed text: words, blanks, backslashes, quotes, tabs and
// non-ASCII letters, so that the file's escapes are read and written throughout.
std::string MakeValue(size_t bytes)
{
    static const std::string piece = "Lorem ipsum \\\\ dolor \"sit\" amet\\t caf\xC3\xA9 na\xC3\xAFve ; # = [x] ";
    std::string value;
    value.reserve(bytes + piece.size());
    while (value.size() + piece.size() <= bytes)
        value += piece;
    value.append(bytes - value.size(), 'v');
    return value;
}

constexpr int kWrites = 5;

struct SFigures {
    double open = 0, write = 0, reopen = 0;          // medians
    double fastOpen = 0, fastWrite = 0, fastReopen = 0; // the fastest, least disturbed by other work
};

double Fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

SFigures Run(size_t lineBytes, int runs)
{
    const std::string header = "[Software/Brackwood/Quillet/Settings]\n";
    const std::string name = "Big=";
    const std::string value = MakeValue(lineBytes - name.size());
    std::vector<double> opens, writes, reopens;
    for (int run = 0; run < runs; ++run) {
        CheckStop();
        quillet::test::TempDir dir;
        const std::string path = (dir / "Quillet.conf").string();
        quillet::test::WriteFile(path, header + name + value + "\nSmall=1\n");

        ::sync();
        Clock::time_point start = Clock::now();
        CConfigStore store(path);
        opens.push_back(Seconds(Clock::now() - start));
        if (!store.GetReadReport().empty())
            Fail("the file was not read whole: " + store.GetReadReport().substr(0, 300));

        // Several writes, each saving the whole file: the file system's time for a write varies.
        for (int write = 0; write < kWrites; ++write) {
            ::sync(); // each write starts with nothing of the earlier ones left to write back to the disk
            start = Clock::now();
            if (!store.WriteInt("Settings", "Small", run * kWrites + write + 2))
                Fail("a write failed");
            writes.push_back(Seconds(Clock::now() - start));
        }

        ::sync();
        start = Clock::now();
        CConfigStore reopened(path);
        reopens.push_back(Seconds(Clock::now() - start));
        // The hand-written escapes are read as the reader takes them: compare what a write gave back.
        if (reopened.ReadInt("Settings", "Small") != run * kWrites + kWrites + 1 ||
            reopened.ReadString("Settings", "Big") != store.ReadString("Settings", "Big"))
            Fail("the values did not read back as written");
        if (quillet::test::ReadFile(path) != header + name + value + "\nSmall=" + std::to_string(run * kWrites + kWrites + 1) + "\n")
            Fail("the long line did not stay as it was");
    }
    return {Median(opens), Median(writes), Median(reopens), Fastest(opens), Fastest(writes), Fastest(reopens)};
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    if (!ReadNumbers(argc, argv, {{"runs", 1, &runs}}))
        return 2;
    StopOnSignals();
    quillet::test::SetUpTestProcess(); // a temporary root of its own, removed at the end
    wxInitializer wx;
    const int status = RunBenchmark([&] {
        std::printf("settings store with one long line; %s; median of %d run(s)\n", LoadText().c_str(), runs);
        std::printf("%10s %10s %10s %10s\n", "line", "open s", "write s", "reopen s");
        const size_t sizes[] = {1u << 20, 4u << 20, CConfigStore::kMaxLineBytes - 64};
        std::vector<SFigures> figures;
        for (size_t size : sizes) {
            figures.push_back(Run(size, runs));
            const SFigures& f = figures.back();
            std::printf("%8.1fMB %10.3f %10.3f %10.3f\n", size / 1048576.0, f.open, f.write, f.reopen);
            std::fflush(stdout);
        }
        constexpr double kBound = 6.0;
        const SFigures& four = figures[1];
        const SFigures& sixteen = figures[2];
        const struct {
            const char* what;
            double at4, at16;
        } steps[] = {{"open", four.fastOpen, sixteen.fastOpen}, {"write", four.fastWrite, sixteen.fastWrite},
                     {"reopen", four.fastReopen, sixteen.fastReopen}};
        for (const auto& step : steps) {
            const double growth = step.at16 / std::max(step.at4, 1e-6);
            std::printf("%s: %.1f times from 4 to 16 MB, fastest runs (in step: 4)\n", step.what, growth);
            if (growth > kBound)
                Fail(std::string(step.what) + " grows faster than the file: " + std::to_string(growth) +
                     " times for 4 times the bytes (bound " + std::to_string(kBound) + ")");
        }
        return ExitStatus();
    });
    quillet::test::TearDownTestProcess();
    return status;
}
