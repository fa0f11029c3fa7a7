#include "support/TestEnvironment.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/CrashHandler.h"
#include "support/HangRecord.h"

namespace fs = std::filesystem;

namespace quillet::test {
namespace {
fs::path g_root;
std::atomic<unsigned> g_counter{0};

// The processes whose parent is this one, with their names, but those in `keep`.
std::vector<std::pair<pid_t, std::string>> Children(const std::vector<pid_t>& keep = {})
{
    std::vector<std::pair<pid_t, std::string>> children;
    for (const ProcessEntry& p : ListProcesses())
        if (p.parent == getpid() && std::find(keep.begin(), keep.end(), p.pid) == keep.end())
            children.emplace_back(p.pid, p.name);
    return children;
}

void ReapEnded()
{
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

} // namespace

std::vector<ProcessEntry> ListProcesses()
{
    std::vector<ProcessEntry> processes;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
        // (Read with plain calls: a process that ends meanwhile fails the read, which a stream throws.)
        char buffer[1024];
        const int fd = open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t n = fd >= 0 ? read(fd, buffer, sizeof buffer - 1) : -1;
        if (fd >= 0)
            close(fd);
        if (n <= 0)
            continue;
        buffer[n] = '\0';
        const std::string stat(buffer, static_cast<size_t>(n));
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
            continue;
        processes.push_back({static_cast<pid_t>(std::stol(name)), static_cast<pid_t>(std::atol(buffer + close + 4)),
                             stat.substr(open + 1, close - open - 1), stat[close + 2]});
    }
    return processes;
}

std::vector<std::string> EndChildProcesses(const std::vector<pid_t>& keep)
{
    std::vector<std::string> ended;
    for (int round = 0; round < 5; ++round) {
        ReapEnded();
        auto children = Children(keep);
        if (children.empty())
            break;
        for (const auto& [pid, name] : children) {
            ended.push_back(name);
            kill(pid, SIGTERM);
        }
        WaitUntil([&] { ReapEnded(); return Children(keep).empty(); }, std::chrono::seconds(10));
        for (const auto& [pid, name] : Children(keep)) {
            std::fprintf(stderr, "test process: killing %s (%d), which did not end when asked\n", name.c_str(), pid);
            kill(pid, SIGKILL);
        }
    }
    ReapEnded();
    return ended;
}

void UseProfileHome(const fs::path& home)
{
    auto dir = [&](const char* name) {
        fs::path p = name[0] ? home / name : home;
        fs::create_directories(p);
        fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
        return p.string();
    };
    setenv("HOME", dir("").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir(".config").c_str(), 1);
    setenv("XDG_DATA_HOME", dir(".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", dir(".cache").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", dir("Documents").c_str(), 1);
}

void SetUpTestProcess()
{
    // Processes that a test's children leave when they end come to this process instead of the
    // system's first process, so that TearDownTestProcess ends them too.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::string tmpl = (fs::temp_directory_path() / "quillet-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot create the test root");
    g_root = tmpl;
    auto dir = [](const char* name) {
        fs::path p = g_root / name;
        fs::create_directories(p);
        fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
        return p.string();
    };
    UseProfileHome(g_root / "home");
    setenv("XDG_RUNTIME_DIR", dir("runtime").c_str(), 1);
    setenv("FIREBIRD_LOCK", dir("firebird").c_str(), 1);
    setenv("FIREBIRD_TMP", dir("firebird").c_str(), 1);
    // GStreamer (the player, and WebKit's web processes) keeps what it found of its plug-ins in the
    // user's cache folder, which every test process makes anew: without a cache it runs its scanner over
    // every plug-in at its start, seconds of processor time for each window test. The test programs share
    // one beside themselves (GStreamer writes it whole under another name and renames it, and checks it
    // against the plug-ins it finds).
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec)
        setenv("GST_REGISTRY", (self.parent_path() / "gstreamer-registry.bin").c_str(), 0);
    // Loopback servers count as being online, and are never reached through the machine's proxy.
    setenv("QUILLET_ONLINE", "1", 1);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    // Secrets go to the private file under the test root, never to a desktop keyring (which may
    // wait on a password prompt); a keyring test sets this itself before the process starts.
    setenv("QUILLET_CREDENTIAL_STORE", "file", 0);
}

bool InitTestProcess(int& argc, char** argv)
{
    // InitGoogleTest consumes the flag, so look before it runs.
    bool listOnly = false;
    for (int i = 1; i < argc; ++i)
        listOnly = listOnly || std::string_view(argv[i]) == "--gtest_list_tests";
    ::testing::InitGoogleTest(&argc, argv);
    if (listOnly)
        return false;
    InstallCrashHandler();
    WatchForHang();
    SetUpTestProcess();
    return true;
}

void TearDownTestProcess()
{
    EndChildProcesses();
    if (!g_root.empty() && !std::getenv("QUILLET_KEEP_TEST_ROOT")) {
        std::error_code ec;
        fs::remove_all(g_root, ec);
    }
}

const fs::path& TestRoot() { return g_root; }

double TimeFactor()
{
    static const double factor = [] {
        const char* text = std::getenv("QUILLET_TEST_TIME_FACTOR");
        char* end = nullptr;
        double value = text ? std::strtod(text, &end) : 1.0;
        return text && end != text && *end == '\0' && value >= 1.0 && value <= 1000.0 ? value : 1.0;
    }();
    return factor;
}

std::chrono::milliseconds Scaled(std::chrono::milliseconds bound)
{
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(bound.count() * TimeFactor()));
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + Scaled(bound);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TempDir::TempDir()
{
    m_path = g_root / ("tmp-" + std::to_string(getpid()) + "-" + std::to_string(g_counter++));
    fs::remove_all(m_path);
    fs::create_directories(m_path);
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name)
{
    if (const char* old = std::getenv(name)) {
        m_old = old;
        m_had = true;
    }
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_had)
        setenv(m_name.c_str(), m_old.c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string& SourceDir()
{
    static const std::string dir = QUILLET_SOURCE_DIR;
    return dir;
}

} // namespace quillet::test
