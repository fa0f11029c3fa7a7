// What the Synchronization pane's status cell says: each state's caption with an icon of the same
// meaning (by the names the icon is taken from), and a task sent to the player while no player is
// plugged in: converted, it says it waits for the device, and it is copied once the player comes.
// The player is a folder device served by the real player plug-in; its folder appearing is the
// player being plugged in. Shows the pane in the screenshot "quillet-sync-status.png". The status
// column is wide enough for every caption.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Plugins/Devices/FolderDevice.h"
#include "channels/FeedsDoc.h"
#include "devicesync/DeviceSyncTask.h"
#include "devicesync/gui/DeviceSyncListView.h"
#include "devicesync/gui/SubscribedChannel.h"
#include "platform/Folders.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "support/TestMedia.h"
#include "support/WindowShot.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"
#include "ui/gui/controls/ProgramIcons.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/gui/lists/StatusImageLists.h"
#include "ui/lists/DeviceSyncList.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPlayer = "Creative Zen Vision";

std::unique_ptr<CDeviceSyncTask> MakeTask(int state, const std::string& title)
{
    auto task = std::make_unique<CDeviceSyncTask>("Spare Player", "The Channel", title, "http://127.0.0.1/" + title,
                                                  "/media/" + title + ".mp3", CTime());
    task->SetDisplayName("Spare Player");
    task->SetState(state);
    return task;
}

// The names the status cell's icon is taken from.
std::vector<std::string> IconNames(const SReportCell& cell)
{
    return ProgramIconNames(SyncStatusIconId(cell.icon));
}

} // namespace

