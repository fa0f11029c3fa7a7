// The wxDataViewModel of a list over the engine's CReportTable: a flat list of records, or, when the
// list is grouped by a column, one heading row per group with the group's records under it. A
// record's child records (CReportRecord::AddChild) are rows under it that the user expands. The
// model's column numbers are the records' item indexes; each value is the record's SReportCell.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include <wx/dataview.h>

#include "ui/lists/ReportTable.h"

class CReportDataModel : public wxDataViewModel {
public:
    CReportDataModel(CReportTable& table, unsigned columnCount);

    // The grouping column (-1: none). Rebuilds the rows.
    void SetGroupColumn(int itemIndex);
    int GetGroupColumn() const { return m_groupColumn; }

    // After the table changed: one record added, removed (call before deleting it), or changed;
    // Reset after many changes.
    void RecordAdded(CReportRecord* record);
    void RecordRemoving(CReportRecord* record);
    void RecordChanged(CReportRecord* record);
    void Reset();
    // Around a change of a record's children: before the old ones go, and after the new ones came.
    void ChildrenRemoving(CReportRecord* record);
    void ChildrenAdded(CReportRecord* record);

    static wxDataViewItem ItemOf(const CReportRecord* record) { return wxDataViewItem(const_cast<CReportRecord*>(record)); }
    // The record of an item; null for a group heading or an empty item.
    CReportRecord* RecordOf(const wxDataViewItem& item) const;

    // wxDataViewModel
    unsigned int GetColumnCount() const override { return m_columnCount; }
    wxString GetColumnType(unsigned int) const override { return "reportcell"; }
    void GetValue(wxVariant& value, const wxDataViewItem& item, unsigned int column) const override;
    bool SetValue(const wxVariant&, const wxDataViewItem&, unsigned int) override { return false; }
    // A bold cell (an unread item) is drawn in the bold font.
    bool GetAttr(const wxDataViewItem& item, unsigned int column, wxDataViewItemAttr& attr) const override;
    wxDataViewItem GetParent(const wxDataViewItem& item) const override;
    bool IsContainer(const wxDataViewItem& item) const override;
    bool HasContainerColumns(const wxDataViewItem&) const override { return true; }
    unsigned int GetChildren(const wxDataViewItem& item, wxDataViewItemArray& children) const override;
    int Compare(const wxDataViewItem& a, const wxDataViewItem& b, unsigned int column, bool ascending) const override;
    bool HasDefaultCompare() const override { return true; }

private:
    struct Group {
        int64_t order = 0;
        int64_t group = 0;
        std::string caption;
        std::vector<CReportRecord*> records;
    };
    const Group* GroupOf(const wxDataViewItem& item) const;
    Group* FindGroupOf(const CReportRecord* record) const;
    void RebuildGroups();
    size_t Sequence(const CReportRecord* record) const;

    CReportTable& m_table;
    unsigned m_columnCount;
    int m_groupColumn = -1;
    std::vector<std::unique_ptr<Group>> m_groups;
    std::unordered_map<const CReportRecord*, size_t> m_sequence; // order of adding, for ties
    size_t m_nextSequence = 0;
};
