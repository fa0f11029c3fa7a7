// Process-wide isolation for tests: every test process gets its own HOME and XDG folders under a
// temporary root, so no test reads or writes the real user's configuration, data or documents.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quillet::test {

// Creates the temporary root and points HOME, XDG_*_HOME, XDG_DOCUMENTS_DIR, XDG_RUNTIME_DIR,
// FIREBIRD_LOCK and FIREBIRD_TMP into it; marks the machine online for loopback servers and keeps
// them out of the machine's proxy (no_proxy); keeps
// credentials in the private file (QUILLET_CREDENTIAL_STORE=file) unless the caller chose otherwise.
// Called once by the test mains before any test runs.
void SetUpTestProcess();
// Points HOME and the XDG folders (config, data, cache, documents) at `home`, making them: a
// profile of its own, kept for as long as the caller keeps the folder.
void UseProfileHome(const std::filesystem::path& home);
// What both test mains do first: GoogleTest's flags, the crash handler (support/CrashHandler.h), the
// hang watch (support/HangRecord.h), then SetUpTestProcess. Returns false when the run
// only lists the tests (test discovery), which needs neither isolation nor a display.
bool InitTestProcess(int& argc, char** argv);
// Ends every process left below this one (children, and what they left), then removes the root.
void TearDownTestProcess();
// A process of the machine as /proc gives it: its id, its parent's, its name and its state's letter
// ('T' stopped, 'Z' ended and not yet waited for, ...).
struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    std::string name;
    char state = '?';
};
std::vector<ProcessEntry> ListProcesses();
// Ends every process below this one but those in `keep` (the web processes of window tests, and
// anything a test left running or that was handed to this process when its parent ended): asked
// first, killed when it does not go; one that has to be killed is named on the error output. Returns
// the names of those it ended.
std::vector<std::string> EndChildProcesses(const std::vector<pid_t>& keep = {});

// How many times slower than a quiet machine this one may be: QUILLET_TEST_TIME_FACTOR (default 1;
// values below 1, and what is not a number, are ignored). Every bound of a wait in a test is scaled
// by it, so a busy or small machine can raise it instead of failing.
double TimeFactor();
// A wait's bound scaled by TimeFactor().
std::chrono::milliseconds Scaled(std::chrono::milliseconds bound);
inline int ScaledMs(int ms) { return static_cast<int>(Scaled(std::chrono::milliseconds(ms)).count()); }

// Checks `done` every few milliseconds until it holds or the scaled `bound` has passed; returns
// `done()`. For threads that pump no window events (a window test waits with PumpUntil).
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(30));

// The source tree the tests were built from (its res/ and test data).
const std::string& SourceDir();

// The temporary root of this test process.
const std::filesystem::path& TestRoot();

// A fresh, empty folder under the test root, removed when the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Sets (or, with a null value, removes) an environment variable for the scope and restores the
// previous state when it ends.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};

// Writes bytes to a file, creating parent folders.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

} // namespace quillet::test
