// The tag navigator fills itself from the user's tag list: a row for every outline with a URL and a
// title; a failure while the rows are made is reported with the list's address and keeps the rows
// made until then; the view keeps the list it imported.
#include <gtest/gtest.h>

#include "channels/FeedsDoc.h"
#include "core/ErrorReport.h"
#include "core/QLTException.h"
#include "support/GuiPump.h"
#include "support/RunningProgram.h"
#include "ui/gui/lists/TagNavigatorView.h"

using namespace quillet::test;

namespace {

// A navigator whose count of one tag fails, as a broken database would make it fail.
class CFailingCountNavigator : public CTagNavigatorView {
protected:
    int CountItems(CQLTDoc& doc, CTagFeed& tag) override
    {
        if (tag.TagLabel == "broken")
            throw CQLTException("The count failed.");
        return CTagNavigatorView::CountItems(doc, tag);
    }
};

std::vector<std::string> Labels(const CTagNavigatorView& view)
{
    std::vector<std::string> labels;
    for (CTagFeed* tag : view.GetShownTags())
        labels.push_back(tag->TagLabel);
    std::sort(labels.begin(), labels.end());
    return labels;
}

} // namespace

TEST(TagNavigatorImportTest, AFailureKeepsTheRowsMadeUntilThenAndIsReportedWithTheListsAddress)
{
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    auto* view = new CFailingCountNavigator;
    ASSERT_TRUE(CQLTView::Attach(view, program.Doc(), program.Frame()->GetPaneHost(PANE_ID_CHANNELS)));

    const std::string address = "http://127.0.0.1:1/users/bob/tags.opml";
    CFeedsDoc list(address);
    const std::string base = "http://127.0.0.1:1/users/bob/tags/";
    list.LoadXML("<opml><body>"
                 "<outline title=\"jazz\" xmlUrl=\"" + base + "jazz%20live\"/>"
                 "<outline xmlUrl=\"" + base + "untitled\"/>"
                 "<outline title=\"blues\" xmlUrl=\"" + base + "blues\"/>"
                 "<outline title=\"broken\" xmlUrl=\"" + base + "broken\"/>"
                 "<outline title=\"rock\" xmlUrl=\"" + base + "rock\"/>"
                 "</body></opml>");
    view->ImportTagList(&list);

    EXPECT_EQ(Labels(*view), (std::vector<std::string>{"blues", "jazz live"}));
    const std::string log = ReadFile(GetLogFilePath());
    EXPECT_NE(log.find("Message: [Unable to load tags for user [" + address + "].: The count failed.]"),
              std::string::npos)
        << log;
    ASSERT_NE(view->GetTagList(), nullptr);
    EXPECT_EQ(view->GetTagList()->GetPath(), address);
    EXPECT_EQ(view->GetTagList()->SelectNodes("//outline").size(), 5u) << "the list's own document";

    // A list without the failing tag replaces the rows; no list empties them and keeps the last list.
    list.LoadXML("<opml><body><outline title=\"rock\" xmlUrl=\"" + base + "rock\"/></body></opml>");
    view->ImportTagList(&list);
    EXPECT_EQ(Labels(*view), std::vector<std::string>{"rock"});
    view->ImportTagList(nullptr);
    EXPECT_TRUE(Labels(*view).empty());
    EXPECT_NE(view->GetTagList(), nullptr);

    delete view;
    program.Stop();
}
