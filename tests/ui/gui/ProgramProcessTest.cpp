// The real program in processes of its own: a second start hands its argument to the running one,
// which offers it for subscription; SIGTERM and SIGINT close a running program as File > Exit does.
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "core/InstanceChecker.h"
#include "support/RunningProgram.h"
#include "support/TestEnvironment.h"

extern char** environ;

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

fs::path ProgramPath() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "quillet"; }

// Starts the program with the arguments and, when given, an environment of its own.
pid_t Spawn(const std::vector<std::string>& args, char** env = environ)
{
    std::string program = ProgramPath().string();
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copies = args;
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), env) != 0)
        return -1;
    return pid;
}

// Waits (pumping this process's events) until the child has ended; its exit status, or -1.
int WaitForExit(pid_t pid, int ms)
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

} // namespace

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

TEST(ProgramProcessTest, TerminationSignalsCloseTheProgramAsExitDoes)
{
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        TempDir root;
        fs::path home = root / "home", runtime = root / "runtime";
        fs::create_directories(home);
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        std::vector<std::string> vars;
        for (char** e = environ; *e; ++e) {
            std::string var = *e;
            std::string name = var.substr(0, var.find('='));
            if (name != "HOME" && name.rfind("XDG_", 0) != 0)
                vars.push_back(var);
        }
        vars.push_back("HOME=" + home.string());
        vars.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
        vars.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
        vars.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
        vars.push_back("XDG_RUNTIME_DIR=" + runtime.string());
        std::vector<char*> env;
        for (std::string& var : vars)
            env.push_back(var.data());
        env.push_back(nullptr);

        pid_t pid = Spawn({}, env.data());
        ASSERT_GT(pid, 0);
        // The hand-over socket appears once the main window exists.
        fs::path socket = runtime / "Quillet.sock";
        // A start creates the database and starts WebKit: minutes on a very busy machine.
        bool up = PumpUntil([&] { return fs::exists(socket); }, 180000);
        if (!up)
            kill(pid, SIGKILL);
        ASSERT_TRUE(up) << "the program started";
        kill(pid, signal);
        EXPECT_EQ(WaitForExit(pid, 120000), 0) << "a clean exit";

        std::string config = ReadFile(home / ".config/quillet/Quillet.conf");
        EXPECT_NE(config.find("WindowPosition="), std::string::npos) << "saved as Exit saves";
        EXPECT_NE(config.find("[Software/Brackwood/Quillet/NormalLayout]"), std::string::npos);
        EXPECT_NE(config.find("LastSelectedFeedURL="), std::string::npos);
        EXPECT_TRUE(fs::exists(home / ".local/share/Quillet/Quillet.fdb"));
        EXPECT_FALSE(fs::exists(socket)) << "the hand-over socket went with the program";
    }
}
