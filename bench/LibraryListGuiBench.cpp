// The library with many files: a user's profile (bench/LargeProfile.h) whose library holds N files
// (default 100,000; every item has its download and its file, with the descriptions and thumbnails
// the program stores), N / 100 channels unless told. Runs the real program in this process (both
// start-up halves), offline, on the display of $DISPLAY (or a virtual one of its own), and times
//   - the library manager's load of the rows, as the program wires it, beside the bare read of the
//     same rows with the same statement (every column read, blobs included); goal: within 2x;
//   - the library shown in the content pane: the list built, drawn, and every row measured by the
//     control (until this process is quiet);
//   - a sort by the title, and closing and opening every heading.
//
// Usage: build/bench/bench_LibraryListGuiBench [files [files-per-channel]]
#include <sys/resource.h>

// (a hundred files a channel unless told; one channel of all the files shows how the library's
// joins cope with a large channel)
#include <stdexcept>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <wx/app.h>
#include <wx/dataview.h>

#include "bench/LargeProfile.h"
#include "bench/WindowBench.h"
#include "core/QLTDatabase.h"
#include "platform/OnlineState.h"
#include "support/RunningProgram.h"
#include "support/TestEnvironment.h"
#include "transfers/LibraryItem.h"
#include "transfers/LibraryManager.h"
#include "ui/gui/lists/LibraryListView.h"
#include "ui/gui/lists/ReportDataModel.h"

using namespace quillet::test;
using namespace quillet::bench;

