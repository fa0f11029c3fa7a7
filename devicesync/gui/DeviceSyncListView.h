// The "Synchronization" pane: one row per device-sync task (the rules are CDeviceSyncList's,
// ui/lists/DeviceSyncList.h). It follows the tasks through the document's hints, resyncs and deletes
// them through the document, switches between the tasks under way and the whole history, and stores
// its layout as "DeviceSync".
#pragma once

#include <vector>

#include "ui/gui/lists/XTPReportViewEx.h"
#include "ui/lists/DeviceSyncList.h"

class CDeviceSyncTask;

// The list's commands (its context menu), and the two cancel commands routed here from other menus.
enum : int {
    ID_SYNC_RESYNC = 32852,
    ID_SYNC_DELETE = 32869,
    ID_SYNC_DELETE_ALL = 32873,
    ID_SYNC_SHOW_HISTORY = 32855,
    ID_SYNC_CANCEL = 10125,
    ID_SYNC_CANCEL_ALL = 10126,
};

class CDeviceSyncListView : public CXTPReportViewEx {
public:
    CDeviceSyncListView();
    ~CDeviceSyncListView() override;

    void OnInitialUpdate() override;
    void OnUpdate(wxView* sender, wxObject* hint) override;
    void OnHint(unsigned hint, void* object);

    void DoCommand(int id);
    bool IsCommandEnabled(int id) const;
    bool IsCommandChecked(int id) const;

    const CDeviceSyncList& GetSyncList() const { return m_list; }
    std::vector<CDeviceSyncTask*> GetSelectedTasks() const;
    void SelectTask(CDeviceSyncTask* task);

protected:
    CReportTable& GetReportTable() override { return m_list.GetTable(); }
    std::vector<SReportColumnDef> GetColumns() const override;
    std::string GetLayoutName() const override { return DEVICE_SYNC_LAYOUT_NAME; }
    bool HasPreviewLines() const override { return true; }
    // A failed task's error text wraps in the title column, which takes the pane's spare width: its
    // row is as tall as the text needs at the column's width.
    bool RowHeightsFollowWidths() const override { return true; }
    int GetSpareWidthColumn() const override { return SYNC_COLUMN_TITLE; }
    wxColour GetOddRowColour() const override;
    // Links dragged over the list get the link cursor; a dropped link is taken and left alone.
    void OnReportCreated() override;
    CReportCellRenderer* CreateRenderer(const SReportColumnDef& column) override;
    void OnReportContextMenu(CReportRecord* record, const wxPoint& point) override;
    bool OnReportKey(wxKeyEvent& event) override;

private:
    CDeviceSyncList m_list;
};
