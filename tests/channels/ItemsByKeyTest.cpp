// The items of a local search: the full-text index's hits of a query turned back into stored items
// (with their enclosures) in relevance order, against a real database and its real index.
#include "channels/ItemsByKey.h"

#include <gtest/gtest.h>

#include "ChannelTestDatabase.h"

using namespace quillet::test;

namespace {

const std::string kNews = "http://news.example/rss";
const std::string kShow = "http://show.example/rss";

// Add and List are the two ends of one round trip: Add files a row and an index document under the
// same MakeItemID key, and List searches the index for keys and has ReadItemsByKey turn them back
// into rows. If the two keys differed, a hit could not find its row.
class ItemsByKeyTest : public ::testing::Test {
protected:
    // An item stored under the channel and indexed with its text.
    void Add(const std::string& feed, const std::string& guid, const std::string& text, uint32_t flags = 0)
    {
        data.Exec("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, Flags) VALUES (?, ?, ?, ?, ?, ?)",
                  MakeItemID(feed, guid), feed, guid, "http://x/" + guid, "Title " + guid, static_cast<int32_t>(flags));
        // The title is indexed next to the text, which is what lets a query such as "Title:middle"
        // match. Flags are not passed on, so an item stored as removed still produces hits.
        data.Manager().GetIndex().AddItem(MakeItemID(feed, guid), "Title " + guid, text, "");
    }
    std::vector<SKeyedItem> List(const std::string& query)
    {
        // The search only yields keys; the rows are read inside this transaction, and the returned
        // items are used after its commit.
        IBPP::Transaction tr = NewReadTransaction(data.Db());
        tr->Start();
        auto listed = ReadItemsByKey(data.Db(), tr, data.Manager().GetIndex().Search(query), "search://" + query, query);
        tr->Commit();
        return listed;
    }
    static std::vector<std::string> Guids(const std::vector<SKeyedItem>& listed)
    {
        std::vector<std::string> guids;
        for (const SKeyedItem& entry : listed)
            guids.push_back(entry.item->ItemGUID);
        return guids;
    }

    // GoogleTest builds a new fixture object for each test, so rows and index documents of one
    // test do not reach another.
    ChannelTestDatabase data;
};

} // namespace

