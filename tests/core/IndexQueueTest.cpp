/*
 * Checks that a queue of index items gives back what was put in and can empty itself into a search
 * database. The first test keeps its own list of items as the reference, mixes adding with taking,
 * and compares the two lists at the end. The second feeds a real database in a temporary folder
 * and asks it for the queued items.
 */
#include "core/IndexQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/QLTDatabase.h"
#include "support/TestEnvironment.h"

namespace {

bool Same(const CIndexItem& a, const CIndexItem& b)
{
    return a.itemID == b.itemID && a.title == b.title && a.description == b.description && a.content == b.content;
}

} // namespace

// Items come out as they went in, in order, whatever their sizes: empty texts, texts with zero bytes,
// an item larger than a block, and takes that end inside a block while more items are added.
TEST(IndexQueueTest, ItemsComeOutAsTheyWentInAcrossBlocks)
{
    // The length 9 is needed: without it the string would stop at the zero byte after "with".
    std::vector<CIndexItem> items = {
        {"K0", "Title", "Description", "Content"},
        {"", "", "", ""},
        {"K2", std::string("with\0zero", 9), "", "caf\xC3\xA9"},
        {"K3", "big", std::string(3 << 20, 'd'), std::string(1 << 20, 'c')},
    };
    for (int i = 0; i < 40000; ++i)
        items.push_back({"K" + std::to_string(i + 4), "Item " + std::to_string(i), std::string(i % 50, 'x'), ""});

    CIndexQueue queue;
    std::vector<CIndexItem> out;
    size_t added = 0;
    // With 40004 items, the rounds leave 3, 4, 7004 and 22004 taken in total; the last adds the
    // final 4004 and asks for 30000 when 18000 are left.
    for (size_t take : {3u, 1u, 7000u, 15000u, 30000u}) {
        for (size_t end = std::min(items.size(), added + 9000); added < end; ++added)
            queue.Add(items[added].itemID, items[added].title, items[added].description, items[added].content);
        for (CIndexItem& item : queue.TakeFront(take))
            out.push_back(std::move(item));
        EXPECT_EQ(queue.size(), added - out.size());
    }
    while (added < items.size()) {
        queue.Add(items[added].itemID, items[added].title, items[added].description, items[added].content);
        ++added;
    }
    for (CIndexItem& item : queue.TakeFront(items.size()))
        out.push_back(std::move(item));
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(queue.TakeFront(5).empty());
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(out.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i)
        ASSERT_TRUE(Same(out[i], items[i])) << i;

    queue.Add("x", "y", "z", "w");
    queue.clear();
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(queue.TakeFront(1).empty());
}

TEST(IndexQueueTest, AddToIndexAddsEveryItemOfSeveralSlicesAndEmptiesTheQueue)
{
    quillet::test::TempDir dir;
    CQLTDatabase database(dir.str(), "plovertan");
    database.Open(false);
    CIndexQueue queue;
    // Five more than one slice, so a partly filled slice has to be added too; the last ID checked
    // below belongs to it.
    const size_t count = CIndexQueue::kSlice + 5;
    for (size_t i = 0; i < count; ++i)
        queue.Add("K" + std::to_string(i), "queued item", "", "");
    queue.AddToIndex(database);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(database.CountHits("queued"), static_cast<int>(count));
    EXPECT_EQ(database.GetIndex().CountItem("K" + std::to_string(count - 1)), 1);
    database.Close();
}
