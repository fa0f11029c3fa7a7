// Transfers under a start-up script whose transfer-complete handler opens a page in a modal dialog,
// whose loop runs the window's events while the handler waits: the events of the other transfers
// come in between, out of their order.
// - Seven transfers at once, started as a user starts a URL (the download question answered with
//   OK): four that complete, one the server answers with 500, one the server cuts off, one whose port
//   refuses the connection. Once every transfer has ended, the status bar says "Transfers: 0", Stop is
//   disabled and the Transfers pane is empty.
// - A channel's four enclosures downloaded with the dialogs left open: the item list's rows and the
//   Transfers pane reach the end of each transfer while the dialogs are up, not when they close.
#include <filesystem>

#include <gtest/gtest.h>
#include <wx/toolbar.h>

#include "channels/Feed.h"
#include "core/MessageBox.h"
#include "core/QLTDatabase.h"
#include "ui/gui/controls/NotifyPopups.h"
#include "core/gui/QLTDialog.h"
#include "platform/Folders.h"
#include "support/HttpTestServer.h"
#include "support/MessageBoxAnswers.h"
#include "support/RunningProgram.h"
#include "support/ScopedProfile.h"
#include "support/SqlExec.h"
#include "support/TestEnvironment.h"
#include "support/TransferEventRecord.h"
#include "support/WindowShot.h"
#include "transfers/Download.h"
#include "ui/gui/lists/FeedItemListView.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/gui/lists/ReportRenderers.h"
#include "ui/gui/lists/TransferListView.h"
#include "ui/lists/ReportCells.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

fs::path ScriptFile() { return fs::path(CFolders::GetAppDataFolder()) / "Quillet.lua"; }

// Closes each script dialog a moment after it is up (its modal loop handles the window's events
// meanwhile), the one on top first, as the user would with its close box; counts them. With `when`,
// a dialog is closed only once `when(open dialogs)` says so: the check runs inside the dialogs' loops,
// where the test's own waits cannot run.
class DialogCloser {
public:
    explicit DialogCloser(std::function<bool(int)> when = nullptr) : m_when(std::move(when))
    {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            // The newest is the one on top, whose loop runs: a handler may open one while another's
            // loop runs.
            CQLTDialog* top = nullptr;
            int open = 0;
            for (wxWindow* window : wxTopLevelWindows)
                if (auto* dialog = dynamic_cast<CQLTDialog*>(window); dialog && dialog->IsModal()) {
                    top = dialog;
                    ++open;
                }
            if (!top || ++m_ticks < 6)
                return; // up for about 300 ms
            if (m_when && !m_when(open))
                return;
            m_ticks = 0;
            ++closed;
            top->EndModal(wxID_CANCEL);
        });
        m_timer.Start(50);
    }
    int closed = 0;

private:
    std::function<bool(int)> m_when;
    wxTimer m_timer;
    int m_ticks = 0;
};

// The script whose transfer-complete handler counts in `completed` and opens the page in a dialog.
void WriteDialogScript(const std::string& page)
{
    WriteFile(ScriptFile(), "completed = 0\n"
                            "function Quillet_OnTransferComplete(url, file)\n"
                            "  completed = completed + 1\n"
                            "  Quillet.ShowDialog('" + page + "')\n"
                            "end\n");
}

// Shows View > Transfers (unless the stored layout shows it) and returns its rows' reader.
std::function<std::vector<CDownload*>()> ShowTransfers(CMainFrame* frame)
{
    if (!frame->GetPaneManager().GetPane("pane2045").IsShown()) {
        wxCommandEvent toggle(wxEVT_MENU, ID_VIEW_TRANSFERS);
        frame->GetEventHandler()->ProcessEvent(toggle);
    }
    // The pane's view (showing the pane may make a new one).
    return [frame] {
        auto* view = dynamic_cast<CTransferListView*>(frame->GetPaneView(PANE_ID_TRANSFERS));
        return view ? view->GetShownTransfers() : std::vector<CDownload*>{};
    };
}

} // namespace

