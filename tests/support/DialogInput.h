// Driving modal dialogs in window tests: a script run from inside a dialog's modal loop once the
// dialog is up, and clicks and typing with the simulated mouse and keyboard.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include "support/GuiPump.h"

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

} // namespace quillet::test
