// The channel manager against a real database: the start-up load, lookups, the state word, the life
// cycle, and the lookups and state changes of several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "ChannelTestDatabase.h"
#include "channels/FeedManager.h"
#include "channels/FeedPassword.h"
#include "core/ErrorReport.h"

using quillet::test::ChannelTestDatabase;
using quillet::test::ReadFile;

namespace {

const std::string kNews = "http://example.org/news.xml";
const std::string kSearch = "search://rock";
const std::string kBoth = "http://example.org/both";
const std::string kTag = "http://service.example/dave/tags/rock+music";
const std::string kRemoved = "http://example.org/removed.xml";

class FeedManagerTest : public ::testing::Test {
protected:
    ChannelTestDatabase data;
};

TEST_F(FeedManagerTest, StartupLoadsChannelsSearchesAndTagsButNotRemovedOnes)
{
    data.AddFeed(kNews, FEED_SUBSCRIBED | FEED_OWN_REFRESH, "News");
    data.AddFeed(kSearch, FEED_SEARCH | FEED_LOCAL_SEARCH);
    data.AddFeed(kBoth, FEED_SEARCH | FEED_TAG);
    data.AddFeed(kTag, FEED_TAG);
    data.AddFeed(kRemoved, FEED_REMOVED | FEED_SUBSCRIBED);
    data.Exec("UPDATE Feed SET TTL = ?, RefreshInterval = ?, FeedUserID = ?, FeedPassword = ?, LastRefreshTime = ?, "
              "ErrorMessage = ? WHERE FeedURL = ?",
              int32_t(30), int32_t(15), std::string("dave"), ProtectFeedPassword(kNews, "s3cret"),
              CTime(2024, 3, 1, 10, 0, 0), std::string("timed out"), kNews);
    // News: items a (unread, two enclosures), b (read, one enclosure), c (removed, one enclosure).
    data.AddItem(kNews, "a", 0);
    data.AddItem(kNews, "b", ITEM_READ);
    data.AddItem(kNews, "c", ITEM_REMOVED);
    data.AddEnclosure(kNews, "a", "http://example.org/a1.mp3");
    data.AddEnclosure(kNews, "a", "http://example.org/a2.mp3");
    data.AddEnclosure(kNews, "b", "http://example.org/b.mp3");
    data.AddEnclosure(kNews, "c", "http://example.org/c.mp3");
    // An item whose flags were never written is not counted, nor its enclosure.
    data.AddItem(kNews, "d", 0);
    data.AddEnclosure(kNews, "d", "http://example.org/d.mp3");
    data.Exec("UPDATE Item SET Flags = NULL WHERE ItemGUID = ?", std::string("d"));
    // The tag channel holds item "a" too, with an enclosure of its own: counted for the tag only.
    data.AddItem(kTag, "a", 0);
    data.AddEnclosure(kTag, "a", "http://example.org/tagged.mp3");
    // An enclosure of a removed channel's item counts nowhere.
    data.AddItem(kRemoved, "a", 0);
    data.AddEnclosure(kRemoved, "a", "http://example.org/gone.mp3");

    CFeedManager manager(nullptr);
    EXPECT_TRUE(manager.IsRunning()) << "the run event is created set";
    EXPECT_FALSE(manager.HasRefreshThread());
    manager.Initialize();
    EXPECT_TRUE(manager.HasRefreshThread());
    EXPECT_TRUE(manager.GetTaskPool().IsStarted());
    EXPECT_EQ(manager.GetTaskPool().GetName(), "FeedManager");
    EXPECT_EQ(manager.GetTaskPool().GetThreadCount(), 8u);

    EXPECT_EQ(manager.GetFeedCount(), 4u);
    EXPECT_EQ(manager.FindFeed(kRemoved), nullptr);

    CFeed* news = manager.FindFeed(kNews);
    ASSERT_NE(news, nullptr);
    EXPECT_EQ(typeid(*news), typeid(CFeed));
    EXPECT_EQ(news->Title, "News");
    EXPECT_EQ(news->FeedLink, "http://example.org/");
    EXPECT_EQ(news->Flags, FEED_SUBSCRIBED | FEED_OWN_REFRESH);
    EXPECT_EQ(news->TTL, 30);
    EXPECT_EQ(news->RefreshInterval, 15);
    EXPECT_EQ(news->FeedUserID, "dave");
    EXPECT_EQ(news->FeedPassword, "s3cret") << "the stored form is turned back into the password";
    EXPECT_EQ(news->LastRefreshTime, CTime(2024, 3, 1, 10, 0, 0));
    EXPECT_EQ(news->PrevRefreshTime, CTime()) << "NULL reads as the zero time";
    EXPECT_EQ(news->ErrorMessage, "timed out");
    EXPECT_EQ(news->State, 0u);
    EXPECT_EQ(news->ItemCount, 2);
    EXPECT_EQ(news->UnreadItemCount, 1);
    EXPECT_EQ(news->EnclosureCount, 3);
    EXPECT_EQ(news->UnreadEnclosureCount, 2);
    EXPECT_TRUE(news->Items.empty());

    CFeed* search = manager.FindFeed(kSearch);
    ASSERT_NE(dynamic_cast<CSearchFeed*>(search), nullptr);
    EXPECT_EQ(search->Flags, FEED_SEARCH | FEED_LOCAL_SEARCH);
    EXPECT_NE(dynamic_cast<CSearchFeed*>(manager.FindFeed(kBoth)), nullptr) << "the search bit is tested first";
    CFeed* tag = manager.FindFeed(kTag);
    ASSERT_NE(dynamic_cast<CTagFeed*>(tag), nullptr);
    EXPECT_EQ(tag->FeedURL, kTag);
    EXPECT_EQ(tag->ItemCount, 1);
    EXPECT_EQ(tag->EnclosureCount, 1);
    // The counts of the load are those of a channel counted alone.
    {
        IBPP::Database db = data.Db();
        IBPP::Transaction tr = NewReadTransaction(db);
        tr->Start();
        for (const std::string& url : {kNews, kTag, kSearch}) {
            CFeed* loaded = manager.FindFeed(url);
            CFeed alone;
            alone.FeedURL = url;
            manager.CountItems(db, tr, &alone);
            EXPECT_EQ(std::vector<int>({loaded->ItemCount, loaded->UnreadItemCount, loaded->EnclosureCount,
                                        loaded->UnreadEnclosureCount}),
                      std::vector<int>({alone.ItemCount, alone.UnreadItemCount, alone.EnclosureCount,
                                        alone.UnreadEnclosureCount}))
                << url;
        }
        tr->Commit();
    }

    // A second start keeps the objects others already point to.
    manager.Initialize();
    EXPECT_EQ(manager.FindFeed(kNews), news);
    EXPECT_EQ(manager.GetFeedCount(), 4u);

    manager.Shutdown();
    EXPECT_FALSE(manager.IsRunning());
    EXPECT_FALSE(manager.HasRefreshThread()) << "Shutdown waits for the refresh thread";
    EXPECT_FALSE(manager.GetTaskPool().IsStarted());
    EXPECT_EQ(manager.FindFeed(kNews), news) << "the channels live until the manager is destroyed";
}

TEST_F(FeedManagerTest, StartupWithAnEmptyTableOrNoDatabase)
{
    {
        CFeedManager manager(nullptr);
        manager.Initialize();
        EXPECT_EQ(manager.GetFeedCount(), 0u);
        EXPECT_TRUE(manager.HasRefreshThread());
    } // the destructor shuts down what its owner left running

    // A failed load is reported at level 3 and the manager still runs.
    data.app.SetDatabaseManager(nullptr);
    CFeedManager manager(nullptr);
    manager.Initialize();
    EXPECT_EQ(manager.GetFeedCount(), 0u);
    EXPECT_TRUE(manager.HasRefreshThread());
    EXPECT_NE(ReadFile(GetLogFilePath()).find("CFeedManager::Initialize"), std::string::npos);
    manager.Shutdown();
}

TEST_F(FeedManagerTest, LoadFeedReadsOnlyWhatTheMapLacks)
{
    data.AddFeed(kRemoved, FEED_REMOVED, "Gone");
    data.AddItem(kRemoved, "x", 0);
    CFeedManager manager(nullptr);
    manager.Initialize();
    IBPP::Database db = data.Db();

    // A removed channel is not loaded at start-up, but a lookup reads its row and counts it.
    CFeed* removed = manager.GetFeed(db, kRemoved, FEED_KIND_CHANNEL);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->Title, "Gone");
    EXPECT_EQ(removed->Flags, FEED_REMOVED);
    EXPECT_EQ(removed->ItemCount, 1);
    EXPECT_EQ(manager.GetFeedFlags(db, kRemoved), FEED_REMOVED);

