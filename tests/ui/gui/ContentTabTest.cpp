// The content view in the started program: the tabbed view's "View Content" tab shows the item the
// document names and clears when a channel is selected.
#include <gtest/gtest.h>
#include <wx/notebook.h>

#include "channels/Feed.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "support/RunningProgram.h"
#include "ui/gui/ContentView.h"
#include "ui/gui/TabbedView.h"

using namespace quillet::test;

// Both steps go through the document's UpdateAllViews, not through calls on the content view, so
// the test also covers the way a hint reaches the tab.
TEST(ContentTab, TheContentTabShowsTheItemTheDocumentNames)
{
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    auto* tabbed = wxDynamicCast(program.Frame()->GetMainView(), CTabbedView);
    ASSERT_NE(tabbed, nullptr);
    EXPECT_EQ(tabbed->GetTabControl()->GetPageText(CTabbedView::TAB_CONTENT), "View Content");
    auto* content = dynamic_cast<CContentView*>(tabbed->GetTabView(CTabbedView::TAB_CONTENT));
    ASSERT_NE(content, nullptr);
    CHtmlCtrl* html = content->GetHtmlCtrl();

    // Set before the hint goes out: the wait below looks for the item's own channel name, title
    // and description.
    GetQLTApp()->GetSettings().SetInt("ShowWebContent", 0);
    // A local passed by address, so it is declared at test scope and outlives the waits below.
    CFeedItem item("http://127.0.0.1:9/feed.xml", "The channel", "guid-tab", "http://127.0.0.1:9/item", "The title",
                   "", "<i>The description</i>", "", CTime(), 0);
    program.Doc()->UpdateAllViews(nullptr, HINT_SHOW_CONTENT_ITEM, &item);
    // Polled until one reading of the page holds all three texts; the description is matched
    // without its <i> tags.
    EXPECT_TRUE(PumpUntil([&] {
        std::string text = html->GetPageText();
        return text.find("The channel") != std::string::npos && text.find("The title") != std::string::npos &&
               text.find("The description") != std::string::npos;
    })) << html->GetPageText();
    EXPECT_EQ(content->GetItemGUID(), "guid-tab");

    program.Doc()->UpdateAllViews(nullptr, HINT_SELECT_CHANNEL, nullptr);
    // Needs the blank address and the empty text in the same poll, so neither alone counts as
    // cleared.
    EXPECT_TRUE(PumpUntil([&] { return html->GetLocationURL() == "about:blank" && html->GetPageText().empty(); }))
        << html->GetPageText();
}
