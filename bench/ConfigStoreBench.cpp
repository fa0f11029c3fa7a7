// The settings store over a file with one long line (a value put in by hand), of 1, 4 and 16 MB (the
// last just under the longest line a file may hold): the time to open the store, to read the long
// value the first time (the store reads a long value's text only when it is asked for), to write one
// small setting afterwards (each write saves the whole file; 5 writes a run) and to open it again,
// each after the disk has been given what earlier steps wrote (so that no step pays for another).
// Then the store over a file of 10,000, 20,000 and 40,000 sections (one value each), their names once in
// the order the configuration reader keeps them and once scrambled (as a file whose sections were
// added over time stands): the time to open it, beside the time of the configuration reader's own
// parse of the same text. Prints the median times, and the growth from 4 to 16 MB and from 10,000 to
// 40,000 sections of the fastest (the work itself, least disturbed by whatever else the machine does).
//
// Reading and writing should grow in step with the file: four times the bytes, about four times the
// time. The benchmark fails (exit 1) when a step grows more than 6 times for four times the file:
// half as much again as in step, room for the noise of a loaded machine and for the allocator's
// larger blocks, while a step whose time grows with the square of the file grows 16 times. It fails
// too when a value does not read back as written, or a section is missing.
//
// Usage: bench_ConfigStoreBench [runs per size, default 5]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/fileconf.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>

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
    double open = 0, firstRead = 0, write = 0, reopen = 0;                  // medians
    double fastOpen = 0, fastFirstRead = 0, fastWrite = 0, fastReopen = 0; // the fastest, least disturbed by other work
};

double Fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

SFigures Run(size_t lineBytes, int runs)
{
    const std::string header = "[Software/Brackwood/Quillet/Settings]\n";
    const std::string name = "Big=";
    const std::string value = MakeValue(lineBytes - name.size());
    std::vector<double> opens, firstReads, writes, reopens;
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

        start = Clock::now();
        const std::optional<std::string> big = store.ReadString("Settings", "Big");
        firstReads.push_back(Seconds(Clock::now() - start));
        if (!big || big->size() < value.size() - value.size() / 4)
            Fail("the long value did not read back");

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
            reopened.ReadString("Settings", "Big") != big)
            Fail("the values did not read back as written");
        if (quillet::test::ReadFile(path) != header + name + value + "\nSmall=" + std::to_string(run * kWrites + kWrites + 1) + "\n")
            Fail("the long line did not stay as it was");
    }
    return {Median(opens),   Median(firstReads),  Median(writes),  Median(reopens),
            Fastest(opens),  Fastest(firstReads), Fastest(writes), Fastest(reopens)};
}

std::string SectionName(int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "Section%06d", n);
    return name;
}

struct SSectionFigures {
    double open = 0, reader = 0; // medians
    double fastOpen = 0;
};

// The time to open a file of `count` sections, each with one value, and the reader's own parse of it;
// the sections in the reader's order, or `scrambled`.
SSectionFigures OpenSections(int count, bool scrambled, int runs)
{
    std::vector<int> order(static_cast<size_t>(count));
    for (int n = 0; n < count; ++n)
        order[static_cast<size_t>(n)] = n;
    if (scrambled)
        std::shuffle(order.begin(), order.end(), std::mt19937(count));
    std::string bytes;
    for (int n : order)
        bytes += "[Software/Brackwood/Quillet/" + SectionName(n) + "]\nValue=" + std::to_string(n) + "\n";
    std::vector<double> opens, readers;
    for (int run = 0; run < runs; ++run) {
        {
            wxLogNull quiet;
            const Clock::time_point start = Clock::now();
            wxMemoryInputStream in(bytes.data(), bytes.size());
            wxFileConfig reader(in, wxConvUTF8);
            readers.push_back(Seconds(Clock::now() - start));
        }
        CheckStop();
        quillet::test::TempDir dir;
        const std::string path = (dir / "Quillet.conf").string();
        quillet::test::WriteFile(path, bytes);
        ::sync();
        const Clock::time_point start = Clock::now();
        CConfigStore store(path);
        opens.push_back(Seconds(Clock::now() - start));
        if (!store.GetReadReport().empty())
            Fail("the file was not read whole: " + store.GetReadReport().substr(0, 300));
        const int last = count - 1;
        if (store.GetSections().size() != static_cast<size_t>(count) || store.ReadInt(SectionName(last), "Value") != last)
            Fail("the sections did not read back");
    }
    return {Median(opens), Median(readers), Fastest(opens)};
}

constexpr double kBound = 6.0;

// Fails when a step grows more than kBound times for four times the file.
void CheckGrowth(const std::string& what, const char* sizes, double at1, double at4)
{
    const double growth = at4 / std::max(at1, 1e-6);
    std::printf("%s: %.1f times from %s, fastest runs (in step: 4)\n", what.c_str(), growth, sizes);
    if (growth > kBound)
        Fail(what + " grows faster than the file: " + std::to_string(growth) + " times for 4 times the size (bound " +
             std::to_string(kBound) + ")");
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
        std::printf("%10s %10s %12s %10s %10s\n", "line", "open s", "1st read s", "write s", "reopen s");
        const size_t sizes[] = {1u << 20, 4u << 20, CConfigStore::kMaxLineBytes - 64};
        std::vector<SFigures> figures;
        for (size_t size : sizes) {
            figures.push_back(Run(size, runs));
            const SFigures& f = figures.back();
            std::printf("%8.1fMB %10.3f %12.3f %10.3f %10.3f\n", size / 1048576.0, f.open, f.firstRead, f.write, f.reopen);
            std::fflush(stdout);
        }
        const SFigures& four = figures[1];
        const SFigures& sixteen = figures[2];
        CheckGrowth("open", "4 to 16 MB", four.fastOpen, sixteen.fastOpen);
        CheckGrowth("first read", "4 to 16 MB", four.fastFirstRead, sixteen.fastFirstRead);
        CheckGrowth("write", "4 to 16 MB", four.fastWrite, sixteen.fastWrite);
        CheckGrowth("reopen", "4 to 16 MB", four.fastReopen, sixteen.fastReopen);

        for (const bool scrambled : {false, true}) {
            const char* const order = scrambled ? "in a scrambled order" : "in the reader's order";
            std::printf("\nsettings store with many sections %s; median of %d run(s)\n", order, runs);
            std::printf("%10s %10s %10s\n", "sections", "open s", "reader s");
            const int counts[] = {10000, 20000, 40000};
            std::vector<SSectionFigures> opens;
            for (int count : counts) {
                opens.push_back(OpenSections(count, scrambled, runs));
                std::printf("%10d %10.3f %10.3f\n", count, opens.back().open, opens.back().reader);
                std::fflush(stdout);
            }
            CheckGrowth(std::string("open of many sections ") + order, "10,000 to 40,000 sections", opens[0].fastOpen,
                        opens[2].fastOpen);
        }
        return ExitStatus();
    });
    quillet::test::TearDownTestProcess();
    return status;
}
