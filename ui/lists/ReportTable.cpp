/*
 * Orders and groups the rows a table owns, going only by the sort key, group number and group
 * order that the rows put in their cells. Sorted() copies out plain pointers and sorts them
 * through CompareRecords, which asks the records' Compare one sort column at a time. Grouped()
 * starts from that sorted list and splits it again for each further column. The table keeps
 * ownership throughout, so a pointer or group handed out is good only until its record is removed.
 */
#include "ui/lists/ReportTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <strings.h>

int CompareSortTexts(const std::string& a, const std::string& b)
{
    // strcasecmp promises no more than the sign of its result; reducing it to -1, 0 or 1 lets
    // CompareRecords negate it without overflow.
    const int c = strcasecmp(a.c_str(), b.c_str());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int CompareSortKeys(const SReportSortKey& a, const SReportSortKey& b)
{
    // The order of EType decides here: None before Number before Text. Number against Text gives 1
    // - 2 = -1, so numbers come first in an ascending column that mixes both.
    if (a.type != b.type)
        return static_cast<int>(a.type) - static_cast<int>(b.type);
    switch (a.type) {
    case SReportSortKey::EType::Number:
        return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
    case SReportSortKey::EType::Text:
        return CompareSortTexts(a.text, b.text);
    case SReportSortKey::EType::None:
    default:
        return 0;
    }
}

double SReportProgress::Fraction() const
{
    if (!IsDrawn())
        return 0;
    // IsDrawn has ensured a total above 0 and done below it, so the result is at least 0 and
    // cannot divide by 0.
    return static_cast<double>(done) / static_cast<double>(total);
}

int SReportProgress::FilledPixels(int width) const
{
    // The product below is formed in floating point, because done times width could overflow
    // int64_t. For 50 of 200 bytes at width 90 it is 4500 / 200 = 22.5, so 22 pixels.
    if (!IsDrawn() || width <= 0)
        return 0;
    // done < total, so the result stays below the width.
    return static_cast<int>(std::floor(static_cast<long double>(done) * width / static_cast<long double>(total)));
}

std::string SReportProgress::PercentText() const
{
    if (!IsDrawn())
        return {};
    char text[32];
    // The one decimal is rounded: 999 of 1000 gives "99.9%", while 9999 of 10000 gives "100.0%".
    std::snprintf(text, sizeof text, "%02.1f%%", Fraction() * 100.0);
    return text;
}

int CReportRecord::Compare(const CReportRecord& other, int itemIndex) const
{
    // Builds both cells in full for each comparison; a record that keeps its sort values can
    // override this to spare that work.
    return CompareSortKeys(GetCell(itemIndex).sortKey, other.GetCell(itemIndex).sortKey);
}

CReportRecord* CReportRecord::AddChild(std::unique_ptr<CReportRecord> child)
{
    // Must come before the move, which leaves `child` empty. The child may not be null.
    child->m_parent = this;
    m_children.push_back(std::move(child));
    return m_children.back().get();
}

CReportRecord* CReportTable::Add(std::unique_ptr<CReportRecord> record)
{
    m_records.push_back(std::move(record));
    return m_records.back().get();
}

bool CReportTable::Remove(const CReportRecord* record)
{
    // Only addresses are compared, so the pointer is not followed. Child rows are not searched:
    // for one of them the result is false.
    auto it = std::find_if(m_records.begin(), m_records.end(), [&](const auto& r) { return r.get() == record; });
    if (it == m_records.end())
        return false;
    // Deletes the record together with its children; the remaining rows keep their order.
    m_records.erase(it);
    return true;
}

void CReportTable::RemoveAll() { m_records.clear(); }

static bool HoldsRecord(const CReportRecord& row, const CReportRecord* record)
{
    for (size_t i = 0; i < row.GetChildCount(); ++i)
        if (row.GetChild(i) == record || HoldsRecord(*row.GetChild(i), record))
            return true;
    return false;
}

bool CReportTable::Contains(const CReportRecord* record) const
{
    return std::any_of(m_records.begin(), m_records.end(),
                       [&](const auto& r) { return r.get() == record || HoldsRecord(*r, record); });
}

std::vector<CReportRecord*> CReportTable::GetRecords() const
{
    std::vector<CReportRecord*> records;
    records.reserve(m_records.size());
    for (const auto& r : m_records)
        records.push_back(r.get());
    return records;
}

int CReportTable::CompareRecords(const CReportRecord& a, const CReportRecord& b) const
{
    // The first column that tells the two apart decides; later columns only break ties.
    for (const SReportSort& sort : m_sort) {
        int c = a.Compare(b, sort.itemIndex);
        if (c != 0)
            return sort.increasing ? c : -c;
    }
    return 0;
}

std::vector<CReportRecord*> CReportTable::Sorted() const
{
    std::vector<CReportRecord*> records = GetRecords();
    if (!m_sort.empty())
        std::stable_sort(records.begin(), records.end(),
                         [this](const CReportRecord* a, const CReportRecord* b) { return CompareRecords(*a, *b) < 0; });
    return records;
}

namespace {

// Groups `records` (in sort order) by the columns from `level` on.
std::vector<SReportGroup> GroupRecords(const std::vector<CReportRecord*>& records, const std::vector<int>& columns,
                                       size_t level, const std::vector<SReportSort>& sort)
{
    // Groups by their order key, then their number; rows keep the sort order within a group.
    const int itemIndex = columns[level];
    std::map<std::pair<int64_t, int64_t>, std::pair<SReportGroup, SReportSortKey>> groups;
    for (CReportRecord* record : records) {
        SReportCell cell = record->GetCell(itemIndex);
        // The first row of a group creates its entry, with no records yet, which is how the test
        // below knows it is new. Rows share a group only when both order and number match.
        auto& [group, sortKey] = groups[{cell.groupOrder, cell.group}];
        if (group.records.empty()) {
            group.itemIndex = itemIndex;
            group.group = cell.group;
            group.order = cell.groupOrder;
            group.caption = cell.groupCaption;
            sortKey = std::move(cell.sortKey);
        }
        group.records.push_back(record);
    }
    // Groups of one order key (the groups of texts, all 0) follow their cells' sort keys.
    std::vector<std::pair<SReportGroup, SReportSortKey>*> byKey;
    byKey.reserve(groups.size());
    // Map entries stay where they are, so these pointers hold as long as nothing is erased.
    for (auto& [key, entry] : groups)
        byKey.push_back(&entry);
    // Two text groups, "beta" numbered 1 and "Alpha" numbered 2, both of order 0, come out as
    // Alpha, beta. Full ties keep the map's order, by group number.
    std::stable_sort(byKey.begin(), byKey.end(), [](const auto* a, const auto* b) {
        if (a->first.order != b->first.order)
            return a->first.order < b->first.order;
        return CompareSortKeys(a->second, b->second) < 0;
    });
    std::vector<SReportGroup> ordered;
    ordered.reserve(groups.size());
    for (auto* entry : byKey) {
        SReportGroup& group = entry->first;
        // Subgroups are made before the group is moved away, since they read its records. The test
        // also keeps columns[level] in range in the nested call.
        if (level + 1 < columns.size())
            group.subgroups = GroupRecords(group.records, columns, level + 1, sort);
        ordered.push_back(std::move(group));
    }
    // A column the list sorts by decreasing orders its groups the other way round too.
    auto sorted = std::find_if(sort.begin(), sort.end(), [&](const SReportSort& s) { return s.itemIndex == itemIndex; });
    // Only this column's groups are turned round, 1, 2, 3 becoming 3, 2, 1; the rows inside
    // already follow the sort order.
    if (sorted != sort.end() && !sorted->increasing)
        std::reverse(ordered.begin(), ordered.end());
    return ordered;
}

} // namespace

std::vector<SReportGroup> CReportTable::Grouped(int itemIndex) const
{
    return Grouped(std::vector<int>{itemIndex});
}

std::vector<SReportGroup> CReportTable::Grouped(const std::vector<int>& itemIndexes) const
{
    // GroupRecords reads columns[level] at once, so an empty list has to stop here.
    if (itemIndexes.empty())
        return {};
    return GroupRecords(Sorted(), itemIndexes, 0, m_sort);
}
