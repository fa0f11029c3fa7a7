// What the benchmarks that run whole processes share: a session of their own (a D-Bus session bus and,
// when there is no display, a virtual one) that ends with them, children started in a working folder
// of their own, and the CPU time a running process spends. (What a child leaves behind is ended with
// quillet::test::EndChildProcesses.)
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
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
// Waits for the child; its exit status, 128 + the signal that ended it, or -1 when it did not end
// within `bound` (it is then killed).
int WaitForChild(pid_t pid, Clock::duration bound = std::chrono::minutes(10));
// This process's environment with HOME and the XDG folders pointed into `home` (made when missing),
// XDG_RUNTIME_DIR at `runtime`, and `extra` ("NAME=value") added.
std::vector<std::string> EnvironmentFor(const std::filesystem::path& home, const std::filesystem::path& runtime,
                                        const std::vector<std::string>& extra = {});

// The CPU time a running process spends, all its threads together, read from the kernel's per-thread
// run times (nanoseconds).
class CpuMeter {
public:
    explicit CpuMeter(pid_t pid) : m_pid(pid) { Spent(); }
    // Nanoseconds of CPU since the previous call (since construction for the first).
    long long Spent();
    bool Alive() const;

private:
    pid_t m_pid;
    std::map<std::string, long long> m_threads;
};

// Watches a process until it is quiet: checks every `step`, counts a step busy when the process spent
// more than a quarter of a core in it, and is quiet once no step was busy for `quiet`. (An idle
// window program wakes now and then - a timer, a status text -, for a few milliseconds: a step of 50
// ms does not count such a wake as work.)
class QuietWatch {
public:
    explicit QuietWatch(pid_t pid, Clock::duration quiet = std::chrono::seconds(1),
                        Clock::duration step = std::chrono::milliseconds(50))
        : m_meter(pid), m_quiet(quiet), m_step(step), m_lastBusy(Clock::now())
    {
    }
    // One step: sleeps, then reads the process. False when the process has ended.
    bool Step();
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
