#include "core/FullTextIndex.h"

#include "core/QLTDatabase.h"
#include "core/QLTException.h"
#include "platform/WideText.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <CLucene.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using quillet::test::TempDir;

namespace {

struct Item {
    std::string id, title, description, content;
};

const Item kItems[] = {
    {"A1", "Caf\xC3\xA9 cr\xC3\xA8me review", "Morning coffee in Paris", "A long text about espresso"},
    {"A2", "\xE6\x9D\xB1\xE4\xBA\xAC news", "", "Weather report for Tokyo"},
    {"A3", "Podcast episode", "Coffee and code", ""},
    {"item-4242", "Espresso machines", "", "Which machine makes the best coffee"},
    {"emoji-\xF0\x9F\x98\x80", "Smiles", "emoji keys survive", ""},
};

class FullTextIndexTest : public ::testing::Test {
protected:
    std::string Folder() const { return (m_dir / "Cache").string(); }
    void AddAll(CFullTextIndex& index)
    {
        for (const auto& item : kItems) index.AddItem(item.id, item.title, item.description, item.content);
    }
    // Runs `work` on the index in a child process, which is then killed with SIGKILL (the index is
    // never closed); returns what `work` returned.
    bool RunThenKill(const std::function<bool(CFullTextIndex&)>& work)
    {
        int ready[2];
        if (pipe(ready) != 0) return false;
        const pid_t child = fork();
        if (child < 0) return false;
        if (child == 0) {
            close(ready[0]);
            CFullTextIndex index;
            index.Open(Folder());
            const char ok = work(index) ? 'y' : 'n';
            (void)!write(ready[1], &ok, 1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char ok = 0;
        EXPECT_EQ(read(ready[0], &ok, 1), 1);
        close(ready[0]);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return ok == 'y';
    }
    TempDir m_dir;
};

TEST_F(FullTextIndexTest, FirstOpenCreatesFolderAndEmptyIndex)
{
    CFullTextIndex index;
    index.Open(Folder());
    EXPECT_TRUE(index.IsOpen());
    EXPECT_TRUE(std::filesystem::is_directory(Folder()));
    EXPECT_EQ(index.CountHits("coffee"), 0);
    EXPECT_EQ(index.CountItem("A1"), 0);
}

TEST_F(FullTextIndexTest, CountsWordsOfTitleDescriptionAndContent)
{
    CFullTextIndex index;
    index.Open(Folder());
    AddAll(index);
    const struct {
        const char* query;
        int hits;
    } cases[] = {
        {"coffee", 3},                       // description of A1 and A3, content of item-4242
        {"COFFEE", 3},                       // case folded
        {"Title:coffee", 0},                 // in no title
        {"Title:espresso", 1},               // item-4242's title only
        {"espresso", 2},                     // A1's content and item-4242's title
        {"caf\xC3\xA9", 1},                  // accented word
        {"Title:cr\xC3\xA8me", 1},
        {"\xE6\x9D\xB1\xE4\xBA\xAC", 1},     // CJK
        {"tokyo AND weather", 1},
        {"coffee -espresso", 1},
        {"nothing", 0},
        {"caf\xC3 bad", 0},                  // invalid UTF-8 in a query is searched, not fatal
    };
    for (const auto& c : cases) EXPECT_EQ(index.CountHits(c.query), c.hits) << c.query;

    const auto keys = index.Search("emoji");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0], "emoji-\xF0\x9F\x98\x80");
    const auto coffee = index.Search("coffee");
    EXPECT_EQ(std::set<std::string>(coffee.begin(), coffee.end()),
              (std::set<std::string>{"A1", "A3", "item-4242"}));

