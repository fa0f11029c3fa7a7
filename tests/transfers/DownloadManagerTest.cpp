// The download manager over a real database and a loopback server: finding and creating downloads,
// the state rules of its operations, the Download table, restarts, shutdown and the pool.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "DownloadFixture.h"
#include "core/FileUtils.h"
#include "core/Sha1Digest.h"
#include "support/NginxServer.h"
#include "support/SqlExec.h"
#include "support/TorrentSeeder.h"
#include "transfers/BitTorrentDownload.h"
#include "transfers/DownloadManager.h"
#include "transfers/HTTPDownload.h"

namespace fs = std::filesystem;
using namespace quillet::test;

namespace {

// An HTTP download whose status check or storage can be made to fail; its kinds' setters are open
// to the tests.
class FaultyDownload : public CHTTPDownload {
public:
    using CHTTPDownload::CHTTPDownload;
    using CDownload::MarkCompleted;
    using CDownload::MarkStarted;
    using CDownload::ReplaceState;
    std::string GetContentType() const override
    {
        if (failStore)
            throw std::runtime_error("no type today");
        return CHTTPDownload::GetContentType();
    }
    void UpdateStatus() override
    {
        ++statusReads;
        if (failStatus)
            throw std::runtime_error("no status today");
        CHTTPDownload::UpdateStatus();
    }
    bool failStore = false;
    bool failStatus = false;
    std::atomic<int> statusReads{0};
};

class TestManager : public CDownloadManager {
protected:
    std::unique_ptr<CDownload> NewDownload(const std::string& url, const std::string& type,
                                           const std::vector<uint8_t>& data) override
    {
        if (url.find("faulty") != std::string::npos) {
            auto faulty = std::make_unique<FaultyDownload>(this, url);
            // An unstorable one fails every store.
            faulty->failStore = url.find("unstorable") != std::string::npos;
            return faulty;
        }
        return CDownloadManager::NewDownload(url, type, data);
    }
};

struct Row {
    std::string type;
    int64_t length = 0;
    int flags = -1;
    std::string error;
    int64_t started = 0, completed = 0, lastSync = 0;
    int seq = -1;
    int64_t torrentBytes = -1, resumeBytes = -1;
};

class DownloadManagerTest : public DownloadFixture {
protected:
    void TearDown() override
    {
        for (auto& m : m_managers)
            m->Shutdown(Db());
        DownloadFixture::TearDown();
    }
    IBPP::Database Db() { return Database().GetDatabase(); }
    TestManager& NewManager()
    {
        m_managers.push_back(std::make_unique<TestManager>());
        m_managers.back()->Initialize(Db());
        return *m_managers.back();
    }

    // The stored row of a URL; flags -1 when there is none.
    Row Stored(const std::string& url)
    {
        IBPP::Database db = Db();
        auto tr = NewReadTransaction(db);
        tr->Start();
        auto st = NewStatement(db, tr);
        st->Prepare("SELECT * FROM Download WHERE DownloadURL = ?");
        st->Set(1, url);
        st->Execute();
        Row row;
        if (st->Fetch()) {
            st->Get("ContentType", row.type);
            st->Get("ContentLength", row.length);
            int32_t flags = 0, seq = 0;
            st->Get("Flags", flags);
            st->Get("SeqNumber", seq);
            row.flags = flags;
            row.seq = seq;
            st->Get("ErrorMessage", row.error);
            CTime t;
            st->Get("TimeStarted", t);
            row.started = t.GetTime();
            st->Get("TimeCompleted", t);
            row.completed = t.GetTime();
            st->Get("LastSyncTime", t);
            row.lastSync = t.GetTime();
            IBPP::Blob blob = IBPP::BlobFactory(db, tr);
            std::vector<unsigned char> bytes;
            st->Get("TorrentData", blob);
            row.torrentBytes = ReadBlob(blob, bytes);
            IBPP::Blob resume = IBPP::BlobFactory(db, tr);
            st->Get("FastResumeData", resume);
            row.resumeBytes = ReadBlob(resume, bytes);
        }
        tr->Commit();
        return row;
    }
    void Exec(const std::string& sql, const std::vector<std::string>& params = {})
    {
        IBPP::Database db = Db();
        auto tr = NewWriteTransaction(db);
        tr->Start();
        auto st = NewStatement(db, tr);
        st->Prepare(sql);
        for (size_t i = 0; i < params.size(); ++i)
            st->Set(static_cast<int>(i + 1), params[i]);
        st->Execute();
        tr->Commit();
    }
    void AddEnclosure(const std::string& url, const std::string& type, int64_t length)
    {
        Exec("UPDATE OR INSERT INTO Feed (FeedURL, FeedLink) VALUES ('http://f.example/feed', 'x') MATCHING (FeedURL)");
        Exec("INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType, ContentLength, Flags) "
             "VALUES (?, 'http://f.example/feed', ?, ?, ?, " + std::to_string(length) + ", 0)",
             {MakeSha1Key({url}), url, url, type});
    }
    void SetUp() override
    {
        DownloadFixture::SetUp();
        m_app.GetSettings().SetInt("MaxDownloads", 2);
    }

