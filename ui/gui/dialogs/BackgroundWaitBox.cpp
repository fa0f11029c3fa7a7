/*
 * Runs a job on a worker thread while a nested event loop keeps the windows alive, then returns to
 * the caller once the job has ended. A timer in that loop polls the worker's done flag, and opens
 * the box and moves its bar when the wait grows long. Cancelling only sets a flag shared with the
 * job; the wait goes on until the job returns or throws.
 */
#include "ui/gui/dialogs/BackgroundWaitBox.h"

#include <exception>
#include <memory>
#include <thread>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/thread.h>
#include <wx/time.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "core/QLTApp.h"
#include "ui/gui/dialogs/ModalLoops.h"
#include "ui/gui/frame/DialogOwner.h"

namespace {

// Sets both the bar's pace and how late the end of the job is noticed. With the default delay of
// 400 ms the box opens at about the eighth tick.
constexpr int kTickMs = 50;

} // namespace

CBackgroundWaitBox::CBackgroundWaitBox(wxWindow* parent, const std::string& what,
                                       std::shared_ptr<std::atomic<bool>> cancel)
    : wxDialog(parent, wxID_ANY, QUILLET_PRODUCT_NAME, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxCLOSE_BOX),
      m_cancel(std::move(cancel))
{
    m_text = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(what));
    m_gauge = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(FromDIP(260), -1));
    m_cancelButton = new wxButton(this, wxID_CANCEL, "Cancel");
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(m_text, 0, wxALL, FromDIP(10));
    top->Add(m_gauge, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(10));
    top->Add(m_cancelButton, 0, wxALIGN_RIGHT | wxALL, FromDIP(10));
    SetSizerAndFit(top);
    CentreOnParent();
    m_cancelButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Cancel(); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        Cancel();
        if (event.CanVeto())
            event.Veto(); // the box goes when the work has ended
    });
}

void CBackgroundWaitBox::Pulse() { m_gauge->Pulse(); }

std::string CBackgroundWaitBox::GetText() const { return m_text->GetLabel().utf8_string(); }

void CBackgroundWaitBox::Cancel()
{
    // exchange returns the earlier value, so only the first request to cancel changes the text and
    // the button.
    if (m_cancel->exchange(true))
        return;
    m_text->SetLabel("Cancelling...");
    m_cancelButton->Disable();
}

void CBackgroundWaiter::Wait(const std::string& what, const BackgroundJob& job)
{
    // Without an application or off the main thread there is no loop to run: the job blocks the
    // caller, cannot be cancelled, and its exceptions pass straight through.
    if (!wxTheApp || !wxIsMainThread()) {
        const std::atomic<bool> never{false};
        job(never);
        return;
    }
    struct Shared {
        std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
        std::atomic<bool> done{false};
        std::exception_ptr error;
    };
    auto shared = std::make_shared<Shared>();
    // The job is captured by reference, which holds because the worker is joined before Wait
    // returns.
    std::thread worker([shared, &job] {
        try {
            job(*shared->cancel);
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is kept for
            // the calling thread.
            shared->error = std::current_exception();
        }
        // Set last, after any error is stored, since the timer takes it as the end of the work.
        shared->done = true;
    });
    {
        // The user's clicks and keys wait, as under a modal box; everything else goes on. The wait
        // nests like a modal box's loop: a program told to end cancels it and closes once it is over.
        CModalLoops::CWait nested([cancel = shared->cancel] { cancel->store(true); });
        // Disables the top-level windows that exist now; the box is created later and so still
        // takes input.
        wxWindowDisabler disabler;
        wxGUIEventLoop loop;
        CBackgroundWaitBox* box = nullptr;
        const wxLongLong started = wxGetLocalTimeMillis();
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (shared->done) {
                timer.Stop();
                loop.ScheduleExit();
                return;
            }
            if (!box && wxGetLocalTimeMillis() - started >= m_boxDelayMs) {
                box = new CBackgroundWaitBox(DialogOwner(), what, shared->cancel);
                box->Show();
                box->Raise();
            }
            if (box)
                box->Pulse();
        });
        timer.Start(kTickMs);
        loop.Run();
        timer.Stop();
        // Destroy may delete the box later than this; its own shared pointer keeps the cancel flag
        // alive until then.
        if (box)
            box->Destroy();
    }
    worker.join();
    // Rethrown only after the join, with the box dismissed and the other windows enabled again.
    if (shared->error)
        std::rethrow_exception(shared->error);
}