    // Invalid UTF-8 in an item is stored, not fatal.
    index.AddItem("BAD", "broken \xC3 title", "\xFF\xFE", "tail");
    EXPECT_EQ(index.CountHits("Title:broken"), 1);
}

TEST_F(FullTextIndexTest, LooksUpWholeKeysAndCountsRepeatedAdditions)
{
    CFullTextIndex index;
    index.Open(Folder());
    AddAll(index);
    EXPECT_EQ(index.CountItem("item-4242"), 1);
    EXPECT_EQ(index.CountItem("item"), 0);
    EXPECT_EQ(index.CountItem("4242"), 0);
    EXPECT_EQ(index.CountItem("ITEM-4242"), 0);  // keys are not analysed
    index.AddItem("item-4242", "Espresso machines", "", "");
    EXPECT_EQ(index.CountItem("item-4242"), 2);
}

TEST_F(FullTextIndexTest, ABatchArrivesWholeAndEqualsSingleAdditions)
{
    CFullTextIndex single, batch;
    single.Open(Folder());
    batch.Open((m_dir / "Batch").string());
    std::vector<CIndexItem> items;
    for (const auto& item : kItems) items.push_back({item.id, item.title, item.description, item.content});
    AddAll(single);
    EXPECT_EQ(batch.AddItems(items), std::size(kItems));
    EXPECT_EQ(batch.AddItems({}), 0u);
    for (const char* query : {"coffee", "Title:espresso", "tokyo AND weather", "emoji"})
        EXPECT_EQ(batch.CountHits(query), single.CountHits(query)) << query;
    EXPECT_EQ(batch.Search("coffee").size(), 3u);

    CFullTextIndex closed;
    EXPECT_THROW(closed.AddItems(items), CQLTDatabaseException);
    CQLTDatabase notOpen(m_dir.str(), "plovertan");
    notOpen.AddItemsToIndex(items);  // never throws
}

TEST_F(FullTextIndexTest, UnparsableQueryThrows)
{
    CFullTextIndex index;
    index.Open(Folder());
    AddAll(index);
    for (const char* query : {"\"unbalanced", "Title:(coffee", "AND"})
        EXPECT_THROW(index.CountHits(query), CFullTextQueryException) << query;
    CFullTextIndex closed;
    EXPECT_THROW(closed.CountHits("coffee"), CQLTDatabaseException);
    EXPECT_THROW(closed.AddItem("X", "t", "", ""), CQLTDatabaseException);
}

TEST_F(FullTextIndexTest, ConcurrentAdditionsAllArrive)
{
    CFullTextIndex index;
    index.Open(Folder());
    constexpr int kThreads = 8, kPerThread = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&index, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::string id = "T" + std::to_string(t) + "-" + std::to_string(i);
                index.AddItem(id, "shared title " + id, "thread" + std::to_string(t), "body");
                if (i % 50 == 0) index.CountHits("shared");  // searches interleave with additions
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(index.CountHits("shared"), kThreads * kPerThread);
    EXPECT_EQ(index.CountHits("thread3"), kPerThread);
    EXPECT_EQ(index.CountItem("T7-249"), 1);
}

TEST_F(FullTextIndexTest, CloseOptimisesAndReopenKeepsDocuments)
{
    {
        CFullTextIndex index;
        index.Open(Folder());
        AddAll(index);
        index.Close();
        EXPECT_FALSE(index.IsOpen());
        index.Close();  // a second close does nothing
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Folder()) / "write.lock"));

    CFullTextIndex index;
    index.Open(Folder());
    EXPECT_EQ(index.CountHits("coffee"), 3);
    EXPECT_EQ(index.CountItem("item-4242"), 1);
    index.AddItem("B1", "More coffee", "", "");
    EXPECT_EQ(index.CountHits("coffee"), 4);
}

TEST_F(FullTextIndexTest, LockLeftByKilledProcessIsRemovedAtOpen)
{
    {
        CFullTextIndex index;
        index.Open(Folder());
        AddAll(index);
    }
    // The crashing run: opens the index, adds an item that a search makes visible, then dies.
    ASSERT_TRUE(RunThenKill([](CFullTextIndex& index) {
        index.AddItem("C1", "Crash survivor", "", "");
        return index.CountHits("survivor") == 1;
    }));
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(Folder()) / "write.lock"));

    CFullTextIndex index;
    index.Open(Folder());
    EXPECT_EQ(index.CountHits("coffee"), 3);
    EXPECT_EQ(index.CountHits("survivor"), 1);
    index.AddItem("C2", "After the crash", "", "");
    EXPECT_EQ(index.CountHits("crash"), 2);
}

