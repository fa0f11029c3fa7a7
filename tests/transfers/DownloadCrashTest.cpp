// Downloads survive a crash of the program. A child process runs the transfer side as the program
// builds it (database, download manager, library, the enclosure download policy of a channel, and the
// document's storing of rows on every transfer event) and downloads three HTTP files from a trickling
// loopback server and one BitTorrent payload from a loopback seeder. The test kills it with SIGKILL
// once some bytes have arrived, then starts the transfer side again over the same database and
// folders as the program's start-up does, lets every download finish and checks the files, the
// requests that resumed them, the Download and Library rows, and that nothing else was left behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "DownloadFixture.h"
#include "core/FileUtils.h"
#include "core/Sha1Digest.h"
#include "support/SqlExec.h"
#include "support/TorrentSeeder.h"
#include "transfers/DownloadManager.h"
#include "transfers/DownloadPolicy.h"
#include "transfers/HTTPDownload.h"
#include "transfers/LibraryManager.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace quillet::test;

namespace {

constexpr const char* kChildVariable = "QUILLET_DOWNLOAD_CRASH_CHILD";
constexpr const char* kFeed = "http://shows.example/crash-feed";
constexpr const char* kPassword = "plovertan";

// What the child needs to know, as "key value" lines of a file.
struct Plan {
    std::string database; // the application-data folder of the database
    std::string media;    // holds Videos, Music, Torrents and Data
    int btPort = 0;       // the first of ten listening ports
    int torrentRate = 0;  // TorrentMaxDownloadRate, KiB/s

    void Write(const fs::path& file) const
    {
        std::ostringstream out;
        out << "database " << database << "\nmedia " << media << "\nbtPort " << btPort << "\ntorrentRate "
            << torrentRate << "\n";
        WriteFile(file, out.str());
    }
    static Plan Read(const fs::path& file)
    {
        Plan plan;
        std::istringstream in(ReadFile(file));
        std::string key;
        while (in >> key) {
            if (key == "database")
                in >> plan.database;
            else if (key == "media")
                in >> plan.media;
            else if (key == "btPort")
                in >> plan.btPort;
            else if (key == "torrentRate")
                in >> plan.torrentRate;
        }
        return plan;
    }
};

// The program's settings for the plan's folders and ports; the rest keep their defaults
// (MaxDownloads 2: of four downloads two wait in the queue).
void ApplyPlan(CQLTSettings& settings, const Plan& plan)
{
    const fs::path media(plan.media);
    settings.m_videoFolder = (media / "Videos").string();
    settings.m_audioFolder = (media / "Music").string();
    settings.m_torrentsFolder = (media / "Torrents").string();
    settings.m_dataFolder = (media / "Data").string();
    for (const char* folder : {"Videos", "Music", "Torrents", "Data"})
        fs::create_directories(media / folder);
    settings.SetInt("ProxyType", 1);
    settings.SetInt("BtLoPort", plan.btPort);
    settings.SetInt("BtHiPort", plan.btPort + 9);
    for (const char* key : {"BtMaxDownloadRate", "BtMaxUploadRate", "TorrentMaxUploadRate"})
        settings.SetInt(key, 0); // unlimited: the torrent's own limit decides
    settings.SetInt("TorrentMaxDownloadRate", plan.torrentRate);
    settings.SetInt("AutoResumeDownloadsOnStartup", 1);
}

// The transfer side of the program: the download manager, the library and the enclosure download
// policy, started as the program's start-up starts them, and the document's part in what the
// transfers post - on a thread of its own, as the user-interface thread would: every transfer event
// stores the download's row, a download that kept its folder or finished also the Library rows of
// its files.
class TransferSide : public IMainWindowSink {
public:
    explicit TransferSide(CQLTDatabase& database) : m_database(database)
    {
        m_events = std::thread([this] { HandleEvents(); });
    }
    ~TransferSide() override { StopEvents(); }