TEST(SyncStatusInput, EachStateShowsAnIconThatMeansWhatItsCaptionSays)
{
    // The first name is the icon the theme shows; the art provider's stand-in, where there is one,
    // tells the meaning on any desktop.
    struct Case {
        int state;
        const char* caption;
        const char* icon;
        const char* standIn; // or null
    } cases[] = {
        {SYNC_WAITING_FOR_DOWNLOAD, "", "view-more-horizontal-symbolic", nullptr},
        {SYNC_READY, "", "view-more-horizontal-symbolic", nullptr},
        {SYNC_TRANSCODED, "Transcoding succeeded", "object-select-symbolic", "wxART_TICK_MARK"},
        {SYNC_TRANSCODE_FAILED, "Error transcoding media", "dialog-error-symbolic", "wxART_ERROR"},
        {SYNC_DONE, "Synchronization with device completed", "emblem-ok-symbolic", "wxART_TICK_MARK"},
        {SYNC_FAILED, "Error synchronizing with device", "dialog-error-symbolic", "wxART_ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        auto task = MakeTask(c.state, "Item");
        const SReportCell cell = MakeSyncStatusCell(task.get());
        EXPECT_EQ(cell.caption, c.caption);
        const std::vector<std::string> names = IconNames(cell);
        ASSERT_FALSE(names.empty()) << "icon " << cell.icon;
        EXPECT_EQ(names.front(), c.icon);
        if (c.standIn) {
            EXPECT_EQ(names.back(), c.standIn);
        }
    }
    // Waiting for the device: the player's icon (the task of the next test gets there for real).
    EXPECT_EQ(ProgramIconNames(SyncStatusIconId(SYNC_ICON_WAITING_FOR_DEVICE)).front(), "multimedia-player-symbolic");
    // No icon of the list means the opposite of another's caption: the ticks and the errors apart.
    for (int index = 0; index < 7; ++index) {
        const std::vector<std::string> names = ProgramIconNames(SyncStatusIconId(index));
        ASSERT_FALSE(names.empty()) << index;
        const bool tick = names.back() == "wxART_TICK_MARK", error = names.back() == "wxART_ERROR";
        EXPECT_FALSE(tick && error);
        EXPECT_EQ(tick, index == 2 || index == 5) << index;
        EXPECT_EQ(error, index == 3 || index == 6) << index;
    }
}

TEST(SyncStatusInput, ATaskForAPlayerNotPluggedInWaitsForItAndIsCopiedWhenItComes)
{
    TempDir home, media;
    const fs::path player = home.path() / "player"; // not there: the player is not plugged in
    setenv(FOLDER_DEVICES_VARIABLE, (std::string(kPlayer) + "=" + player.string()).c_str(), 1);
    const std::string song = (media.path() / "song.mp3").string();
    ASSERT_TRUE(MakeTestAudio(song, 2));
    std::string bytes;
    {
        std::ifstream in(song, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    HttpTestServer server;
    server.Serve("/song.mp3", {.body = bytes, .contentType = "audio/mpeg"});
    const std::string url = ServeSubscribedChannel(
        server, "The Channel",
        "<item><title>Morning Song</title><guid>g1</guid><enclosure url=\"" + server.Url("/song.mp3") +
            "\" length=\"" + std::to_string(bytes.size()) + "\" type=\"audio/mpeg\"/></item>");

    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    CQLTDoc* doc = program.Doc();
    const std::vector<CLibraryItem*> items = DownloadChannelMedia(doc, url, {"g1"});
    ASSERT_EQ(items.size(), 1u) << "the song is downloaded";

    CMainFrame* frame = program.Frame();
    wxCommandEvent show(wxEVT_MENU, ID_VIEW_SYNC);
    frame->ProcessWindowEvent(show);
    auto* view = dynamic_cast<CDeviceSyncListView*>(frame->GetPaneView(PANE_ID_SYNC));
    ASSERT_TRUE(view);

    // Sent to the player: converted, then the copy finds no player; the row says it waits for one.
    doc->AddSyncTask(kPlayer, items[0]);
    std::vector<CDeviceSyncTask*> tasks;
    doc->GetAllSyncTasks(tasks);
    ASSERT_EQ(tasks.size(), 1u);
    CDeviceSyncTask* task = tasks[0];
    auto caption = [&] {
        CDeviceSyncItemRecord* row = view->GetSyncList().Find(task);
        return row ? row->GetCell(SYNC_COLUMN_STATUS).caption : std::string("<no row>");
    };
    ASSERT_TRUE(PumpUntil([&] { return caption() == "Waiting for device"; }, ScaledMs(60000))) << caption();
    EXPECT_EQ(task->GetState(), SYNC_TRANSCODED);
    EXPECT_EQ(view->GetSyncList().Find(task)->GetCell(SYNC_COLUMN_STATUS).icon, SYNC_ICON_WAITING_FOR_DEVICE);
    PumpFor(1500); // the wait lasts: no copy is tried while the player is away
    EXPECT_EQ(caption(), "Waiting for device");

    // Beside it, rows of the other states, for the picture.
    std::vector<std::unique_ptr<CDeviceSyncTask>> others;
    others.push_back(MakeTask(SYNC_DONE, "Copied"));
    others.push_back(MakeTask(SYNC_FAILED, "Copy failed"));
    others.push_back(MakeTask(SYNC_TRANSCODE_FAILED, "Conversion failed"));
    others.push_back(MakeTask(SYNC_TRANSCODED, "Converted"));
    others[1]->SetErrorMessage("Synchronization error: the player is full; code=0x80070070");
    others[2]->SetErrorMessage("Transcoding error: no decoder; code=0x80004005");
    for (auto& other : others)
        view->OnHint(NOTIFY_SYNC_QUEUED, other.get());
    frame->SetSize(1100, 700);
    PumpFor(500);
    view->GetReportCtrl()->Update();
    SaveWindowShot(frame, "quillet-sync-status.png");
    for (auto& other : others)
        view->OnHint(HINT_SYNC_TASK_DELETING, other.get());

    // The player is plugged in: the task is copied and says so.
    for (const char* folder : {"Music", "Video"})
        fs::create_directories(player / folder);
    ASSERT_TRUE(PumpUntil([&] { return task->GetState() == SYNC_DONE; }, ScaledMs(60000)))
        << task->GetState() << " " << task->GetErrorMessage();
    EXPECT_TRUE(PumpUntil([&] { return caption() == "Synchronization with device completed"; }, ScaledMs(10000)))
        << caption();
    EXPECT_TRUE(fs::exists(player / "Music" / "Morning Song (The Channel).mp3"));
    unsetenv(FOLDER_DEVICES_VARIABLE);
}

// Every caption of a task's status shows whole beside its icon: the column is at least as wide as the
// longest in the list's font, also when an earlier run stored it narrower.
TEST(SyncStatusInput, TheStatusColumnHoldsItsLongestCaption)
{
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    CMainFrame* frame = program.Frame();
    ASSERT_TRUE(ShowSyncPane(frame));
    auto view = [&] { return dynamic_cast<CDeviceSyncListView*>(frame->GetPaneView(PANE_ID_SYNC)); };
    ASSERT_TRUE(view());
    CXTPReportControlEx* ctrl = view()->GetReportCtrl();
    ASSERT_EQ(CXTPReportViewEx::ItemIndexOf(ctrl->GetColumn(0)), SYNC_COLUMN_STATUS);
    ctrl->GetColumn(0)->SetWidth(ctrl->FromDIP(110));
    ASSERT_TRUE(frame->SetPaneView(PANE_ID_SYNC, new CDeviceSyncListView)); // the narrow layout stored
    auto task = MakeTask(SYNC_DONE, "Copied");
    view()->OnHint(NOTIFY_SYNC_FINISHED, task.get());
    CDeviceSyncItemRecord* row = view()->GetSyncList().Find(task.get());
    ASSERT_TRUE(row);
    ctrl = view()->GetReportCtrl();
    wxRect cell;
    ASSERT_TRUE(PumpUntil([&] {
        cell = ctrl->GetItemRect(CReportDataModel::ItemOf(row), ctrl->GetColumn(0));
        return cell.width > 0;
    }));
    const std::vector<std::string> captions = SyncStatusCaptions();
    EXPECT_NE(std::find(captions.begin(), captions.end(), "Synchronization with device completed"), captions.end());
    EXPECT_NE(std::find(captions.begin(), captions.end(), SYNC_WAITING_FOR_DEVICE_TEXT), captions.end());
    for (const std::string& caption : captions)
        EXPECT_GE(cell.width, 16 + ctrl->GetTextExtent(wxString::FromUTF8(caption)).GetWidth()) << caption;
    view()->OnHint(HINT_SYNC_TASK_DELETING, task.get());
}
