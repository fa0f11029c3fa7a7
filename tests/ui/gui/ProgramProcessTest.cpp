// The real program in processes of its own: a second start hands its argument to the running one,
// which offers it for subscription; a start until the main window is on the screen prints no
// critical message of the toolkit; SIGTERM and SIGINT close a running program as File > Exit does,
// storing a running download's row with no error although the database engine catches the same
// signals.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include <gtest/gtest.h>
#include <wx/gdicmn.h>

#include "channels/FeedsDoc.h"
#include "core/InstanceChecker.h"
#include "core/QLTDatabase.h"
#include "platform/ConfigStore.h"
#include "support/ChildProgram.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "support/SqlExec.h"
#include "support/TestEnvironment.h"
#include "support/WindowShot.h"
#include "transfers/Download.h"

extern char** environ;

using namespace quillet::test;
namespace fs = std::filesystem;

TEST(ProgramProcessTest, SecondStartHandsItsArgumentToTheRunningProgram)
{
    ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
    RunningProgram first({.singleInstance = true, .showWindow = true});
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(first.Finish());
    HintRecorderView* view = first.AddRecorderView();
    ASSERT_TRUE(view);

    pid_t second = Spawn({"feed://example.org/rss"});
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitForExit(second, 120000), 0) << "the second start hands over and ends quietly";
    EXPECT_TRUE(PumpUntil([&] { return !view->Urls().empty(); }));
    EXPECT_EQ(view->Urls(), std::vector<std::string>{"http://example.org/rss"}) << "offered, not subscribed";

    // A start without an argument only brings the first forward: nothing is offered.
    pid_t third = Spawn({});
    ASSERT_GT(third, 0);
    EXPECT_EQ(WaitForExit(third, 120000), 0);
    PumpFor(200);
    EXPECT_EQ(view->Urls().size(), 1u);
}



// A running copy that does not answer (stopped here; hung alike) gets no text: the second start
// says so in a box above the running copy's window, naming the address it could not hand over, and
// leaves a record of it.
TEST(ProgramProcessTest, AStartThatCannotReachTheRunningCopyNamesWhatWasNotHandedOver)
{
    ChildUser user;
    const pid_t first = user.Start();
    ASSERT_GT(first, 0) << "the program started";
    const std::string window = WaitForMainWindow(first, 30000);
    ASSERT_NE(window, "");
    ASSERT_TRUE(StopHoldingNoDisplay(first));
    const std::string handed = "feed://127.0.0.1:9/stopped.xml";
    const pid_t second = Spawn({handed}, user.Env(), user.ErrorLog().string());
    ASSERT_GT(second, 0);
    std::string box;
    PumpUntil([&] {
        PumpFor(100);
        for (const std::string& id : CommandLines("xdotool search --all --onlyvisible --pid " + std::to_string(second)))
            for (const std::string& type : CommandLines("xprop -id " + id + " _NET_WM_WINDOW_TYPE"))
                if (type.find("DIALOG") != std::string::npos)
                    box = id;
        return !box.empty();
    }, 60000);
    SaveScreenShot("handover-unreachable.png");
    // The windows, the topmost first; when the box is not above, what each is, for the failure's record.
    const std::vector<std::string> stacking = WindowsTopFirst();
    const auto boxAt = std::find(stacking.begin(), stacking.end(), box);
    const auto windowAt = std::find(stacking.begin(), stacking.end(), window);
    const bool above = !box.empty() && boxAt < windowAt && windowAt != stacking.end();
    std::string stackingText;
    for (const std::string& id : above ? std::vector<std::string>() : stacking) {
        const auto name = CommandLines("xdotool getwindowname " + id);
        const auto pid = CommandLines("xdotool getwindowpid " + id);
        const auto type = CommandLines("xprop -id " + id + " _NET_WM_WINDOW_TYPE");
        bool viewable = false;
        for (const std::string& line : CommandLines("xwininfo -id " + id))
            viewable = viewable || line.find("IsViewable") != std::string::npos;
        if (viewable || id == box || id == window)
            stackingText += "  " + id + " [" + (name.empty() ? "" : name.front()) + "] pid " +
                            (pid.empty() ? "?" : pid.front()) + (viewable ? " viewable " : " unmapped ") +
                            (type.empty() ? "" : type.front()) + "\n";
    }
    kill(second, SIGKILL);
    waitpid(second, nullptr, 0);
    kill(first, SIGCONT);
    ASSERT_FALSE(box.empty()) << "the second start shows its box";
    EXPECT_TRUE(above) << "the box " << box << " is above the running copy's window " << window
                       << "; the viewable windows, the topmost first (second start " << second << ", running copy "
                       << first << "):\n"
                       << stackingText;
    const std::string record = ReadFile(user.ErrorLog());
    EXPECT_NE(record.find("Quillet is already running but did not answer within 5 seconds."), std::string::npos)
        << record;
    EXPECT_NE(record.find("[" + handed + "] was not handed over to it."), std::string::npos) << record;

    kill(first, SIGTERM);
    EXPECT_EQ(WaitForExit(first, 120000), 0) << "the running copy goes on after that";
}
// A copy whose window has closed (it is ending) takes no channel: a second start waits for it to end
// and then starts itself, window and all, rather than handing the channel to a copy that would drop
// it and ending without a word.
TEST(ProgramProcessTest, ASecondStartDuringTheEndOfTheFirstWaitsForItAndStartsItself)
{
    ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
    TempDir logs;
    const std::string errors = (logs.path() / "second.log").string();
    RunningProgram first({.singleInstance = true, .showWindow = true});
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(first.Finish());
    first.Frame()->Exit();
    ASSERT_TRUE(PumpUntil([] { return CMainFrame::Get() == nullptr; })) << "the first's window closed";

    const pid_t second = Spawn({"feed://example.org/rss"}, environ, errors);
    ASSERT_GT(second, 0);
    PumpFor(1000);
    EXPECT_FALSE(ChildEnded(second)) << "the second start waits while the first ends: " << ReadFile(errors);
    first.Stop(); // the rest of the first's end: its lock is free

    EXPECT_NE(WaitForMainWindow(second, 180000), "") << "the second start shows its window: " << ReadFile(errors);
    kill(second, SIGTERM);
    EXPECT_EQ(WaitForExit(second, 60000), 0);
}

