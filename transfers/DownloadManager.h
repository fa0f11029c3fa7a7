// The download manager: owns every download of the program, keyed by URL; finds or creates the
// download of a URL and chooses its kind (BitTorrent for "application/x-bittorrent", HTTP otherwise);
// runs downloads on the task pool "DownloadManager" (MaxDownloads workers); polls their status once a
// second on its transfer thread; keeps them in the Download table; owns the BitTorrent session the
// BitTorrent downloads share.
//
// The document makes one manager, calls Initialize at start-up and Shutdown when it closes (from a
// thread that is neither a pool worker nor the transfer thread) and forwards the user's requests;
// the enclosure download policy calls GetDownload, SaveDownload, ScheduleDownload and QueueDownload on
// channel-load workers. Every change is posted to the main window (WM_QLT_TASK_EVENT, the download as
// lParam). One re-entrant lock guards the map and every state change made by the manager.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/TaskPool.h"
#include "platform/Ibpp.h"
#include "transfers/BitTorrentSession.h"
#include "transfers/Download.h"

// The Download rows that the saves of one write transaction wrote; the manager takes them as stored
// (CDownloadManager::ConfirmRows) once that transaction committed. A save given the list leaves out a
// row whose stored values would not change.
class CDownloadRowWrites {
public:
    size_t Size() const { return m_rows.size(); }
    // With true, a row that says its download's file was not looked at yet (state 0) is not written
    // again only because the look since found no file (state 1): both say there is none, and the row
    // is brought up to date at the next save that lists no writes (the exit's). For the download
    // policy, so that a refresh that changes nothing writes no row.
    void KeepUnlookedRows(bool keep) { m_keepUnlooked = keep; }
    // Forgets the rows written after the first `count` (a rollback to a savepoint undid them).
    void Truncate(size_t count) { m_rows.resize(std::min(count, m_rows.size())); }
    void Clear() { m_rows.clear(); }

private:
    friend class CDownloadManager;
    struct Row {
        CDownload* download;
        std::string url;
        uint64_t sequence;
        uint64_t changes; // the download's change count before its values were read
        CDownloadRowValues values;
    };
    std::vector<Row> m_rows;
    bool m_keepUnlooked = false;
};

class CDownloadManager {
public:
    static constexpr const char* kPoolName = "DownloadManager";

    CDownloadManager();
    virtual ~CDownloadManager();
    CDownloadManager(const CDownloadManager&) = delete;
    CDownloadManager& operator=(const CDownloadManager&) = delete;

    // Starts the transfer thread, sets the BitTorrent session up from the settings, starts the pool
    // with MaxDownloads workers and loads the Download table. Nothing when already initialised.
    // Failures propagate (CQLTDatabaseException "Error reading download items list." for the table).
    // Once `stop` (may be null) is set the table's load ends early, keeping what it read (the program
    // is closing; the rows not read are left as they are).
    void Initialize(const IBPP::Database& db, const std::atomic<bool>* stop = nullptr);
    // Stops the pool and the transfer thread: no transfer runs or sends an event from here on, and
    // every download is still there (what the events sent before name). Nothing when not running.
    void StopTransfers();
    // Stops the transfers (StopTransfers), suspends what still runs (so it resumes at the next
    // start), stores every download whose row would change - in batches, each its own transaction; a
    // row that fails is reported and costs no other its state - and deletes them. Nothing when not
    // initialised; may be called twice.
    void Shutdown(const IBPP::Database& db);

