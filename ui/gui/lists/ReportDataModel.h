// The wxDataViewModel of a list over the engine's CReportTable: a flat list of records, or, when the
// list is grouped by columns, one heading row per group with the group's records (or, grouped by
// more than one column, the next column's headings) under it. A record's child records
// (CReportRecord::AddChild) are rows under it that the user expands. The model's column numbers are
// the records' item indexes; each value is the record's SReportCell.
//
// The model gives the control its rows in one of two ways, chosen when it is made:
//   - as a tree (the default): records and headings are the control's items, and the control opens
//     and closes the headings;
//   - as one list of rows ("flat"): the rows of open headings follow their heading, and the model
//     opens and closes headings itself (SetGroupOpen), drawing the expanders and the indentation of
//     the expander column through the cells (CReportCellData::GetDepth). The control reaches each
//     row by its number, where its tree seeks a row among its siblings one by one: a list of tens
//     of thousands of rows needs this. Lists with child rows keep the tree.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

#include <wx/dataview.h>

#include "ui/lists/ReportRowOrder.h"
#include "ui/lists/ReportTable.h"

class CReportDataModel : public wxDataViewVirtualListModel {
public:
    CReportDataModel(CReportTable& table, unsigned columnCount, bool flat = false);

    bool IsFlat() const { return m_flat; }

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

    // Whether the heading of the key is open: the headings the user closed are kept by their keys for
    // the life of the model, the others are open. A flat model shows the rows accordingly at once; a
    // tree model only keeps the names (the view opens the control's rows).
    bool IsGroupOpen(const std::string& key) const { return !m_collapsed.count(key); }
    // Opens or closes a heading (a flat model's rows follow at once).
    void SetGroupOpen(const wxDataViewItem& heading, bool open);
    // Opens (or closes) every heading.
    void SetAllGroupsOpen(bool open);
    // Opens the headings the record's row is under (a flat model).
    void OpenGroupsOf(const CReportRecord* record);
    // The keys of every heading there is now.
    std::vector<std::string> GetGroupKeys() const;

    // A flat model: the column (item index) that carries the expanders and the rows' indentation,
    // and whether expanders are drawn at all. Either model: the sort the control shows (column, or
    // -1, and direction), asked for whenever the rows are put in order.
    void SetExpanderColumn(int itemIndex, bool showExpanders)
    {
        m_expanderColumn = itemIndex;
        m_showExpanders = showExpanders;
    }
    void SetSortSource(std::function<std::pair<int, bool>()> source) { m_sortSource = std::move(source); }

    // After the table changed: one record added, removed (call before deleting it), or changed;
    // Reset after many changes (the control's rows start over). UpdateRows: a flat model shows the
    // rows as they are now, telling the control only what changed where it can (rows added,
    // removed, opened or closed); a tree model resets.
    // The rows stay in their order (ui/lists/ReportRowOrder.h) one change at a time: a record added
    // to an ungrouped flat model goes into its place among the rows as they stand, and a changed
    // record whose sort key moved it is taken out and put back in its place among its heading's
    // rows (a flat model) or its siblings (a tree), by a search of the sorted rows: a list of
    // thousands is not sorted again for each event. A changed record that falls in another group
    // has the rows shown again.
    // A record removed from a flat model leaves its row, drawn empty, until the rows are shown again
    // or DropRemovedRows takes the empty rows out (without sorting the others).
    void RecordAdded(CReportRecord* record);
    void RecordRemoving(CReportRecord* record);
    void DropRemovedRows();
    void RecordChanged(CReportRecord* record);
    void Reset();
    void UpdateRows();
    // Called around every start-over of a flat model's rows (true before, false after), which loses
    // the control's selection: the view keeps it across.
    void SetRenewHandler(std::function<void(bool before)> handler) { m_onRenew = std::move(handler); }
    // Called when a flat model's rows only change their order (a sort), with the row each new row
    // was (new_order[new] = old), to tell the control so: rows that keep their measures and the
    // selection. False when the control cannot be told: its rows then start over.
    void SetReorderHandler(std::function<bool(const std::vector<int>& order)> handler)
    {
        m_onReorder = std::move(handler);
    }
    // Called around the move of one row of a flat model, which the control sees as its row taken out
    // and put in again at another number: before, with the row's item then; after, with its item
    // now. The control would lose the row's selection and its focus: the view keeps them on the row.
    void SetMoveHandler(std::function<void(const wxDataViewItem& item, bool before)> handler)
    {
        m_onMove = std::move(handler);
    }
    // Called before rows go from the control (records taken out, or a flat model's rows shown again
    // without some), with what tells whether an item goes. The toolkit moves its focus off a row that
    // goes to the next row and selects that one alone, in place of the rows the user selected: the
    // view moves the focus to a row that stays first.
    using ItemTest = std::function<bool(const wxDataViewItem&)>;
    void SetLeavingHandler(std::function<void(const ItemTest& goes)> handler) { m_onLeaving = std::move(handler); }
    // A tree model: the items the control shows right before and after the item among its siblings
    // (empty items where it has none, or where the control has not made the item's row yet).
    void SetSiblingsSource(std::function<std::pair<wxDataViewItem, wxDataViewItem>(const wxDataViewItem&)> source)
    {
        m_siblingsOf = std::move(source);
    }
    // Around a change of a record's children: before the old ones go, and after the new ones came.
    void ChildrenRemoving(CReportRecord* record);
    void ChildrenAdded(CReportRecord* record);

