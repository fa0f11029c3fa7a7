/*
 * Builds, copies and tears down channels, their items and the items' enclosures. Ownership runs
 * downward through unique_ptr vectors, while an item's ParentFeed and an enclosure's download and
 * library pointers are plain references. Copying a channel takes its data but not its items, and
 * Clone does this through a base pointer without losing the search or tag part.
 */
#include "channels/Feed.h"

#include <algorithm>

#include "core/HttpHelpers.h"
#include "core/Sha1Digest.h"

// ---- CFeedItemEnclosure

CFeedItemEnclosure::CFeedItemEnclosure(CDownload* download, const std::vector<CLibraryItem*>& libraryItems)
    : EnclosureDownload(download), LibraryItems(libraryItems)
{
}

// ---- CFeedItem

CFeedItem::CFeedItem(std::string feedURL, std::string itemGUID)
    : FeedURL(std::move(feedURL)), ItemGUID(std::move(itemGUID))
{
}

// StoredFeedURL stays empty here, so the item counts as stored under FeedURL until a caller sets
// it.
CFeedItem::CFeedItem(std::string feedURL, std::string feedTitle, std::string itemGUID, std::string link,
                     std::string title, std::string category, std::string description, std::string content,
                     CTime pubDate, uint32_t flags)
    : FeedURL(std::move(feedURL)),
      FeedTitle(std::move(feedTitle)),
      ItemGUID(std::move(itemGUID)),
      Link(std::move(link)),
      Title(std::move(title)),
      Category(std::move(category)),
      Description(std::move(description)),
      Content(std::move(content)),
      PubDate(pubDate),
      Flags(flags)
{
}

CFeedItem::~CFeedItem()
{
    // Enclosures go in index order.
    for (auto& enclosure : Enclosures)
        enclosure.reset();
}

CFeedItemEnclosure* CFeedItem::AddEnclosure(std::unique_ptr<CFeedItemEnclosure> enclosure)
{
    // Growing the vector moves the unique_ptrs and not the enclosures, so pointers returned
    // earlier stay valid.
    Enclosures.push_back(std::move(enclosure));
    return Enclosures.back().get();
}

std::string CFeedItem::GetItemID() const
{
    return MakeItemID(GetStoredFeedURL(), ItemGUID);
}

// ---- CFeed

CFeed::CFeed(std::string feedURL) : FeedURL(std::move(feedURL))
{
}

// The members are listed by hand: a new one left out here silently takes its default in copies and
// clones. The counts are copied although Items is not, so ItemCount can be 12 while Items is
// empty.
CFeed::CFeed(const CFeed& other)
    : FeedURL(other.FeedURL),
      FeedLink(other.FeedLink),
      LastRefreshTime(other.LastRefreshTime),
      Category(other.Category),
      Title(other.Title),
      Description(other.Description),
      Language(other.Language),
      Copyright(other.Copyright),
      ManagingEditor(other.ManagingEditor),
      WebMaster(other.WebMaster),
      PubDate(other.PubDate),
      LastBuildDate(other.LastBuildDate),
      FeedGenerator(other.FeedGenerator),
      Rating(other.Rating),
      Docs(other.Docs),
      TTL(other.TTL),
      FeedUserID(other.FeedUserID),
      FeedPassword(other.FeedPassword),
      RefreshInterval(other.RefreshInterval),
      ErrorMessage(other.ErrorMessage),
      ImageURL(other.ImageURL),
      Flags(other.Flags),
      State(other.State),
      ItemCount(other.ItemCount),
      EnclosureCount(other.EnclosureCount),
      UnreadItemCount(other.UnreadItemCount),
      UnreadEnclosureCount(other.UnreadEnclosureCount)
{
}

CFeed::~CFeed()
{
    RemoveAllItems();
}

std::unique_ptr<CFeed> CFeed::Clone() const
{
    return std::make_unique<CFeed>(*this);
}

CFeedItem* CFeed::AddItem(std::unique_ptr<CFeedItem> item)
{
    // The item must not be null. ItemCount and the other counts are left as they are.
    item->ParentFeed = this;
    Items.push_back(std::move(item));
    return Items.back().get();
}

void CFeed::RemoveAllItems()
{
    // Items go in index order, each with its enclosures.
    for (auto& item : Items)
        item.reset();
    Items.clear();
    // clear() keeps the capacity, so this asks for the array's memory back as well.
    Items.shrink_to_fit();
}

void CFeed::ForgetLibraryItems(const std::unordered_set<const CLibraryItem*>& leaving)
{
    for (auto& item : Items)
        for (auto& enclosure : item->Enclosures) {
            auto& held = enclosure->LibraryItems;
            // Pointers are compared but not followed, and the library items are not deleted. The
            // rest keep their order: A, B, C without B is A, C.
            held.erase(std::remove_if(held.begin(), held.end(), [&](const CLibraryItem* library) {
                           return leaving.count(library) != 0;
                       }),
                       held.end());
        }
}

// ---- CSearchFeed

CSearchFeed::CSearchFeed()
{
    Flags = FEED_SEARCH | FEED_LOCAL_SEARCH;
}

CSearchFeed::CSearchFeed(std::string query) : CFeed("search://" + query), Query(std::move(query))
{
    Flags = FEED_SEARCH | FEED_LOCAL_SEARCH;
}

CSearchFeed::CSearchFeed(std::string feedURL, std::string query, uint32_t flags)
    : CFeed(std::move(feedURL)), Query(std::move(query))
{
    // FEED_LOCAL_SEARCH is set only if the caller passes it: flags 0 become 0x001, and 0x200
    // becomes 0x201.
    Flags = flags | FEED_SEARCH;
}

CSearchFeed::CSearchFeed(const CSearchFeed& other) : CFeed(other), Query(other.Query)
{
    Flags |= FEED_SEARCH;
}

std::unique_ptr<CFeed> CSearchFeed::Clone() const
{
    // Without this override a clone would be a plain CFeed and lose Query.
    return std::make_unique<CSearchFeed>(*this);
}

// ---- CTagFeed

CTagFeed::CTagFeed()
{
    Flags = FEED_TAG;
}

CTagFeed::CTagFeed(std::string tagURL) : CFeed(std::move(tagURL))
{
    Flags |= FEED_TAG;
    // FeedURL is read because tagURL has been moved from. With no slash, TagLabel stays empty.
    auto slash = FeedURL.rfind('/');
    if (slash != std::string::npos)
        URLDecode(TagLabel, FeedURL.substr(slash + 1));
}

CTagFeed::CTagFeed(const CTagFeed& other) : CFeed(other), TagLabel(other.TagLabel)
{
    Flags |= FEED_TAG;
}

std::unique_ptr<CFeed> CTagFeed::Clone() const
{
    return std::make_unique<CTagFeed>(*this);
}
