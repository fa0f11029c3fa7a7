// The stored items that a list of item keys names (the hits of a local search), read a batch of keys
// per statement rather than one statement per key, and handed back in the order of the keys.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Ibpp.h"

class CFeedItem;

// One listed item, with what its row names beyond the item itself.
struct SKeyedItem {
    std::unique_ptr<CFeedItem> item;     // its GetStoredFeedURL() names the channel it is stored under
    std::vector<std::string> enclosures; // the URLs of its enclosures, in stored order
};

// Keys read by one statement. The engine tests every fetched row against the whole list of keys, so
// a long list costs more per row than the statements it saves (16 keys read ~97,000 items in about
// half the time of 256, and faster than one statement per key).
inline constexpr size_t ITEMS_BY_KEY_BATCH = 16;

// The items of `keys` in the keys' order, each once (at its first key): an item that is not stored,
// is removed (ITEM_REMOVED) or whose channel has no Feed row is left out. Every item carries
// `channelURL` and `channelTitle` as its channel's URL and title, whatever channel it is stored under.
// Reads in `tr`; the library's exceptions pass to the caller.
std::vector<SKeyedItem> ReadItemsByKey(const IBPP::Database& db, const IBPP::Transaction& tr,
                                       const std::vector<std::string>& keys, const std::string& channelURL,
                                       const std::string& channelTitle);
