// A refresh killed while it stores: a child process refreshes many channels served on 127.0.0.1
// into a real database and full-text index, through the channel manager and the channel-loaded
// operation, and is killed with SIGKILL while stores are running. The database must then open with
// whole channels only, the index must open, name no item the database lacks and find every item it
// holds, and a second refresh over what is left must store every channel whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "LoadEventSink.h"
#include "channels/FeedLoadHandler.h"
#include "channels/FeedManager.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "platform/HttpClient.h"
#include "support/FeedFixture.h"
#include "support/HttpTestServer.h"
#include "support/SqlExec.h"
#include "support/TestEnvironment.h"

extern char** environ;

using namespace quillet::test;

namespace {

constexpr int kChannels = 60;
constexpr int kItems = 40; // each with one enclosure

// Set in the re-executed test program: "<folder>" of the child's database; the write end of the
// progress pipe and the parent's Firebird lock folder come in the two variables after it.
constexpr const char* kChildFolder = "QUILLET_REFRESH_CRASH_CHILD";
constexpr const char* kChildPipe = "QUILLET_REFRESH_CRASH_PIPE";
constexpr const char* kChildLock = "QUILLET_REFRESH_CRASH_LOCK";

// The channel URLs, one a line, in the child's folder.
constexpr const char* kUrlList = "channels.txt";

std::vector<std::string> ReadLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// The child: subscribes the listed channels in a new database, refreshes them all as the refresh
// thread's periodic refresh does, and writes one byte to the pipe for every finished load. It waits
// for its end, which the parent brings with SIGKILL.
[[noreturn]] void RunRefreshChild(const std::string& folder, int progress)
{
    // The next start of the program uses the same Firebird lock folder as the killed one.
    if (const char* lock = std::getenv(kChildLock); lock && *lock) {
        setenv("FIREBIRD_LOCK", lock, 1);
        setenv("FIREBIRD_TMP", lock, 1);
    }
    HttpGlobalInit();
    CQLTApp app;
    auto database = std::make_unique<CQLTDatabase>(folder, "plovertan");
    database->Open(false);
    app.SetDatabaseManager(std::move(database));
    app.GetSettings().m_appDataFolder = folder;

    IBPP::Database db = app.GetDatabaseManager()->GetDatabase();
    for (const std::string& url : ReadLines(ReadFile(std::filesystem::path(folder) / kUrlList)))
        ExecSql(db, "INSERT INTO Feed (FeedURL, FeedLink, Flags) VALUES (?, ?, ?)", url, url,
                static_cast<int32_t>(FEED_SUBSCRIBED));

    auto sink = LoadEventSink::Install();
    sink->onPost = [progress](unsigned message, WPARAM code, LPARAM) {
        if (message == WM_QLT_TASK_EVENT && code == NOTIFY_FEED_UPDATED)
            (void)!write(progress, "s", 1);
    };
    static CFeedManager manager(nullptr); // never destroyed: the process ends by the kill
    static CFeedLoadHandler handler(manager);
    manager.Initialize();
    manager.SetLoadHandler(&handler);
    manager.RefreshAllFeeds(db, 0);
    for (;;)
        pause();
}

// In the re-executed program the child runs in place of the tests, after the test main has set up
// wx and an isolated environment of its own.
class RefreshChildEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* folder = std::getenv(kChildFolder);
        const char* pipe = std::getenv(kChildPipe);
        if (!folder || !pipe)
            return;
        try {
            RunRefreshChild(folder, std::atoi(pipe));
        } catch (const CException& e) {
            std::fprintf(stderr, "refresh child: %s\n", e.GetMessage().c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "refresh child: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "refresh child: unknown failure\n");
        }
        std::_Exit(3);
    }
};
const auto* const g_childEnvironment = ::testing::AddGlobalTestEnvironment(new RefreshChildEnvironment);

