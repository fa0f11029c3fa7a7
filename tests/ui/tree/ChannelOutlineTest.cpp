// The channel tree's outline on real OPML files: loading and writing back, the fixed items, labels,
// the URL index, overlays, counts texts, where new channels and categories go, and the move rules.
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "channels/Feed.h"
#include "support/TestEnvironment.h"
#include "ui/tree/ChannelOutline.h"

using quillet::test::ReadFile;
using quillet::test::TempDir;
using quillet::test::WriteFile;

namespace {

// Answers the outline's questions from maps the tests fill and records its requests, so a test can
// check which calls were made and how often. The outline reads the maps again on later calls, so a
// test may change them after loading.
class FakeDocument : public IChannelTreeDocument {
public:
    std::optional<SFeedCounts> GetFeedCounts(const std::string& url, bool recount) override
    {
        // A recount is only noted here; the counts returned come from the same map either way.
        // This lets a test tell "asked for a recount" apart from "shows new numbers".
        if (recount)
            recounted.push_back(url);
        // Uses find, not operator[], because an unknown channel (nullopt) must stay distinct from
        // a known channel whose counts are all zero.
        auto it = counts.find(url);
        return it == counts.end() ? std::nullopt : std::optional<SFeedCounts>(it->second);
    }
    // operator[] adds a zero entry for an unknown URL, so channels a test has not set up read as
    // having no flags. GetFeedState works the same way.
    uint32_t GetFeedFlags(const std::string& url) override { return flags[url]; }
    uint32_t GetFeedState(const std::string& url) override { return state[url]; }
    void RemoveFeed(const std::string& url) override { removed.push_back(url); }
    void RefreshFeed(const std::string& url, int mode) override { refreshed.emplace_back(url, mode); }

    std::map<std::string, SFeedCounts> counts;
    std::map<std::string, uint32_t> flags, state;
    std::vector<std::string> removed, recounted;
    std::vector<std::pair<std::string, int>> refreshed;
};

// The outline of an OPML file, one line per outline: indentation, text, and " <url>" for a channel.
std::string DumpFile(const std::string& path)
{
    // Reads the file from disk through a fresh CFeedsDoc, so the result shows what was really
    // written and not what the tree holds in memory.
    CFeedsDoc doc(path);
    doc.LoadFile();
    std::string out;
    // A std::function, because the lambda calls itself through the captured name; a lambda
    // declared with auto could not use its own name while its type is being deduced.
    std::function<void(const CXMLNode&, int)> walk = [&](const CXMLNode& parent, int depth) {
        for (const CXMLNode& outline : CFeedsDoc::GetOutlines(parent)) {
            // The stored text is printed as it is, unlike the label in DumpTree. A channel with
            // empty text at depth 2 therefore gives four spaces of indentation plus the one before
            // "<", which is the five-space line the tests expect below "Deep".
            out += std::string(depth * 2, ' ') + outline.GetAttribute("text");
            if (outline.HasAttribute("xmlUrl"))
                out += " <" + outline.GetAttribute("xmlUrl") + ">";
            out += "\n";
            walk(outline, depth + 1);
        }
    };
    walk(doc.GetBody(), 0);
    return out;
}

// The tree as labels, same layout.
std::string DumpTree(const CChannelTreeItem* parent, int depth = 0)
{
    std::string out;
    for (const auto& child : parent->Children()) {
        out += std::string(depth * 2, ' ') + child->Label();
        // The IsChannel test matters for the queue item: it has a feed URL but is not a channel of
        // the list, so it prints as a bare "Queue".
        if (!child->FeedURL().empty() && child->IsChannel())
            out += " <" + child->FeedURL() + ">";
        out += "\n" + DumpTree(child.get(), depth + 1);
    }
    return out;
}

const char* const kList = R"(<?xml version="1.0"?>
<opml version="1.1"><head><title>x</title></head><body>
  <outline text="zeta news" xmlUrl="http://z/rss" htmlUrl="http://z/" description="Zed"/>
  <outline text="Video">
    <outline text="Later" xmlUrl="http://l/rss"/>
    <outline text="Earlier" xmlUrl="http://e/rss"/>
    <outline text="Deep"><outline text="" xmlUrl="http://d/rss"/></outline>
  </outline>
  <outline text="audio"><outline text="Shared" xmlUrl="http://s/rss"/></outline>
  <outline text="Also" xmlUrl="http://s/rss"/>
</body></opml>)";

