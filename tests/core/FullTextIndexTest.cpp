#include "core/FullTextIndex.h"

#include "core/ItemFlags.h"
#include "core/QLTDatabase.h"
#include "core/QLTException.h"
#include "core/Sha1Digest.h"
#include "platform/WideText.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <CLucene.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using quillet::test::TempDir;
using quillet::test::WriteFile;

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

// Removed items leave the count and the list of a search made right after, every document of their
// key, and for good: a removal is written with the next commit as additions are.
TEST_F(FullTextIndexTest, RemovedItemsLeaveCountsAndListsAtOnce)
{
    {
        CFullTextIndex index;
        index.Open(Folder());
        AddAll(index);
        index.AddItem("A3", "Podcast episode", "Coffee and code", "");  // a second document of the key
        ASSERT_EQ(index.CountHits("coffee"), 4);
        EXPECT_EQ(index.RemoveItems({"A3", "item-4242", "never-added"}), 3u);
        EXPECT_EQ(index.PendingCount(), 3u);
        EXPECT_EQ(index.CountHits("coffee"), 1);
        EXPECT_EQ(index.Search("coffee"), std::vector<std::string>{"A1"});
        EXPECT_EQ(index.CountItem("A3"), 0);
        EXPECT_EQ(index.CountItem("A2"), 1) << "the other items stay";
        EXPECT_EQ(index.RemoveItems({}), 0u);
        index.Close();
        EXPECT_THROW(index.RemoveItems({"A1"}), CQLTDatabaseException);
    }
    CFullTextIndex index;
    index.Open(Folder());
    EXPECT_EQ(index.CountHits("coffee"), 1);
    EXPECT_EQ(index.CountItem("item-4242"), 0);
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

// The item keys of the documents that the library's own searcher finds for the query, in its own
// ranking: the index as last committed, whatever the writer holds.
std::vector<std::string> LibraryHits(const std::string& folder, const std::string& query)
{
    lucene::analysis::standard::StandardAnalyzer analyzer;
    const std::wstring text = Utf8ToWide(query);
    lucene::search::Query* parsed = lucene::queryParser::QueryParser::parse(text.c_str(), L"ItemContent", &analyzer);
    lucene::search::IndexSearcher searcher(folder.c_str());
    lucene::search::Hits* hits = searcher.search(parsed);
    std::vector<std::string> keys;
    for (size_t i = 0; i < hits->length(); ++i)
        keys.push_back(WideToUtf8(hits->doc(static_cast<int32_t>(i)).get(L"ItemID")));
    _CLDELETE(hits);
    searcher.close();
    _CLDELETE(parsed);
    return keys;
}

int CommittedHits(const std::string& folder, const std::string& query)
{
    return static_cast<int>(LibraryHits(folder, query).size());
}

TEST_F(FullTextIndexTest, AdditionsReachTheFolderTogetherAtACommit)
{
    CFullTextIndex index;
    index.Open(Folder());
    const int64_t opened = lucene::index::IndexReader::getCurrentVersion(Folder().c_str());
    // One refresh: fifty channels' new items, a batch each.
    for (int channel = 0; channel < 50; ++channel) {
        std::vector<CIndexItem> items;
        for (int i = 0; i < 20; ++i) {
            const std::string key = "C" + std::to_string(channel) + "-" + std::to_string(i);
            items.push_back({key, "Batch item " + key, "", ""});
        }
        ASSERT_EQ(index.AddItems(items), items.size());
    }
    EXPECT_EQ(index.PendingCount(), 1000u);
    EXPECT_EQ(lucene::index::IndexReader::getCurrentVersion(Folder().c_str()), opened)
        << "a batch was committed on its own";
    EXPECT_EQ(CommittedHits(Folder(), "batch"), 0);

    index.Commit();
    EXPECT_EQ(index.PendingCount(), 0u);
    EXPECT_NE(lucene::index::IndexReader::getCurrentVersion(Folder().c_str()), opened);
    EXPECT_EQ(CommittedHits(Folder(), "batch"), 1000);
    index.Commit(); // nothing pending: nothing written
    EXPECT_EQ(index.PendingCount(), 0u);

    // A search commits what is pending before it reads; the keys are listed once each.
    index.AddItems({{"LATE", "late batch item", "", ""}, {"C0-0", "again", "", ""}});
    EXPECT_EQ(index.CountHits("batch"), 1001);
    EXPECT_EQ(CommittedHits(Folder(), "batch"), 1001);
    const auto keys = index.ItemIDs();
    EXPECT_EQ(keys.size(), 1001u);
    EXPECT_TRUE(keys.count("LATE") && keys.count("C49-19"));
}

TEST_F(FullTextIndexTest, AProcessKilledKeepsWhatItCommitted)
{
    ASSERT_TRUE(RunThenKill([](CFullTextIndex& index) {
        auto batch = [](const std::string& prefix, const std::string& word) {
            std::vector<CIndexItem> items;
            for (int i = 0; i < 25; ++i)
                items.push_back({prefix + std::to_string(i), "Batch item " + std::to_string(i), word, ""});
            return items;
        };
        const bool added = index.AddItems(batch("K", "committed")) == 25;
        index.Commit();
        return added && index.AddItems(batch("P", "pending")) == 25 && index.PendingCount() == 25;
    }));

    CFullTextIndex index;
    index.Open(Folder());
    EXPECT_EQ(index.CountHits("committed"), 25);
    EXPECT_EQ(index.CountItem("K24"), 1);
    // Lost with the process: the database manager adds such items again at its next start.
    EXPECT_EQ(index.CountHits("pending"), 0);
    EXPECT_EQ(index.ItemIDs().size(), 25u);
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

// The start after a run that ended without Close (its in-use marker left behind) adds the stored
// items whose documents the index lacks, with their texts, and no second document for the others,
// and takes the removed items out; a start after a clean end reads nothing of the kind.
TEST_F(FullTextIndexTest, StartAfterAnUncleanEndIndexesTheStoredItemsTheIndexLacks)
{
    const std::string folder = m_dir.str();
    const std::string feed = "http://example.org/feed";
    auto key = [&](const std::string& guid) { return MakeItemID(feed, guid); };
    auto storeItem = [&](CQLTDatabase& db, const std::string& guid, const std::string& title, const std::string& text,
                         uint32_t flags = 0) {
        IBPP::Database attachment = db.GetDatabase();
        IBPP::Transaction tr = NewWriteTransaction(attachment);
        tr->Start();
        IBPP::Statement st = NewStatement(attachment, tr);
        st->Prepare("UPDATE OR INSERT INTO Feed (FeedURL, FeedLink) VALUES (?, ?) MATCHING (FeedURL)");
        st->Set(1, feed);
        st->Set(2, feed);
        st->Execute();
        st->Prepare("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, Description, Content, Flags) "
                    "VALUES (?, ?, ?, 'http://example.org/', ?, ?, ?, ?)");
        st->Set(1, key(guid));
        st->Set(2, feed);
        st->Set(3, guid);
        st->Set(4, title);
        st->Set(7, static_cast<int32_t>(flags));
        for (int column : {5, 6}) {
            IBPP::Blob blob = IBPP::BlobFactory(attachment, tr);
            WriteBlobString(blob, column == 5 ? text : "body of " + guid);
            st->Set(column, blob);
        }
        st->Execute();
        tr->Commit();
    };
    const std::string marker = std::string(CQLTDatabase::kFileName) + CQLTDatabase::kInUseSuffix;
    {
        CQLTDatabase db(folder, "plovertan");
        db.Open(false);
        storeItem(db, "INDEXED", "Stored episode", "indexed when stored");
        db.AddItemsToIndex({{key("INDEXED"), "Stored episode", "indexed when stored", ""}});
        storeItem(db, "CLEAN", "Stored episode", "left out of the index");
        db.Close();
    }
    {
        // A clean end: the next start leaves the index as it is.
        CQLTDatabase db(folder, "plovertan");
        db.Open(false);
        EXPECT_EQ(db.CountHits("Title:episode"), 1);
        storeItem(db, "LOST1", "Stored episode", "lost with the process");
        storeItem(db, "LOST2", "Another episode", "\xE6\x9D\xB1\xE4\xBA\xAC text");
        // Removed from the lists: one whose removal from the index did not reach the folder, one that
        // the index no longer holds.
        storeItem(db, "GONE1", "Removed episode", "still in the index", ITEM_REMOVED);
        db.AddItemsToIndex({{key("GONE1"), "Removed episode", "still in the index", ""}});
        storeItem(db, "GONE2", "Removed episode", "out of the index", ITEM_REMOVED);
        db.Close();
    }
    // The run ended without Close.
    WriteFile(std::filesystem::path(folder) / marker, "");
    CQLTDatabase db(folder, "plovertan");
    db.Open(false);
    EXPECT_EQ(db.CountHits("Title:episode"), 4);
    EXPECT_EQ(db.GetIndex().CountItem(key("INDEXED")), 1);
    EXPECT_EQ(db.GetIndex().CountItem(key("LOST2")), 1);
    EXPECT_EQ(db.CountHits("\xE6\x9D\xB1\xE4\xBA\xAC"), 1);
    EXPECT_EQ(db.CountHits("\"body of lost1\""), 1);
    EXPECT_EQ(db.GetIndex().CountItem(key("GONE1")), 0) << "a removed item leaves the index";
    EXPECT_EQ(db.GetIndex().CountItem(key("GONE2")), 0) << "a removed item is not added";
    db.Close();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder) / marker));
}

} // namespace

