/*
 * Feeds a wxDataViewCtrl from a report table in one of two forms, fixed at construction: a tree
 * whose items are record or heading pointers, or a flat list whose items stand for positions in
 * m_rows. The table's owner reports each change to a record. The model updates its numbering,
 * parent links and headings, and then tells the control as little as it can. In the flat form most
 * changes end in ShowRows, which compares the rows the control has with freshly made ones.
 * m_rowOf, m_groupOf and m_parentOf answer lookups by address, so they must be kept in step with
 * m_rows, the headings and the child records. Optional callbacks supply the sort and bracket the
 * moments when items lose their place.
 */
#include "ui/gui/lists/ReportDataModel.h"

#include <algorithm>
#include <utility>

#include "ui/gui/lists/ReportRenderers.h"
#include "ui/lists/ReportGroupBy.h"

// The flat rows are made here without headings, as no grouping column is set yet. SetGroupColumns
// rebuilds them later.
CReportDataModel::CReportDataModel(CReportTable& table, unsigned columnCount, bool flat)
    : m_table(table), m_columnCount(columnCount), m_flat(flat), m_order(table)
{
    m_order.NumberAll();
    if (m_flat) {
        m_rows = MakeRows();
        IndexRows();
        wxDataViewVirtualListModel::Reset(static_cast<unsigned>(m_rows.size()));
    }
}

void CReportDataModel::SetGroupColumn(int itemIndex)
{
    // A negative index ends the grouping.
    SetGroupColumns(itemIndex >= 0 ? std::vector<int>{itemIndex} : std::vector<int>{});
}

void CReportDataModel::SetGroupColumns(std::vector<int> itemIndexes)
{
    m_groupColumns = std::move(itemIndexes);
    Reset();
}

// The pointer goes into m_rows, so it holds only until the rows next change. A tree model, the
// root and a position past the end all give null.
const CReportDataModel::Row* CReportDataModel::RowOf(const wxDataViewItem& item) const
{
    if (!m_flat || !item.IsOk())
        return nullptr;
    const size_t row = GetRow(item);
    return row < m_rows.size() ? &m_rows[row] : nullptr;
}

CReportRecord* CReportDataModel::RecordOf(const wxDataViewItem& item) const
{
    if (m_flat) {
        const Row* row = RowOf(item);
        return row ? row->record : nullptr;
    }
    // In a tree an item's pointer may be a heading or a record. GroupOf settles which by looking
    // the address up, so the cast below is made only once headings are ruled out.
    if (!item.IsOk() || GroupOf(item))
        return nullptr;
    return static_cast<CReportRecord*>(item.GetID());
}

wxDataViewItem CReportDataModel::ItemFor(const CReportRecord* record) const
{
    return m_flat ? ItemOfRowId(record) : ItemOf(record);
}

// The address of the heading or record behind the item. Unlike a flat item, which names a
// position, it still finds the same row after others were inserted or removed, through
// ItemOfRowId.
const void* CReportDataModel::RowIdOf(const wxDataViewItem& item) const
{
    if (!m_flat)
        return item.GetID();
    const Row* row = RowOf(item);
    return row ? row->Id() : nullptr;
}

wxDataViewItem CReportDataModel::ItemOfRowId(const void* id) const
{
    if (!m_flat)
        return wxDataViewItem(const_cast<void*>(id));
    // Emptied rows have no id and rows under a closed heading are not indexed, so both give an
    // invalid item.
    auto it = id ? m_rowOf.find(id) : m_rowOf.end();
    return it == m_rowOf.end() ? wxDataViewItem() : GetItem(it->second);
}

const CReportDataModel::Group* CReportDataModel::GroupOf(const wxDataViewItem& item) const
{
    if (m_flat) {
        const Row* row = RowOf(item);
        return row ? row->group : nullptr;
    }
    auto it = m_groupIndex.find(item.GetID());
    return it == m_groupIndex.end() ? nullptr : it->second;
}

// Gives the innermost heading, since AddGroups enters records only for groups without subgroups.
// The outer ones are reached through parent.
CReportDataModel::Group* CReportDataModel::FindGroupOf(const CReportRecord* record) const
{
    auto it = m_groupOf.find(record);
    return it == m_groupOf.end() ? nullptr : it->second;
}

