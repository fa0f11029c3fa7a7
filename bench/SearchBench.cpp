// A local search over 100,000 indexed items (default; the first argument changes it), the median of
// N queries each (second argument, default 100): the bare hit count; the hits' item keys in relevance
// order (as the search now reads them, and, over a tenth of the runs, as the library's hit list with
// whole stored documents read them before); over a twentieth of the runs (the whole road reads every
// item), the road from the typed text to the rows of the item list: the keys with the items and
// enclosures read from the database in batches ("read"), the list's rows ("rows"), both together
// ("typed->rows"), and beside them the time to make every row's preview line afterwards, as a list
// showing the descriptions would ("+previews"; the rows make them only when drawn);
// and beside them SQLite FTS5 (Debian's libsqlite3) counting and listing the same hits of the same
// texts. Two queries: a word in ~97% of the items and one in 1%. The enclosures get no download
// objects here (the program looks each one up in its download manager).
//
// Usage: build/bench/bench_SearchBench [items] [runs]
#include <CLucene.h>
#include <sqlite3.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchProcess.h"
#include "channels/ChannelTestDatabase.h"
#include "channels/Feed.h"
#include "channels/ItemsByKey.h"
#include "core/HTMLDoc.h"
#include "platform/WideText.h"
#include "ui/lists/FeedItemList.h"

using namespace quillet::test;

namespace {

using Clock = std::chrono::steady_clock;
const std::string kFeed = "http://bench.example/feed.xml";

struct Text {
    std::string guid, title, description;
};

std::vector<Text> MakeTexts(int count)
{
    static const char* topics[] = {"weather", "music", "politics", "science", "sports", "travel", "film", "books"};
    std::vector<Text> texts;
    texts.reserve(count);
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        Text t{"item-" + n, "Episode " + n + " " + topics[i % 8], "<p>A report on " + std::string(topics[(i / 8) % 8])};
        if (i % 33)
            t.description += " from the daily show"; // the common word: ~97% of the items
        if (i % 100 == 0)
            t.description += " with coffee"; // the rare word: 1%
        t.description += ", number " + n + ".</p>";
        texts.push_back(std::move(t));
    }
    return texts;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The median milliseconds of `runs` calls; `size` gets what the last call returned.
double Time(int runs, const std::function<size_t()>& work, size_t& size)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        size = work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return Median(times);
}

void Store(ChannelTestDatabase& data, const std::vector<Text>& texts)
{
    IBPP::Database db = data.Db();
    IBPP::Transaction tr = NewWriteTransaction(db);
    tr->Start();
    IBPP::Statement st = NewStatement(db, tr);
    st->Prepare("INSERT INTO Feed (FeedURL, FeedLink, Title, Flags) VALUES(?, ?, 'Bench', 4)");
    st->Set(1, kFeed);
    st->Set(2, kFeed);
    st->Execute();
    IBPP::Statement item = NewStatement(db, tr);
    item->Prepare("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, Description, Flags) "
                  "VALUES(?, ?, ?, 'http://bench.example/', ?, ?, 0)");
    IBPP::Statement enclosure = NewStatement(db, tr);
    enclosure->Prepare("INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType, "
                       "ContentLength) VALUES(?, ?, ?, ?, 'audio/mpeg', 1000000)");
    for (const Text& t : texts) {
        IBPP::Blob blob = IBPP::BlobFactory(db, tr);
        WriteBlobString(blob, t.description);
        item->Set(1, MakeItemID(kFeed, t.guid));
        item->Set(2, kFeed);
        item->Set(3, t.guid);
        item->Set(4, t.title);
        item->Set(5, blob);
        item->Execute();
        const std::string url = "http://media.example/" + t.guid + ".mp3";
        enclosure->Set(1, MakeEnclosureID(t.guid, url));
        enclosure->Set(2, kFeed);
        enclosure->Set(3, t.guid);
        enclosure->Set(4, url);
        enclosure->Execute();
    }
    tr->Commit();
    std::vector<CIndexItem> batch;
    for (size_t i = 0; i < texts.size(); ++i) {
        batch.push_back({MakeItemID(kFeed, texts[i].guid), texts[i].title, texts[i].description, ""});
        if (batch.size() == 1000 || i + 1 == texts.size()) {
            data.Manager().GetIndex().AddItems(batch);
            batch.clear();
        }
    }
}

