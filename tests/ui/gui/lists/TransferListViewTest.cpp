// The Transfers pane in the running program: a download started from the document appears, shows
// its progress and completes; queued and scheduled transfers are listed; Delete asks about complete
// transfers only and sends their files to the trash with their library rows (a file that cannot go
// there keeps its transfer and row, and is named); the layout survives
// the view; history shows what finished; thousands of rows come and go while their transfers change
// state on threads of their own.
#include <atomic>
#include <deque>
#include <filesystem>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "core/MessageBox.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "core/Sha1Digest.h"
#include "support/FakeDownload.h"
#include "support/MessageBoxAnswers.h"
#include "support/GuiPump.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "support/SqlExec.h"
#include "support/TransferEventRecord.h"
#include "support/UnwritableFolder.h"
#include "support/WindowShot.h"
#include "transfers/LibraryItem.h"
#include "transfers/DownloadManager.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/gui/lists/ReportRenderers.h"
#include "ui/gui/lists/TransferListView.h"
#include "ui/lists/ReportCells.h"

using namespace quillet::test;

namespace {

class TransferListViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_program.Start());
        ASSERT_TRUE(m_program.Finish());
        m_boxes = std::make_shared<MessageBoxAnswers>(GetMainWindowSink(), IDNO);
        SetMainWindowSink(m_boxes);
        // The user opens View > Transfers (unless the stored layout of an earlier run shows it).
        if (!m_program.Frame()->GetPaneManager().GetPane("pane2045").IsShown()) {
            wxCommandEvent toggle(wxEVT_MENU, ID_VIEW_TRANSFERS);
            m_program.Frame()->GetEventHandler()->ProcessEvent(toggle);
        }
        ASSERT_TRUE(PumpUntil([&] { return View() != nullptr; }));
        ASSERT_TRUE(m_program.Frame()->GetPaneManager().GetPane("pane2045").IsShown());
    }
    void TearDown() override
    {
        if (GetMainWindowSink() == m_boxes)
            SetMainWindowSink(m_boxes->Inner());
        m_program.Stop();
    }
    CTransferListView* View() const
    {
        return dynamic_cast<CTransferListView*>(m_program.Frame()->GetPaneView(PANE_ID_TRANSFERS));
    }
    CQLTDoc& Doc() { return *m_program.Doc(); }
    bool Listed(CDownload* download) const
    {
        auto shown = View()->GetShownTransfers();
        return std::find(shown.begin(), shown.end(), download) != shown.end();
    }
    // The transfers of the rows in the list's own sort (by the states their events gave them, a
    // state's rows in the order they came).
    std::vector<CDownload*> OwnOrder() const
    {
        std::vector<CDownload*> order;
        for (CReportRecord* record : View()->GetTransferList().GetTable().Sorted())
            order.push_back(static_cast<CTransferItemRecord*>(record)->GetDownload());
        return order;
    }
    // The status cell the control would draw for the transfer's row now.
    SReportCell StatusShown(CDownload* download)
    {
        wxVariant value;
        View()->GetModel()->GetValue(value, View()->ItemOfRecord(View()->GetTransferList().Find(download)),
                                     TRANSFER_COLUMN_STATUS);
        return static_cast<CReportCellData*>(value.GetData())->GetCell();
    }

    RunningProgram m_program;
    std::shared_ptr<MessageBoxAnswers> m_boxes;
    HttpTestServer m_server;
};