TEST_F(ItemsByKeyTest, HitsBecomeStoredItemsInRelevanceOrderWithTheirEnclosures)
{
    data.AddFeed(kNews, FEED_SUBSCRIBED, "News");
    data.AddFeed(kShow, FEED_SUBSCRIBED, "Show");
    Add(kNews, "strong", "coffee coffee coffee");
    Add(kShow, "middle", "coffee tea");
    Add(kNews, "weak", "coffee with tea milk sugar bread butter jam and honey in the morning");
    // Matches "coffee" in the index but is flagged removed in its row, so only the reading step
    // can keep it out of the results.
    Add(kShow, "removed", "coffee coffee", ITEM_REMOVED);
    Add(kNews, "other", "tea only");
    // Two channels share the GUID "1": each keeps its own enclosure.
    Add(kNews, "1", "coffee, the daily news of the town");
    // Has no "coffee" in its text, so the GUID "1" expected for "coffee" is the news item, while
    // the "1" expected for "tea -coffee" is this one.
    Add(kShow, "1", "tea show");
    data.AddEnclosure(kNews, "strong", "http://media.example/strong-a.mp3");
    data.AddEnclosure(kNews, "strong", "http://media.example/strong-b.mp3");
    data.AddEnclosure(kNews, "1", "http://media.example/news-1.mp3");
    data.AddEnclosure(kShow, "1", "http://media.example/show-1.mp3");
    // A hit whose item is no longer stored.
    data.Manager().GetIndex().AddItem(MakeItemID(kNews, "gone"), "gone", "coffee coffee coffee coffee", "");

    // For "tea -coffee", the items "middle" and "weak" hold both words and drop out, which leaves
    // "other" and the show's "1". "nothing" covers a search without hits, which must give an empty
    // list.
    struct Case {
        const char* query;
        std::vector<std::string> guids; // in relevance order
    } cases[] = {
        {"coffee", {"strong", "middle", "1", "weak"}},
        {"Title:middle", {"middle"}},
        {"tea -coffee", {"other", "1"}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const std::vector<SKeyedItem> listed = List(c.query);
        EXPECT_EQ(Guids(listed), c.guids);
        for (const SKeyedItem& entry : listed) {
            // FeedURL carries the search's address in a listed item; the channel it was stored
            // under is still available from GetStoredFeedURL, checked further down.
            EXPECT_EQ(entry.item->FeedURL, std::string("search://") + c.query);
            EXPECT_EQ(entry.item->FeedTitle, c.query) << "every item shows the query as its channel";
        }
    }

    const std::vector<SKeyedItem> coffee = List("coffee");
    // An assertion that stops the test, because the checks below index the list by position.
    ASSERT_EQ(coffee.size(), 4u);
    EXPECT_EQ(coffee[0].item->GetStoredFeedURL(), kNews);
    EXPECT_EQ(coffee[0].enclosures, (std::vector<std::string>{"http://media.example/strong-a.mp3",
                                                              "http://media.example/strong-b.mp3"}));
    EXPECT_EQ(coffee[0].item->Title, "Title strong");
    EXPECT_EQ(coffee[0].item->Link, "http://x/strong");
    EXPECT_TRUE(coffee[1].enclosures.empty());
    EXPECT_EQ(coffee[2].item->GetStoredFeedURL(), kNews);
    // Enclosures matched by GUID alone would bring in show-1.mp3 here as well; the channel has to
    // be part of the match.
    EXPECT_EQ(coffee[2].enclosures, std::vector<std::string>{"http://media.example/news-1.mp3"});
}

TEST_F(ItemsByKeyTest, ManyHitsAreReadInBatchesAndKeepTheirOrder)
{
    // More hits than several batches hold, with every third item removed and keys repeated: the
    // listing is the hit order with removed items left out and each item once.
    data.AddFeed(kNews, FEED_SUBSCRIBED, "News");
    // Three full batches' worth of items and 17 more, so the order has to hold across batch
    // borders too.
    const int count = static_cast<int>(ITEMS_BY_KEY_BATCH) * 3 + 17;
    std::vector<std::string> keys, expected;
    for (int i = 0; i < count; ++i) {
        const std::string guid = "item-" + std::to_string(i);
        Add(kNews, guid, "word", i % 3 == 0 ? ITEM_REMOVED : 0);
        data.AddEnclosure(kNews, guid, "http://media.example/" + guid + ".mp3");
    }
    for (int i = count - 1; i >= 0; --i) { // an order the database would not give by itself
        keys.push_back(MakeItemID(kNews, "item-" + std::to_string(i)));
        // Uses the same rule as the flag above: multiples of 3 are removed. The tail of the
        // expected list is therefore item-5, item-4, item-2, item-1, with item-3 and item-0 left
        // out.
        if (i % 3)
            expected.push_back("item-" + std::to_string(i));
    }
    keys.push_back(keys[1]);
    IBPP::Transaction tr = NewReadTransaction(data.Db());
    tr->Start();
    const std::vector<SKeyedItem> listed = ReadItemsByKey(data.Db(), tr, keys, "search://word", "word");
    tr->Commit();
    EXPECT_EQ(Guids(listed), expected);
    // Each enclosure URL contains its item's GUID, so an enclosure attached to the wrong item
    // shows up as a mismatch.
    for (const SKeyedItem& entry : listed)
        EXPECT_EQ(entry.enclosures, std::vector<std::string>{"http://media.example/" + entry.item->ItemGUID + ".mp3"});
}

TEST_F(ItemsByKeyTest, AnItemWithoutTitleCategoryOrTextsTakesNoneFromTheItemReadBeforeIt)
{
    // Items with every column filled and items with their optional columns null, stored in turn: a
    // bare item read after a full one must not carry the full one's texts.
    data.AddFeed(kNews, FEED_SUBSCRIBED, "News");
    IBPP::Database db = data.Db();
    IBPP::Transaction write = NewWriteTransaction(db);
    write->Start();
    IBPP::Statement full = NewStatement(db, write);
    full->Prepare("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, Category, Description, Content, Flags) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)");
    IBPP::Statement bare = NewStatement(db, write);
    // Title, Category, Description and Content are not named here, so they stay null in the row.
    bare->Prepare("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Flags) VALUES (?, ?, ?, ?, 0)");
    std::vector<std::string> keys;
    for (int i = 0; i < 6; ++i) {
        // Gives full-0, bare-1, full-2 and so on to bare-5, and the keys are later read in this
        // same order.
        const std::string guid = (i % 2 ? "bare-" : "full-") + std::to_string(i);
        keys.push_back(MakeItemID(kNews, guid));
        // Both statements take the key, channel, GUID and link as parameters 1 to 4, so those are
        // set in common; parameters 5 to 8 exist only in the full one.
        IBPP::Statement& st = i % 2 ? bare : full;
        st->Set(1, keys.back());
        st->Set(2, kNews);
        st->Set(3, guid);
        st->Set(4, "http://x/" + guid);
        if (i % 2 == 0) {
            st->Set(5, "Title " + guid);
            st->Set(6, "Category " + guid);
            // A new pair of blobs for each full row, created in the same transaction as the insert
            // that refers to them.
            IBPP::Blob description = IBPP::BlobFactory(db, write), content = IBPP::BlobFactory(db, write);
            WriteBlobString(description, "<p>About " + guid + "</p>");
            WriteBlobString(content, "<p>All of " + guid + "</p>");
            st->Set(7, description);
            st->Set(8, content);
        }
        st->Execute();
    }
    // The rows must be committed before the read transaction starts, or it would not see them.
    write->Commit();

    IBPP::Transaction tr = NewReadTransaction(db);
    tr->Start();
    const std::vector<SKeyedItem> listed = ReadItemsByKey(db, tr, keys, "search://x", "x");
    tr->Commit();
    // Without this check a list that came back empty would pass, since the loop below would have
    // nothing to compare.
    ASSERT_EQ(listed.size(), keys.size());
    for (const SKeyedItem& entry : listed) {
        const CFeedItem& item = *entry.item;
        SCOPED_TRACE(item.ItemGUID);
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        const bool isFull = item.ItemGUID.rfind("full-", 0) == 0;
        EXPECT_EQ(item.Link, "http://x/" + item.ItemGUID);
        // A null column has to read as an empty string. If texts were carried over, bare-1 would
        // show "Title full-0" here.
        EXPECT_EQ(item.Title, isFull ? "Title " + item.ItemGUID : "");
        EXPECT_EQ(item.Category, isFull ? "Category " + item.ItemGUID : "");
        EXPECT_EQ(item.Description, isFull ? "<p>About " + item.ItemGUID + "</p>" : "");
        EXPECT_EQ(item.Content, isFull ? "<p>All of " + item.ItemGUID + "</p>" : "");
    }
}
