// The Download table: one row per download (URL, content type and length, state, error text, the
// folder its files are written in and the metainfo of a BitTorrent download), written by the download
// manager and read back at start-up.
#include <algorithm>
#include <vector>

#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "platform/HttpClient.h"
#include "platform/Time.h"
#include "transfers/DownloadManager.h"

namespace {

constexpr const char* kSelectForUpdate = "SELECT LastSyncTime FROM Download WHERE DownloadURL = ? FOR UPDATE WITH LOCK";
constexpr const char* kUpdate =
    "UPDATE Download SET DownloadURL = ?, SeqNumber = ?, ContentType = ?, ContentLength = ?, TimeStarted = ?, "
    "TimeCompleted = ?, Flags = ?, ErrorMessage = ?, TorrentData = ?, FastResumeData = ?, LastSyncTime = ?, "
    "Folder = ? WHERE CURRENT OF ";
// A cursor name stays with its statement for the statement's life, and an attachment's statements
// may not share one: the kept statements of the thread's cache have a name of their own.
constexpr const char* kCursor = "DLUPD";
constexpr const char* kCachedCursor = "DLSAVE";
constexpr const char* kInsert =
    "INSERT INTO Download (DownloadURL, SeqNumber, ContentType, ContentLength, TimeStarted, TimeCompleted, Flags, "
    "ErrorMessage, TorrentData, FastResumeData, LastSyncTime, Folder) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// A running transfer's row: marked queued when it would not bring the transfer back after a crash,
// and with the folder the transfer writes in.
constexpr const char* kMarkRunning =
    "UPDATE Download SET Flags = CASE WHEN Flags IN (7, 9) THEN Flags ELSE 7 END, Folder = ? WHERE DownloadURL = ?";
constexpr const char* kSelectAll =
    "SELECT DownloadURL, ContentType, ContentLength, Flags, ErrorMessage, TorrentData, TimeStarted, TimeCompleted, "
    "Folder FROM Download";

// The zero time of the table: the timestamp of time value 0.
const CTime kZeroTime(0);

} // namespace

CDownloadRowValues CDownloadManager::RowValues(CDownload* download)
{
    CDownloadRowValues values;
    values.contentType = download->GetContentType();
    values.contentLength = download->GetContentLength();
    values.state = download->GetStateValue();
    values.errorText = download->GetErrorText();
    values.timeStarted = download->GetTimeStarted();
    values.timeCompleted = download->GetTimeCompleted();
    values.folder = download->GetKeptFolder();
    try {
        download->WriteTorrentData(values.torrentData);
    } catch (...) {
        values.torrentData.clear(); // the save goes on without the metainfo
    }
    return values;
}

bool CDownloadManager::StoredRow(CDownload* download, CDownloadRowValues& values)
{
    std::lock_guard<std::mutex> guard(m_storedLock);
    if (!download->m_storedRow.known)
        return false;
    values = download->m_storedRow.values;
    return true;
}

bool CDownloadManager::IsStored(CDownload* download, const CDownloadRowValues& values)
{
    std::lock_guard<std::mutex> guard(m_storedLock);
    return download->m_storedRow.known && download->m_storedRow.values == values;
}

bool CDownloadManager::IsCurrent(CDownload* download)
{
    std::lock_guard<std::mutex> guard(m_storedLock);
    const CDownload::StoredRow& entry = download->m_storedRow;
    return entry.known && entry.changes != CDownload::kUncounted && entry.changes == download->GetChangeCount();
}

void CDownloadManager::ForgetStoredRow(CDownload* download)
{
    std::lock_guard<std::mutex> guard(m_storedLock);
    download->m_storedRow.sequence = ++m_rowSequence;
    download->m_storedRow.known = false;
    download->m_storedRow.changes = CDownload::kUncounted;
}

void CDownloadManager::ConfirmRows(const CDownloadRowWrites& writes)
{
    std::lock_guard<std::mutex> guard(m_storedLock);
    for (const CDownloadRowWrites::Row& row : writes.m_rows) {
        CDownload::StoredRow& entry = row.download->m_storedRow;
        if (row.sequence > entry.sequence) {
            entry.sequence = row.sequence;
            entry.known = true;
            entry.changes = row.changes;
            entry.values = row.values;
        }
    }
}

bool CDownloadManager::SaveDownload(const IBPP::Database& db, const IBPP::Transaction& tr, CDownload* download,
                                    CDownloadRowWrites* writes)
{
    return SaveRow(db, tr, download, writes, false);
}

