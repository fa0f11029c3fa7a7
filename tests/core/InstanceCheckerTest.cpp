// Single-instance hand-over between real processes. The test binary re-runs itself as the other
// instance: with QUILLET_INSTANCE_CHILD set, it acts out that role before main and exits.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>
#include <wx/init.h>

#include "core/BackgroundWork.h"
#include "core/InstanceChecker.h"
#include "core/ProgramEnd.h"
#include "platform/Exception.h"
#include "support/FirstInstanceStand.h"
#include "support/TestEnvironment.h"

extern char** environ;

namespace {

using Result = CInstanceChecker::Result;
using Clock = std::chrono::steady_clock;

constexpr int kExitBase = 10; // child exit code: kExitBase + Result
constexpr int kExitError = 3;

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// ---- the child's side -----------------------------------------------------------------------

// Sends one framed message; 0 when the answer was "accepted", 1 when there was none or another.
int RawHandOver(const std::string& path, const std::string& text)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return kExitError;
    const uint32_t size = htonl(static_cast<uint32_t>(text.size()));
    std::string message(reinterpret_cast<const char*>(&size), 4);
    message += text;
    char answer = 0;
    if (send(fd, message.data(), message.size(), MSG_NOSIGNAL) != ssize_t(message.size()))
        return 1;
    return read(fd, &answer, 1) == 1 && answer == CInstanceChecker::kAccepted ? 0 : 1;
}

int RunChild(const std::string& mode)
{
    if (!Env("QUILLET_INSTANCE_UID").empty()) {
        uid_t uid = static_cast<uid_t>(std::stoul(Env("QUILLET_INSTANCE_UID")));
        if (setgid(uid) != 0 || setuid(uid) != 0)
            return kExitError;
    }
    // Starts held at a gate (a FIFO that the parent keeps open) say that they are ready and go on
    // together once the parent closes it.
    if (!Env("QUILLET_INSTANCE_GATE").empty()) {
        const int gate = open(Env("QUILLET_INSTANCE_GATE").c_str(), O_RDONLY | O_CLOEXEC);
        if (gate < 0 || write(1, "ready\n", 6) != 6)
            return kExitError;
        char byte;
        while (read(gate, &byte, 1) != 0) {
        }
        close(gate);
    }
    wxInitializer wx;
    try {
        CInstanceChecker checker("Quillet", Env("QUILLET_INSTANCE_DIR"));
        CInstanceChecker::Timeouts timeouts;
        if (!Env("QUILLET_INSTANCE_CONNECT_MS").empty())
            timeouts.connectMs = std::stoi(Env("QUILLET_INSTANCE_CONNECT_MS"));
        if (!Env("QUILLET_INSTANCE_ACK_MS").empty())
            timeouts.ackMs = std::stoi(Env("QUILLET_INSTANCE_ACK_MS"));
        if (!Env("QUILLET_INSTANCE_ENDING_MS").empty())
            timeouts.endingMs = std::stoi(Env("QUILLET_INSTANCE_ENDING_MS"));
        checker.SetTimeouts(timeouts);
        const std::string argument = Env("QUILLET_INSTANCE_ARG");
        if (mode == "raw") // a bare client, without the checks of CInstanceChecker's own side
            return RawHandOver(checker.GetSocketPath(), argument);
        // As the program does from its start: SIGTERM and SIGINT ask for its end.
        if (!Env("QUILLET_INSTANCE_SIGNALS").empty()) {
            ListenForTerminationSignals(nullptr);
            ssize_t ignored = write(1, "ready\n", 6);
            (void)ignored;
        }
        Result result;
        const Clock::time_point asked = Clock::now();
        if (mode == "forward") {
            result = checker.ForwardToFirstInstance(argument);
        } else {
            result = checker.Start(argument);
            // A start that goes on as the first when it gets the lock, and says what it is handed.
            if (mode == "stay" && result == Result::First) {
                auto say = [](const std::string& line) {
                    ssize_t ignored = write(1, line.data(), line.size());
                    (void)ignored;
                };
                if (!checker.RegisterFirstInstance([&](const std::string& text) {
                        say("got " + text + "\n");
                        return true;
                    }))
                    return kExitError;
                say("first\n");
                for (;;)
                    pause(); // until killed
            }
            // "first": a copy whose window is up, which takes every text; "hold": one still starting up.
            if (mode == "first" || mode == "hold") {
                if (result != Result::First ||
                    (mode == "first" && !checker.RegisterFirstInstance([](const std::string&) { return true; })))
                    return kExitError;
                ssize_t ignored = write(1, "ready\n", 6);
                (void)ignored;
                // Says when it holds a text of a second start, then waits until killed.
                for (bool said = false;; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
                    if (!said && checker.HeldTexts() > 0) {
                        ignored = write(1, "held\n", 5);
                        said = true;
                    }
                }
            }
        }
        if (!checker.GetErrorText().empty())
            std::fprintf(stderr, "%s\n", checker.GetErrorText().c_str());
        // How long the checker took, for the parent, whose own measure would hold this process's start.
        const std::string took =
            "took " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count()) + "\n";
        ssize_t ignored = write(1, took.data(), took.size());
        (void)ignored;
        return kExitBase + static_cast<int>(result);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return kExitError;
    }
}

