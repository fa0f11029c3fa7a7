/*
 * Builds the channel tree from the feed list, edits it and writes it back. Parents own their
 * children, while m_urlIndex holds plain pointers to the items that carry a feed URL, so an item
 * has to be indexed when added and unindexed before it dies. AddChannel, Rename, DeleteItems and
 * Move change the items, tell the listener and then have Sync write the list. A finished load
 * comes in through OnChannelLoaded, which names new items and takes counts and status from the
 * document. Each item's m_index must match its place among its siblings, because removal goes by
 * it.
 */
#include "ui/tree/ChannelOutline.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "channels/Feed.h"
#include "core/ErrorReport.h"
#include "core/ResourceStrings.h"
#include "platform/Exception.h"
#include "platform/HttpClient.h"

namespace {

// Folds byte by byte, so a character of several bytes is not folded as one. It serves the sort
// order only; labels keep their case.
std::string Lower(const std::string& text)
{
    std::string lower = text;
    // The cast to unsigned char is needed: std::tolower is undefined for negative values other
    // than EOF, which a plain char above 127 can be.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// `format` may hold one %d and little else: "(%d)" needs at most 14 bytes with the terminator, and
// longer output would be cut at 32.
std::string Format(const char* format, int a)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, a);
    return buffer;
}

} // namespace

// Climbs the parent links, so the cost is the item's depth. An item counts as in its own branch,
// which the move and delete checks rely on; a null `ancestor` gives false.
bool CChannelTreeItem::IsInBranchOf(const CChannelTreeItem* ancestor) const
{
    for (const CChannelTreeItem* item = this; item; item = item->m_parent)
        if (item == ancestor)
            return true;
    return false;
}

// Bit 2 only switches the counts chosen by bits 1 and 4 to unread, and shows nothing alone. With
// flags 7, 5 unread items and 2 unread enclosures the text is "(2/5)"; with flags 3 it is "(5)".
std::string ChannelCountsText(int flags, const SFeedCounts& counts)
{
    int items = 0;
    // Both bits must be set for the unread count, hence the comparison with 3 rather than a plain
    // test, which bit 1 alone would pass.
    if ((flags & 3) == 3)
        items = counts.UnreadItemCount;
    else if (flags & 1)
        items = counts.ItemCount;
    int enclosures = 0;
    if ((flags & 5) == 5)
        enclosures = counts.UnreadEnclosureCount;
    else if (flags & 4)
        enclosures = counts.EnclosureCount;

    // With both kinds shown, one count above zero is enough and the other is printed as 0: 2
    // enclosures and no items give "(2/0)".
    if ((flags & 1) && (flags & 4)) {
        if (items > 0 || enclosures >= 1) {
            char buffer[48];
            std::snprintf(buffer, sizeof buffer, "(%d/%d)", enclosures, items);
            return buffer;
        }
        return {};
    }
    if (flags & 1)
        return items >= 1 ? Format("(%d)", items) : std::string();
    if (flags & 4)
        return enclosures >= 1 ? Format("(%d)", enclosures) : std::string();
    return {};
}

// The order of the tests is the precedence. The error comes from the stored flags and the other
// two from the run-time state, so a channel with a stored error shows it even while it loads
// again.
int ChannelOverlayOf(uint32_t flags, uint32_t state)
{
    if (flags & FEED_ERROR)
        return OVERLAY_ERROR;
    if (state & FEED_STATE_LOADING)
        return OVERLAY_LOADING;
    if (state & FEED_STATE_QUEUED)
        return OVERLAY_QUEUED;
    return OVERLAY_NONE;
}

CChannelOutline::CChannelOutline(IChannelTreeDocument& doc, std::string queueURL, int statusFlags, bool checkBoxes)
    : m_doc(doc), m_queueURL(std::move(queueURL)), m_statusFlags(statusFlags), m_checkBoxes(checkBoxes)
{
    // No listener can be set yet, so this first Reset builds the fixed items without telling
    // anyone.
    Reset();
}

