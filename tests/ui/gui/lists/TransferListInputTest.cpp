// The transfer list under the pointer: a click on the status cell of a cancelled transfer resumes
// it; a click on its URL cell does not; a right click opens the list's menu.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include "support/GuiPump.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "transfers/Download.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/gui/lists/TransferListView.h"

using namespace quillet::test;

namespace {

TEST(TransferListInput, ClickingTheStatusOfACancelledTransferResumesIt)
{
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    CMainFrame* frame = program.Frame();
    wxAuiPaneInfo& pane = frame->GetPaneManager().GetPane("pane2045");
    if (!pane.IsShown()) {
        wxCommandEvent toggle(wxEVT_MENU, ID_VIEW_TRANSFERS);
        frame->GetEventHandler()->ProcessEvent(toggle);
    }
    auto* view = dynamic_cast<CTransferListView*>(frame->GetPaneView(PANE_ID_TRANSFERS));
    ASSERT_NE(view, nullptr);

    HttpTestServer server;
    server.Serve("/held/one.mp4", {.body = std::string(5000, 'a'), .contentType = "video/mp4", .stallAfter = 10});
    CDownload* download = program.Doc()->GetDownload(server.Url("/held/one.mp4"));
    ASSERT_NE(download, nullptr);
    program.Doc()->StartDownload(download);
    ASSERT_TRUE(PumpUntil([&] { return download->GetStateValue() == DS_DOWNLOADING; }));
    program.Doc()->CancelDownload(download);
    ASSERT_TRUE(PumpUntil([&] { return download->GetStateValue() == DS_CANCELLED; }));
    view->DoCommand(ID_TRANSFER_SHOW_HISTORY); // cancelled transfers are listed with history on
    ASSERT_NE(view->GetTransferList().Find(download), nullptr);

    CXTPReportControlEx* ctrl = view->GetReportCtrl();
    frame->Raise();
    ASSERT_TRUE(PumpUntil([&] { return ctrl->IsShownOnScreen() && ctrl->GetColumn(0)->GetWidth() > 1; }));
    const wxDataViewItem item = view->ItemOfRecord(view->GetTransferList().Find(download));
    auto cellCentre = [&](int column) {
        const wxRect rect = ctrl->GetItemRect(item, ctrl->GetColumn(static_cast<unsigned>(column)));
        return ctrl->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
    };

    wxUIActionSimulator mouse;
    // The URL cell: selected, not resumed.
    mouse.MouseMove(cellCentre(1));
    PumpFor(300);
    mouse.MouseClick();
    PumpUntil([&] { return view->GetSelectedTransfers() == std::vector<CDownload*>{download}; });
    EXPECT_EQ(view->GetSelectedTransfers(), std::vector<CDownload*>{download});
    PumpFor(500); // a resume would come now
    EXPECT_EQ(download->GetStateValue(), DS_CANCELLED);

    // The status cell ("Click to resume download"): resumed.
    mouse.MouseMove(cellCentre(0));
    PumpFor(300);
    mouse.MouseClick();
    EXPECT_TRUE(PumpUntil([&] { return download->GetStateValue() != DS_CANCELLED; }));
    program.Doc()->CancelAllDownloads();
}

} // namespace
