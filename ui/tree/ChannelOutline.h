// The channel tree's outline: three fixed items ("Library", "Queue", "Channels") and, below
// "Channels", the outline of the channels OPML list (categories and channels, nested as in the list).
// It is a view of that list, not a copy of the subscriptions: every structural change writes the whole
// outline below "Channels" back into the list's XML document and saves it (atomically, through
// CFeedsDoc); the channels themselves stay the document's and are reached through
// IChannelTreeDocument. The fixed items are never written.
//
// A channel may stand in several categories: the URL index maps each channel URL to the items that
// show it. The channel goes (IChannelTreeDocument::RemoveFeed) only when its last item is deleted.
//
// No window here: the wx tree (ui/gui/tree) shows this model and turns its own events into these calls;
// it follows changes through IChannelOutlineListener.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "channels/FeedsDoc.h"

// Overlays of a channel item (its load status), by precedence: error, loading, queued.
enum ChannelOverlay : int {
    OVERLAY_NONE = 0,
    OVERLAY_QUEUED = 1,
    OVERLAY_LOADING = 2,
    OVERLAY_ERROR = 3,
};

// Check-box state of an item (the FeedSubscribeCheckboxes switch): none, unchecked, checked.
enum ChannelCheckState : int {
    CHECK_NONE = 0,
    CHECK_UNCHECKED = 1,
    CHECK_CHECKED = 2,
};

// The counts of a channel as the document knows them.
struct SFeedCounts {
    int32_t ItemCount = 0;
    int32_t EnclosureCount = 0;
    int32_t UnreadItemCount = 0;
    int32_t UnreadEnclosureCount = 0;
};

// What the tree asks of the program's document.
class IChannelTreeDocument {
public:
    virtual ~IChannelTreeDocument() = default;
    // The counts of the channel of `url`; nothing when the document does not know it. `recount`
    // counts the stored items again first.
    virtual std::optional<SFeedCounts> GetFeedCounts(const std::string& url, bool recount) = 0;
    virtual uint32_t GetFeedFlags(const std::string& url) = 0; // stored FEED_* flags
    virtual uint32_t GetFeedState(const std::string& url) = 0; // run-time FEED_STATE_* word
    // The channel's last item left the tree: unsubscribe it.
    virtual void RemoveFeed(const std::string& url) = 0;
    virtual void RefreshFeed(const std::string& url, int mode) = 0;
};

class CChannelTreeItem {
public:
    CChannelTreeItem(std::unique_ptr<COutlineNode> node, CChannelTreeItem* parent)
        : m_node(std::move(node)), m_parent(parent) {}

    COutlineNode& Node() { return *m_node; }
    const COutlineNode& Node() const { return *m_node; }
    const std::string& FeedURL() const { return m_node->XmlUrl; }
    bool IsCategory() const { return m_node->Kind == OUTLINE_CATEGORY; }
    bool IsChannel() const { return m_node->Kind == OUTLINE_FEED; }
    int32_t Kind() const { return m_node->Kind; }

    CChannelTreeItem* Parent() const { return m_parent; }
    const std::vector<std::unique_ptr<CChannelTreeItem>>& Children() const { return m_children; }
    size_t IndexInParent() const { return m_index; }
    // True when `ancestor` is this item or lies above it.
    bool IsInBranchOf(const CChannelTreeItem* ancestor) const;

    const std::string& Label() const { return m_label; }
    int Overlay() const { return m_overlay; }
    int CheckState() const { return m_check; }
    bool Expanded = false;

private:
    friend class CChannelOutline;
    std::unique_ptr<COutlineNode> m_node;
    CChannelTreeItem* m_parent = nullptr;
    std::vector<std::unique_ptr<CChannelTreeItem>> m_children;
    size_t m_index = 0;
    std::string m_label;
    int m_overlay = OVERLAY_NONE;
    int m_check = CHECK_NONE;
};

// Told of every change, so that a window can follow the model.
class IChannelOutlineListener {
public:
    virtual ~IChannelOutlineListener() = default;
    // Everything was replaced (a new list, or the tree rebuilt).
    virtual void OnOutlineReset() {}
    virtual void OnItemAdded(CChannelTreeItem* /*parent*/, CChannelTreeItem* /*item*/) {}
    // The item (with its branch) was taken out of `parent`; it is still alive during the call.
    virtual void OnItemRemoved(CChannelTreeItem* /*parent*/, CChannelTreeItem* /*item*/) {}
    // Its label, overlay or check box changed.
    virtual void OnItemChanged(CChannelTreeItem* /*item*/) {}
    // The children of `parent` are in a new order.
    virtual void OnChildrenReordered(CChannelTreeItem* /*parent*/) {}
};

