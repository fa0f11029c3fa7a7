// BitTorrent downloads against a seeding libtorrent session on 127.0.0.1: the .torrent file and the
// tracker come from the loopback HTTP server, the payload from the seeder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "core/MainWindowMessages.h"
#include "support/TorrentSeeder.h"
#include "transfers/BitTorrentDownload.h"
#include "transfers/BitTorrentSession.h"
#include "transfers/DownloadManager.h"
#include "DownloadFixture.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

constexpr int64_t A_SIZE = 3 << 20, B_SIZE = 1 << 20;

template <typename Pred>
bool WaitUntil(Pred pred, int seconds = 30)
{
    auto end = std::chrono::steady_clock::now() + quillet::test::Scaled(std::chrono::seconds(seconds));
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class BitTorrentDownloadTest : public DownloadFixture {
protected:
    void SetUp() override
    {
        DownloadFixture::SetUp();
        CQLTSettings& settings = m_app.GetSettings();
        for (const char* key : {"BtMaxDownloadRate", "BtMaxUploadRate", "TorrentMaxUploadRate"})
            settings.SetInt(key, 0); // unlimited
        settings.SetInt("TorrentMaxDownloadRate", 200000);
        settings.SetInt("TorrentMaxConnections", 77);
        int port = HttpTestServer::DeadPort(); // free just now
        settings.SetInt("BtLoPort", port);
        settings.SetInt("BtHiPort", port + 9);
        m_manager = std::make_unique<CDownloadManager>();
        m_manager->GetSession().Start(settings);
        // The transfer thread's part: alerts and status once in a while.
        m_poller = std::thread([this] {
            while (!m_stopPoller) {
                m_manager->GetSession().ProcessAlerts();
                {
                    std::lock_guard lock(m_pollLock); // the download is not deleted during its pass
                    if (CBitTorrentDownload* d = m_polled.load())
                        d->UpdateStatus();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    void TearDown() override
    {
        m_stopPoller = true;
        m_poller.join();
        for (auto& run : m_runs)
            run.join();
        m_manager.reset();
        DownloadFixture::TearDown();
    }

    // The show "Show" (a.avi and sub/b.avi) seeded from a folder of its own, with its .torrent file
    // at /show.torrent and a tracker that names the seeder.
    void SeedShow(int uploadLimit = 0)
    {
        WriteGeneratedFile((m_seedDir / "Show/a.avi").string(), A_SIZE, 1);
        WriteGeneratedFile((m_seedDir / "Show/sub/b.avi").string(), B_SIZE, 2);
        m_torrent = MakeTorrent((m_seedDir / "Show").string(), m_server.Url("/announce"), 65536);
        Seed(uploadLimit);
    }
    void Seed(int uploadLimit = 0)
    {
        m_seeder = std::make_unique<TorrentSeeder>(m_torrent, m_seedDir.str(), uploadLimit);
        m_server.Serve("/announce", {.body = TrackerAnswer(m_seeder->Port())});
        m_server.Serve("/show.torrent", {.body = m_torrent, .contentType = "application/x-bittorrent"});
    }
    // The newest download is the one the status poll looks at; deleting it takes it off the poll first.
    using PolledDownload = std::unique_ptr<CBitTorrentDownload, std::function<void(CBitTorrentDownload*)>>;
    PolledDownload NewDownload(const std::string& path = "/show.torrent")
    {
        PolledDownload download(new CBitTorrentDownload(m_manager.get(), m_server.Url(path)),
                                [this](CBitTorrentDownload* d) {
                                    {
                                        std::lock_guard lock(m_pollLock);
                                        if (m_polled == d)
                                            m_polled = nullptr;
                                    }
                                    delete d;
                                });
        m_polled = download.get();
        return download;
    }
    // Runs the download as a pool worker would: on a thread of its own, exceptions discarded.
    void Start(CBitTorrentDownload* download)
    {
        m_runs.emplace_back([download] {
            try {
                download->Run(0);
            } catch (const CDownloadException&) {
            }
        });
    }
    std::string Torrents() const { return m_app.GetSettings().m_torrentsFolder; }
    size_t TorrentsInSession() { return m_manager->GetSession().GetSession().get_torrents().size(); }

    TempDir m_seedDir;
    std::string m_torrent;
    std::unique_ptr<TorrentSeeder> m_seeder;
    std::unique_ptr<CDownloadManager> m_manager;
    std::atomic<CBitTorrentDownload*> m_polled{nullptr};
    std::mutex m_pollLock;
    std::atomic<bool> m_stopPoller{false};
    std::thread m_poller;
    std::vector<std::thread> m_runs;
};

} // namespace

TEST_F(BitTorrentDownloadTest, DownloadsFromTheSeederWithProgressToCompletion)
{
    SeedShow(2 << 20); // about two seconds, so that progress can be seen
    auto download = NewDownload();
    EXPECT_EQ(download->GetContentType(), "application/x-bittorrent");
    EXPECT_EQ(download->GetContentLength(), -1);
    EXPECT_EQ(download->GetBytesDone(), -1);
    Start(download.get());

    ASSERT_TRUE(WaitUntil([&] {
        int64_t done = download->GetBytesDone();
        return download->GetStateValue() == DS_DOWNLOADING && done > 0 && done < A_SIZE + B_SIZE;
    })) << download->GetStateValue() << " " << download->GetErrorText();
    EXPECT_EQ(download->GetContentLength(), A_SIZE + B_SIZE);
    // The torrent's own limits come from the settings.
    std::vector<lt::torrent_handle> inSession = m_manager->GetSession().GetSession().get_torrents();
    ASSERT_EQ(inSession.size(), 1u);
    EXPECT_EQ(inSession[0].download_limit(), 200000 * 1024);
    EXPECT_EQ(inSession[0].max_connections(), 77);

    ASSERT_TRUE(m_recorder->WaitFor(NOTIFY_DOWNLOAD_COMPLETE, download.get(), 25)) << download->GetErrorText();
    EXPECT_EQ(download->GetState(), DS_COMPLETE);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_STARTED, download.get()), 1);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_ERROR, download.get()), 0);
    EXPECT_EQ(download->GetBytesDone(), -1); // out of the session, files left in place
    EXPECT_TRUE(WaitUntil([&] { return TorrentsInSession() == 0; }));
    EXPECT_EQ(ReadFile(fs::path(Torrents()) / "Show/a.avi"), ReadFile(m_seedDir / "Show/a.avi"));
    EXPECT_EQ(ReadFile(fs::path(Torrents()) / "Show/sub/b.avi"), ReadFile(m_seedDir / "Show/sub/b.avi"));
    // A stop that reaches the run only as it completes (the pool still counts it as running, the
    // manager's poll asks the engine) leaves it complete.
    download->Suspend();
    download->Cancel();
    download->UpdateStatus();
    EXPECT_EQ(download->GetStateValue(), DS_COMPLETE);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_SUSPENDED, download.get()), 0);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_CANCELLED, download.get()), 0);

    std::vector<std::string> names, paths;
    download->GetFileNames(names);
    download->GetFilePaths(paths);
    EXPECT_EQ(names, (std::vector<std::string>{"a.avi", "sub/b.avi"}));
    EXPECT_EQ(paths, (std::vector<std::string>{Torrents() + "/Show/a.avi", Torrents() + "/Show/sub/b.avi"}));
    // The tracker heard from the program as itself.
    EXPECT_EQ(m_server.LastRequest("/announce").Header("User-Agent"), "QY");
    EXPECT_EQ(m_server.Hits("/show.torrent"), 1);
}