    std::vector<std::unique_ptr<TestManager>> m_managers;
};

TEST_F(DownloadManagerTest, FindsOrCreatesTheDownloadOfAURL)
{
    const std::string stored = m_server.Url("/stored/feed-file");
    AddEnclosure(stored, "audio/mp3", 4242);
    m_server.Serve("/probe/file", {.body = std::string(1000, 'p'), .contentType = "video/mp4"});
    m_server.Serve("/show.torrent", {.body = "d4:infod4:name1:xee", .contentType = "application/x-bittorrent"});
    CDownloadManager& manager = NewManager();
    IBPP::Database db = Db();

    EXPECT_EQ(manager.LookupDownload(db, stored, false), nullptr);
    CDownload* fromEnclosure = manager.LookupDownload(db, stored, true);
    ASSERT_NE(fromEnclosure, nullptr);
    EXPECT_EQ(fromEnclosure->GetContentType(), "audio/mpeg"); // the table's own spelling
    EXPECT_EQ(fromEnclosure->GetContentLength(), 4242);
    EXPECT_EQ(m_server.Hits("/stored/feed-file"), 0); // no probe was needed
    EXPECT_EQ(manager.LookupDownload(db, stored, true), fromEnclosure);
    EXPECT_EQ(Stored(stored).flags, DS_NONE);

    // A length the channel states only later is learned when the download is looked up again.
    const std::string later = m_server.Url("/stored/later.mp3");
    AddEnclosure(later, "audio/mpeg", -1);
    CDownload* unknown = manager.LookupDownload(db, later, true);
    EXPECT_EQ(unknown->GetContentLength(), -1);
    Exec("UPDATE Enclosure SET ContentLength = 5555 WHERE EnclosureURL = ?", {later});
    EXPECT_EQ(manager.LookupDownload(db, later, true), unknown);
    EXPECT_EQ(unknown->GetContentLength(), 5555);

    CDownload* probed = manager.LookupDownload(db, m_server.Url("/probe/file"), true);
    EXPECT_EQ(probed->GetContentType(), "video/mp4");
    EXPECT_EQ(probed->GetContentLength(), 1000);
    EXPECT_NE(dynamic_cast<CHTTPDownload*>(probed), nullptr);
    CDownload* torrent = manager.LookupDownload(db, m_server.Url("/show.torrent"), true);
    EXPECT_EQ(dynamic_cast<CHTTPDownload*>(torrent), nullptr);
    EXPECT_EQ(torrent->GetContentType(), "application/x-bittorrent");

    // A probe that fails leaves a download in error with the reason.
    CDownload* dead = manager.LookupDownload(
        db, "http://127.0.0.1:" + std::to_string(HttpTestServer::DeadPort()) + "/gone", true);
    EXPECT_EQ(dead->GetStateValue(), DS_ERROR);
    EXPECT_NE(dead->GetErrorText().find("Exception reading content type from URL"), std::string::npos);

    std::vector<CDownload*> all;
    manager.GetAllDownloads(all);
    EXPECT_EQ(all.size(), 5u);

    // Adding a download reports a failure: a database that cannot be reached.
    IBPP::Database broken = IBPP::DatabaseFactory("", (m_dbDir / "absent" / "none.fdb").string(), "SYSDBA", "x");
    EXPECT_THROW(manager.LookupDownload(broken, m_server.Url("/other"), true), CQLTDatabaseException);
}

// A network that answers every request with its log-in page (a captive portal) answers the type
// probe too. An address whose name says it is media is expected to be that media: the page's type and
// length are not the file's, and its transfer refuses the page in place of keeping it as the episode.
// An address whose name says nothing takes the page's type.
TEST_F(DownloadManagerTest, AProbeAnsweredByAWebPageLeavesTheTypeTheNameSays)
{
    const std::string page = "<html><body>Please accept the terms of this network</body></html>";
    struct Case {
        std::string path;
        std::string answerType;
        std::string type; // the download's
        int64_t length;
    } cases[] = {
        {"/show/ep1.mp3", "text/html", "audio/mpeg", -1},
        {"/show/ep2.mp4", "application/xhtml+xml; charset=utf-8", "video/mp4", -1},
        {"/show/ep3", "text/html", "text/html", static_cast<int64_t>(page.size())}, // nothing says otherwise
        {"/show/ep4.mp3", "audio/mpeg", "audio/mpeg", static_cast<int64_t>(page.size())},
    };
    CDownloadManager& manager = NewManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        m_server.Serve(c.path, {.body = page, .contentType = c.answerType});
        CDownload* d = manager.LookupDownload(Db(), m_server.Url(c.path), true);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetContentType(), c.type);
        EXPECT_EQ(d->GetContentLength(), c.length);
    }

    CDownload* episode = manager.LookupDownload(Db(), m_server.Url("/show/ep1.mp3"), true);
    ASSERT_TRUE(manager.QueueDownload(episode));
    ASSERT_TRUE(m_recorder->WaitFor(NOTIFY_DOWNLOAD_ERROR, episode));
    EXPECT_EQ(episode->GetStateValue(), DS_ERROR);
    EXPECT_EQ(episode->GetErrorText(),
              "Received a web page (text/html) in place of the file for URL [" + m_server.Url("/show/ep1.mp3") + "].");
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_COMPLETE, episode), 0);
}

// Many URLs at once, as LookupDownload gives each: a known download itself (with a length a channel
// stated since), a new one made and stored only when asked to, none for a URL the manager cannot
// store - and that one costs no other URL its download.
TEST_F(DownloadManagerTest, LooksUpManyURLsAtOnce)
{
    IBPP::Database db = Db();
    TestManager& manager = NewManager();
    const std::string known = m_server.Url("/known.mp3"), later = m_server.Url("/later.mp3"),
                      fresh = m_server.Url("/fresh.mp4"), broken = m_server.Url("/faulty-unstorable.mp3");
    CDownload* knownDownload = manager.LookupDownload(db, known, true, false);
    AddEnclosure(later, "audio/mpeg", -1);
    CDownload* laterDownload = manager.LookupDownload(db, later, true, false);
    ASSERT_EQ(laterDownload->GetContentLength(), -1);
    Exec("UPDATE Enclosure SET ContentLength = 5555 WHERE EnclosureURL = ?", {later});
    const std::vector<std::string> urls{known, fresh, later, broken};

    std::vector<CDownload*> found;
    manager.LookupDownloads(db, urls, false, found, false);
    EXPECT_EQ(found, (std::vector<CDownload*>{knownDownload, nullptr, laterDownload, nullptr}));
    EXPECT_EQ(laterDownload->GetContentLength(), 5555);
    EXPECT_EQ(Stored(fresh).flags, -1) << "nothing made without being asked";

    // The broken one's download is made, but its row cannot be stored.
    manager.LookupDownloads(db, urls, true, found, false);
    ASSERT_EQ(found.size(), urls.size());
    EXPECT_EQ(found[0], knownDownload);
    EXPECT_EQ(found[2], laterDownload);
    ASSERT_NE(found[1], nullptr);
    EXPECT_EQ(found[1]->GetURL(), fresh);
    EXPECT_EQ(Stored(fresh).flags, DS_NONE) << "the new download's row is stored";
    EXPECT_EQ(Stored(broken).flags, -1);
    std::vector<CDownload*> again;
    manager.LookupDownloads(db, {fresh, known}, true, again, false);
    EXPECT_EQ(again, (std::vector<CDownload*>{found[1], knownDownload}));
}