    // A URL without a row: a new default object, kept; the next lookup reads nothing.
    CFeed* fresh = manager.GetFeed(db, kNews, FEED_KIND_CHANNEL);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->FeedURL, kNews);
    EXPECT_EQ(fresh->Title, "");
    EXPECT_EQ(fresh->ItemCount, 0);
    data.AddFeed(kNews, FEED_SUBSCRIBED, "Stored later");
    EXPECT_EQ(manager.GetFeed(db, kNews, FEED_KIND_SEARCH), fresh) << "the kind counts only at creation";
    EXPECT_EQ(fresh->Title, "");
    EXPECT_EQ(manager.GetFeedFlags(db, kNews), 0u);

    // Kinds of new objects.
    auto* search = dynamic_cast<CSearchFeed*>(manager.GetFeed(db, "http://search.example/?q=jazz", FEED_KIND_SEARCH));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->Query, "");
    auto* tag = dynamic_cast<CTagFeed*>(manager.GetFeed(db, kTag, FEED_KIND_TAG));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->TagLabel, "rock music");
    EXPECT_EQ(typeid(*manager.GetFeed(db, "http://example.org/7", 7)), typeid(CFeed));

    // LoadFeed on the caller's transaction, as the storage operations call it.
    data.AddFeed(kSearch, FEED_SEARCH, "Rock");
    IBPP::Transaction tr = NewReadTransaction(db);
    tr->Start();
    CFeed* rock = manager.LoadFeed(db, tr, kSearch, FEED_KIND_CHANNEL);
    tr->Commit();
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(typeid(*rock), typeid(CFeed)) << "a lookup's object follows the kind, not the stored flags";
    EXPECT_EQ(rock->Flags, FEED_SEARCH);
    EXPECT_EQ(rock->Title, "Rock");
    manager.Shutdown();
}