    // The transfer manager, then the library; with AutoResumeDownloadsOnStartup, the interrupted
    // downloads are queued again.
    void Start()
    {
        IBPP::Database db = m_database.GetDatabase();
        manager.Initialize(db);
        library.LoadItems(db, DEFAULT_LIBRARY_NAME);
        CQLTApp* app = GetQLTApp();
        if (app && app->GetSettings().GetInt("AutoResumeDownloadsOnStartup", 0) != 0)
            manager.ResumeDownloads(db);
    }
    // The program's close: the events posted so far are handled, then the manager shuts down.
    void Close()
    {
        StopEvents();
        manager.Shutdown(m_database.GetDatabase());
    }

    bool Post(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_QLT_TASK_EVENT)
            return false;
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stopping)
            return false;
        m_queue.push_back({static_cast<unsigned>(wParam), lParam});
        m_signal.notify_all();
        return true;
    }
    LRESULT Send(unsigned, WPARAM, LPARAM) override { return 0; }

    CDownloadManager manager;
    CLibraryManager library{[this](const IBPP::Database& db, const std::string& url) {
        return manager.LookupDownload(db, url, true);
    }};
    CDownloadPolicy policy{manager, library};

private:
    void StopEvents()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stopping = true;
            m_signal.notify_all();
        }
        if (m_events.joinable())
            m_events.join();
    }
    void HandleEvents()
    {
        for (;;) {
            std::pair<unsigned, LPARAM> event;
            {
                std::unique_lock<std::mutex> guard(m_lock);
                m_signal.wait(guard, [this] { return m_stopping || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                event = m_queue.front();
                m_queue.pop_front();
            }
            Handle(event.first, event.second);
        }
    }
    void Handle(unsigned code, LPARAM object)
    {
        if (code == NOTIFY_LIBRARY_ITEMS_ADDED) {
            delete reinterpret_cast<std::vector<CLibraryItem*>*>(object);
            return;
        }
        if ((code < NOTIFY_DOWNLOAD_STARTED || code > NOTIFY_DOWNLOAD_ERROR) && code != NOTIFY_DOWNLOAD_UPDATED)
            return;
        auto* download = reinterpret_cast<CDownload*>(object);
        try {
            IBPP::Database db = m_database.GetDatabase();
            if (code == NOTIFY_DOWNLOAD_CHANGED) {
                manager.UpdateDownload(db, download);
                return;
            }
            IBPP::Transaction tr = NewWriteTransaction(db);
            tr->Start();
            manager.SaveDownload(db, tr, download);
            if (code == NOTIFY_DOWNLOAD_UPDATED || code == NOTIFY_DOWNLOAD_COMPLETE)
                library.FollowDownloadFiles(db, tr, download);
            if (code == NOTIFY_DOWNLOAD_COMPLETE) {
                std::vector<CLibraryItem*> items;
                library.GetDownloadItems(download, items);
                for (CLibraryItem* item : items)
                    library.SaveItem(db, tr, item);
            }
            tr->Commit();
        } catch (...) {
            // as the document: the row is stored again at the next change
        }
    }

    CQLTDatabase& m_database;
    std::mutex m_lock;
    std::condition_variable m_signal;
    std::deque<std::pair<unsigned, LPARAM>> m_queue;
    bool m_stopping = false;
    std::thread m_events;
};

// The child: the program from its start until it is killed. Its channel's enclosures are queued
// (download mode 3), as "Download All Channel Media" does.
[[noreturn]] void RunChild(const fs::path& planFile)
{
    const fs::path failure = planFile.parent_path() / "child-failure";
    try {
        // The child's own test root, for the parent to remove.
        WriteFile(planFile.parent_path() / "child-root", TestRoot().string());
        Plan plan = Plan::Read(planFile);
        if (!InitializeContentTypes().empty())
            throw std::runtime_error("no content types");
        CQLTApp app;
        ApplyPlan(app.GetSettings(), plan);
        // The program's database manager, as its start-up makes it.
        app.SetDatabaseManager(std::make_unique<CQLTDatabase>(plan.database, kPassword));
        CQLTDatabase& database = *app.GetDatabaseManager();
        database.Open(false);
        auto side = std::make_shared<TransferSide>(database);
        SetMainWindowSink(side);
        side->Start();
        side->policy.UpdateLibraryItems(database.GetDatabase(), kFeed, 3);
        WriteFile(planFile.parent_path() / "child-queued", "1"); // every enclosure is queued now
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1)); // until the parent kills it
    } catch (const std::exception& e) {
        WriteFile(failure, e.what());
    } catch (...) {
        WriteFile(failure, "unknown failure");
    }
    std::_Exit(3);
}

