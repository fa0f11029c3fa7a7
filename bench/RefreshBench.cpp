// The refresh road as the program runs it, timed as whole processes beside newsboat's.
//
// The reference corpus (bench/RefreshCorpus.h: N channels of M items with enclosures, by default 200
// of 50, 7.9 MB) is served on 127.0.0.1 from a process of its own, with Last-Modified and ETag.
// Quillet's engine runs as a child process (this executable with --quillet-process, in a folder of
// its own): it opens the database, loads the channels list, the downloads and the library, wires the
// channel-loaded operation with the download policy as the document does, refreshes every channel with
// the load mode of the DownloadStrategy setting (default 1, the Refresh Channels command), waits for
// every load and exits as the program does (channel manager, download manager - twice, as the
// document's close does -, database). newsboat reloads the same URLs as a whole process
// (`newsboat -x reload` in a folder of its own). Three cases, each run as a pair - the engine and
// newsboat one after the other, taking turns at going first -: cold (an empty folder, a fresh cache),
// repeat (the same channels again, every answer whole) and repeat with 304 (the server answers 304 to a
// request that repeats the channel's ETag or Last-Modified, as newsboat's does; the engine sends those
// stored with each channel, as the program does, and the case fails when its requests are answered
// whole). Each figure is the median of --runs runs (fresh folders every run); the ratios are printed.
// It exits non-zero when a run failed.
//
// The exit benchmark (--exit-items N, default 100000; 0 leaves it out): the time the exit takes with
// N items, N enclosures and N downloads stored, beside the exit of an empty database, twice: the
// engine's exit as above (channel manager, download manager, database), and the real program's, from
// File > Exit to the end of its process (both start-up halves first).
//
// It runs itself in a D-Bus session of its own, and under xvfb-run when there is no display.
// Usage: bench_RefreshBench [--channels N] [--items M] [--delay MS] [--threads T] [--runs R]
//                           [--newsboat-threads T] [--no-newsboat] [--exit-items N] [--exit-only]
//   defaults: 200 channels of 50 items, no added delay, 8 workers, 3 runs, newsboat with 8 reload threads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "bench/BenchProcess.h"
#include "bench/CountingLoadHandler.h"
#include "bench/RefreshCorpus.h"
#include "channels/ContentType.h"
#include "channels/FeedLoadHandler.h"
#include "channels/FeedLoadTask.h"
#include "channels/FeedManager.h"
#include "channels/FeedUpdateInfo.h"
#include "channels/FeedsDoc.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "core/Sha1Digest.h"
#include "platform/HttpClient.h"
#include "platform/OnlineState.h"
#include "support/RunningProgram.h"
#include "support/TestEnvironment.h"
#include "transfers/DownloadManager.h"
#include "transfers/DownloadPolicy.h"
#include "transfers/LibraryItem.h"
#include "transfers/LibraryManager.h"

using namespace quillet::test;
using quillet::bench::Clock;
using quillet::bench::CountingLoadHandler;
using quillet::bench::Median;
using quillet::bench::Seconds;

