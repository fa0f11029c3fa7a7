// The program's start on a user's large profile (bench/LargeProfile.h: 1,000 channels, 100,000
// items, 100,000 downloads, 60,000 library files) beside its start on an empty profile (the same
// kind of profile with one channel and nothing else): the real program as a process of its own on
// the display of $DISPLAY, offline, timed from outside from its launch
//   (a) until its window answers input: once the main window is mapped and the splash screen has
//       closed (the second half of start-up is over; a click before it would open the menu before
//       that work even began), one click on the menu bar (xdotool), and the moment the menu's window
//       appears on the display;
//   (b) until the process is quiet: the start of the first second after (a) in which its processor
//       time grows by less than 50 ms (the transfer thread's pass over every download each second
//       takes some milliseconds on the large profile);
// with its processor time at (b) and its peak resident memory. The program keeps its secrets in its
// private file (QUILLET_CREDENTIAL_STORE=file), as on a desktop whose keyring answers at once: the
// session bus of a virtual display starts a locked keyring, whose wait would hide everything else.
// The large profile is timed twice:
// with its last selected channel (the one of 10,000 items, chosen again at start) and without one
// (the library shows), so that the share of each is seen. Each run also gives the whole process's
// life from its launch to its end after SIGTERM: its wall time, and its processor time (user and
// system, all its threads, from wait4).
//
// Usage: build/bench/bench_StartupBench [--runs N] [--profiles DIR] [--empty-only]
// (the profiles are written by bench_MakeLargeProfile, beside this program, into DIR when given, where
// they are kept for the next run; each is started once before the timed runs; the runs take turns,
// every other round in the reverse order, so that a load that falls or rises during the benchmark
// favours none of them; medians are printed). It runs itself in a D-Bus session of its own, and under
// xvfb-run when there is no display. It exits non-zero when a run failed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/init.h>

#include "bench/BenchProcess.h"
#include "bench/program/ScreenWindows.h"
#include "platform/ConfigStore.h"

extern char** environ;

namespace fs = std::filesystem;
using quillet::bench::Clock;
using quillet::bench::Fail;
using quillet::bench::Seconds;
using quillet::bench::ScreenWindows;

namespace {

fs::path SelfDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

struct StartRun {
    double shown = -1;   // the main window mapped
    double started = -1; // the splash screen closed: start-up's own steps are done
    double answers = -1; // (a) the menu opened
    double quiet = -1;   // (b)
    double cpu = -1;     // seconds of processor time at (b)
    double peakMB = -1;
    double life = -1;     // the whole process: launch to its end after SIGTERM
    double lifeCpu = -1;  // its user and system time in all (wait4)
    bool Failed() const { return answers < 0 || quiet < 0 || life < 0; }
};

// Starts the program on the profile and times its start; a failed run has answers or quiet < 0.
StartRun RunProgram(ScreenWindows& display, const fs::path& home, const fs::path& work)
{
    StartRun run;
    const fs::path runtime = work / "runtime";
    const fs::path firebird = work / "firebird";
    fs::create_directories(runtime);
    fs::create_directories(firebird);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        const std::string name = var.substr(0, var.find('='));
        if (name != "HOME" && name.rfind("XDG_", 0) != 0 && name.rfind("QUILLET_", 0) != 0 && name.rfind("FIREBIRD_", 0) != 0)
            env.push_back(var);
    }
    const std::string h = home.string();
    for (const std::string& var :
         {"HOME=" + h, "XDG_CONFIG_HOME=" + h + "/.config", "XDG_DATA_HOME=" + h + "/.local/share",
          "XDG_CACHE_HOME=" + h + "/.cache", "XDG_DOCUMENTS_DIR=" + h + "/Documents", "XDG_RUNTIME_DIR=" + runtime.string(),
          "FIREBIRD_LOCK=" + firebird.string(), "FIREBIRD_TMP=" + firebird.string(), std::string("QUILLET_ONLINE=0"),
          std::string("NO_AT_BRIDGE=1"), std::string("QUILLET_CREDENTIAL_STORE=file")})
        env.push_back(var);

