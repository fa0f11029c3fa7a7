/*
 * Shows the sync tasks as a report list, keeps it current from document hints and carries out the
 * list's commands. Records live in m_list, while the report model draws them, so each change is
 * made in m_list and then passed to the model as an added, refreshed or removed record, or by a
 * full repopulate. OnHint is the entry for task events, deletions and bulk loads. Commands go the
 * other way: they collect tasks from the records and ask the document to restart or delete them.
 * The status column has its own renderer, which draws either a progress bar or an icon with a
 * caption.
 */
#include "devicesync/gui/DeviceSyncListView.h"

#include <algorithm>

#include <wx/dc.h>
#include <wx/dnd.h>
#include <wx/imaglist.h>

#include "core/MainWindowMessages.h"
#include "core/gui/QLTDoc.h"
#include "devicesync/DeviceSyncTask.h"
#include "ui/gui/controls/CommandMenu.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/gui/lists/ReportRenderers.h"
#include "ui/gui/lists/StatusImageLists.h"

namespace {

constexpr int kIconSize = 16;

// The status cell: a bar without text while the task transcodes or copies (its own colours for each),
// else the icon of the sync status list and the caption.
class CSyncStatusRenderer : public CReportCellRenderer {
protected:
    // The control gives a cell no more room than its size: a bar asks for the whole column.
    wxSize ContentSize() const override
    {
        wxSize size = CReportCellRenderer::ContentSize();
        if (m_cell.progress)
            size.x = std::max(size.x, 2000);
        return size;
    }

    void DrawCell(wxRect rect, wxDC& dc, int state) override
    {
        // For a cell with progress, the sort key's number is read as the task state: SYNC_COPYING
        // gets the green bar, another state the blue one.
        if (m_cell.progress) {
            // A copy reported past its end is drawn full.
            const bool copying = static_cast<int>(m_cell.sortKey.number) == SYNC_COPYING;
            const SReportProgress bar = m_cell.bar;
            CProgressCellRenderer::DrawBar(
                rect, dc,
                [&bar](int width) {
                    // The units done are held between 0 and the total, then scaled to the bar's
                    // width: 50 of 200 in a width of 120 fills 30 pixels, and 300 of 200 fills all
                    // 120. A total of 0 gives an empty bar instead of a division by zero.
                    const int64_t done = std::clamp<int64_t>(bar.done, 0, bar.total);
                    return bar.total > 0 ? static_cast<int>(width * done / bar.total) : 0;
                },
                copying ? wxColour(170, 220, 170) : wxColour(170, 200, 240),
                copying ? wxColour(40, 140, 60) : wxColour(40, 90, 180));
            return;
        }
        wxImageList* icons = GetSyncStatusImageList();
        // The icon is drawn only if its index is in the image list and the cell is larger than the
        // icon both ways; otherwise the caption starts at the cell's left edge.
        if (m_cell.icon >= 0 && icons && m_cell.icon < icons->GetImageCount() && rect.width > kIconSize &&
            rect.height > kIconSize) {
            icons->Draw(m_cell.icon, dc, rect.x + 1, rect.y + (rect.height - kIconSize) / 2,
                        wxIMAGELIST_DRAW_TRANSPARENT);
            // Moves the caption past the icon and its one-pixel margin, 17 pixels in all. The
            // rectangle is a copy, so the caller's is unchanged.
            rect.x += kIconSize + 1;
            rect.width = std::max(0, rect.width - kIconSize - 1);
        }
        DrawCaption(wxString::FromUTF8(m_cell.caption), rect, dc, state);
    }
};

// Links from browsers ("text/x-moz-url", "text/uri-list"): the link cursor while one is over the list
// (the toolkit offers the list only drags of those kinds; a source that allows no link is refused);
// the drop is accepted and changes nothing.
class CLinkDropTarget : public wxDropTarget {
public:
    CLinkDropTarget()
    {
        auto* composite = new wxDataObjectComposite;
        // The true marks this as the preferred format when a source offers both. The composite
        // owns the formats added to it, and the drop target owns the composite.
        composite->Add(new wxCustomDataObject(wxDataFormat("text/x-moz-url")), true);
        composite->Add(new wxCustomDataObject(wxDataFormat("text/uri-list")));
        SetDataObject(composite);
    }
    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override { return OnDragOver(x, y, def); }
    wxDragResult OnDragOver(wxCoord, wxCoord, wxDragResult) override { return wxDragLink; }
    // GetData() has to fetch the dropped data into the composite; if that fails the drop is
    // reported as refused.
    wxDragResult OnData(wxCoord, wxCoord, wxDragResult) override { return GetData() ? wxDragLink : wxDragNone; }
};

CDeviceSyncTask* TaskOf(CReportRecord* record)
{
    // Gives null for a null record and for one that is not a task row, so callers can pass
    // whatever the report hands them.
    auto* row = dynamic_cast<CDeviceSyncItemRecord*>(record);
    return row ? row->GetTask() : nullptr;
}

} // namespace

