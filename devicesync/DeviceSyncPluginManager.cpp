/*
 * Ties devices, plug-ins and sync tasks together and decides when a task goes to the worker pool.
 * Initialize fills the plug-in map before it loads stored tasks, because QueueTask pools a task
 * only when that map has an entry for the task's display name. AddTask keeps one task per device
 * and file; QueueTask is then reached from stored rows, finished downloads, feed refreshes and
 * device arrivals. Methods that queue several tasks gather raw pointers under the lock and queue
 * them after releasing it, which works because tasks stay in the map until the destructor.
 */
#include "devicesync/DeviceSyncPluginManager.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "Plugins/Contract/QYText.h"
#include "channels/ContentType.h"
#include "core/ErrorReport.h"
#include "core/FileUtils.h"
#include "core/MainWindow.h"
#include "core/QLTDatabase.h"
#include "core/Sha1Digest.h"
#include "transfers/Download.h"

namespace fs = std::filesystem;

// A null plug-in source falls back to the program's own, while a null device source stays null and
// turns off both the listing of devices and the watch for arrivals.
CDeviceSyncPluginManager::CDeviceSyncPluginManager(DownloadLookup downloads, ISyncPluginSource* plugins,
                                                   ISyncDeviceSource* devices)
    : m_downloads(std::move(downloads)), m_plugins(plugins ? plugins : &GetProgramPluginSource()), m_devices(devices)
{
}

CDeviceSyncPluginManager::~CDeviceSyncPluginManager()
{
    // Must come before the maps are cleared: the pool holds raw task pointers and the arrival
    // callback holds this object.
    Shutdown();
    // The pool is stopped: no task runs when the tasks go.
    std::lock_guard guard(m_lock);
    m_taskMap.clear();
    m_deviceMap.clear();
}

bool CDeviceSyncPluginManager::IsInitialized() const
{
    std::lock_guard guard(m_lock);
    return m_initialized;
}

std::string CDeviceSyncPluginManager::MakeTaskKey(const std::string& deviceID, const std::string& fileName)
{
    // Only the device part ignores case: "Psp" and "PSP" with the same path give one key, while
    // paths that differ in case give two. The unsigned char parameter keeps bytes above 127 from
    // reaching toupper as negative values, which is undefined.
    std::string upper = deviceID;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    return MakeSha1Key({upper, fileName});
}

void CDeviceSyncPluginManager::Initialize()
{
    {
        std::lock_guard guard(m_lock);
        if (m_initialized)
            return;
        // Set before the work starts, so a second call returns at once even while the first is
        // still running or after it has thrown.
        m_initialized = true;
    }
    m_pool.Start(1);
    try {
        DiscoverPlugins();
        if (m_devices) {
            // The watch starts before the present devices are listed, so one plugged in between
            // the two steps is not missed. A device seen by both is harmless, since SaveDevice
            // reuses its record and row.
            m_devices->StartWatching([this](const std::string& name) { OnDeviceArrival(name); });
            m_watching = true;
            for (const ISyncDeviceSource::SDevice& device : m_devices->GetDevices())
                SaveDevice(device.name, device.manufacturer);
        }
    } catch (const CException& e) {
        ReportError("CDeviceSyncPluginManager::Initialize",
                    "Error initializing device sync plugin manager.\r\n" + GetExceptionMessage(e), 2);
    } catch (const std::exception& e) {
        ReportError("CDeviceSyncPluginManager::Initialize",
                    std::string("Error initializing device sync plugin manager.\r\n") + e.what(), 2);
    } catch (...) {
        ReportError("CDeviceSyncPluginManager::Initialize", "Error initializing device sync plugin manager.\r\n", 2);
    }
    // Stands outside the try block so that a database failure here reaches the caller, unlike the
    // failures above. It also has to follow plug-in discovery, or the stored tasks would find no
    // plug-in when they are queued.
    LoadStoredRows();
}