CChannelOutline::~CChannelOutline() = default;

// Compares pointers, not kinds: Channels has the same kind as an ordinary category. Null is not
// fixed, so callers that refuse fixed items test for null themselves.
bool CChannelOutline::IsFixed(const CChannelTreeItem* item) const
{
    return item && (item == m_library || item == m_queue || item == m_channels);
}

void CChannelOutline::Reset()
{
    // The index goes first, since it points into the tree that is destroyed when m_root is
    // replaced.
    m_urlIndex.clear();
    m_list.reset();
    m_root = std::make_unique<CChannelTreeItem>(std::make_unique<COutlineNode>(std::string(), OUTLINE_CATEGORY), nullptr);
    // Library has to stay the first child of the root: CanMove and Move take the front child as
    // the target when there is none.
    m_library = Append(m_root.get(), std::make_unique<COutlineNode>(LoadResourceString(IDS_LIBRARY), OUTLINE_LIBRARY));
    auto queue = std::make_unique<COutlineNode>(LoadResourceString(IDS_QUEUE), OUTLINE_QUEUE);
    // The queue gets a feed URL but is not put into the URL index, so ItemsOf does not find this
    // item and Shows has to test it separately.
    queue->XmlUrl = m_queueURL;
    m_queue = Append(m_root.get(), std::move(queue));
    m_channels = Append(m_root.get(), std::make_unique<COutlineNode>(LoadResourceString(IDS_CHANNELS), OUTLINE_CATEGORY));
    if (m_listener)
        m_listener->OnOutlineReset();
}

void CChannelOutline::Load(const CFeedsDoc* list)
{
    IChannelOutlineListener* listener = m_listener;
    m_listener = nullptr; // one reset at the end, not one call per item
    Reset();
    if (list) {
        // Reset has dropped the former list, so the new one is set only after it. With a null
        // `list` m_list stays empty and the Sync below writes nothing.
        m_list = std::make_unique<CFeedsDoc>(*list, list->GetPath());
        if (CXMLNode body = m_list->GetBody())
            for (const CXMLNode& outline : CFeedsDoc::GetOutlines(body))
                InsertOutline(m_channels, outline);
    }
    // Only the top level is sorted; deeper levels keep the order of the list.
    SortChildren(m_channels);
    m_channels->Expanded = true;
    m_listener = listener;
    if (m_listener)
        m_listener->OnOutlineReset();
    Sync();
}

// Adds at the end and gives ownership to the parent. Indexing, notifying and sorting are left to
// the caller. The returned pointer survives later sorting and moving, because only the owning
// pointers change place, not the item.
CChannelTreeItem* CChannelOutline::Append(CChannelTreeItem* parent, std::unique_ptr<COutlineNode> node)
{
    auto item = std::make_unique<CChannelTreeItem>(std::move(node), parent);
    CChannelTreeItem* raw = item.get();
    raw->m_label = LabelOf(raw->Node());
    raw->m_index = parent->m_children.size();
    parent->m_children.push_back(std::move(item));
    return raw;
}

// Goes down the XML in document order, announcing an item before its children so that a listener
// already knows the parent of each item it is told of.
CChannelTreeItem* CChannelOutline::InsertOutline(CChannelTreeItem* parent, const CXMLNode& element)
{
    CChannelTreeItem* item = Append(parent, std::make_unique<COutlineNode>(element));
    Index(item);
    if (m_listener)
        m_listener->OnItemAdded(parent, item);
    for (const CXMLNode& child : CFeedsDoc::GetOutlines(element))
        InsertOutline(item, child);
    UpdateStatus(item);
    return item;
}

// Items without a feed URL, such as categories, stay out of the index. Adding at the end keeps
// ItemsOf in order of addition.
void CChannelOutline::Index(CChannelTreeItem* item)
{
    if (!item->FeedURL().empty())
        m_urlIndex[item->FeedURL()].push_back(item);
}