namespace {

int g_count = 100000;
int g_perChannel = 100;

// This process's processor time so far, in milliseconds.
double CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Pumps the window's events until this process is quiet: a half second in which it takes under 10%
// of a processor (its transfer thread's pass over every download each second included).
void PumpUntilQuiet()
{
    for (;;) {
        const auto start = Clock::now();
        const double cpu = CpuMs();
        while (Ms(start) < 500) {
            wxTheApp->Yield(true);
            wxMilliSleep(2);
        }
        if (CpuMs() - cpu < 50)
            return;
    }
}

// The bare read: the load's own statements, every row and column read as the load reads them.
double ReadRows(const IBPP::Database& db, int& rows)
{
    const auto start = Clock::now();
    rows = 0;
    IBPP::Transaction tr = NewReadTransaction(db);
    tr->Start();
    std::string text;
    {
        IBPP::Statement channels = NewStatement(db, tr);
        channels->Execute(LibraryLoadChannelsStatement());
        while (channels->Fetch())
            for (int column : {1, 2, 3})
                channels->Get(column, text);
    }
    IBPP::Statement st = NewStatement(db, tr);
    st->Prepare(LibraryLoadStatement());
    st->Set(1, std::string(DEFAULT_LIBRARY_NAME));
    st->Execute();
    CTime time;
    int64_t number = 0;
    int32_t small = 0;
    std::string description;
    std::string head;
    while (st->Fetch()) {
        st->Get(15, small);
        for (int column : {1, 2, 3, 4, 5, 6, 7, 9, 10})
            st->Get(column, text);
        st->Get(8, time);
        st->Get(11, number);
        for (int column : {12, 13, 14})
            st->Get(column, small);
        if (st->Get(17, description)) {
            IBPP::Blob blob = IBPP::BlobFactory(db, tr);
            if (!st->Get(16, blob))
                ReadBlobString(blob, description);
        }
        if (!st->Get(19, number) && number > 0)
            st->Get(20, head);
        ++rows;
    }
    tr->Commit();
    return Ms(start);
}

void Run()
{
    auto start = Clock::now();
    LargeProfileOptions options;
    options.channels = std::max(2, g_count / g_perChannel);
    options.items = options.downloads = options.libraryRows = g_count;
    options.bigChannelItems = 0; // the last selected channel is an empty one
    options.fullTextIndex = false;
    MakeLargeProfile(TestRoot() / "profile", options);
    std::printf("a profile of %d library files made in %.1f s\n", g_count, Ms(start) / 1000);

    COnlineState::SetOverride(false); // no probes of the made-up addresses
    RunningProgram program;
    start = Clock::now();
    if (!program.Start() || !program.Finish()) {
        throw std::runtime_error("the program did not start");
    }
    std::printf("start-up (the library loaded): %.1f ms\n", Ms(start));
    CQLTDoc& doc = *program.Doc();
    IBPP::Database db = GetThreadDatabase();
    CMainFrame* frame = program.Frame();
    frame->SetPaneView(PANE_ID_CONTENT, nullptr); // no list holds the items while they are loaded again

    int rows = 0;
    ReadRows(db, rows); // the rows in the cache, as the start left them
    const double readMs = ReadRows(db, rows);
    start = Clock::now();
    doc.GetLibraryManager().LoadItems(db, DEFAULT_LIBRARY_NAME);
    const double loadMs = Ms(start);
    std::vector<CLibraryItem*> items;
    doc.GetLibraryManager().GetAllItems(items);

    // The library shown: a new list in the content pane, filled with every item, drawn, measured.
    start = Clock::now();
    doc.SwitchPane(nullptr, PANE_LIBRARY);
    auto* view = dynamic_cast<CLibraryListView*>(frame->GetPaneView(PANE_ID_CONTENT));
    const double builtMs = Ms(start);
    view->GetReportCtrl()->Refresh();
    view->GetReportCtrl()->Update();
    wxTheApp->Yield(true);
    const double shownMs = Ms(start);
    PumpUntilQuiet();
    const double measuredMs = Ms(start) - 500; // the quiet half second is not the list's
    const size_t listed = view->GetLibraryList().GetTable().GetCount();

    // A sort by the title, as a click on its header does.
    start = Clock::now();
    for (unsigned i = 0; i < view->GetReportCtrl()->GetColumnCount(); ++i)
        if (CXTPReportViewEx::ItemIndexOf(view->GetReportCtrl()->GetColumn(i)) == LIBRARY_COLUMN_TITLE)
            view->GetReportCtrl()->GetColumn(i)->SetSortOrder(true);
    view->GetModel()->Resort();
    view->GetReportCtrl()->Update();
    wxTheApp->Yield(true);
    const double sortMs = Ms(start);

    // Every heading closed, then opened again (Collapse All Groups, Expand All Groups).
    start = Clock::now();
    view->DoCommand(ID_LIBRARY_COLLAPSE_ALL);
    wxTheApp->Yield(true);
    const double closeMs = Ms(start);
    start = Clock::now();
    view->DoCommand(ID_LIBRARY_EXPAND_ALL);
    view->GetReportCtrl()->Update();
    wxTheApp->Yield(true);
    const double openMs = Ms(start);

    std::printf("library files: %d (rows read: %d, loaded: %zu, listed: %zu)\n", g_count, rows, items.size(), listed);
    const size_t count = static_cast<size_t>(g_count);
    if (static_cast<size_t>(rows) != count || items.size() != count || listed != count)
        Fail("the read, the load or the list did not hold the library's " + std::to_string(g_count) + " files");
    std::printf("read the library's rows alone (the load's statement): %8.1f ms\n", readMs);
    std::printf("the library manager's load:                         %8.1f ms  (%.2f x the read; goal: at most 2x)\n",
                loadMs, loadMs / readMs);
    std::printf("build the library list:                             %8.1f ms\n", builtMs);
    std::printf("build and show it drawn:                            %8.1f ms\n", shownMs);
    std::printf("and every row measured (this process quiet):        %8.1f ms\n", measuredMs);
    std::printf("sort it by title:                                   %8.1f ms\n", sortMs);
    std::printf("close every heading / open every heading:           %8.1f / %.1f ms\n", closeMs, openMs);
    program.Stop();
}

} // namespace

int main(int argc, char** argv)
{
    return RunWindowBench(argc, argv, {{"files", 1, &g_count}, {"files-per-channel", 1, &g_perChannel}}, Run);
}
