#include "support/TestEnvironment.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace quillet::test {
namespace {
fs::path g_root;
std::atomic<unsigned> g_counter{0};
} // namespace

void SetUpTestProcess()
{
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
    setenv("HOME", dir("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir("home/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", dir("home/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", dir("home/.cache").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", dir("home/Documents").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir("runtime").c_str(), 1);
    setenv("FIREBIRD_LOCK", dir("firebird").c_str(), 1);
    setenv("FIREBIRD_TMP", dir("firebird").c_str(), 1);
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
    SetUpTestProcess();
    return true;
}

void TearDownTestProcess()
{
    if (!g_root.empty() && !std::getenv("QUILLET_KEEP_TEST_ROOT")) {
        std::error_code ec;
        fs::remove_all(g_root, ec);
    }
}

const fs::path& TestRoot() { return g_root; }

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