TEST_F(DownloadManagerTest, OperationsKeepTheStateRules)
{
    CDownloadManager& manager = NewManager();
    IBPP::Database db = Db();
    auto make = [&](const std::string& path) {
        CDownload* d = manager.LookupDownload(db, m_server.Url(path), true);
        return d;
    };
    // Queue leaves downloading, queued and complete downloads alone.
    for (int state : {DS_DOWNLOADING, DS_QUEUED, DS_COMPLETE}) {
        CDownload* d = make("/q" + std::to_string(state) + ".mp3");
        d->SetState(state);
        m_recorder->Clear();
        EXPECT_TRUE(manager.QueueDownload(d));
        EXPECT_EQ(d->GetStateValue(), state);
        EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_QUEUED, d), 0);
    }
    CDownload* scheduled = make("/s.mp3");
    scheduled->SetState(DS_STOPPED);
    EXPECT_TRUE(manager.ScheduleDownload(scheduled));
    EXPECT_EQ(scheduled->GetStateValue(), DS_SCHEDULED);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_SCHEDULED, scheduled), 1);
    scheduled->SetState(DS_CANCELLED);
    EXPECT_TRUE(manager.ScheduleDownload(scheduled));
    EXPECT_EQ(scheduled->GetStateValue(), DS_CANCELLED);

    CDownload* fresh = make("/never-run.mp3");
    manager.CancelDownload(db, fresh);
    EXPECT_EQ(fresh->GetStateValue(), DS_CANCELLED);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_CANCELLED, fresh), 1);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_CHANGED, fresh), 1);

    CDownload* done = make("/done.mp3");
    done->SetState(DS_COMPLETE);
    manager.DeleteDownload(db, done);
    EXPECT_EQ(done->GetStateValue(), DS_DELETED);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_CANCELLED, done), 0);

    // Scheduling and queueing report a status that cannot be read.
    auto* faulty = static_cast<FaultyDownload*>(make("/faulty.mp3"));
    faulty->failStatus = true;
    faulty->SetState(DS_STOPPED);
    EXPECT_FALSE(manager.ScheduleDownload(faulty));
    EXPECT_FALSE(manager.QueueDownload(faulty));
    EXPECT_EQ(faulty->GetStateValue(), DS_STOPPED);

    // The pool follows MaxDownloads.
    EXPECT_EQ(manager.GetTaskPool().GetThreadCount(), 2u);
    m_app.GetSettings().SetInt("MaxDownloads", 5);
    manager.ApplyMaxDownloads();
    EXPECT_EQ(manager.GetTaskPool().GetThreadCount(), 5u);
    m_app.GetSettings().SetInt("MaxDownloads", 1);
    manager.ApplyMaxDownloads();
    EXPECT_EQ(manager.GetTaskPool().GetThreadCount(), 1u);
    EXPECT_EQ(manager.GetTaskPool().GetName(), "DownloadManager");
}

TEST_F(DownloadManagerTest, QueuedDownloadRunsWithProgressEvents)
{
    const std::string body = Bytes(2 * 1024 * 1024, 9);
    m_server.Serve("/ep1.mp3", {.body = body, .contentType = "audio/mpeg", .trickleBytes = 128 * 1024,
                                .trickleIntervalMs = 100});
    CDownloadManager& manager = NewManager();
    CDownload* d = manager.LookupDownload(Db(), m_server.Url("/ep1.mp3"), true);
    ASSERT_TRUE(manager.QueueDownload(d));
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_QUEUED, d), 1);
    ASSERT_TRUE(m_recorder->WaitFor(NOTIFY_DOWNLOAD_COMPLETE, d));
    EXPECT_EQ(d->GetState(), DS_COMPLETE);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_STARTED, d), 1);
    EXPECT_GE(m_recorder->Count(NOTIFY_DOWNLOAD_CHANGED, d), 1); // the transfer thread's progress
    EXPECT_EQ(ReadFile(static_cast<CHTTPDownload*>(d)->GetTargetPath()), body);
    std::vector<std::string> names;
    d->GetFileNames(names);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(fs::path(names[0]).parent_path(), m_media / "Music");

    // Stored as complete, with its completion time.
    manager.UpdateDownload(Db(), d);
    Row row = Stored(d->GetURL());
    EXPECT_EQ(row.flags, DS_COMPLETE);
    EXPECT_GT(row.completed, 0);
}

// A transfer whose connection is refused fails on its worker at once. The window reads the order of
// its events: its queuing is posted before a worker can take it, so its start and failure come after
// it. The queuing thread is held in its post (a bounded while) to give the worker every chance.
TEST_F(DownloadManagerTest, ATransferThatFailsAtOnceIsAnnouncedQueuedFirst)
{
    class HoldingRecorder : public EventRecorder {
    public:
        bool Post(unsigned message, WPARAM wParam, LPARAM lParam) override
        {
            if (message == WM_QLT_TASK_EVENT && wParam == NOTIFY_DOWNLOAD_QUEUED)
                WaitFor(NOTIFY_DOWNLOAD_ERROR, reinterpret_cast<const CDownload*>(lParam), 2);
            return EventRecorder::Post(message, wParam, lParam);
        }
    };
    auto recorder = std::make_shared<HoldingRecorder>();
    SetMainWindowSink(recorder);
    CDownloadManager& manager = NewManager();
    const std::string url = "http://127.0.0.1:" + std::to_string(HttpTestServer::DeadPort()) + "/refused.mp3";
    CDownload* d = manager.LookupDownload(Db(), url, true, false);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(manager.QueueDownload(d));
    ASSERT_TRUE(recorder->WaitFor(NOTIFY_DOWNLOAD_ERROR, d));
    std::vector<unsigned> codes = recorder->Codes(d);
    std::erase(codes, NOTIFY_DOWNLOAD_CHANGED); // the transfer thread's, should it see it running
    EXPECT_EQ(codes, (std::vector<unsigned>{NOTIFY_DOWNLOAD_QUEUED, NOTIFY_DOWNLOAD_STARTED, NOTIFY_DOWNLOAD_ERROR}));
    SetMainWindowSink(m_recorder);
}

TEST_F(DownloadManagerTest, ACancelledQueuedDownloadNeverRuns)
{
    m_app.GetSettings().SetInt("MaxDownloads", 1);
    m_server.Serve("/hold.mp3", {.body = Bytes(100000), .contentType = "audio/mpeg", .stallAfter = 1000});
    m_server.Serve("/waiting.mp3", {.body = "w", .contentType = "audio/mpeg"});
    m_server.Serve("/after.mp3", {.body = "a", .contentType = "audio/mpeg"});
    CDownloadManager& manager = NewManager();
    IBPP::Database db = Db();
    CDownload* hold = manager.LookupDownload(db, m_server.Url("/hold.mp3"), true);
    CDownload* waiting = manager.LookupDownload(db, m_server.Url("/waiting.mp3"), true);
    CDownload* waiting2 = manager.LookupDownload(db, m_server.Url("/waiting.mp3?2"), true);
    CDownload* after = manager.LookupDownload(db, m_server.Url("/after.mp3"), true);
    m_server.ClearRequests(); // the content-type probes
    manager.QueueDownload(hold);
    ASSERT_TRUE(m_recorder->WaitFor(NOTIFY_DOWNLOAD_STARTED, hold));
    manager.QueueDownload(waiting);
    manager.QueueDownload(waiting2);
    manager.QueueDownload(after);
    // One cancelled directly (as the library's clean-up does), one through the manager.
    waiting->Cancel();
    manager.CancelDownload(db, waiting2);
    EXPECT_EQ(manager.GetTaskPool().GetQueueLength(), 2u); // the manager took its one out
    manager.CancelDownload(db, hold);
    ASSERT_TRUE(m_recorder->WaitFor(NOTIFY_DOWNLOAD_COMPLETE, after));
    int gets = 0;
    for (const RecordedRequest& r : m_server.Requests("/waiting.mp3"))
        gets += r.method == "GET";
    EXPECT_EQ(gets, 0);
    EXPECT_EQ(waiting->GetStateValue(), DS_CANCELLED);
    EXPECT_EQ(waiting2->GetStateValue(), DS_CANCELLED);
    EXPECT_EQ(hold->GetStateValue(), DS_CANCELLED);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_STARTED, waiting), 0);
}

