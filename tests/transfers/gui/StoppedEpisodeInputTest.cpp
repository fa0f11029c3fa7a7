// An episode downloaded, stopped and downloaded again in the started program, with the simulated
// mouse on the item's status cell and on the tool bar's Stop, then left part-way by File > Exit: after
// the next start a click on the status cell ("Click to resume download") resumes it with no question,
// and the finished episode is listed in the Library with its Library row. Input is simulated, so this
// file runs alone on its display.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <memory>
#include <sstream>

#include "core/ErrorReport.h"
#include "core/MainWindowMessages.h"
#include "core/MessageBox.h"
#include "core/QLTDatabase.h"
#include "platform/OnlineState.h"
#include "support/GuiPump.h"
#include "support/HttpTestServer.h"
#include "support/MenuInput.h"
#include "support/MessageBoxAnswers.h"
#include "support/RunningProgram.h"
#include "support/ScopedProfile.h"
#include "support/ServedEpisode.h"
#include "support/SqlExec.h"
#include "support/TestEnvironment.h"
#include "support/WindowShot.h"
#include "transfers/Download.h"
#include "transfers/DownloadManager.h"
#include "transfers/LibraryItem.h"
#include "transfers/LibraryManager.h"
#include "ui/gui/lists/FeedItemListView.h"
#include "ui/gui/lists/LibraryListView.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/lists/FeedItemList.h"

using namespace quillet::test;

namespace {

class StoppedEpisodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server.Serve("/feed.xml", {.body = m_episode.Rss("Loopback Radio", "one", "Episode one"),
                                     .contentType = "text/xml"});
        m_feed = m_server.Url("/feed.xml");
        COnlineState::SetOverride(true); // the channel and its episode are on 127.0.0.1
        StartProgram();
    }
    void TearDown() override
    {
        StopProgram();
        COnlineState::SetOverride(std::nullopt);
    }

    // A start; the message boxes are answered Yes (and recorded).
    void StartProgram()
    {
        m_program = std::make_unique<RunningProgram>();
        ASSERT_TRUE(m_program->Start());
        ASSERT_TRUE(m_program->Finish());
        m_boxes = std::make_shared<MessageBoxAnswers>(GetMainWindowSink(), IDYES);
        SetMainWindowSink(m_boxes);
    }
    // File > Exit.
    void StopProgram()
    {
        if (!m_program)
            return;
        if (m_boxes && GetMainWindowSink() == m_boxes)
            SetMainWindowSink(m_boxes->Inner());
        m_program->Stop();
        m_program.reset();
    }
    CQLTDoc& Doc() { return *m_program->Doc(); }
    CMainFrame* Frame() { return m_program->Frame(); }
    CFeedItemListView* ItemList() { return dynamic_cast<CFeedItemListView*>(Frame()->GetPaneView(PANE_ID_CONTENT)); }
    CLibraryListView* Library() { return dynamic_cast<CLibraryListView*>(Frame()->GetPaneView(PANE_ID_CONTENT)); }
    CDownload* Download() { return Doc().GetDownloadManager().LookupDownload(GetThreadDatabase(), m_episode.Url(), false); }
    int32_t LibraryRows()
    {
        return QueryValue<int32_t>(GetThreadDatabase(), "SELECT COUNT(*) FROM Library WHERE EnclosureURL = ?", -1,
                                   m_episode.Url());
    }

    // The channel subscribed and refreshed: its item listed, with its download.
    bool Subscribe()
    {
        ExecSql(GetThreadDatabase(), "INSERT INTO Feed (FeedURL, FeedLink, Title, Flags) VALUES(?, ?, ?, ?)", m_feed,
                m_feed, std::string("Loopback Radio"), static_cast<int32_t>(FEED_SUBSCRIBED));
        Doc().RefreshFeed(m_feed, 1);
        return PumpUntil([&] { return Download() && Frame()->GetRefreshCount() == 0; }, 60000);
    }
    // The channel's item list, with the item's row shown.
    CFeedItemRecord* ShowItem()
    {
        Doc().SelectFeed(nullptr, m_feed);
        CFeedItemRecord* row = nullptr;
        PumpUntil([&] { return ItemList() && (row = ItemList()->FindItemRow(m_feed, "one")) != nullptr; }, 30000);
        return row;
    }
    // A click with the real pointer on the item's status cell (its download icon).
    bool ClickStatusCell()
    {
        CFeedItemRecord* row = ShowItem();
        if (!row) {
            ADD_FAILURE() << "the item list never showed the item";
            return false;
        }
        CXTPReportControlEx* ctrl = ItemList()->GetReportCtrl();
        wxDataViewColumn* status = nullptr;
        for (unsigned i = 0; i < ctrl->GetColumnCount(); ++i)
            if (ctrl->GetColumn(i)->GetModelColumn() == FEED_ITEM_COLUMN_STATUS)
                status = ctrl->GetColumn(i);
        if (!status) {
            ADD_FAILURE() << "no status column";
            return false;
        }
        Frame()->Raise();
        const wxDataViewItem at = CReportDataModel::ItemOf(row);
        wxRect rect;
        if (!PumpUntil([&] {
                rect = ctrl->GetItemRect(at, status);
                return ctrl->IsShownOnScreen() && rect.width > 1 && rect.height > 1;
            })) {
            ADD_FAILURE() << "the status cell is not shown";
            return false;
        }
        wxUIActionSimulator mouse;
        mouse.MouseMove(ctrl->GetMainWindow()->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2)));
        PumpFor(300);
        mouse.MouseClick();
        PumpFor(300);
        return true;
    }
    // A click with the real pointer on the tool bar's Stop.
    void ClickStop()
    {
        wxToolBar* bar = Frame()->GetToolBar();
        GtkWidget* handle = bar->GetHandle(); // the event box around the GTK tool bar
        if (!GTK_IS_TOOLBAR(handle))
            handle = gtk_bin_get_child(GTK_BIN(handle));
        GtkWidget* stop = GTK_WIDGET(gtk_toolbar_get_nth_item(GTK_TOOLBAR(handle), bar->GetToolPos(ID_STOP_TASKS)));
        Frame()->Raise();
        ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(stop); })) << "the bar shows Stop";
        wxUIActionSimulator mouse;
        mouse.MouseMove(ScreenMiddle(stop));
        PumpFor(300);
        mouse.MouseClick();
    }
    // The download's bytes reached `bytes` (the answer goes quiet there).
    bool Reached(int64_t bytes)
    {
        return PumpUntil([&] { return Download() && Download()->GetBytesDone() >= bytes; }, 60000);
    }
    // What the program did, for a failure: the download, the requests, the boxes, the log.
    std::string Record()
    {
        std::ostringstream record;
        if (CDownload* download = Download())
            record << "download state " << download->GetStateValue() << ", " << download->GetBytesDone() << " of "
                   << download->GetContentLength() << " bytes, error \"" << download->GetErrorText() << "\"\n";
        for (const auto& request : m_server.Requests())
            record << "request " << request.path << " Range: " << request.Header("Range") << "\n";
        for (const std::string& text : m_boxes->texts)
            record << "box: " << text << "\n";
        record << "log:\n" << ReadFile(GetLogFilePath());
        return record.str();
    }

    ScopedProfile m_profile; // a home of the test's own: a new database, settings and documents folder
    HttpTestServer m_server;
    ServedEpisode m_episode{m_server, "/m/one.mp3", 60};
    std::string m_feed;
    std::unique_ptr<RunningProgram> m_program;
    std::shared_ptr<MessageBoxAnswers> m_boxes;
};

