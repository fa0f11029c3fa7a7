/*
 * Orders records by the chosen column, then the table's own comparison, then the number each got
 * when added. Compare holds that rule, and sorting, searching and the neighbour check all go
 * through it. The binary search needs rows already in this order, and records need their numbers
 * before ties between them can be settled.
 */
#include "ui/lists/ReportRowOrder.h"

#include <algorithm>

void CReportRowOrder::NumberAll()
{
    m_sequence.clear();
    m_next = 0;
    for (CReportRecord* record : m_table.GetRecords())
        Number(record);
}

void CReportRowOrder::NumberAdded()
{
    for (CReportRecord* record : m_table.GetRecords())
        if (!m_sequence.count(record))
            Number(record);
}

size_t CReportRowOrder::Sequence(const CReportRecord& record) const
{
    // A record without a number counts as 0 and so ties with the first one numbered.
    auto it = m_sequence.find(&record);
    return it == m_sequence.end() ? 0 : it->second;
}

int CReportRowOrder::Compare(const CReportRecord& a, const CReportRecord& b, int itemIndex, bool increasing) const
{
    // Only the column's own result is reversed; ties keep their order in both directions.
    if (itemIndex >= 0)
        if (const int c = a.Compare(b, itemIndex); c != 0)
            return increasing ? c : -c;
    if (const int t = m_table.CompareRecords(a, b); t != 0)
        return t;
    const size_t sa = Sequence(a), sb = Sequence(b);
    return sa < sb ? -1 : sa > sb ? 1 : 0;
}

void CReportRowOrder::Sort(std::vector<CReportRecord*>& records) const
{
    std::stable_sort(records.begin(), records.end(),
                     [this](const CReportRecord* a, const CReportRecord* b) { return Compare(*a, *b) < 0; });
}

size_t CReportRowOrder::PlaceOf(const CReportRecord& record, size_t count, const RowAt& at) const
{
    size_t low = 0, high = count;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        // Going right on equality puts the record after its equals.
        if (Compare(at(middle), record) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

size_t CReportRowOrder::NewPlaceOf(size_t row, size_t count, const RowAt& at) const
{
    const CReportRecord& moved = at(row);
    // Checking the two neighbours is enough because the other rows are in order. Otherwise the
    // search skips the moved row: with row 1 of 5 out, places 0 to 3 read rows 0, 2, 3 and 4.
    if (Fits(row > 0 ? &at(row - 1) : nullptr, moved, row + 1 < count ? &at(row + 1) : nullptr))
        return row;
    // The others, numbered as they are once the row is out.
    return PlaceOf(moved, count - 1, [&](size_t i) -> const CReportRecord& { return at(i < row ? i : i + 1); });
}

bool CReportRowOrder::Fits(const CReportRecord* before, const CReportRecord& record, const CReportRecord* after) const
{
    return (!before || Compare(*before, record) <= 0) && (!after || Compare(record, *after) <= 0);
}