// Signals that keep coming while the program ends (a desktop that asks again and again) change
// nothing: the end runs its course, stores what File > Exit stores, and the process ends with 0,
// however late in its end a signal comes.
TEST(ProgramProcessTest, SignalsThatKeepComingWhileTheProgramEndsChangeNothing)
{
    ChildUser user;
    const pid_t pid = user.Start(true);
    ASSERT_GT(pid, 0) << "the program started";
    int status = 0;
    int sent = 0;
    const auto bound = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(60));
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > bound) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "still running a minute after the first signal";
        }
        kill(pid, sent++ % 2 ? SIGINT : SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::cerr << sent << " signals sent until the end\n";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                : "status " + std::to_string(WEXITSTATUS(status)));
    EXPECT_NE(ReadFile(user.Config()).find("WindowPosition="), std::string::npos) << "saved as Exit saves";
}

namespace {

// The threads of the process that block SIGTERM without blocking signals wholesale (as the
// libraries' own worker threads do, SIGHUP among them): a process such a thread starts inherits a
// SIGTERM it never takes.
std::vector<std::string> ThreadsHoldingTermination(pid_t pid)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        const std::string status = ReadFile(task.path() / "status");
        const size_t at = status.find("SigBlk:");
        if (at == std::string::npos)
            continue;
        const unsigned long long blocked = std::stoull(status.substr(at + 7), nullptr, 16);
        const auto bit = [](int signal) { return 1ULL << (signal - 1); };
        if ((blocked & bit(SIGTERM)) && !(blocked & bit(SIGHUP)))
            found.push_back(ReadFile(task.path() / "comm"));
    }
    return found;
}

} // namespace

