// Seven transfers at once in the running program, started as a user starts a URL (the download
// question answered with OK): four that complete, one the server answers with 500, one the server
// cuts off, one whose port refuses the connection. The start-up script's transfer-complete handler
// opens a page in a modal dialog, whose loop runs the window's events while the handler waits: the
// events of the other transfers come in between, out of their order. Once every transfer has ended,
// the status bar says "Transfers: 0", Stop is disabled and the Transfers pane is empty.
#include <filesystem>

#include <gtest/gtest.h>
#include <wx/toolbar.h>

#include "core/MessageBox.h"
#include "ui/gui/controls/NotifyPopups.h"
#include "core/gui/QLTDialog.h"
#include "platform/Folders.h"
#include "support/HttpTestServer.h"
#include "support/MessageBoxAnswers.h"
#include "support/RunningProgram.h"
#include "support/TestEnvironment.h"
#include "support/TransferEventRecord.h"
#include "support/WindowShot.h"
#include "transfers/Download.h"
#include "ui/gui/lists/TransferListView.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

fs::path ScriptFile() { return fs::path(CFolders::GetAppDataFolder()) / "Quillet.lua"; }

// Closes each script dialog a moment after it is up (its modal loop handles the window's events
// meanwhile), the one on top first, as the user would with its close box; counts them.
class DialogCloser {
public:
    DialogCloser()
    {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            // The newest is the one on top, whose loop runs: a handler may open one while another's
            // loop runs.
            CQLTDialog* top = nullptr;
            for (wxWindow* window : wxTopLevelWindows)
                if (auto* dialog = dynamic_cast<CQLTDialog*>(window); dialog && dialog->IsModal())
                    top = dialog;
            if (!top || ++m_ticks < 6)
                return; // up for about 300 ms
            m_ticks = 0;
            ++closed;
            top->EndModal(wxID_CANCEL);
        });
        m_timer.Start(50);
    }
    int closed = 0;

private:
    wxTimer m_timer;
    int m_ticks = 0;
};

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

    WriteFile(ScriptFile(), "completed = 0\n"
                            "function Quillet_OnTransferComplete(url, file)\n"
                            "  completed = completed + 1\n"
                            "  Quillet.ShowDialog('" + server.Url("/page.html") + "')\n"
                            "end\n");
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    auto boxes = std::make_shared<MessageBoxAnswers>(GetMainWindowSink(), IDOK);
    SetMainWindowSink(boxes);
    CMainFrame* frame = program.Frame();
    // The user opens View > Transfers (unless the stored layout shows it).
    if (!frame->GetPaneManager().GetPane("pane2045").IsShown()) {
        wxCommandEvent toggle(wxEVT_MENU, ID_VIEW_TRANSFERS);
        frame->GetEventHandler()->ProcessEvent(toggle);
    }
    // The pane's view (showing the pane may make a new one).
    auto shown = [&] {
        auto* view = dynamic_cast<CTransferListView*>(frame->GetPaneView(PANE_ID_TRANSFERS));
        return view ? view->GetShownTransfers() : std::vector<CDownload*>{};
    };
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