// The counts text shown after a channel's label for the setting FeedStatusDisplayFlags `flags`
// (bit 1 items, bit 4 enclosures, bit 2 only the unread ones): "(items)", "(enclosures)" or
// "(enclosures/items)"; empty when there is nothing to show.
std::string ChannelCountsText(int flags, const SFeedCounts& counts);
// The overlay of a channel with these stored flags and run-time state: error, else loading, else
// queued, else none.
int ChannelOverlayOf(uint32_t flags, uint32_t state);

// What choosing an item asks the document to show.
struct SChannelSelection {
    enum What { Nothing, Library, Feed } what = Nothing;
    std::string url; // of Feed: the channel (or the queue)
};

class CChannelOutline {
public:
    // `statusFlags`: FeedStatusDisplayFlags; `checkBoxes`: FeedSubscribeCheckboxes.
    CChannelOutline(IChannelTreeDocument& doc, std::string queueURL, int statusFlags = 3, bool checkBoxes = false);
    ~CChannelOutline();
    CChannelOutline(const CChannelOutline&) = delete;
    CChannelOutline& operator=(const CChannelOutline&) = delete;

    void SetListener(IChannelOutlineListener* listener) { m_listener = listener; }
    // A failure to write the list ("Error synchronizing OPML." ...) goes here; by default ReportError.
    void SetErrorSink(std::function<void(const std::string&)> sink) { m_errorSink = std::move(sink); }

    // ---- the outline --------------------------------------------------------------------------
    // Replaces the tree by the fixed items and the outline of `list` (null: the fixed items alone),
    // sorts the top level below "Channels" and writes the list back. The tree works on the same XML
    // document as `list` and saves it to `list`'s path.
    void Load(const CFeedsDoc* list);
    // The fixed items alone; the list is forgotten.
    void Reset();
    // Writes the outline below "Channels" into the list and saves it. False (reported) on failure.
    bool Sync();
    // The list is written by a later call of SyncPending rather than at once after a load named a
    // channel: `schedule` is called when the first such change waits (a burst of loads then writes the
    // list once). Without it every such change writes the list at once.
    void SetSyncScheduler(std::function<void()> schedule) { m_scheduleSync = std::move(schedule); }
    // Writes the list when a change waits for it.
    void SyncPending()
    {
        if (m_syncPending)
            Sync();
    }
    const CFeedsDoc* List() const { return m_list.get(); }

    CChannelTreeItem* Root() { return m_root.get(); }
    CChannelTreeItem* LibraryItem() const { return m_library; }
    CChannelTreeItem* QueueItem() const { return m_queue; }
    CChannelTreeItem* ChannelsItem() const { return m_channels; }
    bool IsFixed(const CChannelTreeItem* item) const;
    // The items that show `url` (empty when none), in the order they were added.
    std::vector<CChannelTreeItem*> ItemsOf(const std::string& url) const;
    // Whether an item of the outline (a channel or the queue) has the URL.
    bool Shows(const std::string& url) const;
    size_t ItemCount() const; // every item below the invisible root

    // ---- edits (each ends by writing the list) -------------------------------------------------
    // Adds the channel `url` below the first item without a feed URL at or above `start` (the
    // selection, or where a URL was dropped); outside "Channels" (or with no start) the channel
    // goes under "Channels". Sorts that level and asks the document to load the channel.
    CChannelTreeItem* AddChannel(const std::string& url, CChannelTreeItem* start);
    // A "New Category" beside the selection when it is a channel, else below "Channels" (also when
    // the selection lies outside "Channels").
    CChannelTreeItem* NewCategory(CChannelTreeItem* selection);
    // The fixed items keep their labels.
    bool CanRename(const CChannelTreeItem* item) const { return item && !IsFixed(item); }
    // Empty text: nothing changes (an edit that was cancelled). False when refused.
    bool Rename(CChannelTreeItem* item, const std::string& text);
    bool CanDelete(const CChannelTreeItem* item) const { return item && !IsFixed(item); }
    // Deletes each item with its branch; a category with children only when `confirm` (given the
    // category's text) says yes. Fixed items, and items inside another deleted branch, are skipped.
    void DeleteItems(const std::vector<CChannelTreeItem*>& items,
                     const std::function<bool(const std::string&)>& confirm);
    // Sorts the children of `item` by label (one level).
    void SortChildren(CChannelTreeItem* item);