    // The download of the URL. With `create`, a new one when there is none: its kind and content
    // type come from the stored enclosure or, online and with `probe`, from a HEAD probe of the URL
    // (without: from the URL's extension; QueueDownload probes it then); it joins the map
    // and its row is stored in the caller's transaction. A length not known yet is taken from the
    // stored enclosures, also for a download found in the map. Null only without `create`. Throws
    // CQLTDatabaseException or CDownloadException when a download cannot be had. With `writes`, the
    // new row is listed there (SaveDownload). A caller that has read the URL's stored enclosure in
    // `tr` already gives its content type and length as `stored`: a new download takes them as the
    // enclosure's without reading the table again.
    struct StoredEnclosure {
        std::string contentType;
        int64_t contentLength = -1; // -1: not stated
    };
    CDownload* GetDownload(const IBPP::Database& db, const IBPP::Transaction& tr, const std::string& url, bool create,
                           CDownloadRowWrites* writes = nullptr, bool probe = true,
                           const StoredEnclosure* stored = nullptr);
    // GetDownload in a write transaction of its own. Throws CQLTDatabaseException "Error updating
    // download [<url>] to database." (with the database's message) when it fails.
    CDownload* LookupDownload(const IBPP::Database& db, const std::string& url, bool create, bool probe = true);
    // LookupDownload of many URLs: `downloads` gets one entry for each URL, null where none can be
    // had. The downloads there are come from one read; only the others are looked up (and made) each
    // on its own, so one that cannot be had costs no other its download.
    void LookupDownloads(const IBPP::Database& db, const std::vector<std::string>& urls, bool create,
                         std::vector<CDownload*>& downloads, bool probe = true);

    // Marks the download scheduled (8) unless it is complete, scheduled, queued or cancelled; posts
    // NOTIFY_DOWNLOAD_SCHEDULED. False when its status could not be read (nothing changed).
    bool ScheduleDownload(CDownload* download);
    // Puts a download in state 0, 1, 8, 9, 11 or 13 on the pool (state 7, NOTIFY_DOWNLOAD_QUEUED);
    // others are left. False when its status could not be read (nothing changed). A download whose
    // type is not known yet is probed first (online only).
    bool QueueDownload(CDownload* download);
    // Unless it is not on disk (1) or complete (10): takes it off the pool's queue and cancels it
    // (state 11), then NOTIFY_DOWNLOAD_CHANGED.
    void CancelDownload(const IBPP::Database& db, CDownload* download);
    // CancelDownload's cancel, then state 12 (the files are the caller's) and NOTIFY_DOWNLOAD_CHANGED.
    void DeleteDownload(const IBPP::Database& db, CDownload* download);
    // Online only: every stopped (9) or queued (7) download goes on the pool again.
    void ResumeDownloads(const IBPP::Database& db);
    // Appends every download (they stay the manager's).
    void GetAllDownloads(std::vector<CDownload*>& downloads);
    // Cancels every queued and running download, then NOTIFY_DOWNLOAD_CHANGED for every download.
    void StopAllDownloads();
    void CancelAllDownloads(const IBPP::Database& db);

    // Stores the download's Download row in the caller's write transaction. A download in state 2
    // keeps its row, except that a row that would not resume it at the next start (any state but
    // queued or stopped) is marked queued, so a transfer running when the program dies resumes.
    // Throws CQLTDatabaseException. With `writes`, a row whose stored values would not change (as
    // last loaded or confirmed, or as written earlier in the same transaction) is not written again,
    // and a written row is listed there: the caller confirms the list after its commit
    // (ConfirmRows). Returns true when a row was written.
    bool SaveDownload(const IBPP::Database& db, const IBPP::Transaction& tr, CDownload* download,
                      CDownloadRowWrites* writes = nullptr);
    // The rows of the list are stored: they become the values later saves compare with.
    void ConfirmRows(const CDownloadRowWrites& writes);
    // Looks at the files of the listed downloads that still wait for their first look (new ones, in
    // state 0) as the transfer thread's pass would, so that their state is settled now rather than
    // at the next pass, up to a second later; those settled leave the pass. A download whose status
    // cannot be read is left to the pass, which reports it.
    void SettleNewDownloads(const std::vector<CDownload*>& downloads);
    // SaveDownload in a write transaction of its own.
    void UpdateDownload(const IBPP::Database& db, CDownload* download);

    // Sizes the download pool to the MaxDownloads setting (at least one worker).
    void ApplyMaxDownloads();
    // After the user changed the settings: ApplyMaxDownloads, and once the manager runs, the
    // BitTorrent session takes the changed rates, ports and proxy (with its log-in).
    void ApplyTransferSettings();

