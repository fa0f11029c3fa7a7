#include "ui/gui/lists/ReportDataModel.h"

#include <algorithm>

#include "ui/gui/lists/ReportRenderers.h"

CReportDataModel::CReportDataModel(CReportTable& table, unsigned columnCount) : m_table(table), m_columnCount(columnCount)
{
    for (CReportRecord* record : m_table.GetRecords())
        m_sequence[record] = m_nextSequence++;
}

void CReportDataModel::SetGroupColumn(int itemIndex)
{
    SetGroupColumns(itemIndex >= 0 ? std::vector<int>{itemIndex} : std::vector<int>{});
}

void CReportDataModel::SetGroupColumns(std::vector<int> itemIndexes)
{
    m_groupColumns = std::move(itemIndexes);
    Reset();
}

CReportRecord* CReportDataModel::RecordOf(const wxDataViewItem& item) const
{
    if (!item.IsOk() || GroupOf(item))
        return nullptr;
    return static_cast<CReportRecord*>(item.GetID());
}

const CReportDataModel::Group* CReportDataModel::GroupOf(const wxDataViewItem& item) const
{
    auto it = m_groupIndex.find(item.GetID());
    return it == m_groupIndex.end() ? nullptr : it->second;
}

CReportDataModel::Group* CReportDataModel::FindGroupOf(const CReportRecord* record) const
{
    auto it = m_groupOf.find(record);
    return it == m_groupOf.end() ? nullptr : it->second;
}

void CReportDataModel::AddGroups(std::vector<SReportGroup>& groups, Group* parent)
{
    for (SReportGroup& g : groups) {
        auto group = std::make_unique<Group>();
        group->itemIndex = g.itemIndex;
        group->group = g.group;
        group->order = g.order;
        group->caption = g.caption;
        group->parent = parent;
        group->count = g.records.size();
        Group* added = group.get();
        m_groups.push_back(std::move(group));
        m_groupIndex[added] = added;
        std::vector<Group*>& siblings = parent ? parent->subgroups : m_topGroups;
        added->rank = siblings.size();
        siblings.push_back(added);
        if (g.subgroups.empty()) {
            added->records = std::move(g.records);
            for (CReportRecord* record : added->records)
                m_groupOf[record] = added;
        } else {
            AddGroups(g.subgroups, added);
        }
    }
}

void CReportDataModel::RebuildGroups()
{
    m_groups.clear();
    m_topGroups.clear();
    m_groupIndex.clear();
    m_groupOf.clear();
    if (m_groupColumns.empty())
        return;
    std::vector<SReportGroup> groups = m_table.Grouped(m_groupColumns);
    AddGroups(groups, nullptr);
}

std::string CReportDataModel::GroupKey(const wxDataViewItem& item) const
{
    std::string key;
    for (const Group* group = GroupOf(item); group; group = group->parent)
        key = std::to_string(group->itemIndex) + ":" + std::to_string(group->group) + "/" + key;
    return key;
}

size_t CReportDataModel::Sequence(const CReportRecord* record) const
{
    auto it = m_sequence.find(record);
    return it == m_sequence.end() ? 0 : it->second;
}

void CReportDataModel::SetOddRowColour(const wxColour& colour, std::function<std::vector<CReportRecord*>()> rowsInOrder)
{
    m_oddRowColour = colour;
    m_rowsInOrder = std::move(rowsInOrder);
    m_shadingStale = true;
}

void CReportDataModel::RecordAdded(CReportRecord* record)
{
    m_shadingStale = true;
    m_sequence[record] = m_nextSequence++;
    if (!m_groupColumns.empty()) {
        Reset();
        return;
    }
    ItemAdded(wxDataViewItem(), ItemOf(record));
}

