// The transfer list with many transfers: building the Transfers pane's list of N transfers (default
// 5,000) and showing it drawn, beside the time to read the same rows from the Download table alone;
// then the same transfers queued one event at a time, as Download All of a big channel queues them,
// every second one started one at a time in the list sorted by status alone, the last queued first
// (each row goes from among the queued ones near the end of the list to the started ones at its
// start), and all completed one at a time (the time of an event at the start and at the end of each,
// which grows with the rows listed when a row's event costs the whole list).
// Runs the real program (its first and second start-up halves) on a throw-away profile, offline, on
// the display of $DISPLAY (or a virtual one of its own).
//
// Usage: build/bench/bench_TransferListGuiBench [transfers]
#include <algorithm>
#include <stdexcept>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <wx/app.h>
#include <wx/dataview.h>

#include "bench/WindowBench.h"
#include "core/MainWindowMessages.h"
#include "core/QLTDatabase.h"
#include "platform/OnlineState.h"
#include "support/RunningProgram.h"
#include "support/TestEnvironment.h"
#include "transfers/Download.h"
#include "transfers/DownloadManager.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/gui/lists/TransferListView.h"

using namespace quillet::test;
using namespace quillet::bench;

namespace {

int g_count = 5000;

void Run()
{
    COnlineState::SetOverride(false); // no probes of the made-up addresses
    RunningProgram program;
    if (!program.Start() || !program.Finish()) {
        throw std::runtime_error("the program did not start");
    }
    CQLTDoc& doc = *program.Doc();
    IBPP::Database db = GetThreadDatabase();
    {
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        CDownloadRowWrites writes;
        for (int i = 0; i < g_count; ++i) {
            CDownload* download = doc.GetDownloadManager().GetDownload(
                db, tr, "http://media.example/show/episode-" + std::to_string(i) + ".mp4", true, &writes);
            download->SetContentLength(1000000 + i);
            download->SetState(i % 3 == 0 ? DS_QUEUED : DS_STOPPED); // listed: active, not running
            doc.GetDownloadManager().SaveDownload(db, tr, download, &writes);
        }
        tr->Commit();
        doc.GetDownloadManager().ConfirmRows(writes);
    }

    // The rows from the database alone.
    auto start = Clock::now();
    int rows = 0;
    {
        IBPP::Transaction tr = NewReadTransaction(db);
        tr->Start();
        IBPP::Statement st = NewStatement(db, tr);
        st->Prepare("SELECT DownloadURL, ContentType, ContentLength, Flags, ErrorMessage, TimeStarted, TimeCompleted "
                    "FROM Download");
        st->Execute();
        std::string url, type, error;
        int64_t length = 0;
        int32_t flags = 0;
        while (st->Fetch()) {
            st->Get(1, url);
            st->Get(2, type);
            st->Get(3, length);
            st->Get(4, flags);
            ++rows;
        }
        tr->Commit();
    }
    const double readMs = Ms(start);

    // The list: made, filled from the document, shown in its pane and drawn.
    CMainFrame* frame = program.Frame();
    frame->GetPaneManager().GetPane("pane2045").Show();
    frame->GetPaneManager().Update();
    start = Clock::now();
    frame->SetPaneView(PANE_ID_TRANSFERS, new CTransferListView);
    auto* view = dynamic_cast<CTransferListView*>(frame->GetPaneView(PANE_ID_TRANSFERS));
    const double builtMs = Ms(start);
    view->GetReportCtrl()->Refresh();
    view->GetReportCtrl()->Update();
    wxTheApp->Yield(true);
    const double shownMs = Ms(start);
    const size_t listed = view->GetTransferList().GetTable().GetCount();

    // A sort by another column, as a click on its header does.
    start = Clock::now();
    view->GetReportCtrl()->GetColumn(1)->SetSortOrder(false);
    view->GetModel()->Resort();
    view->GetReportCtrl()->Update();
    wxTheApp->Yield(true);
    const double sortMs = Ms(start);

    // One event a transfer: each queued, then each complete (history off: its row goes), as the
    // window's handling of Download All's events does.
    std::vector<CDownload*> all;
    doc.GetDownloadManager().GetAllDownloads(all);
    for (CDownload* download : all)
        download->SetState(DS_COMPLETE);
    frame->SetPaneView(PANE_ID_TRANSFERS, new CTransferListView);
    view = dynamic_cast<CTransferListView*>(frame->GetPaneView(PANE_ID_TRANSFERS));
    wxTheApp->Yield(true);
    auto events = [&](const std::vector<CDownload*>& downloads, int state, unsigned hint, double& firstMs,
                      double& lastMs) {
        const size_t tenth = std::max<size_t>(1, downloads.size() / 10);
        const Clock::time_point begin = Clock::now();
        Clock::time_point mark = begin;
        for (size_t i = 0; i < downloads.size(); ++i) {
            if (i == tenth)
                firstMs = Ms(mark) / static_cast<double>(tenth);
            if (i == downloads.size() - tenth)
                mark = Clock::now();
            downloads[i]->SetState(state);
            view->OnHint(hint, downloads[i]);
        }
        lastMs = Ms(mark) / static_cast<double>(tenth);
        return Ms(begin);
    };
    double queuedFirst = 0, queuedLast = 0, startedFirst = 0, startedLast = 0, completeFirst = 0, completeLast = 0;
    const double queuedMs = events(all, DS_QUEUED, NOTIFY_DOWNLOAD_QUEUED, queuedFirst, queuedLast);
    const size_t queuedListed = view->GetTransferList().GetTable().GetCount();
    // The list's built-in layout again: sorted by status alone, a state's rows in the order they came.
    // Every second transfer starts, the last first: each row goes from the queued ones near the end
    // to the started ones at the start.
    view->ApplyLayout(DefaultReportLayout(CTransferList::Columns(), CTransferList::DefaultSort()));
    wxTheApp->Yield(true);
    std::vector<CDownload*> starting, waiting;
    for (size_t i = 0; i < all.size(); ++i)
        (i % 2 ? starting : waiting).push_back(all[i]);
    std::vector<CDownload*> inOrder = starting;
    inOrder.insert(inOrder.end(), waiting.begin(), waiting.end());
    std::reverse(starting.begin(), starting.end());
    const double startedMs = events(starting, DS_DOWNLOADING, NOTIFY_DOWNLOAD_STARTED, startedFirst, startedLast);
    const bool startedInOrder = view->GetShownTransfers() == inOrder;
    const double completeMs = events(all, DS_COMPLETE, NOTIFY_DOWNLOAD_COMPLETE, completeFirst, completeLast);
    const size_t completeListed = view->GetTransferList().GetTable().GetCount();

    std::printf("transfers: %d (rows read: %d, listed: %zu)\n", g_count, rows, listed);
    if (rows != g_count || listed != static_cast<size_t>(g_count))
        Fail("the read or the list did not hold the " + std::to_string(g_count) + " transfers");
    std::printf("read the Download rows alone:      %8.1f ms\n", readMs);
    std::printf("build the transfer list:           %8.1f ms  (%.1f x the read)\n", builtMs, builtMs / readMs);
    std::printf("build and show it drawn:           %8.1f ms  (%.1f x the read)\n", shownMs, shownMs / readMs);
    std::printf("sort it by URL, descending:        %8.1f ms\n", sortMs);
    std::printf("queued one event at a time:        %8.1f ms  (an event: %.3f ms for the first tenth, %.3f ms for "
                "the last)\n", queuedMs, queuedFirst, queuedLast);
    std::printf("half started one event at a time:  %8.1f ms  (an event: %.3f ms for the first tenth, %.3f ms for "
                "the last)\n", startedMs, startedFirst, startedLast);
    std::printf("completed one event at a time:     %8.1f ms  (an event: %.3f ms for the first tenth, %.3f ms for "
                "the last)\n", completeMs, completeFirst, completeLast);
    if (queuedListed != all.size() || completeListed != 0)
        Fail("the events left " + std::to_string(completeListed) + " rows (" + std::to_string(queuedListed) +
             " once queued)");
    if (!startedInOrder)
        Fail("the started transfers' rows were not in the list's order");
    program.Stop();
}

} // namespace

int main(int argc, char** argv)
{
    return RunWindowBench(argc, argv, {{"transfers", 1, &g_count}}, Run);
}
