// The order a list shows its rows in, and where one row goes in it.
//
// The rows are sorted by the column the user sorts by, in its direction; ties by the list's own sort
// columns (CReportTable::CompareRecords), then in the order the rows were added. Without such a
// column the list's own sort and the order of adding decide alone.
//
// A list of thousands of rows keeps this order one change at a time: a row added goes to its place by
// a search of the rows there, and a row whose sort key changed (its record took new values from an
// event) is taken out and put back by the same search; no event sorts the other rows. That holds while
// a record's sort keys change only with such an event: a key that moves by itself (a state read live
// from a transfer's worker) leaves rows in no order, among which no search finds a place.
#pragma once

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <vector>

#include "ui/lists/ReportTable.h"

class CReportRowOrder {
public:
    explicit CReportRowOrder(const CReportTable& table) : m_table(table) {}

    // The column the rows are sorted by (an item index; -1: none) and its direction.
    void SetColumn(int itemIndex, bool increasing)
    {
        m_column = itemIndex;
        m_increasing = increasing;
    }
    int GetColumn() const { return m_column; }
    bool IsIncreasing() const { return m_increasing; }

    // The order of adding: every record of the table numbered again in the table's order; a record
    // added (after every other); a record that goes.
    void NumberAll();
    void Number(const CReportRecord* record) { m_sequence[record] = m_next++; }
    void Forget(const CReportRecord* record) { m_sequence.erase(record); }
    // The table's records that have no number yet numbered after the others, in the table's order.
    void NumberAdded();

    // Three-way comparison of two records in this order: negative when `a` comes first.
    int Compare(const CReportRecord& a, const CReportRecord& b) const { return Compare(a, b, m_column, m_increasing); }
    // The same by another column and direction (those a tree's control sorts by), ties as ever.
    int Compare(const CReportRecord& a, const CReportRecord& b, int itemIndex, bool increasing) const;
    // The records put in this order.
    void Sort(std::vector<CReportRecord*>& records) const;

    // Searches of rows that are in this order: `count` rows, the record of row i being at(i).
    using RowAt = std::function<const CReportRecord&(size_t)>;
    // Where a record that is not among the rows goes: after every row that comes before it.
    size_t PlaceOf(const CReportRecord& record, size_t count, const RowAt& at) const;
    // Where row `row` goes once its record's sort keys changed, the other rows being in order: the
    // number it has once taken out and put back in its place; `row` itself when it stays.
    size_t NewPlaceOf(size_t row, size_t count, const RowAt& at) const;
    // Whether the record comes after `before` and ahead of `after` (null: no row there).
    bool Fits(const CReportRecord* before, const CReportRecord& record, const CReportRecord* after) const;

private:
    size_t Sequence(const CReportRecord& record) const;

    const CReportTable& m_table;
    int m_column = -1;
    bool m_increasing = true;
    std::unordered_map<const CReportRecord*, size_t> m_sequence;
    size_t m_next = 0;
};