// Gives each test its own folder, list file and loaded outline. The member order counts: members
// are built top to bottom and destroyed in reverse, so doc exists before the outline that is given
// it and outlives it, and the folder outlives both.
class ChannelOutlineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = (dir / "Quillet.opml").string();
        WriteFile(path, kList);
        CFeedsDoc list(path);
        list.LoadFile();
        // Loading also writes the list back, so by the time a test body starts the file at path
        // holds the sorted list and not the raw text of kList.
        outline.Load(&list);
    }
    // Finds an item by the labels from the top of the tree down, so paths into the list start with
    // "Channels". The labels must not be empty, since the failure message uses the last one.
    // gtest's ASSERT macros need a void function, so an item that is not found is reported but
    // null still goes back to the caller.
    CChannelTreeItem* At(const std::vector<std::string>& labels)
    {
        CChannelTreeItem* item = outline.FindByLabels(labels);
        EXPECT_TRUE(item) << labels.back();
        return item;
    }
    std::string Channels() { return DumpTree(outline.ChannelsItem()); }

    TempDir dir;
    std::string path;
    FakeDocument doc;
    CChannelOutline outline{doc, "http://service/queue"};
};

} // namespace

TEST_F(ChannelOutlineTest, LoadsTheListBelowChannelsAndWritesItBackWithoutTheFixedItems)
{
    // Dumping from the root checks the fixed items and their order together with the list.
    // Ignoring case gives Also, audio, Video, zeta news at the top level, while Later, Earlier,
    // Deep stay as kList has them.
    EXPECT_EQ(DumpTree(outline.Root()), "Library\n"
                                         "Queue\n"
                                         "Channels\n"
                                         "  Also <http://s/rss>\n"
                                         "  audio\n"
                                         "    Shared <http://s/rss>\n"
                                         "  Video\n"
                                         "    Later <http://l/rss>\n"
                                         "    Earlier <http://e/rss>\n"
                                         "    Deep\n"
                                         "      http://d/rss <http://d/rss>\n"
                                         "  zeta news <http://z/rss>\n")
        << "top level sorted by label ignoring case, deeper levels as listed; no title shows the URL";
    EXPECT_EQ(outline.QueueItem()->FeedURL(), "http://service/queue");
    EXPECT_TRUE(outline.ItemsOf("http://service/queue").empty()) << "the queue item is not a channel of the list";

    // Written back at once: the same outline (sorted), nothing of the fixed items, attributes kept.
    EXPECT_EQ(DumpFile(path), "Also <http://s/rss>\n"
                              "audio\n"
                              "  Shared <http://s/rss>\n"
                              "Video\n"
                              "  Later <http://l/rss>\n"
                              "  Earlier <http://e/rss>\n"
                              "  Deep\n"
                              "     <http://d/rss>\n"
                              "zeta news <http://z/rss>\n");
    // Searches the raw text because DumpFile prints just the text and xmlUrl attributes; a lost
    // htmlUrl or description would not show there.
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find(R"(htmlUrl="http://z/")"), std::string::npos);
    EXPECT_NE(text.find(R"(description="Zed")"), std::string::npos);
    EXPECT_EQ(text.find("Library"), std::string::npos);
    EXPECT_EQ(text.find("http://service/queue"), std::string::npos);

    // Round trip: the written file loads into the same tree.
    CFeedsDoc again(path);
    again.LoadFile();
    FakeDocument doc2;
    // The queue URL may differ from the fixture's, because the comparison covers the items below
    // "Channels" and leaves the queue item out.
    CChannelOutline second(doc2, "q");
    second.Load(&again);
    EXPECT_EQ(DumpTree(second.ChannelsItem()), Channels());
}

TEST_F(ChannelOutlineTest, AChannelShowsItsURLUntilItsFirstLoadGivesItATitle)
{
    // The lookup goes by label, so the URL shown for the untitled channel works as the last step
    // of the path. The next check shows that this label is derived: the stored text is still
    // empty, and that emptiness is what lets the first load name the channel.
    CChannelTreeItem* deep = At({"Channels", "Video", "Deep", "http://d/rss"});
    EXPECT_EQ(deep->Node().Text, "");

    // The first load names it: selected, re-sorted, written.
    EXPECT_EQ(outline.OnChannelLoaded("http://d/rss", "A Title", "About it"), deep);
    EXPECT_EQ(deep->Label(), "A Title");
    EXPECT_EQ(deep->Node().Description, "About it");
    EXPECT_NE(ReadFile(path).find(R"(text="A Title")"), std::string::npos);

    // Later loads keep the name it has.
    EXPECT_EQ(outline.OnChannelLoaded("http://d/rss", "Another Title", ""), nullptr);
    EXPECT_EQ(deep->Label(), "A Title");

    // A load without a title names the channel by its URL, for good.
    CChannelTreeItem* added = outline.AddChannel("http://n/rss", nullptr);
    EXPECT_EQ(added->Label(), "http://n/rss");
    EXPECT_EQ(outline.OnChannelLoaded("http://n/rss", "", ""), added);
    // The URL is now stored as the text and not merely displayed. That makes the channel count as
    // named, which is why "Late Title" has no effect below.
    EXPECT_EQ(added->Node().Text, "http://n/rss");
    EXPECT_EQ(outline.OnChannelLoaded("http://n/rss", "Late Title", ""), nullptr);
    EXPECT_EQ(added->Label(), "http://n/rss");

    // A channel whose URL holds a user name and password shows it without them.
    const std::string secret = "http://joe:s3cret@p/rss";
    // The label drops "joe:s3cret@" both before the first load and after a load without a title,
    // when the name is made from the URL. FeedURL must keep the log-in, and it is also the key by
    // which OnChannelLoaded finds the item.
    CChannelTreeItem* login = outline.AddChannel(secret, nullptr);
    EXPECT_EQ(login->Label(), "http://p/rss");
    EXPECT_EQ(outline.OnChannelLoaded(secret, "", ""), login);
    EXPECT_EQ(login->Label(), "http://p/rss");
    EXPECT_EQ(login->FeedURL(), secret) << "the channel still loads with its log-in";
}

// With a scheduler, the loads that name channels write the list once, when the scheduled write runs.
TEST_F(ChannelOutlineTest, ABurstOfNamingLoadsWritesTheListOnce)
{
    int scheduled = 0;
    // The scheduler just counts its calls and runs nothing, so the test decides when the write
    // happens by calling SyncPending itself.
    outline.SetSyncScheduler([&] { ++scheduled; });
    CChannelTreeItem* added = outline.AddChannel("http://n/rss", nullptr); // written at once
    const std::string before = ReadFile(path);
    outline.OnChannelLoaded("http://d/rss", "A Title", "");
    outline.OnChannelLoaded("http://n/rss", "New Title", "");
    // The first naming load schedules the write; the second finds one already waiting and adds to
    // it. Two renamed channels, one scheduled call.
    EXPECT_EQ(scheduled, 1);
    EXPECT_EQ(ReadFile(path), before) << "not written yet";
    EXPECT_EQ(added->Label(), "New Title");
    outline.SyncPending();
    EXPECT_NE(ReadFile(path).find(R"(text="A Title")"), std::string::npos);
    EXPECT_NE(ReadFile(path).find(R"(text="New Title")"), std::string::npos);
    // Written: nothing waits, and the next naming load schedules again.
    WriteFile(path, "changed");
    // The file now holds a marker in place of a list. With nothing waiting SyncPending must not
    // write, and if it did, the marker would be gone.
    outline.SyncPending();
    EXPECT_EQ(ReadFile(path), "changed");
    // Adding a channel writes at once and schedules nothing, so the count goes from 1 to 2 through
    // the load that follows.
    outline.AddChannel("http://m/rss", nullptr);
    outline.OnChannelLoaded("http://m/rss", "M", "");
    EXPECT_EQ(scheduled, 2);
}

TEST_F(ChannelOutlineTest, DeletingOneOfTwoItemsOfAURLKeepsTheChannelAndTheLastRemovesIt)
{
    ASSERT_EQ(outline.ItemsOf("http://s/rss").size(), 2u);
    // No question function is passed, as deleting a single channel asks nothing. "Shared" in
    // "audio" still shows the URL, so the document must not be told to remove the feed yet.
    outline.DeleteItems({At({"Channels", "Also"})}, nullptr);
    EXPECT_TRUE(doc.removed.empty());
    EXPECT_EQ(outline.ItemsOf("http://s/rss").size(), 1u);

    // A category with channels asks once; No keeps the branch, Yes removes it and its channels.
    std::vector<std::string> asked;
    outline.DeleteItems({At({"Channels", "audio"})}, [&](const std::string& name) {
        asked.push_back(name);
        return false;
    });
    EXPECT_EQ(asked, std::vector<std::string>{"audio"});
    EXPECT_TRUE(outline.FindByLabels({"Channels", "audio", "Shared"}));
    // The selection names a category and also an item inside it. The item goes with its branch and
    // must not be handled a second time, or the feed would be removed twice. Both At calls are
    // evaluated before DeleteItems starts, so both pointers are valid on entry.
    outline.DeleteItems({At({"Channels", "audio"}), At({"Channels", "audio", "Shared"})},
                        [](const std::string&) { return true; });
    EXPECT_EQ(doc.removed, std::vector<std::string>{"http://s/rss"}) << "once, for the last item";
    EXPECT_TRUE(outline.ItemsOf("http://s/rss").empty());
    EXPECT_EQ(DumpFile(path).find("audio"), std::string::npos);

    // An empty category goes without a question.
    CChannelTreeItem* fresh = outline.NewCategory(nullptr);
    // The callback throws, so a question asked by mistake fails the test. Its return type is
    // spelled out because a body that only throws would be deduced as void, which does not fit a
    // callback returning bool.
    outline.DeleteItems({fresh}, [](const std::string&) -> bool { throw std::logic_error("asked"); });
    EXPECT_FALSE(outline.FindByLabels({"Channels", "New Category"}));
}

TEST_F(ChannelOutlineTest, TheFixedItemsCannotBeDeletedOrRenamed)
{
    for (CChannelTreeItem* fixed : {outline.LibraryItem(), outline.QueueItem(), outline.ChannelsItem()}) {
        EXPECT_FALSE(outline.CanDelete(fixed));
        EXPECT_FALSE(outline.CanRename(fixed));
        EXPECT_FALSE(outline.Rename(fixed, "Renamed"));
    }
    // The callback answers Yes to everything, so what keeps these items is the rule on fixed items
    // and not a refused question.
    outline.DeleteItems({outline.LibraryItem(), outline.QueueItem(), outline.ChannelsItem()},
                        [](const std::string&) { return true; });
    // 23 is the length of the three lines: 8 for "Library", 6 for "Queue" and 9 for "Channels",
    // each with its line break. The list's own items follow after that.
    EXPECT_EQ(DumpTree(outline.Root()).substr(0, 23), "Library\nQueue\nChannels\n");
    EXPECT_TRUE(doc.removed.empty()) << "no channel went with \"Channels\"";
    EXPECT_EQ(outline.ItemsOf("http://z/rss").size(), 1u);

    // Other items are renamed, and the list follows; an empty edit changes nothing.
    CChannelTreeItem* video = At({"Channels", "Video"});
    EXPECT_TRUE(outline.Rename(video, "Films"));
    // Rename returns true here although the label stays "Films", so a true result does not prove
    // that the text changed.
    EXPECT_TRUE(outline.Rename(video, ""));
    EXPECT_EQ(video->Label(), "Films");
    EXPECT_NE(ReadFile(path).find(R"(text="Films")"), std::string::npos);
}

// Checks each combination twice: directly through ChannelOverlayOf, and through the outline, which
// reads flags and state from the document. FEED_SUBSCRIBED appears in some cases to show that it
// does not affect the overlay.
TEST_F(ChannelOutlineTest, OverlayPrecedenceIsErrorThenLoadingThenQueued)
{
    struct Case {
        uint32_t flags, state;
        int overlay;
    } cases[] = {
        {0, 0, OVERLAY_NONE},
        {FEED_SUBSCRIBED, FEED_STATE_QUEUED, OVERLAY_QUEUED},
        {0, FEED_STATE_LOADING, OVERLAY_LOADING},
        {0, FEED_STATE_LOADING | FEED_STATE_QUEUED, OVERLAY_LOADING},
        {FEED_ERROR, FEED_STATE_QUEUED, OVERLAY_ERROR},
        {FEED_ERROR | FEED_SUBSCRIBED, FEED_STATE_LOADING | FEED_STATE_QUEUED, OVERLAY_ERROR},
        {FEED_ERROR, 0, OVERLAY_ERROR},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChannelOverlayOf(c.flags, c.state), c.overlay) << c.flags << "/" << c.state;
        // Every item of the URL shows it.
        doc.flags["http://s/rss"] = c.flags;
        doc.state["http://s/rss"] = c.state;
        outline.UpdateStatus("http://s/rss");
        for (CChannelTreeItem* item : outline.ItemsOf("http://s/rss"))
            EXPECT_EQ(item->Overlay(), c.overlay);
    }
    outline.UpdateStatus(At({"Channels", "Video"}));
    EXPECT_EQ(At({"Channels", "Video"})->Overlay(), OVERLAY_NONE) << "categories have none";
}