CDeviceSyncListView::CDeviceSyncListView() = default;

// The report is closed here because the body runs before the members are destroyed: m_list and its
// records still exist while the control goes away.
CDeviceSyncListView::~CDeviceSyncListView() { CloseReport(); }

std::vector<SReportColumnDef> CDeviceSyncListView::GetColumns() const
{
    return WithStatusColumnFitted(CDeviceSyncList::Columns(), SYNC_COLUMN_STATUS, GetReportCtrl(), SyncStatusCaptions());
}

wxColour CDeviceSyncListView::GetOddRowColour() const
{
    // The constant is packed as red, green, blue from the high byte down: 0xF0F8FF would give 240,
    // 248, 255.
    return wxColour((SYNC_ODD_ROW_COLOUR >> 16) & 0xFF, (SYNC_ODD_ROW_COLOUR >> 8) & 0xFF, SYNC_ODD_ROW_COLOUR & 0xFF);
}

void CDeviceSyncListView::OnReportCreated() { GetReportCtrl()->SetDropTarget(new CLinkDropTarget); }

CReportCellRenderer* CDeviceSyncListView::CreateRenderer(const SReportColumnDef& column)
{
    // Chosen by the column's item index, not its place on screen, so the match does not depend on
    // column order.
    if (column.itemIndex == SYNC_COLUMN_STATUS)
        return new CSyncStatusRenderer;
    if (column.itemIndex == SYNC_COLUMN_TITLE)
        return new CWrappedPreviewRenderer;
    return CXTPReportViewEx::CreateRenderer(column);
}

void CDeviceSyncListView::OnInitialUpdate()
{
    // A list made after start-up lists what start-up would have sent it (the reload hint).
    CQLTDoc* doc = GetQLTDoc();
    if (doc && doc->IsStartupDone()) {
        std::vector<CDeviceSyncTask*> all;
        doc->GetAllSyncTasks(all);
        m_list.AddTasks(all);
    }
    Repopulate();
}

void CDeviceSyncListView::OnUpdate(wxView*, wxObject* hint)
{
    // A null hint or one of another class is ignored.
    if (auto* info = dynamic_cast<CDocumentHint*>(hint))
        OnHint(info->GetHint(), info->GetObject());
}

void CDeviceSyncListView::OnHint(unsigned hint, void* object)
{
    switch (hint) {
    case NOTIFY_TRANSCODE_STARTED:
    case NOTIFY_TRANSCODE_PROGRESS:
    case NOTIFY_TRANSCODE_FINISHED:
    case NOTIFY_TRANSCODE_ERROR:
    case NOTIFY_SYNC_STARTED:
    case NOTIFY_SYNC_PROGRESS:
    case NOTIFY_SYNC_FINISHED:
    case NOTIFY_SYNC_QUEUED:
    case NOTIFY_SYNC_ERROR: {
        auto* task = static_cast<CDeviceSyncTask*>(object);
        // The kind of event is not passed on: the list looks at the task and answers whether its
        // row was added, updated or needs nothing. That is why the started, progress, finished,
        // queued and error events share this path.
        switch (m_list.OnTaskEvent(task)) {
        case CDeviceSyncList::EChange::Added:
            GetModel()->RecordAdded(m_list.Find(task));
            break;
        case CDeviceSyncList::EChange::Updated:
            RefreshRecord(m_list.Find(task));
            break;
        default:
            break;
        }
        break;
    }
    case HINT_SYNC_TASK_DELETING: {
        auto* task = static_cast<CDeviceSyncTask*>(object);
        if (CDeviceSyncItemRecord* record = m_list.Find(task)) {
            // The model is told first, while the record still exists; m_list.Remove comes after,
            // so the model is never handed a record already removed. A task without a row needs
            // neither step.
            GetModel()->RecordRemoving(record);
            m_list.Remove(task);
        }
        break;
    }
    case HINT_SYNC_TASKS:
        if (object) {
            m_list.AddTasks(*static_cast<std::vector<CDeviceSyncTask*>*>(object));
            Repopulate();
        }
        break;
    default:
        break;
    }
}