    // The item of a record in a tree model (the record itself).
    static wxDataViewItem ItemOf(const CReportRecord* record) { return wxDataViewItem(const_cast<CReportRecord*>(record)); }
    // The item of a record in either kind of model; in a flat model, an empty item while the record
    // has no row (under a closed heading).
    wxDataViewItem ItemFor(const CReportRecord* record) const;
    // The record of an item; null for a group heading or an empty item.
    CReportRecord* RecordOf(const wxDataViewItem& item) const;

    // Odd rows as the control shows them (the second, the fourth, ..., headings counted) get `colour`
    // as their background; `rowsInOrder` lists the rows as shown (a heading as null). An invalid
    // colour shades nothing. The rows are looked at again after every change of the model and after
    // RowOrderChanged.
    void SetOddRowColour(const wxColour& colour, std::function<std::vector<CReportRecord*>()> rowsInOrder);
    // The group headings' caption colour and the colour of the line drawn under each heading across
    // its row; an invalid colour leaves the captions in the control's text colour, or draws no line.
    void SetHeadingColours(const wxColour& text, const wxColour& line);
    // The control shows the rows in another order (sorted, expanded or collapsed).
    void RowOrderChanged() { m_shadingStale = true; }
    // A flat model's rows, top to bottom: null for a heading.
    std::vector<CReportRecord*> FlatRows() const;
    // What a flat model's row shows (its record, or its heading, which stays the same while its key
    // does), lasting across changes of the rows; and the item that shows it now (empty for none).
    const void* RowIdOf(const wxDataViewItem& item) const;
    wxDataViewItem ItemOfRowId(const void* id) const;
    // The heading the item is under (empty for a top-level item).
    wxDataViewItem HeadingOf(const wxDataViewItem& item) const;