    const fs::path log = work / "quillet.log";
    fs::remove(log);
    const auto start = Clock::now();
    const pid_t pid = quillet::bench::SpawnIn(work, {(SelfDir().parent_path() / "bin" / "quillet").string()}, &env, log);
    if (pid < 0) {
        Fail("the program could not be started");
        return run;
    }
    // Processor time, sampled every 20 ms.
    std::deque<std::pair<double, double>> samples; // (seconds since start, processor seconds)
    ScreenWindows::Id window = 0;
    bool clicked = false;
    const double limit = 600;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const double now = Seconds(Clock::now() - start);
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            Fail("the program ended during its start with status " +
                 std::to_string(quillet::bench::ExitStatusOf(status)) + " (see " + log.string() + ")");
            return run;
        }
        const double cpu = quillet::bench::CpuSeconds(pid);
        samples.emplace_back(now, cpu);
        if (now > limit)
            break;
        if (!window) {
            window = display.Find(pid, {"_NET_WM_WINDOW_TYPE_NORMAL"});
            if (!window)
                continue;
            run.shown = now;
        }
        if (run.started < 0) {
            // The second half of start-up ends by closing the splash screen.
            if (display.Find(pid, {"_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_SPLASH"}))
                continue;
            run.started = now;
        }
        if (!clicked) {
            // One click on the menu bar's first menu: it opens once the window's thread takes input.
            int x = 0, y = 0;
            display.Origin(window, x, y);
            const std::string click =
                "xdotool mousemove " + std::to_string(x + 16) + " " + std::to_string(y + 12) + " click 1";
            if (std::system(click.c_str()) != 0) {
                Fail("xdotool failed");
                break;
            }
            clicked = true;
            continue;
        }
        if (run.answers < 0) {
            if (!display.Find(pid, ScreenWindows::MenuKinds()))
                continue;
            run.answers = now;
            std::system("xdotool key Escape");
            samples.clear(); // quiet is looked for from here on
            samples.emplace_back(now, cpu);
            continue;
        }
        // Quiet: under 50 ms of processor time in the second that began at the oldest sample kept.
        while (samples.size() > 1 && samples[1].first <= now - 1.0)
            samples.pop_front();
        if (now - samples.front().first >= 1.0 && cpu - samples.front().second < 0.05) {
            run.quiet = samples.front().first;
            run.cpu = samples.front().second;
            run.peakMB = quillet::bench::PeakMB(pid);
            break;
        }
    }
    // File > Exit as the system asks it: the program closes on SIGTERM.
    kill(pid, SIGTERM);
    struct rusage usage {};
    const int rc = quillet::bench::WaitForChild(pid, std::chrono::minutes(1), &usage);
    if (rc != 0) {
        Fail("the program's exit status after SIGTERM was " + std::to_string(rc) + " (see " + log.string() + ")");
        return run;
    }
    run.life = Seconds(Clock::now() - start);
    run.lifeCpu = quillet::bench::CpuSeconds(usage);
    return run;
}

struct Config {
    std::string name;
    fs::path home;
    std::string lastSelected; // LastSelectedFeedURL before each run ("" : none)
    std::vector<StartRun> runs;
};

void SetLastSelected(const Config& config)
{
    CConfigStore store((config.home / ".config" / "quillet" / "Quillet.conf").string());
    if (config.lastSelected.empty())
        store.DeleteValue("Settings", "LastSelectedFeedURL");
    else
        store.WriteString("Settings", "LastSelectedFeedURL", config.lastSelected);
}

