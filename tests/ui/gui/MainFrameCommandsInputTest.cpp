// The main window's own commands in the running program, with the simulated keyboard and mouse: F1
// and Shift+F1 open the help page through the shell, Transfers opens in the content pane's place,
// and links or files dropped on the window do what the drop rules say. Runs alone on its display.
#include <gtest/gtest.h>

#include <wx/aui/framemanager.h>
#include <wx/dnd.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "ui/gui/HtmlTestSupport.h"

using namespace quillet::test;

namespace {

// Drags a URI list with the simulated mouse from a window of its own onto `target` at `point`
// (client coordinates of the target) and releases it there. True when the drag ran to its end.
bool DragUriListOnto(const std::string& uriList, wxWindow* target, wxPoint point)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "source", wxPoint(900, 40), wxSize(300, 300));
    auto* source = new wxPanel(frame, wxID_ANY);
    frame->Show();
    frame->Raise();
    if (!PumpUntil([&] { return source->IsShownOnScreen(); }))
        return false;
    PumpFor(200);
    bool dragged = false;
    source->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent&) {
        wxCustomDataObject data(wxDataFormat("text/uri-list"));
        data.SetData(uriList.size(), uriList.data());
        wxDropSource drag(data, source);
        drag.DoDragDrop(wxDrag_AllowMove);
        dragged = true;
    });
    const wxPoint from = source->ClientToScreen(wxPoint(150, 150));
    const wxPoint to = target->ClientToScreen(point);
    wxUIActionSimulator mouse;
    mouse.MouseMove(from);
    // The drag runs its own loop inside the press handler: the steps come from a timer.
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
            mouse.MouseUp();
        } else if (now > moves + 2 && (dragged || now > 200)) {
            if (!dragged)
                mouse.Char(WXK_ESCAPE);
            timer.Stop();
            loop.Exit();
        }
    });
    timer.Start(40);
    loop.Run();
    frame->Destroy();
    PumpFor(50);
    return dragged;
}

} // namespace

class MainFrameCommandsInputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_program = new RunningProgram;
        ASSERT_TRUE(s_program->Start());
        ASSERT_TRUE(s_program->Finish());
    }
    static void TearDownTestSuite()
    {
        delete s_program;
        s_program = nullptr;
    }
    CMainFrame* Frame() { return s_program->Frame(); }
    void Command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        Frame()->ProcessWindowEvent(event);
    }

    static RunningProgram* s_program;
};
RunningProgram* MainFrameCommandsInputTest::s_program = nullptr;

TEST_F(MainFrameCommandsInputTest, HelpKeysOpenTheHelpPageThroughTheShell)
{
    RecordingOpener opener;
    const std::string help = "http://127.0.0.1:9/faq.html";
    GetQLTApp()->GetSettings().SetString("HelpURL", help);
    Frame()->Raise();
    Frame()->SetFocus();
    wxUIActionSimulator keys;
    keys.Char(WXK_F1);
    EXPECT_EQ(opener.WaitForLines(1), help + "\n");
    keys.Char(WXK_F1, wxMOD_SHIFT);
    EXPECT_EQ(opener.WaitForLines(2), help + "\n" + help + "\n");
    // The other help commands open the same page.
    Command(ID_HELP_FINDER);
    Command(ID_HELP_DEFAULT);
    EXPECT_EQ(opener.WaitForLines(4), help + "\n" + help + "\n" + help + "\n" + help + "\n");
}

TEST_F(MainFrameCommandsInputTest, TransfersOpensInTheContentPanesPlaceOrItsOwn)
{
    wxAuiManager& panes = Frame()->GetPaneManager();
    auto pane = [&](int id) -> wxAuiPaneInfo& { return panes.GetPane(wxString::Format("pane%d", id)); };
    ASSERT_TRUE(pane(PANE_ID_CONTENT).IsShown());
    ASSERT_FALSE(pane(PANE_ID_TRANSFERS).IsShown());

    Command(ID_VIEW_TRANSFERS);
    const wxAuiPaneInfo& content = pane(PANE_ID_CONTENT);
    const wxAuiPaneInfo& transfers = pane(PANE_ID_TRANSFERS);
    ASSERT_TRUE(transfers.IsShown());
    EXPECT_TRUE(transfers.IsDocked());
    EXPECT_EQ(transfers.dock_direction, content.dock_direction);
    EXPECT_EQ(transfers.dock_layer, content.dock_layer);
    EXPECT_EQ(transfers.dock_row, content.dock_row);
    PumpUntil([&] { return transfers.window->IsShownOnScreen(); });
    // Side by side in one place: the same top edge and height.
    EXPECT_EQ(transfers.rect.y, content.rect.y);
    EXPECT_EQ(transfers.rect.height, content.rect.height);
    Command(ID_VIEW_TRANSFERS);
    EXPECT_FALSE(pane(PANE_ID_TRANSFERS).IsShown());

    // With the content pane closed, Transfers opens where it was docked.
    Command(ID_VIEW_MEDIA_ITEMS);
    ASSERT_FALSE(pane(PANE_ID_CONTENT).IsShown());
    const int direction = pane(PANE_ID_TRANSFERS).dock_direction;
    const int layer = pane(PANE_ID_TRANSFERS).dock_layer;
    const int row = pane(PANE_ID_TRANSFERS).dock_row;
    Command(ID_VIEW_TRANSFERS);
    EXPECT_TRUE(pane(PANE_ID_TRANSFERS).IsShown());
    EXPECT_EQ(pane(PANE_ID_TRANSFERS).dock_direction, direction);
    EXPECT_EQ(pane(PANE_ID_TRANSFERS).dock_layer, layer);
    EXPECT_EQ(pane(PANE_ID_TRANSFERS).dock_row, row);
    Command(ID_VIEW_TRANSFERS);
    Command(ID_VIEW_MEDIA_ITEMS);
    EXPECT_TRUE(pane(PANE_ID_CONTENT).IsShown());
}

TEST_F(MainFrameCommandsInputTest, ALinkDroppedOnTheWindowIsOfferedAndALocalFileIsNot)
{
    HintRecorderView* recorder = s_program->AddRecorderView();
    ASSERT_NE(recorder, nullptr);
    wxWindow* host = Frame()->GetPaneHost(PANE_ID_CHANNELS);
    Frame()->Raise();
    ASSERT_TRUE(PumpUntil([&] { return host->IsShownOnScreen(); }));
    const wxPoint middle(host->GetClientSize().x / 2, host->GetClientSize().y / 2);

    TempDir dir;
    WriteFile(dir / "song.mp3", "ID3");
    ASSERT_TRUE(DragUriListOnto("file://" + (dir / "song.mp3").string() + "\r\n", host, middle));
    PumpFor(500);
    EXPECT_TRUE(recorder->Urls().empty());

    const std::string page = "http://127.0.0.1:9/channel-page.html";
    ASSERT_TRUE(DragUriListOnto(page + "\r\n", host, middle));
    ASSERT_TRUE(PumpUntil([&] { return !recorder->Urls().empty(); }));
    EXPECT_EQ(recorder->Urls(), std::vector<std::string>{page});
}