TEST_F(TransferListViewTest, ADownloadAppearsShowsProgressAndCompletes)
{
    // 400 KB in pieces of 8 KB every 40 ms. The window lists a transfer while it runs, as it hears of
    // it: one that ended before the window handled any of its events (a busy window on a loaded
    // machine) is rightly never listed with history off. So the server holds the second half back
    // until the test has seen the transfer listed with its progress.
    const std::string path = "/media/show.mp4";
    const std::string body(400 * 1024, 'v');
    m_server.Serve(path, {.body = body, .contentType = "video/mp4", .trickleBytes = 8192, .trickleIntervalMs = 40,
                          .holdAfter = 200 * 1024});
    const std::string url = m_server.Url(path);
    TransferEventRecord record(m_program, [&] { return View()->GetShownTransfers(); });
    CDownload* download = Doc().GetDownload(url);
    ASSERT_NE(download, nullptr);
    EXPECT_FALSE(Listed(download)) << "not active yet";

    ASSERT_TRUE(Doc().StartDownload(download));
    ASSERT_TRUE(PumpUntil([&] { return Listed(download); }))
        << "the running transfer is listed\n" << record.Describe(download);

    // While it runs, its status cell shows a bar with a percentage between the ends, and its size
    // cell the length.
    SReportCell status;
    std::string sizeShown;
    ASSERT_TRUE(PumpUntil([&] {
        if (const CTransferItemRecord* row = View()->GetTransferList().Find(download)) {
            sizeShown = row->GetCell(TRANSFER_COLUMN_SIZE).caption;
            status = StatusShown(download);
        }
        return status.progress && status.bar.done > 0 && status.bar.done < status.bar.total &&
               sizeShown == "400.00 Kb";
    })) << "progress was shown (status \"" << status.caption << "\", " << status.bar.done << " of " << status.bar.total
        << ", size \"" << sizeShown << "\")\n"
        << record.Describe(download);
    EXPECT_EQ(status.caption, "Downloading...");
    EXPECT_FALSE(status.bar.PercentText().empty());

    m_server.Release(path);
    ASSERT_TRUE(PumpUntil([&] { return download->GetStateValue() == DS_COMPLETE; }, 120000))
        << record.Describe(download);

    // Complete with history off: the row goes.
    ASSERT_TRUE(PumpUntil([&] { return !Listed(download); })) << "the complete transfer leaves the list\n"
                                                                 << record.Describe(download);

    // History on lists it again, with the complete icon.
    View()->DoCommand(ID_TRANSFER_SHOW_HISTORY);
    EXPECT_TRUE(View()->IsCommandChecked(ID_TRANSFER_SHOW_HISTORY));
    ASSERT_TRUE(Listed(download));
    EXPECT_EQ(StatusShown(download).icon, STATUS_ICON_COMPLETE);
    EXPECT_EQ(View()->GetTransferList().Find(download)->GetCell(TRANSFER_COLUMN_SIZE).caption, "400.00 Kb");
    View()->DoCommand(ID_TRANSFER_SHOW_HISTORY);
    EXPECT_FALSE(Listed(download));
}

TEST_F(TransferListViewTest, QueuedAndScheduledTransfersAreListedOnce)
{
    // Two transfers that the server holds keep both download workers busy: a third waits queued.
    m_server.Serve("/held/a.mp4", {.body = std::string(1000, 'a'), .contentType = "video/mp4", .stallAfter = 10});
    m_server.Serve("/held/a2.mp4", {.body = std::string(1000, 'a'), .contentType = "video/mp4", .stallAfter = 10});
    m_server.Serve("/held/b.mp4", {.body = std::string(1000, 'b'), .contentType = "video/mp4"});
    m_server.Serve("/held/c.mp4", {.body = std::string(1000, 'c'), .contentType = "video/mp4"});
    CDownload* running = Doc().GetDownload(m_server.Url("/held/a.mp4"));
    CDownload* running2 = Doc().GetDownload(m_server.Url("/held/a2.mp4"));
    CDownload* queued = Doc().GetDownload(m_server.Url("/held/b.mp4"));
    CDownload* scheduled = Doc().GetDownload(m_server.Url("/held/c.mp4"));
    ASSERT_TRUE(running && running2 && queued && scheduled);
    ASSERT_EQ(GetQLTApp()->GetSettings().GetInt("MaxDownloads", 2), 2);

    Doc().StartDownload(running);
    Doc().StartDownload(running2);
    ASSERT_TRUE(PumpUntil([&] {
        return running->GetStateValue() == DS_DOWNLOADING && running2->GetStateValue() == DS_DOWNLOADING;
    }));
    Doc().StartDownload(queued);
    ASSERT_TRUE(Doc().ScheduleEnclosureDownload(scheduled));
    ASSERT_TRUE(PumpUntil([&] { return Listed(running) && Listed(queued) && Listed(scheduled); }));
    EXPECT_EQ(queued->GetStateValue(), DS_QUEUED);
    EXPECT_EQ(StatusShown(queued).caption, "Queued for download");
    EXPECT_EQ(StatusShown(scheduled).caption, "Scheduled for download");
    EXPECT_EQ(View()->GetShownTransfers().size(), 4u) << "each once";

    // Resume is enabled for the scheduled one, not for the running one.
    View()->SelectTransfer(scheduled);
    EXPECT_TRUE(View()->IsCommandEnabled(ID_TRANSFER_RESUME));
    View()->SelectTransfer(running);
    EXPECT_FALSE(View()->IsCommandEnabled(ID_TRANSFER_RESUME));

    // Delete with only active transfers selected asks nothing and deletes nothing.
    View()->DoCommand(ID_TRANSFER_DELETE);
    EXPECT_TRUE(m_boxes->texts.empty());
    EXPECT_EQ(running->GetStateValue(), DS_DOWNLOADING);

    // Cancel takes it off the list (history off).
    View()->DoCommand(ID_TRANSFER_CANCEL);
    ASSERT_TRUE(PumpUntil([&] { return !Listed(running); }));
    Doc().CancelAllDownloads();
}

