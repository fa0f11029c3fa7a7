// The base of every list view of the main window (transfers, channel items, library, searches,
// tags, device sync): a CQLTView whose window is a wxDataViewCtrl (several rows may be selected)
// over the engine's rows (a CReportTable of CReportRecord, ui/lists/ReportTable.h).
//
// A derived list:
//   - keeps its rows in a CReportTable it owns and returns it from GetReportTable;
//   - names its columns (GetColumns: item index, title, width, alignment, cell kind), its default
//     sort (GetDefaultSort) and its layout name (GetLayoutName; empty stores none);
//   - may replace a column's renderer (CreateRenderer) and ask for rows of varying height
//     (HasPreviewLines, for cells with preview lines), measured again whenever a column's width
//     changes (RowHeightsFollowWidths, for previews wrapped in their column);
//   - fills its table in OnInitialUpdate and tells the base what changed (AddRecord, RemoveRecord,
//     RefreshRecord, Repopulate);
//   - calls CloseReport first in its destructor (the layout is saved while its rows still exist, and
//     the control, whose handlers reach the list, goes while the list is whole);
//   - answers the user through OnReportClick (a click on a cell; the status cell's clicks come
//     here too), OnReportActivate (double click, Enter), OnReportContextMenu and OnReportKey.
// A cell's tip (SReportCell::toolTip, e.g. the state of a row and why it failed) shows while the
// pointer rests on the cell.
// The base stores the layout (column order, widths, hidden columns, sort) in "ReportControlLayouts"
// under the layout name when the window goes, and restores it when the window is made.
// A list may have a group-by box above its column headers (HasGroupByBox): hidden at first, shown
// for the life of the window once the user asks for it (ToggleGroupByBox); a column header dropped
// there groups the rows by that column (ui/lists/ReportGroupBy.h).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/dataview.h>

#include "ui/gui/frame/QLTView.h"
#include "ui/lists/ReportGroupBy.h"
#include "ui/lists/ReportLayout.h"
#include "ui/lists/ReportTable.h"

class CReportCellRenderer;
class CReportDataModel;
class CReportGroupByStrip;
class wxListBox;

// The list control: the report view's window.
class CXTPReportControlEx : public wxDataViewCtrl {
public:
    CXTPReportControlEx(wxWindow* parent, long style);
};

class CXTPReportViewEx : public CQLTView {
public:
    CXTPReportViewEx();
    ~CXTPReportViewEx() override;

    wxWindow* CreateViewWindow(wxWindow* parent) override;
    CXTPReportControlEx* GetReportCtrl() const { return m_ctrl; }
    CReportDataModel* GetModel() const { return m_model.get(); }

    // Rows: the table changed.
    CReportRecord* AddRecord(std::unique_ptr<CReportRecord> record);
    void RemoveRecord(CReportRecord* record);
    void RefreshRecord(CReportRecord* record);
    // After the table was refilled.
    void Repopulate();

    // Selection.
    std::vector<CReportRecord*> GetSelectedRecords() const;
    CReportRecord* GetFocusedRecord() const;
    void SelectAll();
    void SelectRecord(CReportRecord* record);

