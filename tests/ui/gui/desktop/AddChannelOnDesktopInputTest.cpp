// The add-channel dialog under a window manager (openbox, on this test's own display), shown before the
// toolkit knows the size of any window frame: it is the first window of its process that the manager
// frames, as on a first start, whose main window shows maximised and so tells the toolkit nothing of
// the frames of other windows. The toolkit then learns the dialog's frame only from the window manager
// as the dialog is about to show. The dialog shows whole all the same: on the screen, its buttons
// inside it, as large as its contents need, and in the middle of the screen it was centred on, not in
// its corner.
// The toolkit learns the size of a frame once per process: one test a process, as ctest runs them.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/timer.h>

#include "channels/gui/URLDialog.h"
#include "support/DialogInput.h"
#include "support/GuiPump.h"
#include "support/TestEnvironment.h"
#include "support/WindowShot.h"

using namespace quillet::test;

namespace {

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

} // namespace

TEST(AddChannelOnDesktopInputTest, ShownBeforeAnyWindowWasFramedTheDialogIsWholeInTheMiddle)
{
    std::vector<std::string> urls;
    CURLDialog dialog(urls, nullptr);
    // Watched from inside the dialog's loop: how it looks once it has kept its place and size for
    // half a second.
    DialogLook look;
    std::vector<std::string> last;
    int same = 0, ticks = 0;
    wxTimer watch;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        GdkWindow* gdk = gtk_widget_get_window(dialog.GetHandle());
        if (dialog.IsModal() && gdk && gdk_window_is_viewable(gdk)) {
            look = DialogLook::Of(&dialog);
            same = look.Lines() == last ? same + 1 : 0;
            last = look.Lines();
        }
        if (same < 10 && ++ticks < ScaledMs(30000) / 50)
            return;
        watch.Stop();
        SaveScreenShot("add-channel-first-window.png");
        dialog.EndModal(wxID_CANCEL);
    });
    watch.Start(50);
    dialog.ShowModal();
    ASSERT_EQ(same, 10) << "the dialog showed and kept its place and size:" << Joined(last);
    EXPECT_EQ(look.Faults(), std::vector<std::string>{}) << Joined(look.Lines());
    // Centred on the screen (it has no owner).
    EXPECT_NEAR(look.framed.x + look.framed.width / 2, look.area.x + look.area.width / 2, 20) << Joined(look.Lines());
    EXPECT_NEAR(look.framed.y + look.framed.height / 2, look.area.y + look.area.height / 2, 20) << Joined(look.Lines());
}
