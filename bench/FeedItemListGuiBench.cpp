// The item list with a large channel: choosing a channel of N items (default 10,000), each with one
// enclosure, and showing its items drawn in the content pane, beside the time to read the same Item
// and Enclosure rows from the database alone. The first choice makes the enclosures' downloads; the
// second finds them. Runs the real program on a throw-away profile, offline, on the display of
// $DISPLAY (xvfb-run for a virtual one).
//
// Usage: xvfb-run -a build/bench/bench_FeedItemListGuiBench [items]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <wx/app.h>
#include <wx/dataview.h>

#include "channels/Feed.h"
#include "bench/WindowBench.h"
#include "core/QLTDatabase.h"
#include "platform/OnlineState.h"
#include "support/RunningProgram.h"
#include "support/TestEnvironment.h"
#include "ui/gui/lists/FeedItemListView.h"

using namespace quillet::test;
using namespace quillet::bench;

namespace {

int g_count = 10000;
const std::string kFeed = "http://channel.example/feed.xml";

void Store(const IBPP::Database& db)
{
    IBPP::Transaction tr = NewWriteTransaction(db);
    tr->Start();
    IBPP::Statement st = NewStatement(db, tr);
    st->Prepare("INSERT INTO Feed (FeedURL, FeedLink, Title, Flags) VALUES(?, ?, 'Big Channel', 4)");
    st->Set(1, kFeed);
    st->Set(2, kFeed);
    st->Execute();
    IBPP::Statement item = NewStatement(db, tr);
    item->Prepare("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, Description, Flags, PubDate) "
                  "VALUES(?, ?, ?, 'http://channel.example/', ?, "
                  "'<p>An episode that talks about <b>things</b> at some length.</p>', 0, "
                  "DATEADD(? MINUTE TO TIMESTAMP '2026-01-01 00:00:00'))");
    IBPP::Statement enclosure = NewStatement(db, tr);
    enclosure->Prepare("INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType, ContentLength) "
                       "VALUES(?, ?, ?, ?, 'audio/mpeg', 12345678)");
    for (int i = 0; i < g_count; ++i) {
        const std::string guid = "item-" + std::to_string(i);
        const std::string url = "http://media.example/show/" + std::to_string(i) + ".mp3";
        item->Set(1, MakeItemID(kFeed, guid));
        item->Set(2, kFeed);
        item->Set(3, guid);
        item->Set(4, "Episode " + std::to_string(i));
        item->Set(5, i);
        item->Execute();
        enclosure->Set(1, MakeEnclosureID(guid, url));
        enclosure->Set(2, kFeed);
        enclosure->Set(3, guid);
        enclosure->Set(4, url);
        enclosure->Execute();
    }
    tr->Commit();
}

double ReadAlone(const IBPP::Database& db, int& rows)
{
    auto start = Clock::now();
    IBPP::Transaction tr = NewReadTransaction(db);
    tr->Start();
    IBPP::Statement st = NewStatement(db, tr);
    st->Prepare("SELECT Feed.Title, Item.ItemGUID, Item.Link, Item.Title, Item.Category, Item.PubDate, "
                "Item.Description, Item.Content, Item.Flags, Item.FeedURL FROM Item, Feed WHERE "
                "Item.FeedURL = Feed.FeedURL AND Item.FeedURL = ? AND BIN_AND(Item.Flags, 4) = 0");
    IBPP::Statement enclosures = NewStatement(db, tr);
    enclosures->Prepare("SELECT EnclosureURL, Flags FROM Enclosure WHERE FeedURL = ? AND ItemGUID = ?");
    st->Set(1, kFeed);
    st->Execute();
    std::string text, guid, description;
    rows = 0;
    while (st->Fetch()) {
        st->Get(2, guid);
        st->Get(4, text);
        IBPP::Blob blob = IBPP::BlobFactory(db, tr);
        if (!st->Get(7, blob))
            ReadBlobString(blob, description);
        enclosures->Set(1, kFeed);
        enclosures->Set(2, guid);
        enclosures->Execute();
        while (enclosures->Fetch())
            enclosures->Get(1, text);
        ++rows;
    }
    tr->Commit();
    return Ms(start);
}

void Run()
{
    COnlineState::SetOverride(false); // no probes of the made-up addresses
    RunningProgram program;
    if (!program.Start() || !program.Finish()) {
        std::fprintf(stderr, "the program did not start\n");
        return;
    }
    CQLTDoc& doc = *program.Doc();
    IBPP::Database db = GetThreadDatabase();
    Store(db);
    int rows = 0;
    ReadAlone(db, rows); // warm the cache as the list's reads will find it
    const double readMs = ReadAlone(db, rows);

    CMainFrame* frame = program.Frame();
    auto choose = [&] {
        auto start = Clock::now();
        doc.SelectFeed(nullptr, kFeed);
        auto* view = dynamic_cast<CFeedItemListView*>(frame->GetPaneView(PANE_ID_CONTENT));
        if (view) {
            view->GetReportCtrl()->Refresh();
            view->GetReportCtrl()->Update();
        }
        wxTheApp->Yield(true);
        return std::make_pair(Ms(start), view ? view->GetItemList().GetTable().GetCount() : 0);
    };
    const auto [firstMs, listed] = choose();
    const auto [secondMs, again] = choose();

    std::printf("items: %d (rows read: %d, listed: %zu / %zu)\n", g_count, rows, listed, again);
    std::printf("read the Item and Enclosure rows alone:       %8.1f ms\n", readMs);
    std::printf("choose and show the channel (new downloads):  %8.1f ms  (%.1f x the read)\n", firstMs, firstMs / readMs);
    std::printf("choose and show it again (downloads known):   %8.1f ms  (%.1f x the read)\n", secondMs, secondMs / readMs);
    program.Stop();
}

} // namespace

int main(int argc, char** argv) { return RunWindowBench(argc, argv, g_count, Run); }
