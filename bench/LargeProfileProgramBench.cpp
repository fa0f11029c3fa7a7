// The real program on a user's large profile (bench/LargeProfile.h: 1,000 channels, 100,000 items,
// 100,000 downloads, 60,000 library files), as a person meets it: the program runs as a process of
// its own on the display of $DISPLAY, is driven by real input (xdotool) and timed from outside, by
// the processor time its threads use (/proc), until it is quiet again.
//
//  1. Choosing the channel of 10,000 items: the program starts (showing that channel, the last
//     selected one; when its row is not wholly in sight, the tree is scrolled to its top with the
//     wheel, as a person would), the middle of the next channel's row in the tree is clicked, then Up
//     chooses the big channel again; timed from the key to the moment the window's thread, and then
//     the whole process, are quiet - beside the bare database read of the channel's rows. The list's picture is compared with the
//     one the start showed, and the channel the program stores at its exit is checked.
//  2. A cold refresh: the profile's channels list also names 200 channels served on 127.0.0.1 that
//     were never loaded (outlines without titles); F5 refreshes everything. Timed from the key to the
//     last channel served, to the moment the workers are quiet (everything stored) and to the moment
//     the window's thread is quiet.
//
// Usage: build/bench/bench_LargeProfileProgramBench [--runs R] [--choose-only] [--refresh-only] [--cold N]
//                                                   [--profile-items N]
// --profile-items makes a smaller profile (N items, the big channel a tenth of them). It runs itself
// in a D-Bus session of its own, and under xvfb-run (a virtual display of 1280 x 1024 pixels, for the
// place of the channel clicked) when there is no display. A run that went wrong fails the benchmark
// (it exits non-zero) and is left out of the medians; a choice that went wrong prints what the run
// saw (the tree's selected row after each step, where the click was made, pictures of the screen).
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/init.h>

#include "bench/LargeProfile.h"
#include "bench/WindowBench.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "platform/ConfigStore.h"
#include "support/ChildProgram.h"
#include "support/FeedFixture.h"
#include "support/HttpTestServer.h"
#include "support/TestEnvironment.h"

using namespace quillet::test;
using namespace quillet::bench;
namespace fs = std::filesystem;

namespace {

// The first line a command prints.
std::string Run(const std::string& command)
{
    const std::vector<std::string> lines = CommandLines(command);
    return lines.empty() ? std::string() : lines.front();
}

// Processor time (clock ticks) of one thread or process from its stat file; -1 when it is gone.
int64_t Ticks(const std::string& statFile)
{
    std::ifstream in(statFile);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    int64_t utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::atoll(field.c_str());
        if (i == 15) {
            stime = std::atoll(field.c_str());
            break;
        }
    }
    return utime + stime;
}

// The program's processor time: its window's (main) thread and all its threads.
struct Usage {
    int64_t window = 0, process = 0;
};

Usage Sample(pid_t pid)
{
    const std::string base = "/proc/" + std::to_string(pid);
    return {Ticks(base + "/task/" + std::to_string(pid) + "/stat"), Ticks(base + "/stat")};
}

// When the program went quiet after `since`: the first moment from which its window's thread, its
// worker threads (all but the window's), and the whole process stayed (nearly) idle for the
// next `span` (half a second; the start, which waits for other processes now and then, is given
// longer). Each is measured from `since`; `after` holds the checks back until it is true.
struct Quiet {
    double window = -1, workers = -1, process = -1;
};

