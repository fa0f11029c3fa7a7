// The real program's refresh of all channels, timed beside newsboat's whole process.
//
// The reference corpus (bench/RefreshCorpus.h: 200 channels of 50 items with enclosures, 7.9 MB) is
// served on 127.0.0.1 from a process of its own. The program (build/bin/quillet, the whole process)
// starts on a profile of its own whose channels list holds those channels; once its main window is
// up (a program that ends before that fails the run at once) and the process is quiet, F5 (Refresh
// Channels) is pressed with xdotool, and the time runs until every channel was answered and the
// process is quiet again (for a second no 50 ms in which it spent a quarter of a core: the channels
// stored, the windows updated); the figure ends where the last busy moment (or the last answer) ended. The program then ends (SIGTERM, a clean exit) and its
// database is checked for every item and enclosure. newsboat reloads the same channels as a whole
// process (`newsboat -x reload`, reload-threads 8) right before or after, the two taking turns at
// going first.
//
// Three cases, in this order on the same profile and the same newsboat cache: cold (nothing stored
// yet), repeat (nothing changed, every answer whole) and repeat with 304 (the server answers 304 to
// a request that repeats the channel's ETag or Last-Modified). Two channels lists, each in every case:
// outlines with no title yet (the first load of each channel names it in the tree) and titled ones;
// the list is put back before every start, so each run begins with it as named. Prints every run,
// then the medians and newsboat's time over the program's.
//
// Usage: bench_ProgramRefreshBench [--runs R] [--channels N] [--items M] [--delay MS]
//                                  [--newsboat-threads T] [--no-newsboat] [--lists untitled|titled|both]
//                                  [--trace]
// --trace prints, every second of a refresh, the channels answered so far and the program's CPU.
// It runs itself in a D-Bus session of its own, and under xvfb-run when there is no display.
// scripts/bench.sh ProgramRefreshBench builds the release program and runs it.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchProcess.h"
#include "bench/RefreshCorpus.h"
#include "channels/FeedsDoc.h"
#include "core/QLTDatabase.h"
#include "platform/Ibpp.h"
#include "support/ChildProgram.h"
#include "support/SqlExec.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using namespace quillet::bench;
using quillet::test::ReadFile;
using quillet::test::TempDir;
using quillet::test::Xdotool;
using quillet::test::WriteFile;