// Suspend keeps what has arrived; the next run checks the files on disk and fetches only the rest.
// A restarted program does the same from the stored .torrent without fetching it again.
TEST_F(BitTorrentDownloadTest, SuspendAndRestartContinueFromTheFilesOnDisk)
{
    SeedShow(2 << 20);
    const int64_t total = A_SIZE + B_SIZE;
    auto download = NewDownload();
    Start(download.get());
    ASSERT_TRUE(WaitUntil([&] { return download->GetBytesDone() >= total / 2; })) << download->GetErrorText();
    download->Suspend();
    EXPECT_EQ(download->GetStateValue(), DS_STOPPED);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_SUSPENDED, download.get()), 1);
    EXPECT_EQ(download->GetBytesDone(), -1);
    EXPECT_TRUE(WaitUntil([&] { return TorrentsInSession() == 0; }));
    int64_t sentBefore = m_seeder->Handle().status().total_payload_upload;

    download->SetState(DS_QUEUED);
    Start(download.get());
    ASSERT_TRUE(m_recorder->WaitFor(NOTIFY_DOWNLOAD_COMPLETE, download.get(), 25)) << download->GetErrorText() << " state " << download->GetStateValue() << " done " << download->GetBytesDone() << " seeds " << download->GetNumSeeds() << " announces " << m_server.Hits("/announce") << " seeder peers " << m_seeder->Handle().status().num_peers;
    int64_t sent = m_seeder->Handle().status().total_payload_upload;
    EXPECT_LT(sent - sentBefore, total - total / 4) << "the second run fetched what was already on disk";
    EXPECT_EQ(ReadFile(fs::path(Torrents()) / "Show/a.avi"), ReadFile(m_seedDir / "Show/a.avi"));

    // Restart: a new session, the download as the Download table gives it back.
    std::vector<uint8_t> stored;
    ASSERT_TRUE(download->WriteTorrentData(stored));
    m_stopPoller = true;
    m_poller.join();
    m_stopPoller = false;
    m_manager = std::make_unique<CDownloadManager>();
    m_manager->GetSession().Start(m_app.GetSettings());
    m_poller = std::thread([this] {
        while (!m_stopPoller) {
            m_manager->GetSession().ProcessAlerts();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    auto restarted = NewDownload();
    restarted->SetTorrentData(stored);
    ASSERT_TRUE(restarted->HasFileInfo());
    restarted->SetState(DS_QUEUED);
    Start(restarted.get());
    ASSERT_TRUE(m_recorder->WaitFor(NOTIFY_DOWNLOAD_COMPLETE, restarted.get(), 25)) << restarted->GetErrorText();
    EXPECT_EQ(m_server.Hits("/show.torrent"), 1);
    EXPECT_EQ(m_seeder->Handle().status().total_payload_upload, sent);
}

TEST_F(BitTorrentDownloadTest, CancelStopsTheTransfer)
{
    SeedShow(1 << 20);
    auto download = NewDownload();
    Start(download.get());
    ASSERT_TRUE(WaitUntil([&] { return download->GetBytesDone() > 0; })) << download->GetErrorText();
    download->Cancel();
    EXPECT_EQ(download->GetStateValue(), DS_CANCELLED);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_CANCELLED, download.get()), 1);
    EXPECT_TRUE(WaitUntil([&] { return TorrentsInSession() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(download->GetStateValue(), DS_CANCELLED);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_ERROR, download.get()), 0);

    // A download that never ran is cancelled at once.
    auto idle = NewDownload();
    idle->Cancel();
    EXPECT_EQ(idle->GetStateValue(), DS_CANCELLED);
}

// A download deleted while its run goes on stops the run and waits for it (the run touches the
// download to its end); its torrent leaves the session with it.
TEST_F(BitTorrentDownloadTest, DeletingARunningDownloadWaitsForItsRun)
{
    SeedShow(256 << 10);
    auto download = NewDownload();
    std::atomic<bool> runEnded{false};
    std::thread run([d = download.get(), &runEnded] {
        try {
            d->Run(0);
        } catch (const CDownloadException&) {
        }
        runEnded.store(true);
    });
    ASSERT_TRUE(WaitUntil([&] { return download->GetBytesDone() > 0; }, 60)) << download->GetErrorText();
    ASSERT_EQ(TorrentsInSession(), 1u);
    CDownload* deleted = download.get();
    download.reset();
    EXPECT_EQ(TorrentsInSession(), 0u) << "the torrent went with its download";
    EXPECT_TRUE(WaitUntil([&] { return runEnded.load(); }, 60));
    run.join();
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_ERROR, deleted), 0);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_COMPLETE, deleted), 0);
}

