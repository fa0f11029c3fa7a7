// One job of device synchronisation: put one local media file on one device. The device's plug-in
// first converts the file when the device needs another format (the transcode step), then copies the
// result to the device (the copy step). Tasks belong to the plug-in manager, run one at a time on its
// "Synchronization" pool, are stored one row each in the Sync table and report every step to the main
// window (WM_QLT_TRANSCODE_EVENT / WM_QLT_SYNC_EVENT with the task).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/Task.h"
#include "devicesync/SyncPlugins.h"
#include "platform/Time.h"

class CLibraryItem;

// The task's state, stored as Sync.Flags.
enum SyncTaskState : int32_t {
    SYNC_WAITING_FOR_DOWNLOAD = 0, // the file is not there yet
    SYNC_READY = 1,                // the file is there: the transcode step comes next
    SYNC_TRANSCODING = 2,
    SYNC_TRANSCODED = 3,           // the copy comes next (also: waiting for the device)
    SYNC_TRANSCODE_FAILED = 4,
    SYNC_COPYING = 5,
    SYNC_DONE = 6,
    SYNC_FAILED = 7,               // the copy failed, or anything outside the transcode step
    SYNC_CANCELLED = 8,
};

class CDeviceSyncTask : public CTask {
public:
    // From a library item: its download's URL and length, its titles, file, date and duration.
    CDeviceSyncTask(std::string deviceID, const CLibraryItem& item);
    // From stored rows and channel syncs: length and duration 0.
    CDeviceSyncTask(std::string deviceID, std::string feedTitle, std::string itemTitle, std::string downloadURL,
                    std::string fileName, CTime pubDate);
    // Everything but the plug-in and its class, the thumbnail and the media file name.
    CDeviceSyncTask(const CDeviceSyncTask& other);
    CDeviceSyncTask& operator=(const CDeviceSyncTask&) = delete;
    // Uninitialises and releases the plug-in the task made.
    ~CDeviceSyncTask() override;

    // The plug-ins the task creates its handler and information objects with; set by the manager
    // before the task is queued (tests set fakes). Not owned; must outlive the task's runs.
    void SetPlugins(ISyncPluginSource* plugins) { m_plugins = plugins; }
    // The class of the plug-in that serves the task's device.
    void SetPluginClass(const QYGUID& clsid);
    QYGUID GetPluginClass() const;

    // The work, on the pool's worker: the transcode step in state 1, the copy step in state 3 (also
    // right after a transcode). Other states only get the plug-in made.
    void Run(uintptr_t param) override;
    // Asks the running plug-in to stop; the state becomes 8 when it agrees.
    void Cancel() override;
    // Asks the running plug-in to stop and leaves the state.
    void Suspend() override;
    // Before the task is queued again: progress cleared, a non-zero state becomes 1, no error text.
    void Reset();

    // The last copy found the device absent: the task waits in state 3 for its device to come (a
    // copy that starts, and Reset, end the wait; it is not stored).
    bool IsWaitingForDevice() const { return m_waitingForDevice.load() && GetState() == SYNC_TRANSCODED; }

    int32_t GetState() const { return m_state.load(); }
    void SetState(int32_t state) { m_state.store(state); }
    double GetPercent() const { return m_percent.load(); }
    void SetPercent(double percent) { m_percent.store(percent); }
    uint64_t GetBytesDone() const { return m_bytesDone.load(); }
    void SetBytesDone(uint64_t done) { m_bytesDone.store(done); }

    const std::string& GetDeviceID() const { return m_deviceID; }
    const std::string& GetDownloadURL() const { return m_downloadURL; }
    const std::string& GetFeedTitle() const { return m_feedTitle; }
    const std::string& GetItemTitle() const { return m_itemTitle; }
    // The file; it changes only while the task waits for its download (which may write it in another
    // folder than the one it was planned in: CDeviceSyncPluginManager::FollowDownloadFiles).
    std::string GetFileName() const;
    void SetFileName(const std::string& fileName);
    CTime GetPubDate() const { return m_pubDate; }
    int64_t GetContentLength() const { return m_contentLength.load(); }
    void SetContentLength(int64_t length) { m_contentLength.store(length); }
    int64_t GetDuration() const { return m_duration.load(); }
    void SetDuration(int64_t duration) { m_duration.store(duration); }

    // Texts the worker writes while other threads read them: copies under the task's field lock.
    std::string GetDisplayName() const;
    void SetDisplayName(const std::string& name);
    std::string GetErrorMessage() const;
    void SetErrorMessage(const std::string& text);
    std::string GetThumbFileName() const;
    void SetThumbFileName(const std::string& name);
    std::string GetMediaFileName() const;
    void SetMediaFileName(const std::string& name);

private:
    // Posts the event to the main window with this task.
    void Post(unsigned message, unsigned code);
    // The steps; each returns false when the run ends there.
    bool EnsurePlugin();
    bool TranscodeStep();
    void CopyStep();
    void Fail(const std::string& text);
    ISyncHandlerRef CurrentPlugin() const;

    ISyncPluginSource* m_plugins = nullptr;
    QYGUID m_pluginClass{};
    ISyncHandlerRef m_plugin;       // made on the first run
    mutable std::mutex m_pluginLock; // m_plugin and m_pluginClass: Cancel comes from other threads
    std::mutex m_runLock;            // held for the whole of Run

    const std::string m_deviceID;
    const std::string m_downloadURL;
    const std::string m_feedTitle;
    const std::string m_itemTitle;
    const CTime m_pubDate;
    std::atomic<int64_t> m_contentLength{0};
    std::atomic<int64_t> m_duration{0};
    std::atomic<int32_t> m_state{SYNC_WAITING_FOR_DOWNLOAD};
    std::atomic<bool> m_waitingForDevice{false};
    std::atomic<uint64_t> m_bytesDone{0};
    std::atomic<double> m_percent{0.0};

    mutable std::mutex m_fieldsLock;
    std::string m_fileName;
    std::string m_displayName;
    std::string m_errorMessage;
    std::string m_thumbFileName;
    std::string m_mediaFileName;
};
