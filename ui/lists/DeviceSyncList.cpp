/*
 * Maps the state of a sync task to a status cell and keeps the table of task rows. Events reach
 * OnTaskEvent, which refreshes the task's row or adds one; AddTasks fills the table in bulk and
 * applies the history filter. Rows hold plain task pointers, so a task must outlive its row or be
 * taken out with Remove first. The drawn status comes from the task itself, while sorting and the
 * error preview use what the row's last Refresh stored.
 */
#include "ui/lists/DeviceSyncList.h"

#include <algorithm>

#include "devicesync/DeviceSyncTask.h"
#include "ui/lists/ReportCells.h"

namespace {

// The states of a task that failed, which has an error text to show.
bool IsFailedSyncState(int state) { return state == SYNC_TRANSCODE_FAILED || state == SYNC_FAILED; }

} // namespace

// A missing task gets an empty status cell with the sort key -1, below the state numbers.
SReportCell MakeSyncStatusCell(const CDeviceSyncTask* task)
{
    if (!task) {
        SReportCell cell;
        cell.kind = EReportCellKind::Status;
        cell.sortKey = SReportSortKey::Number(-1);
        return cell;
    }
    return MakeSyncStatusCell(task->GetState(), task->GetPercent(), task->IsWaitingForDevice());
}

SReportCell MakeSyncStatusCell(int state, double percent, bool waitingForDevice)
{
    SReportCell cell;
    cell.kind = EReportCellKind::Status;
    cell.sortKey = SReportSortKey::Number(state);
    switch (state) {
    case SYNC_TRANSCODING:
    case SYNC_COPYING: {
        // A percent of 120 becomes 100, and -5 becomes 0.
        percent = std::clamp(percent, 0.0, 100.0); // NaN stays NaN: caught below
        cell.progress = true;
        cell.bar.total = 1000;
        // The bar counts tenths of a percent: 37.5 gives 375 of 1000. NaN fails both comparisons
        // and gives 0, which also avoids converting NaN to an integer, an undefined operation.
        cell.bar.done = percent >= 0.0 && percent <= 100.0 ? static_cast<int64_t>(percent * 10.0) : 0;
        cell.bar.showPercent = false;
        break;
    }
    case SYNC_WAITING_FOR_DOWNLOAD:
    case SYNC_READY:
        cell.icon = 0;
        break;
    case SYNC_TRANSCODED:
        if (waitingForDevice) {
            cell.icon = SYNC_ICON_WAITING_FOR_DEVICE;
            cell.caption = SYNC_WAITING_FOR_DEVICE_TEXT;
        } else {
            cell.icon = 2;
            cell.caption = "Transcoding succeeded";
        }
        break;
    case SYNC_TRANSCODE_FAILED:
        cell.icon = 3;
        cell.caption = "Error transcoding media";
        break;
    case SYNC_DONE:
        cell.icon = 5;
        cell.caption = "Synchronization with device completed";
        break;
    case SYNC_FAILED:
        cell.icon = 6;
        cell.caption = "Error synchronizing with device";
        break;
    default:
        break;
    }
    // Set after the switch so that the tip follows whichever caption was chosen; a bar has
    // neither.
    cell.toolTip = cell.caption;
    return cell;
}

// Runs the cell function over the whole range of states, with and without waiting, so the captions
// are written in one place only. SYNC_TRANSCODED gives two captions; a state that ignores the flag
// gives the same one twice, and the search drops the second. A state numbered outside the range
// would be missed.
std::vector<std::string> SyncStatusCaptions()
{
    std::vector<std::string> captions;
    for (int state = SYNC_WAITING_FOR_DOWNLOAD; state <= SYNC_CANCELLED; ++state)
        for (bool waiting : {false, true}) {
            const SReportCell cell = MakeSyncStatusCell(state, 0.0, waiting);
            if (!cell.progress && !cell.caption.empty() &&
                std::find(captions.begin(), captions.end(), cell.caption) == captions.end())
                captions.push_back(cell.caption);
        }
    return captions;
}

CDeviceSyncItemRecord::CDeviceSyncItemRecord(CDeviceSyncTask* task) : m_task(task)
{
    // Taken here whatever the state, because Refresh reads the error text only for a failed task.
    if (m_task)
        m_preview = m_task->GetErrorMessage();
    Refresh();
}

void CDeviceSyncItemRecord::Refresh()
{
    if (!m_task)
        return;
    m_state = m_task->GetState();
    if (IsFailedSyncState(m_state))
        m_preview = m_task->GetErrorMessage();
}

// Two sync rows compare by stored state on the status column; other columns, or a record of
// another type, go to the base class. Reading the live state here could change the order in the
// middle of a sort.
int CDeviceSyncItemRecord::Compare(const CReportRecord& other, int itemIndex) const
{
    const auto* row = dynamic_cast<const CDeviceSyncItemRecord*>(&other);
    if (itemIndex != SYNC_COLUMN_STATUS || !row)
        return CReportRecord::Compare(other, itemIndex);
    return m_state < row->m_state ? -1 : m_state > row->m_state ? 1 : 0;
}

