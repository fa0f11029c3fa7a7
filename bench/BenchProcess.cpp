/*
 * Measures whole processes from the outside and turns what goes wrong into an exit status. Two
 * process-wide flags tie the parts together: one is set by the signal handler and read wherever
 * the code waits, the other is set by Fail and read when the benchmark ends. A typical run reads
 * its arguments, re-executes itself in a private session, installs the signal handlers, starts a
 * program, watches its CPU time until it is quiet, ends it and records the figures. Arguments are
 * refused by throwing UsageError, and a stop travels up as Stopped, so cleanup on the way out
 * belongs in the callers.
 */
#include "bench/BenchProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "channels/FeedsDoc.h"
#include "support/ChildProgram.h"
#include "support/TestEnvironment.h"

extern char** environ;

namespace fs = std::filesystem;

namespace quillet::bench {

namespace {

// The handler does nothing but write this flag, since little else is allowed inside a signal
// handler. It is not cleared again, so once a signal came every later CheckStop throws.
volatile sig_atomic_t g_stop = 0;
// Goes from false to true only: one failed run marks the whole benchmark, however many good runs
// follow. Atomic, so that Fail may be called from several threads.
std::atomic<bool> g_failed{false};

void OnStopSignal(int) { g_stop = 1; }

// The start (1 KB) of a small file of /proc; empty when it cannot be read (the process ended).
std::string ReadProc(const std::string& path)
{
    char buffer[1024];
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// The state letter of a process, from "pid (name) state ...": 0 when it cannot be read.
char ProcState(pid_t pid)
{
    const std::string stat = ReadProc("/proc/" + std::to_string(pid) + "/stat");
    // The name may itself hold blanks and parentheses, so the fields are counted from the last
    // ')': in "12 (a) b) S 1" the state is S.
    const size_t close = stat.rfind(')');
    char state = 0;
    return close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %c", &state) == 1 ? state : 0;
}

} // namespace

double Median(std::vector<double> values)
{
    // The parameter is a copy, so sorting leaves the caller's order alone. Sorted, {4, 1, 3, 2}
    // has n / 2 = 2 and gives (2 + 3) / 2 = 2.5; {5, 1, 3} gives its middle value, 3.
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string LoadText()
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3)
        return "load unknown";
    char text[96];
    std::snprintf(text, sizeof text, "load %.2f %.2f %.2f on %ld cores", load[0], load[1], load[2],
                  sysconf(_SC_NPROCESSORS_ONLN));
    return text;
}

void Fail(const std::string& what)
{
    g_failed = true;
    // Flushing the buffered output first keeps the failure after the figures printed before it
    // when both streams go to one log.
    std::fflush(stdout);
    std::fprintf(stderr, "failed: %s\n", what.c_str());
    std::fflush(stderr);
}

int ExitStatus() { return g_failed ? 1 : 0; }

int RunBenchmark(const std::function<int()>& body)
{
    int status = 0;
    try {
        status = body();
    } catch (const Stopped& e) {
        // Stopped is itself a std::exception, so this handler has to come first; otherwise a
        // signal would be reported as a failure with status 1.
        std::printf("%s: ending what it started\n", e.what());
        return 130;
    } catch (const std::exception& e) {
        Fail(e.what());
    }
    // The body's own non-zero status wins; a body that returned 0 still gives 1 when Fail was
    // called on the way.
    return status != 0 ? status : ExitStatus();
}

bool RunFigures::Record(int run, const std::string& wrong, const std::vector<double>& figures)
{
    if (!wrong.empty()) {
        Fail("run " + std::to_string(run) + ": " + wrong);
        return false;
    }
    m_good.push_back(figures);
    return true;
}

double RunFigures::Median(size_t index) const
{
    std::vector<double> values;
    // Uses at(), so a run recorded with fewer figures than `index` needs throws instead of reading
    // past its end.
    for (const std::vector<double>& run : m_good)
        values.push_back(run.at(index));
    return bench::Median(std::move(values));
}

int NumberArgument(const std::string& name, const std::string& text, int least)
{
    // The text is checked before it is converted, because strtoll alone would take " 3", "+3" and
    // the 3 of "3x".
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    const bool negative = text.size() > 1 && text[0] == '-' && text.find_first_not_of("0123456789", 1) == std::string::npos;
    // strtoll sets errno on overflow but does not reset it on success, so an old value has to be
    // cleared first. The range is checked in long long, before the cast: "3000000000" converts
    // well but is above INT_MAX and is refused.
    errno = 0;
    const long long value = digits || negative ? std::strtoll(text.c_str(), nullptr, 10) : 0;
    if ((!digits && !negative) || errno == ERANGE || value < least || value > INT_MAX)
        throw UsageError(name + " takes a whole number from " + std::to_string(least) + " to " +
                         std::to_string(INT_MAX) + ", not \"" + text + "\"");
    return static_cast<int>(value);
}

bool BenchArguments::Option(const char* option)
{
    if (!More() || m_args[m_next] != option)
        return false;
    // Kept for the messages: Text and Number name this option when its value is missing or wrong.
    m_option = option;
    ++m_next;
    return true;
}

std::string BenchArguments::Text()
{
    if (!More())
        throw UsageError(m_option + " needs a value");
    return m_args[m_next++];
}

int BenchArguments::Number(int least)
{
    const std::string option = m_option;
    return NumberArgument(option, Text(), least);
}

int BenchArguments::Plain(const char* name, int least)
{
    // A plain value has no option before it, so its name takes that place in the error messages.
    m_option = name;
    return Number(least);
}

std::string BenchArguments::PlainText(const char* name)
{
    m_option = name;
    return Text();
}

void BenchArguments::Unknown() const
{
    throw UsageError(More() ? "unknown argument \"" + m_args[m_next] + "\"" : "an argument is missing");
}

bool ReadArguments(int argc, char** argv, const std::string& usage, const std::function<void(BenchArguments&)>& read)
{
    const std::string program = argc > 0 ? fs::path(argv[0]).filename().string() : "benchmark";
    try {
        BenchArguments args(argc, argv);
        read(args);
        // Whatever `read` left unread is refused, so a mistyped last argument cannot pass
        // unnoticed.
        if (args.More())
            args.Unknown();
        return true;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s: %s\nusage: %s %s\n", program.c_str(), e.what(), program.c_str(), usage.c_str());
        return false;
    }
}

bool ReadNumbers(int argc, char** argv, const std::vector<NumberParameter>& numbers)
{
    std::string options, plain;
    // Walks backwards so that each plain value wraps the ones after it: "runs" gives "[runs]",
    // then "items" gives "[items [runs]]". Options are put in front, which keeps them in table
    // order.
    for (auto p = numbers.rbegin(); p != numbers.rend(); ++p)
        if (p->name[0] == '-')
            options = "[" + std::string(p->name) + " N]" + (options.empty() ? "" : " ") + options;
        else
            plain = "[" + std::string(p->name) + (plain.empty() ? "" : " ") + plain + "]";
    auto read = [&](BenchArguments& args) {
        size_t nextPlain = 0;
        while (args.More()) {
            // The search has a side effect: args.Option consumes the argument when it matches.
            // find_if stops at that match, so at most one argument is taken, and the Number call
            // below then reads its value.
            const auto option = std::find_if(numbers.begin(), numbers.end(), [&](const NumberParameter& p) {
                return p.name[0] == '-' && args.Option(p.name);
            });
            if (option != numbers.end()) {
                *option->value = args.Number(option->least);
                continue;
            }
            // Options may stand between plain values, in the table as on the command line;
            // skipping them here makes the next plain argument meet the next plain entry.
            while (nextPlain < numbers.size() && numbers[nextPlain].name[0] == '-')
                ++nextPlain;
            // Unknown throws, so the table is not read past its end below.
            if (nextPlain == numbers.size())
                args.Unknown();
            const NumberParameter& p = numbers[nextPlain++];
            *p.value = args.Plain(p.name, p.least);
        }
    };
    return ReadArguments(argc, argv, options + (options.empty() || plain.empty() ? "" : " ") + plain, read);
}

int ExitStatusOf(int waitStatus)
{
    // Follows the shell's convention: a child killed by SIGKILL (9) gives 137, one ended by
    // SIGTERM (15) gives 143.
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

void RunInOwnSession(int argc, char** argv, bool needsDisplay)
{
    setenv("NO_AT_BRIDGE", "1", 1);
    // The marker tells the two passes apart: the first process sets it and replaces itself, and
    // the second inherits it and returns here to do the work. Without it the benchmark would
    // re-execute itself forever.
    if (std::getenv("QUILLET_BENCH_SESSION"))
        return;
    setenv("QUILLET_BENCH_SESSION", "1", 1);
    std::vector<std::string> args{"dbus-run-session", "--"};
    if (needsDisplay && !std::getenv("DISPLAY"))
        args.insert(args.end(), {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -noreset"});
    std::error_code ec;
    // The link names the running binary even when argv[0] is a bare name found through PATH;
    // argv[0] is the fallback.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    args.push_back(ec ? std::string(argv[0]) : self.string());
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    // These pointers lead into the strings of `args`, which must not change from here until
    // execvp.
    std::vector<char*> list;
    for (std::string& arg : args)
        list.push_back(arg.data());
    list.push_back(nullptr);
    // A successful exec discards unwritten stdio buffers, so they are flushed before it.
    std::fflush(nullptr);
    // Returns only on failure, for instance when dbus-run-session is not installed; the benchmark
    // then does its work in the current session.
    execvp(list[0], list.data());
    std::fprintf(stderr, "cannot run %s (%s): going on in this session\n", list[0], std::strerror(errno));
}

void StopOnSignals()
{
    struct sigaction action {};
    // Exec resets caught signals to their default action, so the children started later do not
    // inherit this handler.
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

void CheckStop()
{
    if (g_stop)
        throw Stopped();
}

pid_t SpawnIn(const fs::path& folder, const std::vector<std::string>& argv, const std::vector<std::string>* env,
              const fs::path& log)
{
    // posix_spawn wants arrays of non-const char pointers ending in null. The copies own the text
    // and must outlive the spawn call.
    std::vector<std::string> args = argv;
    std::vector<char*> list;
    for (std::string& arg : args)
        list.push_back(arg.data());
    list.push_back(nullptr);
    std::vector<std::string> vars;
    std::vector<char*> envList;
    if (env) {
        vars = *env;
        for (std::string& var : vars)
            envList.push_back(var.data());
        envList.push_back(nullptr);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the child in the order they are added: the folder changes first, so a
    // relative `log` path is taken from `folder`, not from this process's directory.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const std::string out = log.empty() ? std::string("/dev/null") : log.string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Has to follow the open: errors then share the output's open file, and both append to one log
    // in the order written.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, list[0], &actions, nullptr, list.data(), env ? envList.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number directly, and 0 means success.
    return rc == 0 ? pid : -1;
}

int WaitForChild(pid_t pid, Clock::duration bound, struct rusage* usage)
{
    // Keeps a failed SpawnIn's -1 away from the calls below, where wait4(-1) would reap any child
    // and kill(-1) would signal every process it may.
    if (pid <= 0)
        return -1;
    const auto end = Clock::now() + bound;
    int status = 0;
    struct rusage own {};
    if (!usage)
        usage = &own;
    pid_t ended;
    // wait4 gives 0 while the child runs, its pid once it has ended, and -1 when it is no child of
    // this process. Polling lets the loop watch both the time bound and the stop flag.
    while ((ended = wait4(pid, &status, WNOHANG, usage)) == 0) {
        if (g_stop || Clock::now() >= end) {
            kill(pid, SIGKILL);
            // The blocking wait reaps the killed child, so no zombie stays and `usage` is filled,
            // before CheckStop may throw.
            wait4(pid, &status, 0, usage);
            CheckStop();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return ended == pid ? ExitStatusOf(status) : -1;
}

double CpuSeconds(const struct rusage& usage)
{
    // Microseconds are added before dividing: 1 s 500000 µs of user time and 0 s 750000 µs of
    // system time give 1 + 1250000 / 1e6 = 2.25.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double CpuSeconds(pid_t pid)
{
    // "pid (name) state ppid ...": user and system time are the 14th and 15th fields.
    const std::string stat = ReadProc("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    // Eleven fields, from the state on, are read and dropped to reach the 14th. Dropped fields do
    // not count in sscanf's result, so success is exactly 2.
    long long utime = 0, stime = 0;
    if (close == std::string::npos ||
        std::sscanf(stat.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &utime,
                    &stime) != 2)
        return -1;
    // The kernel counts these in clock ticks: at 100 ticks a second, 250 ticks are 2.5 s.
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double PeakMB(pid_t pid)
{
    // (The status file is longer than the first KB ReadProc reads.)
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The line gives kB, and atof skips the blanks and stops at the unit: 204800 kB gives 200.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024;
    return -1;
}

std::vector<std::string> EnvironmentFor(const fs::path& home, const fs::path& runtime,
                                        const std::vector<std::string>& extra)
{
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        const std::string name = var.substr(0, var.find('='));
        // The inherited HOME and XDG_ names are dropped, not just overridden, so none appears
        // twice and none leads to the user's own folders. The rest stays, including DISPLAY and
        // the session bus address.
        if (name != "HOME" && name.rfind("XDG_", 0) != 0)
            vars.push_back(var);
    }
    for (const char* sub : {"", ".config", ".local/share", ".cache", "Documents"})
        fs::create_directories(home / sub);
    fs::create_directories(runtime);
    // The XDG rules want the runtime folder open to its owner alone, and a folder that existed
    // already may have wider permissions.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    vars.push_back("HOME=" + home.string());
    vars.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    vars.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
    vars.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
    vars.push_back("XDG_DOCUMENTS_DIR=" + (home / "Documents").string());
    vars.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    vars.insert(vars.end(), extra.begin(), extra.end());
    return vars;
}

std::string ChannelsList(const std::vector<std::string>& urls, bool titled)
{
    quillet::test::TempDir folder;
    const std::string path = (folder / OPML_CHANNELS_FILE).string();
    CFeedsDoc list(path);
    list.CreateDocument();
    for (size_t i = 0; i < urls.size(); ++i) {
        char title[32];
        // Four digits at least, so the titles sort by index up to 9999: index 7 gives "Channel
        // 0007".
        std::snprintf(title, sizeof title, "Channel %04zu", i);
        CFeedsDoc::CreateOutline(list.GetBody(), titled ? title : "", urls[i]);
    }
    list.Save();
    return quillet::test::ReadFile(path);
}

int EndProgram(pid_t pid, const std::vector<pid_t>& keep)
{
    // A program that has ended but was not waited for still holds its pid, so the kill does not
    // change it and WaitForChild reads its real status. One that was still running gives 137.
    kill(pid, SIGKILL);
    const int rc = WaitForChild(pid);
    quillet::test::EndChildProcesses(keep);
    return rc;
}

int ExitProgram(pid_t pid, const std::vector<pid_t>& keep, double* seconds)
{
    const auto signalled = Clock::now();
    kill(pid, SIGTERM);
    const int rc = WaitForChild(pid, std::chrono::minutes(2));
    // Taken before the leftover processes are ended, so the figure covers the program's own exit
    // only.
    if (seconds)
        *seconds = Seconds(Clock::now() - signalled);
    quillet::test::EndChildProcesses(keep);
    return rc;
}

StartedProgram StartProgram(const ProgramProfile& profile, const std::vector<pid_t>& keep)
{
    StartedProgram program;
    const std::vector<std::string> env = EnvironmentFor(profile.Home(), profile.Runtime());
    // The clock starts after the profile's folders are made, so that work is not part of `ready`.
    const auto launched = Clock::now();
    const pid_t pid = SpawnIn(profile.root, {quillet::test::ProgramPath().string()}, &env, profile.Log());
    if (pid <= 0) {
        Fail("the program could not be started");
        return program;
    }
    auto fail = [&](const std::string& what) {
        // Asked before EndProgram kills it: afterwards the program has ended in every case, and
        // the status would be that of the kill rather than its own.
        const bool ended = quillet::test::ChildEnded(pid);
        const int rc = EndProgram(pid, keep);
        Fail(what + (ended ? " (exit status " + std::to_string(rc) + ")" : std::string()) +
             "; the program's output:\n" + quillet::test::ReadFile(profile.Log()));
        return program;
    };
    // Waits up to 180000 ms, the 3 minutes of the message below. CheckStop is handed in so that a
    // signal can break off this wait too.
    program.window = quillet::test::WaitForMainWindow(pid, 180000, CheckStop);
    if (program.window.empty())
        return fail(quillet::test::ChildEnded(pid) ? "the program ended before its main window came up"
                                                   : "the program's main window did not come up within 3 minutes");
    QuietWatch watch(pid);
    const auto bound = Clock::now() + std::chrono::minutes(2);
    while (!watch.Quiet())
        if (!watch.Step() || Clock::now() > bound)
            return fail("the program did not settle after its start");
    // Includes the quiet second that QuietWatch needs before it calls the process settled.
    program.ready = Seconds(Clock::now() - launched);
    program.pid = pid;
    return program;
}

long long CpuMeter::Spent()
{
    long long spent = 0;
    std::map<std::string, long long> now;
    auto add = [&](const std::string& tid, const fs::path& task) {
        const std::string text = ReadProc((task / "schedstat").string());
        if (text.empty())
            return;
        const long long ns = std::atoll(text.c_str());
        // Every thread's running total is kept for the next call, which counts only the
        // difference. A thread not seen before counts from 0: one going from 5000 to 8000 ns and a
        // new one at 1000 ns give 3000 + 1000 = 4000.
        now[tid] = ns;
        auto it = m_threads.find(tid);
        spent += ns - (it == m_threads.end() ? 0 : it->second);
    };
    const fs::path tasks = "/proc/" + std::to_string(m_pid) + "/task";
    if (m_mainThreadOnly) {
        // On Linux the main thread's id equals the process id.
        add(std::to_string(m_pid), tasks / std::to_string(m_pid));
    } else {
        // With the error code, a process that has gone gives an empty listing and 0 ns instead of
        // an exception.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(tasks, ec))
            add(entry.path().filename().string(), entry.path());
    }
    // Replaced as a whole, so ended threads drop out and a thread id used again starts from 0.
    m_threads = std::move(now);
    return spent;
}

bool CpuMeter::Alive() const
{
    const char state = ProcState(m_pid);
    // A zombie (Z) still has its /proc entry until its parent waits for it, so the state has to be
    // checked, not just the entry.
    return state != 0 && state != 'Z' && state != 'X';
}

bool QuietWatch::Step()
{
    CheckStop();
    // Sleeps until a due time rather than for a span, so the caller's own work between steps does
    // not stretch them.
    std::this_thread::sleep_until(m_last + m_step);
    return Sample();
}

bool QuietWatch::Sample()
{
    const auto now = Clock::now();
    const long long spent = m_meter.Spent();
    m_total += spent;
    const long long elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_last).count();
    // Compared with the time really elapsed, so a late wake-up does not distort it: in a 50 ms
    // step, 12.5 ms of CPU is exactly a quarter and not busy, while 13 ms is.
    if (spent * 4 > elapsed)
        m_lastBusy = now;
    m_last = now;
    return m_meter.Alive();
}

} // namespace quillet::bench