TEST_F(StoppedEpisodeTest, AnEpisodeStoppedThenLeftByExitIsListedInTheLibraryWhenItsResumeCompletes)
{
    ASSERT_TRUE(Subscribe());
    const int64_t first = 96 * 1024, second = 192 * 1024; // of about 470 KiB

    // Downloaded from its status cell, and stopped with the tool bar's Stop: its part and its row go.
    m_episode.StallAfter(first);
    ASSERT_TRUE(ClickStatusCell());
    ASSERT_TRUE(Reached(first)) << Record();
    ClickStop();
    ASSERT_TRUE(PumpUntil([&] { return Download()->GetStateValue() == DS_CANCELLED && LibraryRows() == 0; }, 60000))
        << Record();

    // Downloaded again from its status cell, then File > Exit part-way.
    m_episode.StallAfter(second);
    ASSERT_TRUE(ClickStatusCell());
    ASSERT_TRUE(Reached(second)) << Record();
    StopProgram();

    // The next start: the transfer stored as stopped, no Library row. "Click to resume download"
    // resumes it where it was left, with no question.
    m_episode.ServeWhole();
    m_server.ClearRequests();
    StartProgram();
    EXPECT_EQ(QueryValue<int32_t>(GetThreadDatabase(), "SELECT Flags FROM Download WHERE DownloadURL = ?", -1,
                                  m_episode.Url()),
              DS_STOPPED);
    EXPECT_EQ(LibraryRows(), 0);
    ASSERT_TRUE(ClickStatusCell());
    ASSERT_TRUE(PumpUntil([&] { return Download() && Download()->GetStateValue() == DS_COMPLETE; }, 60000)) << Record();
    EXPECT_TRUE(m_boxes->texts.empty()) << Record();
    EXPECT_EQ(m_server.LastRequest(m_episode.Path()).Header("Range"), "bytes=" + std::to_string(second) + "-");
    std::vector<std::string> paths;
    Download()->GetFilePaths(paths);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_TRUE(ReadFile(paths[0]) == m_episode.Bytes()) << "the file is whole";

    // The Library lists it, with its row and what its file tells.
    std::vector<CLibraryItem*> items;
    ASSERT_TRUE(PumpUntil([&] {
        items.clear();
        return Doc().GetLibraryManager().GetItemsByEnclosure("one", m_episode.Url(), items) &&
               items[0]->GetDuration() > 0;
    }, 60000)) << Record();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(QueryValue<int64_t>(GetThreadDatabase(), "SELECT Duration FROM Library WHERE ItemID = ?", -1,
                                  items[0]->GetItemID()),
              60);
    Doc().SwitchPane(nullptr, PANE_LIBRARY);
    ASSERT_TRUE(PumpUntil([&] { return Library() && Library()->GetLibraryList().Find(items[0]); }, 30000))
        << "the Library lists the finished episode";
    EXPECT_EQ(LibraryRows(), 1);
    Frame()->Raise();
    PumpFor(1000);
    SaveScreenShot("StoppedEpisode-LibraryAfterResume.png");
}

} // namespace