void CChannelOutline::Unindex(CChannelTreeItem* item)
{
    auto it = m_urlIndex.find(item->FeedURL());
    if (it == m_urlIndex.end())
        return;
    auto& items = it->second;
    items.erase(std::remove(items.begin(), items.end(), item), items.end());
    // The key must go with its last item: DeleteBranch and Shows take the mere presence of a key
    // to mean that the URL is still shown.
    if (items.empty())
        m_urlIndex.erase(it);
}

// Returns a copy, so a caller's loop does not run over the index's own vector while labels are set
// and listeners called.
std::vector<CChannelTreeItem*> CChannelOutline::ItemsOf(const std::string& url) const
{
    auto it = m_urlIndex.find(url);
    return it == m_urlIndex.end() ? std::vector<CChannelTreeItem*>{} : it->second;
}

// The root itself is not counted: after a Reset the result is 3.
size_t CChannelOutline::ItemCount() const
{
    size_t count = 0;
    std::function<void(const CChannelTreeItem*)> walk = [&](const CChannelTreeItem* item) {
        for (const auto& child : item->Children()) {
            ++count;
            walk(child.get());
        }
    };
    walk(m_root.get());
    return count;
}

// Exceptions end here: they are reported and turned into false, so edits that ignore the result
// keep their change in memory even when the list was not written.
bool CChannelOutline::Sync()
{
    // Cleared before anything else, so any write also settles a waiting one, and the next newly
    // named channel asks the scheduler again.
    m_syncPending = false;
    if (!m_list)
        return true;
    try {
        CFeedsDoc::CreateDocument(*m_list);
        WriteOutlines(m_channels, m_list->GetBody());
        m_list->Save();
        return true;
    } catch (const CException& e) {
        std::string text;
        e.GetErrorMessage(text);
        if (m_errorSink)
            m_errorSink(text);
        else
            ReportException("CFeedTreeView::SyncOPML", e, 3);
    } catch (...) {
        if (m_errorSink)
            m_errorSink("Error synchronizing OPML.");
        else
            ReportError("CFeedTreeView::SyncOPML", "Error synchronizing OPML.", 3);
    }
    return false;
}

// Writes the children of `parent` but not `parent` itself, which is how the Channels item stays
// out of the list. Each child's element becomes the parent element of the next level, giving the
// XML the nesting of the tree.
void CChannelOutline::WriteOutlines(const CChannelTreeItem* parent, CXMLNode element) const
{
    for (const auto& child : parent->Children()) {
        const COutlineNode& node = child->Node();
        // A category has no feed URL attribute at all; a channel always has one.
        CXMLNode outline = CFeedsDoc::CreateOutline(
            element, node.Text, node.XmlUrl.empty() ? std::nullopt : std::optional<std::string>(node.XmlUrl),
            node.HtmlUrl.empty() ? std::nullopt : std::optional<std::string>(node.HtmlUrl),
            node.Description.empty() ? std::nullopt : std::optional<std::string>(node.Description));
        WriteOutlines(child.get(), outline);
    }
}

// Makes the text for display only. The node is not changed, and WriteOutlines saves the node's
// text rather than this label.
std::string CChannelOutline::LabelOf(const COutlineNode& node)
{
    // Lists written by earlier versions name a channel without a title by its whole address.
    return node.Text.empty() ? StripUrlUserInfo(node.XmlUrl) : StripUserInfoInText(node.Text);
}

// Tells the listener even when the label is the same. Recount depends on that to have the counts
// beside the label drawn again.
void CChannelOutline::SetLabel(CChannelTreeItem* item, std::string label)
{
    item->m_label = std::move(label);
    if (m_listener)
        m_listener->OnItemChanged(item);
}

// Has to follow every removal or reordering of children, since DeleteBranch and Move use m_index
// as the position to erase.
void CChannelOutline::Renumber(CChannelTreeItem* parent)
{
    for (size_t i = 0; i < parent->m_children.size(); ++i)
        parent->m_children[i]->m_index = i;
}