    // wxDataViewModel
    unsigned int GetColumnCount() const override { return m_columnCount; }
    wxString GetColumnType(unsigned int) const override { return "reportcell"; }
    void GetValue(wxVariant& value, const wxDataViewItem& item, unsigned int column) const override;
    void GetValueByRow(wxVariant& value, unsigned row, unsigned column) const override;
    bool SetValue(const wxVariant&, const wxDataViewItem&, unsigned int) override { return false; }
    bool SetValueByRow(const wxVariant&, unsigned, unsigned) override { return false; }
    // Bold cells (headings, and the rows their list makes bold), the headings' colour and shaded rows
    // through the control's attributes.
    bool GetAttr(const wxDataViewItem& item, unsigned int column, wxDataViewItemAttr& attr) const override;
    bool IsEnabled(const wxDataViewItem&, unsigned int) const override { return true; }
    wxDataViewItem GetParent(const wxDataViewItem& item) const override;
    bool IsContainer(const wxDataViewItem& item) const override;
    bool HasContainerColumns(const wxDataViewItem&) const override { return true; }
    unsigned int GetChildren(const wxDataViewItem& item, wxDataViewItemArray& children) const override;
    int Compare(const wxDataViewItem& a, const wxDataViewItem& b, unsigned int column, bool ascending) const override;
    bool HasDefaultCompare() const override { return true; }
    unsigned int GetCount() const override { return static_cast<unsigned>(m_rows.size()); }
    bool IsListModel() const override { return m_flat; }
    bool IsVirtualListModel() const override { return m_flat; }
    // A flat model puts its rows in the control's order again.
    void Resort() override;

private:
    struct Group {
        int itemIndex = -1;
        size_t rank = 0; // its place among its siblings
        int64_t order = 0;
        int64_t group = 0;
        std::string caption;
        std::string key;
        Group* parent = nullptr;
        int depth = 1;                       // 1 for the outer headings
        size_t count = 0;                    // rows under the heading, at every level
        std::vector<CReportRecord*> records; // the rows right under it (the last level only)
        std::vector<Group*> subgroups;       // the headings right under it (the other levels)
    };
    // A row of a flat model: a heading or a record (null once the record went).
    struct Row {
        const Group* group = nullptr;
        CReportRecord* record = nullptr;
        int depth = 1;
        const void* Id() const { return group ? static_cast<const void*>(group) : record; }
    };
    const Group* GroupOf(const wxDataViewItem& item) const;
    const Row* RowOf(const wxDataViewItem& item) const;
    Group* FindGroupOf(const CReportRecord* record) const;
    // A tree model: whether the item is a row under the record (at any depth).
    bool IsUnder(const wxDataViewItem& item, const CReportRecord* record) const;
    // The leaving handler told which items go.
    void Leaving(const ItemTest& goes) const;
    // Adds the record's child rows, at every depth, to m_parentOf; or takes them out.
    void NoteChildrenOf(CReportRecord* record);
    void ForgetChildrenOf(const CReportRecord* record);
    void RebuildGroups();
    void AddGroups(std::vector<SReportGroup>& groups, Group* parent,
                   std::unordered_map<std::string, std::unique_ptr<Group>>& reuse);
    // The order takes the control's sort column and direction (m_sortSource).
    const CReportRowOrder& FollowSort();
    // Whether the record's cells still fall in the groups of the heading it is under.
    bool InItsGroup(const CReportRecord* record) const;
    // A flat model: the row moved from one number to another.
    void MoveRow(unsigned from, unsigned to);
    // A tree model: the control's rows sorted again when the record no longer fits between its
    // neighbours.
    void PlaceItem(const CReportRecord* record);
    // A flat model: the rows as they are now, in order; then shown, telling the control what
    // changed (or, with `renew`, starting its rows over).
    std::vector<Row> MakeRows();
    // An ungrouped flat model: the record's row put in its place; false when the rows hold an empty
    // one (the rows are then shown again whole).
    bool InsertRow(CReportRecord* record);
    void ShowRows(std::vector<Row> rows, bool renew);
    void IndexRows();
    // The rows from `first` to `last` (both included) numbered again.
    void IndexRows(unsigned first, unsigned last);
    void AppendRows(const Group* group, std::vector<Row>& rows) const;

    CReportTable& m_table;
    unsigned m_columnCount;
    const bool m_flat;
    std::vector<int> m_groupColumns;
    int m_captionColumn = -1;
    std::vector<std::unique_ptr<Group>> m_groups;          // every heading, of every level
    std::vector<Group*> m_topGroups;                       // the outer headings, in order
    std::unordered_map<const void*, Group*> m_groupIndex;  // heading by its item
    std::unordered_map<const CReportRecord*, Group*> m_groupOf; // a row's heading
    CReportRowOrder m_order; // the order of the rows, ties in the order of adding
    // A tree model's child rows, each with the row it is under: a row's parent is looked up here,
    // never read from the row (see GetParent).
    std::unordered_map<const CReportRecord*, CReportRecord*> m_parentOf;
    std::set<std::string> m_collapsed; // headings the user closed (their keys)
    wxColour m_oddRowColour;
    wxColour m_headingText, m_headingLine;
    std::function<std::vector<CReportRecord*>()> m_rowsInOrder;
    mutable bool m_shadingStale = true;
    mutable std::unordered_set<const CReportRecord*> m_oddRows;

    // A flat model's rows and each one's number.
    std::vector<Row> m_rows;
    std::unordered_map<const void*, unsigned> m_rowOf;
    int m_expanderColumn = 0;
    bool m_showExpanders = false;
    std::function<std::pair<int, bool>()> m_sortSource;
    std::function<void(bool)> m_onRenew;
    std::function<bool(const std::vector<int>&)> m_onReorder;
    std::function<void(const wxDataViewItem&, bool)> m_onMove;
    std::function<void(const ItemTest&)> m_onLeaving;
    std::function<std::pair<wxDataViewItem, wxDataViewItem>(const wxDataViewItem&)> m_siblingsOf;
    unsigned m_emptyRows = 0; // a flat model's rows whose record went
};