// The flags combine as bits: 1 shows items, 4 shows enclosures, and 2 switches to unread numbers
// but shows nothing alone. With both 1 and 4 set, the enclosure number is the unread one even
// without 2: flags 5 give "(3/12)", and adding 2 gives "(3/5)".
TEST(ChannelCountsText, EachStatusDisplayFlagsValue)
{
    // Four different numbers, so a text built from the wrong field cannot match by chance.
    const SFeedCounts counts{.ItemCount = 12, .EnclosureCount = 7, .UnreadItemCount = 5, .UnreadEnclosureCount = 3};
    const SFeedCounts none{};
    // A pair is left out only when both of its numbers are zero. With flags 7 this gives "(1/0)":
    // the unread enclosure keeps the text although no item is unread.
    const SFeedCounts onlyEnclosures{.ItemCount = 0, .EnclosureCount = 2, .UnreadItemCount = 0, .UnreadEnclosureCount = 1};
    struct Case {
        int flags;
        SFeedCounts counts;
        const char* text;
    } cases[] = {
        {0, counts, ""},
        {1, counts, "(12)"},         // every item
        {2, counts, ""},             // "unread" alone shows nothing
        {3, counts, "(5)"},          // unread items: the default
        {3, none, ""},
        {4, counts, "(7)"},          // every enclosure
        {5, counts, "(3/12)"},       // unread enclosures / items
        {6, counts, "(7)"},          // unread with enclosures alone: every enclosure
        {7, counts, "(3/5)"},        // unread enclosures / unread items
        {7, none, ""},
        {7, onlyEnclosures, "(1/0)"},
        {5, none, ""},
        {4, none, ""},
        {1, none, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChannelCountsText(c.flags, c.counts), c.text) << "flags " << c.flags;
}

TEST_F(ChannelOutlineTest, CountsTextOfAnItemComesFromTheDocumentAndIsEmptyForUnknownChannels)
{
    // Four items of which two are unread give "(2)", the unread form that flags 3 produce in the
    // table above.
    doc.counts["http://z/rss"] = SFeedCounts{.ItemCount = 4, .EnclosureCount = 0, .UnreadItemCount = 2, .UnreadEnclosureCount = 0};
    EXPECT_EQ(outline.CountsText(At({"Channels", "zeta news"})), "(2)");
    EXPECT_EQ(outline.CountsText(At({"Channels", "Also"})), "") << "the document does not know it";
    EXPECT_EQ(outline.CountsText(At({"Channels", "Video"})), "");
    outline.Recount("http://z/rss");
    // Exactly one entry also proves that loading the list and the CountsText calls above did not
    // ask for a recount.
    EXPECT_EQ(doc.recounted, std::vector<std::string>{"http://z/rss"});

    // The queue is counted too; an address the outline does not show (a search's) is never asked
    // about, on a recount or when its load ends.
    doc.recounted.clear();
    outline.Recount("http://service/queue");
    outline.Recount("search://coffee");
    EXPECT_EQ(outline.OnChannelLoaded("search://coffee", "coffee", ""), nullptr);
    EXPECT_EQ(doc.recounted, std::vector<std::string>{"http://service/queue"});

    // The end of a load recounts, unless its store counted already; the label shows the counts the
    // document holds either way.
    doc.recounted.clear();
    // The title is empty and the channel already has a name, so this load names nothing; the
    // recount is the one effect looked at here.
    outline.OnChannelLoaded("http://z/rss", "", "");
    EXPECT_EQ(doc.recounted, std::vector<std::string>{"http://z/rss"});
    doc.recounted.clear();
    // The count changes in the document without a recount. The last argument, true, says that the
    // counting is done, so the outline must skip the request yet show 3 instead of 2.
    doc.counts["http://z/rss"].UnreadItemCount = 3;
    outline.OnChannelLoaded("http://z/rss", "", "", true);
    EXPECT_TRUE(doc.recounted.empty());
    EXPECT_EQ(outline.CountsText(At({"Channels", "zeta news"})), "(3)");
}

TEST_F(ChannelOutlineTest, AddChannelPlacesTheChannelInTheCategoryAtOrAboveTheStartAndNeverOutsideChannels)
{
    struct Case {
        std::vector<std::string> start; // empty: no start item
        std::vector<std::string> parent;
    } cases[] = {
        {{}, {"Channels"}},
        {{"Library"}, {"Channels"}}, // not beside "Library", where the list never has it
        {{"Queue"}, {"Channels"}},
        {{"Channels"}, {"Channels"}},
        {{"Channels", "Video"}, {"Channels", "Video"}},
        {{"Channels", "Video", "Later"}, {"Channels", "Video"}},
        {{"Channels", "Video", "Deep", "http://d/rss"}, {"Channels", "Video", "Deep"}},
        {{"Channels", "zeta news"}, {"Channels"}},
    };
    // Numbering the URLs gives each case a new channel. With eight cases the numbers stay single
    // digits, so no URL is the start of another and the text search in the file cannot hit the
    // wrong one.
    int n = 0;
    for (const Case& c : cases) {
        const std::string url = "http://new/" + std::to_string(n++);
        CChannelTreeItem* start = c.start.empty() ? nullptr : At(c.start);
        CChannelTreeItem* item = outline.AddChannel(url, start);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->Parent(), At(c.parent)) << url;
        EXPECT_EQ(outline.ItemsOf(url), std::vector<CChannelTreeItem*>{item});
        // The fake appends each request, so the last entry belongs to the channel just added; the
        // 1 is the mode passed with it.
        EXPECT_EQ(doc.refreshed.back(), std::make_pair(url, 1)) << "loaded at once";
        EXPECT_NE(ReadFile(path).find(url), std::string::npos) << "written to the list";
    }
    // Sorted into its level.
    CChannelTreeItem* video = At({"Channels", "Video"});
    std::vector<std::string> labels;
    for (const auto& child : video->Children())
        labels.push_back(child->Label());
    EXPECT_TRUE(std::is_sorted(labels.begin(), labels.end(), [](const std::string& a, const std::string& b) {
        // The comparison must be strict: std::is_sorted requires false for equal labels.
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }));
}