    // Layout.
    SReportLayout GetCurrentLayout() const;
    void ApplyLayout(const SReportLayout& layout);
    void LoadLayout(const std::string& layoutName);
    void SaveLayout(const std::string& layoutName) const;
    // Grouping by one column (-1: none), or by several (outer first).
    void SetGroupColumn(int itemIndex);
    void SetGroupColumns(const std::vector<int>& itemIndexes);
    // The columns the rows are grouped by (outer first).
    const std::vector<int>& GetGroupColumns() const { return m_groupsOrder; }
    // Expands or collapses every group heading, at every level.
    void ExpandAllGroups(bool expand);
    // The group-by box (a list that has one): switched on, every heading closes.
    void ToggleGroupByBox();
    bool IsGroupByBoxShown() const { return m_groupBox.IsShown(); }
    CReportGroupByStrip* GetGroupByStrip() const { return m_groupStrip; }
    // A column header let go at `screen` (a point of the screen): on the group-by box, the rows are
    // grouped by the column there; true then.
    bool DropHeaderOnGroupBox(int itemIndex, const wxPoint& screen);
    // The header drag of a column (from the tree view's signals): pressed on the column's header,
    // the pointer moved (a point of the screen), and let go.
    void OnHeaderPressed(int itemIndex);
    void OnHeaderDragMotion(const wxPoint& screen);
    void OnHeaderDragEnd(const wxPoint& screen);
    // Expands or collapses one group heading (the user's click on its expander, or a key).
    void ExpandGroup(const wxDataViewItem& heading, bool expand);
    // Whether the group heading is expanded.
    bool IsGroupExpanded(const wxDataViewItem& heading) const;
    // The rows as the control shows them, top to bottom, headings of expanded groups' rows
    // included: a heading is a null entry.
    std::vector<CReportRecord*> GetRowsInOrder() const;
    // The control's item of a record's row (empty while its row is not there: under a collapsed
    // heading of a list of rows).
    wxDataViewItem ItemOfRecord(const CReportRecord* record) const;
    // Focuses and selects the record's row alone and scrolls it into view.
    void FocusRecord(CReportRecord* record);
    // Fills `chooser` with the titles of the hidden columns; double-clicking one shows it again.
    void BindColumnChooser(wxListBox* chooser);
    // The columns the list has, as built.
    const std::vector<SReportColumnDef>& GetColumnDefs() const { return m_columns; }
    // The item index of a control column.
    static int ItemIndexOf(const wxDataViewColumn* column);
    // The control's point of a mouse event's position on the rows.
    wxPoint ClickPoint(const wxPoint& position) const;
    // What a person reads when the pointer rests on the cell of the item's row in the column (its
    // tip: a state's caption, a failure's text); empty over a heading and over cells without one.
    std::string ToolTipOf(const wxDataViewItem& item, const wxDataViewColumn* column) const;

protected:
    // Saves the layout, lets go of the control and destroys it (idempotent). The derived destructor
    // calls it first; when the window goes before the view, the layout is saved then.
    void CloseReport();

    virtual CReportTable& GetReportTable() = 0;
    const CReportTable& GetReportTable() const { return const_cast<CXTPReportViewEx*>(this)->GetReportTable(); }
    virtual std::vector<SReportColumnDef> GetColumns() const = 0;
    virtual std::vector<SReportSort> GetDefaultSort() const { return {}; }
    // The columns the rows are grouped by at first (outer first); none by default.
    virtual std::vector<int> GetDefaultGroups() const { return {}; }
    virtual std::string GetLayoutName() const { return {}; }
    virtual bool HasPreviewLines() const { return false; }
    // The background of every second row as shown (counted from 0, so the second row is the first
    // shaded); an invalid colour (the default) shades none.
    virtual wxColour GetOddRowColour() const { return wxColour(); }
    // Whether a row shows a preview at the moment (a list with preview lines). While none does, all
    // rows are of one height, and the control measures one row in place of every row.
    virtual bool AnyRowShowsPreview() const { return HasPreviewLines(); }
    // The column that carries the tree's expanders (of child rows and of group headings) and the group
    // headings' captions (-1: the first column, and headings show their caption there and in their
    // own column).
    virtual int GetExpanderColumn() const { return -1; }
    // Whether the control gets the rows as one list, group headings among them, which the list opens
    // and closes itself (CReportDataModel's flat model), rather than as a tree: for lists of many
    // thousands of rows. Lists with child rows keep the tree.
    virtual bool UsesFlatRows() const { return false; }
    // Whether the list has a group-by box above its column headers.
    virtual bool HasGroupByBox() const { return false; }
    // Whether the rows' heights follow the widths of their columns (a list whose previews wrap in
    // their column, CWrappedPreviewRenderer): a column made wider or narrower, by the user or with
    // the pane, measures every row again. Other lists keep their rows' heights (faster for many rows).
    virtual bool RowHeightsFollowWidths() const { return false; }
    // The column that takes the list's spare width while it is shown (-1: the first shown
    // auto-sized column).
    virtual int GetSpareWidthColumn() const { return -1; }
    // The renderer of a column: by default the one of its cell kind.
    virtual CReportCellRenderer* CreateRenderer(const SReportColumnDef& column);
    // Called once the control, its columns and the stored layout are in place.
    virtual void OnReportCreated() {}