// Turns one level of the table's groups into headings and calls itself for the level below.
// Headings found in reuse by key keep their address, which is what the control and the row
// comparison know them by, while their contents are filled in anew.
void CReportDataModel::AddGroups(std::vector<SReportGroup>& groups, Group* parent,
                                 std::unordered_map<std::string, std::unique_ptr<Group>>& reuse)
{
    for (SReportGroup& g : groups) {
        // The key includes the parent's, so equal values under different parents stay separate
        // headings.
        const std::string key = ReportGroupKey(parent ? parent->key : std::string(), g.itemIndex, g.group);
        // A heading that was there before stays the same item.
        std::unique_ptr<Group> group;
        if (auto old = reuse.find(key); old != reuse.end()) {
            group = std::move(old->second);
            reuse.erase(old);
            *group = Group();
        } else {
            group = std::make_unique<Group>();
        }
        group->itemIndex = g.itemIndex;
        group->group = g.group;
        group->order = g.order;
        group->caption = g.caption;
        group->key = key;
        group->parent = parent;
        group->depth = parent ? parent->depth + 1 : 1;
        // Taken before the records are moved out below. An outer heading counts its records too,
        // although it does not list them itself.
        group->count = g.records.size();
        Group* added = group.get();
        m_groups.push_back(std::move(group));
        m_groupIndex[added] = added;
        std::vector<Group*>& siblings = parent ? parent->subgroups : m_topGroups;
        // The place among its siblings, which Compare uses to keep the table's group order.
        added->rank = siblings.size();
        siblings.push_back(added);
        if (g.subgroups.empty()) {
            added->records = std::move(g.records);
            for (CReportRecord* record : added->records)
                m_groupOf[record] = added;
        } else {
            AddGroups(g.subgroups, added, reuse);
        }
    }
}

void CReportDataModel::RebuildGroups()
{
    // Holds the old headings until the end of the rebuild. While they live, a new heading cannot
    // be given the address of one that goes, so ShowRows cannot mistake one for the other.
    std::unordered_map<std::string, std::unique_ptr<Group>> reuse;
    for (auto& group : m_groups)
        reuse.emplace(group->key, std::move(group));
    m_groups.clear();
    m_topGroups.clear();
    m_groupIndex.clear();
    m_groupOf.clear();
    if (m_groupColumns.empty())
        return;
    std::vector<SReportGroup> groups = m_table.Grouped(m_groupColumns);
    AddGroups(groups, nullptr, reuse);
}

std::string CReportDataModel::GroupKey(const wxDataViewItem& item) const
{
    const Group* group = GroupOf(item);
    return group ? group->key : std::string();
}

void CReportDataModel::SetGroupOpen(const wxDataViewItem& heading, bool open)
{
    const Group* group = GroupOf(heading);
    // An unchanged state returns early, which spares the flat form a full comparison of its rows.
    if (!group || IsGroupOpen(group->key) == open)
        return;
    // Only closed headings are remembered, and by key, so a heading seen for the first time starts
    // open and a closed one stays closed through rebuilds.
    if (open)
        m_collapsed.erase(group->key);
    else
        m_collapsed.insert(group->key);
    if (m_flat)
        UpdateRows();
}

void CReportDataModel::SetAllGroupsOpen(bool open)
{
    // Also drops keys of headings that are no longer in the list.
    m_collapsed.clear();
    if (!open)
        for (const auto& group : m_groups)
            m_collapsed.insert(group->key);
    if (m_flat)
        UpdateRows();
}

void CReportDataModel::OpenGroupsOf(const CReportRecord* record)
{
    bool opened = false;
    // The erase stands before the "or" so that it runs for every heading up the chain. The other
    // way round, the first one opened would leave its parents closed.
    for (const Group* group = FindGroupOf(record); group; group = group->parent)
        opened = m_collapsed.erase(group->key) > 0 || opened;
    if (opened && m_flat)
        UpdateRows();
}

std::vector<std::string> CReportDataModel::GetGroupKeys() const
{
    std::vector<std::string> keys;
    for (const auto& group : m_groups)
        keys.push_back(group->key);
    return keys;
}

wxDataViewItem CReportDataModel::HeadingOf(const wxDataViewItem& item) const
{
    if (!m_flat)
        return GetParent(item);
    const Row* row = RowOf(item);
    const Group* heading = !row ? nullptr : row->group ? row->group->parent : FindGroupOf(row->record);
    if (!heading)
        return wxDataViewItem();
    // A heading inside a closed one has no row, so the result is invalid then.
    auto it = m_rowOf.find(heading);
    return it == m_rowOf.end() ? wxDataViewItem() : GetItem(it->second);
}

