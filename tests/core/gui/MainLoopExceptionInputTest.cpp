// The event loop's last guard: an exception that a window handler lets through (a button clicked with
// the real pointer) is reported through the error report - the log line and the question whether to
// send it - and the program goes on handling input.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include "core/ErrorReport.h"
#include "core/MainWindow.h"
#include "core/MainWindowMessages.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/gui/QLTWinApp.h"
#include "support/GuiPump.h"
#include "support/GuiTestApp.h"
#include "support/TestEnvironment.h"

using namespace quillet::test;

namespace {

// Stands in for the main window: answers No to the error report's question and records it.
class QuestionSink : public IMainWindowSink {
public:
    bool Post(unsigned, WPARAM, LPARAM) override { return true; }
    LRESULT Send(unsigned message, WPARAM, LPARAM lParam) override
    {
        if (message == WM_QLT_ASK_ERROR_REPORT && lParam)
            questions.push_back(*reinterpret_cast<const std::string*>(lParam));
        return 0;
    }
    std::vector<std::string> questions;
};

void Click(wxWindow* window)
{
    wxUIActionSimulator input;
    const wxRect rect = window->GetScreenRect();
    input.MouseMove(rect.GetPosition() + wxSize(rect.width / 2, rect.height / 2));
    PumpFor(100);
    input.MouseClick();
}

} // namespace

TEST(MainLoopExceptionInput, AnExceptionAHandlerLetsThroughIsReportedAndTheProgramGoesOn)
{
    CQLTApp app;
    TempDir dir;
    app.GetSettings().m_appDataFolder = dir.str();
    auto sink = std::make_shared<QuestionSink>();
    SetMainWindowSink(sink);
    SetMainLoopExceptionHandler(ReportExceptionInMainLoop);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "Handlers", wxPoint(100, 100), wxSize(300, 200));
    auto* button = new wxButton(frame, wxID_ANY, "Go", wxPoint(20, 20), wxSize(120, 40));
    int clicks = 0;
    button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        ++clicks;
        if (clicks == 1)
            throw CException("the handler failed");
        if (clicks == 2)
            throw 42; // not one of the program's exceptions
    });
    frame->Show();
    ASSERT_TRUE(PumpUntil([&] { return button->IsShownOnScreen(); }));
    PumpFor(300);

    Click(button);
    ASSERT_TRUE(PumpUntil([&] { return clicks == 1 && !sink->questions.empty(); }, 10000));
    const std::string context = "CQLTWinApp::OnExceptionInMainLoop";
    EXPECT_NE(ReadFile(GetLogFilePath()).find("Message: [" + context + ": the handler failed]"), std::string::npos)
        << ReadFile(GetLogFilePath());
    EXPECT_NE(sink->questions[0].find("the handler failed"), std::string::npos) << sink->questions[0];

    // The loop goes on: the next clicks are handled, one throwing something else, one not at all.
    Click(button);
    ASSERT_TRUE(PumpUntil([&] { return clicks == 2 && sink->questions.size() == 2; }, 10000));
    EXPECT_NE(ReadFile(GetLogFilePath()).find("; Code=42]"), std::string::npos) << ReadFile(GetLogFilePath());
    Click(button);
    EXPECT_TRUE(PumpUntil([&] { return clicks == 3; }, 10000));
    EXPECT_EQ(sink->questions.size(), 2u);

    frame->Destroy();
    PumpFor(100);
    SetMainLoopExceptionHandler(nullptr);
    SetMainWindowSink(nullptr);
}