// Cancelling while the .torrent file is still on its way stops the run: no torrent is added later.
TEST_F(BitTorrentDownloadTest, CancelDuringTheTorrentFetchStopsIt)
{
    SeedShow();
    m_server.Serve("/slow.torrent", {.body = m_torrent, .contentType = "application/x-bittorrent", .delayMs = ScaledMs(30000)});
    auto download = NewDownload("/slow.torrent");
    Start(download.get());
    ASSERT_TRUE(WaitUntil([&] { return m_server.Hits("/slow.torrent") == 1; }));
    auto before = std::chrono::steady_clock::now();
    download->Cancel();
    EXPECT_LT(std::chrono::steady_clock::now() - before, Scaled(std::chrono::seconds(10))) << "Cancel waited for the fetch";
    EXPECT_EQ(download->GetStateValue(), DS_CANCELLED);
    for (auto& run : m_runs)
        run.join();
    m_runs.clear();
    EXPECT_EQ(TorrentsInSession(), 0u);
    EXPECT_EQ(download->GetStateValue(), DS_CANCELLED);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_ERROR, download.get()), 0);
    EXPECT_FALSE(fs::exists(fs::path(Torrents()) / "Show"));
}

// Failures of the .torrent fetch, which speaks http and https only and never shows a password.
TEST_F(BitTorrentDownloadTest, BadTorrentFilesEndInErrors)
{
    m_server.Serve("/junk.torrent", {.body = "this is not bencoding"});
    std::string withPassword = m_server.Url("/missing.torrent");
    withPassword.insert(withPassword.find("//") + 2, "user:secret@");
    struct Case {
        std::string url;
        const char* prefix;
    } cases[] = {
        {m_server.Url("/missing.torrent"), "Error retrieving .torrent metadata from tracker: "},
        {withPassword, "Error retrieving .torrent metadata from tracker: "},
        {"file:///etc/hostname", "Error retrieving .torrent metadata from tracker: "},
        {m_server.Url("/junk.torrent"), "Error reading .torrent metadata: "},
    };
    std::vector<std::unique_ptr<CBitTorrentDownload>> downloads; // events are told apart by address
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto& download = downloads.emplace_back(std::make_unique<CBitTorrentDownload>(m_manager.get(), c.url));
        EXPECT_THROW(download->RunDownload(), CBitTorrentException);
        EXPECT_EQ(download->GetErrorText().find("secret"), std::string::npos) << download->GetErrorText();
        EXPECT_EQ(download->GetStateValue(), DS_ERROR);
        EXPECT_EQ(download->GetErrorText().rfind(c.prefix, 0), 0u) << download->GetErrorText();
        EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_ERROR, download.get()), 1);
        EXPECT_EQ(TorrentsInSession(), 0u);
    }
}

