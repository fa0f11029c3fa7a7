// What the benchmarks share: the rule for their command lines, the rule for their exit status (a
// benchmark whose run failed exits non-zero) and for their figures (of good runs alone); and for
// those that run whole processes, a session of their own (a D-Bus session bus and, when there is no
// display, a virtual one) that ends with them, children started in a working folder of their own,
// the program itself started on a profile of its own and ended, and the CPU time and peak memory of
// a running process. (What a child leaves behind is ended with quillet::test::EndChildProcesses.)
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillet::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
// The median of the values; -1 when there are none.
double Median(std::vector<double> values);
// The machine's load, "load 3.10 4.20 5.00 on 8 cores" (1, 5 and 15 minutes), for the figures' record.
std::string LoadText();

// A benchmark's outcome. A figure taken from a failed run is no figure: every failure of a run (a
// child that could not start or ended with an error, a process that did not come up, a result that
// is wrong) is reported through Fail, which prints "failed: <what>" and marks the benchmark failed,
// and its main returns RunBenchmark's status.
void Fail(const std::string& what);
// The status for main to return when the benchmark ran to its end: 1 when Fail was called, else 0.
int ExitStatus();
// Runs the benchmark's `body` and gives the status for main to return: 130 when a signal stopped it
// (Stopped), 1 when it threw (the exception's text is reported through Fail) or reported a failure,
// else the body's own status.
int RunBenchmark(const std::function<int()>& body);
// The figures of a benchmark's runs, each run's kept only when the run went right: a run that went
// wrong fails the benchmark (Fail, with what went wrong) and is left out, so that a median is of good
// runs alone.
class RunFigures {
public:
    // Run `run` with its figures (in the same order every run); `wrong` says what went wrong (empty:
    // nothing). True when the run was good.
    bool Record(int run, const std::string& wrong, const std::vector<double>& figures);
    // The median of figure `index` over the good runs; -1 when none was good.
    double Median(size_t index) const;
    int GoodRuns() const { return static_cast<int>(m_good.size()); }

private:
    std::vector<std::vector<double>> m_good;
};

// A benchmark's command line: options ("--runs 3", "--no-newsboat") and plain values ("[items]").
// A number must be a whole number from the least that makes sense (1 for a count of channels,
// threads, items or runs; 0 for a delay): any other text - a word, "3x", "-1", an empty text, a
// number out of range -, a missing value and an unknown argument are refused (UsageError, with what
// was wrong), and the benchmark exits 2 with its usage (ReadArguments).
struct UsageError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};
// `text` as a whole number from `least` to INT_MAX; UsageError naming `name` otherwise.
int NumberArgument(const std::string& name, const std::string& text, int least);

class BenchArguments {
public:
    BenchArguments(int argc, char** argv) : m_args(argv + std::min(argc, 1), argv + argc) {}
    bool More() const { return m_next < m_args.size(); }
    // Takes the next argument when it is `option`.
    bool Option(const char* option);
    // The value of the option just taken: its text, or a number of at least `least`.
    std::string Text();
    int Number(int least);
    // Takes the next argument as the plain value `name`: a number of at least `least`, or a text.
    int Plain(const char* name, int least);
    std::string PlainText(const char* name);
    // Refuses the next argument, which no option took.
    [[noreturn]] void Unknown() const;

private:
    std::vector<std::string> m_args;
    size_t m_next = 0;
    std::string m_option;
};

// A number a benchmark takes: an option ("--runs", followed by its value) or a plain value ("items",
// the plain values given in their order), its least, and where it goes (holding its default).
struct NumberParameter {
    const char* name;
    int least;
    int* value;
};
// Reads a command line of numbers alone, by ReadArguments; the usage names them ("[--runs N]",
// "[items [runs]]").
bool ReadNumbers(int argc, char** argv, const std::vector<NumberParameter>& numbers);

// Reads the command line with `read` (which throws UsageError for what it refuses; an argument it
// left is refused too). On a refusal, prints "<program>: <what was wrong>" and "usage: <program>
// <usage>" to the error output and returns false: main then exits 2 before it started anything.
bool ReadArguments(int argc, char** argv, const std::string& usage, const std::function<void(BenchArguments&)>& read);

// A child's end from the status that waitpid, wait4, pclose or std::system gives: its exit status,
// or 128 + the signal that ended it.
int ExitStatusOf(int waitStatus);

// Runs this benchmark again inside `dbus-run-session` (and `xvfb-run -a` when it needs a display and
// has none), with NO_AT_BRIDGE=1: the session's bus and what the toolkit or WebKit start on it (the
// accessibility bus and registry) end when the benchmark ends. Returns only in the process that does
// the work (at once when it is that process already); exits with the benchmark's status otherwise.
void RunInOwnSession(int argc, char** argv, bool needsDisplay);

// Makes SIGINT, SIGTERM and SIGHUP stop the benchmark at its next wait (CheckStop throws Stopped), so
// that it ends what it started on its way out instead of leaving it running.
void StopOnSignals();
struct Stopped : std::runtime_error {
    Stopped() : std::runtime_error("stopped by a signal") {}
};
// Throws Stopped once a signal came.
void CheckStop();

// Starts `argv` (argv[0] looked up on PATH when it holds no slash) in `folder`, with `env` (null: this
// process's environment), its output and errors appended to `log` (empty: to /dev/null). -1 on failure.
pid_t SpawnIn(const std::filesystem::path& folder, const std::vector<std::string>& argv,
              const std::vector<std::string>* env = nullptr, const std::filesystem::path& log = {});
