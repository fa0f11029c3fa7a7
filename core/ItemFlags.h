// Flags of a stored channel item (the column Item.Flags): the channel model (channels/Feed.h) and the
// database manager's upkeep of the full-text index read them.
#pragma once

#include <cstdint>

inline constexpr uint32_t ITEM_READ = 0x1;
inline constexpr uint32_t ITEM_REMOVED = 0x4;         // taken out of the lists (deleted, cleaned up)
inline constexpr uint32_t ITEM_GUID_PERMALINK = 0x8; // the GUID is a permanent link to the item