// The fetch split in two for a window that must not wait: fetched anywhere, then kept by the download
// or ending in the errors of a run's fetch; a stopped fetch changes nothing.
TEST_F(BitTorrentDownloadTest, AFetchedTorrentFileIsKeptOrEndsInAnError)
{
    SeedShow();
    m_server.Serve("/junk.torrent", {.body = "this is not bencoding"});
    m_server.Serve("/slow.torrent", {.body = m_torrent, .delayMs = ScaledMs(30000)});
    struct Case {
        const char* path;
        const char* errorPrefix; // null: kept
    } cases[] = {
        {"/show.torrent", nullptr},
        {"/missing.torrent", "Error retrieving .torrent metadata from tracker: "},
        {"/junk.torrent", "Error reading .torrent metadata: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto download = NewDownload(c.path);
        EXPECT_TRUE(download->NeedsMetainfoFetch());
        CBitTorrentDownload::SFetchedMetainfo fetched;
        std::thread([&] { fetched = CBitTorrentDownload::FetchMetainfo(download->GetURL(), nullptr); }).join();
        EXPECT_EQ(download->KeepFetchedMetainfo(fetched), c.errorPrefix == nullptr);
        if (c.errorPrefix) {
            EXPECT_EQ(download->GetStateValue(), DS_ERROR);
            EXPECT_EQ(download->GetErrorText().rfind(c.errorPrefix, 0), 0u) << download->GetErrorText();
            EXPECT_TRUE(download->NeedsMetainfoFetch()) << "a later expansion tries again";
        } else {
            std::vector<std::string> names;
            download->GetFileNames(names);
            EXPECT_EQ(names, (std::vector<std::string>{"a.avi", "sub/b.avi"}));
            EXPECT_FALSE(download->NeedsMetainfoFetch());
            EXPECT_EQ(download->GetContentLength(), A_SIZE + B_SIZE);
        }
        EXPECT_EQ(m_server.Hits(c.path), 1);
    }

    auto download = NewDownload("/slow.torrent");
    std::atomic<bool> cancel{false};
    CBitTorrentDownload::SFetchedMetainfo fetched;
    std::thread fetch([&] { fetched = CBitTorrentDownload::FetchMetainfo(download->GetURL(), &cancel); });
    ASSERT_TRUE(WaitUntil([&] { return m_server.Hits("/slow.torrent") == 1; }));
    cancel.store(true);
    fetch.join();
    EXPECT_TRUE(fetched.stopped);
    EXPECT_FALSE(download->KeepFetchedMetainfo(fetched));
    EXPECT_NE(download->GetStateValue(), DS_ERROR);
    EXPECT_TRUE(download->NeedsMetainfoFetch());
}

TEST_F(BitTorrentDownloadTest, StoredMetainfoNeedsNoNetwork)
{
    TempDir files;
    WriteGeneratedFile((files / "clip.avi").string(), 50000, 3);
    std::string single = MakeTorrent((files / "clip.avi").string());
    auto download = NewDownload("/never-served.torrent");
    download->SetTorrentData(std::vector<uint8_t>(single.begin(), single.end()));
    EXPECT_TRUE(download->HasFileInfo());
    std::string id = download->GetContentID();
    EXPECT_EQ(id.size(), 28u);
    EXPECT_EQ(id.back(), '=');
    std::vector<std::string> names;
    download->GetFileNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"clip.avi"});
    std::vector<uint8_t> written;
    ASSERT_TRUE(download->WriteTorrentData(written));
    EXPECT_EQ(std::string(written.begin(), written.end()), single);
    // Bytes that do not decode leave the metainfo as it was.
    download->SetTorrentData({'x', 'y'});
    EXPECT_EQ(download->GetContentID(), id);
    EXPECT_EQ(m_server.Hits("/never-served.torrent"), 0);
}