TEST(TransferCountInputTest, SevenMixedTransfersEndWithTheCountAtZeroAndStopDisabled)
{
    HttpTestServer server;
    server.Serve("/page.html", {.body = "<html><body>Transfer done</body></html>", .contentType = "text/html"});
    std::vector<std::string> good;
    for (int i = 1; i <= 4; ++i) {
        const std::string path = "/good" + std::to_string(i) + ".mp4";
        server.Serve(path, {.body = std::string(96 * 1024, static_cast<char>('0' + i)), .contentType = "video/mp4",
                            .trickleBytes = 16 * 1024, .trickleIntervalMs = 30});
        good.push_back(server.Url(path));
    }
    server.Serve("/fails.mp4", {.status = 500, .body = "server error", .contentType = "text/plain"});
    // Says 64 KB, sends 10 KB, then closes the connection.
    server.Serve("/cut.mp4", {.handler = [](const httplib::Request&, httplib::Response& res) {
                     res.set_content_provider(64 * 1024, "video/mp4", [](size_t offset, size_t, httplib::DataSink& sink) {
                         if (offset > 0)
                             return false;
                         const std::string piece(10 * 1024, 'c');
                         sink.write(piece.data(), piece.size());
                         return true;
                     });
                 }});
    const std::string refused = "http://127.0.0.1:" + std::to_string(HttpTestServer::DeadPort()) + "/refused.mp4";
    std::vector<std::string> urls = good;
    urls.insert(urls.begin() + 1, server.Url("/fails.mp4"));
    urls.insert(urls.begin() + 3, server.Url("/cut.mp4"));
    urls.insert(urls.begin() + 5, refused);

    WriteDialogScript(server.Url("/page.html"));
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    auto boxes = std::make_shared<MessageBoxAnswers>(GetMainWindowSink(), IDOK);
    SetMainWindowSink(boxes);
    CMainFrame* frame = program.Frame();
    // The user opens View > Transfers.
    auto shown = ShowTransfers(frame);
    ASSERT_TRUE(PumpUntil([&] { return frame->GetPaneView(PANE_ID_TRANSFERS) != nullptr; }));
    TransferEventRecord record(program, shown);
    DialogCloser closer;

    // The user starts the seven, one after another.
    for (const std::string& url : urls)
        EXPECT_TRUE(program.Doc()->DownloadURL(url)) << url;
    std::vector<CDownload*> downloads;
    program.Doc()->GetAllDownloads(downloads);
    auto ended = [&] {
        int count = 0;
        for (CDownload* download : downloads)
            if (download->GetStateValue() == DS_COMPLETE || download->GetStateValue() == DS_ERROR)
                ++count;
        return count;
    };
    auto completed = [&] { return program.Doc()->GetScriptHost().GetGlobalText("completed").value_or(""); };
    auto stopEnabled = [&] { return frame->GetToolBar()->GetToolEnabled(ID_STOP_TASKS); };
    ASSERT_EQ(downloads.size(), 7u);

    // All end: four complete (the handler ran for each), three fail; the window has handled what
    // they sent, the last dialog is closed.
    ASSERT_TRUE(PumpUntil([&] {
        return ended() == 7 && completed() == "4" && closer.closed == 4 && frame->GetTransferCount() == 0;
    }, 120000)) << ended() << " ended, handler ran " << completed() << " times, " << closer.closed
                << " dialogs closed, status bar \"" << frame->GetTransferPaneText() << "\"\n"
                << record.Describe();
    // Whatever is still on its way changes nothing.
    PumpFor(1500);
    for (CDownload* download : downloads) {
        const bool fails = download->GetURL().find("/good") == std::string::npos;
        EXPECT_EQ(download->GetStateValue(), fails ? DS_ERROR : DS_COMPLETE) << download->GetURL();
    }
    EXPECT_EQ(frame->GetTransferCount(), 0) << record.Describe();
    EXPECT_EQ(frame->GetTransferPaneText(), "Transfers: 0");
    EXPECT_FALSE(stopEnabled());
    EXPECT_TRUE(shown().empty()) << record.Describe();
    EXPECT_EQ(boxes->texts.size(), 7u) << "one question for each URL, nothing else";
    // The picture once the last completion's popup has gone from over the status bar.
    EXPECT_TRUE(PumpUntil([&] {
        wxWindow* popup = frame->GetDownloadPopup().GetPopupWindow();
        return !popup || !popup->IsShown();
    }, 60000));
    frame->Refresh();
    frame->Update();
    SaveWindowShot(frame, "transfers-after-seven.png");

    SetMainWindowSink(boxes->Inner());
    program.Stop();
    fs::remove(ScriptFile());
}

