// A list of rows (the flat model of lists of thousands, such as the Transfers pane during Download All)
// sorted by a column, its rows coming, changing and going one event at a time: each row added, and each
// row whose sort key changed, goes to its place comparing itself with a handful of rows, never sorting
// the thousands already there; rows taken out go at once; the control shows the rows in the sorted
// order throughout, and the rows the user selected stay selected, the focused one focused, as they
// move; a row that goes takes neither the selection nor the focus to another row.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <wx/frame.h>

#include "support/GuiPump.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/gui/lists/XTPReportViewEx.h"

namespace {

// Comparisons of rows made, by any list.
long g_compared = 0;

// A row with a number, sorted by it; its second column groups the rows by hundreds.
class CNumberRecord : public CReportRecord {
public:
    explicit CNumberRecord(int number) : m_number(number) {}
    int Number() const { return m_number; }
    void SetNumber(int number) { m_number = number; }
    SReportCell GetCell(int itemIndex) const override
    {
        SReportCell cell;
        cell.caption = std::to_string(m_number);
        cell.sortKey = SReportSortKey::Number(m_number);
        if (itemIndex == 1) {
            cell.group = cell.groupOrder = Hundreds();
            cell.groupCaption = std::to_string(Hundreds() * 100) + "s";
        }
        return cell;
    }
    int Compare(const CReportRecord& other, int itemIndex) const override
    {
        ++g_compared;
        const auto& row = static_cast<const CNumberRecord&>(other);
        if (itemIndex == 1)
            return Hundreds() < row.Hundreds() ? -1 : Hundreds() > row.Hundreds();
        return m_number < row.m_number ? -1 : m_number > row.m_number;
    }

private:
    int Hundreds() const { return m_number < 0 ? -1 : m_number / 100; }
    int m_number;
};

// How a list gives the control its rows.
enum class ERows { Flat, FlatGrouped, Tree };

class CNumberList : public CXTPReportViewEx {
public:
    explicit CNumberList(ERows rows = ERows::Flat) : m_rows(rows) {}
    ~CNumberList() override { CloseReport(); }
    CReportTable& GetReportTable() override { return m_table; }
    CReportRecord* Add(int number) { return AddRecord(std::make_unique<CNumberRecord>(number)); }
    // The record takes another number, as an event changes a row.
    void Change(CReportRecord* record, int number)
    {
        static_cast<CNumberRecord*>(record)->SetNumber(number);
        RefreshRecord(record);
    }
    void Remove(CReportRecord* record) { RemoveRecord(record); }
    // The numbers of the rows as the control shows them, top to bottom (headings left out).
    std::vector<int> Shown() const
    {
        std::vector<int> numbers;
        if (GetModel()->IsFlat()) {
            for (unsigned row = 0; row < GetModel()->GetCount(); ++row)
                if (CReportRecord* record = GetModel()->RecordOf(GetModel()->GetItem(row)))
                    numbers.push_back(static_cast<CNumberRecord*>(record)->Number());
            return numbers;
        }
        // A tree: the toolkit's own rows, in its order.
        GtkTreeModel* rows = gtk_tree_view_get_model(GTK_TREE_VIEW(GetReportCtrl()->GtkGetTreeView()));
        for (int i = 0, count = gtk_tree_model_iter_n_children(rows, nullptr); i < count; ++i) {
            GtkTreePath* path = gtk_tree_path_new_from_indices(i, -1);
            if (CReportRecord* record = GetModel()->RecordOf(GetReportCtrl()->GTKPathToItem(path)))
                numbers.push_back(static_cast<CNumberRecord*>(record)->Number());
            gtk_tree_path_free(path);
        }
        return numbers;
    }

protected:
    std::vector<SReportColumnDef> GetColumns() const override
    {
        return {{.itemIndex = 0, .title = "Number"}, {.itemIndex = 1, .title = "Hundreds"}};
    }
    std::vector<SReportSort> GetDefaultSort() const override { return {{0, true}}; }
    std::vector<int> GetDefaultGroups() const override
    {
        return m_rows == ERows::FlatGrouped ? std::vector<int>{1} : std::vector<int>{};
    }
    bool UsesFlatRows() const override { return m_rows != ERows::Tree; }

private:
    ERows m_rows;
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

namespace {

// The numbers of the rows the control has selected, and of its focused row (-1: none).
std::vector<int> SelectedNumbers(const CNumberList& list)
{
    std::vector<int> numbers;
    wxDataViewItemArray items;
    list.GetReportCtrl()->GetSelections(items);
    for (const wxDataViewItem& item : items)
        if (CReportRecord* record = list.GetModel()->RecordOf(item))
            numbers.push_back(static_cast<CNumberRecord*>(record)->Number());
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

int FocusedNumber(const CNumberList& list)
{
    CReportRecord* record = list.GetModel()->RecordOf(list.GetReportCtrl()->GetCurrentItem());
    return record ? static_cast<CNumberRecord*>(record)->Number() : -1;
}

} // namespace

// The same steps in a list of rows, one grouped by hundreds (a row that changes its hundreds goes under
// another heading, a new one or one that empties), and a tree, which the control sorts itself.
TEST(ReportListOfRowsTest, RowsThatMoveOrGoLeaveTheSelectionAndFocusOnTheUsersRows)
{
    constexpr int kGone = INT_MIN;
    struct Step {
        const char* what;
        size_t row;   // the row that changes (by its first number / 10)
        int number;   // its new number; kGone: the row is taken out
        std::vector<int> selected;
        int focused;
    };
    const Step steps[] = {
        {"the focused row down past a selected one", 50, 755, {200, 700, 755}, 755},
        {"the focused row to the top", 50, -5, {-5, 200, 700}, -5},
        {"a selected row to the bottom", 70, 2000, {-5, 200, 2000}, -5},
        {"a row that is not selected over the focused one", 99, -50, {-5, 200, 2000}, -5},
        {"a selected row whose key stays", 20, 200, {-5, 200, 2000}, -5},
        {"a selected row within its hundreds", 20, 255, {-5, 255, 2000}, -5},
        {"the focused row back among the others", 50, 505, {255, 505, 2000}, 505},
        {"a selected row taken out", 70, kGone, {255, 505}, 505},
        {"the focused row taken out: the focus goes on, selecting nothing", 50, kGone, {255}, 510},
    };
    const std::pair<ERows, const char*> kinds[] = {
        {ERows::Flat, "a list of rows"}, {ERows::FlatGrouped, "grouped"}, {ERows::Tree, "a tree"}};
    for (const auto& [kind, name] : kinds) {
        SCOPED_TRACE(name);
        auto* frame = new wxFrame(nullptr, wxID_ANY, "rows", wxDefaultPosition, wxSize(400, 300));
        auto* list = new CNumberList(kind);
        ASSERT_TRUE(CQLTView::Attach(list, nullptr, frame));
        frame->Show();
        quillet::test::PumpFor(50);

        // Rows 0, 10, ..., 990; the user selected 200, 500 and 700, and focused 500.
        constexpr int kRows = 100;
        std::vector<CReportRecord*> rows;
        for (int i = 0; i < kRows; ++i)
            rows.push_back(list->Add(i * 10));
        wxDataViewItemArray chosen;
        for (int number : {200, 500, 700})
            chosen.Add(list->ItemOfRecord(rows[static_cast<size_t>(number / 10)]));
        list->GetReportCtrl()->SetSelections(chosen);
        list->GetReportCtrl()->SetCurrentItem(list->ItemOfRecord(rows[50]));
        ASSERT_EQ(SelectedNumbers(*list), (std::vector<int>{200, 500, 700}));
        ASSERT_EQ(FocusedNumber(*list), 500);

        // Each row that changes goes to its place; the selection and the focus follow their rows,
        // not the places they had.
        size_t listed = kRows;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            if (step.number == kGone) {
                list->Remove(rows[step.row]);
                --listed;
            } else {
                list->Change(rows[step.row], step.number);
            }
            std::vector<int> shown = list->Shown();
            EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
            EXPECT_EQ(shown.size(), listed);
            EXPECT_EQ(SelectedNumbers(*list), step.selected);
            EXPECT_EQ(FocusedNumber(*list), step.focused);
        }

        if (kind == ERows::Flat) {
            // Five thousand rows, each changed once to a scrambled number: each move compares a
            // handful.
            for (const Step& step : steps)
                if (step.number == kGone)
                    rows[step.row] = nullptr;
            rows.erase(std::remove(rows.begin(), rows.end(), nullptr), rows.end());
            for (int i = kRows; i < 5000; ++i)
                rows.push_back(list->Add(i * 10));
            long mostCompared = 0;
            for (size_t i = 0; i < rows.size(); ++i) {
                const long before = g_compared;
                list->Change(rows[i], static_cast<int>((i * 7919) % 50000));
                mostCompared = std::max(mostCompared, g_compared - before);
            }
            EXPECT_LE(mostCompared, 40) << "a row moved among 5000";
            std::vector<int> shown = list->Shown();
            EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
        }
        quillet::test::PumpFor(50);
        delete list;
        frame->Destroy();
        quillet::test::PumpFor(50);
    }
}
