// How the window waits for work whose answer it needs (a request to a server, core/BackgroundWork.h):
// on the window's thread the work runs on a thread of its own while the window's events go on (it
// draws, its timers and posted news are handled); the user's input waits, as under any modal box,
// and once the wait has lasted a moment a box says what is waited for and offers Cancel. Called on
// any other thread, the work runs on that thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <wx/dialog.h>

#include "core/BackgroundWork.h"

class wxButton;
class wxGauge;
class wxStaticText;

class CBackgroundWaiter : public IBackgroundWaiter {
public:
    // How long a wait goes on before its box shows.
    static constexpr int kBoxDelayMs = 400;

    explicit CBackgroundWaiter(int boxDelayMs = kBoxDelayMs) : m_boxDelayMs(boxDelayMs) {}

    void Wait(const std::string& what, const BackgroundJob& job) override;

private:
    int m_boxDelayMs;
};

// The box of a wait that lasts: the text, a moving bar and Cancel (or the window's close button),
// which sets the work's cancel flag; the box stays, saying so, until the work has ended.
class CBackgroundWaitBox : public wxDialog {
public:
    CBackgroundWaitBox(wxWindow* parent, const std::string& what, std::shared_ptr<std::atomic<bool>> cancel);

    void Pulse();
    wxButton* GetCancelButton() const { return m_cancelButton; }
    std::string GetText() const;

private:
    void Cancel();

    std::shared_ptr<std::atomic<bool>> m_cancel;
    wxStaticText* m_text = nullptr;
    wxGauge* m_gauge = nullptr;
    wxButton* m_cancelButton = nullptr;
};