    // True while Shutdown runs: a download cancelled then suspends so it can resume at the next start.
    bool IsShuttingDown() const { return m_shuttingDown.load(); }
    bool IsInitialized() const { return m_transferThread.joinable(); }
    CBitTorrentSession& GetSession() { return m_session; }
    CTaskPool& GetTaskPool() { return m_taskPool; }

protected:
    // A new download of the kind for the content type; the one place where kinds are chosen.
    virtual std::unique_ptr<CDownload> NewDownload(const std::string& url, const std::string& contentType,
                                                   const std::vector<uint8_t>& torrentData);

private:
    // The values SaveDownload would write for the download.
    static CDownloadRowValues RowValues(CDownload* download);
    // The stored row's values as last loaded or confirmed; false when they are not known.
    bool StoredRow(CDownload* download, CDownloadRowValues& values);
    // Whether the stored row's values are known and equal to these.
    bool IsStored(CDownload* download, const CDownloadRowValues& values);
    // Whether the stored row's values are known and nothing changed since they were read.
    bool IsCurrent(CDownload* download);
    // The download's row was changed by a write that is not confirmed: its values are not known.
    void ForgetStoredRow(CDownload* download);
    void StoreQueuedRow(CDownload* download);
    void ThreadProc();
    void Poll();
    // Whether a download in the state is polled: its status may change by itself (a first check of
    // its file, a transfer under way or waiting to run). Finished, stopped and failed ones are not.
    static bool NeedsPoll(int state);
    // A listed download's state changed (called by the download).
    void NotePolledState(CDownload* download, int state);
    friend class CDownload;
    void LoadDownloads(const IBPP::Database& db, const std::atomic<bool>* stop);
    struct SNewDownloadType {
        std::string type;
        int64_t length = -1;
        std::string probeError;
    };
    SNewDownloadType NewDownloadType(const IBPP::Database& db, const IBPP::Transaction& tr, const std::string& url,
                                     CDownloadRowWrites* writes, bool probe, const StoredEnclosure* stored);
    // SaveDownload; with `fresh` (a download just listed, whose row the table is not known to hold)
    // the row is inserted without looking for it first, and only an insert refused for its key
    // falls back to the update of the row found.
    bool SaveRow(const IBPP::Database& db, const IBPP::Transaction& tr, CDownload* download,
                 CDownloadRowWrites* writes, bool fresh);
    std::unique_ptr<CDownload> CreateDownload(const std::string& url, const SNewDownloadType& known);
    void ProbeContentType(const std::string& url, std::string& type, int64_t& length, std::string& error);

    CBitTorrentSession m_session;
    std::atomic<bool> m_run{false};
    std::mutex m_runMutex;
    std::condition_variable m_runSignal;
    std::thread m_transferThread;
    // Under m_lock: the download of the URL through the index; null when there is none.
    CDownload* Find(std::string_view url) const;
    // Under m_lock: lists the download in the map and the index (keyed by its own URL).
    CDownload* Adopt(std::unique_ptr<CDownload> download);

    // Keyed by each download's own URL (CDownload::m_url), which lives as long as its entry; walked
    // in the order of the URLs. Every lookup by URL goes through the hash index beside it, which
    // every addition and removal keeps in step.
    std::map<std::string_view, std::unique_ptr<CDownload>, std::less<>> m_downloads;
    std::unordered_map<std::string_view, CDownload*> m_byURL;
    // The listed downloads whose state can change without a command (NeedsPoll): the transfer thread's
    // pass walks these alone. Kept by the downloads' state changes (NotePolledState) and the pass.
    std::mutex m_polledLock;
    std::unordered_set<CDownload*> m_polled;
    std::recursive_mutex m_lock;
    CTaskPool m_taskPool{kPoolName};
    std::atomic<bool> m_shuttingDown{false};
    bool m_transfersStopped = false; // by StopTransfers, until Shutdown has stored and deleted the downloads

    // Guards every download's stored row (CDownload::m_storedRow). Each holds the sequence number of
    // the write (or load) it came from: a confirmation older than the entry is ignored, so a write
    // confirmed late never hides a later one.
    std::mutex m_storedLock;
    std::atomic<uint64_t> m_rowSequence{0};
};
