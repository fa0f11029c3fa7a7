// A list of rows (the flat model of lists of thousands, such as the Transfers pane during Download All)
// sorted by a column, its rows coming and going one event at a time: each row added goes to its place
// comparing itself with a handful of rows, never sorting the thousands already there; rows taken out
// go at once; the control shows the rows in the sorted order throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>

#include "support/GuiPump.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/gui/lists/XTPReportViewEx.h"

namespace {

// Comparisons of rows made, by any list.
long g_compared = 0;

// A row with a number, sorted by it.
class CNumberRecord : public CReportRecord {
public:
    explicit CNumberRecord(int number) : m_number(number) {}
    int Number() const { return m_number; }
    SReportCell GetCell(int) const override
    {
        SReportCell cell;
        cell.caption = std::to_string(m_number);
        cell.sortKey = SReportSortKey::Number(m_number);
        return cell;
    }
    int Compare(const CReportRecord& other, int) const override
    {
        ++g_compared;
        const int theirs = static_cast<const CNumberRecord&>(other).m_number;
        return m_number < theirs ? -1 : m_number > theirs;
    }

private:
    int m_number;
};

class CNumberList : public CXTPReportViewEx {
public:
    ~CNumberList() override { CloseReport(); }
    CReportTable& GetReportTable() override { return m_table; }
    CReportRecord* Add(int number)
    {
        CReportRecord* added = m_table.Add(std::make_unique<CNumberRecord>(number));
        GetModel()->RecordAdded(added);
        return added;
    }
    void Remove(CReportRecord* record)
    {
        GetModel()->RecordRemoving(record);
        m_table.Remove(record);
        GetModel()->DropRemovedRows();
    }
    // The numbers of the rows as the control shows them, top to bottom.
    std::vector<int> Shown() const
    {
        std::vector<int> numbers;
        for (unsigned row = 0; row < GetModel()->GetCount(); ++row)
            if (CReportRecord* record = GetModel()->RecordOf(GetModel()->GetItem(row)))
                numbers.push_back(static_cast<CNumberRecord*>(record)->Number());
        return numbers;
    }

protected:
    std::vector<SReportColumnDef> GetColumns() const override { return {{.itemIndex = 0, .title = "Number"}}; }
    std::vector<SReportSort> GetDefaultSort() const override { return {{0, true}}; }
    bool UsesFlatRows() const override { return true; }

private:
    CReportTable m_table;
};

} // namespace

TEST(ReportListOfRowsTest, RowsAddedOneAtATimeGoToTheirPlaceWithoutSortingTheOthers)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "rows", wxDefaultPosition, wxSize(400, 300));
    auto* list = new CNumberList;
    ASSERT_TRUE(CQLTView::Attach(list, nullptr, frame));
    frame->Show();
    quillet::test::PumpFor(50);
    ASSERT_NE(list->GetReportCtrl()->GetSortingColumn(), nullptr) << "sorted by the number";

    // Five thousand rows in a scrambled order; the last ones compared with a handful of rows each.
    constexpr int kRows = 5000;
    std::vector<CReportRecord*> added;
    long comparedByTheLast100 = 0;
    for (int i = 0; i < kRows; ++i) {
        const long before = g_compared;
        added.push_back(list->Add((i * 7919) % kRows));
        if (i >= kRows - 100)
            comparedByTheLast100 += g_compared - before;
    }
    EXPECT_LE(comparedByTheLast100, 100 * 40) << "a row added to " << kRows << " rows";
    std::vector<int> shown = list->Shown();
    ASSERT_EQ(shown.size(), static_cast<size_t>(kRows));
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));

    // Every second row taken out, one at a time: gone at once, the others in their order.
    const long before = g_compared;
    for (int i = 0; i < kRows; i += 2)
        list->Remove(added[static_cast<size_t>(i)]);
    EXPECT_EQ(g_compared, before) << "taking rows out compares none";
    shown = list->Shown();
    ASSERT_EQ(shown.size(), static_cast<size_t>(kRows / 2));
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    quillet::test::PumpFor(50);
    delete list;
    frame->Destroy();
    quillet::test::PumpFor(50);
}