void Check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The same texts (the index's "ItemContent": title, description, content) in an FTS5 table.
sqlite3* MakeFts(const std::string& path, const std::vector<Text>& texts)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.c_str(), &db), db);
    Check(sqlite3_exec(db, "CREATE VIRTUAL TABLE items USING fts5(key UNINDEXED, content)", nullptr, nullptr, nullptr), db);
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO items (key, content) VALUES (?, ?)", -1, &st, nullptr), db);
    for (const Text& t : texts) {
        const std::string key = MakeItemID(kFeed, t.guid);
        const std::string content = t.title + " " + t.description + " ";
        sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, content.c_str(), -1, SQLITE_TRANSIENT);
        Check(sqlite3_step(st), db);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    return db;
}

size_t FtsRows(sqlite3* db, const char* sql, const std::string& word, std::vector<std::string>* keys)
{
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), db);
    sqlite3_bind_text(st, 1, word.c_str(), -1, SQLITE_TRANSIENT);
    size_t rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        if (keys)
            keys->emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        else
            rows = static_cast<size_t>(sqlite3_column_int64(st, 0));
    }
    sqlite3_finalize(st);
    return keys ? keys->size() : rows;
}

// The keys as the library's own hit list gives them, each hit reading its whole stored document.
size_t WholeDocumentKeys(const std::string& folder, const std::string& word)
{
    lucene::analysis::standard::StandardAnalyzer analyzer;
    const std::wstring text = Utf8ToWide(word);
    lucene::search::Query* query = lucene::queryParser::QueryParser::parse(text.c_str(), L"ItemContent", &analyzer);
    lucene::search::IndexSearcher searcher(folder.c_str());
    lucene::search::Hits* hits = searcher.search(query);
    std::vector<std::string> keys;
    for (size_t i = 0; i < hits->length(); ++i)
        keys.push_back(WideToUtf8(hits->doc(static_cast<int32_t>(i)).get(L"ItemID")));
    _CLDELETE(hits);
    searcher.close();
    _CLDELETE(query);
    return keys.size();
}

} // namespace

