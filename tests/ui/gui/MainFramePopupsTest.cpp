// The main window's two popups: shown over the running program in the corner of the display's
// client area, closed by their timers or by a click on a link, and gone with the window at exit.
#include <gtest/gtest.h>
#include <wx/display.h>

#include "channels/Feed.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "support/RunningProgram.h"
#include "transfers/HTTPDownload.h"
#include "ui/gui/NotifyPopups.h"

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
    EXPECT_TRUE(PumpUntil([&] { return download.GetPopupState() == CPopupControl::State::Closed; }, 3000));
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

    // A popup still open when the program exits goes with the window.
    download.SetShowDelay(60000);
    frame->ShowDownloadPopup(finished);
    ASSERT_NE(download.GetPopupWindow(), nullptr);
    program.Stop();
    EXPECT_EQ(CMainFrame::Get(), nullptr);
}
