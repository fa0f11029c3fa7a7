// A right click in the lists of the main window (library, transfers, synchronization) makes the row
// under the pointer the focused and selected row before the context menu opens, so that the menu's
// commands act on it; a row that is part of a selection keeps the selection.
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include "devicesync/DeviceSyncTask.h"
#include "devicesync/gui/DeviceSyncListView.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "support/FakeDownload.h"
#include "support/GuiPump.h"
#include "support/HttpTestServer.h"
#include "support/MenuInput.h"
#include "support/RunningProgram.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"
#include "ui/gui/lists/LibraryListView.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/gui/lists/TransferListView.h"

using namespace quillet::test;

namespace {

class ReportRightClickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_program.Start());
        ASSERT_TRUE(m_program.Finish());
    }
    void TearDown() override
    {
        if (m_program.Doc())
            m_program.Doc()->CancelAllDownloads();
        m_program.Stop();
    }
    CMainFrame* Frame() { return m_program.Frame(); }
    // Opens a pane through the View menu's command, unless it is open.
    void ShowPane(int paneId, int command)
    {
        if (!Frame()->GetPaneManager().GetPane(wxString::Format("pane%d", paneId)).IsShown()) {
            wxCommandEvent toggle(wxEVT_MENU, command);
            Frame()->GetEventHandler()->ProcessEvent(toggle);
        }
    }
    // The rows of the list that hold records, top to bottom.
    static std::vector<CReportRecord*> Rows(CXTPReportViewEx* view)
    {
        std::vector<CReportRecord*> rows;
        for (CReportRecord* row : view->GetRowsInOrder())
            if (row)
                rows.push_back(row);
        return rows;
    }
    // The middle of the record's cell in the column of `itemIndex`, on the screen.
    static wxPoint CellOnScreen(CXTPReportViewEx* view, CReportRecord* record, int itemIndex)
    {
        CXTPReportControlEx* ctrl = view->GetReportCtrl();
        for (unsigned i = 0; i < ctrl->GetColumnCount(); ++i)
            if (CXTPReportViewEx::ItemIndexOf(ctrl->GetColumn(i)) == itemIndex) {
                const wxRect rect = ctrl->GetItemRect(view->ItemOfRecord(record), ctrl->GetColumn(i));
                return ctrl->ClientToScreen(wxPoint(rect.x + std::min(rect.width / 2, 60), rect.y + rect.height / 2));
            }
        ADD_FAILURE() << "no column " << itemIndex;
        return {};
    }
    // Left-clicks `clicked` (with Ctrl: added to the selection), then right-clicks `pointed` and
    // records, with the menu open, the focused and selected rows; picks `choose` from the menu.
    struct MenuSeen {
        CReportRecord* focused = nullptr;
        std::vector<CReportRecord*> selected;
    };
    MenuSeen RightClickAfterClick(CXTPReportViewEx* view, int itemIndex, CReportRecord* clicked, CReportRecord* pointed,
                                  const std::string& choose = {}, bool ctrlClick = false)
    {
        Frame()->Raise();
        CXTPReportControlEx* ctrl = view->GetReportCtrl();
        EXPECT_TRUE(PumpUntil([&] {
            return ctrl->IsShownOnScreen() &&
                   ctrl->GetItemRect(view->ItemOfRecord(pointed), ctrl->GetColumn(0)).height > 0;
        }));
        wxUIActionSimulator mouse;
        mouse.MouseMove(CellOnScreen(view, clicked, itemIndex));
        PumpFor(200);
        if (ctrlClick)
            mouse.KeyDown(WXK_CONTROL);
        mouse.MouseClick();
        if (ctrlClick)
            mouse.KeyUp(WXK_CONTROL);
        EXPECT_TRUE(PumpUntil([&] { return view->GetFocusedRecord() == clicked; })) << "the left click focused its row";
        MenuSeen seen;
        NextPopupMenu menu(choose, [&](wxMenu&) {
            seen.focused = view->GetFocusedRecord();
            seen.selected = view->GetSelectedRecords();
        });
        RightClickAt(CellOnScreen(view, pointed, itemIndex));
        EXPECT_TRUE(PumpUntil([&] { return menu.Done(); })) << "the menu opened";
        EXPECT_TRUE(choose.empty() || menu.ChosenWasEnabled()) << choose;
        PumpFor(200);
        return seen;
    }

    RunningProgram m_program;
    HttpTestServer m_server;
};

} // namespace