int main(int argc, char** argv)
{
    int count = 100000, runs = 100;
    if (!quillet::bench::ReadNumbers(argc, argv, {{"items", 1, &count}, {"runs", 1, &runs}}))
        return 2;
    wxInitializer toolkit; // the test support's isolated profile asks the toolkit for its folders
    InitTestProcess(argc, argv);
    {
        ChannelTestDatabase data;
        const std::vector<Text> texts = MakeTexts(count);
        auto start = Clock::now();
        Store(data, texts);
        std::printf("%d items stored and indexed in %.1f s\n", count,
                    std::chrono::duration<double>(Clock::now() - start).count());
        sqlite3* fts = MakeFts(data.folder.str() + "/fts.sqlite", texts);
        CFullTextIndex& index = data.Manager().GetIndex();
        const std::string folder = index.GetFolder();
        index.Search("warm up");

        // The whole road reads every item: a twentieth of the runs (at least one), printed as such.
        const int rowRuns = std::max(1, runs / 20);
        std::printf("median of %d queries, ms; the road from the typed text to the rows: median of %d\n", runs, rowRuns);
        std::printf("%-8s %8s | %8s %8s %8s | %9s %9s | %8s %8s %11s | %9s\n", "query", "hits", "count", "keys",
                    "keys-old", "fts5 cnt", "fts5 keys", "read", "rows", "typed->rows", "+previews");
        for (const std::string word : {"show", "coffee"}) {
            size_t hits = 0, keys = 0, old = 0, ftsCount = 0, ftsKeys = 0, rows = 0, previews = 0;
            const double countMs = Time(runs, [&] { return static_cast<size_t>(index.CountHits(word)); }, hits);
            const double keysMs = Time(runs, [&] { return index.Search(word).size(); }, keys);
            const double oldMs = Time(std::max(1, runs / 10), [&] { return WholeDocumentKeys(folder, word); }, old);
            const double ftsCountMs = Time(runs, [&] {
                return FtsRows(fts, "SELECT count(*) FROM items WHERE items MATCH ?", word, nullptr);
            }, ftsCount);
            const double ftsKeysMs = Time(runs, [&] {
                std::vector<std::string> listed;
                return FtsRows(fts, "SELECT key FROM items WHERE items MATCH ? ORDER BY rank", word, &listed);
            }, ftsKeys);
            // The whole road of a typed text: the hits' keys, their items and enclosures read in
            // batches (read), and the item list's rows (rows); then every row's preview line made, as
            // a list showing the descriptions would (previews).
            std::vector<double> readTimes, rowTimes, totalTimes, previewTimes;
            for (int run = 0; run < rowRuns; ++run) {
                const auto start = Clock::now();
                IBPP::Database db = data.Db();
                IBPP::Transaction tr = NewReadTransaction(db);
                tr->Start();
                std::vector<SKeyedItem> listed = ReadItemsByKey(db, tr, index.Search(word), "search://" + word, word);
                tr->Commit();
                const auto read = Clock::now();
                CFeed search("search://" + word);
                for (SKeyedItem& entry : listed) {
                    CFeedItem* item = search.AddItem(std::move(entry.item));
                    for (size_t e = 0; e < entry.enclosures.size(); ++e)
                        item->AddEnclosure(std::make_unique<CFeedItemEnclosure>(nullptr, std::vector<CLibraryItem*>{}));
                }
                std::vector<CFeedItem*> items;
                for (const auto& item : search.Items)
                    items.push_back(item.get());
                CFeedItemList list;
                list.Fill(search.FeedURL, items, HTMLToText, CTime::GetCurrentTime());
                const auto filled = Clock::now();
                rows = list.GetTable().GetCount();
                previews = 0;
                for (CReportRecord* record : list.GetTable().GetRecords())
                    if (auto* row = dynamic_cast<CFeedItemRecord*>(record); row && !row->GetPreview().empty())
                        ++previews;
                const auto end = Clock::now();
                readTimes.push_back(std::chrono::duration<double, std::milli>(read - start).count());
                rowTimes.push_back(std::chrono::duration<double, std::milli>(filled - read).count());
                totalTimes.push_back(std::chrono::duration<double, std::milli>(filled - start).count());
                previewTimes.push_back(std::chrono::duration<double, std::milli>(end - filled).count());
            }
            std::printf("%-8s %8zu | %8.2f %8.2f %8.2f | %9.2f %9.2f | %8.1f %8.1f %11.1f | %9.1f\n", word.c_str(), hits,
                        countMs, keysMs, oldMs, ftsCountMs, ftsKeysMs, Median(readTimes), Median(rowTimes),
                        Median(totalTimes), Median(previewTimes));
            if (keys != hits || old != hits || ftsCount != hits || ftsKeys != hits || rows != hits || previews != hits) {
                char counts[200];
                std::snprintf(counts, sizeof counts, "keys %zu, old %zu, fts5 %zu / %zu, rows %zu, previews %zu", keys,
                              old, ftsCount, ftsKeys, rows, previews);
                quillet::bench::Fail(word + ": the counts differ from the " + std::to_string(hits) + " hits: " + counts);
            }
        }
        sqlite3_close(fts);
    }
    TearDownTestProcess();
    return quillet::bench::ExitStatus();
}