TEST_F(FullTextIndexTest, BatchAddedByAProcessKilledRightAfterStaysInTheIndex)
{
    // One load's new items, added in one batch; nothing searches or closes the index before the kill.
    ASSERT_TRUE(RunThenKill([](CFullTextIndex& index) {
        std::vector<CIndexItem> items;
        for (int i = 0; i < 25; ++i)
            items.push_back({"K" + std::to_string(i), "Batch item " + std::to_string(i), "kept", ""});
        return index.AddItems(items) == items.size();
    }));

    CFullTextIndex index;
    index.Open(Folder());
    EXPECT_EQ(index.CountHits("kept"), 25);
    EXPECT_EQ(index.CountItem("K24"), 1);
}

TEST_F(FullTextIndexTest, DatabaseManagerOpensAddsCountsAndClosesTheIndex)
{
    const std::string folder = m_dir.str();
    {
        CQLTDatabase db(folder, "plovertan");
        db.AddItemsToIndex({{"EARLY", "before open", "", ""}});  // never throws
        db.Open(false);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&db, t] {
                for (int i = 0; i < 50; ++i)
                    db.AddItemsToIndex({{"K" + std::to_string(t * 50 + i), "stored item", "", "text"}});
            });
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(db.CountHits("stored"), 200);
        EXPECT_THROW(db.CountHits("\"open"), CQLTDatabaseException);
        db.Close();
        EXPECT_FALSE(db.GetIndex().IsOpen());
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(db.GetIndexFolder()) / "write.lock"));
        db.AddItemsToIndex({{"LATE", "after close", "", ""}});  // never throws
    }
    CQLTDatabase db(folder, "plovertan");
    db.Open(false);
    EXPECT_EQ(db.CountHits("Title:stored"), 200);
    EXPECT_EQ(db.GetIndex().CountItem("K199"), 1);
}

} // namespace

TEST_F(FullTextIndexTest, ListingRanksEveryHitAsTheLibraryAndReadsEachKey)
{
    // Documents whose scores for "coffee" differ (how often the word appears, how long the text is)
    // and documents with equal scores: the listing must be the library's own ranking of all hits
    // (best first, equal scores in index order), and each hit must carry its own key.
    CFullTextIndex index;
    index.Open(Folder());
    const int count = 700;
    std::vector<CIndexItem> items;
    for (int i = 0; i < count; ++i) {
        std::string text;
        for (int w = 0; w < 1 + i % 5; ++w)
            text += "coffee ";
        for (int w = 0; w < i % 7; ++w)
            text += "filler" + std::to_string(w) + " ";
        items.push_back({"K" + std::to_string(i), i % 3 ? "" : "tea", text, ""});
    }
    index.AddItems(items);
    for (const char* query : {"coffee", "coffee OR tea", "Title:tea", "filler3", "nothing"}) {
        SCOPED_TRACE(query);
        std::vector<std::string> expected;
        {
            lucene::analysis::standard::StandardAnalyzer analyzer;
            const std::wstring text = Utf8ToWide(query);
            lucene::search::Query* parsed =
                lucene::queryParser::QueryParser::parse(text.c_str(), L"ItemContent", &analyzer);
            lucene::search::IndexSearcher searcher(Folder().c_str());
            lucene::search::Hits* hits = searcher.search(parsed);
            for (size_t i = 0; i < hits->length(); ++i)
                expected.push_back(WideToUtf8(hits->doc(static_cast<int32_t>(i)).get(L"ItemID")));
            _CLDELETE(hits);
            searcher.close();
            _CLDELETE(parsed);
        }
        EXPECT_EQ(index.Search(query), expected);
        EXPECT_EQ(index.CountHits(query), static_cast<int>(expected.size()));
    }
    EXPECT_EQ(index.Search("coffee").size(), static_cast<size_t>(count));
    index.Close();
}