TEST_F(FeedManagerTest, StateWord)
{
    data.AddFeed(kNews, FEED_SUBSCRIBED);
    CFeedManager manager(nullptr);
    manager.Initialize();
    EXPECT_EQ(manager.GetFeedState("http://unknown/"), 0u);
    EXPECT_EQ(manager.SetFeedState("http://unknown/", FEED_STATE_QUEUED, true), 0u);
    EXPECT_EQ(manager.FindFeed("http://unknown/"), nullptr) << "the state operations create nothing";

    EXPECT_EQ(manager.SetFeedState(kNews, 5, true), 5u);
    EXPECT_EQ(manager.SetFeedState(kNews, FEED_STATE_LOADING, false), 1u);
    EXPECT_EQ(manager.GetFeedState(kNews), 1u);
    EXPECT_EQ(manager.SetFeedState(kNews, 1, false), 0u);
    manager.Shutdown();
}

TEST_F(FeedManagerTest, LookupsAndStateChangesFromSeveralThreads)
{
    data.AddFeed(kNews, FEED_SUBSCRIBED);
    CFeedManager manager(nullptr);
    manager.Initialize();

    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    std::vector<CFeed*> found(kThreads, nullptr);
    std::atomic<int> failures = 0;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            IBPP::Database db = data.Db(); // each thread its own attachment
            start.arrive_and_wait();
            // All look up the same new URL at once: one object comes out of it.
            found[t] = manager.GetFeed(db, kTag, FEED_KIND_TAG);
            // Each thread owns one bit of the state word and flips it many times.
            uint32_t bit = 1u << (8 + t);
            for (int r = 0; r < kRounds; ++r) {
                if (!(manager.SetFeedState(kNews, bit, true) & bit))
                    ++failures;
                if (manager.SetFeedState(kNews, bit, false) & bit)
                    ++failures;
                if (manager.GetFeed(db, kNews, FEED_KIND_CHANNEL) != manager.FindFeed(kNews))
                    ++failures;
            }
            manager.SetFeedState(kNews, bit, true);
        });
    }
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(std::set<CFeed*>(found.begin(), found.end()).size(), 1u);
    EXPECT_NE(dynamic_cast<CTagFeed*>(found[0]), nullptr);
    EXPECT_EQ(manager.GetFeedState(kNews), 0xFFu << 8) << "no change was lost";
    EXPECT_EQ(manager.GetFeedCount(), 2u);
    manager.Shutdown();
}

TEST(FeedPasswordTest, StoredOnlyAsAReference)
{
    std::string stored = ProtectFeedPassword("http://example.org/private", "open sesame");
    EXPECT_EQ(stored.find("open sesame"), std::string::npos);
    EXPECT_EQ(UnprotectFeedPassword(stored), "open sesame");
    EXPECT_EQ(UnprotectFeedPassword("plain old"), "plain old") << "a value not in the protected form is the password";
    EXPECT_EQ(ProtectFeedPassword("http://example.org/private", ""), "");
    EXPECT_EQ(UnprotectFeedPassword(stored), "") << "an emptied password is removed from the store";
}

} // namespace