// A transfer's start and completion times are noted when they happen and stored; a restart loads
// them and stores them again unchanged.
TEST_F(DownloadManagerTest, DownloadTimesAreStoredWhenTheyHappenAndNeverAgain)
{
    m_server.Serve("/times.mp3", {.body = Bytes(300000, 4), .contentType = "audio/mpeg", .trickleBytes = 100000,
                                  .trickleIntervalMs = 50});
    const std::string url = m_server.Url("/times.mp3");
    const int64_t before = CTime::GetCurrentTime().GetTime();
    {
        TestManager manager;
        manager.Initialize(Db());
        CDownload* d = manager.LookupDownload(Db(), url, true);
        EXPECT_EQ(d->GetTimeStarted(), 0);
        ASSERT_TRUE(manager.QueueDownload(d));
        ASSERT_TRUE(m_recorder->WaitFor(NOTIFY_DOWNLOAD_COMPLETE, d, 60));
        manager.UpdateDownload(Db(), d); // as the document stores a finished download
        manager.Shutdown(Db());
    }
    const int64_t after = CTime::GetCurrentTime().GetTime();
    Row row = Stored(url);
    EXPECT_EQ(row.flags, DS_COMPLETE);
    EXPECT_GE(row.started, before);
    EXPECT_LE(row.started, row.completed);
    EXPECT_LE(row.completed, after);

    // Times of an earlier run: a later run keeps them through its saves and its shutdown.
    Exec("UPDATE Download SET TimeStarted = '2024-05-06 07:08:09', TimeCompleted = '2024-05-06 07:18:09' "
         "WHERE DownloadURL = ?", {url});
    const Row earlier = Stored(url);
    for (int run = 0; run < 2; ++run) {
        TestManager manager;
        manager.Initialize(Db());
        CDownload* d = manager.LookupDownload(Db(), url, false);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetState(), DS_COMPLETE);
        EXPECT_EQ(d->GetTimeStarted(), earlier.started);
        manager.UpdateDownload(Db(), d);
        manager.Shutdown(Db());
        row = Stored(url);
        EXPECT_EQ(row.started, earlier.started) << run;
        EXPECT_EQ(row.completed, earlier.completed) << run;
    }
}

TEST_F(DownloadManagerTest, TheTableKeepsWhatShutdownLeaves)
{
    IBPP::Database db = Db();
    {
        TestManager manager;
        manager.Initialize(db);
        // Saving a new download inserts its row; a downloading one is not stored.
        ScopedEnv offline("QUILLET_ONLINE", "0"); // no content-type probes
        CHTTPDownload transient(&manager, "http://h.example/transient.mp3");
        transient.SetState(DS_DOWNLOADING);
        manager.UpdateDownload(db, &transient);
        EXPECT_EQ(Stored("http://h.example/transient.mp3").flags, -1);
        // A running download's row that would not resume it after a crash is marked queued, and only
        // that; a queued or stopped row stays as it is.
        for (int before : {DS_NONE, DS_ERROR, DS_QUEUED, DS_STOPPED}) {
            CHTTPDownload running(&manager, "http://h.example/running" + std::to_string(before) + ".mp3");
            running.SetContentLength(1234);
            running.SetErrorText("earlier");
            running.SetState(before);
            manager.UpdateDownload(db, &running);
            running.SetContentLength(99);
            running.SetErrorText("");
            running.SetState(DS_DOWNLOADING);
            manager.UpdateDownload(db, &running);
            Row row = Stored(running.GetURL());
            EXPECT_EQ(row.flags, before == DS_STOPPED ? DS_STOPPED : DS_QUEUED) << before;
            EXPECT_EQ(row.length, 1234) << before;
            EXPECT_EQ(row.error, "earlier") << before;
        }

        CHTTPDownload complete(&manager, "http://h.example/complete.mp3");
        complete.SetState(DS_COMPLETE);
        manager.UpdateDownload(db, &complete);
        Row first = Stored(complete.GetURL());
        EXPECT_EQ(first.seq, 0);
        EXPECT_EQ(first.lastSync, 0);
        EXPECT_EQ(first.started, 0);
        EXPECT_EQ(first.torrentBytes, 0);
        EXPECT_EQ(first.resumeBytes, 0);
        EXPECT_EQ(first.completed, 0); // no transfer of it was seen completing
        Exec("UPDATE Download SET LastSyncTime = '2020-01-02 03:04:05' WHERE DownloadURL = ?", {complete.GetURL()});
        complete.SetTimes(1700000000, 1700000100);
        manager.UpdateDownload(db, &complete);
        Row second = Stored(complete.GetURL());
        EXPECT_NE(second.lastSync, 0); // kept on update
        EXPECT_EQ(second.started, 1700000000); // the download's own times, not the time of the save
        EXPECT_EQ(second.completed, 1700000100);
        Exec("UPDATE Download SET ErrorMessage = 'untouched' WHERE DownloadURL = ?", {complete.GetURL()});
        manager.UpdateDownload(db, &complete);
        EXPECT_EQ(Stored(complete.GetURL()).error, "untouched") << "nothing changed: the row is not written again";
        CHTTPDownload missing(&manager, "http://h.example/missing.mp3");
        missing.SetState(DS_NOT_ON_DISK);
        manager.UpdateDownload(db, &missing);
        EXPECT_EQ(Stored(missing.GetURL()).started, 0);

        // Shutdown: what each state becomes.
        const std::pair<int, int> rules[] = {
            {DS_NONE, DS_NONE},       {DS_NOT_ON_DISK, DS_NOT_ON_DISK}, {DS_SCHEDULED, DS_STOPPED},
            {DS_STOPPED, DS_STOPPED}, {DS_COMPLETE, DS_COMPLETE},       {DS_CANCELLED, DS_STOPPED},
            {DS_DELETED, DS_DELETED}, {DS_ERROR, DS_STOPPED},
        };
        for (auto [before, after] : rules) {
            std::string url = "http://h.example/state" + std::to_string(before) + ".zzqx";
            CDownload* d = manager.LookupDownload(db, url, true);
            d->SetState(before);
            d->SetErrorText("text " + std::to_string(before));
        }
        manager.Shutdown(db);
        for (auto [before, after] : rules) {
            Row row = Stored("http://h.example/state" + std::to_string(before) + ".zzqx");
            EXPECT_EQ(row.flags, after) << before;
            EXPECT_EQ(row.error, "text " + std::to_string(before));
        }
        manager.Shutdown(db); // a second time does nothing
    }

    // Loading: engine-only states and the queue come back stopped.
    for (int flags : {DS_SEEDING, DS_CONNECTING, DS_CHECKING, DS_QUEUED, DS_ERROR})
        Exec("INSERT INTO Download (DownloadURL, ContentType, ContentLength, Flags, ErrorMessage) VALUES "
             "(?, 'video/mp4', 77, " + std::to_string(flags) + ", 'e')",
             {"http://h.example/load" + std::to_string(flags)});
    CDownloadManager& again = NewManager();
    for (int flags : {DS_SEEDING, DS_CONNECTING, DS_CHECKING, DS_QUEUED, DS_ERROR}) {
        CDownload* d = again.LookupDownload(db, "http://h.example/load" + std::to_string(flags), false);
        ASSERT_NE(d, nullptr) << flags;
        EXPECT_EQ(d->GetStateValue(), flags == DS_ERROR ? DS_ERROR : DS_STOPPED) << flags;
        EXPECT_EQ(d->GetContentLength(), 77);
        EXPECT_EQ(d->GetErrorText(), "e");
    }
    EXPECT_EQ(again.LookupDownload(db, "http://h.example/state12.zzqx", false)->GetStateValue(), DS_DELETED);
}