void CChannelOutline::SortChildren(CChannelTreeItem* item)
{
    if (!item)
        return;
    auto& children = item->m_children;
    // As a tree control sorts: by label, letter case ignored; equal labels keep their order.
    std::vector<size_t> before;
    // The addresses are remembered as plain numbers to compare the order afterwards; a sort that
    // moves nothing then causes no callback.
    for (const auto& child : children)
        before.push_back(reinterpret_cast<size_t>(child.get()));
    std::stable_sort(children.begin(), children.end(),
                     [](const auto& a, const auto& b) { return Lower(a->m_label) < Lower(b->m_label); });
    Renumber(item);
    bool moved = false;
    for (size_t i = 0; i < children.size(); ++i)
        moved = moved || before[i] != reinterpret_cast<size_t>(children[i].get());
    if (moved && m_listener)
        m_listener->OnChildrenReordered(item);
}

// A URL already in the tree gets one more item, not a refusal. The text is left empty, so the
// address serves as label until OnChannelLoaded finds it empty and fills it in.
CChannelTreeItem* CChannelOutline::AddChannel(const std::string& url, CChannelTreeItem* start)
{
    if (url.empty())
        return nullptr;
    CChannelTreeItem* parent = start;
    // Climbs past items that have a feed URL: starting at a channel inside a category ends at that
    // category. Library has no URL and stops the climb, but the branch test below sends it to
    // Channels.
    while (parent && parent != m_root.get() && !parent->FeedURL().empty())
        parent = parent->Parent();
    // Only what lies below "Channels" is written to the list: a channel placed anywhere else (beside
    // "Library", below "Queue", at the top) would be gone after a restart.
    if (!parent || !parent->IsInBranchOf(m_channels))
        parent = m_channels;

    auto node = std::make_unique<COutlineNode>(std::string(), OUTLINE_FEED);
    node->XmlUrl = url;
    CChannelTreeItem* item = Append(parent, std::move(node));
    Index(item);
    if (m_listener)
        m_listener->OnItemAdded(parent, item);
    UpdateStatus(item);
    SortChildren(parent);
    parent->Expanded = true;
    Sync();
    // Comes last, so the item is already indexed, sorted and saved when the result of the load
    // looks for it by URL.
    m_doc.RefreshFeed(url, 1);
    return item;
}

CChannelTreeItem* CChannelOutline::NewCategory(CChannelTreeItem* selection)
{
    // A selected category does not become the parent: the new one goes directly below Channels.
    // Only a selection that is not a category lends its own parent.
    CChannelTreeItem* parent = m_channels;
    if (selection && !selection->IsCategory() && selection->Parent())
        parent = selection->Parent();
    // As for channels: a category outside "Channels" would never reach the list.
    if (!parent->IsInBranchOf(m_channels))
        parent = m_channels;
    CChannelTreeItem* item = Append(parent, std::make_unique<COutlineNode>("New Category", OUTLINE_CATEGORY));
    parent->Expanded = true;
    if (m_listener)
        m_listener->OnItemAdded(parent, item);
    return item;
}

bool CChannelOutline::Rename(CChannelTreeItem* item, const std::string& text)
{
    if (!CanRename(item))
        return false;
    if (text.empty())
        return true;
    // A text set here is kept by later loads, because OnChannelLoaded gives a title only to items
    // whose text is empty.
    item->Node().Text = text;
    SetLabel(item, LabelOf(item->Node()));
    Sync();
    return true;
}