// Takes over the control's current sort column and direction before m_order is used for placing
// rows. Without a source, or with a column outside the model's, the column becomes -1.
const CReportRowOrder& CReportDataModel::FollowSort()
{
    const std::pair<int, bool> sort = m_sortSource ? m_sortSource() : std::pair<int, bool>{-1, true};
    m_order.SetColumn(sort.first >= 0 && sort.first < static_cast<int>(m_columnCount) ? sort.first : -1, sort.second);
    return m_order;
}

void CReportDataModel::SetHeadingColours(const wxColour& text, const wxColour& line)
{
    m_headingText = text;
    m_headingLine = line;
}

void CReportDataModel::SetOddRowColour(const wxColour& colour, std::function<std::vector<CReportRecord*>()> rowsInOrder)
{
    m_oddRowColour = colour;
    m_rowsInOrder = std::move(rowsInOrder);
    // The shaded rows are worked out at the next GetAttr, not here.
    m_shadingStale = true;
}

// Enters the parent of every record below this one, at all depths. The links let GetParent and
// IsUnder climb without reading the records.
void CReportDataModel::NoteChildrenOf(CReportRecord* record)
{
    for (size_t i = 0; i < record->GetChildCount(); ++i) {
        m_parentOf[record->GetChild(i)] = record;
        NoteChildrenOf(record->GetChild(i));
    }
}

// Walks the record's own children, so it must run while the record still has them.
void CReportDataModel::ForgetChildrenOf(const CReportRecord* record)
{
    for (size_t i = 0; i < record->GetChildCount(); ++i) {
        ForgetChildrenOf(record->GetChild(i));
        m_parentOf.erase(record->GetChild(i));
    }
}

void CReportDataModel::RecordAdded(CReportRecord* record)
{
    m_shadingStale = true;
    // The number comes first, because InsertRow places the record by an order that includes it.
    m_order.Number(record);
    NoteChildrenOf(record);
    if (m_flat) {
        // InsertRow declines while emptied rows are waiting. The whole list is then compared
        // again, which clears those as well.
        if (m_groupColumns.empty() && InsertRow(record))
            return;
        RebuildGroups();
        UpdateRows();
        return;
    }
    if (!m_groupColumns.empty()) {
        // The record may need a heading that does not exist yet, so the tree starts over.
        Reset();
        return;
    }
    ItemAdded(wxDataViewItem(), ItemOf(record));
}

// Hands the listener a test for the items about to go. It is called before the control is told,
// while those items can still be resolved.
void CReportDataModel::Leaving(const ItemTest& goes) const
{
    if (m_onLeaving)
        m_onLeaving(goes);
}

bool CReportDataModel::IsUnder(const wxDataViewItem& item, const CReportRecord* record) const
{
    // Climbs the parent links from the item. The record itself does not count as being under
    // itself.
    for (auto it = m_parentOf.find(RecordOf(item)); it != m_parentOf.end(); it = m_parentOf.find(it->second))
        if (it->second == record)
            return true;
    return false;
}

// Must be called while the record is still alive and holds its children, as both are read here.
void CReportDataModel::RecordRemoving(CReportRecord* record)
{
    m_shadingStale = true;
    // This has to precede ForgetChildrenOf, since IsUnder needs the parent links to recognise the
    // rows below the record.
    if (!m_flat)
        Leaving([&](const wxDataViewItem& item) { return item == ItemOf(record) || IsUnder(item, record); });
    ForgetChildrenOf(record);
    m_oddRows.erase(record);
    m_order.Forget(record);
    if (m_flat) {
        // Its row stays until the rows are shown again, drawn empty.
        if (auto it = m_rowOf.find(record); it != m_rowOf.end()) {
            // The row keeps its position, so the control's row count still matches m_rows.
            // DropRemovedRows or the next ShowRows takes it out, and until then m_emptyRows warns
            // code that would read every row's record.
            m_rows[it->second].record = nullptr;
            m_rowOf.erase(it);
            ++m_emptyRows;
        }
        if (Group* group = FindGroupOf(record)) {
            group->records.erase(std::remove(group->records.begin(), group->records.end(), record), group->records.end());
            m_groupOf.erase(record);
            // Each heading up the chain counted this record. One that reaches zero stays until the
            // groups are next rebuilt.
            for (Group* g = group; g; g = g->parent)
                --g->count;
        }
        return;
    }
    if (!m_groupColumns.empty()) {
        if (Group* group = FindGroupOf(record)) {
            group->records.erase(std::remove(group->records.begin(), group->records.end(), record), group->records.end());
            m_groupOf.erase(record);
            for (Group* g = group; g; g = g->parent)
                --g->count;
            ItemDeleted(wxDataViewItem(group), ItemOf(record));
        }
        return;
    }
    ItemDeleted(wxDataViewItem(), ItemOf(record));
}