Quiet WaitQuiet(pid_t pid, Clock::time_point since, int timeoutSeconds, const std::function<bool()>& after = {},
                std::chrono::milliseconds span = std::chrono::milliseconds(500))
{
    struct Point {
        Clock::time_point at;
        Usage usage;
    };
    std::vector<Point> points;
    Quiet quiet;
    size_t windowFrom = 0, workersFrom = 0, processFrom = 0;
    bool gate = !after;
    while (Clock::now() - since < std::chrono::seconds(timeoutSeconds)) {
        const Usage usage = Sample(pid);
        if (usage.process < 0)
            break; // the program ended
        points.push_back({Clock::now(), usage});
        gate = gate || after();
        // For each measure: the earliest point whose next half second (to now) stayed quiet.
        auto check = [&](double& result, size_t& from, auto ticksOf, int64_t allowance) {
            if (result >= 0 || !gate)
                return;
            while (from < points.size() && points.back().at - points[from].at >= span) {
                if (ticksOf(points.back().usage) - ticksOf(points[from].usage) <= allowance) {
                    result = Seconds(points[from].at - since);
                    return;
                }
                ++from;
            }
        };
        // Quiet: the window's thread at most 2% busy, the others 5% (the transfer thread's second
        // rounds go on), in ticks of 10 ms.
        const int64_t spanTicks = span.count() / 10;
        check(quiet.window, windowFrom, [](const Usage& u) { return u.window; }, std::max<int64_t>(1, spanTicks / 50));
        check(quiet.workers, workersFrom, [](const Usage& u) { return u.process - u.window; }, spanTicks / 20);
        check(quiet.process, processFrom, [](const Usage& u) { return u.process; }, spanTicks / 20);
        if (quiet.window >= 0 && quiet.workers >= 0 && quiet.process >= 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return quiet;
}

// The program's main window (quillet::test::MainWindowOf) and its place on the screen.
struct Window {
    long id = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// Where the window is on the screen; its id 0 when that cannot be read.
Window Placed(const std::string& id)
{
    Window w;
    const std::vector<std::string> geometry = CommandLines("xdotool getwindowgeometry " + id);
    if (geometry.size() < 3 || std::sscanf(geometry[1].c_str(), " Position: %d,%d", &w.x, &w.y) != 2 ||
        std::sscanf(geometry[2].c_str(), " Geometry: %dx%d", &w.width, &w.height) != 2)
        return w;
    w.id = std::atol(id.c_str());
    return w;
}

// A digest of the pixels of the list's first rows (the content pane, right of the channel tree).
std::string ListPicture(const Window& w)
{
    return Run("xwd -root -silent | convert xwd:- -crop 780x120+" + std::to_string(w.x + 260) + "+" +
               std::to_string(w.y + 118) + " -depth 8 rgb:- | md5sum");
}

// The channel tree's selected row as the screen shows it: the run of the selection's blue down a
// line of pixels through the tree (none when no such pixel is seen).
struct ScreenRow {
    int top = -1, bottom = -1;
    int Height() const { return top < 0 ? 0 : bottom - top + 1; }
    int Middle() const { return (top + bottom) / 2; }
};

// The tree's rows are at least this high: a shorter run of the selection's blue is a row mostly
// scrolled out of sight.
constexpr int kLeastRowHeight = 20;

ScreenRow SelectedTreeRow(const Window& w)
{
    const int top = w.y + 100;
    const std::vector<std::string> pixels = CommandLines("xwd -root -silent | convert xwd:- -crop 1x600+" +
                                                         std::to_string(w.x + 20) + "+" + std::to_string(top) +
                                                         " -depth 8 txt:-");
    ScreenRow row;
    for (const std::string& line : pixels) {
        int x = 0, y = 0, r = 0, g = 0, b = 0;
        if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d)", &x, &y, &r, &g, &b) != 5)
            continue;
        const bool selected = b > 180 && r < 120;
        if (selected && row.top < 0)
            row.top = top + y;
        if (selected)
            row.bottom = top + y;
        else if (row.top >= 0)
            break;
    }
    return row;
}

// What a run of the choice saw, for a run that went wrong: the window's place, the selected tree
// row after each step, where the click was made, and a picture of the screen after each step.
class ChoiceRecord {
public:
    ChoiceRecord(int run, const Window& w)
        : m_window(w), m_folder(fs::temp_directory_path() / ("LargeProfileProgramBench-" + std::to_string(getpid()) +
                                                             "-run" + std::to_string(run)))
    {
        fs::create_directories(m_folder);
        Note("main window at " + std::to_string(w.x) + "," + std::to_string(w.y) + ", " + std::to_string(w.width) +
             "x" + std::to_string(w.height));
    }
    ~ChoiceRecord()
    {
        if (!m_kept)
            fs::remove_all(m_folder);
    }
    void Note(const std::string& line) { m_lines += "    " + line + "\n"; }
    // Notes the selected tree row after `step` with a picture of the screen, and gives the row.
    ScreenRow Step(const std::string& step)
    {
        const ScreenRow row = SelectedTreeRow(m_window);
        const fs::path shot = m_folder / ("shot" + std::to_string(++m_shots) + ".png");
        Run("import -window root '" + shot.string() + "'");
        Note(step + ": the selected tree row " +
             (row.top < 0 ? std::string("not seen")
                          : "at y " + std::to_string(row.top) + " to " + std::to_string(row.bottom) + " (" +
                                std::to_string(row.Height()) + " pixels)") +
             "; the screen: " + shot.string());
        return row;
    }
    // Prints the record and keeps its pictures.
    void Print()
    {
        m_kept = true;
        std::printf("  what the run saw:\n%s", m_lines.c_str());
    }

private:
    Window m_window;
    fs::path m_folder;
    std::string m_lines;
    int m_shots = 0;
    bool m_kept = false;
};

// Ends the program as File > Exit does (SIGTERM); false when it had to be killed.
bool Exit(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 1200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

// The program started on the profile of this process's home, with its main window shown and the
// start over (quiet for three seconds: it waits for other processes now and then).
struct Started {
    pid_t pid = -1;
    Window window;
    double seconds = -1; // to quiet
};

std::optional<Started> StartProgram()
{
    const auto start = Clock::now();
    Started program;
    program.pid = Spawn({}, environ);
    if (program.pid <= 0) {
        Fail("the program could not be started: " + ProgramPath().string());
        return std::nullopt;
    }
    const std::string id = WaitForMainWindow(program.pid, 300000, CheckStop);
    if (id.empty()) {
        Fail(ChildEnded(program.pid) ? "the program ended before its main window came up"
                                     : "the program's main window did not come up");
        Exit(program.pid);
        return std::nullopt;
    }
    program.seconds = WaitQuiet(program.pid, start, 900, {}, std::chrono::seconds(3)).process;
    program.window = Placed(id);
    if (program.seconds < 0 || !program.window.id) {
        Fail(program.seconds < 0 ? "the program did not go quiet after its start"
                                 : "the main window's place could not be read");
        Exit(program.pid);
        return std::nullopt;
    }
    return program;
}

std::string StoredSetting(const fs::path& home, const std::string& name)
{
    CConfigStore store((home / ".config/quillet/Quillet.conf").string());
    return store.ReadString(QLT_SETTINGS_SECTION, name).value_or("");
}

// The bare read of the channel's rows, warm: the best of three, in this process, before the program
// opens the database.
double BareRead(const LargeProfile& profile, int& rows)
{
    CQLTApp app;
    app.GetSettings().m_appDataFolder = profile.dataFolder;
    app.GetSettings().m_cacheFolder = profile.dataFolder + "/Cache";
    CQLTDatabase database(app.GetSettings());
    database.Open(false);
    double best = -1;
    {
        IBPP::Database db = database.GetDatabase();
        for (int i = 0; i < 3; ++i) {
            const double ms = ReadChannelRows(db, profile.bigChannelURL, rows);
            best = best < 0 ? ms : std::min(best, ms);
        }
    }
    database.Close();
    return best;
}

void ChooseBenchmark(int runs, const LargeProfileOptions& options)
{
    auto start = Clock::now();
    const LargeProfile profile = MakeLargeProfile(TestRoot() / "choose", options);
    std::printf("large profile made in %.1f s\n", Seconds(Clock::now() - start));
    int rows = 0;
    const double readMs = BareRead(profile, rows);
    std::printf("bare read of the channel's %d rows: %.1f ms\n", rows, readMs);
    if (rows != profile.bigChannelItems)
        Fail("the bare read gave " + std::to_string(rows) + " rows, not " + std::to_string(profile.bigChannelItems));

    RunFigures figures; // window quiet, process quiet
    for (int run = 1; run <= runs; ++run) {
        const std::optional<Started> started = StartProgram();
        if (!started)
            return;
        const pid_t pid = started->pid;
        const Window& w = started->window;
        ChoiceRecord record(run, w);
        const std::string shown = ListPicture(w);
        ScreenRow selected = record.Step("after the start");
        if (selected.Height() < kLeastRowHeight) {
            // The big channel's row is not wholly in sight (the start may have scrolled the tree past
            // it): a person scrolls the tree back to its top, where the big channel is, with the wheel.
            std::printf("  run %d: the big channel's row is not wholly in sight after the start (%d pixels of it "
                        "seen): the tree is scrolled to its top\n",
                        run, selected.Height());
            Run("xdotool mousemove " + std::to_string(w.x + 100) + " " + std::to_string(w.y + 300) +
                " click --repeat 10 --delay 50 4");
            WaitQuiet(pid, Clock::now(), 120);
            selected = record.Step("after the wheel scrolled the tree to its top");
        }
        if (selected.Height() < kLeastRowHeight) {
            Exit(pid);
            figures.Record(run, "the big channel's row is not in sight in the tree", {});
            record.Print();
            continue;
        }
        // The channel below the big one: the middle of the row under the selected one, where a person
        // clicks (after a click on a row's last line of pixels, the row is chosen but the first Up
        // does not move).
        const int belowY = selected.Middle() + selected.Height();
        // The pointer comes in from beside the window, as a person's does: the window takes the keys
        // (Up, below) once it has seen the pointer arrive.
        record.Note("click at " + std::to_string(w.x + 100) + "," + std::to_string(belowY));
        XdotoolClickAt(w.x + 100, belowY, w.x + w.width + 5, w.y + w.height + 5);
        WaitQuiet(pid, Clock::now(), 120);
        record.Step("after the click");
        const std::string other = ListPicture(w);
        const auto key = Clock::now();
        Run("xdotool key Up");
        const Quiet chosen = WaitQuiet(pid, key, 900);
        record.Step("after Up");
        const std::string again = ListPicture(w);
        const bool clean = Exit(pid);
        const bool stored = StoredSetting(profile.home, "LastSelectedFeedURL") == profile.bigChannelURL;
        std::printf("  run %d: start to quiet %.2f s; choosing the channel: window quiet after %.3f s, process "
                    "quiet after %.3f s\n",
                    run, started->seconds, chosen.window, chosen.process);
        std::string wrong;
        for (const auto& [ok, what] : {std::pair{other != shown, "the click on the next channel did not change the list"},
                                       std::pair{again == shown, "Up did not show the channel's list again"},
                                       std::pair{stored, "the program did not keep the channel as the last one chosen"},
                                       std::pair{clean, "the exit did not end"},
                                       std::pair{chosen.window >= 0 && chosen.process >= 0,
                                                 "the program did not go quiet after the choice"}})
            if (!ok)
                wrong += (wrong.empty() ? "" : "; ") + std::string(what);
        if (!figures.Record(run, wrong, {chosen.window, chosen.process}))
            record.Print();
    }
    if (!figures.GoodRuns()) {
        std::printf("choosing the channel: no good run, no figure\n");
        return;
    }
    const double window = figures.Median(0) * 1000, process = figures.Median(1) * 1000;
    std::printf("choosing the channel of %d items in the program, median of %d good runs of %d: window quiet %.0f ms "
                "(%.1f x the read), process quiet %.0f ms (%.1f x the read); goal: within 3x the bare read of %.0f ms; "
                "%s\n",
                rows, figures.GoodRuns(), runs, window, window / readMs, process, process / readMs, readMs,
                LoadText().c_str());
}

void RefreshBenchmark(int runs, int cold, LargeProfileOptions options)
{
    // The channels, answered at once, each counted with the moment of its answer.
    HttpTestServer server;
    std::atomic<int> served{0};
    std::atomic<int64_t> lastServed{0};
    std::vector<std::string> urls;
    for (int i = 0; i < cold; ++i) {
        const std::string name = "cold" + std::to_string(i);
        auto body = std::make_shared<std::string>(MakeRssChannel(name, 50));
        HttpTestRoute route;
        route.handler = [body, &served, &lastServed](const httplib::Request&, httplib::Response& res) {
            res.set_content(*body, "text/xml");
            lastServed = Clock::now().time_since_epoch().count();
            ++served;
        };
        server.Serve("/" + name + ".xml", std::move(route));
        urls.push_back(server.Url("/" + name + ".xml"));
    }
    auto start = Clock::now();
    options.newChannels = urls;
    const fs::path master = TestRoot() / "refresh-master";
    const LargeProfile profile = MakeLargeProfile(master, options);
    std::printf("large profile with %d new channels on 127.0.0.1 made in %.1f s\n", cold, Seconds(Clock::now() - start));

    RunFigures figures; // last channel served, workers quiet, window quiet
    for (int run = 1; run <= runs; ++run) {
        // A cold refresh every run: a fresh copy of the profile.
        const fs::path home = TestRoot() / ("refresh-" + std::to_string(run));
        fs::copy(master, home, fs::copy_options::recursive);
        UseProfileHome(home);
        const std::optional<Started> started = StartProgram();
        if (!started)
            return;
        const pid_t pid = started->pid;
        served = 0;
        const auto key = Clock::now();
        Run("xdotool key F5");
        const Quiet done = WaitQuiet(pid, key, 1800, [&] { return served.load() >= cold; });
        const double lastAnswer = Seconds(Clock::time_point(Clock::duration(lastServed.load())) - key);
        const bool clean = Exit(pid);
        std::printf("  run %d: start to quiet %.2f s; F5: %d channels served, the last after %.2f s; workers quiet "
                    "after %.2f s; window quiet after %.2f s (%.2f s after the workers)\n",
                    run, started->seconds, served.load(), lastAnswer, done.workers, done.window,
                    done.window - done.workers);
        std::string wrong;
        if (served.load() < cold)
            wrong = std::to_string(served.load()) + " of the " + std::to_string(cold) + " channels were served";
        else if (done.workers < 0 || done.window < 0)
            wrong = "the program did not go quiet after the refresh";
        if (!clean)
            wrong += (wrong.empty() ? "" : "; ") + std::string("the exit did not end");
        figures.Record(run, wrong, {lastAnswer, done.workers, done.window});
        fs::remove_all(home);
    }
    if (!figures.GoodRuns()) {
        std::printf("cold refresh: no good run, no figure\n");
        return;
    }
    std::printf("cold refresh of %d untitled channels beside %zu stored ones, median of %d good runs of %d: last "
                "channel served %.2f s, workers quiet %.2f s, window quiet %.2f s after F5; goal: the window quiet "
                "within 1 s of the workers; %s\n",
                cold, profile.channelURLs.size(), figures.GoodRuns(), runs, figures.Median(0), figures.Median(1),
                figures.Median(2), LoadText().c_str());
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3, cold = 200;
    bool choose = true, refresh = true;
    LargeProfileOptions profile;
    const bool read = ReadArguments(
        argc, argv, "[--runs R] [--choose-only] [--refresh-only] [--cold N] [--profile-items N]",
        [&](BenchArguments& args) {
            while (args.More()) {
                if (args.Option("--runs"))
                    runs = args.Number(1);
                else if (args.Option("--profile-items")) {
                    // A smaller profile, the big channel a tenth of it, downloads and library files in
                    // the same shares.
                    const LargeProfileOptions defaults;
                    profile.items = std::max(profile.channels, args.Number(1));
                    profile.bigChannelItems = profile.items / 10;
                    profile.downloads = profile.items;
                    profile.libraryRows =
                        static_cast<int>(int64_t(profile.items) * defaults.libraryRows / defaults.items);
                } else if (args.Option("--cold"))
                    cold = args.Number(1);
                else if (args.Option("--choose-only"))
                    refresh = false;
                else if (args.Option("--refresh-only"))
                    choose = false;
                else
                    args.Unknown();
            }
        });
    if (!read)
        return 2;
    RunInOwnSession(argc, argv, true);
    StopOnSignals();
    if (Run("command -v xdotool").empty()) {
        std::fprintf(stderr, "needs xdotool\n");
        return 2;
    }
    SetUpTestProcess();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int rc = 0;
    {
        wxInitializer wx;
        rc = RunBenchmark([&] {
            if (choose)
                ChooseBenchmark(runs, profile);
            if (refresh)
                RefreshBenchmark(runs, cold, profile);
            return 0;
        });
    }
    TearDownTestProcess();
    return rc;
}