// Rows stored before downloads kept their folder (Folder NULL): at the load, a download whose file or
// part is in one of the media folders keeps that folder (one never looked at keeps it when its first
// look finds its file), and its row stores it, so that a change of the media folders leaves it naming
// its file, also after a restart. A download with nothing on disk follows the media folders until it
// writes.
TEST_F(DownloadManagerTest, ARowWithoutAFolderKeepsTheFolderItsFileIsIn)
{
    IBPP::Database db = Db();
    CQLTSettings& settings = m_app.GetSettings();
    const std::string music = settings.m_audioFolder, data = settings.m_dataFolder, torrents = settings.m_torrentsFolder;
    TempDir seed;
    WriteGeneratedFile((seed / "clip.mp4").string(), 70000, 5);
    const std::string torrent = MakeTorrent((seed / "clip.mp4").string());
    fs::copy_file(seed / "clip.mp4", fs::path(torrents) / "clip.mp4");
    struct Legacy {
        std::string url, type;
        int flags;
        std::string started;       // TimeStarted; empty: none
        std::string onDisk;        // the file written: its path, or empty for none
        std::string kept;          // the folder it keeps at the load; empty: none
    };
    auto digest = [](const std::string& url) { return MakeSha1Key({url}); };
    const std::string done = "http://h.example/done.mp3", part = "http://h.example/part.mp3",
                      bare = "http://h.example/bare", none = "http://h.example/none.mp3",
                      unlooked = "http://h.example/unlooked.mp3", torrentURL = "http://h.example/clip.torrent";
    const Legacy rows[] = {
        {done, "audio/mpeg", DS_COMPLETE, "2024-05-06 07:08:09", music + "/" + digest(done) + ".mp3", music},
        {part, "audio/mpeg", DS_STOPPED, "2024-05-06 07:08:09", music + "/" + digest(part) + ".tmp", music},
        {bare, "video/mp4", DS_COMPLETE, "", data + "/" + digest(bare) + ".mp4", data},
        {none, "audio/mpeg", DS_NOT_ON_DISK, "", "", ""},
        {unlooked, "audio/mpeg", DS_NONE, "", music + "/" + digest(unlooked) + ".mp3", music},
        {torrentURL, "application/x-bittorrent", DS_COMPLETE, "2024-05-06 07:08:09", "", torrents},
    };
    for (const Legacy& row : rows) {
        Exec("INSERT INTO Download (DownloadURL, ContentType, ContentLength, Flags, TimeStarted) VALUES "
             "(?, ?, 70000, " + std::to_string(row.flags) + ", " + (row.started.empty() ? "NULL" : "'" + row.started + "'") + ")",
             {row.url, row.type});
        if (!row.onDisk.empty())
            WriteFile(row.onDisk, "bytes of " + row.url);
    }
    {
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        IBPP::Statement st = NewStatement(db, tr);
        st->Prepare("UPDATE Download SET TorrentData = ? WHERE DownloadURL = ?");
        IBPP::Blob blob = IBPP::BlobFactory(db, tr);
        WriteBlob(blob, torrent.data(), torrent.size());
        st->Set(1, blob);
        st->Set(2, torrentURL);
        st->Execute();
        tr->Commit();
    }
    // The paths each download names once the media folders have moved.
    const std::string moved = (m_media / "Moved").string();
    auto expectedPaths = [&](const Legacy& row) {
        if (row.url == torrentURL)
            return std::vector<std::string>{(row.kept.empty() ? moved : row.kept) + "/clip.mp4"};
        const std::string name = digest(row.url) + (row.type == "video/mp4" ? ".mp4" : ".mp3");
        return std::vector<std::string>{(row.kept.empty() ? moved : row.kept) + "/" + name};
    };

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "the first load" : "after a restart");
        TestManager manager;
        manager.Initialize(db);
        if (run == 0) {
            for (const Legacy& row : rows) {
                CDownload* d = manager.LookupDownload(db, row.url, false);
                d->GetState(); // its first look
                EXPECT_EQ(d->GetKeptFolder(), row.kept) << row.url;
            }
            for (std::string* folder : {&settings.m_videoFolder, &settings.m_audioFolder, &settings.m_torrentsFolder,
                                        &settings.m_dataFolder})
                *folder = moved;
        }
        for (const Legacy& row : rows) {
            CDownload* d = manager.LookupDownload(db, row.url, false);
            ASSERT_NE(d, nullptr) << row.url;
            std::vector<std::string> paths;
            d->GetFilePaths(paths);
            EXPECT_EQ(paths, expectedPaths(row)) << row.url;
        }
        manager.Shutdown(db);
        for (const Legacy& row : rows)
            EXPECT_EQ(QueryValue<std::string>(db, "SELECT Folder FROM Download WHERE DownloadURL = ?", "<null>", row.url),
                      row.kept.empty() ? "<null>" : row.kept)
                << row.url << ": the row stores it";
    }
}

TEST_F(DownloadManagerTest, OneDownloadThatCannotBeStoredCostsNoOtherItsState)
{
    IBPP::Database db = Db();
    TestManager manager;
    manager.Initialize(db);
    std::vector<CDownload*> downloads;
    for (const char* path : {"/a-first.mp3", "/b-faulty.mp3", "/c-last.mp3"}) {
        downloads.push_back(manager.LookupDownload(db, m_server.Url(path), true));
        downloads.back()->SetState(DS_ERROR);
    }
    static_cast<FaultyDownload*>(downloads[1])->failStore = true;
    manager.Shutdown(db);
    EXPECT_EQ(Stored(m_server.Url("/a-first.mp3")).flags, DS_STOPPED);
    EXPECT_EQ(Stored(m_server.Url("/b-faulty.mp3")).flags, DS_ERROR); // its row as the failed probe left it
    EXPECT_EQ(Stored(m_server.Url("/c-last.mp3")).flags, DS_STOPPED);
}