// Ends a run of RecordRemoving calls by taking out all their emptied rows in one notification.
void CReportDataModel::DropRemovedRows()
{
    if (!m_flat)
        return;
    if (!m_groupColumns.empty()) {
        UpdateRows(); // the headings' counts change too
        return;
    }
    // Asked before m_rows is packed, because the items still carry the old positions.
    Leaving([this](const wxDataViewItem& item) {
        const Row* row = RowOf(item);
        return row && !row->Id();
    });
    // The rows from the first empty one on move up over the empty ones (their ids were forgotten
    // as their records went).
    wxArrayInt gone;
    unsigned kept = 0;
    // With rows A, empty, B, C the loop notes position 1 as gone, moves B to 1 and C to 2, and
    // ends with kept at 3.
    for (unsigned i = 0; i < m_rows.size(); ++i) {
        if (!m_rows[i].record) {
            gone.Add(static_cast<int>(i));
            continue;
        }
        if (kept != i) {
            m_rows[kept] = m_rows[i];
            m_rowOf[m_rows[kept].Id()] = kept;
        }
        ++kept;
    }
    m_emptyRows = 0;
    if (gone.IsEmpty())
        return;
    m_rows.resize(kept);
    RowsDeleted(gone);
}

void CReportDataModel::RecordChanged(CReportRecord* record)
{
    m_shadingStale = true; // a sorted list may move the row
    // Child records are left out of the test, because they belong to a parent record and not to a
    // heading.
    if (!m_groupColumns.empty() && m_parentOf.find(record) == m_parentOf.end() && !InItsGroup(record)) {
        // Its row goes under another heading, which may be a new one; the counts change.
        if (m_flat)
            UpdateRows();
        else
            Reset();
        return;
    }
    if (!m_flat) {
        ItemChanged(ItemOf(record));
        // The tree control was told of the new values above. This checks whether they still suit
        // the row's place.
        PlaceItem(record);
        return;
    }
    auto it = m_rowOf.find(record);
    if (it == m_rowOf.end())
        return; // under a closed heading: put in order when it opens
    // The comparison below reads the record of every row it meets, which an emptied row does not
    // have.
    if (m_emptyRows > 0) {
        UpdateRows();
        return;
    }
    // The rows it is among: every row, or those of its heading.
    const unsigned row = it->second;
    unsigned first = 0;
    size_t count = m_rows.size();
    // The records of an innermost heading stand directly below it. With the heading at row 4 and
    // three records, first is 5 and the record at row 7 is passed as place 2; an answer of 0 moves
    // it to row 5.
    if (const Group* group = FindGroupOf(record)) {
        first = m_rowOf.at(group) + 1;
        count = group->records.size();
    }
    const size_t to = FollowSort().NewPlaceOf(row - first, count, [&](size_t i) -> const CReportRecord& {
        return *m_rows[first + i].record;
    });
    if (first + to == row)
        RowChanged(row);
    else
        MoveRow(row, static_cast<unsigned>(first + to));
}

// Compares the record's cells with its heading at every level, by group value and by group order.
// A record without a heading counts as misplaced, which makes RecordChanged rebuild.
bool CReportDataModel::InItsGroup(const CReportRecord* record) const
{
    const Group* group = FindGroupOf(record);
    if (!group)
        return false;
    for (const Group* g = group; g; g = g->parent) {
        const SReportCell cell = record->GetCell(g->itemIndex);
        if (cell.group != g->group || cell.groupOrder != g->order)
            return false;
    }
    return true;
}