// The child process, started on the channels written to `folder`.
class RefreshChild {
public:
    explicit RefreshChild(const std::filesystem::path& folder)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_progress = fds[0];
        // Everything the child needs is made before the fork: it only executes the test program.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        env.push_back(std::string(kChildFolder) + "=" + folder.string());
        env.push_back(std::string(kChildPipe) + "=" + std::to_string(fds[1]));
        env.push_back(std::string(kChildLock) + "=" + (std::getenv("FIREBIRD_LOCK") ? std::getenv("FIREBIRD_LOCK") : ""));
        env.push_back("TMPDIR=" + (folder / "tmp").string()); // the child's own test root goes there
        std::filesystem::create_directories(folder / "tmp");
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=RefreshCrashTest.*";
        char* argv[] = {const_cast<char*>(exe.c_str()), filter.data(), nullptr};

        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            execve(exe.c_str(), argv, envp.data());
            _exit(127);
        }
        close(fds[1]);
    }
    ~RefreshChild()
    {
        Kill();
        if (m_progress >= 0)
            close(m_progress);
    }

    // Waits until `count` loads have finished; false when the child ended or the bound passed first.
    // A child starts a program of its own and creates a database before it loads: on a busy machine
    // that alone can take long, so the bound is generous.
    bool WaitForStores(int count)
    {
        const auto deadline = std::chrono::steady_clock::now() + Scaled(std::chrono::minutes(3));
        while (m_stored < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{m_progress, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char bytes[64];
            const ssize_t n = read(m_progress, bytes, sizeof bytes);
            if (n <= 0)
                return false; // the child is gone
            m_stored += static_cast<int>(n);
        }
        return true;
    }
    // Kills the child and waits for it; true when the kill ended it (it did not end by itself).
    bool Kill()
    {
        if (m_pid <= 0)
            return false;
        kill(m_pid, SIGKILL);
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        // The loads reported done before the kill.
        char bytes[64];
        for (ssize_t n; (n = read(m_progress, bytes, sizeof bytes)) > 0;)
            m_stored += static_cast<int>(n);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
    bool Started() const { return m_pid > 0 && m_progress >= 0; }
    // The child has not ended (looked at without reaping it).
    bool Running() const
    {
        siginfo_t info{};
        return m_pid > 0 && waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }
    // The loads that have reported done (after Kill: all of them).
    int Stored() const { return m_stored; }

private:
    pid_t m_pid = -1;
    int m_progress = -1;
    int m_stored = 0;
};

// The database and index of a folder, opened as the program's next start opens them.
class Reopened {
public:
    explicit Reopened(const std::string& folder)
    {
        auto manager = std::make_unique<CQLTDatabase>(folder, "plovertan");
        manager->Open(false);
        app.SetDatabaseManager(std::move(manager));
        app.GetSettings().m_appDataFolder = folder;
    }
    ~Reopened() { app.GetDatabaseManager()->Close(); }
    CQLTDatabase& Manager() { return *app.GetDatabaseManager(); }
    IBPP::Database Db() { return Manager().GetDatabase(); }

    CQLTApp app;
};

template <class... Args>
int32_t Count(const IBPP::Database& db, const std::string& sql, const Args&... args)
{
    return QueryValue<int32_t>(db, sql, -1, args...);
}

// What the stored rows say: channels with a refresh stamp, and every way a channel can be less
// than whole. Returns the number of stamped channels.
int CheckWholeChannels(Reopened& data)
{
    IBPP::Database db = data.Db();
    const int stamped = Count(db, "SELECT COUNT(*) FROM Feed WHERE LastRefreshTime IS NOT NULL");
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM Feed"), kChannels);

    // A stamped channel has all its items and enclosures; an unstamped one has none.
    const std::vector<std::string> partial = QueryColumn(
        db, "SELECT f.FeedURL FROM Feed f WHERE"
            " (SELECT COUNT(*) FROM Item i WHERE i.FeedURL = f.FeedURL) <>"
            "   CASE WHEN f.LastRefreshTime IS NULL THEN 0 ELSE ? END"
            " OR (SELECT COUNT(*) FROM Enclosure e WHERE e.FeedURL = f.FeedURL) <>"
            "   CASE WHEN f.LastRefreshTime IS NULL THEN 0 ELSE ? END",
        static_cast<int32_t>(kItems), static_cast<int32_t>(kItems));
    EXPECT_TRUE(partial.empty()) << partial.size() << " channels stored in part, the first " << partial.front();

    // Nothing without its owner; the totals agree with the whole channels.
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM Item i WHERE NOT EXISTS"
                        " (SELECT 1 FROM Feed f WHERE f.FeedURL = i.FeedURL)"),
              0);
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM Enclosure e WHERE NOT EXISTS"
                        " (SELECT 1 FROM Item i WHERE i.FeedURL = e.FeedURL AND i.ItemGUID = e.ItemGUID)"),
              0);
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM Item"), stamped * kItems);
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM Enclosure"), stamped * kItems);

    // The index names no item the database lacks, and no item twice. Every generated item's title
    // holds the word "Episode", so the search reaches every document of the index.
    const std::vector<std::string> stored = QueryColumn(db, "SELECT ItemID FROM Item");
    const std::set<std::string> rows(stored.begin(), stored.end());
    std::map<std::string, int> indexed;
    for (const std::string& key : data.Manager().GetIndex().Search("Title:episode"))
        ++indexed[key];
    int strays = 0, twice = 0;
    for (const auto& [key, n] : indexed) {
        strays += !rows.count(key);
        twice += n > 1;
    }
    EXPECT_EQ(strays, 0) << "index entries of items the database does not hold";
    EXPECT_EQ(twice, 0) << "items indexed more than once";
    return stamped;
}