namespace {

std::string g_self;
std::vector<pid_t> g_keep; // children that stay while the benchmark runs (the server)

// ---- the child: the program's road ---------------------------------------------------------------

// The program's engine over the database of `folder`, wired as the document wires it: the start-up
// that matters here (database, channel manager, downloads, channels list, library), then `work`, then
// the exit. Prints the phases' seconds on one line starting with `tag`.
template <class Work>
int RunProgram(const std::string& folder, int threads, const char* tag, Work&& work)
{
    const auto start = Clock::now();
    CQLTApp app;
    app.GetSettings().m_appDataFolder = folder;
    app.GetSettings().SetInt("MaxFeedThreads", threads);
    // The content types and the download folders, as the program's start sets them: an enclosure's
    // media file is a library item only when its type and folder are known.
    InitializeContentTypes();
    CQLTSettings& settings = app.GetSettings();
    const std::string media = folder + "/Documents/Quillet";
    for (auto [field, name] : {std::pair{&settings.m_videoFolder, "Videos"}, {&settings.m_audioFolder, "Music"},
                               {&settings.m_torrentsFolder, "Torrents"}, {&settings.m_dataFolder, "Data"}}) {
        *field = media + "/" + name;
        std::filesystem::create_directories(*field);
    }
    {
        auto database = std::make_unique<CQLTDatabase>(folder, "bench");
        database->Open(false);
        app.SetDatabaseManager(std::move(database));
    }
    IBPP::Database db = app.GetDatabaseManager()->GetDatabase();
    double workSeconds = 0, exitSeconds = 0;
    {
        CFeedManager feeds(nullptr);
        CountingLoadHandler handler(feeds);
        feeds.SetLoadHandler(&handler);
        CDownloadManager downloads;
        const std::unique_ptr<CLibraryManager> libraryOwner = NewLibraryManagerOf(downloads);
        CLibraryManager& library = *libraryOwner;
        CDownloadPolicy policy(downloads, library);
        handler.SetDownloadPolicy(&policy);

        const auto opened = Clock::now();
        feeds.Initialize();
        const auto feedsUp = Clock::now();
        downloads.Initialize(db);
        const auto downloadsUp = Clock::now();
        CFeedsDoc channels(folder + "/" + OPML_CHANNELS_FILE);
        channels.LoadFile(true);
        feeds.SetFeedsDocument(&channels, false);
        library.LoadItems(db, DEFAULT_LIBRARY_NAME);

        const auto begin = Clock::now();
        std::printf("  start: database %.3f, channel manager %.3f, download manager %.3f, lists and library %.3f\n",
                    Seconds(opened - start), Seconds(feedsUp - opened), Seconds(downloadsUp - feedsUp),
                    Seconds(begin - downloadsUp));
        work(app, db, feeds, handler);
        const auto end = Clock::now();
        workSeconds = Seconds(end - begin);

        // The exit: the document's close (tasks, then the download manager again), then the database.
        feeds.Shutdown();
        const auto feedsDown = Clock::now();
        downloads.Shutdown(db);
        feeds.CancelAllTasks();
        downloads.Shutdown(db);
        const auto downloadsDown = Clock::now();
        feeds.SetFeedsDocument(nullptr, false);
        handler.SetDownloadPolicy(nullptr);
        db.reset();
        app.GetDatabaseManager()->Close();
        exitSeconds = Seconds(Clock::now() - end);
        std::printf("  exit: channel manager %.3f, download manager %.3f, database and index %.3f\n",
                    Seconds(feedsDown - end), Seconds(downloadsDown - feedsDown), Seconds(Clock::now() - downloadsDown));
        if (handler.Failures()) {
            // A run with a failed load is no figure: the parent sees no phases.
            std::printf("%d failed loads, the first: %s\n", handler.Failures(), handler.FirstError().c_str());
            return 1;
        }
        std::printf("%s start %.3f work %.3f exit %.3f\n", tag, Seconds(begin - start), workSeconds, exitSeconds);
    }
    return 0;
}

// One refresh of every channel of the list, in the mode of the Refresh Channels command.
int QuilletRefreshProcess(const std::string& folder, int threads)
{
    return RunProgram(folder, threads, "phases:", [](CQLTApp& app, IBPP::Database& db, CFeedManager& feeds,
                                                     CountingLoadHandler& handler) {
        std::vector<std::string> urls;
        if (CFeedsDoc* list = feeds.GetFeedsDocument())
            list->GetFeedURLs(urls);
        feeds.RefreshAllFeeds(db, app.GetSettings().GetInt("DownloadStrategy", 1));
        handler.WaitFor(static_cast<int>(urls.size()));
    });
}

// Start-up and exit alone.
int QuilletExitProcess(const std::string& folder)
{
    return RunProgram(folder, 8, "phases:", [](CQLTApp&, IBPP::Database&, CFeedManager&, CountingLoadHandler&) {});
}

// The real program on the profile at `home` (its database and channels list made beforehand): both
// start-up halves, then File > Exit. Prints the monotonic clock's reading at the moment Exit is chosen,
// so the parent can time the exit up to the end of this process.
int ProgramExitProcess(const std::string& home)
{
    UseProfileHome(home);
    COnlineState::SetOverride(false); // no probes, no refreshes of the made-up addresses
    class ExitApp : public wxApp {
    public:
        bool OnInit() override
        {
            RunningProgram program;
            if (!program.Start() || !program.Finish()) {
                std::printf("the program did not start\n");
                return false;
            }
            PumpUntil([] { return false; }, 300); // the window settles, as a person sees it before choosing Exit
            std::vector<CDownload*> downloads;
            program.Doc()->GetDownloadManager().GetAllDownloads(downloads);
            std::printf("downloads held %zu\n", downloads.size());
            const auto chosen = Clock::now().time_since_epoch();
            std::printf("exit chosen at %lld\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(chosen).count()));
            std::fflush(stdout);
            program.Stop();
            std::fflush(stdout);
            return false;
        }
    };
    int one = 1;
    char* none[] = {const_cast<char*>(g_self.c_str()), nullptr};
    wxApp::SetInstance(new ExitApp);
    wxEntry(one, none); // fails by design: OnInit runs it all and ends the application
    return 0;
}

// ---- the parent ---------------------------------------------------------------------------------

struct Options {
    int channels = 200;
    int items = 50;
    int delayMs = 0;
    int threads = 8;
    int runs = 3;
    int newsboatThreads = 8;
    bool newsboat = true;
    int exitItems = 100000;
    bool exitOnly = false;
};

struct ProcessRun {
    double seconds = -1; // the whole process, measured from here
    double start = 0, work = 0, exit = 0; // the child's own phases
};

// Runs this executable with `args` in `folder` (its working folder); its phase line is parsed.
ProcessRun RunChild(const std::string& folder, const std::vector<std::string>& args)
{
    ProcessRun run;
    std::vector<std::string> argv{g_self};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::filesystem::path log = std::filesystem::path(folder) / "child-output.txt";
    std::filesystem::remove(log);
    const auto start = Clock::now();
    const pid_t pid = quillet::bench::SpawnIn(folder, argv, nullptr, log);
    const int rc = quillet::bench::WaitForChild(pid);
    const double seconds = Seconds(Clock::now() - start);
    const std::string text = ReadFile(log);
    const size_t at = text.find("phases:");
    if (rc != 0 || at == std::string::npos ||
        std::sscanf(text.c_str() + at, "phases: start %lf work %lf exit %lf", &run.start, &run.work, &run.exit) != 3) {
        quillet::bench::Fail("the quillet process " + (pid > 0 ? "ended with status " + std::to_string(rc)
                                                               : std::string("could not be started")) +
                             ": " + text);
        return run;
    }
    if (at > 0)
        std::printf("%s", text.substr(0, at).c_str());
    run.seconds = seconds;
    return run;
}

void WriteChannelsList(const std::string& folder, const std::vector<std::string>& urls)
{
    std::string opml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"1.0\"><head><title>Channels"
                       "</title></head><body>\n";
    for (size_t i = 0; i < urls.size(); ++i)
        opml += "<outline text=\"channel" + std::to_string(i) + "\" type=\"rss\" xmlUrl=\"" + urls[i] + "\"/>\n";
    opml += "</body></opml>\n";
    WriteFile(folder + "/" + OPML_CHANNELS_FILE, opml);
}

// Fetch and XML load alone, on `threads` threads: the workers' share of the road.
double FetchOnly(const std::vector<std::string>& urls, int threads)
{
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::string error;
    auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next++) < urls.size();) {
                CFeed feed(urls[i]);
                CXMLDoc doc;
                const std::string failed = CFeedLoadTask::Fetch(feed, doc, FeedLoadLimits(), nullptr);
                std::lock_guard guard(lock);
                if (error.empty() && (!failed.empty() || !doc.HasRoot()))
                    error = urls[i] + ": " + (failed.empty() ? "no document" : failed);
            }
        });
    for (std::thread& t : pool)
        t.join();
    if (!error.empty())
        quillet::bench::Fail("the fetch of " + error);
    return Seconds(Clock::now() - start);
}