class DownloadCrashChild : public ::testing::Test {
    void TestBody() override { RunChild(std::getenv(kChildVariable)); }
};

// The re-executed test program runs only the child, as a test of its own (so that it starts like
// every test, after the test process's set-up); ordinary runs do not know it.
const bool g_childRegistered = [] {
    if (std::getenv(kChildVariable))
        ::testing::RegisterTest("DownloadCrashChild", "RunsUntilKilled", nullptr, nullptr, __FILE__, __LINE__,
                                []() -> ::testing::Test* { return new DownloadCrashChild; });
    return true;
}();

// One served file of the channel.
struct Served {
    std::string path;        // on the loopback server
    std::string type;        // the enclosure's content type
    int64_t size;
    unsigned seed;
    bool etag;               // its version is an ETag (else a Last-Modified date)
};

const Served kHttpFiles[] = {
    {"/a.mp4", "video/mp4", 3 << 20, 1, true},
    {"/b.mp3", "audio/mpeg", 2 << 20, 2, false},
    {"/c.mp4", "video/mp4", 1 << 20, 3, false},
};
constexpr int64_t kTorrentSize = 2 << 20;

class DownloadCrashTest : public DownloadFixture {
protected:
    void SetUp() override
    {
        DownloadFixture::SetUp();
        WriteGeneratedFile((m_seedDir / "episode.mp4").string(), kTorrentSize, 9);
        m_torrent = MakeTorrent((m_seedDir / "episode.mp4").string(), m_server.Url("/announce"), 65536);
        m_seeder = std::make_unique<TorrentSeeder>(m_torrent, m_seedDir.str());
        m_server.Serve("/announce", {.body = TrackerAnswer(m_seeder->Port())});
        m_server.Serve("/episode.torrent", {.body = m_torrent, .contentType = "application/x-bittorrent"});
        m_btPort = HttpTestServer::DeadPort();
    }

    static std::string Version(const Served& file, int generation)
    {
        return file.etag ? "\"v" + std::to_string(generation) + "-" + std::to_string(file.seed) + "\""
                         : "Mon, 14 Dec 2026 0" + std::to_string(generation) + ":00:00 GMT";
    }
    static std::string Body(const Served& file, int generation)
    {
        return GeneratedBytes(file.size, file.seed + 100 * static_cast<unsigned>(generation));
    }
    // Serves the file's given version, slowly or at full speed.
    void ServeFile(const std::string& prefix, const Served& file, int generation, bool slow)
    {
        HttpTestRoute route{.body = Body(file, generation), .contentType = file.type};
        (file.etag ? route.etag : route.lastModified) = Version(file, generation);
        if (slow) {
            route.trickleBytes = 32 * 1024;
            route.trickleIntervalMs = 10;
        }
        m_server.Serve(prefix + file.path, route);
    }