// The channels as the program's next start loads them: each with the counts the counting query
// gives, which must agree with its rows.
void CheckCounts(CFeedManager& manager, Reopened& data, const std::vector<std::string>& urls)
{
    IBPP::Database db = data.Db();
    for (const std::string& url : urls) {
        CFeed* feed = manager.GetFeed(db, url, FEED_KIND_CHANNEL);
        ASSERT_NE(feed, nullptr) << url;
        const int32_t items = Count(db, "SELECT COUNT(*) FROM Item WHERE FeedURL = ?", url);
        EXPECT_EQ(feed->ItemCount, items) << url;
        EXPECT_EQ(feed->EnclosureCount, items) << url;
        EXPECT_EQ(feed->UnreadItemCount, items) << url;
    }
}

class RefreshCrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < kChannels; ++i) {
            const std::string name = "channel" + std::to_string(i);
            server.Serve("/" + name + ".xml", {.body = MakeRssChannel(name, kItems), .contentType = "text/xml"});
            urls.push_back(server.Url("/" + name + ".xml"));
        }
    }

    HttpTestServer server;
    std::vector<std::string> urls;
};

TEST_F(RefreshCrashTest, KilledWhileStoringLeavesWholeChannelsAndTheNextRefreshStoresAll)
{
    // When to kill: after this many finished loads, and this much later (microseconds).
    struct Round {
        int storedLoads;
        int delayUs;
    } rounds[] = {{1, 0}, {6, 700}, {18, 2500}, {36, 0}};

    std::string list;
    for (const std::string& url : urls)
        list += url + "\n";
    int interrupted = 0;
    for (const Round& round : rounds) {
        SCOPED_TRACE("killed after " + std::to_string(round.storedLoads) + " loads + " +
                     std::to_string(round.delayUs) + " us");
        TempDir folder;
        WriteFile(folder / kUrlList, list);
        int done = 0;
        {
            RefreshChild child(folder.path());
            ASSERT_TRUE(child.Started());
            ASSERT_TRUE(child.WaitForStores(round.storedLoads))
                << "the child stored " << child.Stored() << " channels and " << (child.Running() ? "is still running" : "ended");
            if (round.delayUs)
                std::this_thread::sleep_for(std::chrono::microseconds(round.delayUs));
            ASSERT_TRUE(child.Kill()) << "the child ended by itself";
            done = child.Stored();
        }

        // The killed run never closed the database: the next start checks the file before using it.
        EXPECT_TRUE(std::filesystem::exists(folder / (std::string(CQLTDatabase::kFileName) + CQLTDatabase::kInUseSuffix)));
        Reopened data(folder.str());
        const int stamped = CheckWholeChannels(data);
        EXPECT_GE(stamped, done);
        interrupted += stamped < kChannels;
        // Every item the killed run committed to the database is found by a search, also those whose
        // documents the index had not written yet: the start after the kill adds them.
        EXPECT_EQ(data.Manager().GetIndex().CountHits("Title:episode"), stamped * kItems);

        // The next start: the channels load with their counts, and a refresh of all stores every
        // channel whole.
        auto sink = LoadEventSink::Install();
        {
            CFeedManager manager(nullptr);
            CFeedLoadHandler handler(manager);
            manager.Initialize();
            EXPECT_EQ(manager.GetFeedCount(), static_cast<size_t>(kChannels));
            CheckCounts(manager, data, urls);
            manager.SetLoadHandler(&handler);
            manager.RefreshAllFeeds(data.Db(), 0);
            // Stores that meet rows the killed run left behind can wait out the engine's deadlock time-out
            // (10 s) before they go on: the wait allows for a few of those.
            EXPECT_TRUE(sink->WaitFor(WM_QLT_TASK_EVENT, NOTIFY_FEED_UPDATED, kChannels, 90000));
            manager.Shutdown();
            for (const LoadEvent& e : sink->Events()) {
                if (e.message == WM_QLT_TASK_EVENT && e.code == NOTIFY_FEED_UPDATED) {
                    EXPECT_EQ(e.errorText, "") << e.url;
                }
            }
            CheckCounts(manager, data, urls);
        }
        LoadEventSink::Uninstall();
        EXPECT_EQ(ReadFile(folder / "Quillet.log"), "") << "failures the refresh reported";
        EXPECT_EQ(CheckWholeChannels(data), kChannels);
        // After the second refresh every item the database holds is in the index, once.
        EXPECT_EQ(data.Manager().GetIndex().CountHits("Title:episode"), kChannels * kItems);
    }
    EXPECT_GT(interrupted, 0) << "no kill came before the refresh had stored every channel";
}

} // namespace
