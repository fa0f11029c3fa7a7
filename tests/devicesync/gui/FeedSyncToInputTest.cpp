// The "Sync To" list of the channel properties dialog in the started program: every known device is
// listed; a device checked with the simulated mouse is bound to the channel at OK and shows checked
// the next time; unchecked again, the channel has no device. Input is simulated, so this file runs
// alone on its display.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <wx/listctrl.h>

#include "channels/Feed.h"
#include "channels/FeedManager.h"
#include "channels/FeedsDoc.h"
#include "devicesync/gui/SubscribedChannel.h"
#include "platform/Folders.h"
#include "support/DialogInput.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "support/WindowShot.h"
#include "ui/gui/dialogs/FeedPropertiesDialog.h"

using namespace quillet::test;
namespace fs = std::filesystem;

TEST(FeedSyncToInput, CheckedDevicesAreBoundToTheChannel)
{
    TempDir player, stick;
    setenv("QUILLET_FOLDER_DEVICES",
           ("Creative Zen Vision=" + player.str() + ";Spare Stick|Acme=" + stick.str()).c_str(), 1);
    HttpTestServer server;
    // The channel needs no items, as only its device binding is tested.
    const std::string url = ServeSubscribedChannel(server, "Bound", "");
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    CQLTDoc* doc = program.Doc();
    doc->RefreshFeed(url, 0);
    // The feed is looked up anew on each pass and may be null; the title served above shows that
    // the refresh has been taken in.
    ASSERT_TRUE(PumpUntil([&] {
        CFeed* feed = doc->GetFeedManager().FindFeed(url);
        return feed && feed->Title == "Bound";
    }, ScaledMs(60000)));

    // The assertion inside returns from this lambda only, so the caller waits for the box to
    // change instead of relying on the click.
    auto clickRow = [](wxListCtrl* list, long row) {
        wxRect rect;
        ASSERT_TRUE(list->GetItemRect(row, rect, wxLIST_RECT_BOUNDS));
        wxUIActionSimulator input;
        input.MouseMove(list->ClientToScreen(wxPoint(rect.x + 9, rect.y + rect.height / 2)));
        PumpFor(100);
        input.MouseClick();
        PumpFor(100);
    };
    std::vector<std::string> rows;
    std::vector<bool> shownChecked;
    // One pass through the dialog: it records the rows as they are shown, flips the second
    // device's box and presses OK. The same steps therefore bind the device on the first run and
    // unbind it on the second.
    auto run = [&](bool shoot) {
        ModalScript<CFeedPropertiesDialog> script([&](CFeedPropertiesDialog* dialog) {
            auto* list = dynamic_cast<wxListCtrl*>(dialog->FindWindow(1065));
            ASSERT_TRUE(list);
            // Both vectors outlive the dialog and are filled by each run, so the earlier run's
            // rows must go first.
            rows.clear();
            shownChecked.clear();
            for (long i = 0; i < list->GetItemCount(); ++i) {
                rows.push_back(list->GetItemText(i).utf8_string());
                shownChecked.push_back(list->IsItemChecked(i));
            }
            // Row 1 is "Spare Stick", the second device in the variable; the comparison of the
            // rows after the first run confirms that order.
            const long stickRow = 1;
            const bool was = list->IsItemChecked(stickRow);
            clickRow(list, stickRow);
            // Waiting for a change from the state before the click, not for a checked box, serves
            // both directions.
            EXPECT_TRUE(PumpUntil([&] { return list->IsItemChecked(stickRow) != was; }, ScaledMs(10000)));
            if (shoot)
                SaveWindowShot(dialog, "quillet-sync-to.png");
            ClickOn(dialog->FindWindow(wxID_OK));
        });
        EXPECT_TRUE(doc->ShowFeedProperties(url));
        EXPECT_TRUE(script.Ran());
    };

    run(true);
    EXPECT_EQ(rows, (std::vector<std::string>{"Creative Zen Vision", "Spare Stick"}));
    // These states were read before the click, so the first run shows both boxes clear although it
    // ends with the stick bound.
    EXPECT_EQ(shownChecked, (std::vector<bool>{false, false}));
    std::vector<std::string> bound;
    doc->GetFeedDevices(url, bound);
    EXPECT_EQ(bound, std::vector<std::string>{"Spare Stick"});

    // The stick now shows checked on opening, and this run's click clears it, which leaves the
    // channel with no device.
    run(false);
    EXPECT_EQ(shownChecked, (std::vector<bool>{false, true})) << "the bound device shows checked";
    bound.clear();
    doc->GetFeedDevices(url, bound);
    EXPECT_TRUE(bound.empty());
    unsetenv("QUILLET_FOLDER_DEVICES");
}
