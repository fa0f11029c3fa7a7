// Items waiting for the full-text index until the transaction that stored them has committed, packed
// in blocks: a big channel's new items wait in about the room their texts take, and go to the index a
// slice at a time, each block freed once read.
//
//   CIndexQueue queue;
//   queue.Add(itemID, title, description, content);   // while storing
//   ...commit...
//   queue.AddToIndex(*database);                      // empties the queue
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "core/FullTextIndex.h"

class CQLTDatabase;

class CIndexQueue {
public:
    // Items handed to the index at once by AddToIndex.
    static constexpr size_t kSlice = 10000;

    void Add(const std::string& itemID, const std::string& title, const std::string& description,
             const std::string& content);
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    void clear();

    // Takes up to `count` items from the front, in the order they were added.
    std::vector<CIndexItem> TakeFront(size_t count);
    // Adds every item to the database manager's index (CQLTDatabase::AddItemsToIndex), kSlice at a
    // time, and empties the queue.
    void AddToIndex(CQLTDatabase& database);

private:
    static constexpr size_t kBlockSize = 1 << 20;
    void Put(const std::string& text);
    std::string Get();

    std::deque<std::string> m_blocks; // each item's four texts, each as its length (4 bytes) and its bytes
    size_t m_read = 0;                // read position in the first block
    size_t m_count = 0;
};
