// How a channel's stored items are read for its list: the statement that lists them, and their
// enclosures, read in one pass over the channel's range of the channel index and joined to the
// items in memory (one statement per item would walk the index once per item).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Ibpp.h"

// The columns of a listed item, from ItemGUID on, in the order the lists read them.
inline constexpr const char* kListedItemColumns =
    "Item.ItemGUID, Item.Link AS ItemLink, Item.Title AS ItemTitle, Item.Category as ItemCategory, "
    "Item.PubDate AS ItemPubDate, Item.Description AS ItemDescription, Item.Content AS ItemContent, "
    "Item.Flags AS ItemFlags, Item.FeedURL AS ItemFeedURL";

// The statement that lists the items of one channel: the channel's title (FeedTitle), then
// kListedItemColumns. Its parameters: the channel's URL, and ITEM_REMOVED (removed items are left out).
std::string ChannelItemsStatement();

// The enclosure URLs stored for the items of one channel, by item GUID, each item's in the order
// that a lookup by its GUID gives them.
using ChannelEnclosures = std::unordered_map<std::string, std::vector<std::string>>;

// Every enclosure of the channel `url`, in one read of the channel's range of the channel index, in
// `tr`; the library's exceptions pass to the caller.
ChannelEnclosures ReadChannelEnclosures(const IBPP::Database& db, const IBPP::Transaction& tr, const std::string& url);
