// The credential store against a real Secret Service: a private session bus with a throw-away
// gnome-keyring unlocked by a known password. Skips when the tools are missing or do not answer.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/CredentialStore.h"
#include "platform/Process.h"
#include "support/TestEnvironment.h"

extern char** environ;

using quillet::test::TempDir;

namespace {

pid_t SpawnWithInput(const std::vector<std::string>& argv, const std::string& input)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (!input.empty() && write(fds[1], input.data(), input.size()) < 0)
        pid = pid;
    close(fds[1]);
    return pid;
}

void Stop(pid_t& pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

class CredentialStoreKeyringTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        std::string dbus = CProcess::FindProgram("dbus-daemon");
        std::string keyring = CProcess::FindProgram("gnome-keyring-daemon");
        if (dbus.empty() || keyring.empty()) {
            s_reason = "dbus-daemon or gnome-keyring-daemon is missing";
            return;
        }
        if (const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS"))
            s_oldBus = bus;
        std::string socket = (*s_dir / "bus").string();
        s_bus = SpawnWithInput({dbus, "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket}, "");
        struct stat st {};
        for (int i = 0; i < 250 && stat(socket.c_str(), &st) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (s_bus <= 0 || stat(socket.c_str(), &st) != 0) {
            s_reason = "the private session bus did not start";
            return;
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
        s_keyring = SpawnWithInput({keyring, "--unlock", "--components=secrets", "--foreground"}, "pw\n");
        if (s_keyring <= 0) {
            s_reason = "gnome-keyring-daemon did not start";
            return;
        }
        // Ready when a store answers.
        CCredentialStore probe((*s_dir / "probe").string());
        probe.SetBackend(CCredentialStore::Backend::SecretService);
        probe.SetTimeout(2000);
        for (int i = 0; i < 5 && !probe.Store("probe", "x"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!probe.SecretServiceAnswered())
            s_reason = "the keyring did not answer";
        else
            probe.Erase("probe");
    }

    static void TearDownTestSuite()
    {
        Stop(s_keyring);
        Stop(s_bus);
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
    static inline pid_t s_bus = -1, s_keyring = -1;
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

// Starts a private bus with the given policy and no services started on demand, so nobody owns the
// Secret Service name. Returns the bus's process id, or -1.
pid_t StartBareBus(const TempDir& dir, const std::string& policy)
{
    std::string dbus = CProcess::FindProgram("dbus-daemon");
    if (dbus.empty())
        return -1;
    std::string socket = (dir / "bus").string();
    quillet::test::WriteFile(dir / "bus.conf",
                             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:path=" + socket + "</listen>\n"
                             "<policy context=\"default\">" + policy + "</policy></busconfig>\n");
    pid_t bus = SpawnWithInput({dbus, "--config-file=" + (dir / "bus.conf").string(), "--nofork", "--nopidfile"}, "");
    struct stat st {};
    for (int i = 0; i < 250 && stat(socket.c_str(), &st) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (bus > 0 && stat(socket.c_str(), &st) != 0)
        Stop(bus);
    return bus;
}

TEST(CredentialStoreNoServiceTest, NoSecretServiceOrOneThatNeverAnswersFallsBackToTheFile)
{
    struct Case {
        const char* what;
        const char* policy;
    } cases[] = {
        {"no service", "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"},
        // The bus drops every reply: each call can only end by its time-out.
        {"no answer", "<allow send_destination=\"*\"/><allow own=\"*\"/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        pid_t bus = StartBareBus(dir, c.policy);
        if (bus <= 0)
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
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "the service is asked once";
        EXPECT_FALSE(quillet::test::ReadFile(file).empty()) << "the secret went to the file";

        CCredentialStore strict((dir / "strict").string());
        strict.SetBackend(CCredentialStore::Backend::SecretService);
        strict.SetTimeout(500);
        EXPECT_FALSE(strict.Store("ProxyPassword", "pp")) << "the keyring alone cannot store";
        EXPECT_FALSE(std::filesystem::exists(dir / "strict"));
        Stop(bus);
    }
}