void CDeviceSyncPluginManager::DiscoverPlugins()
{
    for (const QYGUID& clsid : m_plugins->GetHandlerClasses()) {
        ISyncHandlerRef handler;
        if (QYFailed(m_plugins->CreateObject(clsid, IID_IQYSyncHandler, handler.ReceiveVoid())) || !handler)
            continue;
        // A plug-in that cannot work here (its target program is missing) is skipped for the run.
        if (QYFailed(handler->Initialize()))
            continue;
        std::string name, manufacturer;
        const HRESULT hrName =
            QYGetTextUtf8([&](char16_t* b, std::int32_t n) { return handler->GetDeviceName(b, n); }, name);
        QYGetTextUtf8([&](char16_t* b, std::int32_t n) { return handler->GetManufacturer(b, n); }, manufacturer);
        // This handler lives just long enough to read the two names; a task creates and keeps its
        // own in EnsurePlugin.
        handler->Uninitialize();
        // The device name is required because it is the key of the plug-in map; a failure to read
        // the manufacturer is tolerated.
        if (QYFailed(hrName) || name.empty())
            continue;
        SaveDevice(name, manufacturer);
        // A later plug-in with the same device name serves it.
        std::lock_guard guard(m_lock);
        m_pluginMap[name] = clsid;
    }
}

void CDeviceSyncPluginManager::Shutdown()
{
    try {
        m_pool.Stop();
        // The flag is set after StartWatching returns and cleared after StopWatching, so the
        // second Shutdown made by the destructor does not stop the watch twice.
        if (m_watching && m_devices) {
            m_devices->StopWatching();
            m_watching = false;
        }
    } catch (...) {
        ReportError("CDeviceSyncPluginManager::Shutdown", "Error shutting down device sync plugin manager.\r\n", 2);
    }
}

void CDeviceSyncPluginManager::CancelAllTasks() { m_pool.CancelAll(); }

void CDeviceSyncPluginManager::GetAllSyncManagers(std::vector<CDeviceSyncManagerInfo*>& devices)
{
    std::lock_guard guard(m_lock);
    for (auto& [id, record] : m_deviceMap)
        devices.push_back(record.get());
}

void CDeviceSyncPluginManager::GetAllTasks(std::vector<CDeviceSyncTask*>& tasks)
{
    std::lock_guard guard(m_lock);
    for (auto& [key, task] : m_taskMap)
        tasks.push_back(task.get());
}

bool CDeviceSyncPluginManager::HasTask(const CDeviceSyncTask* task) const
{
    if (!task)
        return false;
    std::lock_guard guard(m_lock);
    // Compares addresses and never dereferences the argument, so a pointer from an old message can
    // be tested here before it is used.
    for (const auto& [key, kept] : m_taskMap)
        if (kept.get() == task)
            return true;
    return false;
}

bool CDeviceSyncPluginManager::FindPlugin(const std::string& deviceName, QYGUID& clsid) const
{
    std::lock_guard guard(m_lock);
    auto it = m_pluginMap.find(deviceName);
    if (it == m_pluginMap.end())
        return false;
    // Written only on success; a caller's clsid is untouched when no plug-in serves the device.
    clsid = it->second;
    return true;
}

CDeviceSyncTask* CDeviceSyncPluginManager::AddTask(const CDeviceSyncTask& templ)
{
    const std::string key = MakeTaskKey(templ.GetDeviceID(), templ.GetFileName());
    std::lock_guard guard(m_lock);
    // Indexing makes an empty slot for a new key, and the null pointer in it marks the task as
    // new. When a task is already there, the template's titles, URL and date are ignored.
    auto& kept = m_taskMap[key];
    if (!kept) {
        kept = std::make_unique<CDeviceSyncTask>(templ);
        kept->SetPlugins(m_plugins);
        // The lookup is by exact identifier, unlike the task key. Without a record the task keeps
        // the template's display name, and QueueTask searches for the plug-in by that name.
        auto device = m_deviceMap.find(templ.GetDeviceID());
        if (device != m_deviceMap.end())
            kept->SetDisplayName(device->second->DeviceName);
    }
    return kept.get();
}