TEST(ProgramProcessTest, TerminationSignalsCloseTheProgramAsExitDoes)
{
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ChildUser user;
        pid_t pid = user.Start(true);
        ASSERT_GT(pid, 0) << "the program started";
        EXPECT_EQ(ThreadsHoldingTermination(pid), std::vector<std::string>{}) << "nothing it starts inherits a blocked signal";
        // The main window on the screen, laid out and drawn, before the end is asked for.
        EXPECT_TRUE(PumpUntil([&] { return !MainWindowOf(pid).empty(); })) << "the main window was shown";
        kill(pid, signal);
        EXPECT_EQ(WaitForExit(pid, 120000), 0) << "a clean exit";
        // The program's own criticals; WebKit's web process, still starting when the signal ends the
        // program, may print one of its own as the connection to the program goes.
        const std::string errors = ReadFile(user.ErrorLog());
        std::istringstream lines(errors);
        std::string criticals;
        for (std::string line; std::getline(lines, line);)
            if (line.find("-CRITICAL") != std::string::npos && line.rfind("(WebKitWebProcess:", 0) != 0)
                criticals += line + "\n";
        EXPECT_EQ(criticals, "") << "the start printed:\n" << errors;

        std::string config = ReadFile(user.Config());
        EXPECT_NE(config.find("WindowPosition="), std::string::npos) << "saved as Exit saves";
        EXPECT_NE(config.find("[Software/Brackwood/Quillet/NormalLayout]"), std::string::npos);
        EXPECT_NE(config.find("LastSelectedFeedURL="), std::string::npos);
        EXPECT_TRUE(fs::exists(user.AppData() / "Quillet.fdb"));
        EXPECT_FALSE(fs::exists(user.Socket())) << "the hand-over socket went with the program";
    }
}

namespace {

// The part of a download in the child's folders (its ".tmp"), or an empty path.
fs::path PartialFile(const fs::path& home)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == ".tmp")
            return it->path();
    return {};
}

int64_t FileSize(const fs::path& path)
{
    std::error_code ec;
    auto size = path.empty() ? 0 : fs::file_size(path, ec);
    return ec ? 0 : static_cast<int64_t>(size);
}

} // namespace

TEST(ProgramProcessTest, TerminationSignalsStoreARunningDownloadAsExitDoes)
{
    // A download that runs as long as the test needs: 4 MB at about 80 KB/s.
    constexpr int64_t kLength = 4 * 1024 * 1024;
    HttpTestServer server;
    server.Serve("/show.mp3", {.body = std::string(kLength, 'm'),
                               .contentType = "audio/mpeg",
                               .trickleBytes = 8192,
                               .trickleIntervalMs = 100});
    const std::string url = server.Url("/show.mp3");

    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ChildUser user;
        // An earlier run left the download queued, and the program resumes downloads at start.
        {
            CQLTDatabase database(user.AppData().string(), "plovertan");
            database.Open(false);
            ExecSql(database.GetDatabase(),
                    "INSERT INTO Download (DownloadURL, SeqNumber, ContentType, ContentLength, Flags) "
                    "VALUES (?, 1, 'audio/mpeg', ?, ?)",
                    url, kLength, static_cast<int32_t>(DS_QUEUED));
            database.Close();
        } // one process per database file: the program must be alone with it
        {
            CConfigStore config(user.Config().string());
            config.WriteString("Settings", "Cookie", "0123456789abcdef0123456789abcdef");
            config.WriteString("Settings", "Version", CQLTProgram::GetProgramVersion());
            config.WriteInt("Settings", "AutoResumeDownloadsOnStartup", 1);
        }

        pid_t pid = user.Start();
        ASSERT_GT(pid, 0) << "the program started";
        const bool running = PumpUntil([&] { return FileSize(PartialFile(user.Home())) > 0; }, 120000);
        if (!running)
            kill(pid, SIGKILL);
        ASSERT_TRUE(running) << "the download started";
        kill(pid, signal);
        EXPECT_EQ(WaitForExit(pid, 120000), 0) << "a clean exit";

        // Nothing went wrong on the way out.
        const std::string log = ReadFile(user.AppData() / "Quillet.log");
        EXPECT_EQ(log.find("Shutdown"), std::string::npos) << log;
        EXPECT_EQ(log.find("SQL code"), std::string::npos) << log;

        // Exit's work: the running download suspended and its row stored; its part kept for a resume.
        const fs::path partial = PartialFile(user.Home());
        EXPECT_GT(FileSize(partial), 0);
        EXPECT_LT(FileSize(partial), kLength);
        CQLTDatabase database(user.AppData().string(), "plovertan");
        database.Open(false);
        EXPECT_EQ(QueryValue<int32_t>(database.GetDatabase(), "SELECT Flags FROM Download WHERE DownloadURL = ?", -1,
                                      url),
                  DS_STOPPED);
        EXPECT_EQ(QueryValue<int64_t>(database.GetDatabase(),
                                      "SELECT ContentLength FROM Download WHERE DownloadURL = ?", -1, url),
                  kLength);
        database.Close();
    }
}