namespace {

struct Options {
    CorpusOptions corpus;
    int runs = 3;
    int newsboatThreads = 8;
    bool newsboat = true;
    bool trace = false;
    std::vector<bool> titledLists{false, true};
};

struct ProgramRun {
    bool ok = false;
    double ready = 0;   // start to the first quiet window
    double refresh = 0; // F5 to the end of the last busy moment (or the last answer)
    double exit = 0;    // SIGTERM to the end of the process
    CorpusServer::Answers answers;
    long long items = -1, enclosures = -1;
};

// The program on the profile with `list` as its channels list: started, quiet, F5, quiet again, ended.
ProgramRun RunProgram(const ProgramProfile& profile, const std::string& list, CorpusServer& server, size_t channels,
                      int itemsPerChannel, bool trace)
{
    ProgramRun run;
    WriteFile(profile.DataFolder() / OPML_CHANNELS_FILE, list);
    const StartedProgram started = StartProgram(profile, {server.Pid()});
    if (started.pid <= 0)
        return run;
    const pid_t pid = started.pid;
    const std::string& window = started.window;
    run.ready = started.ready;
    auto fail = [&](const std::string& what) {
        EndProgram(pid, {server.Pid()});
        Fail(what + "; the program's output:\n" + ReadFile(profile.Log()));
        return run;
    };
    QuietWatch watch(pid);

    // F5 as a person presses it, with the window focused.
    const CorpusServer::Answers before = server.Answered();
    Xdotool("windowfocus --sync " + window);
    watch.Restart();
    const auto pressed = Clock::now();
    Xdotool("key F5");
    bool pressedAgain = false;
    const auto limit = pressed + std::chrono::minutes(10);
    auto nextTrace = pressed + std::chrono::seconds(1);
    long long tracedCpu = 0;
    while (true) {
        if (!watch.Step())
            return fail("the program ended during the refresh");
        const CorpusServer::Answers now = server.Answered() - before;
        if (trace && Clock::now() >= nextTrace) {
            std::printf("    %5.1f s: %lld channels answered, %.0f%% of a core in the last second\n",
                        Seconds(Clock::now() - pressed), now.Channels(), (watch.Total() - tracedCpu) / 1e7);
            tracedCpu = watch.Total();
            nextTrace += std::chrono::seconds(1);
        }
        const Clock::time_point lastAnswer{std::chrono::nanoseconds(now.lastNs)};
        if (now.Channels() >= static_cast<long long>(channels) && watch.Quiet() &&
            Clock::now() - lastAnswer >= std::chrono::seconds(1)) {
            run.answers = now;
            run.refresh = Seconds(std::max(watch.LastBusy(), lastAnswer) - pressed);
            if (const std::string wrong = WrongAnswers(now, static_cast<long long>(channels), server.AnswersNotModified());
                !wrong.empty())
                return fail("the refresh went wrong: " + wrong);
            break;
        }
        if (!pressedAgain && now.Channels() == 0 && Clock::now() - pressed > std::chrono::seconds(20)) {
            std::printf("  no request 20 s after F5: pressed again (this run's figure includes the wait)\n");
            Xdotool("windowfocus --sync " + window);
            Xdotool("key F5");
            pressedAgain = true;
        }
        if (Clock::now() > limit)
            return fail("the refresh did not end within 10 minutes");
    }

    // A clean exit, then the database as the run left it.
    const int rc = ExitProgram(pid, {server.Pid()}, &run.exit);
    if (rc != 0)
        return fail("the program's exit status was " + std::to_string(rc));
    try {
        IBPP::Database db = IBPP::DatabaseFactory("", (profile.DataFolder() / CQLTDatabase::kFileName).string(),
                                                  "SYSDBA", "plovertan", "", "", "");
        db->Connect();
        const std::string prefix = server.Url("/");
        run.items = quillet::test::QueryValue<int64_t>(db, "SELECT COUNT(*) FROM Item WHERE FeedURL STARTING WITH ?",
                                                       -1, prefix);
        run.enclosures = quillet::test::QueryValue<int64_t>(
            db, "SELECT COUNT(*) FROM Enclosure WHERE FeedURL STARTING WITH ?", -1, prefix);
        db->Disconnect();
    } catch (const std::exception& e) {
        Fail(std::string("the database could not be read: ") + e.what());
        return run;
    }
    const long long expected = static_cast<long long>(channels) * itemsPerChannel;
    if (run.items != expected || run.enclosures != expected) {
        Fail("the database holds " + std::to_string(run.items) + " items and " + std::to_string(run.enclosures) +
             " enclosures, not " + std::to_string(expected));
        return run;
    }
    run.ok = true;
    return run;
}

const char* const kCases[] = {"cold", "repeat", "repeat, 304"};

int Run(const Options& o)
{
    if (!fs::exists(quillet::test::ProgramPath())) {
        Fail("the program is not built: " + quillet::test::ProgramPath().string());
        return 1;
    }
    CorpusServer server(o.corpus);
    if (!server.Running()) {
        Fail("the server did not start");
        return 1;
    }
    const bool newsboat = o.newsboat && Newsboat::Available();
    std::printf("%zu channels of %d items with enclosures (%.1f MB, %.1f KB a channel), +%d ms per answer; "
                "median of %d runs; %s\n",
                server.Urls().size(), o.corpus.items, server.Bytes() / 1e6, server.Bytes() / 1e3 / server.Urls().size(),
                o.corpus.delayMs, o.runs, LoadText().c_str());

    // The program's own first start makes the profile (settings, database); every run starts on a copy.
    TempDir made;
    ProgramProfile first{made.path()};
    {
        const StartedProgram started = StartProgram(first, {server.Pid()});
        if (started.pid <= 0)
            return 1;
        const int rc = ExitProgram(started.pid, {server.Pid()});
        if (rc != 0) {
            Fail("the program's first start ended with exit status " + std::to_string(rc) + ": " + ReadFile(first.Log()));
            return 1;
        }
        fs::remove(first.Log());
        fs::remove_all(first.Runtime());
    }
    const std::string lists[2] = {ChannelsList(server.Urls(), false), ChannelsList(server.Urls(), true)};
    const char* const listNames[2] = {"untitled", "titled"};

    // [list][case] -> seconds
    std::vector<double> quillet[2][3], peer[2][3];
    int turn = 0;
    for (int r = 0; r < o.runs; ++r) {
        for (bool titled : o.titledLists) {
            const int l = titled ? 1 : 0;
            TempDir copy;
            ProgramProfile profile{copy.path()};
            fs::copy(first.root, profile.root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            std::unique_ptr<Newsboat> reader = newsboat ? std::make_unique<Newsboat>(server.Urls(), o.newsboatThreads)
                                                        : nullptr;
            for (int c = 0; c < 3; ++c) {
                server.AnswerNotModified(c == 2);
                ProgramRun q;
                double n = -1;
                const bool programFirst = turn++ % 2 == 0;
                if (!programFirst && reader)
                    n = reader->Reload();
                q = RunProgram(profile, lists[l], server, server.Urls().size(), o.corpus.items, o.trace);
                if (programFirst && reader)
                    n = reader->Reload();
                if (!q.ok || (reader && n < 0))
                    return 1;
                quillet[l][c].push_back(q.refresh);
                if (reader)
                    peer[l][c].push_back(n);
                std::printf("  run %d, %-8s %-12s quillet %7.3f s (%lld whole, %lld 304; start %.1f s, exit %.2f s)",
                            r + 1, listNames[l], kCases[c], q.refresh, q.answers.full, q.answers.notModified, q.ready,
                            q.exit);
                if (reader)
                    std::printf("   newsboat %7.3f s", n);
                std::printf("%s\n", reader && !programFirst ? "  (newsboat first)" : "");
            }
        }
    }

    std::printf("\nrefresh of all channels, median seconds (quillet: F5 to quiet; newsboat: the whole process); %s\n",
                LoadText().c_str());
    std::printf("%-14s", "");
    for (bool titled : o.titledLists) {
        std::printf(" %18s", (std::string("quillet ") + listNames[titled ? 1 : 0]).c_str());
        if (newsboat)
            std::printf(" %10s %9s", "newsboat", "ratio");
    }
    std::printf("\n");
    for (int c = 0; c < 3; ++c) {
        std::printf("%-14s", kCases[c]);
        for (bool titled : o.titledLists) {
            const int l = titled ? 1 : 0;
            const double q = Median(quillet[l][c]), n = Median(peer[l][c]);
            std::printf(" %18.3f", q);
            if (newsboat)
                std::printf(" %10.3f %8.2fx", n, n / q);
        }
        std::printf("\n");
    }
    if (!newsboat)
        return 0;
    std::printf("(ratio: newsboat's time over quillet's, above 1 when quillet is faster)\n");
    for (bool titled : o.titledLists) {
        const int l = titled ? 1 : 0;
        const double cold = Median(peer[l][0]) / Median(quillet[l][0]);
        const double repeat = Median(peer[l][2]) / Median(quillet[l][2]);
        std::printf("goals, %s list: cold %.2fx as fast as newsboat's cold (goal 2x): %s; repeat %.2fx as fast as "
                    "newsboat's run of 304 answers (goal above 1x): %s\n",
                    listNames[l], cold, cold >= 2 ? "met" : "not met", repeat, repeat > 1 ? "met" : "not met");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    const bool read = ReadArguments(
        argc, argv,
        "[--runs R] [--channels N] [--items M] [--delay MS] [--newsboat-threads T] [--no-newsboat] "
        "[--lists untitled|titled|both] [--trace]",
        [&](BenchArguments& args) {
            while (args.More()) {
                if (args.Option("--runs"))
                    o.runs = args.Number(1);
                else if (args.Option("--channels"))
                    o.corpus.channels = args.Number(1);
                else if (args.Option("--items"))
                    o.corpus.items = args.Number(1);
                else if (args.Option("--delay"))
                    o.corpus.delayMs = args.Number(0);
                else if (args.Option("--newsboat-threads"))
                    o.newsboatThreads = args.Number(1);
                else if (args.Option("--no-newsboat"))
                    o.newsboat = false;
                else if (args.Option("--trace"))
                    o.trace = true;
                else if (args.Option("--lists")) {
                    const std::string which = args.Text();
                    if (which == "untitled")
                        o.titledLists = {false};
                    else if (which == "titled")
                        o.titledLists = {true};
                    else if (which == "both")
                        o.titledLists = {false, true};
                    else
                        throw UsageError("--lists takes untitled, titled or both, not \"" + which + "\"");
                } else
                    args.Unknown();
            }
        });
    if (!read)
        return 2;
    RunInOwnSession(argc, argv, true);
    StopOnSignals();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    quillet::test::SetUpTestProcess();
    const int rc = RunBenchmark([&] { return Run(o); });
    quillet::test::TearDownTestProcess();
    return rc;
}
