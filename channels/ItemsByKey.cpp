#include "channels/ItemsByKey.h"

#include <unordered_map>

#include "channels/Feed.h"
#include "core/QLTDatabase.h"

namespace {

// "?, ?, ..., ?" with `count` markers.
std::string Markers(size_t count)
{
    std::string text;
    text.reserve(count * 3);
    for (size_t i = 0; i < count; ++i)
        text += i ? ", ?" : "?";
    return text;
}

std::string Trimmed(std::string key)
{
    while (!key.empty() && key.back() == ' ')
        key.pop_back(); // CHAR columns come back padded
    return key;
}

} // namespace

std::vector<SKeyedItem> ReadItemsByKey(const IBPP::Database& db, const IBPP::Transaction& tr,
                                       const std::vector<std::string>& keys, const std::string& channelURL,
                                       const std::string& channelTitle)
{
    // Each key once, in its first place.
    std::unordered_map<std::string, size_t> place;
    std::vector<const std::string*> unique;
    place.reserve(keys.size());
    unique.reserve(keys.size());
    for (const std::string& key : keys)
        if (place.emplace(key, unique.size()).second)
            unique.push_back(&key);

    std::vector<SKeyedItem> found(unique.size());
    // One statement gives each item with its enclosures: a row per enclosure (the item's columns
    // repeated), or one row with a null enclosure URL for an item without any.
    IBPP::Statement items = NewStatement(db, tr);
    size_t prepared = 0; // the batch size the statement is prepared for
    for (size_t first = 0; first < unique.size(); first += ITEMS_BY_KEY_BATCH) {
        // Every batch but the last is full; the last one is prepared for its own size.
        const size_t count = std::min(ITEMS_BY_KEY_BATCH, unique.size() - first);
        if (count != prepared) {
            // The plan goes through the keys. With the index statistics of the empty tables the engine
            // would rather read the channel-address indexes, which span every item (or enclosure) of
            // a channel, once per batch and once per item: ~700 us an item in a 100,000-item channel.
            items->Prepare("SELECT Item.ItemID, Item.ItemGUID, Item.Link, Item.Title, Item.Category, Item.PubDate, "
                           "Item.Description, Item.Content, Item.Flags, Item.FeedURL, Enclosure.EnclosureURL "
                           "FROM Item JOIN Feed ON Feed.FeedURL = Item.FeedURL "
                           "LEFT JOIN Enclosure ON Enclosure.ItemGUID = Item.ItemGUID AND Enclosure.FeedURL = Item.FeedURL "
                           "WHERE Item.ItemID IN (" + Markers(count) + ") AND BIN_AND(Item.Flags, ?) = 0 "
                           "PLAN JOIN (JOIN (Item INDEX (ItemPrimaryKey), Feed INDEX (FeedPrimaryKey)), "
                           "Enclosure INDEX (EnclosureItemGUIDIndex))");
            prepared = count;
        }
        for (size_t i = 0; i < count; ++i)
            items->Set(static_cast<int>(i + 1), *unique[first + i]);
        items->Set(static_cast<int>(count + 1), static_cast<int32_t>(ITEM_REMOVED));
        items->Execute();
        std::string key;
        while (items->Fetch()) {
            items->Get(1, key);
            auto at = place.find(Trimmed(key));
            if (at == place.end())
                continue;
            SKeyedItem& entry = found[at->second];
            if (!entry.item) { // the item's first row
                // A null column leaves its text as it was: each item starts from empty texts.
                std::string guid, link, title, category, description, content, feedURL;
                CTime pubDate;
                int32_t flags = 0;
                items->Get(2, guid);
                items->Get(3, link);
                items->Get(4, title);
                items->Get(5, category);
                items->Get(6, pubDate);
                IBPP::Blob blob = IBPP::BlobFactory(db, tr);
                if (!items->Get(7, blob))
                    ReadBlobString(blob, description);
                blob = IBPP::BlobFactory(db, tr);
                if (!items->Get(8, blob))
                    ReadBlobString(blob, content);
                items->Get(9, flags);
                items->Get(10, feedURL);
                entry.item = std::make_unique<CFeedItem>(channelURL, channelTitle, std::move(guid), std::move(link),
                                                         std::move(title), std::move(category), std::move(description),
                                                         std::move(content), pubDate, static_cast<uint32_t>(flags));
                if (feedURL != channelURL)
                    entry.item->StoredFeedURL = std::move(feedURL);
            }
            std::string url;
            if (!items->Get(11, url))
                entry.enclosures.push_back(std::move(url));
        }
    }
    // Keys whose items were not listed leave no entry.
    std::vector<SKeyedItem> listed;
    listed.reserve(found.size());
    for (SKeyedItem& entry : found)
        if (entry.item)
            listed.push_back(std::move(entry));
    return listed;
}
