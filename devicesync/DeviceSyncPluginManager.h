// The one owner of device synchronisation, kept by the document: it finds the device-sync plug-ins
// (the component layer's category), knows the devices (table SyncDevice) and every sync task (table
// Sync), decides when a task runs and hands it to its own "Synchronization" pool, which has one worker,
// so at most one transcode or copy runs at a time, in the order the tasks were queued.
//
// Devices come from three places: the plug-ins' own device names at start-up, the device layer (the
// devices present at start-up and every arrival, on the watcher's thread) and the stored rows. A
// device record and a task, once made, stay at their address until the manager is destroyed.
//
// Threads: the user-interface thread (start-up, shutdown, the dialog and the list's commands, finished
// transfers), the channel-load workers (SyncFeed), the device watcher (arrivals) and the sync worker.
// One lock guards the maps; none is held while a task runs or while the main window is told. The main
// window is only ever posted to, so no worker or device thread waits on it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "channels/FeedLoadHandler.h"
#include "core/TaskPool.h"
#include "devicesync/DeviceSyncTask.h"
#include "devicesync/SyncPlugins.h"
#include "platform/Ibpp.h"

class CDownload;

// One known device: its identifier (the name its plug-in or the device layer reports) and the name
// shown for it, which is the identifier too; the manufacturer is stored in the table only.
struct CDeviceSyncManagerInfo {
    std::string DeviceID;
    std::string DeviceName;
};

class CDeviceSyncPluginManager : public IFeedDeviceSync {
public:
    static constexpr const char* kPoolName = "Synchronization";

    // The document's download of a URL (made when there is none); null when it cannot be had.
    using DownloadLookup = std::function<CDownload*(const IBPP::Database& db, const std::string& url)>;

    // `plugins` and `devices` are the program's component and device layers unless a test gives its
    // own; both must outlive the manager.
    CDeviceSyncPluginManager(DownloadLookup downloads, ISyncPluginSource* plugins = nullptr,
                             ISyncDeviceSource* devices = nullptr);
    ~CDeviceSyncPluginManager() override;
    CDeviceSyncPluginManager(const CDeviceSyncPluginManager&) = delete;
    CDeviceSyncPluginManager& operator=(const CDeviceSyncPluginManager&) = delete;

    // Once: starts the pool, finds the plug-ins and their devices, lists the present devices, starts
    // watching for arrivals, then loads the stored devices and tasks and queues the pending tasks. A
    // failure of the plug-in and device part is logged and the stored part still runs; a database
    // failure of the stored part throws CQLTDatabaseException ("Error reading download items list.").
    void Initialize();
    bool IsInitialized() const;
    // Stops the pool (cancelling what runs) and the arrival watch. Failures are logged.
    void Shutdown();
    // Cancels every queued and running task.
    void CancelAllTasks();

    // The records and tasks stay the manager's; appended in the order of their keys.
    void GetAllSyncManagers(std::vector<CDeviceSyncManagerInfo*>& devices);
    void GetAllTasks(std::vector<CDeviceSyncTask*>& tasks);
    // True when the task is one of the manager's (a task pointer a posted event carried).
    bool HasTask(const CDeviceSyncTask* task) const;

    // The kept task of the template's device and file: the one there is, else a copy of the template
    // (shown under its device's name). The template stays the caller's.
    CDeviceSyncTask* AddTask(const CDeviceSyncTask& templ);
    // A waiting task whose file exists becomes ready; the task is stored (CQLTDatabaseException on
    // failure); a task in state 1, 3, 5 or 8 whose device has a plug-in goes to the pool; the main
    // window is told NOTIFY_SYNC_QUEUED in every case.
    void QueueTask(CDeviceSyncTask* task);
    // A download finished: every task of that exact file (case-sensitive) becomes ready and is queued.
    // Nothing when the file does not exist.
    void QueueTasksForFile(const std::string& path);
    // A download's tasks that wait for its file name the path it was to have when they were made; a
    // download that had written nothing then writes it in the folder the media folders give when it
    // starts (they may have changed meanwhile). Each task of the download (by its URL) that waits for
    // a file of one of the paths' names in another folder takes that path, in the map and in its Sync
    // row. Returns the tasks that moved. Never throws; a failed store is logged.
    std::vector<CDeviceSyncTask*> FollowDownloadFiles(const std::string& downloadURL,
                                                      const std::vector<std::string>& paths);

    // After a channel load, for one device bound to the channel: every finished audio or video file of
    // the channel's enclosures gets a task for the device and is queued, unless the device already has
    // it (a task in state 6). Newest item first. Never throws; failures are logged ("Exception syncing
    // feed to PSP [<url>].").
    void SyncFeed(const IBPP::Database& db, const std::string& deviceID, const std::string& feedURL) override;

    // The device record (made when new) and its SyncDevice row (inserted or updated). Throws
    // CQLTDatabaseException ("Error reading sync devices.").
    void SaveDevice(const std::string& deviceID, const std::string& manufacturer);
    // A device came: recorded; when a plug-in serves it, its tasks (exact, case-sensitive match of the
    // identifier) are queued. Never throws.
    void OnDeviceArrival(const std::string& name);

    // SHA-1 of the upper-cased device identifier followed by the file path, 40 upper-case hex digits.
    static std::string MakeTaskKey(const std::string& deviceID, const std::string& fileName);

    // The task's Sync row, in a transaction of its own; nothing while it transcodes or copies. Stores
    // of this process are serialised through their commit, so two threads storing the same device and
    // file never leave two rows. Throws CQLTDatabaseException ("Error storing data for file sync item
    // [<file>].").
    void StoreTask(CDeviceSyncTask* task);
    // The row of the task's device and file: updated when it exists, else inserted. The caller commits.
    static void SaveTask(const IBPP::Database& db, const IBPP::Transaction& tr, const CDeviceSyncTask& task);
    // Takes the task from the pool (cancelling it) and deletes its row; the task stays in the map.
    // Throws CQLTDatabaseException ("Error deleting data for file sync item [<file>].").
    void DeleteTask(CDeviceSyncTask* task);

    // The plug-in class that serves a device, when one does.
    bool FindPlugin(const std::string& deviceName, QYGUID& clsid) const;

private:
    void DiscoverPlugins();
    void LoadStoredRows();
    // The task's Sync row moves from the file `from` to the task's file. Throws CQLTDatabaseException
    // ("Error storing data for file sync item [<file>].").
    void MoveTaskRow(const CDeviceSyncTask& task, const std::string& from);

    DownloadLookup m_downloads;
    ISyncPluginSource* m_plugins;
    ISyncDeviceSource* m_devices;
    CTaskPool m_pool{kPoolName};

    mutable std::recursive_mutex m_lock; // the three maps
    std::map<std::string, QYGUID> m_pluginMap;                                     // device name -> class
    std::map<std::string, std::unique_ptr<CDeviceSyncManagerInfo>> m_deviceMap;    // DeviceID -> record
    std::map<std::string, std::unique_ptr<CDeviceSyncTask>> m_taskMap;             // task key -> task
    bool m_initialized = false;
    bool m_watching = false;
};
