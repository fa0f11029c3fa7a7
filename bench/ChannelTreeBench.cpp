// Building and showing the channel tree: a channels list of 1,000 channels in 50 categories, each
// channel stored with its items; the channel manager reads them with their counts (as start-up does),
// the tree's outline is built from the list and written back, and the tree control shows it with every
// category open and draws it. Printed beside the same rows read from the database alone (one query for
// the channels, one for their counts). It runs itself in a D-Bus session of its own, and under
// xvfb-run when there is no display.
// Usage: bench_ChannelTreeBench [channels, default 1000] [categories, default 50] [items, default 5]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include <wx/app.h>
#include <wx/dataview.h>
#include <wx/frame.h>
#include <wx/init.h>

#include "bench/BenchProcess.h"
#include "channels/Feed.h"
#include "channels/FeedManager.h"
#include "channels/FeedsDoc.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "support/SqlExec.h"
#include "support/TestEnvironment.h"
#include "ui/gui/tree/ChannelTreeModel.h"
#include "ui/tree/ChannelOutline.h"

namespace fs = std::filesystem;
using quillet::test::ExecSql;

namespace {

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The channel manager's objects, as the program's tree reads them.
class ManagerChannels : public IChannelTreeDocument {
public:
    explicit ManagerChannels(CFeedManager& manager) : m_manager(manager) {}
    std::optional<SFeedCounts> GetFeedCounts(const std::string& url, bool) override
    {
        CFeed* feed = m_manager.FindFeed(url);
        if (!feed)
            return std::nullopt;
        std::lock_guard lock(m_manager.GetLock());
        return SFeedCounts{feed->ItemCount, feed->EnclosureCount, feed->UnreadItemCount, feed->UnreadEnclosureCount};
    }
    uint32_t GetFeedFlags(const std::string& url) override
    {
        CFeed* feed = m_manager.FindFeed(url);
        return feed ? feed->Flags : 0;
    }
    uint32_t GetFeedState(const std::string& url) override { return m_manager.GetFeedState(url); }
    void RemoveFeed(const std::string&) override {}
    void RefreshFeed(const std::string&, int) override {}

private:
    CFeedManager& m_manager;
};

void Pump(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        wxTheApp->Yield(true);
        wxMilliSleep(2);
    }
}

} // namespace