struct ChildSwitch {
    ChildSwitch()
    {
        const std::string mode = Env("QUILLET_INSTANCE_CHILD");
        if (!mode.empty())
            _exit(RunChild(mode));
    }
} g_childSwitch;

// ---- the parent's side ----------------------------------------------------------------------

class Child {
public:
    // Runs this binary in `mode` with the extra environment; its stdout comes back through a pipe.
    Child(const std::string& mode, std::map<std::string, std::string> env)
    {
        env["QUILLET_INSTANCE_CHILD"] = mode;
        std::vector<std::string> strings;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (!env.count(entry.substr(0, entry.find('='))))
                strings.push_back(entry);
        }
        for (const auto& [name, value] : env)
            strings.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& s : strings)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        char self[] = "/proc/self/exe";
        char* argv[] = {self, nullptr};
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], 1);
            execve(self, argv, envp.data());
            _exit(127);
        }
        close(fds[1]);
        m_out = fds[0];
    }
    ~Child()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_out);
    }

    bool WaitReady()
    {
        pollfd p{m_out, POLLIN, 0};
        char buf[16] = {};
        return poll(&p, 1, quillet::test::ScaledMs(30000)) == 1 && read(m_out, buf, sizeof buf - 1) > 0 && std::string(buf) == "ready\n";
    }
    // The exit code once the child has ended; -1 while it runs.
    int Ended()
    {
        int status = 0;
        if (m_pid <= 0 || waitpid(m_pid, &status, WNOHANG) != m_pid)
            return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // What the child has written so far (read without waiting), all of it since its start.
    const std::string& Output()
    {
        pollfd p{m_out, POLLIN, 0};
        char buf[256];
        ssize_t n = 0;
        while (poll(&p, 1, 0) == 1 && (n = read(m_out, buf, sizeof buf)) > 0)
            m_output.append(buf, static_cast<size_t>(n));
        return m_output;
    }
    pid_t Pid() const { return m_pid; }
    // The exit code, or -1 when the child did not end within the limit.
    int Wait(int limitMs = 30000)
    {
        const auto deadline = Clock::now() + quillet::test::Scaled(std::chrono::milliseconds(limitMs));
        int status = 0;
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Kill()
    {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0); // reaped, so its PID is gone
        m_pid = -1;
    }
    // After Wait: the milliseconds the child's checker took to give its result, as the child wrote
    // them; -1 when it wrote none.
    int CheckerMs()
    {
        std::string out;
        char buf[64];
        for (ssize_t n; (n = read(m_out, buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<size_t>(n));
        const size_t at = out.rfind("took ");
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 5);
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_output;
};


int ExitCode(Result result) { return kExitBase + static_cast<int>(result); }

// What a registered first instance received.
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> texts;
    CInstanceChecker::Receiver Receiver()
    {
        return [this](const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex);
            texts.push_back(text);
            return true;
        };
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(texts, {});
    }
};

mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

bool Exists(const std::string& path) { return ModeOf(path) != 0; }

