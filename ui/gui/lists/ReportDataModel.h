// The wxDataViewModel of a list over the engine's CReportTable: a flat list of records, or, when the
// list is grouped by columns, one heading row per group with the group's records (or, grouped by
// more than one column, the next column's headings) under it. A record's child records
// (CReportRecord::AddChild) are rows under it that the user expands. The model's column numbers are
// the records' item indexes; each value is the record's SReportCell.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

#include <wx/dataview.h>

#include "ui/lists/ReportTable.h"

class CReportDataModel : public wxDataViewModel {
public:
    CReportDataModel(CReportTable& table, unsigned columnCount);

    // The grouping column (-1: none), or columns (outer first; empty: none). Rebuilds the rows.
    void SetGroupColumn(int itemIndex);
    void SetGroupColumns(std::vector<int> itemIndexes);
    int GetGroupColumn() const { return m_groupColumns.empty() ? -1 : m_groupColumns.front(); }
    const std::vector<int>& GetGroupColumns() const { return m_groupColumns; }
    // The column where headings show their caption and count (-1: the first column and the
    // grouping column).
    void SetCaptionColumn(int itemIndex) { m_captionColumn = itemIndex; }
    // A heading's lasting name: its groups from the outer one down ("" for any other item), so that a
    // heading can be found again after the rows were rebuilt.
    std::string GroupKey(const wxDataViewItem& item) const;
    // Whether the item is a group heading.
    bool IsGroupHeading(const wxDataViewItem& item) const { return GroupOf(item) != nullptr; }

    // After the table changed: one record added, removed (call before deleting it), or changed;
    // Reset after many changes.
    void RecordAdded(CReportRecord* record);
    void RecordRemoving(CReportRecord* record);
    void RecordChanged(CReportRecord* record);
    void Reset();
    // Around a change of a record's children: before the old ones go, and after the new ones came.
    void ChildrenRemoving(CReportRecord* record);
    void ChildrenAdded(CReportRecord* record);

    // Odd rows as the control shows them (the second, the fourth, ..., headings counted) get `colour`
    // as their background; `rowsInOrder` lists the rows as shown (a heading as null). An invalid
    // colour shades nothing. The rows are looked at again after every change of the model and after
    // RowOrderChanged.
    void SetOddRowColour(const wxColour& colour, std::function<std::vector<CReportRecord*>()> rowsInOrder);
    // The control shows the rows in another order (sorted, expanded or collapsed).
    void RowOrderChanged() { m_shadingStale = true; }

    static wxDataViewItem ItemOf(const CReportRecord* record) { return wxDataViewItem(const_cast<CReportRecord*>(record)); }
    // The record of an item; null for a group heading or an empty item.
    CReportRecord* RecordOf(const wxDataViewItem& item) const;

    // wxDataViewModel
    unsigned int GetColumnCount() const override { return m_columnCount; }
    wxString GetColumnType(unsigned int) const override { return "reportcell"; }
    void GetValue(wxVariant& value, const wxDataViewItem& item, unsigned int column) const override;
    bool SetValue(const wxVariant&, const wxDataViewItem&, unsigned int) override { return false; }
    // Bold cells (headings, and the rows their list makes bold) and shaded rows through the control's
    // attributes.
    bool GetAttr(const wxDataViewItem& item, unsigned int column, wxDataViewItemAttr& attr) const override;
    wxDataViewItem GetParent(const wxDataViewItem& item) const override;
    bool IsContainer(const wxDataViewItem& item) const override;
    bool HasContainerColumns(const wxDataViewItem&) const override { return true; }
    unsigned int GetChildren(const wxDataViewItem& item, wxDataViewItemArray& children) const override;
    int Compare(const wxDataViewItem& a, const wxDataViewItem& b, unsigned int column, bool ascending) const override;
    bool HasDefaultCompare() const override { return true; }

private:
    struct Group {
        int itemIndex = -1;
        size_t rank = 0; // its place among its siblings
        int64_t order = 0;
        int64_t group = 0;
        std::string caption;
        Group* parent = nullptr;
        size_t count = 0;                    // rows under the heading, at every level
        std::vector<CReportRecord*> records; // the rows right under it (the last level only)
        std::vector<Group*> subgroups;       // the headings right under it (the other levels)
    };
    const Group* GroupOf(const wxDataViewItem& item) const;
    Group* FindGroupOf(const CReportRecord* record) const;
    void RebuildGroups();
    void AddGroups(std::vector<SReportGroup>& groups, Group* parent);
    size_t Sequence(const CReportRecord* record) const;

    CReportTable& m_table;
    unsigned m_columnCount;
    std::vector<int> m_groupColumns;
    int m_captionColumn = -1;
    std::vector<std::unique_ptr<Group>> m_groups;          // every heading, of every level
    std::vector<Group*> m_topGroups;                       // the outer headings, in order
    std::unordered_map<const void*, Group*> m_groupIndex;  // heading by its item
    std::unordered_map<const CReportRecord*, Group*> m_groupOf; // a row's heading
    std::unordered_map<const CReportRecord*, size_t> m_sequence; // order of adding, for ties
    size_t m_nextSequence = 0;
    wxColour m_oddRowColour;
    std::function<std::vector<CReportRecord*>()> m_rowsInOrder;
    mutable bool m_shadingStale = true;
    mutable std::unordered_set<const CReportRecord*> m_oddRows;
};
