// Device sync in the started program, as a person uses it: a loopback channel's video is downloaded,
// the channel is bound to the player in its properties (a click on the player's box of the "Sync To"
// list), the channel is refreshed, and the Synchronization pane shows the conversion and the copy
// with their bars until the converted file is in the player's "Video" folder. The player is a folder
// device served by the real player plug-in. Input is simulated, so this file runs alone on its display.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <wx/listctrl.h>

#include "channels/FeedsDoc.h"
#include "core/MainWindowMessages.h"
#include "devicesync/DeviceSyncPluginManager.h"
#include "devicesync/gui/DeviceSyncListView.h"
#include "devicesync/gui/SubscribedChannel.h"
#include "platform/Folders.h"
#include "support/DialogInput.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "support/TestMedia.h"
#include "support/WindowShot.h"
#include "transfers/Download.h"
#include "ui/gui/dialogs/FeedPropertiesDialog.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPlayer = "Creative Zen Vision";

// Clicks the check box of the list's row.
void ClickRowCheckBox(wxListCtrl* list, long row)
{
    wxRect rect;
    ASSERT_TRUE(list->GetItemRect(row, rect, wxLIST_RECT_BOUNDS));
    const wxPoint at = list->ClientToScreen(wxPoint(rect.x + 9, rect.y + rect.height / 2));
    wxUIActionSimulator input;
    input.MouseMove(at);
    PumpFor(100);
    input.MouseClick();
    PumpFor(100);
}

long FindRow(wxListCtrl* list, const std::string& text)
{
    for (long i = 0; i < list->GetItemCount(); ++i)
        if (list->GetItemText(i).utf8_string() == text)
            return i;
    return -1;
}

} // namespace

