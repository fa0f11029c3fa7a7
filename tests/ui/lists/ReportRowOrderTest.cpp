// The order a list shows its rows in (ui/lists/ReportRowOrder.h): by the column the user sorts by, ties
// by the list's own sort and then in the order of adding; a row added or whose sort key changed goes
// where a whole sort would put it, found by a search of the rows that compares a handful of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ui/lists/ReportRowOrder.h"

namespace {

constexpr int kState = 0, kName = 1;

// Comparisons of rows made.
long g_compared = 0;

// A row with a state number and a name, both changed by the test as an event would.
class CStateRecord : public CReportRecord {
public:
    CStateRecord(std::string name, int state) : name(std::move(name)), state(state) {}
    SReportCell GetCell(int itemIndex) const override
    {
        SReportCell cell;
        cell.caption = itemIndex == kState ? std::to_string(state) : name;
        cell.sortKey = itemIndex == kState ? SReportSortKey::Number(state) : SReportSortKey::Text(name);
        return cell;
    }
    int Compare(const CReportRecord& other, int itemIndex) const override
    {
        ++g_compared;
        const auto& row = static_cast<const CStateRecord&>(other);
        return itemIndex == kState ? (state < row.state ? -1 : state > row.state) : CompareSortTexts(name, row.name);
    }
    std::string name;
    int state;
};

// The rows of a table as a list shows them, kept one change at a time through the order's searches.
class CShownRows {
public:
    CShownRows() : order(table) {}

    CStateRecord* Add(const std::string& name, int state)
    {
        auto* record = static_cast<CStateRecord*>(table.Add(std::make_unique<CStateRecord>(name, state)));
        order.Number(record);
        const size_t at = order.PlaceOf(*record, rows.size(), Row());
        rows.insert(rows.begin() + static_cast<long>(at), record);
        return record;
    }
    void Change(CStateRecord* record, int state)
    {
        record->state = state;
        const size_t from = IndexOf(record);
        const size_t to = order.NewPlaceOf(from, rows.size(), Row());
        rows.erase(rows.begin() + static_cast<long>(from));
        rows.insert(rows.begin() + static_cast<long>(to), record);
    }
    void Remove(CStateRecord* record)
    {
        rows.erase(rows.begin() + static_cast<long>(IndexOf(record)));
        order.Forget(record);
        table.Remove(record);
    }
    std::string Names() const
    {
        std::string names;
        for (const CReportRecord* row : rows)
            names += static_cast<const CStateRecord*>(row)->name;
        return names;
    }
    // The rows as a whole sort of the table orders them.
    std::vector<CReportRecord*> Sorted() const
    {
        std::vector<CReportRecord*> all = table.GetRecords();
        order.Sort(all);
        return all;
    }
    // Whether each row comes before the next (with every record there once: the whole sort's order).
    bool InOrder() const
    {
        for (size_t i = 1; i < rows.size(); ++i)
            if (order.Compare(*rows[i - 1], *rows[i]) >= 0)
                return false;
        return rows.size() == table.GetCount();
    }

    CReportTable table;
    CReportRowOrder order;
    std::vector<CReportRecord*> rows;

private:
    CReportRowOrder::RowAt Row() const
    {
        return [this](size_t i) -> const CReportRecord& { return *rows[i]; };
    }
    size_t IndexOf(const CReportRecord* record) const
    {
        return static_cast<size_t>(std::find(rows.begin(), rows.end(), record) - rows.begin());
    }
};

TEST(ReportRowOrderTest, ARowWhoseStateChangesMovesToWhereTheListsSortPutsIt)
{
    // The transfer list's order: by state, the transfers of one state in the order they came.
    CShownRows list;
    list.table.SetSortOrder({{kState, true}});
    list.order.SetColumn(kState, true);
    CStateRecord* a = list.Add("a", 7);
    CStateRecord* b = list.Add("b", 7);
    CStateRecord* c = list.Add("c", 7);
    EXPECT_EQ(list.Names(), "abc");
    list.Change(c, 2); // c starts
    EXPECT_EQ(list.Names(), "cab");
    list.Add("d", 2); // downloading, after c
    list.Add("e", 7); // queued, after b
    EXPECT_EQ(list.Names(), "cdabe");
    list.Change(a, 9); // stopped: last
    EXPECT_EQ(list.Names(), "cdbea");
    list.Change(c, 7); // queued again: among the queued ones by when it came
    EXPECT_EQ(list.Names(), "dbcea");
    list.Change(b, 7); // its key unchanged: it stays
    EXPECT_EQ(list.Names(), "dbcea");
    list.Remove(b);
    list.Change(a, 2);
    EXPECT_EQ(list.Names(), "adce");
    EXPECT_EQ(list.rows, list.Sorted());

    // By another column, decreasing: the list's own sort breaks its ties.
    list.order.SetColumn(kName, false);
    std::vector<CReportRecord*> byName = list.Sorted();
    ASSERT_EQ(byName.size(), 4u);
    EXPECT_EQ(static_cast<CStateRecord*>(byName.front())->name, "e");
    list.order.SetColumn(-1, true);
    EXPECT_EQ(static_cast<CStateRecord*>(list.Sorted().front())->name, "a") << "the list's own sort alone";
}

// Thousands of rows taking new states, coming and going, in random order: after every event the rows are
// those a whole sort gives, and a row that moves was placed by comparing it with a handful of rows.
TEST(ReportRowOrderTest, RowsKeptOneEventAtATimeAreTheWholeSortsOrder)
{
    struct Case {
        const char* what;
        int column;
        bool increasing;
    };
    const Case cases[] = {
        {"by state, as the list sorts", kState, true},
        {"by state, decreasing", kState, false},
        {"by name, ties by state", kName, true},
        {"by the list's own sort alone", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CShownRows list;
        list.table.SetSortOrder({{kState, true}});
        list.order.SetColumn(c.column, c.increasing);
        std::minstd_rand random(11);
        std::vector<CStateRecord*> live;
        for (int i = 0; i < 2000; ++i)
            live.push_back(list.Add("n" + std::to_string(random() % 500), static_cast<int>(random() % 8)));
        ASSERT_EQ(list.rows, list.Sorted());
        long mostCompared = 0;
        for (int event = 0; event < 3000; ++event) {
            const size_t which = random() % live.size();
            const long before = g_compared;
            switch (random() % 8) {
            case 0:
                live.push_back(list.Add("n" + std::to_string(random() % 500), static_cast<int>(random() % 8)));
                break;
            case 1:
                list.Remove(live[which]);
                live.erase(live.begin() + static_cast<long>(which));
                break;
            default:
                list.Change(live[which], static_cast<int>(random() % 8));
                break;
            }
            mostCompared = std::max(mostCompared, g_compared - before);
            if (!list.InOrder())
                FAIL() << "event " << event << " left the rows out of order";
        }
        EXPECT_EQ(list.rows, list.Sorted());
        // Each comparison of the order may ask two columns (the sort column, then the list's own).
        EXPECT_LE(mostCompared, 2 * (2 + 14)) << "an event among " << live.size() << " rows";
    }
}

} // namespace