// A connection of this process to the first instance's socket; -1 when it could not be made.
int ConnectTo(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Waits up to `ms` for the first instance to end the connection; true when it did without a byte.
bool ClosedWithoutAnswer(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    return poll(&p, 1, ms) == 1 && read(fd, &byte, 1) == 0;
}

// Hands `text` to the first instance as a second start does, from this process: the connection to
// read the answers from, -1 when it could not be sent.
int SendText(const std::string& path, const std::string& text)
{
    int fd = ConnectTo(path);
    if (fd < 0)
        return -1;
    const uint32_t size = htonl(static_cast<uint32_t>(text.size()));
    std::string message(reinterpret_cast<const char*>(&size), 4);
    message += text;
    if (send(fd, message.data(), message.size(), MSG_NOSIGNAL) != ssize_t(message.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

// The next answer byte on the connection, within the scaled `ms`; 0 when the first closed the
// connection without one, -1 when none came.
int ReadAnswer(int fd, int ms = 30000)
{
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    if (poll(&p, 1, quillet::test::ScaledMs(ms)) != 1)
        return -1;
    const ssize_t n = read(fd, &byte, 1);
    return n == 1 ? byte : n == 0 ? 0 : -1;
}

// Waits until `first` holds `count` texts of second starts.
bool WaitUntilHeld(const CInstanceChecker& first, size_t count)
{
    return quillet::test::WaitUntil([&] { return first.HeldTexts() >= count; });
}

} // namespace

// A second process hands its argument to the first, which gets it byte for byte; the files of the
// first instance are private to the user and removed when it ends.
TEST(InstanceChecker, HandsArgumentsOverIntact)
{
    Recorder recorder;
    std::string lockPath, socketPath;
    {
        CInstanceChecker first; // the default folder: $XDG_RUNTIME_DIR
        ASSERT_EQ(first.Start("ignored"), Result::First);
        ASSERT_TRUE(first.RegisterFirstInstance(recorder.Receiver())) << first.GetErrorText();
        lockPath = first.GetLockPath();
        socketPath = first.GetSocketPath();
        EXPECT_EQ(lockPath, Env("XDG_RUNTIME_DIR") + "/Quillet.lock");
        EXPECT_EQ(ModeOf(lockPath), mode_t(S_IFREG | 0600));
        EXPECT_EQ(ModeOf(socketPath), mode_t(S_IFSOCK | 0600));
        EXPECT_EQ(std::stoi(quillet::test::ReadFile(lockPath)), getpid());

        const std::string longURL = "http://example.org/feed?" + std::string(20000, 'q') + "&end=1";
        const struct {
            std::string argument;
            Result result;
        } cases[] = {
            {"http://example.org/rss.xml", Result::HandedOver},
            {"feed://exämple.org/Ünïcode/日本語/🎧.xml", Result::HandedOver},
            {"", Result::HandedOver}, // no argument: the first is still told (it comes to the front)
            {longURL, Result::HandedOver},
            {std::string(CInstanceChecker::kMaxArgumentSize + 1, 'x'), Result::NoFirstInstance},
            {"bad \xC3\x28 utf-8", Result::NoFirstInstance},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.argument.substr(0, 60));
            Child second("second", {{"QUILLET_INSTANCE_ARG", c.argument}});
            EXPECT_EQ(second.Wait(), ExitCode(c.result));
            auto texts = recorder.Take();
            if (c.result == Result::HandedOver) {
                ASSERT_EQ(texts.size(), 1u);
                EXPECT_EQ(texts[0], c.argument);
            } else {
                EXPECT_TRUE(texts.empty());
            }
        }
    }
    EXPECT_FALSE(Exists(lockPath));
    EXPECT_FALSE(Exists(socketPath));
}

// A first instance whose socket is gone, or that takes the connection and never answers (a stopped
// process): the second gives up within its time-outs instead of hanging.
TEST(InstanceChecker, SecondGivesUpOnUnreachableFirst)
{
    quillet::test::TempDir dir;
    CInstanceChecker first("Quillet", dir.str());
    ASSERT_EQ(first.Start(""), Result::First);
    ASSERT_EQ(unlink(first.GetSocketPath().c_str()), 0) << "the first listens from its start";

    {   // holds the lock, its socket gone
        Child second("second", {{"QUILLET_INSTANCE_DIR", dir.str()}, {"QUILLET_INSTANCE_CONNECT_MS", "500"}});
        EXPECT_EQ(second.Wait(), ExitCode(Result::NoFirstInstance));
        const int took = second.CheckerMs();
        EXPECT_GE(took, 0) << "the child said how long its checker took";
        EXPECT_LT(took, quillet::test::ScaledMs(4000)) << "its own time-out ends the wait, not the default one";
    }
    {   // accepts the connection, never answers
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, first.GetSocketPath().c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(listen(fd, 4), 0);
        int accepted = -1;
        std::thread acceptor([&] { accepted = accept(fd, nullptr, nullptr); });
        Child second("second", {{"QUILLET_INSTANCE_DIR", dir.str()},
                                {"QUILLET_INSTANCE_ARG", "http://example.org/a"},
                                {"QUILLET_INSTANCE_ACK_MS", "500"}});
        EXPECT_EQ(second.Wait(), ExitCode(Result::NoFirstInstance));
        const int took = second.CheckerMs();
        EXPECT_GE(took, 0) << "the child said how long its checker took";
        EXPECT_LT(took, quillet::test::ScaledMs(4000)) << "its own time-out ends the wait, not the default one";
        acceptor.join();
        EXPECT_GE(accepted, 0);
        close(accepted);
        close(fd);
    }
}

// A first instance whose start-up goes on long after it took the lock (a new profile's database, a
// busy machine) holds what second starts hand over meanwhile: each is told so at once, however short
// its time-outs, and waits for the final answer, which comes once the first registers its receiver;
// the receiver gets the texts in the order they came. Later texts go straight to it.
TEST(InstanceChecker, SecondStartsDuringTheFirstsStartUpWaitForIt)
{
    quillet::test::TempDir dir;
    CInstanceChecker first("Quillet", dir.str());
    ASSERT_EQ(first.Start(""), Result::First);
    const std::vector<std::string> early{"feed://example.org/one", "", "http://example.org/two"};
    std::vector<int> held;
    for (const std::string& text : early) {
        const int fd = SendText(first.GetSocketPath(), text);
        ASSERT_GE(fd, 0);
        held.push_back(fd);
        EXPECT_EQ(ReadAnswer(fd), CInstanceChecker::kHeld) << text;
    }
    const std::string argument = "quillet://example.org/second";
    Child second("second", {{"QUILLET_INSTANCE_DIR", dir.str()},
                            {"QUILLET_INSTANCE_ARG", argument},
                            {"QUILLET_INSTANCE_CONNECT_MS", "500"},
                            {"QUILLET_INSTANCE_ACK_MS", "500"}});
    ASSERT_TRUE(WaitUntilHeld(first, early.size() + 1));
    EXPECT_EQ(second.Ended(), -1) << "the second start waits for the final answer";

    Recorder recorder;
    ASSERT_TRUE(first.RegisterFirstInstance(recorder.Receiver())) << first.GetErrorText();
    for (int fd : held) {
        EXPECT_EQ(ReadAnswer(fd), CInstanceChecker::kAccepted);
        close(fd);
    }
    EXPECT_EQ(second.Wait(), ExitCode(Result::HandedOver));
    std::vector<std::string> expected = early;
    expected.push_back(argument);
    EXPECT_EQ(recorder.Take(), expected);

    Child later("second", {{"QUILLET_INSTANCE_DIR", dir.str()}, {"QUILLET_INSTANCE_ARG", "quillet://example.org/3"}});
    EXPECT_EQ(later.Wait(), ExitCode(Result::HandedOver));
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"quillet://example.org/3"});
}

