// The rules of the device-sync list (the "Synchronization" pane): one row per sync task with its
// status (a bar while the task transcodes or copies, else a state icon and text), device, channel,
// title and file; a failed task shows its error text under its row. By default the list keeps the
// tasks that are under way (states 2, 3 and 5); with "Show History" every task of the run. The window
// (devicesync/gui/DeviceSyncListView) asks this class which rows to keep and what its commands act on.
#pragma once

#include <string>
#include <vector>

#include "ui/lists/ReportLayout.h"
#include "ui/lists/ReportTable.h"

class CDeviceSyncTask;

// Item indexes of the list's columns.
enum : int {
    SYNC_COLUMN_STATUS = 0,
    SYNC_COLUMN_DEVICE = 1,
    SYNC_COLUMN_CHANNEL = 2,
    SYNC_COLUMN_TITLE = 3,
    SYNC_COLUMN_FILE = 4,
};

inline constexpr const char* DEVICE_SYNC_LAYOUT_NAME = "DeviceSync";

// The colour of a failed task's error text (dark red) and the background of every second row.
inline constexpr int32_t SYNC_ERROR_PREVIEW_COLOUR = 0x400000;
inline constexpr int32_t SYNC_ODD_ROW_COLOUR = 0xF5F5F5;

// The caption and icon (index 1 of the sync status icons) of a task that waits for its device: the
// copy found the device absent, and the task is copied when the device comes.
inline constexpr const char* SYNC_WAITING_FOR_DEVICE_TEXT = "Waiting for device";
inline constexpr int SYNC_ICON_WAITING_FOR_DEVICE = 1;

// The status cell of a task: for states 2 and 5 a bar (cell.progress, bar.done of bar.total = 1000,
// the percent cut to 0..100, so a copy reported past its end is drawn full); otherwise the sync icon
// and caption of the state (a task waiting for its device says so), which is also its tip (a failed
// task's row adds its error text to the tip). Sorts by the state number.
SReportCell MakeSyncStatusCell(const CDeviceSyncTask* task);
// The same for a task in `state` at `percent` (0-100), waiting for its device or not.
SReportCell MakeSyncStatusCell(int state, double percent, bool waitingForDevice);
// Every caption a task's status cell shows beside its icon.
std::vector<std::string> SyncStatusCaptions();

// One task row. The error preview is taken when the row is made and at every refresh of a failed task
// (states 4 and 7); in other states an older preview stays until the row is made again. The status
// cell shows the task as it is when drawn, but the row sorts by the state its last refresh took: a
// task changes state on its worker at any moment, and rows sorted by what moves while they are
// sorted are in no order.
class CDeviceSyncItemRecord : public CReportRecord {
public:
    explicit CDeviceSyncItemRecord(CDeviceSyncTask* task);
    CDeviceSyncTask* GetTask() const { return m_task; }
    void Refresh();
    const std::string& GetErrorPreview() const { return m_preview; }
    SReportCell GetCell(int itemIndex) const override;
    int Compare(const CReportRecord& other, int itemIndex) const override;

private:
    CDeviceSyncTask* m_task;
    std::string m_preview;
    int m_state = 0; // of the task when last refreshed
};

class CDeviceSyncList {
public:
    static std::vector<SReportColumnDef> Columns();

    CReportTable& GetTable() { return m_table; }
    const CReportTable& GetTable() const { return m_table; }
    bool IsShowingHistory() const { return m_showHistory; }

    // The row of the task, or null.
    CDeviceSyncItemRecord* Find(const CDeviceSyncTask* task) const;

    // A task's event (10600-10603, 10605-10608, 10610): its row refreshed (a cancelled task's too),
    // or made when it has none (never for a cancelled task). Returns the row, or null.
    enum class EChange { None, Added, Updated, Removed };
    EChange OnTaskEvent(CDeviceSyncTask* task);
    // The reload (10130): rows for the tasks the list keeps (states 2, 3 and 5; every task with history
    // on), none twice.
    void AddTasks(const std::vector<CDeviceSyncTask*>& tasks);
    // 10609: the task's row goes. True when it had one.
    bool Remove(const CDeviceSyncTask* task);
    // Show History: on, a row for every task of `all`; off, fresh rows of the listed tasks in states
    // 2, 3 and 5 only.
    void ToggleHistory(const std::vector<CDeviceSyncTask*>& all);

    // States whose tasks the list keeps without history.
    static bool IsUnderWay(int state);

private:
    CReportTable m_table;
    bool m_showHistory = false;
};