TEST_F(ReportRightClickTest, TheTransferListCancelsTheRightClickedTransfer)
{
    ShowPane(PANE_ID_TRANSFERS, ID_VIEW_TRANSFERS);
    auto* view = dynamic_cast<CTransferListView*>(Frame()->GetPaneView(PANE_ID_TRANSFERS));
    ASSERT_NE(view, nullptr);
    // Two transfers that stay under way.
    std::vector<CDownload*> downloads;
    for (const char* path : {"/held/one.mp4", "/held/two.mp4"}) {
        m_server.Serve(path, {.body = std::string(5000, 'a'), .contentType = "video/mp4", .stallAfter = 10});
        CDownload* download = m_program.Doc()->GetDownload(m_server.Url(path));
        ASSERT_NE(download, nullptr);
        m_program.Doc()->StartDownload(download);
        downloads.push_back(download);
    }
    ASSERT_TRUE(PumpUntil([&] {
        return downloads[0]->GetStateValue() == DS_DOWNLOADING && downloads[1]->GetStateValue() == DS_DOWNLOADING &&
               Rows(view).size() == 2;
    }));
    CReportRecord* clicked = Rows(view)[0];
    CReportRecord* pointed = Rows(view)[1];
    CDownload* pointedDownload = view->GetTransferList().Find(downloads[0]) == pointed ? downloads[0] : downloads[1];
    CDownload* clickedDownload = pointedDownload == downloads[0] ? downloads[1] : downloads[0];

    const MenuSeen seen = RightClickAfterClick(view, TRANSFER_COLUMN_URL, clicked, pointed, "Cancel");
    EXPECT_EQ(seen.focused, pointed);
    EXPECT_EQ(seen.selected, std::vector<CReportRecord*>{pointed});
    EXPECT_TRUE(PumpUntil([&] { return pointedDownload->GetStateValue() == DS_CANCELLED; }))
        << "the right-clicked transfer is cancelled";
    EXPECT_EQ(clickedDownload->GetStateValue(), DS_DOWNLOADING) << "the one clicked before goes on";
}

// Rows move between the right click and the choice of a command: the transfer right-clicked starts
// while the menu is open (another one cancelled frees its place), and its row goes from the top of the
// list, sorted by status decreasing, to the bottom; the row of the cancelled one goes. Cancel, chosen
// then, cancels the transfer right-clicked, and no other.
TEST_F(ReportRightClickTest, TheTransferListCancelsTheRightClickedTransferWhileRowsMove)
{
    ShowPane(PANE_ID_TRANSFERS, ID_VIEW_TRANSFERS);
    auto* view = dynamic_cast<CTransferListView*>(Frame()->GetPaneView(PANE_ID_TRANSFERS));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(GetQLTApp()->GetSettings().GetInt("MaxDownloads", 2), 2);
    // Two transfers under way and three queued behind them, all held by the server once started.
    std::vector<CDownload*> downloads;
    for (const char* path : {"/held/r1.mp4", "/held/r2.mp4", "/held/q1.mp4", "/held/q2.mp4", "/held/q3.mp4"}) {
        m_server.Serve(path, {.body = std::string(5000, 'a'), .contentType = "video/mp4", .stallAfter = 10});
        CDownload* download = m_program.Doc()->GetDownload(m_server.Url(path));
        ASSERT_NE(download, nullptr);
        downloads.push_back(download);
    }
    CDownload *r1 = downloads[0], *r2 = downloads[1], *q1 = downloads[2], *q2 = downloads[3], *q3 = downloads[4];
    m_program.Doc()->StartDownload(r1);
    m_program.Doc()->StartDownload(r2);
    ASSERT_TRUE(PumpUntil([&] { return r1->GetStateValue() == DS_DOWNLOADING && r2->GetStateValue() == DS_DOWNLOADING; }));
    for (CDownload* queued : {q1, q2, q3})
        m_program.Doc()->StartDownload(queued);
    // Sorted by status, decreasing, as two clicks on its header leave it: the queued ones first.
    CXTPReportControlEx* ctrl = view->GetReportCtrl();
    for (unsigned i = 0; i < ctrl->GetColumnCount(); ++i)
        if (CXTPReportViewEx::ItemIndexOf(ctrl->GetColumn(i)) == TRANSFER_COLUMN_STATUS)
            ctrl->GetColumn(i)->SetSortOrder(false);
    view->GetModel()->Resort();
    using Shown = std::vector<CDownload*>;
    ASSERT_TRUE(PumpUntil([&] { return view->GetShownTransfers() == Shown{q1, q2, q3, r1, r2}; }))
        << "the transfers listed in the order of their states";
    ASSERT_EQ(q1->GetStateValue(), DS_QUEUED);

    CReportRecord* q1Row = view->GetTransferList().Find(q1);
    MenuSeen seen;
    NextPopupMenu menu("Cancel", [&](wxMenu&) {
        seen.focused = view->GetFocusedRecord();
        seen.selected = view->GetSelectedRecords();
        // With the menu open, one running transfer is cancelled: the first queued one starts.
        m_program.Doc()->CancelDownload(r1);
    });
    bool moved = false;
    menu.ChooseWhen([&] { return moved = view->GetShownTransfers() == Shown{q2, q3, r2, q1}; });
    Frame()->Raise();
    ASSERT_TRUE(PumpUntil([&] {
        return ctrl->IsShownOnScreen() && ctrl->GetItemRect(view->ItemOfRecord(view->GetTransferList().Find(q1)),
                                                            ctrl->GetColumn(0)).height > 0;
    }));
    RightClickAt(CellOnScreen(view, view->GetTransferList().Find(q1), TRANSFER_COLUMN_URL));
    ASSERT_TRUE(PumpUntil([&] { return menu.Done(); })) << "the menu opened and Cancel was chosen";
    EXPECT_TRUE(menu.ChosenWasEnabled());
    EXPECT_TRUE(moved) << "the row right-clicked went to the bottom, r1's went, before Cancel was chosen";
    EXPECT_EQ(seen.focused, q1Row) << "the row right-clicked is focused";
    EXPECT_EQ(seen.selected, std::vector<CReportRecord*>{q1Row});

    EXPECT_TRUE(PumpUntil([&] { return q1->GetStateValue() == DS_CANCELLED; }))
        << "the transfer right-clicked is cancelled, its row having moved to the bottom";
    EXPECT_TRUE(PumpUntil([&] { return q2->GetStateValue() == DS_DOWNLOADING; })) << "the next queued one starts";
    EXPECT_EQ(r2->GetStateValue(), DS_DOWNLOADING);
    EXPECT_EQ(q3->GetStateValue(), DS_QUEUED);
}

