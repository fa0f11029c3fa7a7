/*
 * Packs each item's four texts into large string blocks and unpacks them first in, first out.
 * Adding appends to the last block, taking reads the first one through an offset kept between
 * calls, and draining hands the index one slice after another.
 */
#include "core/IndexQueue.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/QLTDatabase.h"

void CIndexQueue::Put(const std::string& text)
{
    const auto length = static_cast<uint32_t>(text.size());
    m_blocks.back().append(reinterpret_cast<const char*>(&length), sizeof length).append(text);
}

std::string CIndexQueue::Get()
{
    const std::string& block = m_blocks.front();
    uint32_t length = 0;
    std::memcpy(&length, block.data() + m_read, sizeof length);
    std::string text = block.substr(m_read + sizeof length, length);
    m_read += sizeof length + length;
    return text;
}

void CIndexQueue::Add(const std::string& itemID, const std::string& title, const std::string& description,
                      const std::string& content)
{
    // Four length prefixes plus the bytes: texts of 3, 5, 0 and 10 bytes need 16 + 18 = 34.
    const size_t size = 4 * sizeof(uint32_t) + itemID.size() + title.size() + description.size() + content.size();
    // An item is never split between blocks.
    if (m_blocks.empty() || m_blocks.back().size() + size > m_blocks.back().capacity()) {
        m_blocks.emplace_back();
        // An item above kBlockSize gets a block of its own size; the reserve spares the appends
        // any reallocation.
        m_blocks.back().reserve(std::max(kBlockSize, size));
    }
    for (const std::string* text : {&itemID, &title, &description, &content})
        Put(*text);
    ++m_count;
}

void CIndexQueue::clear()
{
    m_blocks.clear();
    m_read = 0;
    m_count = 0;
}

std::vector<CIndexItem> CIndexQueue::TakeFront(size_t count)
{
    std::vector<CIndexItem> items;
    items.reserve(std::min(count, m_count));
    while (items.size() < count && m_count > 0) {
        CIndexItem item;
        item.itemID = Get();
        item.title = Get();
        item.description = Get();
        item.content = Get();
        items.push_back(std::move(item));
        --m_count;
        // Blocks end on item boundaries, so this holds only after a block's last item.
        if (m_read == m_blocks.front().size()) {
            m_blocks.pop_front();
            m_read = 0;
        }
    }
    return items;
}

void CIndexQueue::AddToIndex(CQLTDatabase& database)
{
    // 25000 items go as 10000, 10000 and 5000.
    while (!empty())
        database.AddItemsToIndex(TakeFront(kSlice));
}