TEST(ProgramProcessTest, ADamagedSettingsFileIsReportedOnceAndStartUpGoesOn)
{
    ChildUser user;
    const std::string videos = (user.Home() / "Vid\xc3\xa9os").string();
    std::string junk;
    for (int i = 1; i < 256; ++i)
        junk += static_cast<char>(i == '\n' || i == '\r' ? ' ' : i);
    // A value without a name, a section named again after its child, text that is not UTF-8, a
    // section header without its ']', binary junk and a very long line, beside values worth keeping.
    WriteFile(user.Config(), "[Software/Brackwood/Quillet/Settings]\nMaxDownloads=5\n=x\n"
                             "[Software/Brackwood/Quillet/Settings/Child]\nC=1\n"
                             "[Software/Brackwood/Quillet/Settings]\nVideoFolder=" + videos + "\nTitle=caf\xe9\n"
                             "[Software/Brackwood/Quillet/CommandBars\nBar=1\n" + junk + "\n" +
                             "[Software/Brackwood/Quillet/Settings]\nLong=" + std::string(200000, 'x') + "\n");

    pid_t pid = user.Start();
    ASSERT_GT(pid, 0) << "the main window came up";
    EXPECT_EQ(VisibleDialogsOf(pid), std::vector<std::string>{}) << "no box holds start-up";
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitForExit(pid, 120000), 0) << "a clean exit";

    // One line in the log names the file and what was left out; no assertion on the way.
    const std::string log = ReadFile(user.AppData() / "Quillet.log");
    size_t reports = 0;
    for (size_t at = 0; (at = log.find(user.Config().string(), at)) != std::string::npos; at = log.find('\n', at))
        ++reports;
    EXPECT_EQ(reports, 1u) << log;
    EXPECT_NE(log.find("line 3: a value without a name"), std::string::npos) << log;
    EXPECT_EQ(log.find("Assertion"), std::string::npos) << log;

    // The values that could be read were used and kept; the file as it was is beside it.
    EXPECT_TRUE(fs::is_directory(videos)) << "the folder's name was read as the UTF-8 it is";
    CConfigStore config(user.Config().string());
    EXPECT_EQ(config.GetReadReport(), "");
    EXPECT_EQ(config.ReadInt("Settings", "MaxDownloads"), 5);
    EXPECT_EQ(config.ReadString("Settings", "VideoFolder"), videos);
    EXPECT_EQ(config.ReadString("Settings", "Long"), std::string(200000, 'x'));
    EXPECT_TRUE(fs::exists(config.GetDamagedCopyPath()));
}

// A program that ends during its start (here it has no display to open) ends the wait for its main
// window: the wait looks no more once the program has ended, and gives no window.
TEST(ProgramProcessTest, AProgramThatEndsDuringItsStartEndsTheWaitForItsWindow)
{
    ChildUser user;
    user.AddVariable("DISPLAY=:4321");
    const pid_t pid = Spawn({}, user.Env(), user.ErrorLog().string());
    ASSERT_GT(pid, 0);
    // The program's state as /proc shows it: 'Z' once it has ended (not yet reaped).
    auto ended = [pid] {
        const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
    };
    int looksAfterItsEnd = 0;
    const std::string window = WaitForMainWindow(pid, 20000, [&] {
        PumpPending();
        looksAfterItsEnd += ended() ? 1 : 0;
    });
    EXPECT_EQ(window, "");
    EXPECT_LE(looksAfterItsEnd, 1) << "the wait went on after the program's end";
    EXPECT_NE(WaitForExit(pid, 1000), 0) << ReadFile(user.ErrorLog());
}
