// Regrouping a list from its group-by box: which columns a drop groups by and in which order, the
// groups a text column makes (one per text, whatever its case, in the order of the texts), the
// lasting names of the headings, and closing every heading when the box is switched on.
#include <gtest/gtest.h>

#include "ui/lists/LibraryList.h"
#include "ui/lists/ReportCells.h"
#include "ui/lists/ReportGroupBy.h"

namespace {

// A row of texts, one per column.
class TextRecord : public CReportRecord {
public:
    explicit TextRecord(std::vector<std::string> texts) : m_texts(std::move(texts)) {}
    SReportCell GetCell(int itemIndex) const override { return MakeTextCell(m_texts.at(itemIndex)); }

private:
    std::vector<std::string> m_texts;
};

std::vector<SReportColumnDef> TwoColumns()
{
    return {{0, "Channel"}, {1, "Title", 60, false, EReportAlign::Left, true, true, EReportCellKind::Text, false},
            {2, "Author"}};
}

TEST(ReportGroupByTest, DropsAndRemovalsChangeTheGrouping)
{
    const auto columns = TwoColumns();
    struct Case {
        const char* what;
        std::vector<int> groups;
        int column, position;
        std::vector<int> expected;
    } cases[] = {
        {"into the empty box", {}, 0, 0, {0}},
        {"before the grouped column", {2}, 0, 0, {0, 2}},
        {"after it", {2}, 0, 1, {2, 0}},
        {"far past the end: last", {2}, 0, 9, {2, 0}},
        {"before the start: first", {2}, 0, -3, {0, 2}},
        {"a grouped column moved last", {0, 2}, 0, 2, {2, 0}},
        {"a grouped column moved first", {0, 2}, 2, 0, {2, 0}},
        {"a grouped column dropped on its own place", {0, 2}, 0, 1, {0, 2}},
        {"a column that is not grouped by", {2}, 1, 0, {2}},
        {"a column the list lacks", {2}, 7, 0, {2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DropGroupColumn(columns, c.groups, c.column, c.position), c.expected) << c.what;
    EXPECT_EQ(RemoveGroupColumn({0, 2}, 0), std::vector<int>{2});
    EXPECT_EQ(RemoveGroupColumn({2}, 0), std::vector<int>{2});

    // A drop lands before the first column whose middle is right of the pointer.
    EXPECT_EQ(GroupDropPosition({}, 50), 0);
    EXPECT_EQ(GroupDropPosition({40, 120}, 10), 0);
    EXPECT_EQ(GroupDropPosition({40, 120}, 80), 1);
    EXPECT_EQ(GroupDropPosition({40, 120}, 500), 2);
}

TEST(ReportGroupByTest, TheLibraryIsNotGroupedByTitlesOrFileNames)
{
    const auto columns = CLibraryList::Columns();
    for (int column : {LIBRARY_COLUMN_TITLE, LIBRARY_COLUMN_FILE_NAME})
        EXPECT_FALSE(CanGroupByColumn(columns, column)) << column;
    for (int column : {LIBRARY_COLUMN_CHANNEL, LIBRARY_COLUMN_AUTHOR, LIBRARY_COLUMN_STATUS, LIBRARY_COLUMN_DATE})
        EXPECT_TRUE(CanGroupByColumn(columns, column)) << column;
}

TEST(ReportGroupByTest, ATextColumnGroupsByItsTexts)
{
    CReportTable table;
    auto* a1 = table.Add(std::make_unique<TextRecord>(std::vector<std::string>{"News", "one", "Ann"}));
    auto* b1 = table.Add(std::make_unique<TextRecord>(std::vector<std::string>{"Arts", "two", "Bob"}));
    auto* a2 = table.Add(std::make_unique<TextRecord>(std::vector<std::string>{"news", "three", "Bob"}));
    auto* none = table.Add(std::make_unique<TextRecord>(std::vector<std::string>{"", "four", "Ann"}));

    std::vector<SReportGroup> groups = table.Grouped(0);
    ASSERT_EQ(groups.size(), 3u) << "one group per text, whatever its case";
    EXPECT_EQ(groups[0].caption, "");
    EXPECT_EQ(groups[0].records, std::vector<CReportRecord*>{none});
    EXPECT_EQ(groups[1].caption, "Arts");
    EXPECT_EQ(groups[1].records, std::vector<CReportRecord*>{b1});
    EXPECT_EQ(groups[2].caption, "News") << "the first row's text names the group";
    EXPECT_EQ(groups[2].records, (std::vector<CReportRecord*>{a1, a2}));
    EXPECT_NE(groups[1].group, groups[2].group);

    // Sorted by the column the other way round, the groups come the other way round.
    table.SetSortOrder({{0, false}});
    groups = table.Grouped(0);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].caption, "News");
    EXPECT_EQ(groups[2].caption, "");

    // Two text columns: each channel's rows again by author.
    table.SetSortOrder({});
    groups = table.Grouped(std::vector<int>{2, 0});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].caption, "Ann");
    ASSERT_EQ(groups[0].subgroups.size(), 2u);
    EXPECT_EQ(groups[0].subgroups[1].records, std::vector<CReportRecord*>{a1});
    EXPECT_EQ(groups[1].caption, "Bob");
    ASSERT_EQ(groups[1].subgroups.size(), 2u);
    EXPECT_EQ(groups[1].subgroups[0].caption, "Arts");
}

TEST(ReportGroupByTest, HeadingNamesAndTextGroupsLast)
{
    EXPECT_EQ(ReportGroupKey("", 1, 2), "1:2/");
    EXPECT_EQ(ReportGroupKey("1:2/", 6, -3), "1:2/6:-3/");
    // A text's group is the same in every run (the closed headings are stored by it) and in any case.
    EXPECT_EQ(ReportTextGroup(""), 0);
    EXPECT_EQ(ReportTextGroup("News"), ReportTextGroup("NEWS"));
    EXPECT_GT(ReportTextGroup("News"), 0);
    EXPECT_NE(ReportTextGroup("News"), ReportTextGroup("Newt"));
    EXPECT_EQ(ReportTextGroup("a"), 6319093600277820998) << "FNV-1a of the folded text, halved";
}

TEST(ReportGroupByTest, SwitchingTheBoxOnClosesEveryHeading)
{
    CReportGroupByBox box;
    EXPECT_FALSE(box.IsShown()) << "hidden at first";
    EXPECT_TRUE(box.Toggle()) << "switched on: close all";
    EXPECT_TRUE(box.IsShown());
    EXPECT_FALSE(box.Show(true)) << "already on: nothing closes";
    EXPECT_FALSE(box.Toggle()) << "switched off: the headings stay as they are";
    EXPECT_FALSE(box.IsShown());
}

} // namespace