// The target is counted with the row already taken out: moving 1 to 3 in A B C D E gives A C D B
// E. For the control this is a deletion and an insertion, so m_onMove is called on both sides of
// it, first with the old item and then with the new one.
void CReportDataModel::MoveRow(unsigned from, unsigned to)
{
    if (m_onMove)
        m_onMove(GetItem(from), true);
    // Only the rows between the two places change their numbers (the index of the others is right
    // again once the row is in; nothing asks by record between the two).
    const Row moved = m_rows[from];
    m_rows.erase(m_rows.begin() + from);
    // Sent once m_rows is already shorter, because the control may ask for values in response.
    RowDeleted(from);
    m_rows.insert(m_rows.begin() + to, moved);
    IndexRows(std::min(from, to), std::max(from, to));
    RowInserted(to);
    if (m_onMove)
        m_onMove(GetItem(to), false);
}

// Looks only at the two neighbours the control shows, and sorts the whole tree only when the
// record no longer fits between them. A missing neighbour, as at either end, comes through as
// null.
void CReportDataModel::PlaceItem(const CReportRecord* record)
{
    if (!m_siblingsOf)
        return;
    const auto [before, after] = m_siblingsOf(ItemOf(record));
    const CReportRecord* previous = RecordOf(before);
    const CReportRecord* next = RecordOf(after);
    if (!FollowSort().Fits(previous, *record, next))
        Resort();
}

static wxDataViewItemArray ChildItems(const CReportRecord* record)
{
    wxDataViewItemArray children;
    for (size_t i = 0; i < record->GetChildCount(); ++i)
        children.Add(CReportDataModel::ItemOf(record->GetChild(i)));
    return children;
}

// Call this before the children are taken away, since their items are read from the record. The
// listener goes first here too, as its test climbs the links that are dropped next.
void CReportDataModel::ChildrenRemoving(CReportRecord* record)
{
    wxASSERT_MSG(!m_flat, "a list of rows has no child rows");
    if (!m_flat && record->HasChildren())
        Leaving([&](const wxDataViewItem& item) { return IsUnder(item, record); });
    ForgetChildrenOf(record);
    if (!m_flat && record->HasChildren())
        ItemsDeleted(ItemOf(record), ChildItems(record));
}

// The counterpart of ChildrenRemoving, called once the new children are in place so that they can
// be read from the record.
void CReportDataModel::ChildrenAdded(CReportRecord* record)
{
    wxASSERT_MSG(!m_flat, "a list of rows has no child rows");
    NoteChildrenOf(record);
    if (!m_flat && record->HasChildren())
        ItemsAdded(ItemOf(record), ChildItems(record));
}

// Starts over from the table: numbers, parent links and headings are all made again, and the
// control drops what it had. UpdateRows is the gentler way for a flat list.
void CReportDataModel::Reset()
{
    m_shadingStale = true;
    m_oddRows.clear();
    m_order.NumberAll();
    m_parentOf.clear();
    for (CReportRecord* record : m_table.GetRecords())
        NoteChildrenOf(record);
    RebuildGroups();
    if (m_flat)
        ShowRows(MakeRows(), true);
    else
        Cleared();
}

// Keeps the existing numbers and has ShowRows pass on only the differences where it can. A tree
// has no such comparison and is reset.
void CReportDataModel::UpdateRows()
{
    if (!m_flat) {
        Reset();
        return;
    }
    // Records added since are numbered after the others.
    m_order.NumberAdded();
    RebuildGroups();
    ShowRows(MakeRows(), false);
}

void CReportDataModel::Resort()
{
    // The headings are kept as they are. Only the order of the records is worked out again.
    if (m_flat)
        ShowRows(MakeRows(), false);
    else
        wxDataViewVirtualListModel::Resort();
}

// ---- a flat model's rows -------------------------------------------------------------------------

void CReportDataModel::AppendRows(const Group* group, std::vector<Row>& rows) const
{
    // The heading has a row even when closed, but nothing below it does. An innermost heading's
    // records come one level deeper than itself.
    rows.push_back({group, nullptr, group->depth});
    if (!IsGroupOpen(group->key))
        return;
    for (const Group* subgroup : group->subgroups)
        AppendRows(subgroup, rows);
    if (group->records.empty())
        return;
    // Sorted as a copy, so the group keeps the order the table gave it.
    std::vector<CReportRecord*> records = group->records;
    m_order.Sort(records);
    for (CReportRecord* record : records)
        rows.push_back({nullptr, record, group->depth + 1});
}