const char* const kCases[] = {"cold", "repeat", "repeat, 304"};

void RefreshBenchmark(const Options& o, quillet::bench::CorpusServer& server)
{
    const std::vector<std::string>& urls = server.Urls();
    std::printf("%zu channels of %d items with enclosures (%.1f MB, %.1f KB a channel), +%d ms per answer, %d workers, "
                "median of %d runs; %s\n",
                urls.size(), o.items, server.Bytes() / 1e6, server.Bytes() / 1e3 / urls.size(), o.delayMs, o.threads,
                o.runs, quillet::bench::LoadText().c_str());

    const double fetch = FetchOnly(urls, o.threads);
    std::printf("fetch and XML load only, in this process: %.3f s\n", fetch);

    const bool newsboat = o.newsboat && quillet::bench::Newsboat::Available();
    if (!newsboat)
        std::printf("newsboat: not run\n");
    // [case]: whole process, refresh, exit; newsboat's whole process.
    std::vector<double> whole[3], work[3], exit[3], peer[3];
    int turn = 0;
    for (int run = 0; run < o.runs; ++run) {
        TempDir folder;
        WriteChannelsList(folder.str(), urls);
        std::unique_ptr<quillet::bench::Newsboat> reader =
            newsboat ? std::make_unique<quillet::bench::Newsboat>(urls, o.newsboatThreads) : nullptr;
        for (int c = 0; c < 3; ++c) {
            server.AnswerNotModified(c == 2);
            const auto before = server.Answered();
            const bool quilletFirst = turn++ % 2 == 0;
            double n = -1;
            if (reader && !quilletFirst)
                n = reader->Reload();
            const auto quilletBefore = server.Answered();
            ProcessRun q = RunChild(folder.str(), {"--quillet-process", folder.str(), std::to_string(o.threads)});
            const auto quilletAnswers = server.Answered() - quilletBefore;
            if (reader && quilletFirst)
                n = reader->Reload();
            if (q.seconds < 0 || (reader && n < 0))
                return;
            const auto newsboatAnswers = server.Answered() - before - quilletAnswers;
            // Each channel once; the 304 case times requests that repeat the stored validators.
            if (const std::string wrong = quillet::bench::WrongAnswers(
                    quilletAnswers, static_cast<long long>(urls.size()), server.AnswersNotModified());
                !wrong.empty()) {
                quillet::bench::Fail(std::string(kCases[c]) + ", quillet: " + wrong);
                return;
            }
            whole[c].push_back(q.seconds);
            work[c].push_back(q.work);
            exit[c].push_back(q.exit);
            std::printf("  run %d, %-12s quillet %.3f s (start %.3f, refresh %.3f, exit %.3f; %lld whole, %lld 304)",
                        run + 1, kCases[c], q.seconds, q.start, q.work, q.exit, quilletAnswers.full,
                        quilletAnswers.notModified);
            if (reader) {
                peer[c].push_back(n);
                std::printf("   newsboat %.3f s (%lld whole, %lld 304)%s", n, newsboatAnswers.full,
                            newsboatAnswers.notModified, quilletFirst ? "" : " (newsboat first)");
            }
            std::printf("\n");
        }
    }
    std::printf("median seconds, whole processes%s; %s\n", newsboat ? " (ratio: newsboat's time over quillet's)" : "",
                quillet::bench::LoadText().c_str());
    for (int c = 0; c < 3; ++c) {
        std::printf("  %-12s quillet %.3f s (refresh %.3f, exit %.3f)", kCases[c], Median(whole[c]), Median(work[c]),
                    Median(exit[c]));
        if (newsboat)
            std::printf("   newsboat %.3f s   ratio %.2fx", Median(peer[c]), Median(peer[c]) / Median(whole[c]));
        std::printf("\n");
    }
    if (newsboat)
        std::printf("quillet cold is %.2fx as fast as newsboat cold; quillet's repeat is %.2fx as fast as newsboat's "
                    "run of 304 answers\n",
                    Median(peer[0]) / Median(whole[0]), Median(peer[2]) / Median(whole[2]));
}