// Differs from AddChannel when a category is selected: a new channel goes into "Video", but a new
// category goes beside it, below "Channels". Four of the cases end below "Channels", so equal
// names on one level are accepted and not made unique.
TEST_F(ChannelOutlineTest, NewCategoryGoesBesideASelectedChannelAndNeverOutsideChannels)
{
    struct Case {
        std::vector<std::string> selection;
        std::vector<std::string> parent;
    } cases[] = {
        {{}, {"Channels"}},
        {{"Queue"}, {"Channels"}},
        {{"Library"}, {"Channels"}},
        {{"Channels", "Video"}, {"Channels"}},
        {{"Channels", "Video", "Later"}, {"Channels", "Video"}},
    };
    for (const Case& c : cases) {
        CChannelTreeItem* item = outline.NewCategory(c.selection.empty() ? nullptr : At(c.selection));
        EXPECT_EQ(item->Parent(), At(c.parent));
        EXPECT_EQ(item->Label(), "New Category");
        EXPECT_TRUE(item->IsCategory());
    }
}

TEST_F(ChannelOutlineTest, DropParentAndWhichMovesAreRefused)
{
    CChannelTreeItem* channels = outline.ChannelsItem();
    CChannelTreeItem* video = At({"Channels", "Video"});
    CChannelTreeItem* deep = At({"Channels", "Video", "Deep"});
    CChannelTreeItem* later = At({"Channels", "Video", "Later"});
    CChannelTreeItem* zeta = At({"Channels", "zeta news"});
    CChannelTreeItem* shared = At({"Channels", "audio", "Shared"});

    // A channel stands for the category it is in and a category for itself. Library and Queue
    // cannot hold list items, so a drop on them goes to "Channels".
    EXPECT_EQ(outline.GetDropParent(later), video);
    EXPECT_EQ(outline.GetDropParent(deep), deep);
    EXPECT_EQ(outline.GetDropParent(zeta), channels);
    EXPECT_EQ(outline.GetDropParent(outline.LibraryItem()), channels);
    EXPECT_EQ(outline.GetDropParent(outline.QueueItem()), channels);

    EXPECT_FALSE(outline.CanDrag(outline.LibraryItem()));
    EXPECT_FALSE(outline.CanDrag(outline.QueueItem()));
    // "Channels" may start a drag, but the two drops tried in the table below are refused because
    // they would put it into itself.
    EXPECT_TRUE(outline.CanDrag(channels));

    // Control first replaces the target by its parent, and then the drop parent is found as usual.
    // For later onto deep, the target becomes Video, which later is already in, so nothing moves;
    // without Control it would go into Deep. For zeta onto later, the target also becomes Video,
    // which is a new parent for zeta, so the move is allowed.
    struct Case {
        CChannelTreeItem* dragged;
        CChannelTreeItem* target;
        bool control;
        bool moves;
        const char* why;
    } cases[] = {
        {zeta, zeta, false, false, "onto itself"},
        {zeta, channels, false, false, "to the parent it has"},
        {later, video, false, false, "to the parent it has"},
        {video, deep, false, false, "into its own branch"},
        {video, later, false, false, "into its own branch"},
        {channels, video, false, false, "\"Channels\" into itself"},
        {channels, outline.LibraryItem(), false, false, "\"Channels\" into itself"},
        {later, zeta, false, true, "into zeta's category, Channels"},
        {later, outline.LibraryItem(), false, true, "onto Library: below Channels"},
        {zeta, shared, false, true, "into audio"},
        {zeta, later, true, true, "with Control: onto Video, its parent"},
        {later, deep, true, false, "with Control: onto Video, its parent"},
        {zeta, nullptr, false, false, "nowhere: the first top item, Library: Channels"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outline.CanMove(c.dragged, c.target, c.control), c.moves) << c.why;

    // Refused moves change nothing and write nothing.
    const std::string before = ReadFile(path);
    // The tree and the file are both kept for comparison, since a refused move could damage one
    // and leave the other intact.
    const std::string tree = Channels();
    EXPECT_EQ(outline.Move(video, deep), nullptr);
    EXPECT_EQ(outline.Move(zeta, channels), nullptr);
    EXPECT_EQ(Channels(), tree);
    EXPECT_EQ(ReadFile(path), before);
}

TEST_F(ChannelOutlineTest, AMoveTakesTheBranchIntoTheCategoryOfTheDropTargetSortedAndWritten)
{
    CChannelTreeItem* video = At({"Channels", "Video"});
    CChannelTreeItem* zeta = At({"Channels", "zeta news"});
    // A successful move returns the dragged item itself, so pointers taken before the move can
    // still be used after it. The drop on "Later" counts as a drop on its category.
    EXPECT_EQ(outline.Move(zeta, At({"Channels", "Video", "Later"})), zeta);
    EXPECT_EQ(zeta->Parent(), video);
    // The move sorts the whole receiving level: "Video" was written as Later, Earlier, Deep after
    // loading and is now alphabetical. Levels that received nothing are unchanged.
    EXPECT_EQ(DumpFile(path), "Also <http://s/rss>\n"
                              "audio\n"
                              "  Shared <http://s/rss>\n"
                              "Video\n"
                              "  Deep\n"
                              "     <http://d/rss>\n"
                              "  Earlier <http://e/rss>\n"
                              "  Later <http://l/rss>\n"
                              "  zeta news <http://z/rss>\n");

    // A whole category moves with its branch, order and all.
    CChannelTreeItem* deep = At({"Channels", "Video", "Deep"});
    EXPECT_EQ(outline.Move(deep, At({"Channels", "audio", "Shared"})), deep);
    EXPECT_EQ(DumpTree(At({"Channels", "audio"})), "Deep\n  http://d/rss <http://d/rss>\nShared <http://s/rss>\n");
    // Moving "Deep" must carry its channel along in the URL index too: one entry, not zero and not
    // a second one left over from the old place.
    EXPECT_EQ(outline.ItemsOf("http://d/rss").size(), 1u);
    EXPECT_EQ(outline.ItemsOf("http://d/rss")[0]->Parent(), deep) << "the index follows the item";
}

TEST_F(ChannelOutlineTest, AMoveThatMovesNothingLeavesTheBranchInTheURLIndex)
{
    // Dragging "audio" (which holds a channel of a URL shown twice) onto its own parent moves nothing.
    CChannelTreeItem* audio = At({"Channels", "audio"});
    CChannelTreeItem* shared = At({"Channels", "audio", "Shared"});
    // A drop on "zeta news" means its category, "Channels", where "audio" already is. The URL
    // index must come through this refusal, and the next one, with the branch still in it; the
    // checks below look at that from two sides.
    EXPECT_EQ(outline.Move(audio, At({"Channels", "zeta news"})), nullptr);
    EXPECT_EQ(outline.Move(audio, shared), nullptr) << "into its own branch";

    // Its items still get their overlays...
    doc.flags["http://s/rss"] = FEED_ERROR;
    outline.UpdateStatus("http://s/rss");
    EXPECT_EQ(shared->Overlay(), OVERLAY_ERROR);
    // ...and deleting the other item of the same URL keeps the channel that is still shown.
    outline.DeleteItems({At({"Channels", "Also"})}, nullptr);
    // Whether a feed is removed depends on the index still listing another item of its URL. Had
    // "Shared" been dropped from it, deleting "Also" would have removed a channel that is still in
    // the tree.
    EXPECT_TRUE(doc.removed.empty());
    outline.DeleteItems({shared}, nullptr);
    EXPECT_EQ(doc.removed, std::vector<std::string>{"http://s/rss"});
}

TEST_F(ChannelOutlineTest, SelectionAndCommandsOfItems)
{
    EXPECT_EQ(CChannelOutline::SelectionOf(outline.LibraryItem()).what, SChannelSelection::Library);
    SChannelSelection queue = CChannelOutline::SelectionOf(outline.QueueItem());
    // The queue is selected as a feed with its own URL, although it is not a channel of the list.
    // A category selects nothing.
    EXPECT_EQ(queue.what, SChannelSelection::Feed);
    EXPECT_EQ(queue.url, "http://service/queue");
    EXPECT_EQ(CChannelOutline::SelectionOf(At({"Channels", "Video"})).what, SChannelSelection::Nothing);
    EXPECT_EQ(CChannelOutline::SelectionOf(At({"Channels", "Also"})).url, "http://s/rss");

    // The URLs come depth first in tree order, so the channel inside "Deep" follows the two before
    // it. The parentheses around the expected vector are needed because the macro would otherwise
    // split its arguments at the commas within the braces.
    EXPECT_EQ(CChannelOutline::ChannelURLsBelow(At({"Channels", "Video"})),
              (std::vector<std::string>{"http://l/rss", "http://e/rss", "http://d/rss"}));
}

TEST_F(ChannelOutlineTest, AListThatCannotBeWrittenIsReportedAndTheTreeStays)
{
    std::vector<std::string> errors;
    outline.SetErrorSink([&](const std::string& text) { errors.push_back(text); });
    // The file has to go first, since a directory cannot be created under a name that a file still
    // holds. After that, writing the list to this path fails.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path); // a folder where the file should go
    CChannelTreeItem* video = At({"Channels", "Video"});
    // Rename still returns true: the tree takes the new name whether or not the list can be
    // written, and the failure reaches the user of the outline through the error sink, once for
    // this one write.
    EXPECT_TRUE(outline.Rename(video, "Films"));
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(video->Label(), "Films");
}