void CDeviceSyncPluginManager::QueueTask(CDeviceSyncTask* task)
{
    if (!task)
        return;
    // Covers a download that finished without this task being told, for example before the task
    // was made.
    if (task->GetState() == SYNC_WAITING_FOR_DOWNLOAD && FileExists(task->GetFileName()))
        task->SetState(SYNC_READY);
    // Stored before it is pooled, so a failed store throws and the task neither runs nor is
    // announced.
    StoreTask(task);
    const int state = task->GetState();
    QYGUID clsid{};
    if ((state == SYNC_READY || state == SYNC_TRANSCODED || state == SYNC_COPYING || state == SYNC_CANCELLED) &&
        FindPlugin(task->GetDisplayName(), clsid)) {
        // The class must be set before the pool gets the task, because the worker creates the
        // handler from it.
        task->SetPluginClass(clsid);
        m_pool.AddTask(task);
    }
    // Posted, not sent: a worker or the device watcher that queues a task never waits on the window.
    PostToMainWindow(WM_QLT_SYNC_EVENT, NOTIFY_SYNC_QUEUED, reinterpret_cast<LPARAM>(task));
}

void CDeviceSyncPluginManager::QueueTasksForFile(const std::string& path)
{
    if (!FileExists(path))
        return;
    std::vector<CDeviceSyncTask*> tasks;
    {
        // The lock covers the search alone; QueueTask writes to the database and should not hold
        // up other users of the maps.
        std::lock_guard guard(m_lock);
        for (auto& [key, task] : m_taskMap)
            if (task->GetFileName() == path)
                tasks.push_back(task.get());
    }
    for (CDeviceSyncTask* task : tasks) {
        // Applies whatever state the task was in, so one that is already done is copied again from
        // the new file.
        task->SetState(SYNC_READY);
        QueueTask(task);
    }
}

std::vector<CDeviceSyncTask*> CDeviceSyncPluginManager::FollowDownloadFiles(const std::string& downloadURL,
                                                                            const std::vector<std::string>& paths)
{
    struct Move {
        CDeviceSyncTask* task;
        std::string from;
    };
    std::vector<Move> moves;
    {
        std::lock_guard guard(m_lock);
        // Keys are collected first because the loop below takes nodes out and puts them back under
        // other keys, which would upset a walk over the same map.
        std::vector<std::string> keys;
        for (const auto& [key, task] : m_taskMap)
            if (task->GetState() == SYNC_WAITING_FOR_DOWNLOAD && task->GetDownloadURL() == downloadURL)
                keys.push_back(key);
        for (const std::string& key : keys) {
            CDeviceSyncTask* task = m_taskMap[key].get();
            const std::string file = task->GetFileName();
            if (std::find(paths.begin(), paths.end(), file) != paths.end())
                continue;
            // Only the last path component has to match: a task waiting for D:\Old\a.mp4 follows
            // the download to E:\New\a.mp4, but not to E:\New\b.mp4.
            const fs::path name = fs::u8path(file).filename();
            auto to = std::find_if(paths.begin(), paths.end(),
                                   [&](const std::string& path) { return fs::u8path(path).filename() == name; });
            if (to == paths.end())
                continue;
            const std::string newKey = MakeTaskKey(task->GetDeviceID(), *to);
            if (m_taskMap.count(newKey))
                continue; // the device has a task of that file already
            // The path is part of the key, so the entry has to be re-keyed with the name. Moving
            // the node keeps the task object at its address, and pointers held elsewhere stay
            // valid.
            auto node = m_taskMap.extract(key);
            task->SetFileName(*to);
            node.key() = newKey;
            m_taskMap.insert(std::move(node));
            moves.push_back({task, file});
        }
    }
    std::vector<CDeviceSyncTask*> moved;
    for (const Move& move : moves) {
        // Added before the row is moved, so a task whose store fails is still returned: in memory
        // it has moved.
        moved.push_back(move.task);
        try {
            MoveTaskRow(*move.task, move.from);
        } catch (const CException& e) {
            ReportException("CDeviceSyncPluginManager::FollowDownloadFiles", e, 2);
        }
    }
    return moved;
}