// The transfer thread's status pass: a download whose status cannot be read is reported once when it
// begins to fail, and the downloads after it are still polled (their progress is posted).
TEST_F(DownloadManagerTest, ADownloadWhoseStatusFailsCostsTheOthersNothing)
{
    TempDir data;
    m_app.GetSettings().m_appDataFolder = data.str();
    const std::string log = (data / "Quillet.log").string();
    auto failureLines = [&] {
        const std::string text = std::filesystem::exists(log) ? ReadFile(log) : std::string();
        int lines = 0;
        for (size_t at = 0; (at = text.find("Exception updating download status [", at)) != std::string::npos; ++at)
            ++lines;
        return lines;
    };
    IBPP::Database db = Db();
    TestManager& manager = NewManager();
    std::vector<CDownload*> downloads;
    for (const char* path : {"/a-first.mp3", "/b-faulty.mp3", "/c-last.mp3"}) // polled in this order
        downloads.push_back(manager.LookupDownload(db, m_server.Url(path), true));
    auto* faulty = static_cast<FaultyDownload*>(downloads[1]);
    faulty->failStatus = true;
    m_recorder->Clear();
    for (CDownload* d : downloads)
        d->SetState(DS_DOWNLOADING);

    auto passes = [&](const CDownload* d) { return m_recorder->Count(NOTIFY_DOWNLOAD_CHANGED, d); };
    EXPECT_TRUE(WaitUntil([&] { return passes(downloads[2]) >= 3; }, std::chrono::seconds(30)))
        << "the download after the failing one is still polled";
    EXPECT_GE(passes(downloads[0]), 3);
    EXPECT_EQ(passes(faulty), 0);
    EXPECT_EQ(failureLines(), 1) << "reported when it began to fail, not at every pass";
    EXPECT_NE(ReadFile(log).find("Exception updating download status [" + m_server.Url("/b-faulty.mp3") +
                                 "].: no status today"),
              std::string::npos)
        << ReadFile(log);

    // Read again, then failing again: a new report.
    faulty->failStatus = false;
    EXPECT_TRUE(WaitUntil([&] { return passes(faulty) >= 1; }, std::chrono::seconds(30)));
    faulty->failStatus = true;
    const int before = passes(downloads[2]);
    EXPECT_TRUE(WaitUntil([&] { return passes(downloads[2]) >= before + 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(failureLines(), 2);
    for (CDownload* d : downloads)
        d->SetState(DS_ERROR);
}

// A new download's row is written outside the manager's lock: while one load waits for a row that
// another transaction holds, the loads of other URLs make their downloads.
TEST_F(DownloadManagerTest, AWaitingRowWriteLeavesOtherLookupsFree)
{
    IBPP::Database db = Db();
    TestManager& manager = NewManager();
    const std::string held = m_server.Url("/held.mp3"), other = m_server.Url("/other.mp3");
    IBPP::Transaction holder = NewWriteTransaction(db);
    holder->Start();
    IBPP::Statement insert = NewStatement(db, holder);
    insert->Prepare("INSERT INTO Download (DownloadURL, Flags) VALUES (?, 0)");
    insert->Set(1, held);
    insert->Execute();

    std::atomic<bool> heldDone{false}, otherDone{false};
    std::thread waiting([&] {
        try {
            manager.LookupDownload(Database().GetDatabase(), held, true, false);
        } catch (...) {
        }
        heldDone = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return OtherAttachmentRuns(db, "INSERT INTO Download"); }, std::chrono::seconds(10)));
    std::thread free([&] {
        manager.LookupDownload(Database().GetDatabase(), other, true, false);
        otherDone = true;
    });
    const bool freeBeforeRelease = WaitUntil([&] { return otherDone.load(); }, std::chrono::seconds(10));
    EXPECT_FALSE(heldDone);
    holder->Rollback();
    free.join();
    waiting.join();
    EXPECT_TRUE(freeBeforeRelease);
    EXPECT_EQ(Stored(other).flags, DS_NONE);
    EXPECT_NE(Stored(held).flags, -1);
}

// The transfer thread's pass reads the status of the downloads that may change by themselves (new,
// running, waiting), not of those that finished, stopped or failed - until their state changes again.
TEST_F(DownloadManagerTest, ThePassLeavesSettledDownloadsAlone)
{
    IBPP::Database db = Db();
    TestManager& manager = NewManager();
    std::vector<FaultyDownload*> downloads;
    for (const char* path : {"/running-faulty.mp3", "/complete-faulty.mp3", "/failed-faulty.mp3", "/stopped-faulty.mp3"})
        downloads.push_back(static_cast<FaultyDownload*>(manager.LookupDownload(db, m_server.Url(path), true)));
    const int settled[] = {DS_COMPLETE, DS_ERROR, DS_STOPPED};
    for (int i = 1; i < 4; ++i)
        downloads[i]->SetState(settled[i - 1]);
    downloads[0]->SetState(DS_DOWNLOADING);
    int before[4];
    for (int i = 0; i < 4; ++i)
        before[i] = downloads[i]->statusReads;
    EXPECT_TRUE(WaitUntil([&] { return downloads[0]->statusReads >= before[0] + 3; }, std::chrono::seconds(30)));
    for (int i = 1; i < 4; ++i)
        EXPECT_LE(downloads[i]->statusReads, before[i] + 1) << "state " << settled[i - 1]; // a pass under way may read it once

    // Queued again, a settled download is polled again.
    const int queued = downloads[1]->statusReads;
    downloads[1]->SetState(DS_QUEUED);
    EXPECT_TRUE(WaitUntil([&] { return downloads[1]->statusReads >= queued + 2; }, std::chrono::seconds(30)));
    for (FaultyDownload* d : downloads)
        d->SetState(DS_ERROR);
}

// Shutdown stores only the downloads whose rows would change: of 1,000 loaded downloads, the three
// that changed since they were loaded or last stored are written, and nothing else.
TEST_F(DownloadManagerTest, ShutdownWritesOnlyTheChangedRows)
{
    IBPP::Database db = Db();
    {
        auto tr = NewWriteTransaction(db);
        tr->Start();
        auto st = NewStatement(db, tr);
        st->Prepare("INSERT INTO Download (DownloadURL, SeqNumber, ContentType, ContentLength, Flags, ErrorMessage) "
                    "VALUES(?, 0, 'audio/mpeg', 1000, ?, '')");
        for (int i = 0; i < 1000; ++i) {
            st->Set(1, "http://h.example/" + std::to_string(i) + ".mp3");
            st->Set(2, int32_t{i % 2 ? DS_COMPLETE : DS_STOPPED});
            st->Execute();
        }
        tr->Commit();
    }
    // Every row the database writes from here on is counted.
    Exec("CREATE TABLE WriteCount (N INTEGER)");
    Exec("INSERT INTO WriteCount VALUES (0)");
    Exec("CREATE TRIGGER CountDownloadWrites FOR Download AFTER INSERT OR UPDATE AS "
         "BEGIN UPDATE WriteCount SET N = N + 1; END");
    auto writes = [&] {
        auto tr = NewReadTransaction(db);
        tr->Start();
        auto st = NewStatement(db, tr);
        st->Execute("SELECT N FROM WriteCount");
        int32_t n = -1;
        if (st->Fetch())
            st->Get(1, n);
        tr->Commit();
        return n;
    };

    TestManager manager;
    manager.Initialize(db);
    // One stored since it changed (it is not written again), three changed after that.
    CDownload* stored = manager.LookupDownload(db, "http://h.example/10.mp3", false);
    ASSERT_NE(stored, nullptr);
    stored->SetErrorText("seen");
    manager.UpdateDownload(db, stored);
    ASSERT_EQ(writes(), 1);
    manager.UpdateDownload(db, stored); // nothing changed
    EXPECT_EQ(writes(), 1);
    manager.LookupDownload(db, "http://h.example/1.mp3", false)->SetState(DS_DELETED);
    manager.LookupDownload(db, "http://h.example/2.mp3", false)->SetState(DS_COMPLETE);
    manager.LookupDownload(db, "http://h.example/3.mp3", false)->SetContentLength(2000);
    manager.Shutdown(db);

    EXPECT_EQ(writes(), 4);
    EXPECT_EQ(Stored("http://h.example/1.mp3").flags, DS_DELETED);
    EXPECT_EQ(Stored("http://h.example/2.mp3").flags, DS_COMPLETE);
    EXPECT_EQ(Stored("http://h.example/3.mp3").length, 2000);
    EXPECT_EQ(Stored("http://h.example/10.mp3").error, "seen");
}

// A download's rows are compared at shutdown only when its change count moved: a change through any
// setter of a stored value moves it, so each such change is still written - and nothing else is.
TEST_F(DownloadManagerTest, ShutdownWritesTheChangeOfEverySetter)
{
    const std::string torrent = MakeRawTorrent("Show", {{"a.mp3"}});
    using Change = std::function<void(CDownload*)>;
    using Check = std::function<void(const Row&)>;
    struct Case {
        const char* name;
        int flags;     // the stored state
        bool torrent;  // a BitTorrent download (no metainfo stored)
        Change change;
        Check check;
    };
    auto faulty = [](CDownload* d) { return static_cast<FaultyDownload*>(d); };
    const std::vector<Case> cases = {
        {"type", DS_COMPLETE, false, [](CDownload* d) { d->SetContentType("video/mp4"); },
         [](const Row& r) { EXPECT_EQ(r.type, "video/mp4"); }},
        {"length", DS_COMPLETE, false, [](CDownload* d) { d->SetContentLength(2000); },
         [](const Row& r) { EXPECT_EQ(r.length, 2000); }},
        {"state", DS_STOPPED, false, [](CDownload* d) { d->SetState(DS_DELETED); },
         [](const Row& r) { EXPECT_EQ(r.flags, DS_DELETED); }},
        {"unless-complete", DS_STOPPED, false, [](CDownload* d) { EXPECT_TRUE(d->SetStateUnlessComplete(DS_DELETED)); },
         [](const Row& r) { EXPECT_EQ(r.flags, DS_DELETED); }},
        {"replace", DS_STOPPED, false,
         [&](CDownload* d) {
             int expected = DS_STOPPED;
             EXPECT_TRUE(faulty(d)->ReplaceState(expected, DS_COMPLETE));
         },
         [](const Row& r) { EXPECT_EQ(r.flags, DS_COMPLETE); }},
        // Left new, the status check may find it not on disk before the shutdown: either is its own.
        {"reset-cancelled", DS_CANCELLED, false, [](CDownload* d) { d->ResetCancelled(); },
         [](const Row& r) { EXPECT_TRUE(r.flags == DS_NONE || r.flags == DS_NOT_ON_DISK) << r.flags; }},
        {"error-text", DS_COMPLETE, false, [](CDownload* d) { d->SetErrorText("seen"); },
         [](const Row& r) { EXPECT_EQ(r.error, "seen"); }},
        {"error", DS_COMPLETE, false, [](CDownload* d) { d->SetError("failed"); },
         [](const Row& r) { EXPECT_EQ(r.error, "failed"); }},
        {"times", DS_COMPLETE, false, [](CDownload* d) { d->SetTimes(1700000000, 1700000100); },
         [](const Row& r) {
             EXPECT_EQ(r.started, 1700000000);
             EXPECT_EQ(r.completed, 1700000100);
         }},
        {"started", DS_STOPPED, false, [&](CDownload* d) { faulty(d)->MarkStarted(); },
         [](const Row& r) { EXPECT_GT(r.started, 0); }},
        {"completed", DS_COMPLETE, false, [&](CDownload* d) { faulty(d)->MarkCompleted(1700000200); },
         [](const Row& r) { EXPECT_EQ(r.completed, 1700000200); }},
        {"metainfo", DS_STOPPED, true,
         [&](CDownload* d) {
             static_cast<CBitTorrentDownload*>(d)->SetTorrentData(std::vector<uint8_t>(torrent.begin(), torrent.end()));
         },
         [&](const Row& r) { EXPECT_EQ(r.torrentBytes, static_cast<int64_t>(torrent.size())); }},
    };
    // Faulty downloads (their setters open) for HTTP, the manager's own kind for BitTorrent.
    auto urlOf = [](const Case& c) {
        return std::string(c.torrent ? "http://h.example/bt-" : "http://h.example/faulty-") + c.name +
               (c.torrent ? ".torrent" : ".mp3");
    };
    const std::string keptTorrent = "http://h.example/kept.torrent";
    IBPP::Database db = Db();
    {
        auto tr = NewWriteTransaction(db);
        tr->Start();
        auto st = NewStatement(db, tr);
        st->Prepare("INSERT INTO Download (DownloadURL, SeqNumber, ContentType, ContentLength, Flags, ErrorMessage) "
                    "VALUES(?, 0, ?, 1000, ?, '')");
        auto insert = [&](const std::string& url, bool isTorrent, int flags) {
            st->Set(1, url);
            st->Set(2, std::string(isTorrent ? "application/x-bittorrent" : "audio/mpeg"));
            st->Set(3, int32_t{flags});
            st->Execute();
        };
        for (const Case& c : cases)
            insert(urlOf(c), c.torrent, c.flags);
        for (int i = 0; i < 20; ++i)
            insert("http://h.example/faulty-kept" + std::to_string(i) + ".mp3", false, i % 2 ? DS_COMPLETE : DS_STOPPED);
        insert(keptTorrent, true, DS_STOPPED);
        tr->Commit();
    }
    {
        // Every row has its blobs (empty), and the kept BitTorrent download its metainfo.
        auto tr = NewWriteTransaction(db);
        tr->Start();
        IBPP::Blob empty = IBPP::BlobFactory(db, tr);
        WriteBlob(empty, nullptr, 0);
        IBPP::Blob blob = IBPP::BlobFactory(db, tr);
        WriteBlob(blob, torrent.data(), torrent.size());
        auto st = NewStatement(db, tr);
        st->Prepare("UPDATE Download SET TorrentData = IIF(DownloadURL = ?, ?, ?), FastResumeData = ?");
        st->Set(1, keptTorrent);
        st->Set(2, blob);
        st->Set(3, empty);
        st->Set(4, empty);
        st->Execute();
        tr->Commit();
    }
    Exec("CREATE TABLE WriteCount (N INTEGER)");
    Exec("INSERT INTO WriteCount VALUES (0)");
    Exec("CREATE TRIGGER CountDownloadWrites FOR Download AFTER INSERT OR UPDATE AS "
         "BEGIN UPDATE WriteCount SET N = N + 1; END");

    TestManager manager;
    manager.Initialize(db);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDownload* d = manager.LookupDownload(db, urlOf(c), false);
        ASSERT_NE(d, nullptr);
        c.change(d);
    }
    manager.Shutdown(db);

    auto tr = NewReadTransaction(db);
    tr->Start();
    auto st = NewStatement(db, tr);
    st->Execute("SELECT N FROM WriteCount");
    int32_t written = -1;
    ASSERT_TRUE(st->Fetch());
    st->Get(1, written);
    tr->Commit();
    EXPECT_EQ(written, static_cast<int32_t>(cases.size()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(Stored(urlOf(c)));
    }
    EXPECT_EQ(Stored(keptTorrent).torrentBytes, static_cast<int64_t>(torrent.size()));
}

TEST_F(DownloadManagerTest, ARunningDownloadResumesAfterARestart)
{
    const std::string body = Bytes(1024 * 1024, 11);
    m_server.Serve("/long.mp4", {.body = body, .contentType = "video/mp4", .lastModified = "Mon, 14 Dec 2026 06:00:00 GMT",
                                 .trickleBytes = 32 * 1024, .trickleIntervalMs = 20});
    const std::string url = m_server.Url("/long.mp4");
    int64_t part = 0;
    {
        TestManager first;
        first.Initialize(Db());
        CDownload* d = first.LookupDownload(Db(), url, true);
        first.QueueDownload(d);
        ASSERT_TRUE(m_recorder->WaitFor(NOTIFY_DOWNLOAD_STARTED, d));
        while (d->GetBytesDone() < 200 * 1024 && d->GetStateValue() == DS_DOWNLOADING)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::string temp = static_cast<CHTTPDownload*>(d)->GetTempPath();
        first.Shutdown(Db());
        part = GetFileSize64(temp);
        EXPECT_EQ(Stored(url).flags, DS_STOPPED);
    }
    ASSERT_GT(part, 0);
    ASSERT_LT(part, static_cast<int64_t>(body.size()));

    m_server.Serve("/long.mp4", {.body = body, .contentType = "video/mp4", .lastModified = "Mon, 14 Dec 2026 06:00:00 GMT"});
    CDownloadManager& second = NewManager();
    CDownload* d = second.LookupDownload(Db(), url, false);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetStateValue(), DS_STOPPED);
    second.ResumeDownloads(Db());
    ASSERT_TRUE(m_recorder->WaitFor(NOTIFY_DOWNLOAD_COMPLETE, d));
    EXPECT_EQ(m_server.LastRequest("/long.mp4").Header("Range"), "bytes=" + std::to_string(part) + "-");
    EXPECT_EQ(ReadFile(static_cast<CHTTPDownload*>(d)->GetTargetPath()), body);
}

// A download stopped midway whose file is behind a redirect resumes at a server that ignores the
// Range and its If-Range and sends another file of exactly the part's length (200). That answer is a
// whole file, not the rest of the part: the episode is fetched again from its first byte, and the row
// is complete with the file's own bytes and length - never the part renamed as the episode.
TEST_F(DownloadManagerTest, AResumeAnsweredByAWholeFileOfThePartsLengthFetchesTheEpisodeWhole)
{
    // Without a Range the file comes slowly, so that the shutdown comes midway, until the test lets
    // it come at once; with one, nginx sends the other file whole.
    NginxServer nginx({R"(
        absolute_redirect off;
        location = /r/episode.mp3 { return 302 /media/episode.mp3; }
        location = /media/episode.mp3 {
            if ($http_range) { rewrite ^ /media/other.mp3 last; }
            set $rate 256k;
            if (-f {root}/at-once) { set $rate 0; }
            limit_rate $rate;
        }
        location = /media/other.mp3 { max_ranges 0; }
    )"});
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    const std::string body = Bytes(600 * 1024, 12);
    nginx.Put("media/episode.mp3", body);
    const std::string url = nginx.Url("/r/episode.mp3");
    AddEnclosure(url, "audio/mpeg", 6000000);
    int64_t part = 0;
    {
        TestManager first;
        first.Initialize(Db());
        CDownload* d = first.LookupDownload(Db(), url, true);
        ASSERT_NE(d, nullptr);
        first.QueueDownload(d);
        ASSERT_TRUE(m_recorder->WaitFor(NOTIFY_DOWNLOAD_STARTED, d));
        EXPECT_TRUE(WaitUntil([&] { return d->GetBytesDone() >= 100 * 1024 || d->GetStateValue() != DS_DOWNLOADING; }));
        const std::string temp = static_cast<CHTTPDownload*>(d)->GetTempPath();
        first.Shutdown(Db());
        part = GetFileSize64(temp);
        EXPECT_EQ(Stored(url).flags, DS_STOPPED);
    }
    ASSERT_GT(part, 0);
    ASSERT_LT(part, static_cast<int64_t>(body.size()));
    nginx.Put("media/other.mp3", Bytes(static_cast<size_t>(part), 13));
    nginx.Put("at-once", "");

    m_recorder->Clear();
    CDownloadManager& second = NewManager();
    CDownload* d = second.LookupDownload(Db(), url, false);
    ASSERT_NE(d, nullptr);
    second.ResumeDownloads(Db());
    ASSERT_TRUE(WaitUntil([&] {
        return m_recorder->Count(NOTIFY_DOWNLOAD_COMPLETE, d) + m_recorder->Count(NOTIFY_DOWNLOAD_ERROR, d) > 0;
    }));
    const std::vector<std::string> log = nginx.Requests();
    const std::string otherFile = "200 GET /media/episode.mp3 range=bytes=" + std::to_string(part) + "- ";
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(otherFile, 0) == 0; }))
        << "the resume met the other file";
    EXPECT_EQ(d->GetStateValue(), DS_COMPLETE) << d->GetErrorText();
    const std::string target = static_cast<CHTTPDownload*>(d)->GetTargetPath();
    EXPECT_TRUE(ReadFile(target) == body) << "the episode is whole and its own: " << GetFileSize64(target) << " bytes";
    EXPECT_EQ(log.back(), "200 GET /media/episode.mp3 range=- sent=" + std::to_string(body.size()));
    second.Shutdown(Db());
    const Row row = Stored(url);
    EXPECT_EQ(row.flags, DS_COMPLETE);
    EXPECT_EQ(row.length, static_cast<int64_t>(body.size()));
}

} // namespace