void CChannelOutline::DeleteItems(const std::vector<CChannelTreeItem*>& items,
                                  const std::function<bool(const std::string&)>& confirm)
{
    // An item inside another selected branch goes with that branch (or stays with it).
    std::vector<CChannelTreeItem*> tops;
    // Picks the topmost selected items before anything is deleted. With a category and a channel
    // inside it both selected, only the category is kept, so deleting one entry cannot free
    // another. The search in `tops` drops an item listed twice. Fixed items fail CanDelete and so
    // do not count as an enclosing branch.
    for (CChannelTreeItem* item : items) {
        if (!CanDelete(item))
            continue;
        bool inside = false;
        for (CChannelTreeItem* other : items)
            inside = inside || (other != item && CanDelete(other) && item->IsInBranchOf(other));
        if (!inside && std::find(tops.begin(), tops.end(), item) == tops.end())
            tops.push_back(item);
    }
    for (CChannelTreeItem* item : tops) {
        // An empty category and a channel go without a question. Without a `confirm` function a
        // category with children is kept.
        if (item->IsCategory() && !item->Children().empty() && !(confirm && confirm(item->Node().Text)))
            continue;
        DeleteBranch(item);
    }
    Sync();
}

void CChannelOutline::DeleteBranch(CChannelTreeItem* item)
{
    CChannelTreeItem* parent = item->Parent();
    // Depth first: every channel of the branch leaves the index, and a URL with no item left goes.
    std::vector<std::string> gone;
    std::function<void(CChannelTreeItem*)> unindex = [&](CChannelTreeItem* node) {
        for (const auto& child : node->Children())
            unindex(child.get());
        // Notes the URL when its last item leaves the index. If a channel stands in two categories
        // and one is deleted, the key remains and the document keeps the channel.
        if (!node->FeedURL().empty() && m_urlIndex.count(node->FeedURL())) {
            Unindex(node);
            if (!m_urlIndex.count(node->FeedURL()))
                gone.push_back(node->FeedURL());
        }
    };
    unindex(item);
    auto& siblings = parent->m_children;
    // The holder keeps the branch alive after it has left its parent, so the listener can still
    // read it during OnItemRemoved.
    std::unique_ptr<CChannelTreeItem> holder = std::move(siblings[item->m_index]);
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(item->m_index));
    Renumber(parent);
    if (m_listener)
        m_listener->OnItemRemoved(parent, holder.get());
    holder.reset();
    // The document is told only after the branch is out of the tree and the index. `gone` holds
    // copies of the URLs, as the nodes they came from are destroyed by now.
    for (const std::string& url : gone)
        m_doc.RemoveFeed(url);
}

// Channels passes this test but is still refused by CanMove, because each parent that
// GetDropParent can return lies in its branch.
bool CChannelOutline::CanDrag(const CChannelTreeItem* item) const
{
    return item && item != m_root.get() && item != m_library && item != m_queue;
}

CChannelTreeItem* CChannelOutline::GetDropParent(CChannelTreeItem* dropTarget) const
{
    // The climb stops below the root because the root is a category too and would otherwise be
    // returned. A drop on Library or Queue therefore ends under Channels.
    for (CChannelTreeItem* item = dropTarget; item && item != m_root.get(); item = item->Parent())
        if (item->IsCategory())
            return item;
    return m_channels;
}

bool CChannelOutline::CanMove(CChannelTreeItem* dragged, CChannelTreeItem* dropTarget, bool control) const
{
    if (!CanDrag(dragged))
        return false;
    // With `control` a target at the top level has only the root above it and becomes null. The
    // next step then takes Library, for which GetDropParent returns Channels.
    if (control && dropTarget)
        dropTarget = dropTarget->Parent() == m_root.get() ? nullptr : dropTarget->Parent();
    if (!dropTarget)
        dropTarget = m_root->m_children.front().get();
    if (dropTarget == dragged)
        return false;
    CChannelTreeItem* parent = GetDropParent(dropTarget);
    // Into its own branch the branch would have to hold itself.
    if (parent->IsInBranchOf(dragged))
        return false;
    // Dropping a channel on a sibling in the same category finds the parent it already has, so
    // nothing would move.
    return dragged->Parent() != parent;
}