TEST_F(TransferListViewTest, DeleteSendsCompleteFilesToTheTrashWithTheirLibraryRows)
{
    // A channel item whose enclosure is downloaded into the library.
    const std::string feed = "http://shows.example/feed";
    m_server.Serve("/done/one.mp4", {.body = std::string(3000, '1'), .contentType = "video/mp4"});
    const std::string url = m_server.Url("/done/one.mp4");
    IBPP::Database db = GetThreadDatabase();
    ExecSql(db, "INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES(?, ?, 'Shows')", feed, feed);
    ExecSql(db, "INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, PubDate) "
                "VALUES(?, ?, 'g1', 'l', 'Episode', '2026-01-02 00:00:00')",
            MakeItemID(feed, "g1"), feed);
    ExecSql(db, "INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType) "
                "VALUES(?, ?, 'g1', ?, 'video/mp4')",
            MakeEnclosureID("g1", url), feed, url);
    ASSERT_TRUE(Doc().DownloadFeedEnclosures(feed));
    std::vector<CLibraryItem*> items;
    ASSERT_TRUE(Doc().GetFeedItemLibraryItems(feed, "g1", items));
    const std::string itemID = items.at(0)->GetItemID();
    CDownload* done = items.at(0)->GetDownload();
    ASSERT_NE(done, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return done->GetStateValue() == DS_COMPLETE; }, 60000));
    std::vector<std::string> paths;
    done->GetFilePaths(paths);
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_TRUE(std::filesystem::exists(paths[0]));
    ASSERT_TRUE(PumpUntil([&] { return QueryValue<int32_t>(db, "SELECT Flags FROM Library WHERE ItemID = ?", -1, itemID) >= 0; }));

    View()->DoCommand(ID_TRANSFER_SHOW_HISTORY);
    View()->SelectTransfer(done);
    ASSERT_EQ(View()->GetSelectedTransfers(), std::vector<CDownload*>{done});

    // No: nothing happens.
    m_boxes->answers = {IDNO};
    View()->DoCommand(ID_TRANSFER_DELETE);
    ASSERT_EQ(m_boxes->texts, std::vector<std::string>{"Send 1 selected media item(s) to Recycle Bin?"});
    EXPECT_TRUE(std::filesystem::exists(paths[0]));
    EXPECT_EQ(done->GetStateValue(), DS_COMPLETE);

    // Yes while the file's folder cannot be written: the file stays, and so do its library item, its
    // row and the transfer; one box names the file and the reason.
    {
        UnwritableFolder folder(std::filesystem::path(paths[0]).parent_path().string());
        ASSERT_TRUE(folder.Made());
        m_boxes->texts.clear();
        m_boxes->answers = {IDYES, IDOK};
        View()->DoCommand(ID_TRANSFER_DELETE);
        ASSERT_EQ(m_boxes->texts.size(), 2u);
        EXPECT_NE(m_boxes->texts[1].find(paths[0]), std::string::npos) << m_boxes->texts[1];
        EXPECT_TRUE(std::filesystem::exists(paths[0]));
        EXPECT_EQ(QueryValue<int32_t>(db, "SELECT Flags FROM Library WHERE ItemID = ?", -1, itemID), 0);
        std::vector<CLibraryItem*> kept;
        EXPECT_TRUE(Doc().GetFeedItemLibraryItems(feed, "g1", kept));
        EXPECT_EQ(done->GetStateValue(), DS_COMPLETE);
    }

    // Yes: the file goes to the trash, the library row is marked removed, the transfer is deleted.
    m_boxes->answers = {IDYES};
    View()->DoCommand(ID_TRANSFER_DELETE);
    EXPECT_FALSE(std::filesystem::exists(paths[0])) << "the file went to the trash";
    EXPECT_EQ(QueryValue<int32_t>(db, "SELECT Flags FROM Library WHERE ItemID = ?", -1, itemID) & LIF_DELETED,
              LIF_DELETED);
    std::vector<CLibraryItem*> left;
    EXPECT_FALSE(Doc().GetFeedItemLibraryItems(feed, "g1", left)) << "the library item went with it";
    EXPECT_EQ(done->GetStateValue(), DS_DELETED);
    ASSERT_TRUE(PumpUntil([&] { return StatusShown(done).icon == STATUS_ICON_DELETED; }));
}