std::vector<CDeviceSyncTask*> CDeviceSyncListView::GetSelectedTasks() const
{
    std::vector<CDeviceSyncTask*> tasks;
    for (CReportRecord* record : GetSelectedRecords())
        if (CDeviceSyncTask* task = TaskOf(record))
            tasks.push_back(task);
    return tasks;
}

void CDeviceSyncListView::SelectTask(CDeviceSyncTask* task)
{
    if (CDeviceSyncItemRecord* record = m_list.Find(task))
        SelectRecord(record);
}

bool CDeviceSyncListView::IsCommandEnabled(int id) const
{
    switch (id) {
    case ID_SYNC_RESYNC:
    case ID_SYNC_DELETE:
    case ID_SYNC_CANCEL:
        // Counts selected records of whatever kind, not tasks. If none of them is a task row, the
        // command is enabled but its loop has nothing to do.
        return !GetSelectedRecords().empty();
    case ID_SYNC_DELETE_ALL:
    case ID_SYNC_CANCEL_ALL:
        return m_list.GetTable().GetCount() > 0;
    case ID_SYNC_SHOW_HISTORY:
        return true;
    default:
        return false;
    }
}

bool CDeviceSyncListView::IsCommandChecked(int id) const
{
    return id == ID_SYNC_SHOW_HISTORY && m_list.IsShowingHistory();
}

void CDeviceSyncListView::DoCommand(int id)
{
    CQLTDoc* doc = GetQLTDoc();
    // Checked again here, so a command that does not come through the context menu obeys the same
    // conditions as its menu entry.
    if (!doc || !IsCommandEnabled(id))
        return;
    switch (id) {
    case ID_SYNC_RESYNC:
        for (CDeviceSyncTask* task : GetSelectedTasks()) {
            // Reset comes before the restart: it clears the progress and error text and turns a
            // non-zero state into SYNC_READY, so a finished or failed task starts again from the
            // transcode step. A task still in state 0 goes on waiting for its download.
            task->Reset();
            doc->RestartSyncTask(task);
        }
        break;
    case ID_SYNC_DELETE:
        // GetSelectedTasks returns a separate vector, so the loop is unaffected when a deletion
        // hint removes rows from the list.
        for (CDeviceSyncTask* task : GetSelectedTasks())
            doc->DeleteSyncTask(task);
        break;
    case ID_SYNC_DELETE_ALL: {
        // The tasks are gathered before the first deletion, because HINT_SYNC_TASK_DELETING
        // removes records from the very table being walked. Only tasks with a record in this list
        // are deleted.
        std::vector<CDeviceSyncTask*> all;
        for (CReportRecord* record : m_list.GetTable().GetRecords())
            if (CDeviceSyncTask* task = TaskOf(record))
                all.push_back(task);
        for (CDeviceSyncTask* task : all)
            doc->DeleteSyncTask(task);
        break;
    }
    case ID_SYNC_SHOW_HISTORY: {
        std::vector<CDeviceSyncTask*> all;
        // Taken from the document, not from the list's records, so that tasks without a row at
        // present can be considered too.
        doc->GetAllSyncTasks(all);
        m_list.ToggleHistory(all);
        Repopulate();
        break;
    }
    default:
        // Cancel and Cancel All do nothing in this list.
        break;
    }
}

bool CDeviceSyncListView::OnReportKey(wxKeyEvent& event)
{
    // The modifiers must be exactly Ctrl: Ctrl+Shift+A is not taken.
    if (event.GetKeyCode() == 'A' && event.GetModifiers() == wxMOD_CONTROL) {
        SelectAll();
        return true;
    }
    return false;
}

void CDeviceSyncListView::OnReportContextMenu(CReportRecord*, const wxPoint& point)
{
    CCommandMenu menu;
    auto add = [&](int id, const char* text) { menu.Add(id, text, IsCommandEnabled(id)); };
    add(ID_SYNC_RESYNC, "Resync");
    menu.AddSeparator();
    add(ID_SYNC_DELETE, "Delete");
    add(ID_SYNC_DELETE_ALL, "Delete All");
    menu.AddSeparator();
    menu.AddCheck(ID_SYNC_SHOW_HISTORY, "Show History", IsCommandChecked(ID_SYNC_SHOW_HISTORY));
    // A result of 0 means no command to run, so DoCommand is skipped.
    if (const int chosen = menu.Popup(GetReportCtrl(), point))
        DoCommand(chosen);
}
