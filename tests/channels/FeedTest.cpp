#include <gtest/gtest.h>

#include "channels/Feed.h"

namespace {

// Counts the destructions of items and enclosures, in order.
std::vector<std::string>* g_destroyed = nullptr;

struct TracedEnclosure : CFeedItemEnclosure {
    TracedEnclosure(std::string name, CDownload* download, const std::vector<CLibraryItem*>& items)
        : CFeedItemEnclosure(download, items), name(std::move(name)) {}
    ~TracedEnclosure() override { g_destroyed->push_back(name); }
    std::string name;
};

struct TracedItem : CFeedItem {
    TracedItem(std::string name) : CFeedItem("http://a/feed", name), name(std::move(name)) {}
    ~TracedItem() override { g_destroyed->push_back(name); }
    std::string name;
};

TEST(FeedTest, ItemKeyJoinsUrlAndGuidWithoutSeparator)
{
    // SHA-1 of "abc" from FIPS 180-1.
    const std::string abc = "A9993E364706816ABA3E25717850C26C9CD0D89D";
    EXPECT_EQ(CFeedItem("a", "bc").GetItemID(), abc);
    EXPECT_EQ(CFeedItem("ab", "c").GetItemID(), abc);
    EXPECT_EQ(CFeedItem("abc", "").GetItemID(), abc);
    EXPECT_NE(CFeedItem("http://a/feed", "1").GetItemID(), CFeedItem("http://b/feed", "1").GetItemID());
}

TEST(FeedTest, ChannelOwnsItemsAndItemsOwnEnclosures)
{
    std::vector<std::string> destroyed;
    g_destroyed = &destroyed;
    // Stand-ins for the download and library items, which the enclosure must not delete.
    alignas(8) char download[8];
    alignas(8) char library[2][8];
    std::vector<CLibraryItem*> libraryItems = {reinterpret_cast<CLibraryItem*>(library[0]),
                                               reinterpret_cast<CLibraryItem*>(library[1])};
    {
        CFeed feed("http://a/feed");
        CFeedItem* first = feed.AddItem(std::make_unique<TracedItem>("item1"));
        first->AddEnclosure(std::make_unique<TracedEnclosure>("enc1a", reinterpret_cast<CDownload*>(download),
                                                              libraryItems));
        first->AddEnclosure(std::make_unique<TracedEnclosure>("enc1b", nullptr, std::vector<CLibraryItem*>{}));
        CFeedItem* second = feed.AddItem(std::make_unique<TracedItem>("item2"));
        EXPECT_EQ(first->ParentFeed, &feed);
        EXPECT_EQ(second->ParentFeed, &feed);

        // The enclosure keeps its own copy of the pointers.
        libraryItems.pop_back();
        EXPECT_EQ(first->Enclosures[0]->LibraryItems.size(), 2u);
        EXPECT_EQ(first->Enclosures[0]->EnclosureDownload, reinterpret_cast<CDownload*>(download));
        EXPECT_TRUE(first->Enclosures[1]->LibraryItems.empty());
        EXPECT_EQ(first->Enclosures[1]->EnclosureDownload, nullptr);

        // A copy starts without items; destroying it leaves the source's items alone.
        feed.Clone().reset();
        EXPECT_TRUE(destroyed.empty());
        EXPECT_EQ(feed.Items.size(), 2u);

        feed.RemoveAllItems();
        EXPECT_TRUE(feed.Items.empty());
        EXPECT_EQ(destroyed, (std::vector<std::string>{"item1", "enc1a", "enc1b", "item2"}));

        destroyed.clear();
        feed.RemoveAllItems(); // nothing left to delete
        feed.AddItem(std::make_unique<TracedItem>("item3"));
    }
    EXPECT_EQ(destroyed, std::vector<std::string>{"item3"});
    g_destroyed = nullptr;
}

TEST(FeedTest, CopyKeepsFlagsStateAndCountsButNotItemsOrViewTimes)
{
    CFeed feed("http://a/feed");
    feed.Title = "A";
    feed.PrevRefreshTime = CTime(100);
    feed.LastRefreshTime = CTime(200);
    feed.LastViewedTime = CTime(300);
    feed.Flags = FEED_SUBSCRIBED | FEED_ERROR;
    feed.ErrorMessage = "Not found";
    feed.State = FEED_STATE_LOADING;
    feed.ItemCount = 4;
    feed.UnreadItemCount = 3;
    feed.EnclosureCount = 2;
    feed.UnreadEnclosureCount = 1;
    feed.AddItem(std::make_unique<CFeedItem>("http://a/feed", "g"));

    std::unique_ptr<CFeed> copy = feed.Clone();
    EXPECT_EQ(typeid(*copy), typeid(CFeed));
    EXPECT_EQ(copy->FeedURL, "http://a/feed");
    EXPECT_EQ(copy->Title, "A");
    EXPECT_EQ(copy->ErrorMessage, "Not found");
    EXPECT_EQ(copy->PrevRefreshTime, CTime());
    EXPECT_EQ(copy->LastViewedTime, CTime());
    EXPECT_EQ(copy->LastRefreshTime, CTime(200));
    EXPECT_EQ(copy->Flags, FEED_SUBSCRIBED | FEED_ERROR);
    EXPECT_EQ(copy->State, FEED_STATE_LOADING);
    EXPECT_EQ(copy->ItemCount, 4);
    EXPECT_EQ(copy->UnreadItemCount, 3);
    EXPECT_EQ(copy->EnclosureCount, 2);
    EXPECT_EQ(copy->UnreadEnclosureCount, 1);
    EXPECT_TRUE(copy->Items.empty());
}

TEST(FeedTest, SearchChannelsAlwaysCarryTheSearchFlag)
{
    CSearchFeed local("news");
    EXPECT_EQ(local.FeedURL, "search://news");
    EXPECT_EQ(local.GetQuery(), "news");
    EXPECT_EQ(local.Flags, FEED_SEARCH | FEED_LOCAL_SEARCH);
    EXPECT_EQ(CSearchFeed().Flags, 0x201u);

    CSearchFeed web("http://search.example/rss?appid=x&query=cats+%26+dogs", "cats & dogs", 0);
    EXPECT_EQ(web.Flags, FEED_SEARCH);
    EXPECT_EQ(web.GetQuery(), "cats & dogs");

    // A copy made through the base keeps its class and query, and gets the search flag back.
    web.Flags = FEED_SUBSCRIBED;
    std::unique_ptr<CFeed> copy = web.Clone();
    auto* search = dynamic_cast<CSearchFeed*>(copy.get());
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->Query, "cats & dogs");
    EXPECT_EQ(search->Flags, FEED_SUBSCRIBED | FEED_SEARCH);
    EXPECT_EQ(dynamic_cast<CSearchFeed&>(*local.Clone()).Flags, FEED_SEARCH | FEED_LOCAL_SEARCH);
}

TEST(FeedTest, TagChannelLabelComesFromTheUrl)
{
    struct Case {
        const char* url;
        const char* label;
    } cases[] = {
        {"http://svc.example/user/tags/rock+music", "rock music"},
        {"http://svc.example/user/tags/r%26b", "r&b"},
        {"http://svc.example/user/tags/", ""},
        {"no-slash", ""},
    };
    for (const auto& c : cases) {
        CTagFeed tag(c.url);
        EXPECT_EQ(tag.GetTagLabel(), c.label) << c.url;
        EXPECT_EQ(tag.FeedURL, c.url);
        EXPECT_EQ(tag.Flags, FEED_TAG);
    }
    EXPECT_EQ(CTagFeed().Flags, FEED_TAG);

    CTagFeed tag("http://svc.example/user/tags/jazz");
    tag.Flags = FEED_SUBSCRIBED;
    std::unique_ptr<CFeed> copy = tag.Clone();
    auto* copied = dynamic_cast<CTagFeed*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->TagLabel, "jazz");
    EXPECT_EQ(copied->Flags, FEED_SUBSCRIBED | FEED_TAG);
}

} // namespace