// Every caption of a transfer's status shows whole: the column is at least as wide as the longest in
// the list's font, also when an earlier run stored it narrower.
TEST_F(TransferListViewTest, TheStatusColumnHoldsItsLongestCaption)
{
    CXTPReportControlEx* ctrl = View()->GetReportCtrl();
    ASSERT_EQ(CXTPReportViewEx::ItemIndexOf(ctrl->GetColumn(0)), TRANSFER_COLUMN_STATUS);
    ctrl->GetColumn(0)->SetWidth(ctrl->FromDIP(110));
    ASSERT_TRUE(m_program.Frame()->SetPaneView(PANE_ID_TRANSFERS, new CTransferListView));
    m_server.Serve("/held/s.mp4", {.body = std::string(1000, 's'), .contentType = "video/mp4", .stallAfter = 10});
    CDownload* download = Doc().GetDownload(m_server.Url("/held/s.mp4"));
    ASSERT_NE(download, nullptr);
    Doc().StartDownload(download);
    ASSERT_TRUE(PumpUntil([&] { return Listed(download); }));
    ctrl = View()->GetReportCtrl();
    const wxDataViewItem row = View()->ItemOfRecord(View()->GetTransferList().Find(download));
    wxRect cell;
    ASSERT_TRUE(PumpUntil([&] {
        cell = ctrl->GetItemRect(row, ctrl->GetColumn(0));
        return cell.width > 0;
    }));
    for (const std::string& caption : DownloadStatusCaptions())
        EXPECT_GE(cell.width, 16 + ctrl->GetTextExtent(wxString::FromUTF8(caption)).GetWidth()) << caption;
    Doc().CancelAllDownloads();
}

TEST_F(TransferListViewTest, TheLayoutIsStoredWhenTheViewGoes)
{
    CXTPReportControlEx* ctrl = View()->GetReportCtrl();
    ASSERT_EQ(ctrl->GetColumnCount(), 6u);
    ctrl->GetColumn(1)->SetWidth(ctrl->FromDIP(321));
    ctrl->GetColumn(3)->SetHidden(true);
    EXPECT_EQ(View()->GetCurrentLayout().columns[1].width, 321);
    // A new view in the pane: the old one stores its layout, the new one loads it.
    ASSERT_TRUE(m_program.Frame()->SetPaneView(PANE_ID_TRANSFERS, new CTransferListView));
    SReportLayout loaded = View()->GetCurrentLayout();
    ASSERT_EQ(loaded.columns.size(), 6u);
    EXPECT_EQ(loaded.columns[1].itemIndex, TRANSFER_COLUMN_URL);
    EXPECT_EQ(loaded.columns[1].width, 321);
    EXPECT_FALSE(loaded.columns[3].visible);
    EXPECT_TRUE(loaded.columns[2].visible);
    EXPECT_TRUE(View()->GetReportCtrl()->GetColumn(3)->IsHidden());
}

TEST_F(TransferListViewTest, ThousandsOfRowsComeAndGoWhileTheirTransfersChangeStateOnOtherThreads)
{
    // Transfers change state on their workers while the window handles the events of others: here a
    // thread moves every transfer from one active state to another all along, as the rows are added
    // (the control puts each new row in the order of the Status column), refreshed and taken out.
    constexpr int kTransfers = 3000;
    std::vector<std::unique_ptr<FakeDownload>> downloads;
    for (int i = 0; i < kTransfers; ++i)
        downloads.push_back(
            std::make_unique<FakeDownload>(DS_QUEUED, "http://127.0.0.1/burst/" + std::to_string(i) + ".mp3"));
    auto listed = [&] {
        size_t count = 0;
        for (CDownload* shown : View()->GetShownTransfers())
            count += std::any_of(downloads.begin(), downloads.end(), [&](auto& d) { return d.get() == shown; });
        return count;
    };
    std::atomic<bool> stop{false};
    std::thread workers([&] {
        const int active[] = {DS_DOWNLOADING, DS_CONNECTING, DS_QUEUED, DS_STOPPED};
        std::minstd_rand random(7);
        while (!stop)
            for (auto& download : downloads)
                download->SetState(active[random() % 4]);
    });
    // The rows shown are in the list's own order throughout (the states the events gave them, not
    // those the workers change meanwhile).
    int outOfOrder = 0;
    auto check = [&](size_t i) {
        if (i % 250 == 0 && View()->GetShownTransfers() != OwnOrder())
            ++outOfOrder;
    };
    for (size_t i = 0; i < downloads.size(); ++i) {
        View()->OnHint(NOTIFY_DOWNLOAD_QUEUED, downloads[i].get());
        check(i);
    }
    for (size_t i = 0; i < downloads.size(); ++i) {
        View()->OnHint(NOTIFY_DOWNLOAD_CHANGED, downloads[i].get());
        check(i);
    }
    stop = true;
    workers.join();
    EXPECT_EQ(outOfOrder, 0) << "looks at the rows out of the list's order";
    EXPECT_EQ(View()->GetShownTransfers(), OwnOrder());
    EXPECT_EQ(listed(), static_cast<size_t>(kTransfers));
    for (auto& download : downloads) {
        download->SetState(DS_COMPLETE);
        View()->OnHint(NOTIFY_DOWNLOAD_COMPLETE, download.get());
    }
    EXPECT_EQ(listed(), 0u);
    PumpFor(100);
}

} // namespace