// The wait for a first that is still starting up goes through the program's waiter, as the wait for
// a first that ends does: the program shows it once it lasts, and the user may give it up. Waited
// out, the text is handed over once the first can take it; given up, the start is Cancelled and the
// first drops the text with the connection.
TEST(InstanceChecker, AWaitForAFirstThatStartsUpIsShownAndCanBeGivenUp)
{
    struct Waiter : IBackgroundWaiter {
        std::mutex mutex;
        std::vector<std::string> shown;
        std::atomic<bool> cancel{false};
        void Wait(const std::string& what, const BackgroundJob& job) override
        {
            {
                std::lock_guard lock(mutex);
                shown.push_back(what);
            }
            job(cancel);
        }
        std::vector<std::string> Shown()
        {
            std::lock_guard lock(mutex);
            return shown;
        }
    };
    const std::vector<std::string> startingWait{CInstanceChecker::kStartingWaitText};
    for (const bool givenUp : {false, true}) {
        SCOPED_TRACE(givenUp ? "given up" : "waited out");
        quillet::test::TempDir dir;
        CInstanceChecker first("Quillet", dir.str());
        ASSERT_EQ(first.Start(""), Result::First);
        auto waiter = std::make_shared<Waiter>();
        CInstanceChecker second("Quillet", dir.str());
        second.SetWaiter(waiter);
        Result result = Result::First;
        std::thread start([&] { result = second.ForwardToFirstInstance("feed://example.org/held"); });
        const bool shown = quillet::test::WaitUntil([&] { return !waiter->Shown().empty(); });
        if (givenUp)
            waiter->cancel = true;
        Recorder recorder;
        if (givenUp) {
            start.join();
            EXPECT_TRUE(quillet::test::WaitUntil([&] { return first.HeldTexts() == 0; })) << "the text is dropped";
            ASSERT_TRUE(first.RegisterFirstInstance(recorder.Receiver())) << first.GetErrorText();
        } else {
            ASSERT_TRUE(first.RegisterFirstInstance(recorder.Receiver())) << first.GetErrorText();
            start.join();
        }
        ASSERT_TRUE(shown) << "the waiter was never asked to show the wait";
        EXPECT_EQ(waiter->Shown(), startingWait);
        EXPECT_EQ(result, givenUp ? Result::Cancelled : Result::HandedOver) << second.GetErrorText();
        EXPECT_EQ(recorder.Take(), givenUp ? std::vector<std::string>{} : std::vector<std::string>{"feed://example.org/held"});
    }
}