// A database with `count` items (one enclosure each, 100 channels) and as many downloads, in the
// states an earlier exit leaves: mostly complete, some stopped, some not on disk, some deleted. (A
// failed or new download's row changes at its first exit - failed ones are stored as stopped, new
// ones as not on disk - and is written then.)
void FillDatabase(const std::string& folder, int count)
{
    CQLTDatabase database(folder, "bench");
    database.Open(false);
    IBPP::Database db = database.GetDatabase();
    IBPP::Transaction tr = NewWriteTransaction(db);
    tr->Start();
    IBPP::Statement feed = NewStatement(db, tr);
    feed->Prepare("INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES(?, ?, 'Channel')");
    IBPP::Statement item = NewStatement(db, tr);
    item->Prepare("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, PubDate) "
                  "VALUES(?, ?, ?, 'http://example.org/item', 'Episode', '2026-01-01 12:00:00')");
    IBPP::Statement enclosure = NewStatement(db, tr);
    enclosure->Prepare("INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType, ContentLength) "
                       "VALUES(?, ?, ?, ?, 'audio/mpeg', 12345678)");
    IBPP::Statement download = NewStatement(db, tr);
    download->Prepare("INSERT INTO Download (DownloadURL, SeqNumber, ContentType, ContentLength, Flags, ErrorMessage) "
                      "VALUES(?, 0, 'audio/mpeg', 12345678, ?, '')");
    const int channels = 100;
    for (int c = 0; c < channels; ++c) {
        const std::string feedURL = "http://example.org/channel" + std::to_string(c) + ".xml";
        feed->Set(1, feedURL);
        feed->Set(2, feedURL);
        feed->Execute();
        for (int i = c; i < count; i += channels) {
            const std::string guid = "channel" + std::to_string(c) + "-item-" + std::to_string(i);
            const std::string url = "http://media.example.org/" + guid + ".mp3";
            item->Set(1, MakeItemID(feedURL, guid));
            item->Set(2, feedURL);
            item->Set(3, guid);
            item->Execute();
            enclosure->Set(1, MakeEnclosureID(guid, url));
            enclosure->Set(2, feedURL);
            enclosure->Set(3, guid);
            enclosure->Set(4, url);
            enclosure->Execute();
            download->Set(1, url);
            const int state = i % 10 < 6 ? DS_COMPLETE : i % 10 < 8 ? DS_STOPPED : i % 10 < 9 ? DS_NOT_ON_DISK : DS_DELETED;
            download->Set(2, int32_t{state});
            download->Execute();
        }
    }
    tr->Commit();
    db.reset();
    database.Close();
}

