// The refresh road end to end: N generated channels served on 127.0.0.1, one full refresh through
// the channel manager's queue, the load tasks and the channel-loaded operation into a fresh database
// and full-text index. Prints channels/s and items/s, and where the time goes (fetch and XML load on
// the workers, the store). When newsboat is installed, it reloads the same URLs in the same run with
// 1 and 8 reload threads, and the ratios are printed.
//
// Usage: bench_RefreshBench [--channels N] [--items M] [--delay MS] [--threads T] [--first-only] [--no-newsboat]
//   defaults: 200 channels of 50 items with enclosures, no added delay, 8 workers; --first-only leaves
//   out the second refresh (for profiling the first).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wx/init.h>

#include "channels/FeedLoadHandler.h"
#include "channels/FeedLoadTask.h"
#include "channels/FeedManager.h"
#include "channels/FeedUpdateInfo.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "platform/HttpClient.h"
#include "support/FeedFixture.h"
#include "support/HttpTestServer.h"
#include "support/TestEnvironment.h"

using namespace quillet::test;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Forwards every finished load to the channel-loaded operation, timing it and counting the loads.
class CountingHandler : public IFeedLoadHandler {
public:
    explicit CountingHandler(CFeedManager& manager) : m_inner(manager) {}
    void OnFeedLoaded(std::unique_ptr<CFeedUpdateInfo> info) override
    {
        if (!info->ErrorText.empty())
            failures++;
        auto start = Clock::now();
        m_inner.OnFeedLoaded(std::move(info));
        storeNanos += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        std::lock_guard lock(m_lock);
        ++m_done;
        m_changed.notify_all();
    }
    void WaitFor(int count)
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_done >= count; });
    }
    std::atomic<int64_t> storeNanos{0};
    std::atomic<int> failures{0};

private:
    CFeedLoadHandler m_inner;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_done = 0;
};

int32_t CountRows(const IBPP::Database& db, const char* sql)
{
    IBPP::Transaction tr = NewReadTransaction(db);
    tr->Start();
    IBPP::Statement st = NewStatement(db, tr);
    st->Prepare(sql);
    st->Execute();
    int32_t n = 0;
    if (st->Fetch())
        st->Get(1, n);
    tr->Commit();
    return n;
}

struct Options {
    int channels = 200;
    int items = 50;
    int delayMs = 0;
    int threads = 8;
    bool repeat = true;
    bool newsboat = true;
};

// Fetch and XML load alone, on `threads` threads: the workers' share of the road.
double FetchOnly(const std::vector<std::string>& urls, int threads)
{
    std::atomic<size_t> next{0};
    auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next++) < urls.size();) {
                CFeed feed(urls[i]);
                CXMLDoc doc;
                CFeedLoadTask::Fetch(feed, doc, FeedLoadLimits(), nullptr);
            }
        });
    for (std::thread& t : pool)
        t.join();
    return Seconds(Clock::now() - start);
}

// One full refresh through the channel manager into a fresh database and index; seconds.
double RunQuillet(const Options& o, const std::vector<std::string>& urls)
{
    TempDir folder;
    CQLTApp app;
    auto database = std::make_unique<CQLTDatabase>(folder.str(), "bench");
    database->Open(false);
    app.SetDatabaseManager(std::move(database));
    app.GetSettings().m_appDataFolder = folder.str();
    app.GetSettings().SetInt("MaxFeedThreads", o.threads);

    CFeedManager manager(nullptr);
    CountingHandler handler(manager);
    manager.Initialize();
    manager.SetLoadHandler(&handler);
    IBPP::Database db = app.GetDatabaseManager()->GetDatabase();

    auto start = Clock::now();
    for (const std::string& url : urls)
        manager.QueueFeedLoad(db, url, 0);
    auto queued = Clock::now();
    handler.WaitFor(static_cast<int>(urls.size()));
    double seconds = Seconds(Clock::now() - start);

    // The usual periodic refresh: the same documents again, nothing new to store.
    const int64_t firstStore = handler.storeNanos;
    auto again = Clock::now();
    if (o.repeat) {
        for (const std::string& url : urls)
            manager.QueueFeedLoad(db, url, 0);
        handler.WaitFor(2 * static_cast<int>(urls.size()));
    }
    const double repeat = Seconds(Clock::now() - again);
    const int64_t repeatStore = handler.storeNanos - firstStore;
    handler.storeNanos = firstStore;
    manager.Shutdown();

    const int32_t items = CountRows(db, "SELECT COUNT(*) FROM Item");
    const int32_t enclosures = CountRows(db, "SELECT COUNT(*) FROM Enclosure");
    std::printf("quillet: %d channels in %.3f s: %.1f channels/s, %.0f items/s (%d items, %d enclosures stored, "
                "%d failed loads)\n",
                o.channels, seconds, o.channels / seconds, items / seconds, items, enclosures, handler.failures.load());
    std::printf("  queueing %.3f s; channel-loaded operation (a store slot, store, index, notify) %.3f s summed over the workers, "
                "%.3f s per worker\n",
                Seconds(queued - start), handler.storeNanos / 1e9, handler.storeNanos / 1e9 / o.threads);
    if (o.repeat)
        std::printf("quillet, the same channels again (nothing new): %.3f s, %.1f channels/s; channel-loaded operation "
                    "%.3f s per worker\n",
                    repeat, o.channels / repeat, repeatStore / 1e9 / o.threads);
    app.GetDatabaseManager()->Close();
    return seconds;
}