SReportCell CDeviceSyncItemRecord::GetCell(int itemIndex) const
{
    if (!m_task)
        return MakeTextCell({});
    switch (itemIndex) {
    case SYNC_COLUMN_STATUS: {
        // A failure's tip says why, under its caption.
        SReportCell cell = MakeSyncStatusCell(m_task);
        if (IsFailedSyncState(m_task->GetState()))
            if (const std::string error = m_task->GetErrorMessage(); !error.empty())
                cell.toolTip += "\n" + error;
        return cell;
    }
    case SYNC_COLUMN_DEVICE:
        return MakeTextCell(m_task->GetDisplayName());
    case SYNC_COLUMN_CHANNEL:
        return MakeTextCell(m_task->GetFeedTitle());
    case SYNC_COLUMN_TITLE: {
        // The error text of a failed task shows under its title, wrapped in the column's width.
        SReportCell cell = MakeTextCell(m_task->GetItemTitle());
        // The stored text is used, not the task's present one, so the preview changes only when
        // the row is refreshed.
        cell.preview = m_preview;
        cell.previewColour = SYNC_ERROR_PREVIEW_COLOUR;
        return cell;
    }
    case SYNC_COLUMN_FILE:
        return MakeFileNameCell(m_task->GetFileName(), std::string());
    default:
        return MakeTextCell({});
    }
}

std::vector<SReportColumnDef> CDeviceSyncList::Columns()
{
    return {
        // Wider than the toolkit's 40 pixels: a bar, or an icon with its caption (the view widens it to the
        // longest caption, measured in its font). The toolkit shares a list's width among its auto-sized
        // columns; this control gives the spare width to the title, under which a failed task's error
        // text wraps, so the others start wide enough for a device, a channel title and a file name.
        {.itemIndex = SYNC_COLUMN_STATUS, .title = "Status", .width = 150, .kind = EReportCellKind::Status},
        {.itemIndex = SYNC_COLUMN_DEVICE, .title = "Device", .width = 110, .autoSize = true},
        {.itemIndex = SYNC_COLUMN_CHANNEL, .title = "Channel", .width = 140, .autoSize = true},
        {.itemIndex = SYNC_COLUMN_TITLE, .title = "Title", .width = 220, .autoSize = true},
        {.itemIndex = SYNC_COLUMN_FILE, .title = "File Name", .width = 200, .autoSize = true,
         .kind = EReportCellKind::FileName},
    };
}

bool CDeviceSyncList::IsUnderWay(int state)
{
    return state == SYNC_TRANSCODING || state == SYNC_TRANSCODED || state == SYNC_COPYING;
}

// A linear search by task address. The cast is unchecked: the rows added in this class are all
// CDeviceSyncItemRecord, and a record of another type in the table would break it.
CDeviceSyncItemRecord* CDeviceSyncList::Find(const CDeviceSyncTask* task) const
{
    for (size_t i = 0; i < m_table.GetCount(); ++i) {
        auto* record = static_cast<CDeviceSyncItemRecord*>(m_table.GetAt(i));
        if (record->GetTask() == task)
            return record;
    }
    return nullptr;
}

CDeviceSyncList::EChange CDeviceSyncList::OnTaskEvent(CDeviceSyncTask* task)
{
    if (!task)
        return EChange::None;
    // The row is looked for before the cancelled state is tested, so a listed task that is
    // cancelled still has its row refreshed. A new row is added here whatever the history setting,
    // unlike in AddTasks.
    if (CDeviceSyncItemRecord* record = Find(task)) {
        record->Refresh();
        return EChange::Updated;
    }
    if (task->GetState() == SYNC_CANCELLED)
        return EChange::None;
    m_table.Add(std::make_unique<CDeviceSyncItemRecord>(task));
    return EChange::Added;
}

void CDeviceSyncList::AddTasks(const std::vector<CDeviceSyncTask*>& tasks)
{
    for (CDeviceSyncTask* task : tasks) {
        // Find also sees the rows added earlier in this loop, so a task listed twice in `tasks`
        // gets one row.
        if (!task || Find(task) || (!m_showHistory && !IsUnderWay(task->GetState())))
            continue;
        m_table.Add(std::make_unique<CDeviceSyncItemRecord>(task));
    }
}

bool CDeviceSyncList::Remove(const CDeviceSyncTask* task)
{
    CDeviceSyncItemRecord* record = Find(task);
    return record && m_table.Remove(record);
}

void CDeviceSyncList::ToggleHistory(const std::vector<CDeviceSyncTask*>& all)
{
    if (!m_showHistory) {
        m_table.RemoveAll();
        // The flag must be set before AddTasks, which would otherwise leave out the tasks that are
        // not under way.
        m_showHistory = true;
        AddTasks(all);
        return;
    }
    // The tasks are collected before RemoveAll, since they are reached through the rows. With
    // tasks in states 2, 6 and 7 listed, only the first is kept. `all` is not used in this
    // direction.
    std::vector<CDeviceSyncTask*> kept;
    for (size_t i = 0; i < m_table.GetCount(); ++i) {
        CDeviceSyncTask* task = static_cast<CDeviceSyncItemRecord*>(m_table.GetAt(i))->GetTask();
        if (task && IsUnderWay(task->GetState()))
            kept.push_back(task);
    }
    m_table.RemoveAll();
    m_showHistory = false;
    // AddTasks tests the state once more, so a task that has ended since it was collected gets no
    // row.
    AddTasks(kept);
}
