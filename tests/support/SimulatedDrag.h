// A drag and drop with the simulated mouse, for window tests that run alone on their display: a
// window with a source panel on the left and a panel that takes files on the right. The mouse
// presses on the source (the test's press handler starts its drag there), moves onto the target in
// steps and releases, or presses Esc over the target first.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <wx/dnd.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "support/GuiPump.h"

namespace quillet::test {

// Each dropped path, and whether a file was there at the drop.
using DroppedFiles = std::vector<std::pair<std::string, bool>>;

class RecordingFileTarget : public wxFileDropTarget {
public:
    explicit RecordingFileTarget(DroppedFiles& dropped) : m_dropped(dropped) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override
    {
        for (const wxString& name : names) {
            const std::string path = name.utf8_string();
            m_dropped.emplace_back(path, std::filesystem::is_regular_file(path));
        }
        return true;
    }

private:
    DroppedFiles& m_dropped;
};

enum class DragEnd { Release, Escape };

struct SimulatedDragOutcome {
    bool pressed = false; // the press handler ran to its end
    DroppedFiles dropped;
};

// Presses the mouse at `from` (screen), moves it to `to` in steps and releases it there (after Esc with
// DragEnd::Escape), then waits until `started` says the drag that the press began has run to its end
// (Esc after about 8 s without it, so that no stuck drag holds the display).
inline void DragBetween(const wxPoint& from, const wxPoint& to, DragEnd end, const std::function<bool()>& started)
{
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
        } else if (now > moves + 2 && (started() || now > 200)) {
            if (!started()) // never let a stuck drag hold the display
                mouse.Char(WXK_ESCAPE);
            timer.Stop();
            loop.Exit();
        }
    });
    timer.Start(40);
    loop.Run();
}

inline SimulatedDragOutcome DragWithTheMouse(const std::function<void(wxWindow* source)>& onPress, DragEnd end)
{
    SimulatedDragOutcome outcome;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "drag", wxPoint(40, 40), wxSize(640, 320));
    auto* source = new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxSize(300, 300));
    auto* target = new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxSize(300, 300));
    target->SetDropTarget(new RecordingFileTarget(outcome.dropped)); // the window owns it
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(source, 1, wxEXPAND);
    sizer->Add(target, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();
    frame->Raise();
    EXPECT_TRUE(PumpUntil([&] { return source->IsShownOnScreen() && target->IsShownOnScreen(); }));
    PumpFor(200);

    source->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent&) {
        onPress(source);
        outcome.pressed = true;
    });

    DragBetween(source->ClientToScreen(wxPoint(150, 150)), target->ClientToScreen(wxPoint(150, 150)), end,
                [&] { return outcome.pressed; });
    frame->Destroy();
    PumpFor(50);
    return outcome;
}

} // namespace quillet::test