    // The channel with one item per file, the torrent's the newest, in a new database.
    void StoreChannel(CQLTDatabase& database, const std::string& prefix)
    {
        IBPP::Database db = database.GetDatabase();
        ExecSql(db, "INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES(?, ?, 'Shows')", std::string(kFeed),
                std::string(kFeed));
        int day = 10;
        auto add = [&](const std::string& url, const std::string& type, int64_t length) {
            const std::string guid = "episode-" + std::to_string(day);
            ExecSql(db,
                    "INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, PubDate) VALUES(?, ?, ?, "
                    "'http://shows.example/item', 'Episode', '2026-01-" + std::to_string(day) + " 12:00:00')",
                    MakeItemID(kFeed, guid), std::string(kFeed), guid);
            ExecSql(db,
                    "INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType, "
                    "ContentLength) VALUES(?, ?, ?, ?, ?, ?)",
                    MakeEnclosureID(guid, url), std::string(kFeed), guid, url, type, length);
            --day;
        };
        add(m_server.Url("/episode.torrent"), "application/x-bittorrent", static_cast<int64_t>(m_torrent.size()));
        for (const Served& file : kHttpFiles)
            add(m_server.Url(prefix + file.path), file.type, file.size);
    }

    // Where the transfer of a served file writes (its part) and what it becomes.
    struct Paths {
        std::string temp, target;
    };
    static Paths PathsOf(const std::string& url, const std::string& type)
    {
        CHTTPDownload probe(nullptr, url);
        probe.SetContentType(type);
        return {probe.GetTempPath(), probe.GetTargetPath()};
    }
    static int64_t SizeOrZero(const std::string& path) { return std::max<int64_t>(0, GetFileSize64(path)); }

    // Every file below the folder, as paths relative to it.
    static std::set<std::string> FilesBelow(const fs::path& folder)
    {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (!entry.is_directory())
                files.insert(fs::relative(entry.path(), folder).string());
        return files;
    }

    // The payload bytes of the torrent that are on disk already, counted in whole blocks.
    int64_t TorrentBytesOnDisk(const std::string& payload) const
    {
        const std::string bytes = ReadFile(payload);
        constexpr size_t block = 16384;
        int64_t good = 0;
        for (size_t at = 0; at + block <= bytes.size() && at + block <= m_payload.size(); at += block)
            if (bytes.compare(at, block, m_payload, at, block) == 0)
                good += block;
        return good;
    }

    // Runs this test program again as the child, with its output in the log file.
    static pid_t StartChild(const fs::path& planFile, const fs::path& log)
    {
        // Everything the child needs is made before the fork: the parent has threads.
        std::string exe = fs::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=DownloadCrashChild.RunsUntilKilled";
        std::vector<std::string> env = {std::string(kChildVariable) + "=" + planFile.string()};
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        char* argv[] = {exe.data(), filter.data(), nullptr};
        const std::string logPath = log.string();
        pid_t child = fork();
        if (child == 0) {
            int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            execve(exe.c_str(), argv, envp.data());
            _exit(127);
        }
        return child;
    }

    int64_t SeederUploaded() const { return m_seeder->Handle().status().total_payload_upload; }

    TempDir m_seedDir;
    std::string m_torrent;
    std::string m_payload = GeneratedBytes(kTorrentSize, 9);
    std::unique_ptr<TorrentSeeder> m_seeder;
    int m_btPort = 0;
};