std::vector<CReportDataModel::Row> CReportDataModel::MakeRows()
{
    // The records in the control's order (groups keep the order the table gave them).
    FollowSort();
    std::vector<Row> rows;
    if (m_groupColumns.empty()) {
        std::vector<CReportRecord*> records = m_table.GetRecords();
        m_order.Sort(records);
        rows.reserve(records.size());
        for (CReportRecord* record : records)
            rows.push_back({nullptr, record, 1});
        return rows;
    }
    // Room for every record and heading, which is the most there can be when all are open.
    rows.reserve(m_table.GetCount() + m_groups.size());
    for (const Group* group : m_topGroups)
        AppendRows(group, rows);
    return rows;
}

// Adds one row to an ungrouped list without comparing the rest. False means nothing was changed
// and the caller must rebuild.
bool CReportDataModel::InsertRow(CReportRecord* record)
{
    if (m_emptyRows > 0)
        return false;
    // The order MakeRows gives (the new record is the last added).
    const auto position = static_cast<unsigned>(
        FollowSort().PlaceOf(*record, m_rows.size(), [&](size_t i) -> const CReportRecord& { return *m_rows[i].record; }));
    m_rows.insert(m_rows.begin() + position, Row{nullptr, record, 1});
    // Every row from the insertion point down has moved by one, so all their positions are entered
    // again.
    IndexRows(position, static_cast<unsigned>(m_rows.size() - 1));
    RowInserted(position);
    return true;
}

// Builds the index anew and recounts the emptied rows, which have no id to be found by.
void CReportDataModel::IndexRows()
{
    m_rowOf.clear();
    m_rowOf.reserve(m_rows.size());
    m_emptyRows = 0;
    for (unsigned i = 0; i < m_rows.size(); ++i) {
        if (const void* id = m_rows[i].Id())
            m_rowOf.emplace(id, i);
        else
            ++m_emptyRows;
    }
}

// Corrects positions in a range only. It removes no entries and leaves m_emptyRows alone, so it
// suits changes in which no row was lost.
void CReportDataModel::IndexRows(unsigned first, unsigned last)
{
    for (unsigned i = first; i <= last && i < m_rows.size(); ++i)
        if (const void* id = m_rows[i].Id())
            m_rowOf[id] = i;
}

// Brings the control from m_rows to the given rows by the cheapest way that fits: a reorder in
// place, a full restart, or single deletions and insertions. With 10 rows staying, 10 new ones are
// inserted singly, while 11 cause a restart. Old ids are only compared as addresses, because the
// headings behind them may already be gone.
void CReportDataModel::ShowRows(std::vector<Row> rows, bool renew)
{
    // The rows that stay must keep their order, else the control's rows start over.
    std::unordered_map<const void*, unsigned> next;
    next.reserve(rows.size());
    for (unsigned i = 0; i < rows.size(); ++i)
        next.emplace(rows[i].Id(), i);
    renew = renew || m_rows.empty();
    std::vector<Row> staying;
    wxArrayInt gone;
    bool reordered = false;
    if (!renew) {
        staying.reserve(std::min(m_rows.size(), rows.size()));
        long last = -1;
        // Follows the old rows in order and checks that their new positions rise. Going from A B C
        // to A C B gives 0, 2, 1, and the fall at C marks a reorder. The rows kept are the new
        // versions, in the old order.
        for (unsigned i = 0; i < m_rows.size(); ++i) {
            const void* id = m_rows[i].Id();
            auto it = id ? next.find(id) : next.end();
            if (it == next.end()) {
                gone.Add(static_cast<int>(i));
                continue;
            }
            if (static_cast<long>(it->second) < last)
                reordered = true;
            last = it->second;
            staying.push_back(rows[it->second]);
        }
        // More rows coming than staying (every heading opened) come quicker all at once.
        renew = rows.size() - staying.size() > staying.size();
    }
    if (reordered && !renew && gone.IsEmpty() && staying.size() == rows.size() && m_onReorder) {
        // The same rows in another order: the control moves its own.
        std::vector<int> order(rows.size());
        // Each entry is the old position of the row now at i: from A B C to C A B this is 2, 0, 1.
        // It must be read before IndexRows replaces the old positions.
        for (unsigned i = 0; i < rows.size(); ++i)
            order[i] = static_cast<int>(m_rowOf.at(rows[i].Id()));
        std::vector<Row> previous = std::exchange(m_rows, std::move(rows));
        IndexRows();
        if (m_onReorder(order)) {
            // The headings may have new counts even though the set of rows is the same.
            for (unsigned i = 0; i < m_rows.size(); ++i)
                if (m_rows[i].group)
                    RowChanged(i);
            return;
        }
        // Not told: the rows start over from those the control has.
        rows = std::exchange(m_rows, std::move(previous));
        // The index goes back with the rows, so the m_onRenew call below still finds what the
        // control is showing.
        IndexRows();
    }
    renew = renew || reordered;
    if (renew) {
        // The first call comes while the old rows can still be looked up, the second once the new
        // ones are in place.
        if (m_onRenew)
            m_onRenew(true);
        m_rows = std::move(rows);
        IndexRows();
        wxDataViewVirtualListModel::Reset(static_cast<unsigned>(m_rows.size()));
        if (m_onRenew)
            m_onRenew(false);
        return;
    }
    // The rows that go (numbered as the control has them), then the new ones where they fall, top
    // down; the headings that stay show their counts again.
    if (!gone.IsEmpty()) {
        // The binary search relies on gone having been filled in rising order. m_rows still holds
        // the old rows at this point, so positions and items agree.
        Leaving([&](const wxDataViewItem& item) {
            return item.IsOk() && std::binary_search(gone.begin(), gone.end(), static_cast<int>(GetRow(item)));
        });
        m_rows = std::move(staying);
        IndexRows();
        RowsDeleted(gone);
    }
    std::vector<Row> old = std::move(m_rows);
    m_rows = std::move(rows);
    IndexRows();
    std::unordered_map<const void*, bool> had;
    had.reserve(old.size());
    for (const Row& row : old)
        had.emplace(row.Id(), true);
    // Going down the list makes each position right when it is announced, as everything above is
    // already in place. From A D to A B C D the control is told of 1 and then 2.
    for (unsigned i = 0; i < m_rows.size(); ++i) {
        if (!had.count(m_rows[i].Id()))
            RowInserted(i);
        else if (m_rows[i].group)
            RowChanged(i);
    }
}