TEST_F(ReportRightClickTest, TheLibraryAndSynchronizationListsFocusTheRightClickedRow)
{
    // Two downloaded files in the library, and two copies to a player under way.
    std::vector<std::unique_ptr<FakeDownload>> downloads;
    std::vector<std::unique_ptr<CLibraryItem>> items;
    std::vector<CLibraryItem*> added;
    std::vector<std::unique_ptr<CDeviceSyncTask>> tasks;
    for (const std::string name : {"one", "two"}) {
        downloads.push_back(std::make_unique<FakeDownload>(DS_COMPLETE, "http://127.0.0.1/" + name + ".mp4", "video/mp4"));
        items.push_back(std::make_unique<CLibraryItem>(downloads.back().get(), "/tmp/" + name + ".mp4", "Library",
                                                       "http://127.0.0.1/feed", name, "", "Feed", "Episode " + name,
                                                       "", "", "", "", CTime::GetCurrentTime()));
        added.push_back(items.back().get());
        tasks.push_back(std::make_unique<CDeviceSyncTask>("player", "Feed", "Episode " + name,
                                                          "http://127.0.0.1/" + name + ".mp4", name + ".mp4",
                                                          CTime::GetCurrentTime()));
    }
    auto* library = dynamic_cast<CLibraryListView*>(Frame()->GetPaneView(PANE_ID_CONTENT));
    ASSERT_NE(library, nullptr) << "the library shows at start-up";
    library->OnHint(NOTIFY_LIBRARY_ITEMS_ADDED, &added);
    ShowPane(PANE_ID_SYNC, ID_VIEW_SYNC);
    auto* sync = dynamic_cast<CDeviceSyncListView*>(Frame()->GetPaneView(PANE_ID_SYNC));
    ASSERT_NE(sync, nullptr);
    for (auto& task : tasks)
        sync->OnHint(NOTIFY_SYNC_QUEUED, task.get());

    const struct {
        CXTPReportViewEx* view;
        int column;
    } lists[] = {{library, LIBRARY_COLUMN_TITLE}, {sync, SYNC_COLUMN_TITLE}};
    for (const auto& list : lists) {
        SCOPED_TRACE(list.view == library ? "library" : "synchronization");
        ASSERT_EQ(Rows(list.view).size(), 2u);
        CReportRecord* first = Rows(list.view)[0];
        CReportRecord* second = Rows(list.view)[1];

        // A row outside the selection: it alone is selected, and focused.
        MenuSeen seen = RightClickAfterClick(list.view, list.column, first, second);
        EXPECT_EQ(seen.focused, second);
        EXPECT_EQ(seen.selected, std::vector<CReportRecord*>{second});

        // A row inside the selection: the selection stays, the row is focused.
        list.view->SelectRecord(first);
        seen = RightClickAfterClick(list.view, list.column, second, first, {}, true);
        EXPECT_EQ(seen.focused, first);
        EXPECT_EQ(seen.selected.size(), 2u);
    }
    // The views let go of the rows before the test's objects go.
    library->OnHint(HINT_LIBRARY_EMPTIED, nullptr);
    for (auto& task : tasks)
        sync->OnHint(HINT_SYNC_TASK_DELETING, task.get());
}
