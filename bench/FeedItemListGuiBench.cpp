// The item list on a user's large profile (bench/LargeProfile.h: 1,000 channels, 100,000 items,
// 100,000 downloads, 60,000 library files): choosing its channel of N items (default 10,000), each
// with an enclosure whose download is known and most of whose files are in the library, and showing
// its items drawn in the content pane, beside the bare database read of the same rows. Runs the real
// program in this process (both start-up halves, which show that channel as the last selected one),
// offline, on the display of $DISPLAY (or a virtual one of its own); another channel is chosen before
// each timed choice.
//
// Usage: build/bench/bench_FeedItemListGuiBench [items]
#include <stdexcept>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <wx/app.h>
#include <wx/dataview.h>

#include "bench/LargeProfile.h"
#include "bench/WindowBench.h"
#include "channels/Feed.h"
#include "core/QLTDatabase.h"
#include "platform/OnlineState.h"
#include "support/RunningProgram.h"
#include "support/TestEnvironment.h"
#include "ui/gui/lists/FeedItemListView.h"

using namespace quillet::test;
using namespace quillet::bench;

namespace {

int g_count = 10000;

void Run()
{
    auto start = Clock::now();
    LargeProfileOptions options;
    options.bigChannelItems = g_count;
    options.items = std::max(options.items, g_count + options.channels);
    const LargeProfile profile = MakeLargeProfile(TestRoot() / "profile", options);
    std::printf("large profile made in %.1f s\n", Ms(start) / 1000);

    COnlineState::SetOverride(false); // no probes of the made-up addresses
    RunningProgram program;
    start = Clock::now();
    if (!program.Start() || !program.Finish()) {
        throw std::runtime_error("the program did not start");
    }
    std::printf("start-up, the last selected channel shown: %.1f ms\n", Ms(start));
    CQLTDoc& doc = *program.Doc();
    IBPP::Database db = GetThreadDatabase();
    int rows = 0, enclosures = 0;
    ReadChannelRows(db, profile.bigChannelURL, rows); // warm the cache as the list's reads will find it
    const double readMs = ReadChannelRows(db, profile.bigChannelURL, rows, &enclosures);

    CMainFrame* frame = program.Frame();
    auto choose = [&] {
        doc.SelectFeed(nullptr, profile.channelURLs.at(1));
        wxTheApp->Yield(true);
        auto begin = Clock::now();
        doc.SelectFeed(nullptr, profile.bigChannelURL);
        auto* view = dynamic_cast<CFeedItemListView*>(frame->GetPaneView(PANE_ID_CONTENT));
        if (view) {
            view->GetReportCtrl()->Refresh();
            view->GetReportCtrl()->Update();
        }
        wxTheApp->Yield(true);
        return std::make_pair(Ms(begin), view ? view->GetItemList().GetTable().GetCount() : 0);
    };
    const auto [firstMs, listed] = choose();
    const auto [secondMs, again] = choose();

    std::printf("items: %d (rows read: %d with %d enclosures, listed: %zu / %zu)\n", g_count, rows, enclosures, listed,
                again);
    const size_t count = static_cast<size_t>(g_count);
    if (static_cast<size_t>(rows) != count || static_cast<size_t>(enclosures) != count || listed != count ||
        again != count)
        Fail("the read or the list did not hold the channel's " + std::to_string(g_count) + " items");
    std::printf("read the Item and Enclosure rows alone:  %8.1f ms\n", readMs);
    std::printf("choose and show the channel:             %8.1f ms  (%.1f x the read)\n", firstMs, firstMs / readMs);
    std::printf("choose and show it again:                %8.1f ms  (%.1f x the read)\n", secondMs, secondMs / readMs);
    program.Stop();
}

} // namespace

int main(int argc, char** argv)
{
    return RunWindowBench(argc, argv, {{"items", 1, &g_count}}, Run);
}
