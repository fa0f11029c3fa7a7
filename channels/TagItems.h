// Tagging items on the online service: the tags the user typed are sent for every item to tag, and
// the tag channel of each tag is then loaded again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Ibpp.h"

class CFeedManager;

// One item to tag: a channel item, or one media file of it.
class CTagItem {
public:
    CTagItem(std::string feedURL, std::string feedTitle, std::string itemGUID, std::string link, std::string title,
             std::string description, std::string enclosureURL, int64_t enclosureNumber, std::string enclosureText)
        : FeedURL(std::move(feedURL)), FeedTitle(std::move(feedTitle)), ItemGUID(std::move(itemGUID)),
          Link(std::move(link)), Title(std::move(title)), Description(std::move(description)),
          EnclosureURL(std::move(enclosureURL)), EnclosureNumber(enclosureNumber),
          EnclosureText(std::move(enclosureText))
    {
    }

    std::string FeedURL;
    std::string FeedTitle; // the title sent is "<channel title>: <item title>"
    std::string ItemGUID;
    std::string Link;
    std::string Title;
    std::string Description;
    std::string EnclosureURL;    // empty for an item without a media file
    int64_t EnclosureNumber = 0; // the media file's length; 0 without one
    std::string EnclosureText;   // the media file's content type; empty without one
};

// The items to tag; owns them.
using CTagItemList = std::vector<std::unique_ptr<CTagItem>>;

// The tags of a typed text: the parts between commas, trimmed of white space, in order. Empty and
// blank parts are skipped, and the tags after them are kept.
std::vector<std::string> SplitTags(const std::string& text);

// Sends every tag of `tags` for every item (the service's TagItem, the items in order for each tag
// in order) and then queues the load of the tag's channel (its tag page) through `manager` on `db`,
// whether or not the calls succeeded. A call the client or the service refuses is reported as
// 'Unable to add tags "<tags as typed>": <reason>.' and the work goes on; the reports come in one box
// at the end (each text once, CMessageBoxBatch). An empty list shows
// "No items selected to tag." and sends nothing. Runs on the caller's thread; every call blocks.
void TagItems(const std::string& tags, const CTagItemList& items, CFeedManager& manager, const IBPP::Database& db);