    // ---- moving (drag and drop inside the tree) ------------------------------------------------
    bool CanDrag(const CChannelTreeItem* item) const;
    // The category under which a branch dropped on `dropTarget` goes: the first category at or above
    // it, else "Channels".
    CChannelTreeItem* GetDropParent(CChannelTreeItem* dropTarget) const;
    // True when dropping `dragged` on `dropTarget` would move it (not onto itself, not into its own
    // branch, not to the parent it has).
    bool CanMove(CChannelTreeItem* dragged, CChannelTreeItem* dropTarget, bool control = false) const;
    // The drop: with `control` the drop target is its parent; with no target the first top item.
    // Moves the branch under GetDropParent, sorts that level and writes the list. The moved item, or
    // null when nothing moved.
    CChannelTreeItem* Move(CChannelTreeItem* dragged, CChannelTreeItem* dropTarget, bool control = false);

    // ---- channel news ----------------------------------------------------------------------------
    // The label shown before the counts: the node's text, or its feed URL while that is empty.
    static std::string LabelOf(const COutlineNode& node);
    std::string CountsText(const CChannelTreeItem* item) const;
    int StatusFlags() const { return m_statusFlags; }
    bool CheckBoxes() const { return m_checkBoxes; }
    // Asks the document for the channel's counts again (recount) for every item of the URL and
    // tells the listener. A URL the outline does not show (a search's, say) is not asked about, so
    // no channel object is made for it.
    void Recount(const std::string& url);
    // Reads flags and state of the items' channel: overlay and check box.
    void UpdateStatus(CChannelTreeItem* item);
    void UpdateStatus(const std::string& url);
    // A load of `url` ended with the list's `title` and `description` (empty when unknown): an item
    // without text takes the URL, then the title; items that got their first label are re-sorted,
    // and the list is written. Returns the item to select (the last newly labelled), or null.
    // `counted`: the channel's counts were taken by the load's own store, so none is read again.
    CChannelTreeItem* OnChannelLoaded(const std::string& url, const std::string& title, const std::string& description,
                                      bool counted = false);
    // The check box of `item` was set to `checked`: every item of its URL follows. The caller sets
    // the subscription.
    void SetChecked(CChannelTreeItem* item, bool checked);

    // ---- commands -------------------------------------------------------------------------------
    static SChannelSelection SelectionOf(const CChannelTreeItem* item);
    // The URLs of `item` and every item below it that is not a category (Mark All Items As Read).
    static std::vector<std::string> ChannelURLsBelow(const CChannelTreeItem* item);
    // Finds the item whose path of labels from the root is `path`; null when none.
    CChannelTreeItem* FindByLabels(const std::vector<std::string>& path) const;

private:
    CChannelTreeItem* Append(CChannelTreeItem* parent, std::unique_ptr<COutlineNode> node);
    CChannelTreeItem* InsertOutline(CChannelTreeItem* parent, const CXMLNode& element);
    void Index(CChannelTreeItem* item);
    void Unindex(CChannelTreeItem* item);
    void DeleteBranch(CChannelTreeItem* item);
    void Renumber(CChannelTreeItem* parent);
    void WriteOutlines(const CChannelTreeItem* parent, CXMLNode element) const;
    void SetLabel(CChannelTreeItem* item, std::string label);

    IChannelTreeDocument& m_doc;
    std::string m_queueURL;
    int m_statusFlags;
    bool m_checkBoxes;
    std::unique_ptr<CFeedsDoc> m_list;
    std::unique_ptr<CChannelTreeItem> m_root;
    CChannelTreeItem* m_library = nullptr;
    CChannelTreeItem* m_queue = nullptr;
    CChannelTreeItem* m_channels = nullptr;
    std::unordered_map<std::string, std::vector<CChannelTreeItem*>> m_urlIndex;
    IChannelOutlineListener* m_listener = nullptr;
    std::function<void(const std::string&)> m_errorSink;
    std::function<void()> m_scheduleSync;
    bool m_syncPending = false; // a change waits for SyncPending
};
