// The library list with many files: showing the library of N complete downloads (default 100,000)
// in the content pane, drawn, beside the time to read the same rows from the database alone (the
// library's own query). Runs the real program (both start-up halves) on a throw-away profile,
// offline, on the display of $DISPLAY (xvfb-run for a virtual one).
//
// Usage: xvfb-run -a build/bench/bench_LibraryListGuiBench [files [files-per-channel]]
// (a hundred files a channel unless told; one channel of all the files shows how the library's
// joins cope with a large channel)
#include <stdexcept>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <wx/app.h>
#include <wx/dataview.h>

#include "bench/WindowBench.h"
#include "core/QLTDatabase.h"
#include "core/Sha1Digest.h"
#include "platform/OnlineState.h"
#include "support/RunningProgram.h"
#include "support/TestEnvironment.h"
#include "transfers/DownloadManager.h"
#include "transfers/LibraryItem.h"
#include "transfers/LibraryManager.h"
#include "ui/gui/lists/LibraryListView.h"
#include "ui/gui/lists/ReportDataModel.h"

using namespace quillet::test;
using namespace quillet::bench;

namespace {

int g_count = 100000;
int g_perChannel = 100;

void Fill(CQLTDoc& doc, IBPP::Database& db)
{
    const int feeds = std::max(1, g_count / g_perChannel);
    auto feedOf = [feeds](int i) { return "http://media.example/feed" + std::to_string(i % feeds); };
    IBPP::Transaction tr = NewWriteTransaction(db);
    tr->Start();
    IBPP::Statement st = NewStatement(db, tr);
    st->Prepare("INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES(?, ?, ?)");
    for (int f = 0; f < feeds; ++f) {
        st->Set(1, feedOf(f));
        st->Set(2, feedOf(f));
        st->Set(3, "Bench Shows " + std::to_string(f));
        st->Execute();
    }
    IBPP::Statement item = NewStatement(db, tr);
    item->Prepare("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, PubDate) VALUES(?, ?, ?, 'l', ?, ?)");
    IBPP::Statement enclosure = NewStatement(db, tr);
    enclosure->Prepare("INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType) "
                       "VALUES(?, ?, ?, ?, 'video/mp4')");
    IBPP::Statement library = NewStatement(db, tr);
    library->Prepare("INSERT INTO Library (ItemID, LibraryName, FileName, ItemGUID, EnclosureURL, Duration, Flags) "
                     "VALUES(?, ?, ?, ?, ?, ?, ?)");
    CDownloadRowWrites writes;
    const CTime now = CTime::GetCurrentTime();
    for (int i = 0; i < g_count; ++i) {
        const std::string feed = feedOf(i);
        const std::string guid = "g" + std::to_string(i);
        const std::string url = "http://media.example/show/episode-" + std::to_string(i) + (i % 4 ? ".mp4" : ".mp3");
        const std::string file = "/media/episode-" + std::to_string(i) + (i % 4 ? ".mp4" : ".mp3");
        CDownload* download = doc.GetDownloadManager().GetDownload(db, tr, url, true, &writes);
        download->SetContentLength(1000000 + i);
        download->SetState(DS_COMPLETE);
        doc.GetDownloadManager().SaveDownload(db, tr, download, &writes);
        item->Set(1, MakeItemID(feed, guid));
        item->Set(2, feed);
        item->Set(3, guid);
        item->Set(4, "Episode " + std::to_string(i));
        item->Set(5, now - CTimeSpan(i % 400, 0, 0, 0));
        item->Execute();
        enclosure->Set(1, MakeEnclosureID(guid, url));
        enclosure->Set(2, feed);
        enclosure->Set(3, guid);
        enclosure->Set(4, url);
        enclosure->Execute();
        library->Set(1, MakeLibraryItemID(DEFAULT_LIBRARY_NAME, guid, url, file));
        library->Set(2, std::string(DEFAULT_LIBRARY_NAME));
        library->Set(3, file);
        library->Set(4, guid);
        library->Set(5, url);
        library->Set(6, static_cast<int64_t>(60 + i % 7200));
        library->Set(7, static_cast<int32_t>(i % 2 ? LIF_VIEWED : 0));
        library->Execute();
    }
    tr->Commit();
    doc.GetDownloadManager().ConfirmRows(writes);
}

void Run()
{
    COnlineState::SetOverride(false); // no probes of the made-up addresses
    RunningProgram program;
    if (!program.Start() || !program.Finish()) {
        throw std::runtime_error("the program did not start");
    }
    CQLTDoc& doc = *program.Doc();
    IBPP::Database db = GetThreadDatabase();
    auto start = Clock::now();
    Fill(doc, db);
    std::printf("stored %d library files in %.1f s\n", g_count, Ms(start) / 1000);
    start = Clock::now();
    doc.GetLibraryManager().LoadItems(db, DEFAULT_LIBRARY_NAME);
    std::printf("the library manager loaded its items in %.1f ms\n", Ms(start));

    // The rows from the database alone: the library's query, every column fetched.
    start = Clock::now();
    int rows = 0;
    {
        IBPP::Transaction tr = NewReadTransaction(db);
        tr->Start();
        IBPP::Statement st = NewStatement(db, tr);
        st->Prepare("SELECT Library.ItemID, Library.FileName, Feed.FeedURL, Item.ItemGUID, Library.EnclosureURL, "
                    "Feed.Title, Item.Title, Item.PubDate, Library.Duration, Library.Flags "
                    "FROM Library, Enclosure, Item, Feed WHERE Library.LibraryName = ? "
                    "AND Enclosure.ItemGUID = Library.ItemGUID AND Enclosure.EnclosureURL = Library.EnclosureURL "
                    "AND Item.FeedURL = Enclosure.FeedURL AND Item.ItemGUID = Enclosure.ItemGUID "
                    "AND Feed.FeedURL = Item.FeedURL PLAN JOIN (Library NATURAL, Enclosure INDEX "
                    "(EnclosureEnclosureURLIndex), Item INDEX (ItemItemGUIDIndex), Feed INDEX (FeedPrimaryKey))");
        st->Set(1, std::string(DEFAULT_LIBRARY_NAME));
        st->Execute();
        std::string id, file, feedURL, guid, url, feedTitle, title;
        CTime pub;
        int64_t duration = 0;
        int32_t flags = 0;
        while (st->Fetch()) {
            st->Get(1, id);
            st->Get(2, file);
            st->Get(3, feedURL);
            st->Get(4, guid);
            st->Get(5, url);
            st->Get(6, feedTitle);
            st->Get(7, title);
            st->Get(8, pub);
            st->Get(9, duration);
            st->Get(10, flags);
            ++rows;
        }
        tr->Commit();
    }
    const double readMs = Ms(start);

    // The Library table's own rows, without the channel texts.
    start = Clock::now();
    {
        IBPP::Transaction tr = NewReadTransaction(db);
        tr->Start();
        IBPP::Statement st = NewStatement(db, tr);
        st->Prepare("SELECT ItemID, FileName, ItemGUID, EnclosureURL, Duration, Flags FROM Library "
                    "WHERE LibraryName = ?");
        st->Set(1, std::string(DEFAULT_LIBRARY_NAME));
        st->Execute();
        std::string id, file, guid, url;
        int64_t duration = 0;
        int32_t flags = 0;
        while (st->Fetch()) {
            st->Get(1, id);
            st->Get(2, file);
            st->Get(3, guid);
            st->Get(4, url);
            st->Get(5, duration);
            st->Get(6, flags);
        }
        tr->Commit();
    }
    const double tableMs = Ms(start);

    // The library shown: a new list in the content pane, filled with every item, drawn.
    CMainFrame* frame = program.Frame();
    frame->SetPaneView(PANE_ID_CONTENT, nullptr);
    start = Clock::now();
    doc.SwitchPane(nullptr, PANE_LIBRARY);
    auto* view = dynamic_cast<CLibraryListView*>(frame->GetPaneView(PANE_ID_CONTENT));
    const double builtMs = Ms(start);
    view->GetReportCtrl()->Refresh();
    view->GetReportCtrl()->Update();
    wxTheApp->Yield(true);
    const double shownMs = Ms(start);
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

    std::printf("library files: %d (rows read: %d, listed: %zu)\n", g_count, rows, listed);
    std::printf("read the library's rows alone:     %8.1f ms\n", readMs);
    std::printf("(the Library table alone:          %8.1f ms)\n", tableMs);
    std::printf("build the library list:            %8.1f ms  (%.1f x the read)\n", builtMs, builtMs / readMs);
    std::printf("build and show it drawn:           %8.1f ms  (%.1f x the read)\n", shownMs, shownMs / readMs);
    std::printf("sort it by title:                  %8.1f ms\n", sortMs);
    program.Stop();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2)
        g_perChannel = std::max(1, std::atoi(argv[2]));
    return RunWindowBench(argc, argv, g_count, Run);
}