// Entry i belongs to row i. Headings and emptied rows are null entries, so positions stay aligned.
std::vector<CReportRecord*> CReportDataModel::FlatRows() const
{
    std::vector<CReportRecord*> rows;
    rows.reserve(m_rows.size());
    for (const Row& row : m_rows)
        rows.push_back(row.record);
    return rows;
}

// ---- values --------------------------------------------------------------------------------------

void CReportDataModel::GetValueByRow(wxVariant& value, unsigned row, unsigned column) const
{
    GetValue(value, GetItem(row), column);
}

void CReportDataModel::GetValue(wxVariant& value, const wxDataViewItem& item, unsigned int column) const
{
    // A flat model's expander column carries the row's place: its depth, and a heading's expander.
    SReportCellPlace place;
    const Row* row = RowOf(item);
    if (row && m_showExpanders && static_cast<int>(column) == m_expanderColumn) {
        place.depth = row->depth;
        if (row->group)
            place.expander = IsGroupOpen(row->group->key) ? SReportCellPlace::Open : SReportCellPlace::Closed;
    }
    if (const Group* group = GroupOf(item)) {
        // The heading shows its caption and the number of its rows in the grouping column's place
        // and in the first column; its line runs under every cell.
        place.underline = m_headingLine;
        SReportCell cell;
        cell.kind = EReportCellKind::LabelCount;
        cell.bold = true;
        // A set caption column is the only one to show the caption. Otherwise, when grouped by
        // column 3, the caption appears in columns 3 and 0. The remaining cells of the heading are
        // blank but still carry the line.
        const bool captionHere = m_captionColumn >= 0 ? static_cast<int>(column) == m_captionColumn
                                                      : static_cast<int>(column) == group->itemIndex || column == 0;
        if (captionHere) {
            cell.caption = group->caption;
            cell.count = static_cast<int64_t>(group->count);
        }
        value = MakeCellVariant(std::move(cell), place);
        return;
    }
    CReportRecord* record = RecordOf(item);
    // An emptied row has no record and draws as a default cell.
    value = MakeCellVariant(record ? record->GetCell(static_cast<int>(column)) : SReportCell(), place);
}

