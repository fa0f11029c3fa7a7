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
    m_groupColumn = itemIndex;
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
    for (const auto& group : m_groups)
        if (group.get() == item.GetID())
            return group.get();
    return nullptr;
}

CReportDataModel::Group* CReportDataModel::FindGroupOf(const CReportRecord* record) const
{
    for (const auto& group : m_groups)
        if (std::find(group->records.begin(), group->records.end(), record) != group->records.end())
            return group.get();
    return nullptr;
}

void CReportDataModel::RebuildGroups()
{
    m_groups.clear();
    if (m_groupColumn < 0)
        return;
    for (SReportGroup& g : m_table.Grouped(m_groupColumn)) {
        auto group = std::make_unique<Group>();
        group->group = g.group;
        group->caption = g.caption;
        group->records = std::move(g.records);
        if (!group->records.empty())
            group->order = group->records.front()->GetCell(m_groupColumn).groupOrder;
        m_groups.push_back(std::move(group));
    }
}

size_t CReportDataModel::Sequence(const CReportRecord* record) const
{
    auto it = m_sequence.find(record);
    return it == m_sequence.end() ? 0 : it->second;
}

void CReportDataModel::RecordAdded(CReportRecord* record)
{
    m_sequence[record] = m_nextSequence++;
    if (m_groupColumn >= 0) {
        Reset();
        return;
    }
    ItemAdded(wxDataViewItem(), ItemOf(record));
}

void CReportDataModel::RecordRemoving(CReportRecord* record)
{
    m_sequence.erase(record);
    if (m_groupColumn >= 0) {
        if (Group* group = FindGroupOf(record)) {
            group->records.erase(std::remove(group->records.begin(), group->records.end(), record), group->records.end());
            ItemDeleted(wxDataViewItem(group), ItemOf(record));
        }
        return;
    }
    ItemDeleted(wxDataViewItem(), ItemOf(record));
}

void CReportDataModel::RecordChanged(CReportRecord* record) { ItemChanged(ItemOf(record)); }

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
        if (static_cast<int>(column) == m_groupColumn || column == 0) {
            cell.caption = group->caption;
            cell.count = static_cast<int64_t>(group->records.size());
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
    if (!record || !record->GetCell(static_cast<int>(column)).bold)
        return false;
    attr.SetBold(true);
    return true;
}

wxDataViewItem CReportDataModel::GetParent(const wxDataViewItem& item) const
{
    if (CReportRecord* record = RecordOf(item); record && record->GetParentRecord())
        return ItemOf(record->GetParentRecord());
    if (m_groupColumn < 0 || GroupOf(item))
        return wxDataViewItem();
    if (Group* group = FindGroupOf(static_cast<CReportRecord*>(item.GetID())))
        return wxDataViewItem(group);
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
        if (m_groupColumn >= 0) {
            for (const auto& group : m_groups)
                children.Add(wxDataViewItem(group.get()));
        } else {
            for (CReportRecord* record : m_table.GetRecords())
                children.Add(ItemOf(record));
        }
    } else if (const Group* group = GroupOf(item)) {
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
    if (ga && gb) // groups keep their order whatever the sort
        return ga->order < gb->order ? -1 : ga->order > gb->order ? 1 : (ga->group < gb->group ? -1 : ga->group > gb->group);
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
