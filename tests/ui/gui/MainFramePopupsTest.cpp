// The main window's two popups: shown over the running program in the corner of the display's
// client area, closed by their timers or by a click on a link, and gone with the window at exit.
#include <gtest/gtest.h>
#include <wx/display.h>

#include "channels/Feed.h"
#include "channels/FeedManager.h"
#include "channels/FeedUpdateInfo.h"
#include "core/QLTDatabase.h"
#include "core/XMLDoc.h"
#include "core/gui/QLTDoc.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "support/TestEnvironment.h"
#include "support/RunningProgram.h"
#include "transfers/HTTPDownload.h"
#include "ui/gui/controls/NotifyPopups.h"

using namespace quillet::test;

TEST(MainFramePopupsTest, ShownClosedByTimerOrClickAndGoneAtExit)
{
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    CMainFrame* frame = program.Frame();
    ASSERT_NE(frame, nullptr);
    CDownloadPopupControl& download = frame->GetDownloadPopup();
    CNotifyPopupControl& items = frame->GetNewItemsPopup();
    EXPECT_EQ(download.GetPopupSize(), wxSize(340, 74));
    EXPECT_EQ(items.GetPopupSize(), wxSize(340, 180));

    // A finished download shows the download popup, which closes on its timer.
    download.SetAnimateDelay(0);
    download.SetShowDelay(150);
    CHTTPDownload finished(nullptr, "http://example.com/episode.mp3");
    SendToMainWindow(WM_QLT_TASK_EVENT, NOTIFY_DOWNLOAD_COMPLETE, reinterpret_cast<LPARAM>(&finished));
    ASSERT_NE(download.GetPopupWindow(), nullptr);
    EXPECT_EQ(download.GetItem(1)->GetCaption(), "http://example.com/episode.mp3");
    EXPECT_EQ(download.GetOwner(), frame);
    EXPECT_EQ(download.GetPopupWindow()->GetParent(), frame);
    const wxRect area = wxDisplay(static_cast<unsigned>(std::max(0, wxDisplay::GetFromWindow(frame)))).GetClientArea();
    EXPECT_EQ(download.GetPopupWindow()->GetRect(),
              wxRect(area.GetRight() + 1 - 340, area.GetBottom() + 1 - 74, 340, 74));
    EXPECT_TRUE(PumpUntil([&] { return download.GetPopupState() == CPopupControl::State::Closed; }));
    // Clicking its URL line only closes it.
    frame->ShowDownloadPopup(finished);
    download.NotifyClick(*download.GetItem(1));
    EXPECT_EQ(download.GetPopupState(), CPopupControl::State::Closed);

    // With NotifyDownloadComplete off, no popup.
    GetQLTApp()->GetSettings().SetInt("NotifyDownloadComplete", 0);
    SendToMainWindow(WM_QLT_SETTINGS_CHANGED, 0, 0);
    SendToMainWindow(WM_QLT_TASK_EVENT, NOTIFY_DOWNLOAD_COMPLETE, reinterpret_cast<LPARAM>(&finished));
    EXPECT_EQ(download.GetPopupWindow(), nullptr);
    GetQLTApp()->GetSettings().SetInt("NotifyDownloadComplete", 1);
    SendToMainWindow(WM_QLT_SETTINGS_CHANGED, 0, 0);

    // No items, no popup; a click on an item's link closes the popup at once.
    frame->ShowNewItemsPopup({});
    EXPECT_EQ(items.GetPopupWindow(), nullptr);
    std::vector<std::unique_ptr<CFeedItem>> list;
    list.push_back(std::make_unique<CFeedItem>("http://example.com/feed", "guid-1"));
    list.front()->Title = "First";
    items.SetAnimateDelay(0);
    frame->ShowNewItemsPopup(std::move(list));
    ASSERT_EQ(items.GetPopupState(), CPopupControl::State::Shown);
    CPopupItem* link = items.HitTest(wxPoint(60, 55));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetID(), ID_POPUP_OPEN_ITEM);
    items.NotifyClick(*link);
    EXPECT_EQ(items.GetPopupState(), CPopupControl::State::Closed);

    // A refreshed channel that asks for an alert shows the items the refresh stored; one that does
    // not ask shows nothing.
    const std::string url = "http://example.org/rss2";
    CFeedManager& feeds = program.Doc()->GetFeedManager();
    IBPP::Database db = GetQLTApp()->GetDatabaseManager()->GetDatabase();
    CFeed* feed = feeds.GetFeed(db, url, FEED_KIND_CHANNEL);
    ASSERT_NE(feed, nullptr);
    auto store = [&](const char* file) {
        CXMLDoc xml(quillet::test::SourceDir() + "/tests/channels/data/" + file);
        xml.Load();
        CFeedUpdateInfo stored(feed, xml, 0);
        feeds.StoreFeedDocument(&stored);
    };
    auto exec = [&](const std::string& sql) {
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        IBPP::Statement st = NewStatement(db, tr);
        st->Prepare(sql);
        st->Set(1, url);
        st->Execute();
        tr->Commit();
    };
    // A first refresh an hour ago, then one that brings a new item.
    store("rss2.xml");
    exec("UPDATE Feed SET LastRefreshTime = DATEADD(-1 HOUR TO LastRefreshTime) WHERE FeedURL = ?");
    exec("UPDATE Item SET LastRefreshTime = DATEADD(-1 HOUR TO LastRefreshTime) WHERE FeedURL = ?");
    store("rss2-changed.xml");
    ASSERT_EQ(program.Doc()->GetNewFeedItems(url).size(), 1u);

    SendToMainWindow(WM_QLT_TASK_EVENT, NOTIFY_FEED_UPDATED, reinterpret_cast<LPARAM>(new CFeedUpdateInfo(feed, CXMLDoc(), 0)));
    EXPECT_EQ(items.GetPopupWindow(), nullptr) << "the channel does not ask for an alert";
    feed->Flags |= FEED_NOTIFY_NEW_ITEMS;
    SendToMainWindow(WM_QLT_TASK_EVENT, NOTIFY_FEED_UPDATED, reinterpret_cast<LPARAM>(new CFeedUpdateInfo(feed, CXMLDoc(), 0)));
    ASSERT_NE(items.GetPopupWindow(), nullptr);
    auto* channel = dynamic_cast<CURLPopupItem*>(items.GetItem(3));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetURL(), url);
    EXPECT_EQ(channel->GetCaption(), "Example Radio (renamed)");
    auto* line = dynamic_cast<CFeedItemPopupItem*>(items.HitTest(wxPoint(60, 55)));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetItemGUID(), "urn:example:new");
    items.Close();

    // A popup still open when the program exits goes with the window.
    download.SetShowDelay(60000);
    frame->ShowDownloadPopup(finished);
    ASSERT_NE(download.GetPopupWindow(), nullptr);
    program.Stop();
    EXPECT_EQ(CMainFrame::Get(), nullptr);
}
