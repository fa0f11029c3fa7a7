// The Download table: one row per download (URL, content type and length, state, error text and the
// metainfo of a BitTorrent download), written by the download manager and read back at start-up.
#include <vector>

#include "core/QLTDatabase.h"
#include "platform/HttpClient.h"
#include "platform/Time.h"
#include "transfers/DownloadManager.h"

namespace {

constexpr const char* kSelectForUpdate = "SELECT LastSyncTime FROM Download WHERE DownloadURL = ? FOR UPDATE WITH LOCK";
constexpr const char* kUpdate =
    "UPDATE Download SET DownloadURL = ?, SeqNumber = ?, ContentType = ?, ContentLength = ?, TimeStarted = ?, "
    "TimeCompleted = ?, Flags = ?, ErrorMessage = ?, TorrentData = ?, FastResumeData = ?, LastSyncTime = ? "
    "WHERE CURRENT OF DLUPD";
constexpr const char* kInsert =
    "INSERT INTO Download (DownloadURL, SeqNumber, ContentType, ContentLength, TimeStarted, TimeCompleted, Flags, "
    "ErrorMessage, TorrentData, FastResumeData, LastSyncTime) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// A running transfer's row, when it would not bring the transfer back after a crash.
constexpr const char* kMarkRunning =
    "UPDATE Download SET Flags = 7 WHERE DownloadURL = ? AND Flags <> 7 AND Flags <> 9";
constexpr const char* kSelectAll =
    "SELECT DownloadURL, ContentType, ContentLength, Flags, ErrorMessage, TorrentData, TimeStarted, TimeCompleted "
    "FROM Download";

// The zero time of the table: the timestamp of time value 0.
const CTime kZeroTime(0);

} // namespace

void CDownloadManager::SaveDownload(const IBPP::Database& db, const IBPP::Transaction& tr, CDownload* download)
{
    const int state = download->GetStateValue();
    const std::string url = download->GetURL();
    try {
        if (state == DS_DOWNLOADING) {
            // A running transfer keeps its previous row until it ends - but a row that says new, not
            // on disk, scheduled, cancelled or failed is marked queued: should the program end
            // without its shutdown, the next start resumes the transfer from its part.
            IBPP::Statement mark = NewStatement(db, tr);
            mark->Prepare(kMarkRunning);
            mark->Set(1, url);
            mark->Execute();
            return;
        }
        CQLTUpsert up(db, tr, "DLUPD", kSelectForUpdate, kUpdate, kInsert);
        up.Select().Set(1, url);
        CTime lastSync = kZeroTime;
        if (up.Find())
            up.Select().Get(1, lastSync);

        std::vector<uint8_t> torrentData;
        try {
            download->WriteTorrentData(torrentData);
        } catch (...) {
            torrentData.clear(); // the save goes on without the metainfo
        }
        IBPP::Blob torrentBlob = IBPP::BlobFactory(db, tr);
        WriteBlob(torrentBlob, torrentData.data(), torrentData.size());
        IBPP::Blob resumeBlob = IBPP::BlobFactory(db, tr);
        WriteBlob(resumeBlob, nullptr, 0);

        // The times the download noted when they happened; the zero time for what has not.
        const int64_t started = download->GetTimeStarted(), completed = download->GetTimeCompleted();
        IBPP::IStatement& w = up.Write();
        w.Set(1, url);
        w.Set(2, int32_t{0});
        w.Set(3, download->GetContentType());
        w.Set(4, download->GetContentLength());
        w.Set(5, started > 0 ? CTime(started) : kZeroTime);
        w.Set(6, completed > 0 ? CTime(completed) : kZeroTime);
        w.Set(7, int32_t{state});
        w.Set(8, download->GetErrorText());
        w.Set(9, torrentBlob);
        w.Set(10, resumeBlob);
        w.Set(11, lastSync);
        up.Execute();
    } catch (const IBPP::SQLException& e) {
        if (e.HasEngineCode(IBPP::kUniqueKeyViolation) || e.HasEngineCode(IBPP::kDeadlock))
            return; // another saver of the same URL got there first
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
    GuardStorage(context, [&] {
        RunTransaction([&] {
            IBPP::Transaction tr = NewWriteTransaction(db);
            tr->Start();
            SaveDownload(db, tr, download);
            tr->Commit();
        });
    });
}

// Under the manager's lock. States that only a running transfer has (3, 4, 5) and the queue (7) come
// back as stopped (9): nothing runs yet.
void CDownloadManager::LoadDownloads(const IBPP::Database& db)
{
    GuardStorage("Error reading download items list.", [&] {
        IBPP::Transaction tr = NewReadTransaction(db);
        tr->Start();
        IBPP::Statement st = NewStatement(db, tr);
        st->Execute(kSelectAll);
        while (st->Fetch()) {
            try {
                std::string url, type, error;
                int64_t length = -1;
                int32_t state = DS_NONE;
                st->Get("DownloadURL", url);
                if (url.empty() || m_downloads.count(url))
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
                std::vector<uint8_t> torrentData;
                if (type == "application/x-bittorrent") {
                    IBPP::Blob blob = IBPP::BlobFactory(db, tr);
                    if (!st->Get("TorrentData", blob))
                        ReadBlob(blob, torrentData);
                }
                if (state == DS_SEEDING || state == DS_CONNECTING || state == DS_CHECKING || state == DS_QUEUED)
                    state = DS_STOPPED;
                std::unique_ptr<CDownload> download = NewDownload(url, type, torrentData);
                download->SetContentType(type);
                download->SetContentLength(length);
                download->SetState(state);
                download->SetErrorText(error);
                download->SetTimes(started.GetTime(), completed.GetTime());
                m_downloads.emplace(url, std::move(download));
            } catch (...) {
                // a row that cannot become a download is skipped
            }
        }
        tr->Commit();
    });
}