// A torrent whose paths climb out ("../x") or are absolute writes nothing outside the torrents folder.
TEST_F(BitTorrentDownloadTest, UnsafePathsStayInsideTheTorrentsFolder)
{
    std::string absolute = "/tmp/quillet-unsafe-" + std::to_string(getpid()) + ".bin";
    m_torrent = MakeRawTorrent("..", {{"..", "escaped.bin"}, {absolute}, {"..", "..", "deeper.bin"}}, 40000,
                               m_server.Url("/announce"));
    WriteRawPayload(m_torrent, m_seedDir.str(), 40000);
    Seed();
    auto download = NewDownload();
    Start(download.get());
    ASSERT_TRUE(m_recorder->WaitFor(NOTIFY_DOWNLOAD_COMPLETE, download.get(), 20)) << download->GetErrorText();
    EXPECT_FALSE(fs::exists(absolute));
    // Everything the download wrote lies inside the torrents folder, which is the only thing in the
    // media root besides the other media folders.
    for (const auto& entry : fs::directory_iterator(m_media.path()))
        EXPECT_TRUE(entry.path().filename() == "Torrents" || entry.path().filename() == "Videos" ||
                    entry.path().filename() == "Music" || entry.path().filename() == "Data")
            << entry.path();
    std::vector<std::string> paths;
    download->GetFilePaths(paths);
    ASSERT_EQ(paths.size(), 3u);
    fs::path root = fs::canonical(Torrents());
    for (const std::string& path : paths) {
        fs::path real = fs::weakly_canonical(path);
        EXPECT_EQ(real.string().rfind(root.string() + "/", 0), 0u) << path;
        EXPECT_TRUE(fs::is_regular_file(real)) << path;
    }
}