// newsboat's reload of the same URLs with `threads` reload threads; seconds, or -1 when it failed.
double RunNewsboat(const std::string& urlsFile, int threads)
{
    TempDir folder;
    const std::string config = (folder / "config").string();
    WriteFile(config, "reload-threads " + std::to_string(threads) + "\n");
    const std::string command = "newsboat -u '" + urlsFile + "' -c '" + (folder / "cache.db").string() + "' -C '" +
                                config + "' -x reload > '" + (folder / "out.txt").string() + "' 2>&1";
    double seconds = 0;
    for (int run = 0; run < 2; ++run) { // a fresh cache, then the same channels again
        auto start = Clock::now();
        int rc = std::system(command.c_str());
        const double elapsed = Seconds(Clock::now() - start);
        if (rc != 0) {
            std::printf("newsboat (%d threads) failed (%d): %s\n", threads, rc, ReadFile(folder / "out.txt").c_str());
            return -1;
        }
        if (run == 0)
            seconds = elapsed;
        else
            std::printf("newsboat reload-threads %d, the same channels again: %.3f s\n", threads, elapsed);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        auto value = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
        if (!std::strcmp(argv[i], "--channels"))
            o.channels = value();
        else if (!std::strcmp(argv[i], "--items"))
            o.items = value();
        else if (!std::strcmp(argv[i], "--delay"))
            o.delayMs = value();
        else if (!std::strcmp(argv[i], "--threads"))
            o.threads = value();
        else if (!std::strcmp(argv[i], "--first-only"))
            o.repeat = false;
        else if (!std::strcmp(argv[i], "--no-newsboat"))
            o.newsboat = false;
        else {
            std::fprintf(stderr, "usage: %s [--channels N] [--items M] [--delay MS] [--threads T] [--first-only] [--no-newsboat]\n",
                         argv[0]);
            return 2;
        }
    }
    SetUpTestProcess(); // HOME, XDG folders and Firebird's lock folder in a temporary root
    wxInitializer wx;
    HttpGlobalInit();

    HttpTestServer server;
    std::vector<std::string> urls;
    size_t bytes = 0;
    for (int i = 0; i < o.channels; ++i) {
        const std::string name = "channel" + std::to_string(i);
        std::string body = MakeRssChannel(name, o.items);
        bytes += body.size();
        server.Serve("/" + name + ".xml", {.body = std::move(body), .contentType = "text/xml", .delayMs = o.delayMs});
        urls.push_back(server.Url("/" + name + ".xml"));
    }
    std::printf("%d channels of %d items with enclosures (%.1f MB), +%d ms per answer, %d workers\n", o.channels,
                o.items, bytes / 1e6, o.delayMs, o.threads);

    const double fetch = FetchOnly(urls, o.threads);
    std::printf("fetch and XML load only: %.3f s (%.1f channels/s)\n", fetch, o.channels / fetch);
    const double quillet = RunQuillet(o, urls);

    bool hasNewsboat = o.newsboat && std::system("command -v newsboat > /dev/null 2>&1") == 0;
    if (!hasNewsboat) {
        std::printf("newsboat: not run\n");
    } else {
        TempDir folder;
        const std::string urlsFile = (folder / "urls").string();
        std::string list;
        for (const std::string& url : urls)
            list += url + "\n";
        WriteFile(urlsFile, list);
        for (int threads : {1, 8}) {
            double seconds = RunNewsboat(urlsFile, threads);
            if (seconds > 0)
                std::printf("newsboat reload-threads %d: %.3f s, %.1f channels/s; quillet is %.2fx as fast\n", threads,
                            seconds, o.channels / seconds, seconds / quillet);
        }
    }
    TearDownTestProcess();
    return 0;
}
