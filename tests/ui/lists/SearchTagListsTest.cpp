// The rows of the search list and the tag navigator: counts shown as "(n)" and sorted as numbers,
// rows found by URL or label, tag labels from their URLs, and the tag list read from its OPML.
#include "ui/lists/SearchTagLists.h"

#include <gtest/gtest.h>

#include "channels/Feed.h"
#include "core/XMLDoc.h"

TEST(SearchTagListsTest, CountsShowInBracketsAndSortAsNumbers)
{
    CReportTable table;
    table.SetSortOrder({{SEARCH_TAG_COLUMN_COUNT, true}});
    for (int count : {10, 9, 100, 0}) {
        auto* row = static_cast<CSearchItemRecord*>(
            table.Add(std::make_unique<CSearchItemRecord>(std::make_unique<CSearchFeed>("q" + std::to_string(count)))));
        row->SetCount(count);
    }
    std::vector<std::string> shown;
    for (CReportRecord* row : table.Sorted())
        shown.push_back(row->GetCell(SEARCH_TAG_COLUMN_COUNT).caption);
    EXPECT_EQ(shown, (std::vector<std::string>{"(0)", "(9)", "(10)", "(100)"}));

    // The name column sorts by the query (the list's default sort).
    table.SetSortOrder(CSearchTagLists::DefaultSort());
    shown.clear();
    for (CReportRecord* row : table.Sorted())
        shown.push_back(row->GetCell(SEARCH_TAG_COLUMN_NAME).caption);
    EXPECT_EQ(shown, (std::vector<std::string>{"q0", "q10", "q100", "q9"}));
}

TEST(SearchTagListsTest, RowsAreFoundByExactURLOrLabel)
{
    CReportTable searches;
    searches.Add(std::make_unique<CSearchItemRecord>(std::make_unique<CSearchFeed>("News")));
    searches.Add(std::make_unique<CSearchItemRecord>(std::make_unique<CSearchFeed>("news")));
    EXPECT_EQ(CSearchTagLists::FindSearch(searches, "search://news")->GetSearch()->Query, "news");
    EXPECT_EQ(CSearchTagLists::FindSearch(searches, "search://NEWS"), nullptr);
    EXPECT_TRUE(static_cast<CSearchItemRecord*>(searches.GetAt(0))->IsLocal());

    CReportTable tags;
    const std::string user = "http://svc.example/user/bob/tags/";
    struct Case {
        const char* tail;
        const char* label;
    } cases[] = {{"rock+music", "rock music"}, {"r%26b", "r&b"}, {"jazz%20live", "jazz live"}, {"rock+music", "rock music"}};
    for (const Case& c : cases) {
        auto* row = static_cast<CTagItemRecord*>(
            tags.Add(std::make_unique<CTagItemRecord>(std::make_unique<CTagFeed>(user + c.tail))));
        EXPECT_EQ(row->GetCell(SEARCH_TAG_COLUMN_NAME).caption, c.label);
    }
    EXPECT_EQ(CSearchTagLists::FindTagByLabel(tags, "rock music"), tags.GetAt(0)) << "the first of two";
    EXPECT_EQ(CSearchTagLists::FindTagByLabel(tags, "r&b"), tags.GetAt(1));
    EXPECT_EQ(CSearchTagLists::FindTagByURL(tags, user + "jazz%20live"), tags.GetAt(2));
    EXPECT_EQ(CSearchTagLists::FindTagByLabel(tags, "Jazz live"), nullptr);
}

TEST(SearchTagListsTest, TagListKeepsOutlinesWithBothURLAndTitle)
{
    CXMLDoc list;
    list.LoadXML("<opml version=\"1.0\"><body>"
                 "<outline title=\"rock\" xmlUrl=\"http://s/u/tags/rock\"/>"
                 "<outline xmlUrl=\"http://s/u/tags/untitled\"/>"
                 "<outline title=\"no address\"/>"
                 "<outline text=\"group\"><outline title=\"\" xmlUrl=\"http://s/u/tags/jazz%20live\"/></outline>"
                 "</body></opml>");
    EXPECT_EQ(CSearchTagLists::ReadTagList(&list),
              (std::vector<std::string>{"http://s/u/tags/rock", "http://s/u/tags/jazz%20live"}));
    EXPECT_TRUE(CSearchTagLists::ReadTagList(nullptr).empty());
    CXMLDoc empty;
    EXPECT_TRUE(CSearchTagLists::ReadTagList(&empty).empty());
}
