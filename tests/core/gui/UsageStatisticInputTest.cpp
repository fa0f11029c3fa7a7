// Reading an item in the running program while the service's statistics address accepts the post and
// never answers: the item is read with the real pointer, the window goes on while the server still
// holds the post (a menu opens with the real keyboard), the item's page shows, the read mark is
// stored, and the post that fails at its deadline is logged once as what it is.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include "channels/Feed.h"
#include "core/HttpHelpers.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "platform/Folders.h"
#include "platform/OnlineState.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "support/SilentServer.h"
#include "support/SqlExec.h"
#include "ui/gui/HtmlTestSupport.h"
#include "ui/gui/frame/ContentView.h"
#include "ui/gui/frame/TabbedView.h"
#include "ui/gui/lists/FeedItemListView.h"
#include "ui/gui/lists/ReportDataModel.h"

using namespace quillet::test;

namespace {

std::string LogText() { return ReadFile(std::filesystem::path(CFolders::GetAppDataFolder()) / "Quillet.log"); }

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

} // namespace

TEST(UsageStatisticInputTest, ReadingAnItemNeverWaitsForTheStatisticsServer)
{
    SilentServer stats;
    HttpTestServer channel;
    const std::string rss =
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Loopback Notes</title><link>http://l/</link>"
        "<item><title>Quiet Note</title><guid>quiet</guid><pubDate>Mon, 05 Jan 2026 10:00:00 GMT</pubDate>"
        "<description>A note read while the service says nothing.</description></item></channel></rss>";
    channel.Serve("/feed.xml", {.body = rss, .contentType = "text/xml"});
    const std::string url = channel.Url("/feed.xml");

    COnlineState::SetOverride(true);
    // The post ends at its deadline, shortened here, so that its failure is seen in the log.
    SetHttpHelperDeadlineForTests(ScaledMs(10000));
    const std::string logBefore = LogText();
    {
        RunningProgram program;
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(program.Finish());
        GetQLTApp()->GetSettings().m_apiURL = stats.Url("");
        ExecSql(GetThreadDatabase(), "INSERT INTO Feed (FeedURL, FeedLink, Title, Flags) VALUES(?, ?, ?, ?)", url, url,
                std::string("Loopback Notes"), static_cast<int32_t>(FEED_SUBSCRIBED));
        program.Doc()->RefreshFeed(url, 1);
        ASSERT_TRUE(PumpUntil([&] {
            return QueryValue<int32_t>(GetThreadDatabase(), "SELECT COUNT(*) FROM Item WHERE FeedURL = ?", 0, url) == 1;
        }));
        program.Doc()->SelectFeed(nullptr, url);
        auto* list = dynamic_cast<CFeedItemListView*>(program.Frame()->GetPaneView(PANE_ID_CONTENT));
        ASSERT_NE(list, nullptr);
        CXTPReportControlEx* ctrl = list->GetReportCtrl();
        program.Frame()->Raise();
        ASSERT_TRUE(PumpUntil([&] { return ctrl->IsShownOnScreen() && ctrl->GetColumn(1)->GetWidth() > 1; }));
        CFeedItemRecord* row = list->FindItemRow(url, "quiet");
        ASSERT_NE(row, nullptr);

        // The item is read with the pointer (a double click); its statistic goes to the silent server.
        const wxRect rect = ctrl->GetItemRect(CReportDataModel::ItemOf(row), ctrl->GetColumn(1));
        wxUIActionSimulator input;
        input.MouseMove(ctrl->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2)));
        PumpFor(300);
        input.MouseDblClick();
        ASSERT_TRUE(PumpUntil([&] { return stats.Held() == 1; })) << "the statistic reached the server";
        EXPECT_NE(stats.Received().find("view=feeditem"), std::string::npos) << stats.Received();

        // The View menu opens with the keyboard while the server still holds the post.
        bool opened = false;
        bool heldWhenOpened = false;
        program.Frame()->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
            if (!opened) {
                opened = true;
                heldWhenOpened = stats.Held() == 1;
            }
            event.Skip();
        });
        program.Frame()->SetFocus();
        input.Char('v', wxMOD_ALT);
        EXPECT_TRUE(PumpUntil([&] { return opened; }, 20000)) << "a menu opened";
        EXPECT_TRUE(heldWhenOpened) << "while the statistics server held the post";
        input.Char(WXK_ESCAPE);

        // The item's page shows, and the read mark is stored.
        auto* tabbed = wxDynamicCast(program.Frame()->GetMainView(), CTabbedView);
        ASSERT_NE(tabbed, nullptr);
        auto* content = dynamic_cast<CContentView*>(tabbed->GetTabView(CTabbedView::TAB_CONTENT));
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->GetItemGUID(), "quiet");
        EXPECT_TRUE(WaitForPage(content->GetHtmlCtrl(), "A note read while the service says nothing."))
            << PageText(content->GetHtmlCtrl());
        EXPECT_TRUE(QueryValue<int32_t>(GetThreadDatabase(), "SELECT Flags FROM Item WHERE ItemGUID = ?", 0,
                                        std::string("quiet")) & ITEM_READ);

        // At its deadline the post fails: one log line says so, the mark stays.
        ASSERT_TRUE(PumpUntil([&] { return LogText().find("usage statistic", logBefore.size()) != std::string::npos; }, 60000));
        EXPECT_TRUE(PumpUntil([&] { return stats.Held() == 0; })) << "the post let go of the server";
        const std::string logged = LogText().substr(logBefore.size());
        EXPECT_EQ(Occurrences(logged, "Exception posting usage statistic [view=feeditem].: HTTP Error for URL [" +
                                          stats.Url("/stats") + "]: The answer took longer than the limit of"),
                  1u)
            << logged;
        EXPECT_EQ(logged.find("Exception updating feed item flags"), std::string::npos) << logged;
        EXPECT_TRUE(QueryValue<int32_t>(GetThreadDatabase(), "SELECT Flags FROM Item WHERE ItemGUID = ?", 0,
                                        std::string("quiet")) & ITEM_READ);
    }
    SetHttpHelperDeadlineForTests(0);
    COnlineState::SetOverride(std::nullopt);
}
