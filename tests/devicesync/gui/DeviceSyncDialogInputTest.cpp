// The "Synchronize" dialog in the started program: the known devices unchecked and the given audio and
// video items checked; the user checks two devices with the simulated mouse and OK makes a task for
// every item on every checked device, device by device; the player's tasks put the files into its
// "Music" and "Video" folders, the device no plug-in serves keeps its tasks waiting. Input is
// simulated, so this file runs alone on its display.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <wx/listctrl.h>

#include "channels/FeedsDoc.h"
#include "devicesync/DeviceSyncPluginManager.h"
#include "devicesync/gui/DeviceSyncDialog.h"
#include "devicesync/gui/SubscribedChannel.h"
#include "platform/Folders.h"
#include "support/DialogInput.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "support/TestMedia.h"
#include "support/WindowShot.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

// The point aimed at is 9 pixels in from the row's left edge at half its height: a row at x 0, y
// 20 and 18 high is clicked at (9, 29), turned into screen coordinates for the simulator. The
// pumping between the steps lets the program handle each event. A failed assertion leaves only
// this function, so callers check the box's state themselves.
void ClickRowCheckBox(wxListCtrl* list, long row)
{
    wxRect rect;
    ASSERT_TRUE(list->GetItemRect(row, rect, wxLIST_RECT_BOUNDS));
    wxUIActionSimulator input;
    input.MouseMove(list->ClientToScreen(wxPoint(rect.x + 9, rect.y + rect.height / 2)));
    PumpFor(100);
    input.MouseClick();
    PumpFor(100);
}