bool CReportDataModel::GetAttr(const wxDataViewItem& item, unsigned int column, wxDataViewItemAttr& attr) const
{
    CReportRecord* record = RecordOf(item);
    bool changed = false;
    if (m_oddRowColour.IsOk() && record && m_rowsInOrder) {
        // Worked out once after a change and then reused for every cell. Entries 1, 3, 5 and so on
        // of the supplied order are shaded; a null entry takes up a place without being shaded
        // itself.
        if (m_shadingStale) {
            m_oddRows.clear();
            const std::vector<CReportRecord*> rows = m_rowsInOrder();
            for (size_t i = 1; i < rows.size(); i += 2)
                if (rows[i])
                    m_oddRows.insert(rows[i]);
            m_shadingStale = false;
        }
        if (m_oddRows.count(record)) {
            attr.SetBackgroundColour(m_oddRowColour);
            changed = true;
        }
    }
    const bool heading = GroupOf(item) != nullptr;
    if (heading || (record && record->IsCellBold(static_cast<int>(column)))) {
        attr.SetBold(true);
        changed = true;
    }
    if (heading && m_headingText.IsOk()) {
        attr.SetColour(m_headingText);
        changed = true;
    }
    return changed;
}

// Climbs through the maps alone: a heading to its parent heading, a grouped record to its heading,
// a child record to its parent record. An address that is in none of them gives the root.
wxDataViewItem CReportDataModel::GetParent(const wxDataViewItem& item) const
{
    if (m_flat)
        return wxDataViewItem();
    if (const Group* heading = GroupOf(item))
        return wxDataViewItem(heading->parent);
    // The record is looked up, never read: the control may still ask about a row it was told is
    // gone (the row it last brought into view, again at its next idle time).
    const auto* record = static_cast<const CReportRecord*>(item.GetID());
    if (!m_groupColumns.empty()) {
        // Grouped lists have no child rows.
        if (Group* group = FindGroupOf(record))
            return wxDataViewItem(group);
        return wxDataViewItem();
    }
    if (auto it = m_parentOf.find(record); it != m_parentOf.end())
        return ItemOf(it->second);
    return wxDataViewItem();
}

bool CReportDataModel::IsContainer(const wxDataViewItem& item) const
{
    // The invisible root must count as a container in both forms, or the control would not ask for
    // its children.
    if (!item.IsOk())
        return true;
    if (m_flat)
        return false;
    if (GroupOf(item))
        return true;
    CReportRecord* record = RecordOf(item);
    return record && record->HasChildren();
}

unsigned int CReportDataModel::GetChildren(const wxDataViewItem& item, wxDataViewItemArray& children) const
{
    if (m_flat) {
        // One list: every row is the root's.
        if (!item.IsOk())
            for (unsigned i = 0; i < m_rows.size(); ++i)
                children.Add(GetItem(i));
        return children.size();
    }
    if (!item.IsOk()) {
        if (!m_groupColumns.empty()) {
            for (Group* group : m_topGroups)
                children.Add(wxDataViewItem(group));
        } else {
            for (CReportRecord* record : m_table.GetRecords())
                children.Add(ItemOf(record));
        }
    } else if (const Group* group = GroupOf(item)) {
        // Only one of the two loops finds anything, since AddGroups gives records only to headings
        // without subgroups.
        for (Group* subgroup : group->subgroups)
            children.Add(wxDataViewItem(subgroup));
        for (CReportRecord* record : group->records)
            children.Add(ItemOf(record));
    } else if (CReportRecord* record = RecordOf(item)) {
        for (size_t i = 0; i < record->GetChildCount(); ++i)
            children.Add(ItemOf(record->GetChild(i)));
    }
    return children.size();
}

int CReportDataModel::Compare(const wxDataViewItem& a, const wxDataViewItem& b, unsigned int column, bool ascending) const
{
    if (m_flat) // the rows are in order already
        return wxDataViewVirtualListModel::Compare(a, b, column, ascending);
    const Group* ga = GroupOf(a);
    const Group* gb = GroupOf(b);
    // The ranks are meaningful only between headings under the same parent, which are the ones a
    // tree sorts against each other.
    if (ga && gb) // groups keep the order the table gave them whatever the control sorts by
        return ga->rank < gb->rank ? -1 : ga->rank > gb->rank ? 1 : 0;
    CReportRecord* ra = RecordOf(a);
    CReportRecord* rb = RecordOf(b);
    if (!ra || !rb)
        return 0;
    // The direction is passed on, so the result is already the final one for the control. A column
    // beyond the model's is compared as -1, just as in FollowSort.
    return m_order.Compare(*ra, *rb, column < m_columnCount ? static_cast<int>(column) : -1, ascending);
}