namespace {

// A row whose transfer changes state moves to the place the list's sort gives it, at its event: three
// queued transfers, the last of which starts; then one that starts and one queued are added. The
// Transfers pane as a person sees it then is saved with QUILLET_SCREENSHOT_DIR set
// (transfer-list-moved-rows.png).
TEST_F(TransferListViewTest, ARowWhoseStateChangesMovesToItsPlace)
{
    FakeDownload a(DS_QUEUED, "http://127.0.0.1/show/a.mp4"), b(DS_QUEUED, "http://127.0.0.1/show/b.mp4"),
        c(DS_QUEUED, "http://127.0.0.1/show/c.mp4"), d(DS_DOWNLOADING, "http://127.0.0.1/show/d.mp4"),
        e(DS_QUEUED, "http://127.0.0.1/show/e.mp4");
    c.length = d.length = 1000000;
    c.done = 650000;
    d.done = 400000;
    struct Step {
        const char* what;
        FakeDownload* download;
        int state;
        unsigned hint;
        std::vector<CDownload*> shown;
    };
    const Step steps[] = {
        {"a queued", &a, DS_QUEUED, NOTIFY_DOWNLOAD_QUEUED, {&a}},
        {"b queued", &b, DS_QUEUED, NOTIFY_DOWNLOAD_QUEUED, {&a, &b}},
        {"c queued", &c, DS_QUEUED, NOTIFY_DOWNLOAD_QUEUED, {&a, &b, &c}},
        {"c starts", &c, DS_DOWNLOADING, NOTIFY_DOWNLOAD_STARTED, {&c, &a, &b}},
        {"d starts", &d, DS_DOWNLOADING, NOTIFY_DOWNLOAD_STARTED, {&c, &d, &a, &b}},
        {"e queued", &e, DS_QUEUED, NOTIFY_DOWNLOAD_QUEUED, {&c, &d, &a, &b, &e}},
        {"a stopped", &a, DS_STOPPED, NOTIFY_DOWNLOAD_SUSPENDED, {&c, &d, &b, &e, &a}},
        {"c queued again", &c, DS_QUEUED, NOTIFY_DOWNLOAD_QUEUED, {&d, &b, &c, &e, &a}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.download->SetState(step.state);
        View()->OnHint(step.hint, step.download);
        EXPECT_EQ(View()->GetShownTransfers(), step.shown);
        EXPECT_EQ(View()->GetShownTransfers(), OwnOrder());
    }

    c.SetState(DS_DOWNLOADING);
    View()->OnHint(NOTIFY_DOWNLOAD_STARTED, &c);
    ASSERT_EQ(View()->GetShownTransfers(), (std::vector<CDownload*>{&c, &d, &b, &e, &a}));
    m_program.Frame()->Raise();
    CXTPReportControlEx* ctrl = View()->GetReportCtrl();
    ASSERT_TRUE(PumpUntil([&] {
        return ctrl->IsShownOnScreen() && ctrl->GetItemRect(View()->ItemOfRecord(View()->GetTransferList().Find(&a)),
                                                            ctrl->GetColumn(0)).height > 0;
    }));
    PumpFor(300);
    SaveWindowShot(ctrl, "transfer-list-moved-rows.png");
    // The view lets go of the rows before the test's transfers go.
    for (FakeDownload* download : {&a, &b, &c, &d, &e}) {
        download->SetState(DS_COMPLETE);
        View()->OnHint(NOTIFY_DOWNLOAD_COMPLETE, download);
    }
}

} // namespace