int main(int argc, char** argv)
{
    int channels = 1000, categories = 50, items = 5;
    if (!quillet::bench::ReadNumbers(argc, argv, {{"channels", 1, &channels}, {"categories", 0, &categories}, {"items", 0, &items}}))
        return 2;
    quillet::bench::RunInOwnSession(argc, argv, true);
    // HOME, the XDG folders and the engine's lock folder under a temporary root; what the toolkit
    // starts below this process is ended with it.
    quillet::test::SetUpTestProcess();
    const fs::path root = quillet::test::TestRoot() / "bench";
    fs::create_directories(root / "db");

    // The toolkit reads no arguments of ours.
    int one = 1;
    char* none[] = {argv[0], nullptr};
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(one, none) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        quillet::test::TearDownTestProcess();
        return 1;
    }
    {
        CQLTApp app;
        auto database = std::make_unique<CQLTDatabase>((root / "db").string(), "plovertan");
        database->Open(false);
        app.SetDatabaseManager(std::move(database));
        IBPP::Database db = app.GetDatabaseManager()->GetDatabase();

        // The list and the stored channels with their items.
        const std::string listPath = (root / "Quillet.opml").string();
        CFeedsDoc list(listPath);
        CFeedsDoc::CreateDocument(list);
        std::vector<CXMLNode> folders;
        for (int c = 0; c < categories; ++c)
            folders.push_back(CFeedsDoc::CreateOutline(list.GetBody(), "Category " + std::to_string(c)));
        std::vector<std::string> urls;
        for (int f = 0; f < channels; ++f) {
            const std::string url = "http://channels.example/" + std::to_string(f) + "/rss";
            const std::string title = "Channel " + std::to_string(f);
            urls.push_back(url);
            CFeedsDoc::CreateOutline(folders[f % categories], title, url);
            ExecSql(db, "INSERT INTO Feed (FeedURL, FeedLink, Title, Flags) VALUES (?, ?, ?, ?)", url,
                    std::string("http://channels.example/"), title, static_cast<int32_t>(FEED_SUBSCRIBED));
            for (int i = 0; i < items; ++i) {
                const std::string guid = url + "#" + std::to_string(i);
                ExecSql(db, "INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, Flags) VALUES (?, ?, ?, ?, ?, ?)",
                        MakeItemID(url, guid), url, guid, guid, std::string("Episode"), static_cast<int32_t>(i % 2));
            }
        }
        list.Save();
        std::printf("%d channels in %d categories, %d items each\n", channels, categories, items);

        // The database alone: the channel rows, and their counts in one grouped query.
        auto start = std::chrono::steady_clock::now();
        {
            IBPP::Transaction tr = NewReadTransaction(db);
            tr->Start();
            IBPP::Statement st = NewStatement(db, tr);
            st->Prepare("SELECT FeedURL, Title, Flags FROM Feed");
            st->Execute();
            int rows = 0;
            std::string url, title;
            int32_t flags = 0;
            while (st->Fetch()) {
                st->Get(1, url);
                st->Get(2, title);
                st->Get(3, flags);
                ++rows;
            }
            st->Prepare("SELECT FeedURL, COUNT(*), SUM(BIN_AND(Flags, 1)) FROM Item GROUP BY FeedURL");
            st->Execute();
            while (st->Fetch())
                st->Get(1, url);
            tr->Commit();
            if (rows != channels)
                quillet::bench::Fail("the database gave " + std::to_string(rows) + " channels, not " +
                                     std::to_string(channels));
        }
        const double rowsOnly = Seconds(start);

        // The program: the channel manager's objects with their counts, the outline from the list
        // (written back), then the control showing it all open and drawn.
        CFeedManager manager(nullptr);
        start = std::chrono::steady_clock::now();
        {
            IBPP::Transaction tr = NewReadTransaction(db);
            tr->Start();
            for (const std::string& url : urls) {
                CFeed* feed = manager.LoadFeed(db, tr, url, FEED_KIND_CHANNEL);
                std::lock_guard lock(manager.GetLock());
                manager.CountItems(db, tr, feed);
            }
            tr->Commit();
        }
        const double loadFeeds = Seconds(start);

        ManagerChannels source(manager);
        CChannelOutline outline(source, "http://queue.example/");
        start = std::chrono::steady_clock::now();
        CFeedsDoc onDisk(listPath);
        onDisk.LoadFile();
        outline.Load(&onDisk);
        const double build = Seconds(start);

        auto* frame = new wxFrame(nullptr, wxID_ANY, "tree", wxPoint(0, 0), wxSize(360, 900));
        start = std::chrono::steady_clock::now();
        auto* tree = new wxDataViewCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxDV_NO_HEADER | wxDV_MULTIPLE);
        auto* model = new CChannelTreeModel(outline);
        tree->AssociateModel(model);
        model->DecRef();
        auto* column = new wxDataViewColumn("", new CChannelLabelRenderer(outline), 0, wxCOL_WIDTH_AUTOSIZE);
        tree->AppendColumn(column);
        frame->Show();
        tree->Expand(CChannelTreeModel::ToItem(outline.ChannelsItem()));
        for (const auto& category : outline.ChannelsItem()->Children())
            tree->Expand(CChannelTreeModel::ToItem(category.get()));
        tree->Refresh();
        tree->Update();
        wxTheApp->Yield(true);
        const double show = Seconds(start);
        const size_t shown = outline.ItemCount();

        std::printf("database alone (rows and counts, two queries): %8.1f ms\n", rowsOnly * 1000);
        std::printf("channel manager reads them with counts:        %8.1f ms\n", loadFeeds * 1000);
        std::printf("outline built from the list and written back:  %8.1f ms\n", build * 1000);
        std::printf("tree control filled, all open, drawn:          %8.1f ms  (%zu items)\n", show * 1000, shown);
        std::printf("tree built and shown / database alone:         %8.1fx\n", (build + show) / rowsOnly);
        std::printf("whole start of the tree / database alone:      %8.1fx\n", (loadFeeds + build + show) / rowsOnly);
        if (shown != static_cast<size_t>(channels + categories + 3))
            quillet::bench::Fail("the tree shows " + std::to_string(shown) + " items, not " +
                                 std::to_string(channels + categories + 3));
        Pump(50);
        frame->Destroy();
        Pump(50);
    }
    wxEntryCleanup();
    quillet::test::TearDownTestProcess();
    return quillet::bench::ExitStatus();
}