// Reads in binary so that the media bytes are served unchanged; a file that cannot be opened gives
// an empty string.
std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(DeviceSyncDialogInput, CheckedDevicesGetATaskForEveryCheckedItem)
{
    TempDir player, stick, media;
    for (const char* folder : {"Music", "Video"})
        fs::create_directories(player.path() / folder);
    // Entries are parted by ";" and each is a name, "=" and a folder. The "|Acme" after the second
    // name is not part of the name the dialog shows. This is set before the program starts, so
    // that the devices are known from start-up.
    setenv("QUILLET_FOLDER_DEVICES",
           ("Creative Zen Vision=" + player.str() + ";Spare Stick|Acme=" + stick.str()).c_str(), 1);
    const std::string song = (media.path() / "song.mp3").string(), clip = (media.path() / "clip.mp4").string();
    ASSERT_TRUE(MakeTestAudio(song, 3));
    ASSERT_TRUE(MakeTestVideo(clip, 3));

    HttpTestServer server;
    server.Serve("/song.mp3", {.body = Bytes(song), .contentType = "audio/mpeg"});
    server.Serve("/clip.mp4", {.body = Bytes(clip), .contentType = "video/mp4"});
    // The enclosure's length is a fixed 1000, not the file's real size. The guid is what the
    // download helper later finds the item by.
    auto item = [&](const char* guid, const char* title, const char* path, const char* type) {
        return std::string("<item><title>") + title + "</title><guid>" + guid + "</guid><enclosure url=\"" +
               server.Url(path) + "\" length=\"1000\" type=\"" + type + "\"/></item>";
    };
    const std::string url = ServeSubscribedChannel(server, "Mixed",
                                                   item("a", "A Song", "/song.mp3", "audio/mpeg") +
                                                       item("v", "A Clip", "/clip.mp4", "video/mp4"));

    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    CQLTDoc* doc = program.Doc();
    // The library items come back in the order of the guids, which the dialog's rows are later
    // expected to follow. A download that does not finish in time gives an empty list, so the size
    // check stops the test here.
    const std::vector<CLibraryItem*> items = DownloadChannelMedia(doc, url, {"a", "v"});
    ASSERT_EQ(items.size(), 2u) << "both files are downloaded";

    std::vector<std::string> deviceRows, itemRows;
    // Both flags start true and one wrong row turns them false. An empty list would leave them
    // true, so the comparison of the row texts is what proves that rows were there.
    bool itemsChecked = true, devicesUnchecked = true;
    {
        // The script is in place before the dialog is opened below, and it reads the starting
        // state of both lists before the first click changes it.
        ModalScript<CDeviceSyncDialog> script([&](CDeviceSyncDialog* dialog) {
            wxListCtrl* devices = dialog->GetDeviceList();
            wxListCtrl* list = dialog->GetItemList();
            for (long i = 0; i < devices->GetItemCount(); ++i) {
                deviceRows.push_back(devices->GetItemText(i).utf8_string());
                devicesUnchecked = devicesUnchecked && !devices->IsItemChecked(i);
            }
            for (long i = 0; i < list->GetItemCount(); ++i) {
                itemRows.push_back(list->GetItemText(i, 0).utf8_string() + "|" + list->GetItemText(i, 1).utf8_string());
                itemsChecked = itemsChecked && list->IsItemChecked(i);
            }
            for (long i = 0; i < devices->GetItemCount(); ++i)
                ClickRowCheckBox(devices, i);
            // OK takes the boxes as they are, so both clicks must have arrived before it is
            // pressed.
            EXPECT_TRUE(PumpUntil([&] { return devices->IsItemChecked(0) && devices->IsItemChecked(1); },
                                  ScaledMs(10000)));
            SaveWindowShot(dialog, "quillet-sync-dialog.png");
            ClickOn(dialog->FindWindow(wxID_OK));
        });
        doc->ShowDeviceSyncDialog(items, program.Frame());
        EXPECT_TRUE(script.Ran());
    }
    EXPECT_EQ(deviceRows, (std::vector<std::string>{"Creative Zen Vision", "Spare Stick"}));
    EXPECT_EQ(itemRows, (std::vector<std::string>{"Mixed|A Song", "Mixed|A Clip"}));
    EXPECT_TRUE(devicesUnchecked);
    EXPECT_TRUE(itemsChecked);

    std::vector<CDeviceSyncTask*> tasks;
    doc->GetAllSyncTasks(tasks);
    // Two devices times two items.
    ASSERT_EQ(tasks.size(), 4u);
    for (CDeviceSyncTask* task : tasks) {
        if (task->GetDeviceID() == "Spare Stick") {
            EXPECT_EQ(task->GetState(), SYNC_READY) << "no plug-in serves it: it waits";
            continue;
        }
        // A failed state ends the wait as well as a finished one, so a failure is reported at once
        // with the task's own message instead of using up the time limit. SYNC_COPYING is excluded
        // by name because the copy is still under way then.
        EXPECT_TRUE(PumpUntil([&] { return task->GetState() >= SYNC_TRANSCODE_FAILED && task->GetState() != SYNC_COPYING; },
                              ScaledMs(120000)));
        EXPECT_EQ(task->GetState(), SYNC_DONE) << task->GetErrorMessage();
    }
    // The song keeps its type while the clip arrives as .wmv, and both are named by item title
    // with the channel title in brackets.
    EXPECT_TRUE(fs::exists(player.path() / "Music" / "A Song (Mixed).mp3"));
    EXPECT_TRUE(fs::exists(player.path() / "Video" / "A Clip (Mixed).wmv"));

    // Sent again from the dialog, the song's task is the same one, reset and queued again.
    const size_t before = tasks.size();
    {
        // The dialog opens afresh with devices unchecked and items checked, so one click checks
        // the player and the other takes the clip out, leaving a single pair of song and player.
        ModalScript<CDeviceSyncDialog> script([&](CDeviceSyncDialog* dialog) {
            ClickRowCheckBox(dialog->GetDeviceList(), 0);
            ClickRowCheckBox(dialog->GetItemList(), 1); // the clip unchecked
            EXPECT_TRUE(PumpUntil([&] { return dialog->GetDeviceList()->IsItemChecked(0) &&
                                               !dialog->GetItemList()->IsItemChecked(1); }, ScaledMs(10000)));
            ClickOn(dialog->FindWindow(wxID_OK));
        });
        doc->ShowDeviceSyncDialog(items, program.Frame());
    }
    tasks.clear();
    doc->GetAllSyncTasks(tasks);
    // A second task for the same song and player would make five.
    EXPECT_EQ(tasks.size(), before);
    // The environment belongs to the whole process, so the devices are taken out again for
    // whatever test runs next in it.
    unsetenv("QUILLET_FOLDER_DEVICES");
}
