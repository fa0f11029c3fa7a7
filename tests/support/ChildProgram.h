// The real program in a process of its own, for tests that run it as a user would: its path, a start
// with arguments (and an environment of its own), the wait for its end, and a user of its own.
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <wx/gdicmn.h>

#include "support/GuiPump.h"
#include "support/TestEnvironment.h"

extern char** environ;

namespace quillet::test {

// The program of the build tree the test belongs to.
inline std::filesystem::path ProgramPath()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "quillet";
}

// The first line xdotool prints for the arguments (empty when it prints nothing): a window found, a
// key pressed or a click made as a person would, on the display of this process.
inline std::string Xdotool(const std::string& args)
{
    std::string out;
    if (FILE* pipe = popen(("xdotool " + args + " 2>/dev/null").c_str(), "r")) {
        char line[256];
        if (fgets(line, sizeof line, pipe))
            out = line;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// A click of the first button at `x`,`y` on the screen, made with xdotool as a person makes it: the
// pointer comes in from `fromX`,`fromY` (outside the window clicked), rests, then clicks. A window
// shown under a pointer that rests where an earlier window left it has not seen the pointer come in,
// and without a window manager it then takes no keys, the ones after the click included.
inline void XdotoolClickAt(int x, int y, int fromX, int fromY)
{
    Xdotool("mousemove " + std::to_string(fromX) + " " + std::to_string(fromY) + " sleep 0.1 mousemove " +
            std::to_string(x) + " " + std::to_string(y) + " sleep 0.1 click 1");
}

// The lines a command prints (its error output dropped).
inline std::vector<std::string> CommandLines(const std::string& command)
{
    std::vector<std::string> out;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char line[512];
        while (fgets(line, sizeof line, pipe))
            out.emplace_back(line, strcspn(line, "\r\n"));
        pclose(pipe);
    }
    return out;
}

// The main thread's stack (its innermost `frames`) of a child that has not ended, for a failure's
// record; empty when the child has ended meanwhile (gdb cannot attach to it).
inline std::string StackOf(pid_t pid, int frames = 25)
{
    std::string stack;
    for (const std::string& line :
         CommandLines("gdb -p " + std::to_string(pid) + " -batch -ex 'thread 1' -ex 'bt " + std::to_string(frames) + "'"))
        if (!line.empty() && line[0] == '#')
            stack += line + "\n";
    return stack;
}

// How a child told to end did so within `ms` (this process's events pumped meanwhile): in time, with
// its status; just past the bound (it ended while its stack was being taken); or not at all, with its
// main thread's stack for the failure's record (the caller then kills it).
struct ChildEnd {
    enum { IN_TIME, LATE, RUNNING } how = IN_TIME;
    int status = 0;
    std::string stack;
};
inline ChildEnd AwaitChildEnd(pid_t pid, int ms)
{
    ChildEnd end;
    bool ended = false;
    PumpUntil([&] { return ended = ended || waitpid(pid, &end.status, WNOHANG) == pid; }, ms);
    if (ended)
        return end;
    end.stack = StackOf(pid);
    end.how = waitpid(pid, &end.status, WNOHANG) == pid ? ChildEnd::LATE : ChildEnd::RUNNING;
    return end;
}

// Whether the display answers a request within `ms` (scaled).
inline bool DisplayAnswers(int ms)
{
    const std::string seconds = std::to_string(std::max(1, ScaledMs(ms) / 1000));
    return std::system(("timeout -s KILL " + seconds + " xwininfo -root >/dev/null 2>&1").c_str()) == 0;
}

// Stops the child as a program that hangs stops (SIGSTOP), at a moment it does not hold the display.
// The toolkit holds the whole display for a moment now and then (looking for the window under the
// pointer, for a tool tip): a client stopped then stops every window on the display, this test's and
// the other tests' alike, until it goes on. Such a stop is undone and tried again. Returns whether the
// child is stopped and the display answers.
inline bool StopHoldingNoDisplay(pid_t pid)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (kill(pid, SIGSTOP) != 0)
            return false;
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 || info.si_code != CLD_STOPPED)
            return false;
        if (DisplayAnswers(3000))
            return true;
        kill(pid, SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The top-level windows of the display, the topmost first (as xwininfo lists the root's children),
// as the decimal ids xdotool gives.
inline std::vector<std::string> WindowsTopFirst()
{
    std::vector<std::string> ids;
    for (const std::string& line : CommandLines("xwininfo -root -children")) {
        const size_t at = line.find_first_not_of(' ');
        if (at != std::string::npos && line.compare(at, 2, "0x") == 0)
            ids.push_back(std::to_string(std::stoul(line.substr(at), nullptr, 16)));
    }
    return ids;
}

// The window's place on the screen (without the frame a window manager put around it), from xwininfo
// (xdotool's is off by the frame under a window manager); empty when there is no such window.
inline wxRect WindowRect(const std::string& window)
{
    wxRect rect;
    int found = 0;
    for (const std::string& line : CommandLines("xwininfo -id " + window))
        for (auto [format, value] : {std::pair{" Absolute upper-left X: %d", &rect.x},
                                     std::pair{" Absolute upper-left Y: %d", &rect.y},
                                     std::pair{" Width: %d", &rect.width}, std::pair{" Height: %d", &rect.height}})
            found += std::sscanf(line.c_str(), format, value) == 1;
    return found == 4 ? rect : wxRect();
}

// The window with the frame a window manager put around it (_NET_FRAME_EXTENTS): its place on the
// screen as a person sees it. Without a window manager, the window's own.
inline wxRect FramedWindowRect(const std::string& window)
{
    wxRect rect = WindowRect(window);
    int left = 0, right = 0, top = 0, bottom = 0;
    for (const std::string& line : CommandLines("xprop -id " + window + " _NET_FRAME_EXTENTS"))
        if (std::sscanf(line.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left, &right, &top, &bottom) ==
            4)
            rect = wxRect(rect.x - left, rect.y - top, rect.width + left + right, rect.height + top + bottom);
    return rect;
}

// The topmost viewable top-level window at `point` on the screen, as the decimal id xdotool gives;
// "" when none.
inline std::string ViewableWindowAt(const wxPoint& point)
{
    for (const std::string& id : WindowsTopFirst())
        if (WindowRect(id).Contains(point))
            for (const std::string& state : CommandLines("xwininfo -id " + id))
                if (state.find("Map State: IsViewable") != std::string::npos)
                    return id;
    return {};
}

// For a failure's record: the window a click at `point` on the screen goes to, and its process.
inline std::string WindowAtText(const wxPoint& point)
{
    const std::string window = ViewableWindowAt(point);
    if (window.empty())
        return "no window";
    const std::vector<std::string> pid = CommandLines("xdotool getwindowpid " + window);
    return "window " + window + " of process " + (pid.empty() ? "?" : pid.front()) + " (this process is " +
           std::to_string(getpid()) + ")";
}

// The names of the visible windows of the process that are dialogs (a message or wait box among them).
inline std::vector<std::string> VisibleDialogsOf(pid_t pid)
{
    std::vector<std::string> dialogs;
    for (const std::string& window : CommandLines("xdotool search --onlyvisible --pid " + std::to_string(pid)))
        for (const std::string& type : CommandLines("xprop -id " + window + " _NET_WM_WINDOW_TYPE"))
            if (type.find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos) {
                const auto name = CommandLines("xdotool getwindowname " + window);
                dialogs.push_back(name.empty() ? window : name.front());
            }
    return dialogs;
}

// The visible main window of the process (a normal window named "Quillet": no box, no splash
// screen), or "". xdotool's search misses a window now and then while other windows come and go on
// the display (about one search in twenty beside a program that opens and closes windows): for a
// window that is up, wait for it (WaitForMainWindow).
inline std::string MainWindowOf(pid_t pid)
{
    // --all: every condition holds (xdotool's default is any of them).
    for (const std::string& window :
         CommandLines("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^Quillet$'"))
        for (const std::string& type : CommandLines("xprop -id " + window + " _NET_WM_WINDOW_TYPE"))
            if (type.find("_NET_WM_WINDOW_TYPE_NORMAL") != std::string::npos)
                return window;
    return {};
}

// Whether the child has ended (or is no child of this process); its status is left for the wait
// that reaps it.
inline bool ChildEnded(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// Runs this process's pending events when it has an application (a window test).
inline void PumpPending()
{
    if (wxTheApp)
        wxTheApp->Yield(true);
}

// Waits until the child's main window (MainWindowOf) is on the screen and gives its id; "" as soon as
// the child has ended (its status left for the wait that reaps it), or when `ms` (scaled) passed.
// `tick` runs between the looks: a window test pumps its events there, a benchmark looks for its
// stop signal.
inline std::string WaitForMainWindow(pid_t pid, int ms, const std::function<void()>& tick = PumpPending)
{
    const auto end = std::chrono::steady_clock::now() + Scaled(std::chrono::milliseconds(ms));
    std::string window;
    while ((window = MainWindowOf(pid)).empty() && !ChildEnded(pid) && std::chrono::steady_clock::now() < end) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return window;
}

// Starts the program (or another of the build's programs) with the arguments and, when given, an
// environment of its own; with `errorFile`, what it writes to standard error goes to that file.
inline pid_t Spawn(const std::vector<std::string>& args, char** env = environ, const std::string& errorFile = {},
                   const std::filesystem::path& path = ProgramPath())
{
    std::string program = path.string();
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copies = args;
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errorFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// Waits (pumping this process's events) until the child has ended; its exit status, or -1.
inline int WaitForExit(pid_t pid, int ms)
{
    int status = 0;
    bool ended = false;
    PumpUntil([&] { return ended = ended || waitpid(pid, &status, WNOHANG) == pid; }, ms);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A user of its own for a child program: HOME and the XDG folders under a temporary root, the rest
// of this process's environment kept (the display, the engine's lock folder, the online mark).
class ChildUser {
public:
    ChildUser()
    {
        std::filesystem::create_directories(m_home);
        std::filesystem::create_directories(m_runtime);
        std::filesystem::permissions(m_runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        for (char** e = environ; *e; ++e) {
            std::string var = *e;
            std::string name = var.substr(0, var.find('='));
            if (name != "HOME" && name.rfind("XDG_", 0) != 0)
                m_vars.push_back(var);
        }
        m_vars.push_back("HOME=" + m_home.string());
        m_vars.push_back("XDG_CONFIG_HOME=" + (m_home / ".config").string());
        m_vars.push_back("XDG_DATA_HOME=" + (m_home / ".local/share").string());
        m_vars.push_back("XDG_CACHE_HOME=" + (m_home / ".cache").string());
        m_vars.push_back("XDG_RUNTIME_DIR=" + m_runtime.string());
        MakeEnv();
    }

    char** Env() { return m_env.data(); }
    // Sets "NAME=value" in the environment of the starts from here on (in place of a NAME it held).
    void AddVariable(const std::string& var)
    {
        const std::string name = var.substr(0, var.find('=') + 1);
        std::erase_if(m_vars, [&](const std::string& held) { return held.rfind(name, 0) == 0; });
        m_vars.push_back(var);
        MakeEnv();
    }
    const std::filesystem::path& Home() const { return m_home; }
    std::filesystem::path AppData() const { return m_home / ".local/share/Quillet"; }
    std::filesystem::path Config() const { return m_home / ".config/quillet/Quillet.conf"; }
    std::filesystem::path Socket() const { return m_runtime / "Quillet.sock"; }
    // Where a start that keeps its standard error writes it.
    std::filesystem::path ErrorLog() const { return m_root / "stderr.log"; }

    // Starts the program and waits until its main window is on the screen; `keepErrors` sends its
    // standard error to ErrorLog(). A start creates the database and starts WebKit: minutes on a
    // very busy machine. A program that ends before its window is up fails the start at once (-1).
    pid_t Start(bool keepErrors = false)
    {
        pid_t pid = Spawn({}, Env(), keepErrors ? ErrorLog().string() : std::string());
        if (pid <= 0)
            return pid;
        if (WaitForMainWindow(pid, 180000).empty()) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        return pid;
    }

private:
    void MakeEnv()
    {
        m_env.clear();
        for (std::string& var : m_vars)
            m_env.push_back(var.data());
        m_env.push_back(nullptr);
    }

    TempDir m_root;
    std::filesystem::path m_home = m_root / "home";
    std::filesystem::path m_runtime = m_root / "runtime";
    std::vector<std::string> m_vars;
    std::vector<char*> m_env;
};

} // namespace quillet::test