// The index folder on a file system that fills up while a burst of items is added: the writes fail
// with an error (the program goes on, its database untouched), and once there is room again the
// start after that run adds the stored items that the index lacks. The small file system is a tmpfs
// with a size limit mounted on the index folder (skipped where mounting is not allowed).
TEST_F(FullTextIndexTest, AFullDiskEndsWithAnErrorAndTheStoredItemsComeBackLater)
{
    const std::string folder = m_dir.str();
    const std::string cache = Folder();
    std::filesystem::create_directories(cache);
    if (std::system(("mount -t tmpfs -o size=96k tmpfs '" + cache + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    struct Unmount {
        std::string path;
        ~Unmount() { EXPECT_EQ(std::system(("umount '" + path + "'").c_str()), 0) << "a file of the index is still open"; }
    } unmount{cache};

    const std::string feed = "http://example.org/full";
    constexpr int kCount = 400;
    std::vector<CIndexItem> items;
    std::string words;
    for (int w = 0; w < 300; ++w)
        words += "word" + std::to_string(w * 7919 % 100003) + " ";
    {
        CQLTDatabase db(folder, "plovertan");
        db.Open(false);
        IBPP::Database attachment = db.GetDatabase();
        IBPP::Transaction tr = NewWriteTransaction(attachment);
        tr->Start();
        IBPP::Statement st = NewStatement(attachment, tr);
        st->Execute("INSERT INTO Feed (FeedURL, FeedLink) VALUES ('" + feed + "', '')");
        st->Prepare("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, Description) VALUES (?, ?, ?, '', ?, ?)");
        for (int i = 0; i < kCount; ++i) {
            const std::string guid = "g" + std::to_string(i);
            CIndexItem item{MakeItemID(feed, guid), "Full episode " + std::to_string(i), words + guid, ""};
            st->Set(1, item.itemID);
            st->Set(2, feed);
            st->Set(3, guid);
            st->Set(4, item.title);
            IBPP::Blob blob = IBPP::BlobFactory(attachment, tr);
            WriteBlobString(blob, item.description);
            st->Set(5, blob);
            st->Execute();
            items.push_back(std::move(item));
        }
        tr->Commit();
        for (size_t first = 0; first < items.size(); first += 50) {
            db.AddItemsToIndex(std::vector<CIndexItem>(items.begin() + first, items.begin() + std::min(items.size(), first + 50)));
            db.CommitIndex();
        }
        EXPECT_LT(db.CountHits("Title:episode"), kCount);
        EXPECT_THROW(db.Close(), CQLTDatabaseException);
    }
    // Room again: the next start finds the run's marker and adds what the index lacks.
    ASSERT_EQ(std::system(("mount -o remount,size=64m '" + cache + "'").c_str()), 0);
    CQLTDatabase db(folder, "plovertan");
    db.Open(false);
    EXPECT_EQ(db.CountHits("Title:episode"), kCount);
    db.Close();
}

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
    index.Commit(); // the library's own searcher below reads the folder as committed
    for (const char* query : {"coffee", "coffee OR tea", "Title:tea", "filler3", "nothing"}) {
        SCOPED_TRACE(query);
        const std::vector<std::string> expected = LibraryHits(Folder(), query);
        EXPECT_EQ(index.Search(query), expected);
        EXPECT_EQ(index.CountHits(query), static_cast<int>(expected.size()));
    }
    EXPECT_EQ(index.Search("coffee").size(), static_cast<size_t>(count));
    index.Close();
}