CChannelTreeItem* CChannelOutline::Move(CChannelTreeItem* dragged, CChannelTreeItem* dropTarget, bool control)
{
    // A refused move, or one to the parent the branch already has, leaves every item where it was,
    // in the URL index too.
    if (!CanMove(dragged, dropTarget, control))
        return nullptr;
    // The same steps as in CanMove, repeated to reach the parent that was checked there. A change
    // to one has to be made in the other, or the branch could land under an unchecked parent.
    if (control && dropTarget)
        dropTarget = dropTarget->Parent() == m_root.get() ? nullptr : dropTarget->Parent();
    if (!dropTarget)
        dropTarget = m_root->m_children.front().get();
    CChannelTreeItem* parent = GetDropParent(dropTarget);
    CChannelTreeItem* oldParent = dragged->Parent();

    // From here until the push_back below, the local pointer owns the branch, so `dragged` stays
    // valid. The listener hears of the removal while the item still names its old parent.
    std::unique_ptr<CChannelTreeItem> branch = std::move(oldParent->m_children[dragged->m_index]);
    oldParent->m_children.erase(oldParent->m_children.begin() + static_cast<std::ptrdiff_t>(dragged->m_index));
    Renumber(oldParent);
    if (m_listener)
        m_listener->OnItemRemoved(oldParent, dragged);

    // The branch keeps its nodes, so its items keep their places in the URL index.
    branch->m_parent = parent;
    branch->m_index = parent->m_children.size();
    parent->m_children.push_back(std::move(branch));
    parent->Expanded = true;
    // The branch comes with its children: one addition says it all.
    if (m_listener)
        m_listener->OnItemAdded(parent, dragged);
    SortChildren(parent);
    Sync();
    return dragged;
}

// Reads the counts the document has, without counting again. Recount and OnChannelLoaded ask for
// the fresh count beforehand.
std::string CChannelOutline::CountsText(const CChannelTreeItem* item) const
{
    if (!item || item->FeedURL().empty())
        return {};
    std::optional<SFeedCounts> counts = m_doc.GetFeedCounts(item->FeedURL(), false);
    return counts ? ChannelCountsText(m_statusFlags, *counts) : std::string();
}

// The queue is tested by itself because its item is not in the index.
bool CChannelOutline::Shows(const std::string& url) const
{
    return !url.empty() && (m_urlIndex.count(url) || (m_queue && m_queue->FeedURL() == url));
}

void CChannelOutline::Recount(const std::string& url)
{
    if (!Shows(url))
        return;
    // The result is not needed here: the call makes the document count again, and the listener can
    // then fetch the new numbers through CountsText.
    m_doc.GetFeedCounts(url, true);
    for (CChannelTreeItem* item : ItemsOf(url))
        SetLabel(item, LabelOf(item->Node()));
}

// Takes check box and overlay from the document and calls the listener only if one of them
// differs, so it can be called often. Items without a feed URL get neither.
void CChannelOutline::UpdateStatus(CChannelTreeItem* item)
{
    if (!item)
        return;
    int check = CHECK_NONE;
    int overlay = OVERLAY_NONE;
    if (!item->FeedURL().empty()) {
        const uint32_t flags = m_doc.GetFeedFlags(item->FeedURL());
        const uint32_t state = m_doc.GetFeedState(item->FeedURL());
        check = !m_checkBoxes ? CHECK_NONE : (flags & FEED_SUBSCRIBED) ? CHECK_CHECKED : CHECK_UNCHECKED;
        overlay = ChannelOverlayOf(flags, state);
    }
    if (check != item->m_check || overlay != item->m_overlay) {
        item->m_check = check;
        item->m_overlay = overlay;
        if (m_listener)
            m_listener->OnItemChanged(item);
    }
}

void CChannelOutline::UpdateStatus(const std::string& url)
{
    for (CChannelTreeItem* item : ItemsOf(url))
        UpdateStatus(item);
}

