// The channel model: a subscribed channel (CFeed) with its two special kinds, the saved search
// (CSearchFeed) and the tag channel (CTagFeed), its items (CFeedItem), their enclosures
// (CFeedItemEnclosure), and a feed link found on a web page (CFeedType).
//
// These are plain data classes: they do no I/O, take no locks and post no messages. Loading and
// storing them is the channel manager's work, filling them from a fetched document the parsers'.
// Members are public and read and written directly. A channel owns its items and an item its
// enclosures; the download and library items an enclosure points to belong to their managers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/Time.h"

#include "core/ItemFlags.h"
#include "core/Sha1Digest.h" // item and enclosure keys: MakeItemID, MakeEnclosureID

class CDownload;
class CLibraryItem;
class CFeed;

// Channel flags (Feed.Flags).
inline constexpr uint32_t FEED_SEARCH = 0x001;           // a saved search (CSearchFeed)
inline constexpr uint32_t FEED_TAG = 0x002;              // a tag channel (CTagFeed)
inline constexpr uint32_t FEED_SUBSCRIBED = 0x004;       // refreshed by refresh-all and the due check
inline constexpr uint32_t FEED_AUTHENTICATE = 0x008;     // the channel's own log-in is on
inline constexpr uint32_t FEED_VIEWED = 0x010;           // stamp LastViewedTime when flags are set
inline constexpr uint32_t FEED_REMOVED = 0x020;          // removed: the row stays, not loaded at start-up
inline constexpr uint32_t FEED_NOTIFY_NEW_ITEMS = 0x040; // alert when a refresh brought new items
inline constexpr uint32_t FEED_OWN_REFRESH = 0x080;      // refresh every RefreshInterval minutes too
inline constexpr uint32_t FEED_AUTO_DOWNLOAD = 0x100;    // every refresh also downloads new media
inline constexpr uint32_t FEED_LOCAL_SEARCH = 0x200;     // a search answered from the local index
inline constexpr uint32_t FEED_ERROR = 0x400;            // the last load failed (see ErrorMessage)

// Run-time state of a channel (CFeed::State), never stored.
inline constexpr uint32_t FEED_STATE_QUEUED = 0x2;  // a load waits in the task pool
inline constexpr uint32_t FEED_STATE_LOADING = 0x4; // a load is running

// Item flags (Item.Flags): core/ItemFlags.h.

// Enclosure flags (Enclosure.Flags).
inline constexpr uint32_t ENCLOSURE_DEFAULT = 0x1;

// One enclosure of an item, as the download and the library items that came from it. Its URL, type
// and length stay in storage and in the download.
class CFeedItemEnclosure {
public:
    // Keeps the download pointer (may be null) and copies the given pointers, in order.
    CFeedItemEnclosure(CDownload* download, const std::vector<CLibraryItem*>& libraryItems);
    virtual ~CFeedItemEnclosure() = default;

    CDownload* EnclosureDownload = nullptr;  // the download manager's; not owned
    std::vector<CLibraryItem*> LibraryItems; // the library manager's; not owned
};

// One item of a channel: the columns of an Item row that the views show.
class CFeedItem {
public:
    CFeedItem() = default;
    // A key object naming one item of one channel.
    CFeedItem(std::string feedURL, std::string itemGUID);
    // From the values of a stored row.
    CFeedItem(std::string feedURL, std::string feedTitle, std::string itemGUID, std::string link,
              std::string title, std::string category, std::string description, std::string content,
              CTime pubDate, uint32_t flags);
    virtual ~CFeedItem();
    CFeedItem(const CFeedItem&) = delete;
    CFeedItem& operator=(const CFeedItem&) = delete;

    // Appends the enclosure; the item owns it from then on. Returns it.
    CFeedItemEnclosure* AddEnclosure(std::unique_ptr<CFeedItemEnclosure> enclosure);
    // The item key of its stored channel and ItemGUID (Item.ItemID).
    std::string GetItemID() const;
    // The channel the item is stored under: StoredFeedURL, else FeedURL.
    const std::string& GetStoredFeedURL() const { return StoredFeedURL.empty() ? FeedURL : StoredFeedURL; }