bool CDownloadManager::SaveRow(const IBPP::Database& db, const IBPP::Transaction& tr, CDownload* download,
                               CDownloadRowWrites* writes, bool fresh)
{
    const int state = download->GetStateValue();
    const std::string url = download->GetURL();
    try {
        CDownloadRowValues stored;
        const bool known = StoredRow(download, stored);
        if (state == DS_DOWNLOADING) {
            // A running transfer keeps its previous row until it ends - but a row that says new, not
            // on disk, scheduled, cancelled or failed is marked queued, and the row takes the folder
            // the transfer writes in: should the program end without its shutdown, the next start
            // resumes the transfer from its part, wherever the media folders point by then.
            const std::string folder = download->GetKeptFolder();
            if (known && (stored.state == DS_QUEUED || stored.state == DS_STOPPED) && stored.folder == folder)
                return false;
            IBPP::Statement mark = NewStatement(db, tr);
            mark->Prepare(kMarkRunning);
            if (folder.empty())
                mark->SetNull(1);
            else
                mark->Set(1, folder);
            mark->Set(2, url);
            mark->Execute();
            ForgetStoredRow(download);
            return true;
        }
        const uint64_t changes = download->GetChangeCount(); // before the values: see NoteChange
        CDownloadRowValues values = RowValues(download);
        if (writes) {
            // What this transaction wrote last for the URL, else what is stored.
            auto own = std::find_if(writes->m_rows.rbegin(), writes->m_rows.rend(),
                                    [&](const CDownloadRowWrites::Row& row) { return row.url == url; });
            auto same = [&](const CDownloadRowValues& row) {
                if (row == values)
                    return true;
                if (!writes->m_keepUnlooked || row.state != DS_NONE || values.state != DS_NOT_ON_DISK)
                    return false;
                CDownloadRowValues looked = row;
                looked.state = values.state;
                return looked == values;
            };
            if (own != writes->m_rows.rend() ? same(own->values) : known && same(stored))
                return false;
        }
        // A caller that lists its writes owns its transaction and releases the thread's statements.
        CQLTStatementCache* cache = writes ? GetThreadStatementCache(db) : nullptr;
        const char* cursor = cache ? kCachedCursor : kCursor;
        CQLTUpsert up(db, tr, cursor, kSelectForUpdate, std::string(kUpdate) + cursor, kInsert, cache);
        auto write = [&](CTime lastSync) {
            IBPP::Blob torrentBlob = IBPP::BlobFactory(db, tr);
            WriteBlob(torrentBlob, values.torrentData.data(), values.torrentData.size());
            IBPP::Blob resumeBlob = IBPP::BlobFactory(db, tr);
            WriteBlob(resumeBlob, nullptr, 0);

            // The times the download noted when they happened; the zero time for what has not.
            const int64_t started = values.timeStarted, completed = values.timeCompleted;
            IBPP::IStatement& w = up.Write();
            w.Set(1, url);
            w.Set(2, int32_t{0});
            // The values read above, so that the row is what the manager takes as stored.
            w.Set(3, values.contentType);
            w.Set(4, values.contentLength);
            w.Set(5, started > 0 ? CTime(started) : kZeroTime);
            w.Set(6, completed > 0 ? CTime(completed) : kZeroTime);
            w.Set(7, int32_t{values.state});
            w.Set(8, values.errorText);
            w.Set(9, torrentBlob);
            w.Set(10, resumeBlob);
            w.Set(11, lastSync);
            if (values.folder.empty())
                w.SetNull(12);
            else
                w.Set(12, values.folder);
            up.Execute();
        };
        bool inserted = false;
        if (fresh) {
            try {
                write(kZeroTime); // the insert (nothing was found)
                inserted = true;
            } catch (const IBPP::SQLException& e) {
                if (!IsDuplicateKey(e))
                    throw;
            }
        }
        if (!inserted) {
            up.Select().Set(1, url);
            CTime lastSync = kZeroTime;
            if (up.Find())
                up.Select().Get(1, lastSync);
            write(lastSync);
        }
        // Taken after the write: a later write of the row (which waited for this one's lock) gets a
        // later number.
        const uint64_t sequence = ++m_rowSequence;
        if (writes)
            writes->m_rows.push_back({download, url, sequence, changes, std::move(values)});
        else
            ForgetStoredRow(download);
        return true;
    } catch (const IBPP::SQLException& e) {
        if (e.HasEngineCode(IBPP::kUniqueKeyViolation) || e.HasEngineCode(IBPP::kDeadlock))
            return false; // another saver of the same URL got there first
        throw CQLTDatabaseException("Error updating download [" + StripUrlUserInfo(url) + "] to database", e);
    } catch (const IBPP::Exception& e) {
        throw CQLTDatabaseException("Error updating download [" + StripUrlUserInfo(url) + "] to database", e);
    } catch (const CException&) {
        throw;
    } catch (...) {
        throw CQLTDatabaseException("Error storing data for download item [" + StripUrlUserInfo(url) + "].");
    }
}