// A first instance that takes no more texts (it is ending: its window closes, or is gone) is handed
// nothing: a second start waits for it to end and then starts in its place, with its own argument;
// one that does not end in time is not waited for without limit.
TEST(InstanceChecker, ASecondStartWaitsForAnEndingFirstAndStartsInItsPlace)
{
    quillet::test::TempDir dir;
    std::atomic<int> offered{0};
    auto ending = [&](const std::string&) {
        ++offered;
        return false;
    };
    {
        auto first = std::make_unique<CInstanceChecker>("Quillet", dir.str());
        ASSERT_EQ(first->Start(""), Result::First);
        ASSERT_TRUE(first->RegisterFirstInstance(ending)) << first->GetErrorText();
        Child second("second", {{"QUILLET_INSTANCE_DIR", dir.str()}, {"QUILLET_INSTANCE_ARG", "feed://example.org/a"}});
        const auto deadline = Clock::now() + quillet::test::Scaled(std::chrono::milliseconds(30000));
        while (offered == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(offered, 1);
        EXPECT_EQ(second.Wait(200), -1) << "the second waits while the first ends";
        first.reset();
        EXPECT_EQ(second.Wait(), ExitCode(Result::First));
        EXPECT_EQ(offered, 1) << "handed over once";
    }
    {
        CInstanceChecker first("Quillet", dir.str());
        ASSERT_EQ(first.Start(""), Result::First);
        ASSERT_TRUE(first.RegisterFirstInstance(ending));
        Child second("second", {{"QUILLET_INSTANCE_DIR", dir.str()}, {"QUILLET_INSTANCE_ENDING_MS", "300"}});
        EXPECT_EQ(second.Wait(), ExitCode(Result::NoFirstInstance));
    }
}

// Connections of the same user that send nothing, or stop half-way through their message, hold up
// no hand-over: a second start that comes after them hands its argument over as if they were not
// there, and each of them is ended at its own deadline without an answer.
TEST(InstanceChecker, IdleConnectionsHoldUpNoHandOver)
{
    quillet::test::TempDir dir;
    Recorder recorder;
    CInstanceChecker first("Quillet", dir.str());
    ASSERT_EQ(first.Start(""), Result::First);
    ASSERT_TRUE(first.RegisterFirstInstance(recorder.Receiver())) << first.GetErrorText();

    // Eight idle connections, one stopped inside the length and one inside the text. Served one
    // after another, they would keep the next start waiting past its time-out.
    std::vector<int> idle;
    for (int i = 0; i < 10; ++i) {
        int fd = ConnectTo(first.GetSocketPath());
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    ASSERT_EQ(send(idle[8], "\0\0", 2, MSG_NOSIGNAL), 2);
    const std::string partial = std::string("\0\0\0\x10", 4) + "http://";
    ASSERT_EQ(send(idle[9], partial.data(), partial.size(), MSG_NOSIGNAL), ssize_t(partial.size()));

    Child second("second", {{"QUILLET_INSTANCE_DIR", dir.str()}, {"QUILLET_INSTANCE_ARG", "http://example.org/next"}});
    EXPECT_EQ(second.Wait(60000), ExitCode(Result::HandedOver));
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"http://example.org/next"});

    for (int fd : idle) {
        EXPECT_TRUE(ClosedWithoutAnswer(fd, 30000)) << "an idle connection is ended at its deadline";
        close(fd);
    }
    EXPECT_TRUE(recorder.Take().empty());

    // The first still serves after all that.
    Child third("second", {{"QUILLET_INSTANCE_DIR", dir.str()}, {"QUILLET_INSTANCE_ARG", ""}});
    EXPECT_EQ(third.Wait(60000), ExitCode(Result::HandedOver));
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{""});
}

// A killed first instance leaves its lock and socket behind, whether its window was up or it was
// still starting: the next start takes both over.
TEST(InstanceChecker, TakesOverFromKilledFirst)
{
    quillet::test::TempDir dir;
    const std::map<std::string, std::string> inDir{{"QUILLET_INSTANCE_DIR", dir.str()}};
    std::string lockPath = dir.str() + "/Quillet.lock", socketPath = dir.str() + "/Quillet.sock";
    {
        Child dead("first", inDir);
        ASSERT_TRUE(dead.WaitReady());
        dead.Kill();
    }
    ASSERT_TRUE(Exists(lockPath));
    ASSERT_EQ(ModeOf(socketPath), mode_t(S_IFSOCK | 0600));
    {
        Recorder recorder;
        CInstanceChecker first("Quillet", dir.str());
        ASSERT_EQ(first.Start(""), Result::First);
        ASSERT_TRUE(first.RegisterFirstInstance(recorder.Receiver())) << first.GetErrorText();
        auto env = inDir;
        env["QUILLET_INSTANCE_ARG"] = "quillet://example.org/channel";
        Child second("second", env);
        EXPECT_EQ(second.Wait(), ExitCode(Result::HandedOver));
        EXPECT_EQ(recorder.Take(), std::vector<std::string>{"quillet://example.org/channel"});
    }
    {
        Child starting("hold", inDir);
        ASSERT_TRUE(starting.WaitReady());
        starting.Kill();
        ASSERT_TRUE(Exists(socketPath));
        Child second("second", inDir);
        EXPECT_EQ(second.Wait(), ExitCode(Result::First));
    }
}