    virtual void OnReportClick(CReportRecord* record, int itemIndex) {}
    virtual void OnReportActivate(CReportRecord* record, int itemIndex) {}
    virtual void OnReportContextMenu(CReportRecord* record, const wxPoint& point) {}
    // A key pressed in the list; true when handled.
    virtual bool OnReportKey(wxKeyEvent& event) { return false; }
    // A row with child rows is about to expand (its children may be replaced here, see
    // ReplaceChildren).
    virtual void OnReportExpanding(CReportRecord* record) {}
    // A drag begins on a row.
    virtual void OnReportBeginDrag(CReportRecord* record) {}

public:
    // A column's width as laid out changed (from the tree view): a list whose row heights follow the
    // widths measures its rows again.
    void OnColumnWidth(wxDataViewColumn* column);
    // Replaces a record's child rows by `children` (in order).
    void ReplaceChildren(CReportRecord* record, std::vector<std::unique_ptr<CReportRecord>> children);
    // Shows the record's row (its parents expanded) and makes it the focused row.
    void EnsureRecordVisible(CReportRecord* record);

protected:

private:
    // Saves the layout and lets go of the control (idempotent).
    void LetGoOfReport();
    void BuildColumns(const SReportLayout& layout);
    // After the rows were rebuilt: the headings open again but those the user closed (a tree; a list
    // of rows shows them so by itself).
    void RestoreExpansion();
    // A list of rows: the expander column's item index, a press on a heading's expander (true when
    // it was on one; `toggle`: opens or closes the heading), and the keys that open and close
    // headings (true when handled).
    int FlatExpanderColumn() const;
    bool OnExpanderClick(const wxPoint& position, bool toggle);
    bool OnHeadingKey(const wxKeyEvent& event);
    // A list of rows: the selection, the focused row and the top row kept across a start-over of
    // the control's rows (before: taken; after: given back).
    void KeepRowsState(bool before);
    // A list of rows: the selection and the focus kept on a row that moves (before: its item then;
    // after: its item now).
    void KeepMovingRow(const wxDataViewItem& item, bool before);
    // The focus moved off rows that go, when it is on one, to the next row that stays (else the one
    // before, in a tree the parent), the selection left as it is.
    void MoveFocusOff(const std::function<bool(const wxDataViewItem&)>& goes);
    // A tree: the items shown right before and after the item among its siblings (empty where there
    // is none, or while the control has not made the item's row).
    std::pair<wxDataViewItem, wxDataViewItem> SiblingsOf(const wxDataViewItem& item) const;
    void FillColumnChooser();
    // One height for all rows (GTK's fixed-height mode), or each row measured.
    void SetUniformRowHeights(bool uniform);
    bool ShowsPreview(const CReportRecord& record) const;
    void OnHeaderRightClick(wxDataViewEvent& event);
    // The group-by box shows the grouping as it is now.
    void UpdateGroupByStrip();
    // Regroups the rows, the columns as they were when the header drag began.
    void Regroup(std::vector<int> groups);
    // Follows the header drags of the control's columns (GTK).
    void WatchHeaderDrags();

    CXTPReportControlEx* m_ctrl = nullptr;
    wxObjectDataPtr<CReportDataModel> m_model;
    std::vector<SReportColumnDef> m_columns;
    wxListBox* m_chooser = nullptr;
    std::string m_layoutName;
    CReportGroupByBox m_groupBox;
    CReportGroupByStrip* m_groupStrip = nullptr;
    int m_draggedHeader = -1;          // the column whose header the pointer holds, or -1
    SReportLayout m_layoutBeforeDrag;  // the columns as they were when it was pressed
    bool m_uniformRows = false;
    std::map<const wxDataViewColumn*, int> m_measuredWidths; // the widths the rows were measured at
    bool m_remeasureQueued = false;
    std::vector<int> m_groupsOrder;
    bool m_restoring = false;
    struct SKeptRows { // rows by what they show (CReportDataModel::RowIdOf)
        std::vector<const void*> selected;
        const void* current = nullptr;
        const void* top = nullptr;
    } m_kept;
    struct SMovingRow { // whether the row that moves is selected, focused
        bool selected = false;
        bool current = false;
    } m_moving;
};
