// The credential store against a real Secret Service: a private session bus with a throw-away
// gnome-keyring unlocked by a known password. Skips when the tools are missing or do not answer.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "platform/CredentialStore.h"
#include "platform/Process.h"
#include "support/TestEnvironment.h"

using quillet::test::TempDir;

namespace {

// A daemon for the length of a test: its own process group, output to a log file (never to the
// test's own output, which the test runner reads until every holder has closed it), and killed with
// the test process however that ends (PR_SET_PDEATHSIG). Ending it ends its whole group.
class Daemon {
public:
    Daemon() = default;
    Daemon(const std::vector<std::string>& argv, const std::string& input, const std::string& log)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            dup2(fds[0], 0);
            dup2(out, 1);
            dup2(out, 2);
            closefrom(3);
            execv(args[0], args.data());
            _exit(127);
        }
        close(fds[0]);
        if (m_pid > 0) {
            setpgid(m_pid, m_pid); // both sides, so the group exists before either goes on
            if (!input.empty() && write(fds[1], input.data(), input.size()) < 0)
                Stop();
        }
        close(fds[1]);
    }
    ~Daemon() { Stop(); }
    Daemon(Daemon&& other) noexcept : m_pid(std::exchange(other.m_pid, -1)) {}
    Daemon& operator=(Daemon&& other) noexcept
    {
        if (this != &other) {
            Stop();
            m_pid = std::exchange(other.m_pid, -1);
        }
        return *this;
    }

    bool Running() const { return m_pid > 0; }
    // Asks the group to end, waits a while for the daemon, then kills what is left of the group.
    void Stop()
    {
        if (m_pid <= 0)
            return;
        kill(-m_pid, SIGTERM);
        bool ended = quillet::test::WaitUntil([&] { return waitpid(m_pid, nullptr, WNOHANG) == m_pid; },
                                              std::chrono::seconds(10));
        kill(-m_pid, SIGKILL);
        if (!ended)
            waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

// Starts a private session bus with the given policy. It starts no services on demand: only the
// daemons a test starts itself answer on it, and none is left running by the bus.
Daemon StartBus(const TempDir& dir, const std::string& policy)
{
    std::string dbus = CProcess::FindProgram("dbus-daemon");
    if (dbus.empty())
        return {};
    std::string socket = (dir / "bus").string();
    quillet::test::WriteFile(dir / "bus.conf",
                             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:path=" + socket + "</listen>\n"
                             "<policy context=\"default\">" + policy + "</policy></busconfig>\n");
    Daemon bus({dbus, "--config-file=" + (dir / "bus.conf").string(), "--nofork", "--nopidfile"}, "",
               (dir / "bus.log").string());
    if (!quillet::test::WaitUntil([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(10)))
        bus.Stop();
    return bus;
}

const char kOpenPolicy[] =
    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>";

class CredentialStoreKeyringTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        std::string keyring = CProcess::FindProgram("gnome-keyring-daemon");
        if (keyring.empty()) {
            s_reason = "gnome-keyring-daemon is missing";
            return;
        }
        if (const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS"))
            s_oldBus = bus;
        s_bus = StartBus(*s_dir, kOpenPolicy);
        if (!s_bus.Running()) {
            s_reason = "the private session bus did not start";
            return;
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (*s_dir / "bus").string()).c_str(), 1);
        s_keyring = Daemon({keyring, "--unlock", "--components=secrets", "--foreground"}, "pw\n",
                           (*s_dir / "keyring.log").string());
        if (!s_keyring.Running()) {
            s_reason = "gnome-keyring-daemon did not start";
            return;
        }
        // Ready when a store answers (the daemon takes the service's name once it has started).
        CCredentialStore probe((*s_dir / "probe").string());
        probe.SetBackend(CCredentialStore::Backend::SecretService);
        probe.SetTimeout(quillet::test::ScaledMs(2000));
        quillet::test::WaitUntil([&] { return probe.Store("probe", "x"); }, std::chrono::seconds(20));
        if (!probe.SecretServiceAnswered())
            s_reason = "the keyring did not answer";
        else
            probe.Erase("probe");
    }

    static void TearDownTestSuite()
    {
        s_keyring.Stop();
        s_bus.Stop();
        if (s_oldBus.empty())
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            setenv("DBUS_SESSION_BUS_ADDRESS", s_oldBus.c_str(), 1);
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        if (!s_reason.empty())
            GTEST_SKIP() << s_reason;
    }

    static inline TempDir* s_dir = nullptr;
    static inline Daemon s_bus, s_keyring;
    static inline std::string s_reason, s_oldBus;
};

} // namespace

TEST_F(CredentialStoreKeyringTest, SecretsLiveInTheKeyringNotInTheFile)
{
    std::string file = (*s_dir / "credentials").string();
    CCredentialStore store(file);
    store.SetBackend(CCredentialStore::Backend::Automatic);

    // A secret that went to the file while the keyring was away moves to the keyring on its next write.
    {
        CCredentialStore offline(file);
        offline.SetBackend(CCredentialStore::Backend::File);
        ASSERT_TRUE(offline.Store("QuilletPassword", "old"));
    }
    EXPECT_EQ(store.Lookup("QuilletPassword"), "old");
    ASSERT_TRUE(store.Store("QuilletPassword", "HASH-1"));
    EXPECT_TRUE(store.SecretServiceAnswered());
    EXPECT_EQ(quillet::test::ReadFile(file).find("UXVpbGxldFBhc3N3b3Jk"), std::string::npos)
        << "no copy stays in the file";

    CCredentialStore keyringOnly((*s_dir / "unused").string());
    keyringOnly.SetBackend(CCredentialStore::Backend::SecretService);
    EXPECT_EQ(keyringOnly.Lookup("QuilletPassword"), "HASH-1");
    EXPECT_FALSE(std::filesystem::exists(*s_dir / "unused"));

    EXPECT_TRUE(store.Erase("QuilletPassword"));
    EXPECT_FALSE(keyringOnly.Lookup("QuilletPassword"));
}

TEST(CredentialStoreNoServiceTest, NoSecretServiceOrOneThatNeverAnswersFallsBackToTheFile)
{
    struct Case {
        const char* what;
        const char* policy;
    } cases[] = {
        {"no service", kOpenPolicy},
        // The bus drops every reply: each call can only end by its time-out.
        {"no answer", "<allow send_destination=\"*\"/><allow own=\"*\"/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Daemon bus = StartBus(dir, c.policy);
        if (!bus.Running())
            GTEST_SKIP() << "no private bus";
        quillet::test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "bus").string()).c_str());

        std::string file = (dir / "credentials").string();
        CCredentialStore store(file);
        store.SetBackend(CCredentialStore::Backend::Automatic);
        store.SetTimeout(500);
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(store.Store("ProxyPassword", "pp"));
        EXPECT_EQ(store.Lookup("ProxyPassword"), "pp");
        EXPECT_FALSE(store.SecretServiceAnswered());
        EXPECT_LT(std::chrono::steady_clock::now() - start, quillet::test::Scaled(std::chrono::seconds(3)))
            << "the service is asked once";
        EXPECT_FALSE(quillet::test::ReadFile(file).empty()) << "the secret went to the file";

        CCredentialStore strict((dir / "strict").string());
        strict.SetBackend(CCredentialStore::Backend::SecretService);
        strict.SetTimeout(500);
        EXPECT_FALSE(strict.Store("ProxyPassword", "pp")) << "the keyring alone cannot store";
        EXPECT_FALSE(std::filesystem::exists(dir / "strict"));
        bus.Stop();
    }
}