// Waits for the child; its exit status (ExitStatusOf), or -1 when it did not end within `bound` (it
// is then killed) or `pid` is no child. `usage`, when given, gets the processor time and peak memory
// the child used in all (wait4).
int WaitForChild(pid_t pid, Clock::duration bound = std::chrono::minutes(10), struct rusage* usage = nullptr);
// User and system time of a child's rusage, in seconds.
double CpuSeconds(const struct rusage& usage);
// The processor time a running process has spent so far (user and system, all its threads), in
// seconds; -1 when it cannot be read.
double CpuSeconds(pid_t pid);
// The peak resident memory of a running process so far, in MB; -1 when it cannot be read.
double PeakMB(pid_t pid);
// This process's environment with HOME and the XDG folders pointed into `home` (made when missing),
// XDG_RUNTIME_DIR at `runtime`, and `extra` ("NAME=value") added.
std::vector<std::string> EnvironmentFor(const std::filesystem::path& home, const std::filesystem::path& runtime,
                                        const std::vector<std::string>& extra = {});

// A profile of the program for runs of it as a whole process: its HOME and its runtime folder (the
// hand-over socket) under `root`, its data folder, and the file its output and errors go to.
struct ProgramProfile {
    std::filesystem::path root;
    std::filesystem::path Home() const { return root / "home"; }
    std::filesystem::path Runtime() const { return root / "runtime"; }
    std::filesystem::path DataFolder() const { return Home() / ".local/share/Quillet"; }
    std::filesystem::path Log() const { return root / "program.log"; }
};
// The program started on a profile: its main window up (its id as xdotool gives it) and the process
// quiet after it (start-up over), `ready` seconds after its launch.
struct StartedProgram {
    pid_t pid = -1;
    std::string window;
    double ready = 0;
};
// A channels list (the program's OPML file, written by its own code) of the URLs: titled outlines
// ("Channel 0000", ...), or outlines with the URL alone, as for channels not loaded yet.
std::string ChannelsList(const std::vector<std::string>& urls, bool titled);
// Starts the program of the build tree (build/bin/quillet) on the profile and waits for its main
// window (the one the tests wait for), then for a quiet process. A program that ends before its
// window is up fails the start at once, with its exit status; a failed start is reported (Fail, with
// the program's output), ends what it left running but `keep` (the benchmark's servers), and gives
// pid -1.
StartedProgram StartProgram(const ProgramProfile& profile, const std::vector<pid_t>& keep);
// Ends the program (killed; when it has ended already, its status is read) and what it left running
// but `keep`; its exit status (WaitForChild).
int EndProgram(pid_t pid, const std::vector<pid_t>& keep);
// Ends the program as the system asks it to (SIGTERM: a clean exit, as File > Exit), killed when it
// has not ended within two minutes, then what it left running but `keep`; its exit status
// (WaitForChild), and in `seconds`, when given, the time from the signal to its end.
int ExitProgram(pid_t pid, const std::vector<pid_t>& keep, double* seconds = nullptr);

// The CPU time a running process spends, all its threads together (or its main thread alone, the
// one a window program draws and takes input on), read from the kernel's per-thread run times
// (nanoseconds).
class CpuMeter {
public:
    explicit CpuMeter(pid_t pid, bool mainThreadOnly = false) : m_pid(pid), m_mainThreadOnly(mainThreadOnly) { Spent(); }
    // Nanoseconds of CPU since the previous call (since construction for the first).
    long long Spent();
    bool Alive() const;

private:
    pid_t m_pid;
    bool m_mainThreadOnly;
    std::map<std::string, long long> m_threads;
};

// Watches a process (or its main thread alone: CpuMeter) until it is quiet: checks every `step`,
// counts a step busy when the process spent more than a quarter of a core in it, and is quiet once no
// step was busy for `quiet`. (An idle window program wakes now and then - a timer, a status text -,
// for a few milliseconds: a step of 50 ms does not count such a wake as work.)
class QuietWatch {
public:
    explicit QuietWatch(pid_t pid, Clock::duration quiet = std::chrono::seconds(1),
                        Clock::duration step = std::chrono::milliseconds(50), bool mainThreadOnly = false)
        : m_meter(pid, mainThreadOnly), m_quiet(quiet), m_step(step), m_lastBusy(Clock::now())
    {
    }
    // One step: sleeps, then reads the process (Sample). False when the process has ended.
    bool Step();
    // Reads the process now, the time since the last reading being the step (for a caller that waits
    // on other things between its readings, about a step apart). False when the process has ended.
    bool Sample();
    // When the next step is due.
    Clock::time_point NextStep() const { return m_last + m_step; }
    bool Quiet() const { return Clock::now() - m_lastBusy >= m_quiet; }
    // The end of the last busy step.
    Clock::time_point LastBusy() const { return m_lastBusy; }
    // Forgets what was seen: the next busy step starts anew.
    void Restart() { m_meter.Spent(); m_lastBusy = Clock::now(); m_total = 0; }
    // Nanoseconds of CPU the process spent in the steps since the start or Restart.
    long long Total() const { return m_total; }

private:
    CpuMeter m_meter;
    Clock::duration m_quiet, m_step;
    Clock::time_point m_lastBusy;
    Clock::time_point m_last = Clock::now();
    long long m_total = 0;
};

} // namespace quillet::bench