// The real program's exit, from the moment File > Exit is chosen to the end of its process; -1 when
// it failed.
double ProgramExit(const std::string& home, size_t* held = nullptr)
{
    // Timed up to the end of the program's process (the web view's helper processes that it leaves
    // end on their own, and may keep its output open a while longer: the output goes to a file).
    const std::string log = home + "/exit-run.txt";
    std::filesystem::remove(log);
    const pid_t pid = quillet::bench::SpawnIn(home, {g_self, "--program-exit", home}, nullptr, log);
    const int rc = quillet::bench::WaitForChild(pid);
    const long long ended = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    EndChildProcesses(g_keep);
    const std::string text = ReadFile(log);
    long long chosen = 0;
    const size_t at = text.find("exit chosen at ");
    if (rc != 0 || at == std::string::npos || std::sscanf(text.c_str() + at, "exit chosen at %lld", &chosen) != 1) {
        quillet::bench::Fail("the program " + (pid > 0 ? "ended with status " + std::to_string(rc)
                                                       : std::string("could not be started")) +
                             " before its exit was timed: " + text);
        return -1;
    }
    if (held) {
        const size_t at2 = text.find("downloads held ");
        if (at2 != std::string::npos)
            *held = std::strtoul(text.c_str() + at2 + 15, nullptr, 10);
    }
    return (ended - chosen) / 1e9;
}

void ExitBenchmark(const Options& o)
{
    std::vector<double> empty, full, programEmpty, programFull;
    // Two profiles: the engine's exit runs on their data folders, the program on the whole profile.
    TempDir emptyHome, fullHome;
    const std::string emptyFolder = (emptyHome / ".local/share/Quillet").string();
    const std::string fullFolder = (fullHome / ".local/share/Quillet").string();
    std::filesystem::create_directories(emptyFolder);
    std::filesystem::create_directories(fullFolder);
    const bool display = std::getenv("DISPLAY") != nullptr;
    if (display) {
        // The program's first start on each profile: it makes its settings and its database (a first
        // start moves any database it finds aside), and the rows are added after it.
        if (ProgramExit(emptyHome.str()) < 0 || ProgramExit(fullHome.str()) < 0)
            return;
    } else {
        std::printf("exit: no display, so the program's own exit is left out (run under xvfb-run)\n");
        CQLTDatabase(emptyFolder, "bench").Open(false);
    }
    WriteChannelsList(emptyFolder, {});
    const auto filling = Clock::now();
    FillDatabase(fullFolder, o.exitItems);
    WriteChannelsList(fullFolder, {});
    std::printf("exit: a database of %d items, enclosures and downloads made in %.1f s\n", o.exitItems,
                Seconds(Clock::now() - filling));
    for (int run = 0; run < o.runs; ++run) {
        ProcessRun e = RunChild(emptyFolder, {"--quillet-exit", emptyFolder});
        ProcessRun f = RunChild(fullFolder, {"--quillet-exit", fullFolder});
        if (e.seconds < 0 || f.seconds < 0)
            return;
        std::printf("  run %d: exit of the empty database %.3f s (process %.3f s), with %d downloads %.3f s (process "
                    "%.3f s, start %.3f s)\n",
                    run + 1, e.exit, e.seconds, o.exitItems, f.exit, f.seconds, f.start);
        empty.push_back(e.exit);
        full.push_back(f.exit);
        if (display) {
            size_t held = 0;
            const double pe = ProgramExit(emptyHome.str()), pf = ProgramExit(fullHome.str(), &held);
            if (pe < 0 || pf < 0)
                return;
            std::printf("  run %d: the program's File > Exit to its process end: empty %.3f s, with %zu downloads %.3f s\n",
                        run + 1, pe, held, pf);
            programEmpty.push_back(pe);
            programFull.push_back(pf);
        }
    }
    std::printf("exit: empty database %.3f s, %d items and downloads %.3f s: %.2fx the empty exit (goal: at most 2x)\n",
                Median(empty), o.exitItems, Median(full), Median(full) / Median(empty));
    if (display)
        std::printf("program exit (File > Exit to the process end): empty %.3f s, %d items and downloads %.3f s: %.2fx the "
                    "empty exit (goal: at most 2x)\n",
                    Median(programEmpty), o.exitItems, Median(programFull), Median(programFull) / Median(programEmpty));
}

} // namespace

