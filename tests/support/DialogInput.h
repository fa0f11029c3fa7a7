// Driving modal dialogs in window tests: a script run from inside a dialog's modal loop once the
// dialog is up, clicks and typing with the simulated mouse and keyboard, and what a dialog looks like
// on the screen (whole, on the screen, as large as its contents need).
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include "support/GuiPump.h"
#include "support/MenuInput.h"

namespace quillet::test {

// Runs `script` with the first modal dialog of type T shown on the screen, from inside its modal
// loop (a timer looks for it every 50 ms until it is up).
template <class T>
class ModalScript {
public:
    explicit ModalScript(std::function<void(T*)> script) : m_script(std::move(script))
    {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            for (wxWindow* window : wxTopLevelWindows)
                if (auto* dialog = dynamic_cast<T*>(window); dialog && dialog->IsModal() && dialog->IsShownOnScreen()) {
                    m_ran = true;
                    m_script(dialog);
                    return;
                }
            m_timer.StartOnce(50);
        });
        m_timer.StartOnce(50);
    }
    bool Ran() const { return m_ran; }

private:
    std::function<void(T*)> m_script;
    wxTimer m_timer;
    bool m_ran = false;
};

// A click with the simulated mouse, `inset` pixels into the window from its left edge (at most its
// middle), half-way down; the point clicked on the screen.
inline wxPoint ClickOn(wxWindow* window, int inset = 10)
{
    wxUIActionSimulator input;
    const wxRect rect = window->GetScreenRect();
    const wxPoint point(rect.GetLeft() + std::min(rect.GetWidth() / 2, inset), rect.GetTop() + rect.GetHeight() / 2);
    input.MouseMove(point);
    PumpFor(100);
    input.MouseClick();
    PumpFor(100);
    return point;
}

// Clicks into the box, selects what it holds and types `text` over it.
inline void TypeInto(wxTextCtrl* box, const std::string& text, int inset = 10)
{
    ClickOn(box, inset);
    ASSERT_TRUE(PumpUntil([box] { return box->HasFocus(); }, 10000)) << "the box takes the focus";
    wxUIActionSimulator input;
    input.Char('a', wxMOD_CONTROL);
    PumpFor(50);
    input.Text(text.c_str());
    ASSERT_TRUE(PumpUntil([&] { return box->GetValue() == text; }, 10000)) << box->GetValue();
}

// A dialog as it shows on the screen, in screen pixels: its window, the window with the frame a window
// manager put around it, the work area of the screen it is on, the size its contents need (its
// sizer's), and each button it shows by its label (spaces as '_', mnemonics left out) with the least
// size it needs. Written as lines
// and read back, for a dialog of a program in another process (tests/ui/gui/MenuDriverProgram.cpp).
struct DialogLook {
    wxRect window, framed, area;
    wxSize needs;
    struct Button {
        std::string label;
        wxRect box;
        wxSize needs;
    };
    std::vector<Button> buttons;

    static DialogLook Of(wxDialog* dialog)
    {
        DialogLook look;
        GdkWindow* gdk = gtk_widget_get_window(dialog->GetHandle());
        int x = 0, y = 0;
        gdk_window_get_origin(gdk, &x, &y);
        look.window = wxRect(x, y, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        look.framed = wxRect(frame.x, frame.y, frame.width, frame.height);
        const int display = wxDisplay::GetFromWindow(dialog);
        look.area = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
        look.needs = dialog->GetSizer() ? dialog->GetSizer()->GetMinSize() : wxSize();
        std::function<void(wxWindow*)> buttons = [&](wxWindow* parent) {
            for (wxWindow* child : parent->GetChildren()) {
                if (auto* button = dynamic_cast<wxButton*>(child); button && button->IsShownOnScreen()) {
                    std::string label = button->GetLabel().utf8_string();
                    label.erase(std::remove(label.begin(), label.end(), '&'), label.end());
                    std::replace(label.begin(), label.end(), ' ', '_');
                    GtkRequisition least;
                    gtk_widget_get_preferred_size(button->GetHandle(), &least, nullptr);
                    look.buttons.push_back({label, ScreenBox(button->GetHandle()), wxSize(least.width, least.height)});
                }
                buttons(child);
            }
        };
        buttons(dialog);
        return look;
    }

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines{"window " + Text(window), "framed " + Text(framed), "area " + Text(area),
                                       "needs " + Text(wxRect(wxPoint(), needs))};
        for (const Button& button : buttons)
            lines.push_back("button " + button.label + " " + Text(button.box) + " " + std::to_string(button.needs.x) +
                            " " + std::to_string(button.needs.y));
        return lines;
    }
    static DialogLook Read(const std::vector<std::string>& lines)
    {
        DialogLook look;
        for (const std::string& line : lines) {
            char name[64] = "", label[128] = "";
            wxRect r;
            wxSize needs;
            if (std::sscanf(line.c_str(), "button %127s %d %d %d %d %d %d", label, &r.x, &r.y, &r.width, &r.height,
                            &needs.x, &needs.y) == 7) {
                look.buttons.push_back({label, r, needs});
                continue;
            }
            if (std::sscanf(line.c_str(), "%63s %d %d %d %d", name, &r.x, &r.y, &r.width, &r.height) != 5)
                continue;
            const std::string kind = name;
            if (kind == "window")
                look.window = r;
            else if (kind == "framed")
                look.framed = r;
            else if (kind == "area")
                look.area = r;
            else if (kind == "needs")
                look.needs = r.GetSize();
        }
        return look;
    }

    // What is wrong with it: a part of it off the work area, less room than its contents need, a
    // button not whole inside its window or smaller than it needs. Empty when it shows whole.
    std::vector<std::string> Faults() const
    {
        std::vector<std::string> faults;
        if (window.IsEmpty())
            faults.push_back("no window");
        if (!area.Contains(framed))
            faults.push_back("off the screen: " + Text(framed) + " is not inside " + Text(area));
        if (window.width < needs.x || window.height < needs.y)
            faults.push_back("smaller than its contents: " + Text(window) + ", they need " + std::to_string(needs.x) +
                             "x" + std::to_string(needs.y));
        for (const Button& button : buttons) {
            if (!window.Contains(button.box))
                faults.push_back(button.label + " not whole in the window: " + Text(button.box) + ", the window " +
                                 Text(window));
            if (button.box.width < button.needs.x || button.box.height < button.needs.y)
                faults.push_back(button.label + " cut: " + Text(button.box) + ", it needs " +
                                 std::to_string(button.needs.x) + "x" + std::to_string(button.needs.y));
        }
        return faults;
    }

    static std::string Text(const wxRect& r)
    {
        return std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) + " " +
               std::to_string(r.height);
    }
};

} // namespace quillet::test
