// The document's device-sync operations: the plug-in manager's start, the tasks the lists and the
// dialog make, and the tasks' events on their way to the views.
#include <filesystem>

#include <wx/utils.h>

#include "Plugins/Contract/ComponentLoader.h"
#include "core/ErrorReport.h"
#include "core/MainWindowMessages.h"
#include "core/gui/QLTDoc.h"
#include "devicesync/DeviceSyncPluginManager.h"
#include "devicesync/gui/DeviceSyncDialog.h"
#include "transfers/LibraryItem.h"

namespace {

// Call it only inside a catch block: the bare `throw` raises the exception being handled again, so
// that this one place sorts it by type. With nothing being handled, `throw` would end the program
// through std::terminate.
void ReportSyncFailure(const std::string& text)
{
    try {
        throw;
    } catch (const CException& e) {
        ReportException(text, e, 2);
    } catch (const std::exception& e) {
        ReportStdException(text, e, 2);
    } catch (...) {
        ReportLastError(text, 2);
    }
}

} // namespace

void CQLTDoc::InitializeDeviceSync()
{
    // The plug-ins that come with the program are registered at every start (the installer's step),
    // so that the manager finds them by their category.
    RegisterBundledPlugins();
    try {
        m_syncManager->Initialize();
    } catch (...) {
        ReportSyncFailure("Exception initializing data.");
    }
}

// Like the other operations here, it reports a failure itself and returns nothing, so the caller
// cannot tell from the call whether tasks were queued.
void CQLTDoc::QueueSyncTasksForFile(const std::string& path)
{
    try {
        m_syncManager->QueueTasksForFile(path);
    } catch (...) {
        ReportSyncFailure("Exception starting sync task File=[" + path + "].");
    }
}

// The vector is the caller's and is not cleared here. After a reported failure the caller goes on
// with whatever it holds by then.
void CQLTDoc::GetAllSyncTasks(std::vector<CDeviceSyncTask*>& tasks)
{
    wxBusyCursor wait;
    try {
        m_syncManager->GetAllTasks(tasks);
    } catch (...) {
        ReportSyncFailure("Exception getting all sync tasks.");
    }
}

void CQLTDoc::GetAllSyncManagers(std::vector<CDeviceSyncManagerInfo*>& devices)
{
    try {
        m_syncManager->GetAllSyncManagers(devices);
    } catch (...) {
        ReportSyncFailure("Exception getting all sync managers.");
    }
}

// A null item is ignored. The task is built as a temporary, and the work goes on with the pointer
// AddTask returns: it is reset first and queued after that.
void CQLTDoc::AddSyncTask(const std::string& deviceID, CLibraryItem* item)
{
    if (!item)
        return;
    try {
        CDeviceSyncTask* task = m_syncManager->AddTask(CDeviceSyncTask(deviceID, *item));
        task->Reset();
        m_syncManager->QueueTask(task);
    } catch (...) {
        // Only the last part of the path is named: "/music/a.mp3" is reported as "a.mp3".
        ReportSyncFailure("Exception starting sync task File=[" +
                          std::filesystem::path(item->GetFileName()).filename().string() + "].");
    }
}

// Runs a task the manager already has once more, with the same reset before queuing as
// AddSyncTask.
void CQLTDoc::RestartSyncTask(CDeviceSyncTask* task)
{
    if (!task)
        return;
    try {
        task->Reset();
        m_syncManager->QueueTask(task);
    } catch (...) {
        ReportSyncFailure("Exception starting sync task Device=[" + task->GetDisplayName() + "] File=[" +
                          task->GetFileName() + "].");
    }
}

void CQLTDoc::DeleteSyncTask(CDeviceSyncTask* task)
{
    if (!task)
        return;
    try {
        // The hint goes out while the pointer is still valid, so that a view can let go of the
        // task before the manager deletes it. The two calls must keep this order.
        UpdateAllViews(nullptr, HINT_SYNC_TASK_DELETING, task);
        m_syncManager->DeleteTask(task);
    } catch (...) {
        ReportSyncFailure("Exception starting sync task Device=[" + task->GetDisplayName() + "] File=[" +
                          task->GetFileName() + "].");
    }
}

// Returns the status text for the event, or an empty text for an unknown task or a code without a
// text.
std::string CQLTDoc::OnSyncTaskEvent(unsigned code, CDeviceSyncTask* task)
{
    // An event can arrive for a task that is gone. The pointer is only compared by the manager
    // here and must not be read before this check.
    if (!m_syncManager->HasTask(task))
        return {};
    // Started events are not stored; they go straight on to the views.
    switch (code) {
    case NOTIFY_TRANSCODE_FINISHED:
    case NOTIFY_TRANSCODE_ERROR:
    case NOTIFY_SYNC_FINISHED:
    case NOTIFY_SYNC_QUEUED:
    case NOTIFY_SYNC_ERROR:
        // A failed store is reported and goes no further, so the views and the status text still
        // get the event.
        try {
            m_syncManager->StoreTask(task);
        } catch (...) {
            ReportSyncFailure("Exception starting sync task Device=[" + task->GetDisplayName() + "] File=[" +
                              task->GetFileName() + "].");
        }
        break;
    default:
        break;
    }
    // The event code itself serves as the hint, and codes without a status text are passed on too.
    UpdateAllViews(nullptr, code, task);
    const std::string file = std::filesystem::path(task->GetFileName()).filename().string();
    switch (code) {
    case NOTIFY_TRANSCODE_STARTED:
        return "Converting [" + file + "]...";
    case NOTIFY_TRANSCODE_FINISHED:
        return "Finished converting [" + file + "].";
    case NOTIFY_TRANSCODE_ERROR:
        return "Error converting [" + file + "].";
    case NOTIFY_SYNC_STARTED:
        return "Syncing [" + file + "]...";
    case NOTIFY_SYNC_FINISHED:
        return "Finished syncing [" + file + "].";
    case NOTIFY_SYNC_QUEUED:
        return "Queuing [" + file + "]...";
    case NOTIFY_SYNC_ERROR:
        return "Error syncing [" + file + "].";
    default:
        return {};
    }
}

// The dialog is modal and lives on this stack frame, so the call returns only after it is closed;
// `items` need last no longer than that for the dialog's own use.
void CQLTDoc::ShowDeviceSyncDialog(const std::vector<CLibraryItem*>& items, wxWindow* parent)
{
    CDeviceSyncDialog dialog(this, items, parent);
    dialog.ShowModal();
}
