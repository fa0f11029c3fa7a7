// The manager's tables: SyncDevice (one row per known device) and Sync (one row per task, identified
// by device and file).
#include <filesystem>

#include "core/QLTDatabase.h"
#include "devicesync/DeviceSyncPluginManager.h"
#include "transfers/Download.h"

namespace {

// Every store of a Sync row in this process, through its commit: the table has no key, so two
// writers that both found no row would both insert one.
std::mutex& SyncRowLock()
{
    // A function-local static is initialised once, on first use, even when several threads arrive
    // together.
    static std::mutex lock;
    return lock;
}

} // namespace

void CDeviceSyncPluginManager::SaveTask(const IBPP::Database& db, const IBPP::Transaction& tr,
                                        const CDeviceSyncTask& task)
{
    // The select locks the row it finds and leaves the named cursor on it, and the update then
    // writes through that cursor. SaveTask takes no lock of its own against a second insert, so
    // callers hold SyncRowLock until their commit.
    CQLTUpsert up(db, tr, "DSCURSOR", "SELECT Flags FROM Sync WHERE DeviceID = ? AND FileName = ? FOR UPDATE WITH LOCK",
                  "UPDATE Sync SET DeviceID = ?, DownloadURL = ?, FileName = ?, ThumbFileName = ?, MediaFileName = ?, "
                  "FeedTitle = ?, ItemTitle = ?, PubDate = ?, ContentType = ?, ContentLength = ?, Duration = ?, "
                  "Flags = ?, ErrorMessage = ? WHERE CURRENT OF DSCURSOR",
                  "INSERT INTO Sync (DeviceID, DownloadURL, FileName, ThumbFileName, MediaFileName, FeedTitle, "
                  "ItemTitle, PubDate, ContentType, ContentLength, Duration, Flags, ErrorMessage) "
                  "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    up.Select().Set(1, task.GetDeviceID());
    up.Select().Set(2, task.GetFileName());
    up.Find();
    IBPP::IStatement& w = up.Write();
    // The update and the insert name the same thirteen columns in the same order, so one run of
    // bindings serves both. A column added to one must be added to the other at the same position.
    w.Set(1, task.GetDeviceID());
    w.Set(2, task.GetDownloadURL());
    w.Set(3, task.GetFileName());
    w.Set(4, task.GetThumbFileName());
    w.Set(5, task.GetMediaFileName());
    w.Set(6, task.GetFeedTitle());
    w.Set(7, task.GetItemTitle());
    // Time 0 means the item has no date and is stored as NULL instead of as a real date in 1970.
    if (task.GetPubDate().GetTime() != 0)
        w.Set(8, task.GetPubDate());
    else
        w.SetNull(8);
    // The task carries no content type, so the column gets an empty string; LoadStoredRows skips
    // column 9 to match.
    w.Set(9, std::string());
    w.Set(10, task.GetContentLength());
    w.Set(11, task.GetDuration());
    w.Set(12, task.GetState());
    w.Set(13, task.GetErrorMessage());
    up.Execute();
}

void CDeviceSyncPluginManager::StoreTask(CDeviceSyncTask* task)
{
    if (!task)
        return;
    const int32_t state = task->GetState();
    // The row keeps what was stored last. A task stored as ready that is being transcoded when the
    // program ends is therefore still ready in the table and is queued again at the next start.
    if (state == SYNC_TRANSCODING || state == SYNC_COPYING)
        return;
    GuardStorage("Error storing data for file sync item [" + task->GetFileName() + "].", [&] {
        IBPP::Database db = GetThreadDatabase();
        // Taken before the transaction starts and released after it has committed, so the next
        // writer's select sees the row this one inserted.
        std::lock_guard guard(SyncRowLock());
        RunTransaction([&] {
            IBPP::Transaction tr = NewWriteTransaction(db);
            tr->Start();
            SaveTask(db, tr, *task);
            tr->Commit();
        });
    });
}

void CDeviceSyncPluginManager::MoveTaskRow(const CDeviceSyncTask& task, const std::string& from)
{
    GuardStorage("Error storing data for file sync item [" + task.GetFileName() + "].", [&] {
        IBPP::Database db = GetThreadDatabase();
        std::lock_guard guard(SyncRowLock());
        RunTransaction([&] {
            IBPP::Transaction tr = NewWriteTransaction(db);
            tr->Start();
            IBPP::Statement st = NewStatement(db, tr);
            // The delete and the save share one transaction, so a failure between them leaves the
            // old row in place. SaveTask searches by the task's new path, so without the delete
            // the row under the old path would remain and come back as a second task at the next
            // start.
            st->Prepare("DELETE FROM Sync WHERE DeviceID = ? AND FileName = ?");
            st->Set(1, task.GetDeviceID());
            st->Set(2, from);
            st->Execute();
            SaveTask(db, tr, task);
            tr->Commit();
        });
    });
}

void CDeviceSyncPluginManager::DeleteTask(CDeviceSyncTask* task)
{
    if (!task)
        return;
    // The task leaves the pool before its row goes. Since it stays in the map, a later StoreTask
    // finds no row and inserts a new one, so a caller must not queue a deleted task unless it
    // wants the row back.
    m_pool.CancelTask(task);
    GuardStorage("Error deleting data for file sync item [" + task->GetFileName() + "].", [&] {
        IBPP::Database db = GetThreadDatabase();
        std::lock_guard guard(SyncRowLock());
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        IBPP::Statement st = NewStatement(db, tr);
        st->Prepare("DELETE FROM Sync WHERE DeviceID = ? AND FileName = ?");
        st->Set(1, task->GetDeviceID());
        st->Set(2, task->GetFileName());
        st->Execute();
        tr->Commit();
    });
}

void CDeviceSyncPluginManager::SaveDevice(const std::string& deviceID, const std::string& manufacturer)
{
    {
        // The lock is released before the database work. The record is made first, so the device
        // is known in memory even when the store below throws.
        std::lock_guard guard(m_lock);
        auto& record = m_deviceMap[deviceID];
        if (!record)
            record = std::make_unique<CDeviceSyncManagerInfo>(CDeviceSyncManagerInfo{deviceID, deviceID});
    }
    GuardStorage("Error reading sync devices.", [&] {
        IBPP::Database db = GetThreadDatabase();
        RunTransaction([&] {
            IBPP::Transaction tr = NewWriteTransaction(db);
            tr->Start();
            CQLTUpsert up(db, tr, "SDCURSOR", "SELECT DeviceID FROM SyncDevice WHERE DeviceID = ? FOR UPDATE WITH LOCK",
                          "UPDATE SyncDevice SET DeviceName = ? WHERE CURRENT OF SDCURSOR",
                          "INSERT INTO SyncDevice (DeviceName, DeviceID) VALUES(?, ?)");
            up.Select().Set(1, deviceID);
            const bool found = up.Find();
            IBPP::IStatement& w = up.Write();
            // The DeviceName column holds the manufacturer, not the name shown. It is parameter 1
            // in both statements; the identifier is parameter 2 of the insert alone, hence the
            // test on found.
            w.Set(1, manufacturer);
            if (!found)
                w.Set(2, deviceID);
            up.Execute();
            tr->Commit();
        });
    });
}

void CDeviceSyncPluginManager::LoadStoredRows()
{
    struct Row {
        std::string deviceID, downloadURL, fileName, thumb, media, feedTitle, itemTitle, error;
        CTime pubDate;
        int64_t length = 0, duration = 0;
        int32_t flags = 0;
    };
    std::vector<Row> rows;
    GuardStorage("Error reading download items list.", [&] {
        IBPP::Database db = GetThreadDatabase();
        IBPP::Transaction tr = NewReadTransaction(db);
        tr->Start();
        IBPP::Statement st = NewStatement(db, tr);
        // Devices are loaded before tasks because AddTask takes a task's display name from the
        // device record, and QueueTask needs that name to find the plug-in.
        st->Execute("SELECT DeviceID, DeviceName FROM SyncDevice");
        while (st->Fetch()) {
            std::string id;
            st->Get(1, id);
            std::lock_guard guard(m_lock);
            auto& record = m_deviceMap[id];
            // A record made earlier by a plug-in or a present device is kept, so pointers already
            // handed out stay valid. The name is the identifier again, since the second column
            // holds the manufacturer.
            if (!record)
                record = std::make_unique<CDeviceSyncManagerInfo>(CDeviceSyncManagerInfo{id, id});
        }
        st->Execute("SELECT DeviceID, DownloadURL, FileName, ThumbFileName, MediaFileName, FeedTitle, ItemTitle, "
                    "PubDate, ContentType, ContentLength, Duration, Flags, ErrorMessage FROM Sync");
        while (st->Fetch()) {
            Row r;
            st->Get(1, r.deviceID);
            st->Get(2, r.downloadURL);
            st->Get(3, r.fileName);
            st->Get(4, r.thumb);
            st->Get(5, r.media);
            st->Get(6, r.feedTitle);
            st->Get(7, r.itemTitle);
            st->Get(8, r.pubDate);
            st->Get(10, r.length);
            st->Get(11, r.duration);
            st->Get(12, r.flags);
            st->Get(13, r.error);
            rows.push_back(std::move(r));
        }
        tr->Commit();
    });
    // The tasks are queued outside the read: queueing stores them.
    for (Row& r : rows) {
        CDeviceSyncTask templ(r.deviceID, r.feedTitle, r.itemTitle, r.downloadURL, r.fileName, r.pubDate);
        // Rows whose device identifiers differ only in case share a key and so one task; the
        // setters below then leave it with the values of the row read last.
        CDeviceSyncTask* task = AddTask(templ);
        // These go to the kept task and not to the template, because the task's copy constructor
        // does not carry the thumbnail and media names.
        task->SetThumbFileName(r.thumb);
        task->SetMediaFileName(r.media);
        task->SetContentLength(r.length);
        task->SetDuration(r.duration);
        task->SetState(r.flags);
        task->SetErrorMessage(r.error);
        // Catches a download that completed while the row still said waiting. Without a lookup,
        // QueueTask's own test for the file on disk remains.
        if (r.flags == SYNC_WAITING_FOR_DOWNLOAD && m_downloads) {
            IBPP::Database db = GetThreadDatabase();
            CDownload* download = m_downloads(db, r.downloadURL);
            if (download && download->GetState() == DS_COMPLETE)
                task->SetState(SYNC_READY);
        }
        GuardStorage("Error reading download items list.", [&] { QueueTask(task); });
    }
}