CChannelTreeItem* CChannelOutline::OnChannelLoaded(const std::string& url, const std::string& title,
                                                   const std::string& description, bool counted)
{
    CChannelTreeItem* select = nullptr;
    bool labelled = false;
    // Counted once per load, not once per item, and before the labels are set, so that a listener
    // reading CountsText during the loop gets the new numbers.
    if (!counted && Shows(url))
        m_doc.GetFeedCounts(url, true);
    for (CChannelTreeItem* item : ItemsOf(url)) {
        COutlineNode& node = item->Node();
        bool first = false;
        // Empty text marks a channel not named yet. A text from the list or from Rename stays,
        // whatever title the load brings.
        if (node.Text.empty()) {
            node.Text = StripUrlUserInfo(url);
            if (!title.empty())
                node.Text = title;
            first = true;
        }
        if (!description.empty())
            node.Description = description;
        SetLabel(item, LabelOf(node));
        if (first) {
            // Only a first label can change an item's place here, so later loads of a named
            // channel do not sort again.
            SortChildren(item->Parent());
            select = item;
            labelled = true;
        }
        UpdateStatus(item);
    }
    // Only a newly named item causes a write. A new description alone stays in the node and goes
    // out with the next Sync.
    if (labelled) {
        if (!m_scheduleSync) {
            Sync();
        } else if (!m_syncPending) {
            // Set before the call, so a scheduler that runs SyncPending at once finds the change
            // waiting. Further loads see the flag and do not schedule again until Sync has cleared
            // it.
            m_syncPending = true;
            m_scheduleSync();
        }
    }
    return select;
}

// Changes the items only. The next UpdateStatus reads the document's flags again and puts back the
// old state unless the subscription was changed as well.
void CChannelOutline::SetChecked(CChannelTreeItem* item, bool checked)
{
    if (!item || item->FeedURL().empty())
        return;
    for (CChannelTreeItem* other : ItemsOf(item->FeedURL())) {
        other->m_check = checked ? CHECK_CHECKED : CHECK_UNCHECKED;
        if (m_listener)
            m_listener->OnItemChanged(other);
    }
}

// The queue is shown like a channel, by its feed URL. A category, like null, selects nothing.
SChannelSelection CChannelOutline::SelectionOf(const CChannelTreeItem* item)
{
    SChannelSelection selection;
    if (!item)
        return selection;
    switch (item->Kind()) {
    case OUTLINE_LIBRARY:
        selection.what = SChannelSelection::Library;
        break;
    case OUTLINE_QUEUE:
    case OUTLINE_FEED:
        selection.what = SChannelSelection::Feed;
        selection.url = item->FeedURL();
        break;
    default:
        break;
    }
    return selection;
}

// Lists a parent before its children and does not remove duplicates: a channel standing in two
// categories below `item` appears twice.
std::vector<std::string> CChannelOutline::ChannelURLsBelow(const CChannelTreeItem* item)
{
    std::vector<std::string> urls;
    std::function<void(const CChannelTreeItem*)> walk = [&](const CChannelTreeItem* node) {
        if (!node->IsCategory() && !node->FeedURL().empty())
            urls.push_back(node->FeedURL());
        for (const auto& child : node->Children())
            walk(child.get());
    };
    if (item)
        walk(item);
    return urls;
}

// Goes down one level for each label, comparing exactly, letter case included. Among siblings with
// the same label the first wins, and there is no going back to try the next. An empty path gives
// null, not the root.
CChannelTreeItem* CChannelOutline::FindByLabels(const std::vector<std::string>& path) const
{
    CChannelTreeItem* item = m_root.get();
    for (const std::string& label : path) {
        CChannelTreeItem* next = nullptr;
        for (const auto& child : item->Children())
            if (child->Label() == label) {
                next = child.get();
                break;
            }
        if (!next)
            return nullptr;
        item = next;
    }
    return item == m_root.get() ? nullptr : item;
}