int main(int argc, char** argv)
{
    // Absolute: the children run in folders of their own.
    g_self = std::filesystem::read_symlink("/proc/self/exe").string();
    if (argc == 3 && !std::strcmp(argv[1], "--program-exit"))
        return ProgramExitProcess(argv[2]); // the environment of the parent's test root, a profile of its own
    if (argc >= 2 && (!std::strcmp(argv[1], "--quillet-process") || !std::strcmp(argv[1], "--quillet-exit"))) {
        // A child: the environment (home, Firebird's lock folder, online) is the parent's.
        wxInitializer wx;
        HttpGlobalInit();
        if (!std::strcmp(argv[1], "--quillet-exit") && argc == 3)
            return QuilletExitProcess(argv[2]);
        if (argc == 4)
            return QuilletRefreshProcess(argv[2], std::atoi(argv[3]));
        return 2;
    }

    Options o;
    const bool read = quillet::bench::ReadArguments(
        argc, argv,
        "[--channels N] [--items M] [--delay MS] [--threads T] [--runs R] [--newsboat-threads T] [--no-newsboat] "
        "[--exit-items N] [--exit-only]",
        [&](quillet::bench::BenchArguments& args) {
            while (args.More()) {
                if (args.Option("--channels"))
                    o.channels = args.Number(1);
                else if (args.Option("--items"))
                    o.items = args.Number(1);
                else if (args.Option("--delay"))
                    o.delayMs = args.Number(0);
                else if (args.Option("--threads"))
                    o.threads = args.Number(1);
                else if (args.Option("--runs"))
                    o.runs = args.Number(1);
                else if (args.Option("--newsboat-threads"))
                    o.newsboatThreads = args.Number(1);
                else if (args.Option("--no-newsboat"))
                    o.newsboat = false;
                else if (args.Option("--exit-items"))
                    o.exitItems = args.Number(0); // 0: no exit benchmark
                else if (args.Option("--exit-only"))
                    o.exitOnly = true;
                else
                    args.Unknown();
            }
        });
    if (!read)
        return 2;
    quillet::bench::RunInOwnSession(argc, argv, true);
    quillet::bench::StopOnSignals();
    SetUpTestProcess(); // HOME, XDG folders and Firebird's lock folder in a temporary root
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rc = quillet::bench::RunBenchmark([&] {
        // The server's process is made before this one starts any thread.
        std::unique_ptr<quillet::bench::CorpusServer> server;
        if (!o.exitOnly) {
            server = std::make_unique<quillet::bench::CorpusServer>(
                quillet::bench::CorpusOptions{.channels = o.channels, .items = o.items, .delayMs = o.delayMs});
            if (!server->Running())
                throw std::runtime_error("the server did not start");
            g_keep.push_back(server->Pid());
        }
        wxInitializer wx;
        HttpGlobalInit();
        if (server)
            RefreshBenchmark(o, *server);
        if (o.exitItems > 0)
            ExitBenchmark(o);
        return 0;
    });
    TearDownTestProcess();
    return rc;
}
