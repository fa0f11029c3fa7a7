// The database's share of a first refresh, alone: Item and Enclosure rows inserted the way a store of a
// new channel inserts them (one write transaction per channel, the statements prepared once per
// attachment, two text blobs per item), with 1, 2, 4 and 8 attachments working at once on one
// database file, and the same with each attachment on a database file of its own. Prints the time
// per item with its enclosure, which shows how far the engine spreads the writers of one file over
// the cores.
//
// Usage: bench_RowInsertBench [--channels N] [--items M]   defaults: 200 channels of 50 items.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/init.h>

#include "bench/BenchProcess.h"
#include "core/QLTDatabase.h"
#include "core/Sha1Digest.h"
#include "support/TestEnvironment.h"

using namespace quillet::test;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kFeedInsert = "INSERT INTO Feed (FeedURL, FeedLink, Flags) VALUES (?, ?, 4)";
const char* const kItemInsert =
    "INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, LastRefreshTime, Category, Title, Author, Comments, "
    "PubDate, LastViewedTime, VoteFlag, ViewedCount, ViewedDuration, Flags, Description, Content, LastSyncTime) "
    "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char* const kEnclosureInsert =
    "INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType, ContentLength, "
    "Duration, BitRate, Flags, LastSyncTime) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// What a channel's rows hold, made before the clock starts.
struct Row {
    std::string itemID, guid, link, title, enclosureID, enclosureURL;
};
struct Channel {
    std::string url;
    std::vector<Row> rows;
};

std::vector<Channel> MakeChannels(int channels, int items)
{
    std::vector<Channel> all(channels);
    for (int c = 0; c < channels; ++c) {
        const std::string name = "channel" + std::to_string(c);
        all[c].url = "http://127.0.0.1:8080/" + name + ".xml";
        for (int i = 0; i < items; ++i) {
            const std::string n = std::to_string(i);
            Row r{{}, name + "-item-" + n, "http://example.org/" + name + "/" + n, "Episode " + n + " of " + name,
                  {}, "http://media.example.org/" + name + "/" + n + ".mp3"};
            r.itemID = MakeItemID(all[c].url, r.guid);
            r.enclosureID = MakeEnclosureID(r.guid, r.enclosureURL);
            all[c].rows.push_back(std::move(r));
        }
    }
    return all;
}

void StoreChannel(const IBPP::Database& db, CQLTStatementCache& cache, const Channel& channel)
{
    const std::string description = "<p>Episode talks about things that matter, at some length, with <b>markup</b>.</p>";
    IBPP::Transaction tr = NewWriteTransaction(db);
    tr->Start();
    IBPP::IStatement& feed = cache.Get(tr, kFeedInsert);
    feed.Set(1, channel.url);
    feed.Set(2, channel.url);
    feed.Execute();
    IBPP::IStatement& item = cache.Get(tr, kItemInsert);
    IBPP::IStatement& enclosure = cache.Get(tr, kEnclosureInsert);
    auto blob = [&](const std::string& text) {
        IBPP::Blob b = IBPP::BlobFactory(db, tr);
        WriteBlobString(b, text);
        return b;
    };
    const CTime now = CTime::GetCurrentTime();
    for (const Row& r : channel.rows) {
        item.Set(1, r.itemID);
        item.Set(2, channel.url);
        item.Set(3, r.guid);
        item.Set(4, r.link);
        item.Set(5, now);
        item.Set(6, "");
        item.Set(7, r.title);
        item.Set(8, "");
        item.Set(9, "");
        item.Set(10, now);
        item.Set(11, CTime());
        for (int p = 12; p <= 15; ++p)
            item.Set(p, int32_t(0));
        item.Set(16, blob(description));
        item.Set(17, blob(""));
        item.Set(18, CTime());
        item.Execute();
        enclosure.Set(1, r.enclosureID);
        enclosure.Set(2, channel.url);
        enclosure.Set(3, r.guid);
        enclosure.Set(4, r.enclosureURL);
        enclosure.Set(5, "audio/mpeg");
        enclosure.Set(6, int64_t(12345678));
        enclosure.Set(7, int64_t(0));
        enclosure.Set(8, int32_t(0));
        enclosure.Set(9, int32_t(0));
        enclosure.Set(10, CTime());
        enclosure.Execute();
    }
    tr->Commit();
    cache.Release();
}

// Stores every channel with `threads` workers, each on its own attachment - to one database, or each
// to a database file of its own; seconds.
double Run(const std::vector<Channel>& channels, int threads, bool ownFiles)
{
    TempDir folder;
    std::vector<std::unique_ptr<CQLTDatabase>> files;
    for (int f = 0; f < (ownFiles ? threads : 1); ++f) {
        const std::string path = (folder / ("db" + std::to_string(f))).string();
        std::filesystem::create_directories(path);
        files.push_back(std::make_unique<CQLTDatabase>(path, "bench"));
        files.back()->Open(false);
    }
    // Attachments and statements are made before the clock starts.
    std::vector<IBPP::Database> attachments(threads);
    std::vector<std::unique_ptr<CQLTStatementCache>> caches(threads);
    std::atomic<int> ready{0}, next{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            CQLTDatabase& file = *files[ownFiles ? t : 0];
            attachments[t] = file.GetDatabase();
            caches[t] = std::make_unique<CQLTStatementCache>(attachments[t]);
            {
                IBPP::Transaction tr = NewReadTransaction(attachments[t]);
                tr->Start();
                for (const char* sql : {kFeedInsert, kItemInsert, kEnclosureInsert})
                    caches[t]->Get(tr, sql);
                caches[t]->Release();
            }
            ++ready;
            while (!go)
                std::this_thread::yield();
            for (int c; (c = next++) < static_cast<int>(channels.size());)
                StoreChannel(attachments[t], *caches[t], channels[c]);
        });
    while (ready < threads)
        std::this_thread::yield();
    const auto start = Clock::now();
    go = true;
    for (std::thread& t : pool)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& cache : caches)
        cache->Clear();
    for (auto& file : files)
        file->Close();
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    int channels = 200, items = 50;
    if (!quillet::bench::ReadNumbers(argc, argv, {{"--channels", 1, &channels}, {"--items", 1, &items}}))
        return 2;
    SetUpTestProcess();
    wxInitializer wx;
    const std::vector<Channel> all = MakeChannels(channels, items);
    const double rows = static_cast<double>(channels) * items;
    std::printf("%d channels of %d items, each with one enclosure\n", channels, items);
    for (bool ownFiles : {false, true})
        for (int threads : {1, 2, 4, 8}) {
            const double seconds = Run(all, threads, ownFiles);
            std::printf("%d attachment(s), %s: %.3f s, %.1f us per item with its enclosure\n", threads,
                        ownFiles ? "a database file each" : "one database file", seconds, seconds * 1e6 / rows);
        }
    TearDownTestProcess();
    return 0;
}