void CDownloadManager::UpdateDownload(const IBPP::Database& db, CDownload* download)
{
    const std::string context = "Error updating download [" + StripUrlUserInfo(download->GetURL()) + "] to database.";
    CQLTStatementCache* cache = GetThreadStatementCache(db);
    GuardStorage(context, [&] {
        RunTransaction([&] {
            CDownloadRowWrites writes;
            IBPP::Transaction tr = NewWriteTransaction(db);
            tr->Start();
            try {
                SaveDownload(db, tr, download, &writes);
                tr->Commit();
            } catch (...) {
                if (cache)
                    cache->Release(); // the transaction is dropped at once
                throw;
            }
            if (cache)
                cache->Release();
            ConfirmRows(writes);
        });
    });
}

// States that only a running transfer has (3, 4, 5) and the queue (7) come
// back as stopped (9): nothing runs yet.
void CDownloadManager::LoadDownloads(const IBPP::Database& db, const std::atomic<bool>* stop)
{
    // The rows are read without the lock, so that a thread that looks a download up meanwhile never
    // waits for the whole table; the lock is held to list what was read (a URL listed meanwhile keeps
    // its download). What was read before a failure is listed all the same.
    std::vector<std::unique_ptr<CDownload>> read;
    auto list = [&] {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        for (std::unique_ptr<CDownload>& download : read)
            Adopt(std::move(download));
        read.clear();
    };
    CQLTApp* app = GetQLTApp();
    const std::vector<std::string> mediaFolders = app ? app->GetSettings().GetMediaFolders() : std::vector<std::string>{};
    try {
        GuardStorage("Error reading download items list.", [&] {
            IBPP::Transaction tr = NewReadTransaction(db);
            tr->Start();
            IBPP::Statement st = NewStatement(db, tr);
            st->Execute(kSelectAll);
            while (!(stop && stop->load()) && st->Fetch()) {
                try {
                    std::string url, type, error;
                    int64_t length = -1;
                    int32_t state = DS_NONE;
                    st->Get("DownloadURL", url);
                    if (url.empty())
                        continue;
                    st->Get("ContentType", type);
                    if (st->Get("ContentLength", length))
                        length = -1;
                    st->Get("Flags", state);
                    st->Get("ErrorMessage", error);
                    CTime started = kZeroTime, completed = kZeroTime;
                    if (st->Get("TimeStarted", started))
                        started = kZeroTime;
                    if (st->Get("TimeCompleted", completed))
                        completed = kZeroTime;
                    std::string folder;
                    if (st->Get("Folder", folder))
                        folder.clear();
                    std::vector<uint8_t> torrentData;
                    if (type == "application/x-bittorrent") {
                        IBPP::Blob blob = IBPP::BlobFactory(db, tr);
                        if (!st->Get("TorrentData", blob))
                            ReadBlob(blob, torrentData);
                    }
                    std::unique_ptr<CDownload> download = NewDownload(url, type, torrentData);
                    const int loadedState =
                        state == DS_SEEDING || state == DS_CONNECTING || state == DS_CHECKING || state == DS_QUEUED
                            ? DS_STOPPED
                            : state;
                    download->SetContentType(type);
                    download->SetContentLength(length);
                    download->SetState(loadedState);
                    download->SetErrorText(error);
                    download->SetTimes(started.GetTime(), completed.GetTime());
                    download->SetKeptFolder(folder);
                    // A row without a folder (stored before downloads kept theirs, or of a download
                    // that has written nothing) follows the media folders - unless its file or part is
                    // in one of them: then that folder is kept, and stored with the row's next write,
                    // so that a later change of the media folders leaves the file where it is named. A
                    // download that never started and is not complete has nothing on disk.
                    if (folder.empty() && (loadedState == DS_COMPLETE || started.GetTime() > 0))
                        download->KeepFolderOfFiles(mediaFolders);
                    {
                        // The row as stored: a save that would write the same values leaves it. It is
                        // current as loaded unless the download holds other values than the row (a state
                        // that comes back stopped, a time out of range, metainfo written anew).
                        const uint64_t changes = download->GetChangeCount();
                        bool current = loadedState == state && download->GetContentLength() == length &&
                                       download->GetTimeStarted() == started.GetTime() &&
                                       download->GetTimeCompleted() == completed.GetTime() &&
                                       download->GetKeptFolder() == folder;
                        if (current && !torrentData.empty()) {
                            std::vector<uint8_t> written;
                            download->WriteTorrentData(written);
                            current = written == torrentData;
                        }
                        std::lock_guard<std::mutex> guard(m_storedLock);
                        CDownload::StoredRow& entry = download->m_storedRow;
                        entry.sequence = ++m_rowSequence;
                        entry.known = true;
                        entry.changes = current ? changes : CDownload::kUncounted;
                        entry.values = {type, length, state, error, std::move(torrentData), started.GetTime(),
                                        completed.GetTime(), folder};
                    }
                    read.push_back(std::move(download));
                } catch (...) {
                    // a row that cannot become a download is skipped
                }
            }
            tr->Commit();
        });
    } catch (...) {
        list();
        throw;
    }
    list();
}
