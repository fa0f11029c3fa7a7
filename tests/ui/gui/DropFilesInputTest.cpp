// Dragging a library file out with the real mouse (simulated on the display): the press on a source
// window starts the drag, the pointer moves onto a window that takes files, and the release drops
// there. The drop receives the file under its readable name while the file carries that name, and
// afterwards the file is back under its stored name; Esc cancels and drops nothing. The mouse is
// simulated, so this file runs alone on its display.
#include <filesystem>

#include <gtest/gtest.h>
#include <wx/dnd.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "support/GuiPump.h"
#include "support/TestEnvironment.h"
#include "transfers/LibraryItem.h"
#include "ui/gui/DropFiles.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

// Takes dropped files and notes each path and whether a file was there at the drop.
class RecordingFileTarget : public wxFileDropTarget {
public:
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override
    {
        for (const wxString& name : names) {
            const std::string path = name.utf8_string();
            dropped.emplace_back(path, fs::is_regular_file(path));
        }
        return true;
    }
    std::vector<std::pair<std::string, bool>> dropped;
};

struct DragOutcome {
    bool started = false;
    wxDragResult result = wxDragError;
    std::vector<std::pair<std::string, bool>> dropped;
};

enum class DragEnd { Release, Escape };

// A window with a source on the left that drags `item` when pressed, and a file target on the right;
// the simulated mouse presses on the source, moves onto the target in steps and releases (or the
// drag is cancelled with Esc over the target first).
DragOutcome DragWithTheMouse(CLibraryItem& item, DragEnd end)
{
    DragOutcome outcome;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "drag", wxPoint(40, 40), wxSize(640, 320));
    auto* source = new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxSize(300, 300));
    auto* target = new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxSize(300, 300));
    auto* files = new RecordingFileTarget;
    target->SetDropTarget(files); // the window owns it
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(source, 1, wxEXPAND);
    sizer->Add(target, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();
    frame->Raise();
    EXPECT_TRUE(PumpUntil([&] { return source->IsShownOnScreen() && target->IsShownOnScreen(); }));
    PumpFor(200);

    source->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent&) {
        CDropFiles drag;
        drag.AddItem(&item);
        outcome.result = drag.StartDrag(source);
        outcome.started = true;
    });

    const wxPoint from = source->ClientToScreen(wxPoint(150, 150));
    const wxPoint to = target->ClientToScreen(wxPoint(150, 150));
    wxUIActionSimulator mouse;
    mouse.MouseMove(from);

    // The drag runs its own loop inside the press handler: the steps come from a timer, which keeps
    // firing there, under a real event loop (a simulated move yields, which must not nest in a pump).
    wxGUIEventLoop loop;
    wxTimer timer;
    int step = 0;
    constexpr int moves = 12;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const int now = step++;
        if (now == 0) {
            mouse.MouseDown();
        } else if (now <= moves) {
            mouse.MouseMove(from + (to - from) * now / moves);
        } else if (now == moves + 2) {
            if (end == DragEnd::Escape)
                mouse.Char(WXK_ESCAPE);
            mouse.MouseUp();
        } else if (now > moves + 2 && (outcome.started || now > 200)) {
            if (!outcome.started) // never let a stuck drag hold the display
                mouse.Char(WXK_ESCAPE);
            timer.Stop();
            loop.Exit();
        }
    });
    timer.Start(40);
    loop.Run();

    outcome.dropped = files->dropped;
    frame->Destroy();
    PumpFor(50);
    return outcome;
}

} // namespace

TEST(DropFilesInput, TheDropGetsTheReadableFileWhichIsThenBackUnderItsStoredName)
{
    struct Case {
        DragEnd end;
        wxDragResult result;
        bool dropped;
    } cases[] = {{DragEnd::Release, wxDragCopy, true}, {DragEnd::Escape, wxDragCancel, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end == DragEnd::Release ? "released over the target" : "cancelled with Esc");
        TempDir dir;
        const fs::path stored = dir / "9F3C0A77.MP4";
        WriteFile(stored, "the media");
        CLibraryItem item(nullptr, stored.string(), DEFAULT_LIBRARY_NAME, "http://feed.example/rss", "guid-1", "",
                          "Best Channel", "Show: Part 1/2", "", "", "", "", CTime());
        const fs::path readable = dir / "Best Channel - Show Part 1 2.mp4";

        const DragOutcome outcome = DragWithTheMouse(item, c.end);
        ASSERT_TRUE(outcome.started) << "the press started the drag";
        EXPECT_EQ(outcome.result, c.result);
        if (c.dropped)
            EXPECT_EQ(outcome.dropped, (std::vector<std::pair<std::string, bool>>{{readable.string(), true}}));
        else
            EXPECT_TRUE(outcome.dropped.empty());
        EXPECT_EQ(ReadFile(stored), "the media") << "back under its stored name";
        EXPECT_FALSE(fs::exists(readable));
    }
}