void CDeviceSyncPluginManager::SyncFeed(const IBPP::Database& db, const std::string& deviceID,
                                        const std::string& feedURL)
{
    const std::string context = "Exception syncing feed to PSP [" + feedURL + "].";
    try {
        struct Row {
            std::string feedTitle, itemTitle, url;
            CTime pubDate;
        };
        std::vector<Row> rows;
        IBPP::Transaction tr = NewReadTransaction(db);
        tr->Start();
        IBPP::Statement st = NewStatement(db, tr);
        st->Prepare("SELECT Feed.Title AS FeedTitle, Item.Title AS ItemTitle, Item.ItemGUID, "
                    "Item.PubDate AS ItemPubDate, Enclosure.EnclosureURL FROM Feed, Item, Enclosure "
                    "WHERE Feed.FeedURL = ? AND Feed.FeedURL = Item.FeedURL AND Item.FeedURL = Enclosure.FeedURL "
                    "AND Item.ItemGUID = Enclosure.ItemGUID "
                    "ORDER BY Item.PubDate DESC");
        st->Set(1, feedURL);
        st->Execute();
        while (st->Fetch()) {
            Row r;
            st->Get(1, r.feedTitle);
            st->Get(2, r.itemTitle);
            st->Get(4, r.pubDate);
            st->Get(5, r.url);
            rows.push_back(std::move(r));
        }
        tr->Commit();
        // The tasks are queued after the read: queueing stores them in transactions of their own.
        for (const Row& r : rows) {
            // The lookup may be empty or return null; such rows are passed over, as are downloads
            // that are not complete.
            CDownload* download = m_downloads ? m_downloads(db, r.url) : nullptr;
            if (!download || download->GetState() != DS_COMPLETE)
                continue;
            std::vector<std::string> paths;
            download->GetFilePaths(paths);
            for (const std::string& path : paths) {
                // One download can hold several files, so each path is judged by its own type, and
                // files of unknown type or other media are left out.
                const CContentType* type = FindContentType(path);
                if (!type || (type->MediaKind != MEDIA_KIND_VIDEO && type->MediaKind != MEDIA_KIND_AUDIO))
                    continue;
                // For a pair already known this returns the kept task with its present state,
                // which is what makes the test for done below meaningful.
                CDeviceSyncTask* task = AddTask(CDeviceSyncTask(deviceID, r.feedTitle, r.itemTitle, r.url, path, r.pubDate));
                // A file the device already has is not copied again at every refresh.
                if (task->GetState() == SYNC_DONE)
                    continue;
                task->SetState(SYNC_READY);
                QueueTask(task);
            }
        }
    } catch (const IBPP::Exception& e) {
        ReportStdException(context, e, 2);
    } catch (const CException& e) {
        ReportException(context, e, 2);
    } catch (const std::exception& e) {
        ReportStdException(context, e, 2);
    } catch (...) {
        ReportLastError(context, 2);
    }
}

void CDeviceSyncPluginManager::OnDeviceArrival(const std::string& name)
{
    try {
        std::string manufacturer;
        // The callback brings the name alone, so the manufacturer is looked up here; it stays
        // empty when the device is not listed.
        if (m_devices)
            for (const ISyncDeviceSource::SDevice& device : m_devices->GetDevices())
                if (device.name == name)
                    manufacturer = device.manufacturer;
        SaveDevice(name, manufacturer);
        QYGUID clsid{};
        // The device is recorded even when no plug-in serves it, so it still appears among the
        // known devices.
        if (!FindPlugin(name, clsid))
            return;
        std::vector<CDeviceSyncTask*> tasks;
        {
            std::lock_guard guard(m_lock);
            for (auto& [key, task] : m_taskMap)
                if (task->GetDeviceID() == name)
                    tasks.push_back(task.get());
        }
        // QueueTask picks by state: a task left transcoded because its device was absent is pooled
        // again and goes straight to copying, while one that is done is stored and announced but
        // not run.
        for (CDeviceSyncTask* task : tasks)
            QueueTask(task);
    } catch (...) {
        // An arrival that cannot be handled changes nothing.
    }
}