TEST(TransferCountInputTest, WithTheScriptsDialogsOpenTheListsFollowTheirTransfersToTheEnd)
{
    ScopedProfile profile; // the downloads of the test before stay with it
    HttpTestServer server;
    server.Serve("/page.html", {.body = "<html><body>Transfer done</body></html>", .contentType = "text/html"});
    // A channel of four items, each with a file sent in pieces (about 200 ms each).
    std::string rss = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Loopback Radio</title>"
                      "<link>http://l/</link>";
    const std::vector<std::string> guids = {"one", "two", "three", "four"};
    for (size_t i = 0; i < guids.size(); ++i) {
        const std::string path = "/m/" + guids[i] + ".mp4";
        server.Serve(path, {.body = std::string(96 * 1024, static_cast<char>('a' + i)), .contentType = "video/mp4",
                            .trickleBytes = 16 * 1024, .trickleIntervalMs = 30});
        rss += "<item><title>Show " + guids[i] + "</title><guid>" + guids[i] + "</guid><pubDate>Mon, 0" +
               std::to_string(i + 1) + " Jun 2026 10:00:00 GMT</pubDate><enclosure url=\"" + server.Url(path) +
               "\" length=\"98304\" type=\"video/mp4\"/></item>";
    }
    server.Serve("/feed.xml", {.body = rss + "</channel></rss>", .contentType = "text/xml"});
    const std::string url = server.Url("/feed.xml");
    WriteDialogScript(server.Url("/page.html"));

    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    auto boxes = std::make_shared<MessageBoxAnswers>(GetMainWindowSink(), IDOK);
    SetMainWindowSink(boxes);
    CMainFrame* frame = program.Frame();
    CQLTDoc& doc = *program.Doc();
    ExecSql(GetThreadDatabase(), "INSERT INTO Feed (FeedURL, FeedLink, Title, Flags) VALUES(?, ?, ?, ?)", url, url,
            std::string("Loopback Radio"), static_cast<int32_t>(FEED_SUBSCRIBED));
    doc.RefreshFeed(url, 1);
    ASSERT_TRUE(PumpUntil([&] {
        return QueryValue<int32_t>(GetThreadDatabase(), "SELECT COUNT(*) FROM Item WHERE FeedURL = ?", 0, url) == 4;
    }));
    // The channel's items listed, and the Transfers pane open.
    doc.SelectFeed(nullptr, url);
    auto* items = dynamic_cast<CFeedItemListView*>(frame->GetPaneView(PANE_ID_CONTENT));
    ASSERT_NE(items, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return items->GetShownURL() == url; }));
    auto shown = ShowTransfers(frame);
    ASSERT_TRUE(PumpUntil([&] { return frame->GetPaneView(PANE_ID_TRANSFERS) != nullptr; }));
    std::vector<CDownload*> downloads;
    for (const std::string& guid : guids) {
        CFeedItemRecord* row = items->FindItemRow(url, guid);
        ASSERT_NE(row, nullptr) << guid;
        downloads.push_back(CFeedItemList::RowDownload(row));
        ASSERT_NE(downloads.back(), nullptr) << guid;
    }
    TransferEventRecord record(program, shown);
    for (size_t i = 0; i < guids.size(); ++i)
        record.Name(downloads[i], guids[i]);

    // What the item list's status cells show: "one Downloading 62.5%; two Complete; ...".
    auto statusCell = [&](const std::string& guid) {
        wxVariant value;
        items->GetModel()->GetValue(value, CReportDataModel::ItemOf(items->FindItemRow(url, guid)),
                                    FEED_ITEM_COLUMN_STATUS);
        return static_cast<CReportCellData*>(value.GetData())->GetCell();
    };
    auto rowsText = [&] {
        std::string text;
        for (const std::string& guid : guids) {
            const SReportCell cell = statusCell(guid);
            text += (text.empty() ? "" : "; ") + guid + " " + cell.caption +
                    (cell.progress ? " " + cell.bar.PercentText() : std::string());
        }
        return text;
    };
    auto completed = [&] { return doc.GetScriptHost().GetGlobalText("completed").value_or(""); };
    auto allComplete = [&] {
        return std::all_of(downloads.begin(), downloads.end(),
                           [](CDownload* download) { return download->GetStateValue() == DS_COMPLETE; });
    };
    // The lists have followed every transfer to its end: each row shows it complete, none is listed
    // in Transfers.
    auto followed = [&] {
        return allComplete() && shown().empty() && std::all_of(guids.begin(), guids.end(), [&](const std::string& guid) {
                   return statusCell(guid).icon == STATUS_ICON_COMPLETE;
               });
    };

    // The dialogs stay up until the lists have followed with all four up (checked inside their
    // loops), or until the lists have had 10 s more after the last transfer ended.
    std::string handlersWhenFollowed, seenWhenGivenUp;
    wxLongLong lastEnded = 0, followedAt = 0;
    bool closing = false;
    DialogCloser closer([&](int open) {
        const wxLongLong now = wxGetLocalTimeMillis();
        if (closing)
            return true;
        if (followedAt == 0) {
            if (open == 4 && followed()) {
                followedAt = now;
                handlersWhenFollowed = completed();
                return false;
            }
            if (!allComplete())
                return false;
            if (lastEnded == 0)
                lastEnded = now;
            if (now - lastEnded < ScaledMs(10000))
                return false;
            seenWhenGivenUp = std::to_string(open) + " dialogs open; item list: " + rowsText() + "; status bar \"" +
                              frame->GetTransferPaneText() + "\"\n" + record.Describe();
            return closing = true;
        }
        // The picture once the dialog on top has drawn its page.
        if (now - followedAt < 1500)
            return false;
        SaveScreenShot("rows-complete-under-script-dialogs.png");
        return closing = true;
    });

    // The user downloads the channel's enclosures.
    ASSERT_TRUE(doc.DownloadFeedEnclosures(url));
    ASSERT_TRUE(PumpUntil([&] { return closer.closed == 4 && completed() == "4"; }, 120000))
        << closer.closed << " dialogs closed, handler ran " << completed() << " times\n" << record.Describe();
    EXPECT_EQ(seenWhenGivenUp, "") << "the lists did not follow while the dialogs were open";
    EXPECT_EQ(handlersWhenFollowed, "4") << "the lists followed with the four handlers' dialogs open";
    EXPECT_TRUE(followed()) << rowsText();
    EXPECT_EQ(frame->GetTransferPaneText(), "Transfers: 0");
    EXPECT_TRUE(boxes->texts.empty());

    SetMainWindowSink(boxes->Inner());
    program.Stop();
    fs::remove(ScriptFile());
}
