// The content view in the started program: the tabbed view's "View Content" tab shows the item the
// document names, records a link followed from it in the database and opens it outside, and clears
// when a channel is selected. The mouse is simulated, so this file runs alone on its display.
#include <gtest/gtest.h>
#include <wx/notebook.h>
#include <wx/uiaction.h>

#include "HtmlTestSupport.h"
#include "channels/Feed.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "platform/Ibpp.h"
#include "support/RunningProgram.h"
#include "ui/gui/frame/ContentView.h"
#include "ui/gui/frame/TabbedView.h"

using namespace quillet::test;

namespace {

int FollowedLinkRows(const std::string& guid, const std::string& url)
{
    IBPP::Database db = GetThreadDatabase();
    auto tr = IBPP::TransactionFactory(db, IBPP::amRead);
    tr->Start();
    auto st = IBPP::StatementFactory(db, tr, "SELECT COUNT(*) FROM FollowedLink WHERE ItemGUID = ? AND LinkURL = ?");
    st->Set(1, guid);
    st->Set(2, url);
    st->Execute();
    int32_t rows = -1;
    if (st->Fetch())
        st->Get(1, rows);
    tr->Commit();
    return rows;
}

} // namespace

TEST(ContentTab, TheContentTabShowsTheItemAndRecordsTheLinksFollowedFromIt)
{
    RecordingOpener opener;
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    auto* tabbed = wxDynamicCast(program.Frame()->GetMainView(), CTabbedView);
    ASSERT_NE(tabbed, nullptr);
    EXPECT_EQ(tabbed->GetTabControl()->GetPageText(CTabbedView::TAB_CONTENT), "View Content");
    auto* content = dynamic_cast<CContentView*>(tabbed->GetTabView(CTabbedView::TAB_CONTENT));
    ASSERT_NE(content, nullptr);
    tabbed->GetTabControl()->ChangeSelection(CTabbedView::TAB_CONTENT);
    CHtmlCtrl* html = content->GetHtmlCtrl();

    GetQLTApp()->GetSettings().SetInt("ShowWebContent", 0);
    CFeedItem item("http://127.0.0.1:9/feed.xml", "The channel", "guid-tab", "http://127.0.0.1:9/item", "The title",
                   "",
                   "<a href=\"https://example.test/more\" style=\"display:block;height:3000px\">The description</a>",
                   "", CTime(), 0);
    program.Doc()->UpdateAllViews(nullptr, HINT_SHOW_CONTENT_ITEM, &item);
    ASSERT_TRUE(PumpUntil([&] {
        std::string text = PageText(html);
        return text.find("The channel") != std::string::npos && text.find("The title") != std::string::npos &&
               text.find("The description") != std::string::npos && !PageLoading(html);
    })) << PageText(html);
    EXPECT_EQ(content->GetItemGUID(), "guid-tab");

    // Followed twice: opened outside each time, recorded once.
    wxUIActionSimulator mouse;
    mouse.MouseMove(html->ClientToScreen(wxPoint(80, 120)));
    PumpFor(300);
    mouse.MouseClick();
    EXPECT_EQ(opener.WaitForLines(1), "https://example.test/more\n");
    PumpFor(200);
    mouse.MouseClick();
    EXPECT_EQ(opener.WaitForLines(2), "https://example.test/more\nhttps://example.test/more\n");
    EXPECT_EQ(FollowedLinkRows("guid-tab", "https://example.test/more"), 1);
    EXPECT_EQ(html->GetLocationURL(), "http://127.0.0.1:9/item");

    program.Doc()->UpdateAllViews(nullptr, HINT_SELECT_CHANNEL, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return html->GetLocationURL() == "about:blank" && PageText(html).empty(); }))
        << PageText(html);
}