bool MakeProfile(const fs::path& home, const std::vector<std::string>& options, const fs::path& work)
{
    std::vector<std::string> args{(SelfDir() / "bench_MakeLargeProfile").string(), home.string()};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    fs::create_directories(work / "firebird");
    env.push_back("FIREBIRD_LOCK=" + (work / "firebird").string());
    env.push_back("FIREBIRD_TMP=" + (work / "firebird").string());
    const std::string log = (work / "profile.log").string();
    fs::remove(log);
    const pid_t pid = quillet::bench::SpawnIn(work, args, &env, log);
    if (quillet::bench::WaitForChild(pid, std::chrono::hours(1)) != 0) {
        std::ifstream text(log);
        Fail("the profile " + home.string() + " was not made: " +
             std::string((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>()));
        return false;
    }
    return true;
}

// Makes the profiles in `work` (those not there yet) and times `runs` rounds of starts.
int Measure(ScreenWindows& display, const fs::path& work, int runs, bool emptyOnly)
{
    const auto making = Clock::now();
    if ((!fs::exists(work / "empty") &&
         !MakeProfile(work / "empty", {"--channels", "1", "--items", "0", "--big", "0", "--downloads", "0", "--library", "0"},
                      work)) ||
        (!emptyOnly && !fs::exists(work / "large") && !MakeProfile(work / "large", {}, work)))
        return 1;
    std::printf("profiles made in %.1f s\n", Seconds(Clock::now() - making));
    std::string bigChannel;
    if (!emptyOnly) {
        CConfigStore store((work / "large" / ".config" / "quillet" / "Quillet.conf").string());
        bigChannel = store.ReadString("Settings", "LastSelectedFeedURL").value_or("");
    }
    std::vector<Config> configs{{"empty profile", work / "empty", "", {}},
                                {"large profile, no last selected channel (the library shows)", work / "large", "", {}},
                                {"large profile, its 10,000-item channel last selected", work / "large", bigChannel, {}}};
    if (emptyOnly)
        configs.resize(1);
    auto failed = [](const Config& config, const StartRun& run) {
        char times[160];
        std::snprintf(times, sizeof times, " (shown %.2f s, answers %.2f s, quiet %.2f s, ended %.2f s)", run.shown,
                      run.answers, run.quiet, run.life);
        Fail(config.name + ": the run failed" + times);
        return 1;
    };
    // A first start of each profile reads its files into the system's cache.
    for (const Config& config : std::vector<Config>(configs.begin(), configs.begin() + std::min<size_t>(2, configs.size()))) {
        SetLastSelected(config);
        if (const StartRun run = RunProgram(display, config.home, work); run.Failed())
            return failed(config, run);
    }
    // Every other round in the reverse order (A B C, C B A, ...): each profile's mean place in the
    // order is the same, so a load of the machine that falls or rises during the runs favours none.
    for (int r = 0; r < runs; ++r)
        for (size_t k = 0; k < configs.size(); ++k) {
            Config& config = configs[r % 2 ? configs.size() - 1 - k : k];
            SetLastSelected(config);
            const StartRun run = RunProgram(display, config.home, work);
            if (run.Failed())
                return failed(config, run);
            std::printf("  run %d, %s: shown %.2f s, splash closed %.2f s, answers input %.2f s, quiet %.2f s, %.2f s of "
                        "processor time, peak %.0f MB; whole process %.2f s wall, %.2f s processor (user+sys)\n",
                        r + 1, config.name.c_str(), run.shown, run.started, run.answers, run.quiet, run.cpu, run.peakMB,
                        run.life, run.lifeCpu);
            config.runs.push_back(run);
        }
    auto median = [](const Config& c, double StartRun::*field) {
        std::vector<double> values;
        for (const StartRun& run : c.runs)
            values.push_back(run.*field);
        return quillet::bench::Median(values);
    };
    const Config& empty = configs[0];
    std::printf("medians of %d runs (quillet, whole process, offline):\n", runs);
    for (const Config& c : configs)
        std::printf("%-62s shown %6.2f s, answers input %6.2f s (%.1fx), quiet %6.2f s (%.1fx), processor %6.2f s, "
                    "peak %4.0f MB; whole process %6.2f s wall, %6.2f s processor\n",
                    c.name.c_str(), median(c, &StartRun::shown), median(c, &StartRun::answers),
                    median(c, &StartRun::answers) / median(empty, &StartRun::answers), median(c, &StartRun::quiet),
                    median(c, &StartRun::quiet) / median(empty, &StartRun::quiet), median(c, &StartRun::cpu),
                    median(c, &StartRun::peakMB), median(c, &StartRun::life), median(c, &StartRun::lifeCpu));
    std::printf("goals: the large profile answers input within 2x of the empty one's time, and is quiet within 2x\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    std::string kept; // --profiles DIR: the profiles are made there once and kept
    bool emptyOnly = false;
    if (!quillet::bench::ReadArguments(argc, argv, "[--runs N] [--profiles DIR] [--empty-only]",
                                       [&](quillet::bench::BenchArguments& args) {
                                           while (args.More())
                                               if (args.Option("--runs"))
                                                   runs = args.Number(1);
                                               else if (args.Option("--profiles"))
                                                   kept = args.Text();
                                               else if (args.Option("--empty-only"))
                                                   emptyOnly = true;
                                               else
                                                   args.Unknown();
                                       }))
        return 2;
    quillet::bench::RunInOwnSession(argc, argv, true);
    quillet::bench::StopOnSignals();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    wxInitializer wx;
    ScreenWindows display;
    if (!display.IsOpen() || std::system("command -v xdotool > /dev/null") != 0) {
        std::fprintf(stderr, "needs a display and xdotool\n");
        return 1;
    }
    char root[] = "/tmp/quillet-startup-XXXXXX";
    if (kept.empty() && !mkdtemp(root))
        return 1;
    const fs::path work = kept.empty() ? fs::path(root) : fs::path(kept);
    const int rc = quillet::bench::RunBenchmark([&] { return Measure(display, work, runs, emptyOnly); });
    if (kept.empty())
        fs::remove_all(work);
    return rc;
}
