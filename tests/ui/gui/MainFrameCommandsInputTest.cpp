// The main window's own commands in the running program, with the simulated keyboard and mouse: F1
// and Shift+F1 open the help page through the shell, Transfers opens in the content pane's place,
// and links or files dropped on the window do what the drop rules say. Runs alone on its display.
#include <gtest/gtest.h>

#include <wx/aui/framemanager.h>
#include <wx/checklst.h>
#include <wx/dialog.h>
#include <wx/toolbar.h>
#include <wx/dnd.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "support/SimulatedDrag.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "platform/ConfigStore.h"
#include "ui/gui/HtmlTestSupport.h"
#include "ui/gui/frame/CustomizeSheet.h"
#include "ui/gui/frame/ToolBarCustomizer.h"

using namespace quillet::test;

namespace {

// Drags a URI list with the simulated mouse from a window of its own onto `target` at `point`
// (client coordinates of the target) and releases it there. True when the drag ran to its end;
// `result` gets what the drag ended with (the target took the drop, refused it, or it was cancelled).
bool DragUriListOnto(const std::string& uriList, wxWindow* target, wxPoint point, wxDragResult* result = nullptr)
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
        const wxDragResult ended = drag.DoDragDrop(wxDrag_AllowMove);
        if (result)
            *result = ended;
        dragged = true;
    });
    const wxPoint from = source->ClientToScreen(wxPoint(150, 150));
    const wxPoint to = target->ClientToScreen(point);
    DragBetween(from, to, DragEnd::Release, [&] { return dragged; });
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
    wxDragResult dropped = wxDragError;
    ASSERT_TRUE(DragUriListOnto(page + "\r\n", host, middle, &dropped));
    ASSERT_TRUE(PumpUntil([&] { return !recorder->Urls().empty(); }))
        << "the drag ended with " << dropped << " (wxDragResult: 0 error, 1 none, 2 copy, 3 move, 4 link, 5 cancel)";
    EXPECT_EQ(recorder->Urls(), std::vector<std::string>{page});
}

TEST_F(MainFrameCommandsInputTest, CustomizeHidesToolBarButtonsThatComeBackInTheirPlace)
{
    wxToolBar* bar = Frame()->GetToolBar();
    const int feedbackPos = bar->GetToolPos(ID_SEND_FEEDBACK);
    const int helpPos = bar->GetToolPos(ID_HELP_TOPICS);
    ASSERT_GE(feedbackPos, 0);

    // The dialog lists the buttons checked; unchecking one and OK hides it and stores the choice.
    std::vector<std::string> listed;
    Frame()->CallAfter([&] {
        ASSERT_TRUE(PumpUntil([] { return dynamic_cast<wxDialog*>(wxWindow::FindWindowByName("Customize")); }));
        auto* dialog = dynamic_cast<CCustomizeSheet*>(wxWindow::FindWindowByName("Customize"));
        ASSERT_NE(dialog, nullptr);
        wxCheckListBox* list = dialog->GetToolList();
        for (unsigned i = 0; i < list->GetCount(); ++i) {
            listed.emplace_back(list->GetString(i).utf8_str());
            EXPECT_TRUE(list->IsChecked(i)) << listed.back();
            if (listed.back() == "Feedback")
                list->Check(i, false);
        }
        dialog->EndModal(wxID_OK);
    });
    Command(ID_CUSTOMIZE);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Add Channel"), listed.end());
    EXPECT_EQ(bar->FindById(ID_SEND_FEEDBACK), nullptr);
    EXPECT_EQ(bar->GetToolPos(ID_HELP_TOPICS), helpPos - 1);
    EXPECT_EQ(CConfigStore::Instance().ReadString("CommandBars", "HiddenTools").value_or(""),
              std::to_string(ID_SEND_FEEDBACK));

    // Shown again, the button is back where it was.
    CToolBarCustomizer* customizer = Frame()->GetToolBarCustomizer();
    customizer->SetHiddenTools({ID_DOWNLOAD_ALL, 99999});
    EXPECT_EQ(customizer->GetHiddenTools(), std::vector<int>{ID_DOWNLOAD_ALL});
    customizer->SetHiddenTools({});
    EXPECT_EQ(bar->GetToolPos(ID_SEND_FEEDBACK), feedbackPos);
    EXPECT_EQ(bar->GetToolPos(ID_HELP_TOPICS), helpPos);
    customizer->Save();
    EXPECT_EQ(ParseToolIds("10030,x,,57612"), (std::vector<int>{10030, 57612}));
    EXPECT_EQ(FormatToolIds({10030, 57612}), "10030,57612");
}