TEST(DeviceSyncPaneInput, ABoundChannelsVideoIsConvertedAndCopiedToThePlayerWhileThePaneShowsIt)
{
    TempDir player;
    for (const char* folder : {"Music", "Video"})
        fs::create_directories(player.path() / folder);
    setenv("QUILLET_FOLDER_DEVICES", (std::string(kPlayer) + "=" + player.str()).c_str(), 1);

    TempDir media;
    const std::string clip = (media.path() / "clip.mp4").string();
    ASSERT_TRUE(MakeTestVideo(clip, 30, 320, 240));
    std::string bytes;
    {
        std::ifstream in(clip, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    HttpTestServer server;
    server.Serve("/clip.mp4", {.body = bytes, .contentType = "video/mp4"});
    const std::string enclosure = server.Url("/clip.mp4");
    const std::string url = ServeSubscribedChannel(
        server, "The Channel",
        "<item><title>Evening: News</title><guid>g1</guid><pubDate>Mon, 05 Mar 2007 14:02:09 GMT</pubDate>"
        "<enclosure url=\"" + enclosure + "\" length=\"" + std::to_string(bytes.size()) +
            "\" type=\"video/mp4\"/></item>");

    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    CQLTDoc* doc = program.Doc();
    HintRecorderView* hints = program.AddRecorderView();
    ASSERT_TRUE(hints);

    // The player's plug-in found its device at start-up.
    std::vector<CDeviceSyncManagerInfo*> devices;
    doc->GetAllSyncManagers(devices);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->DeviceID, kPlayer);

    // The channel's media is downloaded first (a channel sync takes finished files only).
    doc->RefreshFeed(url, 3);
    ASSERT_TRUE(PumpUntil([&] {
        CDownload* download = doc->GetDownload(enclosure, false);
        return download && download->GetStateValue() == DS_COMPLETE;
    }, ScaledMs(120000))) << "the video is downloaded";

    // Properties: the player's box in "Sync To" is clicked, then OK.
    bool checked = false;
    {
        ModalScript<CFeedPropertiesDialog> script([&](CFeedPropertiesDialog* dialog) {
            auto* list = dynamic_cast<wxListCtrl*>(dialog->FindWindow(1065));
            ASSERT_TRUE(list);
            const long row = FindRow(list, kPlayer);
            ASSERT_GE(row, 0);
            EXPECT_FALSE(list->IsItemChecked(row));
            ClickRowCheckBox(list, row);
            checked = PumpUntil([&] { return list->IsItemChecked(row); }, ScaledMs(10000));
            ClickOn(dialog->FindWindow(wxID_OK));
        });
        EXPECT_TRUE(doc->ShowFeedProperties(url));
        EXPECT_TRUE(script.Ran());
    }
    ASSERT_TRUE(checked) << "the click checked the player";
    std::vector<std::string> bound;
    doc->GetFeedDevices(url, bound);
    EXPECT_EQ(bound, std::vector<std::string>{kPlayer});

    // The Synchronization pane, opened from the View menu's command.
    CMainFrame* frame = program.Frame();
    wxCommandEvent show(wxEVT_MENU, ID_VIEW_SYNC);
    frame->ProcessWindowEvent(show);
    auto* view = dynamic_cast<CDeviceSyncListView*>(frame->GetPaneView(PANE_ID_SYNC));
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->GetViewWindow()->IsShownOnScreen());

    // The refresh syncs the channel: the pane shows the conversion's bar, then the copy's, then done.
    doc->RefreshFeed(url, 0);
    bool sawConversionBar = false, sawCopyRow = false, shot = false;
    CDeviceSyncTask* task = nullptr;
    auto look = [&] {
        const CReportTable& table = view->GetSyncList().GetTable();
        for (size_t i = 0; i < table.GetCount(); ++i) {
            auto* row = static_cast<CDeviceSyncItemRecord*>(table.GetAt(i));
            task = row->GetTask();
            const SReportCell cell = row->GetCell(SYNC_COLUMN_STATUS);
            // The converter reports its media time every 200 ms: a short clip on a fast machine is
            // converted before its first report, so its bar may stay at 0 until the copy begins.
            if (cell.progress && task->GetState() == SYNC_TRANSCODING && cell.bar.done >= 0 && cell.bar.done < 1000) {
                sawConversionBar = true;
                if (!shot && cell.bar.done > 100) {
                    shot = true;
                    view->GetReportCtrl()->Update();
                    SaveWindowShot(frame, "quillet-sync-pane.png");
                }
            }
            sawCopyRow = sawCopyRow || task->GetState() == SYNC_COPYING;
        }
    };
    // The list is looked at as each conversion step reaches the views (the pane's list has taken it by
    // then), so a quick conversion cannot pass between two looks.
    hints->onHint = [&](const HintRecorderView::Hint& h) {
        if (h.number == NOTIFY_TRANSCODE_PROGRESS)
            look();
    };
    const bool done = PumpUntil([&] {
        look();
        return task && (task->GetState() == SYNC_DONE || task->GetState() == SYNC_FAILED ||
                        task->GetState() == SYNC_TRANSCODE_FAILED);
    }, ScaledMs(180000));
    hints->onHint = nullptr;
    ASSERT_TRUE(done) << "the task ends";
    ASSERT_EQ(task->GetState(), SYNC_DONE) << task->GetErrorMessage();
    EXPECT_TRUE(sawConversionBar) << "the conversion's bar was shown while it ran";
    EXPECT_EQ(task->GetDisplayName(), kPlayer);
    EXPECT_EQ(view->GetSyncList().Find(task)->GetCell(SYNC_COLUMN_STATUS).caption,
              "Synchronization with device completed");

    // The events reached the views in their order, progress included (the last one is handled a
    // little after the worker set the state).
    auto hintCount = [&](unsigned number) {
        return std::count_if(hints->hints.begin(), hints->hints.end(), [&](const auto& h) { return h.number == number; });
    };
    EXPECT_TRUE(PumpUntil([&] { return hintCount(NOTIFY_SYNC_FINISHED) > 0; }, ScaledMs(30000)));
    std::vector<unsigned> order;
    for (const auto& h : hints->hints)
        if (h.number >= NOTIFY_TRANSCODE_STARTED && h.number <= NOTIFY_SYNC_ERROR &&
            (order.empty() || order.back() != h.number))
            order.push_back(h.number);
    const std::vector<unsigned> expected = {NOTIFY_TRANSCODE_STARTED, NOTIFY_TRANSCODE_PROGRESS, NOTIFY_TRANSCODE_FINISHED,
                                            NOTIFY_SYNC_STARTED,      NOTIFY_SYNC_PROGRESS,      NOTIFY_SYNC_FINISHED};
    std::string seen;
    for (unsigned code : order)
        seen += std::to_string(code) + " ";
    auto at = order.begin();
    for (unsigned code : expected) {
        at = std::find(at, order.end(), code);
        EXPECT_TRUE(at != order.end()) << "event " << code << " in order: " << seen;
    }

    // The converted file is on the player under the item and channel titles (cleaned); the program's
    // own converted copy is gone, the download stays.
    const fs::path onPlayer = player.path() / "Video" / "Evening News (The Channel).wmv";
    EXPECT_TRUE(fs::exists(onPlayer)) << onPlayer;
    EXPECT_GT(fs::exists(onPlayer) ? fs::file_size(onPlayer) : 0, 1000u);
    EXPECT_FALSE(fs::exists(task->GetMediaFileName()));
    EXPECT_TRUE(fs::exists(task->GetFileName()));

    // A later refresh does not copy the file again.
    const auto starts = hintCount(NOTIFY_TRANSCODE_STARTED), queued = hintCount(NOTIFY_SYNC_QUEUED);
    const auto loads = hintCount(NOTIFY_FEED_UPDATED);
    doc->RefreshFeed(url, 0);
    EXPECT_TRUE(PumpUntil([&] { return hintCount(NOTIFY_FEED_UPDATED) > loads; }, ScaledMs(60000)));
    PumpFor(300);
    EXPECT_EQ(hintCount(NOTIFY_TRANSCODE_STARTED), starts);
    EXPECT_EQ(hintCount(NOTIFY_SYNC_QUEUED), queued);
    unsetenv("QUILLET_FOLDER_DEVICES");
}
