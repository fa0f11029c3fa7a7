// A started program inside a window test: the first half of start-up under the test's own wxApp,
// the second half pumped to its end, and Exit as the user's File > Exit. Start-up's messages to the
// main window can be recorded on their way (Recorder).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/panel.h>

#include "channels/Feed.h"
#include "core/MainWindow.h"
#include "core/ProgramEnd.h"
#include "core/gui/QLTDoc.h"
#include "core/gui/QLTWinApp.h"
#include "support/GuiPump.h"
#include "platform/Exception.h"
#include "ui/gui/frame/MainFrame.h"
#include "ui/gui/frame/QLTView.h"

namespace quillet::test {

// Passes every message on to the frame's sink and records the splash messages.
class SplashRecorder : public IMainWindowSink {
public:
    explicit SplashRecorder(std::shared_ptr<IMainWindowSink> inner) : m_inner(std::move(inner)) {}

    bool Post(unsigned message, WPARAM wParam, LPARAM lParam) override { return m_inner->Post(message, wParam, lParam); }
    LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        {
            std::lock_guard lk(m_lock);
            if (message == WM_QLT_SPLASH_TEXT)
                m_events.push_back(reinterpret_cast<const char*>(lParam));
            else if (message == WM_QLT_HIDE_SPLASH)
                m_events.push_back("<hide>");
        }
        return m_inner->Send(message, wParam, lParam);
    }
    std::vector<std::string> Events()
    {
        std::lock_guard lk(m_lock);
        return m_events;
    }

    std::shared_ptr<IMainWindowSink> m_inner;

private:
    std::mutex m_lock;
    std::vector<std::string> m_events;
};

// A view that records the hints it receives (number, and the URL of HINT_ADD_CHANNEL or of the tag
// channel of HINT_REMOVE_TAG) and, when told, throws on one hint number.
class HintRecorderView : public CQLTView {
public:
    struct Hint {
        unsigned number;
        std::string url;
        size_t splashEventsBefore; // how many splash messages the recorder had seen by then
        void* object = nullptr;    // the hint's object
    };

    wxWindow* CreateViewWindow(wxWindow* parent) override { return new wxPanel(parent); }
    void OnUpdate(wxView* sender, wxObject* hint) override
    {
        auto* info = wxDynamicCast(hint, CDocumentHint);
        if (!info)
            return;
        if (info->GetHint() == throwOn)
            throw CException("the view failed");
        Hint h{info->GetHint(), {}, recorder ? recorder->Events().size() : 0, info->GetObject()};
        if (info->GetHint() == HINT_ADD_CHANNEL && info->GetObject())
            h.url = info->GetObjectAs<SChannelURLHint>()->url;
        else if (info->GetHint() == HINT_REMOVE_TAG && info->GetObject())
            h.url = info->GetObjectAs<CFeed>()->FeedURL;
        hints.push_back(h);
        if (onHint)
            onHint(h); // the views before this one have handled the hint
    }
    void OnClosingDocument() override
    {
        if (onClosing)
            onClosing();
    }
    std::vector<std::string> Urls() const
    {
        std::vector<std::string> urls;
        for (const Hint& h : hints)
            if (h.number == HINT_ADD_CHANNEL)
                urls.push_back(h.url);
        return urls;
    }

    std::vector<Hint> hints;
    unsigned throwOn = 0;
    std::shared_ptr<SplashRecorder> recorder;
    std::function<void()> onClosing;
    std::function<void(const Hint&)> onHint;
};

class RunningProgram {
public:
    // A new program is not ending, whatever an earlier one in this process was told.
    explicit RunningProgram(CQLTProgram::Options options = {.singleInstance = false}) : m_program((ResetProgramEndForTests(), options)) {}
    ~RunningProgram() { Stop(); }

    // The first half of start-up; the second waits for Finish (so views can join in between).
    bool Start(const std::vector<std::string>& args = {})
    {
        if (m_program.InitInstance(args) != CQLTProgram::StartResult::Running)
            return false;
        m_recorder = std::make_shared<SplashRecorder>(GetMainWindowSink());
        SetMainWindowSink(m_recorder);
        return true;
    }
    // Pumps until the second half of start-up has run (it opens or creates the database: generous).
    bool Finish()
    {
        return PumpUntil([] { return CQLTDoc::GetActive() && CQLTDoc::GetActive()->IsStartupDone(); }, 120000);
    }
    // The content pane (where the lists show) at least `height` pixels tall, so that the rows a test
    // clicks are on screen.
    void SetContentPaneMinHeight(int height)
    {
        wxAuiManager& panes = Frame()->GetPaneManager();
        panes.GetPane("pane2042").MinSize(wxSize(-1, height));
        panes.Update();
    }
    // File > Exit; pumps until the window is gone, then the exit work.
    void Stop()
    {
        if (m_stopped)
            return;
        m_stopped = true;
        if (m_recorder && GetMainWindowSink() == m_recorder)
            SetMainWindowSink(m_recorder->m_inner);
        if (CMainFrame* frame = CMainFrame::Get()) {
            frame->Exit();
            EXPECT_TRUE(PumpUntil([] { return CMainFrame::Get() == nullptr; }, 120000)) << "the main window closes";
        }
        m_program.ExitInstance();
    }

    CQLTProgram& Program() { return m_program; }
    CMainFrame* Frame() const { return CMainFrame::Get(); }
    CQLTDoc* Doc() const { return CQLTDoc::GetActive(); }
    std::vector<std::string> SplashEvents() { return m_recorder ? m_recorder->Events() : std::vector<std::string>{}; }
    std::shared_ptr<SplashRecorder> Recorder() const { return m_recorder; }

    // A recording view of the document, in the Channels pane (owned by the document).
    HintRecorderView* AddRecorderView()
    {
        auto* view = new HintRecorderView;
        view->recorder = m_recorder;
        if (!CQLTView::Attach(view, Doc(), Frame()->GetPaneHost(PANE_ID_CHANNELS)))
            return nullptr;
        return view;
    }

private:
    CQLTProgram m_program;
    std::shared_ptr<SplashRecorder> m_recorder;
    bool m_stopped = false;
};

} // namespace quillet::test