// A lock file that no live process holds is taken, whatever it says: empty (as another start leaves
// it for a moment between making it and writing its PID), garbage, the PID of a process that is
// gone, or the PID of a live process that holds no lock (a PID used again). The lock file is then
// this process's: 0600, with its PID. A path that is no file of this user is not taken.
TEST(InstanceChecker, TakesALockFileThatNoLiveProcessHolds)
{
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const struct {
        const char* name;
        std::string content;
        mode_t mode;
    } cases[] = {
        {"empty", "", 0600},
        {"garbage", "not a PID\n", 0600},
        {"the PID of a process that is gone", std::to_string(gone), 0600},
        {"the PID of a live process that holds no lock", std::to_string(getppid()), 0600},
        {"open to others", std::to_string(gone), 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quillet::test::TempDir dir;
        CInstanceChecker checker("Quillet", dir.str());
        checker.SetTimeouts({200, 200, 200, 200});
        quillet::test::WriteFile(checker.GetLockPath(), c.content);
        ASSERT_EQ(chmod(checker.GetLockPath().c_str(), c.mode), 0);
        Result result = Result::NoFirstInstance;
        EXPECT_NO_THROW(result = checker.Start("feed://example.org/a"));
        EXPECT_EQ(result, Result::First) << checker.GetErrorText();
        EXPECT_FALSE(checker.IsPreviousInstanceRunning());
        EXPECT_EQ(ModeOf(checker.GetLockPath()), mode_t(S_IFREG | 0600));
        EXPECT_EQ(quillet::test::ReadFile(checker.GetLockPath()), std::to_string(getpid()) + "\n");
    }

    quillet::test::TempDir dir;
    const std::string lockPath = dir.str() + "/Quillet.lock";
    ASSERT_EQ(symlink((dir.str() + "/elsewhere").c_str(), lockPath.c_str()), 0);
    EXPECT_THROW(CInstanceChecker("Quillet", dir.str()).Lock(), CFileException) << "a symbolic link";
    EXPECT_FALSE(Exists(dir.str() + "/elsewhere"));
    if (geteuid() == 0) {
        ASSERT_EQ(unlink(lockPath.c_str()), 0);
        quillet::test::WriteFile(lockPath, "");
        ASSERT_EQ(chown(lockPath.c_str(), 65534, 65534), 0);
        EXPECT_THROW(CInstanceChecker("Quillet", dir.str()).Lock(), CFileException) << "a file of another user";
    }
}

// Many starts at once with no copy running: exactly one takes the lock and the others hand their
// texts to it; none fails.
TEST(InstanceChecker, ManyStartsAtOnceMakeOneFirst)
{
    quillet::test::TempDir dir;
    const std::string gate = dir.str() + "/gate";
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    const int gateFd = open(gate.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(gateFd, 0);
    constexpr int kStarts = 16;
    std::vector<std::unique_ptr<Child>> starts;
    for (int i = 0; i < kStarts; ++i)
        starts.push_back(std::make_unique<Child>(
            "stay", std::map<std::string, std::string>{{"QUILLET_INSTANCE_DIR", dir.str()},
                                                       {"QUILLET_INSTANCE_GATE", gate},
                                                       {"QUILLET_INSTANCE_ARG", "feed://example.org/" + std::to_string(i)},
                                                       {"QUILLET_INSTANCE_CONNECT_MS", "60000"},
                                                       {"QUILLET_INSTANCE_ACK_MS", "60000"}}));
    for (auto& start : starts)
        ASSERT_TRUE(start->WaitReady());
    close(gateFd); // all of them go
    std::vector<int> codes(kStarts, -1);
    const bool othersEnded = quillet::test::WaitUntil(
        [&] {
            int ended = 0;
            for (int i = 0; i < kStarts; ++i) {
                if (codes[i] < 0)
                    codes[i] = starts[i]->Ended();
                ended += codes[i] >= 0;
            }
            return ended >= kStarts - 1;
        },
        std::chrono::seconds(120));
    const size_t stays = static_cast<size_t>(std::find(codes.begin(), codes.end(), -1) - codes.begin());
    ASSERT_TRUE(othersEnded && stays < codes.size()) << "all but one ended";
    for (int i = 0; i < kStarts; ++i) {
        if (size_t(i) == stays)
            continue;
        EXPECT_EQ(codes[i], ExitCode(Result::HandedOver)) << i;
        EXPECT_TRUE(quillet::test::WaitUntil([&] {
            return starts[stays]->Output().find("got feed://example.org/" + std::to_string(i) + "\n") != std::string::npos;
        })) << i << " reached the first: " << starts[stays]->Output();
    }
    EXPECT_NE(starts[stays]->Output().find("first\n"), std::string::npos);
}

// Only processes of the same user are heard. Needs root to run the other side as another user
// with the folder and socket opened up to everyone.
TEST(InstanceChecker, RefusesOtherUsers)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    char tmpl[] = "/tmp/quillet-peer-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string folder = tmpl;
    chmod(folder.c_str(), 0711);
    {
        Recorder recorder;
        CInstanceChecker first("Quillet", folder);
        ASSERT_EQ(first.Start(""), Result::First);
        ASSERT_TRUE(first.RegisterFirstInstance(recorder.Receiver()));
        chmod(first.GetSocketPath().c_str(), 0666);
        const std::map<std::string, std::string> env{{"QUILLET_INSTANCE_DIR", folder},
                                                     {"QUILLET_INSTANCE_ARG", "http://evil.example/"}};
        auto foreign = env;
        foreign["QUILLET_INSTANCE_UID"] = "65534";
        {   // the first instance does not listen to another user
            Child other("raw", foreign);
            EXPECT_EQ(other.Wait(), 1);
            EXPECT_TRUE(recorder.Take().empty());
        }
        {   // nor does a second instance talk to a socket of another user
            Child other("forward", foreign);
            EXPECT_EQ(other.Wait(), ExitCode(Result::NoFirstInstance));
            EXPECT_TRUE(recorder.Take().empty());
        }
        Child same("raw", env);
        EXPECT_EQ(same.Wait(), 0);
        EXPECT_EQ(recorder.Take().size(), 1u);
    }
    rmdir(folder.c_str());
}

// Without a usable $XDG_RUNTIME_DIR the files go to a private folder of the configuration folder.
TEST(InstanceChecker, FallsBackToPrivateConfigFolder)
{
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    const std::string fallback = Env("XDG_CONFIG_HOME") + "/quillet/run";
    for (const char* value : {"", "relative/run", "/nonexistent/run"}) {
        setenv("XDG_RUNTIME_DIR", value, 1);
        EXPECT_EQ(CInstanceChecker::GetDefaultFolder(), fallback) << value;
        EXPECT_EQ(ModeOf(fallback), mode_t(S_IFDIR | 0700));
    }
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(CInstanceChecker::GetDefaultFolder(), runtime);
}

// A text held during the first's start-up is never lost when that start-up ends the first instead:
// its end asked for before its receiver exists, its checker gone without answering (the start-up
// failed), or its process killed. The second start waits for it to end and then starts itself, with
// its text. A text that comes once the end was asked for is told at once that the first is ending.
TEST(InstanceChecker, AFirstThatEndsInItsStartUpLeavesEachHeldTextToItsStart)
{
    enum class End { Asked, CheckerGone, Killed };
    const struct {
        const char* name;
        End end;
    } cases[] = {
        {"its end asked for", End::Asked},
        {"its checker gone", End::CheckerGone},
        {"its process killed", End::Killed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quillet::test::TempDir dir;
        const std::map<std::string, std::string> inDir{{"QUILLET_INSTANCE_DIR", dir.str()}};
        const std::string socketPath = dir.str() + "/Quillet.sock";
        std::unique_ptr<CInstanceChecker> first;
        std::unique_ptr<Child> firstProcess;
        if (c.end == End::Killed) {
            firstProcess = std::make_unique<Child>("hold", inDir);
            ASSERT_TRUE(firstProcess->WaitReady());
        } else {
            first = std::make_unique<CInstanceChecker>("Quillet", dir.str());
            ASSERT_EQ(first->Start(""), Result::First);
        }
        const std::string argument = "feed://example.org/held";
        auto env = inDir;
        env["QUILLET_INSTANCE_ARG"] = argument;
        Child second("second", env);
        // A text of this process, held behind the second start's.
        if (first) {
            ASSERT_TRUE(WaitUntilHeld(*first, 1));
        } else {
            ASSERT_TRUE(quillet::test::WaitUntil([&] { return firstProcess->Output().find("held\n") != std::string::npos; }));
        }
        const int other = SendText(socketPath, "feed://example.org/other");
        ASSERT_GE(other, 0);
        EXPECT_EQ(ReadAnswer(other), CInstanceChecker::kHeld);

        switch (c.end) {
        case End::Asked: {
            RequestProgramEnd();
            EXPECT_EQ(ReadAnswer(other), CInstanceChecker::kEnding) << "answered once the end is asked for";
            const int late = SendText(socketPath, "feed://example.org/late");
            EXPECT_EQ(ReadAnswer(late), CInstanceChecker::kEnding) << "a text after that is not held";
            close(late);
            EXPECT_EQ(second.Ended(), -1) << "the second start waits while the first ends";
            first.reset();
            break;
        }
        case End::CheckerGone:
            first.reset();
            EXPECT_EQ(ReadAnswer(other), 0) << "closed without a final answer";
            break;
        case End::Killed:
            firstProcess->Kill();
            EXPECT_EQ(ReadAnswer(other), 0) << "closed without a final answer";
            break;
        }
        close(other);
        EXPECT_EQ(second.Wait(), ExitCode(Result::First)) << "it starts in the place of the first, with its text";
        ResetProgramEndForTests();
    }
}

// Whatever a second start waits for, SIGTERM and SIGINT end the wait at once: it gives up (Cancelled,
// nothing handed over) long before any of its time-outs, here a minute each.
TEST(InstanceChecker, ATerminationSignalEndsEveryWaitOfASecondStart)
{
    using Answer = quillet::test::FirstInstanceStand::Answer;
    const struct {
        const char* name;
        Answer answer;
        bool listens;
        int signal;
    } cases[] = {
        {"reaching a first that does not listen, SIGTERM", Answer::Ending, false, SIGTERM},
        {"waiting for the answer of a first, SIGINT", Answer::None, true, SIGINT},
        {"waiting for a first that is ending, SIGTERM", Answer::Ending, true, SIGTERM},
        {"waiting for a first that is ending, SIGINT", Answer::Ending, true, SIGINT},
        {"waiting for the final answer of a first that starts up, SIGTERM", Answer::Held, true, SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quillet::test::TempDir dir;
        quillet::test::FirstInstanceStand first(c.answer, dir.str());
        ASSERT_TRUE(first.Holds());
        if (!c.listens) {
            ASSERT_EQ(unlink(first.Checker().GetSocketPath().c_str()), 0);
        }
        Child second("second", {{"QUILLET_INSTANCE_DIR", dir.str()},
                                {"QUILLET_INSTANCE_ARG", "feed://example.org/waits"},
                                {"QUILLET_INSTANCE_SIGNALS", "1"},
                                {"QUILLET_INSTANCE_CONNECT_MS", "60000"},
                                {"QUILLET_INSTANCE_ACK_MS", "60000"},
                                {"QUILLET_INSTANCE_ENDING_MS", "60000"}});
        ASSERT_TRUE(second.WaitReady()) << "the second start listens for the signals";
        if (c.answer == Answer::Held) {
            ASSERT_TRUE(WaitUntilHeld(first.Checker(), 1)) << "the first holds the second start's text";
        } else if (c.listens) {
            ASSERT_TRUE(first.WaitForText(30000)) << "the second start reached the first";
        }
        ASSERT_EQ(kill(second.Pid(), c.signal), 0);
        EXPECT_EQ(second.Wait(20000), ExitCode(Result::Cancelled));
        EXPECT_LT(second.CheckerMs(), quillet::test::ScaledMs(20000)) << "long before its time-outs";
    }
}

// Several starts while the first ends: once it has, one of them takes the lock and the others hand
// their texts to it, however long their own wait for the end would have lasted.
TEST(InstanceChecker, StartsDuringOneEndHandOverToTheOneThatTakesTheLock)
{
    quillet::test::TempDir dir;
    std::atomic<int> offered{0};
    auto first = std::make_unique<CInstanceChecker>("Quillet", dir.str());
    ASSERT_EQ(first->Start(""), Result::First);
    ASSERT_TRUE(first->RegisterFirstInstance([&](const std::string&) {
        ++offered;
        return false; // ending
    }));
    const std::vector<std::string> texts{"feed://example.org/a", "feed://example.org/b", "feed://example.org/c"};
    std::vector<std::unique_ptr<Child>> starts;
    for (const std::string& text : texts)
        starts.push_back(std::make_unique<Child>(
            "stay", std::map<std::string, std::string>{{"QUILLET_INSTANCE_DIR", dir.str()}, {"QUILLET_INSTANCE_ARG", text}}));
    ASSERT_TRUE(quillet::test::WaitUntil([&] { return offered == 3; })) << "each was told that the first is ending";
    first.reset();

    // Two hand over and end; the third is the first now and has been handed their texts.
    std::vector<int> codes(texts.size(), -1);
    const bool twoEnded = quillet::test::WaitUntil([&] {
        int ended = 0;
        for (size_t i = 0; i < starts.size(); ++i) {
            if (codes[i] < 0)
                codes[i] = starts[i]->Ended();
            ended += codes[i] >= 0;
        }
        return ended == 2;
    });
    ASSERT_TRUE(twoEnded) << "long before their wait of a minute for the end";
    const size_t stays = static_cast<size_t>(std::find(codes.begin(), codes.end(), -1) - codes.begin());
    ASSERT_LT(stays, starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        if (i == stays)
            continue;
        EXPECT_EQ(codes[i], ExitCode(Result::HandedOver)) << texts[i];
        EXPECT_TRUE(quillet::test::WaitUntil([&] { return starts[stays]->Output().find("got " + texts[i] + "\n") != std::string::npos; }))
            << texts[i] << " reached the start that stays: " << starts[stays]->Output();
    }
    EXPECT_NE(starts[stays]->Output().find("first\n"), std::string::npos);
}