// A payload that cannot be written (a file stands where the torrent's folder goes) fails the run
// with the engine's reason instead of leaving it paused.
TEST_F(BitTorrentDownloadTest, AFileErrorFailsTheRun)
{
    SeedShow();
    WriteFile(fs::path(Torrents()) / "Show", "in the way");
    auto download = NewDownload();
    Start(download.get());
    ASSERT_TRUE(m_recorder->WaitFor(NOTIFY_DOWNLOAD_ERROR, download.get(), 20)) << download->GetStateValue();
    EXPECT_EQ(download->GetStateValue(), DS_ERROR);
    EXPECT_EQ(download->GetErrorText().rfind("Error downloading .torrent: ", 0), 0u) << download->GetErrorText();
    EXPECT_TRUE(WaitUntil([&] { return TorrentsInSession() == 0; }));
    EXPECT_EQ(ReadFile(fs::path(Torrents()) / "Show"), "in the way");
}

// The whole road: the manager makes the BitTorrent kind for a .torrent URL, runs it on its pool and
// polls it on its transfer thread; its row keeps the .torrent, so after a restart the file list is
// known without fetching anything.
// The torrents folder changes after the download is made and again after its run: the payload goes
// to the folder the setting names when the torrent is added to the session, and the download names it
// there from then on, also after a restart.
TEST_F(BitTorrentDownloadTest, RunsThroughTheDownloadManagerAndItsTable)
{
    SeedShow();
    IBPP::Database db = Database().GetDatabase();
    const std::string url = m_server.Url("/show.torrent");
    CQLTSettings& settings = m_app.GetSettings();
    const std::string added = (m_media / "Torrents when added").string();
    const std::vector<std::string> payload = {added + "/Show/a.avi", added + "/Show/sub/b.avi"};
    auto paths = [](CDownload* download) {
        std::vector<std::string> files;
        download->GetFilePaths(files);
        return files;
    };
    {
        CDownloadManager manager;
        manager.Initialize(db);
        CDownload* download = manager.LookupDownload(db, url, true);
        ASSERT_NE(dynamic_cast<CBitTorrentDownload*>(download), nullptr);
        settings.m_torrentsFolder = added;
        ASSERT_TRUE(manager.QueueDownload(download));
        ASSERT_TRUE(m_recorder->WaitFor(NOTIFY_DOWNLOAD_COMPLETE, download, 25)) << download->GetErrorText();
        EXPECT_EQ(download->GetState(), DS_COMPLETE);
        EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_UPDATED, download), 1) << "it said when it kept its folder";
        settings.m_torrentsFolder = (m_media / "Torrents later").string();
        EXPECT_EQ(paths(download), payload);
        for (const std::string& file : payload)
            EXPECT_TRUE(fs::is_regular_file(file)) << file;
        manager.Shutdown(db);
    }
    const int requests = m_server.Hits("/show.torrent");
    {
        CDownloadManager manager;
        manager.Initialize(db);
        CDownload* download = manager.LookupDownload(db, url, false);
        ASSERT_NE(dynamic_cast<CBitTorrentDownload*>(download), nullptr);
        EXPECT_EQ(download->GetState(), DS_COMPLETE);
        EXPECT_EQ(download->GetContentLength(), A_SIZE + B_SIZE);
        std::vector<std::string> names;
        download->GetFileNames(names);
        EXPECT_EQ(names, (std::vector<std::string>{"a.avi", "sub/b.avi"}));
        EXPECT_EQ(paths(download), payload);
        manager.Shutdown(db);
    }
    EXPECT_EQ(m_server.Hits("/show.torrent"), requests);
}