void CReportDataModel::RecordRemoving(CReportRecord* record)
{
    m_shadingStale = true;
    m_oddRows.erase(record);
    m_sequence.erase(record);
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

void CReportDataModel::RecordChanged(CReportRecord* record)
{
    m_shadingStale = true; // a sorted list may move the row
    ItemChanged(ItemOf(record));
}

static wxDataViewItemArray ChildItems(const CReportRecord* record)
{
    wxDataViewItemArray children;
    for (size_t i = 0; i < record->GetChildCount(); ++i)
        children.Add(CReportDataModel::ItemOf(record->GetChild(i)));
    return children;
}

void CReportDataModel::ChildrenRemoving(CReportRecord* record)
{
    if (record->HasChildren())
        ItemsDeleted(ItemOf(record), ChildItems(record));
}

void CReportDataModel::ChildrenAdded(CReportRecord* record)
{
    if (record->HasChildren())
        ItemsAdded(ItemOf(record), ChildItems(record));
}

void CReportDataModel::Reset()
{
    m_shadingStale = true;
    m_oddRows.clear();
    m_sequence.clear();
    m_nextSequence = 0;
    for (CReportRecord* record : m_table.GetRecords())
        m_sequence[record] = m_nextSequence++;
    RebuildGroups();
    Cleared();
}

void CReportDataModel::GetValue(wxVariant& value, const wxDataViewItem& item, unsigned int column) const
{
    if (const Group* group = GroupOf(item)) {
        // The heading shows its caption and the number of its rows in the grouping column's place
        // and in the first column.
        SReportCell cell;
        cell.kind = EReportCellKind::LabelCount;
        cell.bold = true;
        const bool captionHere = m_captionColumn >= 0 ? static_cast<int>(column) == m_captionColumn
                                                      : static_cast<int>(column) == group->itemIndex || column == 0;
        if (captionHere) {
            cell.caption = group->caption;
            cell.count = static_cast<int64_t>(group->count);
        }
        value = MakeCellVariant(std::move(cell));
        return;
    }
    CReportRecord* record = RecordOf(item);
    value = MakeCellVariant(record ? record->GetCell(static_cast<int>(column)) : SReportCell());
}

bool CReportDataModel::GetAttr(const wxDataViewItem& item, unsigned int column, wxDataViewItemAttr& attr) const
{
    CReportRecord* record = RecordOf(item);
    bool changed = false;
    if (m_oddRowColour.IsOk() && record && m_rowsInOrder) {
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
    const bool bold = GroupOf(item) != nullptr || (record && record->IsCellBold(static_cast<int>(column)));
    if (bold) {
        attr.SetBold(true);
        changed = true;
    }
    return changed;
}

wxDataViewItem CReportDataModel::GetParent(const wxDataViewItem& item) const
{
    if (const Group* heading = GroupOf(item))
        return wxDataViewItem(heading->parent);
    if (!m_groupColumns.empty()) {
        // Grouped lists have no child rows. The record is looked up, never read: the control may
        // still ask about a row it was told is gone.
        if (Group* group = FindGroupOf(static_cast<CReportRecord*>(item.GetID())))
            return wxDataViewItem(group);
        return wxDataViewItem();
    }
    if (CReportRecord* record = RecordOf(item); record && record->GetParentRecord())
        return ItemOf(record->GetParentRecord());
    return wxDataViewItem();
}

bool CReportDataModel::IsContainer(const wxDataViewItem& item) const
{
    if (!item.IsOk() || GroupOf(item))
        return true;
    CReportRecord* record = RecordOf(item);
    return record && record->HasChildren();
}

unsigned int CReportDataModel::GetChildren(const wxDataViewItem& item, wxDataViewItemArray& children) const
{
    if (!item.IsOk()) {
        if (!m_groupColumns.empty()) {
            for (Group* group : m_topGroups)
                children.Add(wxDataViewItem(group));
        } else {
            for (CReportRecord* record : m_table.GetRecords())
                children.Add(ItemOf(record));
        }
    } else if (const Group* group = GroupOf(item)) {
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
    const Group* ga = GroupOf(a);
    const Group* gb = GroupOf(b);
    if (ga && gb) // groups keep the order the table gave them whatever the control sorts by
        return ga->rank < gb->rank ? -1 : ga->rank > gb->rank ? 1 : 0;
    CReportRecord* ra = RecordOf(a);
    CReportRecord* rb = RecordOf(b);
    if (!ra || !rb)
        return 0;
    int c = column < m_columnCount ? ra->Compare(*rb, static_cast<int>(column)) : 0;
    if (c != 0)
        return ascending ? c : -c;
    // Ties: by the list's own sort columns, then in the order of adding.
    if (int t = m_table.CompareRecords(*ra, *rb); t != 0)
        return t;
    const size_t sa = Sequence(ra), sb = Sequence(rb);
    return sa < sb ? -1 : sa > sb ? 1 : 0;
}