TEST_F(DownloadCrashTest, DownloadsKilledMidTransferFinishIntactAfterARestart)
{
    struct Round {
        const char* name;
        double httpPart;    // the child is killed once this part of all HTTP bytes is on disk ...
        double torrentPart; // ... and this part of the torrent's payload
        bool fileChanged;   // a.mp4 is a new version when the program starts again
    };
    const Round rounds[] = {
        {"first bytes", 0.01, 0, false},
        {"halfway", 0.45, 0, false},
        {"torrent halfway", 0, 0.4, false},
        {"near the end", 0.85, 0, false},
        {"file changed on the server", 0.30, 0, true},
    };
    int64_t httpTotal = 0;
    for (const Served& file : kHttpFiles)
        httpTotal += file.size;
    const std::string torrentURL = m_server.Url("/episode.torrent");

    for (size_t r = 0; r < std::size(rounds); ++r) {
        const Round& round = rounds[r];
        SCOPED_TRACE(round.name);
        const std::string prefix = "/r" + std::to_string(r);
        TempDir dataDir, mediaDir;
        Plan plan{dataDir.str(), mediaDir.str(), m_btPort, 512};
        ApplyPlan(m_app.GetSettings(), plan);
        for (const Served& file : kHttpFiles)
            ServeFile(prefix, file, 1, true);
        {
            CQLTDatabase database(dataDir.str(), kPassword);
            database.Open(false);
            StoreChannel(database, prefix);
        } // one process per database file: the child must be alone with it

        // The program runs until it is killed.
        const fs::path planFile = dataDir / "plan";
        plan.Write(planFile);
        pid_t child = StartChild(planFile, dataDir / "child-log");
        ASSERT_GT(child, 0);
        std::map<std::string, Paths> paths;
        for (const Served& file : kHttpFiles)
            paths[file.path] = PathsOf(m_server.Url(prefix + file.path), file.type);
        const std::string payload = (mediaDir / "Torrents" / "episode.mp4").string();
        auto httpArrived = [&] {
            int64_t bytes = 0;
            for (const auto& [path, where] : paths)
                bytes += SizeOrZero(where.temp) + SizeOrZero(where.target);
            return bytes;
        };
        // The kill comes once the "Download All" has queued every enclosure: what it had not queued yet is
        // not the restart's to resume.
        auto enough = [&] {
            return fs::exists(dataDir / "child-queued") &&
                   httpArrived() >= static_cast<int64_t>(round.httpPart * httpTotal) &&
                   (round.torrentPart == 0 ||
                    TorrentBytesOnDisk(payload) >= static_cast<int64_t>(round.torrentPart * kTorrentSize));
        };
        // The child starts a program of its own first: generous on a busy machine.
        const auto deadline = std::chrono::steady_clock::now() + quillet::test::Scaled(std::chrono::minutes(2));
        bool exited = false;
        while (!enough() && std::chrono::steady_clock::now() < deadline) {
            if (waitpid(child, nullptr, WNOHANG) == child) {
                exited = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        int status = 0;
        if (!exited) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        std::error_code ignored;
        fs::remove_all(ReadFile(dataDir / "child-root"), ignored);
        ASSERT_FALSE(exited) << "the child ended by itself: " << ReadFile(dataDir / "child-failure")
                             << ReadFile(dataDir / "child-log");
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_TRUE(enough()) << "too few bytes arrived in time";

        // What the crash left: the parts on disk.
        std::map<std::string, int64_t> part;
        for (const auto& [path, where] : paths)
            part[path] = SizeOrZero(where.temp);
        const int64_t torrentAtKill = TorrentBytesOnDisk(payload);

        // The program starts again; the server now answers at full speed, a.mp4 perhaps in a new version.
        m_server.ClearRequests();
        for (const Served& file : kHttpFiles)
            ServeFile(prefix, file, round.fileChanged && file.etag ? 2 : 1, false);
        plan.torrentRate = 200000;
        ApplyPlan(m_app.GetSettings(), plan);
        const int64_t uploadedBefore = SeederUploaded();
        CQLTDatabase database(dataDir.str(), kPassword);
        database.Open(false);
        IBPP::Database db = database.GetDatabase();
        auto side = std::make_shared<TransferSide>(database);
        SetMainWindowSink(side);
        side->Start();
        // A refresh of the channel (download mode 0) meets the library as it was loaded.
        side->policy.UpdateLibraryItems(db, kFeed, 0);

        std::vector<CDownload*> downloads;
        side->manager.GetAllDownloads(downloads);
        ASSERT_EQ(downloads.size(), 4u);
        auto allComplete = [&] {
            return std::all_of(downloads.begin(), downloads.end(),
                               [](CDownload* d) { return d->GetStateValue() == DS_COMPLETE; });
        };
        quillet::test::WaitUntil(allComplete, std::chrono::seconds(60));
        for (CDownload* d : downloads)
            EXPECT_EQ(d->GetStateValue(), DS_COMPLETE) << d->GetURL() << ": " << d->GetErrorText();
        side->Close();
        SetMainWindowSink(m_recorder);

        // Every file is the served one, byte for byte; an HTTP part was continued from its size.
        for (const Served& file : kHttpFiles) {
            SCOPED_TRACE(file.path);
            const bool changed = round.fileChanged && file.etag;
            EXPECT_TRUE(ReadFile(paths[file.path].target) == Body(file, changed ? 2 : 1));
            std::vector<RecordedRequest> requests = m_server.Requests(prefix + file.path);
            if (part[file.path] > 0) {
                ASSERT_FALSE(requests.empty());
                EXPECT_EQ(requests.front().Header("Range"), "bytes=" + std::to_string(part[file.path]) + "-");
                EXPECT_EQ(requests.front().Header("If-Range"), Version(file, 1));
                if (changed) { // the part of the old version is dropped: the new one comes whole
                    EXPECT_FALSE(requests.back().HasHeader("Range"));
                } else {
                    EXPECT_EQ(requests.size(), 1u);
                }
            } else {
                ASSERT_FALSE(changed) << "the kill left no part of the changed file";
                for (const RecordedRequest& request : requests)
                    EXPECT_FALSE(request.HasHeader("Range"));
            }
        }
        EXPECT_TRUE(ReadFile(payload) == m_payload);
        EXPECT_EQ(m_server.Hits("/episode.torrent"), 0) << "the stored .torrent file was fetched again";
        if (torrentAtKill >= kTorrentSize / 4) { // what was on disk was kept
            EXPECT_LT(SeederUploaded() - uploadedBefore, kTorrentSize - torrentAtKill / 2);
        }

        // Nothing but the finished files is left in the media folders.
        std::set<std::string> expected = {"Torrents/episode.mp4"};
        for (const auto& [path, where] : paths)
            expected.insert(fs::relative(where.target, mediaDir.path()).string());
        EXPECT_EQ(FilesBelow(mediaDir.path()), expected);

        // The rows: every download complete with its size, one library row per enclosure.
        for (const Served& file : kHttpFiles) {
            const std::string url = m_server.Url(prefix + file.path);
            EXPECT_EQ(QueryValue<int32_t>(db, "SELECT Flags FROM Download WHERE DownloadURL = ?", -1, url), DS_COMPLETE);
            EXPECT_EQ(QueryValue<int64_t>(db, "SELECT ContentLength FROM Download WHERE DownloadURL = ?", -1, url),
                      file.size);
        }
        EXPECT_EQ(QueryValue<int32_t>(db, "SELECT Flags FROM Download WHERE DownloadURL = ?", -1, torrentURL), DS_COMPLETE);
        EXPECT_EQ(QueryValue<int64_t>(db, "SELECT ContentLength FROM Download WHERE DownloadURL = ?", -1, torrentURL),
                  kTorrentSize);
        EXPECT_EQ(QueryValue<int64_t>(db, "SELECT COUNT(*) FROM Library", -1), 4);
        EXPECT_EQ(QueryValue<int64_t>(db, "SELECT COUNT(DISTINCT EnclosureURL) FROM Library", -1), 4);
        EXPECT_EQ(QueryValue<int64_t>(db, "SELECT COUNT(*) FROM Library WHERE BIN_AND(Flags, 4) <> 0", -1), 0);
        std::set<std::string> libraryFiles;
        for (const std::string& name : QueryColumn(db, "SELECT FileName FROM Library"))
            libraryFiles.insert(fs::relative(name, mediaDir.path()).string());
        EXPECT_EQ(libraryFiles, expected);
        side.reset();
        database.Close();
        if (HasFailure())
            break;
    }
}

} // namespace