    CFeed* ParentFeed = nullptr; // the channel whose Items hold the item; set by CFeed::AddItem
    std::string FeedURL; // the list that holds the item: its channel, or a search or tag listing it
    // The channel whose Item row it is, when the list is a search's or a tag's; empty when FeedURL.
    // Storage, the library and the service know the item by this channel.
    std::string StoredFeedURL;
    std::string FeedTitle;
    std::string ItemGUID; // the guid, else the link, else the first enclosure URL
    std::string Link;
    CTime LastViewedTime;
    std::string Title;
    std::string Category;
    std::string Description;
    std::string Content; // full content (content module)
    CTime PubDate;
    uint32_t Flags = 0; // ITEM_*
    std::vector<std::unique_ptr<CFeedItemEnclosure>> Enclosures; // owned
};

// One channel: one Feed row, its run-time state and counts, and the items loaded for the views.
class CFeed {
public:
    CFeed() = default;
    explicit CFeed(std::string feedURL);
    // Copies every member but PrevRefreshTime and LastViewedTime (which start at 0) and Items
    // (which start empty: items are never shared between channels).
    CFeed(const CFeed& other);
    CFeed& operator=(const CFeed&) = delete;
    virtual ~CFeed();

    // A new object of the same class made by its copy constructor.
    virtual std::unique_ptr<CFeed> Clone() const;

    // Sets the item's ParentFeed and appends it; the channel owns it from then on. Returns it.
    CFeedItem* AddItem(std::unique_ptr<CFeedItem> item);
    // Deletes every item (each with its enclosures) and releases the array's storage.
    void RemoveAllItems();
    // The items' enclosures let go of these library items (which are leaving the library).
    void ForgetLibraryItems(const std::unordered_set<const CLibraryItem*>& leaving);

    std::string FeedURL; // the channel's identity
    std::string FeedLink;
    CTime PrevRefreshTime; // the LastRefreshTime that the last stored refresh replaced
    CTime LastRefreshTime;
    CTime LastViewedTime;
    std::string Category;
    std::string Title;
    std::string Description;
    std::string Language;
    std::string Copyright;
    std::string ManagingEditor;
    std::string WebMaster;
    CTime PubDate;
    CTime LastBuildDate;
    std::string FeedGenerator;
    std::string Rating;
    std::string Docs;
    int32_t TTL = 0; // minutes, 0 = none
    std::string FeedUserID;
    std::string FeedPassword;
    int32_t RefreshInterval = 0; // the channel's own interval in minutes (FEED_OWN_REFRESH)
    std::string ErrorMessage;    // the last load failure, while FEED_ERROR is set
    std::string ImageURL;
    uint32_t Flags = 0; // FEED_*
    uint32_t State = 0; // FEED_STATE_*, never stored
    int32_t ItemCount = 0;
    int32_t EnclosureCount = 0;
    int32_t UnreadItemCount = 0;
    int32_t UnreadEnclosureCount = 0;
    std::vector<std::unique_ptr<CFeedItem>> Items; // owned
};

// A saved search shown as a channel: a local search ("search://<query>", answered from the
// full-text index) or a web search (the search service's query URL).
class CSearchFeed : public CFeed {
public:
    // An empty local search; the channel manager then sets the stored flags.
    CSearchFeed();
    // A local search of the query.
    explicit CSearchFeed(std::string query);
    // A search of the given URL; FEED_SEARCH is always added to the flags.
    CSearchFeed(std::string feedURL, std::string query, uint32_t flags);
    CSearchFeed(const CSearchFeed& other);

    std::unique_ptr<CFeed> Clone() const override;
    std::string GetQuery() const { return Query; }

    std::string Query; // as the user typed it, never URL-encoded
};

// A tag channel: the service's page of the items that carry one of the user's tags.
class CTagFeed : public CFeed {
public:
    // An empty tag channel; the channel manager then sets the stored flags.
    CTagFeed();
    // The label is the URL's last path segment, URL-decoded ("rock+music" is "rock music").
    explicit CTagFeed(std::string tagURL);
    CTagFeed(const CTagFeed& other);

    std::unique_ptr<CFeed> Clone() const override;
    std::string GetTagLabel() const { return TagLabel; }

    std::string TagLabel;
};

// One feed link found on a web page.
class CFeedType {
public:
    CFeedType(std::string type, std::string url, std::string title)
        : Type(std::move(type)), URL(std::move(url)), Title(std::move(title)) {}
    virtual ~CFeedType() = default;

    std::string Type;  // "application/rss+xml" or "application/atom+xml"
    std::string URL;   // absolute
    std::string Title; // may be empty
};
