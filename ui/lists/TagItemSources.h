// What the item list and the library list tag when the user chooses "Tag This!".
#pragma once

#include <vector>

#include "channels/TagItems.h"

class CFeedItem;
class CLibraryItem;

// One record per media file of a channel item (`files`: the library items of its first enclosure),
// or one record without a media file when it has none.
void AppendTagItems(CTagItemList& list, const CFeedItem& item, const std::vector<CLibraryItem*>& files);
// One record for a library item: its channel item and its download.
void AppendTagItem(CTagItemList& list, const CLibraryItem& file);
