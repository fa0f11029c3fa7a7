// The channel tree in the running program: channels subscribed on a loopback server show with their
// titles and counts once refreshed (and again after a clean-up, with the search and tag lists beside
// it), the channels list on disk follows every change of the tree, a URL handed to the program is
// offered and subscribed only on a yes, dropped links are looked at before they are added, the fixed
// items stay, the shortcut bar switches the content pane, and an item deleted before the control's
// next idle time is never read again.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <mutex>
#include <new>

#include <gtest/gtest.h>

#include "channels/AddChannel.h"
#include "channels/ChannelURL.h"
#include "channels/Feed.h"
#include "channels/FeedsDoc.h"
#include "core/QLTDatabase.h"
#include "core/Sha1Digest.h"
#include "core/gui/QLTDoc.h"
#include "platform/OnlineState.h"
#include "support/FeedFixture.h"
#include "support/HttpTestServer.h"
#include "support/MessageBoxAnswers.h"
#include "support/RunningProgram.h"
#include "support/ScopedProfile.h"
#include "support/SqlExec.h"
#include "ui/FrameDrop.h"
#include "ui/gui/frame/FrameDropTarget.h"
#include "ui/gui/lists/SearchListView.h"
#include "ui/gui/lists/TagNavigatorView.h"
#include "ui/gui/tree/ChannelTreeModel.h"
#include "ui/gui/tree/FeedTreeView.h"
#include "ui/gui/tree/ShortcutBarView.h"

using namespace quillet::test;

// What the program frees while a test shreds it is overwritten and kept aside until the shredding
// ends, so that nothing else takes its place and a later read of a freed object reads nonsense (a
// pointer in it leads nowhere) and never what the object held, whatever the allocator would have
// done with the block. A build with a sanitizer keeps its own freed memory aside and finds such a
// read by itself: there the toolkit's allocation is left alone.
#include "support/Sanitized.h"

namespace {

std::atomic<bool> g_shredding{false};
std::mutex g_shreddedLock;
// The kept blocks, in nodes of malloc's own (a delete inside this one would shred again).
struct SShredded {
    void* block;
    SShredded* next;
};
SShredded* g_shredded = nullptr;

class ShreddedFrees {
public:
    ShreddedFrees() { g_shredding = true; }
    ~ShreddedFrees()
    {
        g_shredding = false;
        std::lock_guard lk(g_shreddedLock);
        while (SShredded* kept = g_shredded) {
            g_shredded = kept->next;
            std::free(kept->block);
            std::free(kept);
        }
    }
    ShreddedFrees(const ShreddedFrees&) = delete;
    ShreddedFrees& operator=(const ShreddedFrees&) = delete;
};

} // namespace

#ifndef QUILLET_SANITIZED
void operator delete(void* block) noexcept
{
    if (!block)
        return;
    auto* kept = g_shredding ? static_cast<SShredded*>(std::malloc(sizeof(SShredded))) : nullptr;
    if (!kept) {
        std::free(block);
        return;
    }
    std::memset(block, 0xA5, malloc_usable_size(block));
    std::lock_guard lk(g_shreddedLock);
    *kept = {block, g_shredded};
    g_shredded = kept;
}

void operator delete(void* block, std::size_t) noexcept
{
    ::operator delete(block);
}
#endif

namespace {

class FeedTreeViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        COnlineState::SetOverride(true);
        server.Serve("/a.xml", {.body = MakeRssChannel("Alpha", 3), .contentType = "text/xml"});
        server.Serve("/b.xml", {.body = MakeRssChannel("Beta", 2), .contentType = "application/rss+xml"});
        server.Serve("/page", {.body = "<html><body>a page</body></html>", .contentType = "text/html"});
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(program.Finish());
        bar = dynamic_cast<CShortcutBarView*>(program.Frame()->GetPaneView(PANE_ID_CHANNELS));
        ASSERT_TRUE(bar) << "the Channels pane holds the shortcut bar";
        tree = bar->GetFeedTree();
        ASSERT_TRUE(tree && tree->Outline() && tree->Control());
        outline = tree->Outline();
    }
    void TearDown() override
    {
        CFeedTreeView::SetURLPrompt(nullptr);
        program.Stop();
        COnlineState::SetOverride(std::nullopt);
    }
    std::string ListPath() { return program.Doc()->GetChannelsDoc()->GetPath(); }
    std::string ListText() { return ReadFile(ListPath()); }
    // The labels the control shows below `parent`, as its model gives them.
    std::vector<std::string> Shown(CChannelTreeItem* parent)
    {
        wxDataViewItemArray children;
        tree->Control()->GetModel()->GetChildren(CChannelTreeModel::ToItem(parent), children);
        std::vector<std::string> labels;
        for (const wxDataViewItem& item : children)
            labels.push_back(CChannelTreeModel::FromItem(item)->Label());
        return labels;
    }
    bool Shows(const std::string& url, const std::string& label, const std::string& counts)
    {
        std::vector<CChannelTreeItem*> items = outline->ItemsOf(url);
        return items.size() == 1 && items[0]->Label() == label && outline->CountsText(items[0]) == counts;
    }

    ScopedProfile profile; // channels and their list of earlier tests stay with them
    HttpTestServer server;
    RunningProgram program;
    CShortcutBarView* bar = nullptr;
    CFeedTreeView* tree = nullptr;
    CChannelOutline* outline = nullptr;
};

} // namespace

TEST_F(FeedTreeViewTest, TwoSubscribedChannelsAppearWithTheirTitlesAndCountsAfterTheirRefresh)
{
    const std::string a = server.Url("/a.xml");
    const std::string b = server.Url("/b.xml");
    ASSERT_TRUE(tree->AddChannel(a));
    ASSERT_TRUE(tree->AddChannel(b));
    // Until the loads end they show their URLs.
    EXPECT_NE(ListText().find(a), std::string::npos) << "written at once";

    EXPECT_TRUE(PumpUntil([&] { return Shows(a, "Alpha", "(3)") && Shows(b, "Beta", "(2)"); }))
        << outline->ItemsOf(a)[0]->Label() << " " << outline->CountsText(outline->ItemsOf(a)[0]);
    EXPECT_EQ(Shown(outline->ChannelsItem()), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(Shown(nullptr), (std::vector<std::string>{"Library", "Queue", "Channels"}));
    EXPECT_TRUE(PumpUntil([&] { return ListText().find(R"(text="Alpha")") != std::string::npos; }))
        << "the titles reach the list";
    EXPECT_EQ(outline->ItemsOf(a)[0]->Overlay(), OVERLAY_NONE);

    // Reading an item changes the count shown.
    program.Doc()->SetFeedItemFlags(a, ITEM_READ, true);
    EXPECT_TRUE(Shows(a, "Alpha", ""));
}

// Clean-up removes old items: the channel, the saved web and local searches and the tag that lost
// items show their new counts at once, without a restart.
TEST_F(FeedTreeViewTest, CleanupCountsTheChannelsSearchesAndTagsThatLostItemsAgain)
{
    // Two items of 2007 and one without a date (it takes the time of the refresh).
    server.Serve("/aging.xml", {.body = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Aging</title>"
                                        "<item><title>Old 1</title><guid>old-1</guid>"
                                        "<pubDate>Mon, 05 Mar 2007 14:02:09 GMT</pubDate></item>"
                                        "<item><title>Old 2</title><guid>old-2</guid>"
                                        "<pubDate>Mon, 05 Mar 2007 14:02:09 GMT</pubDate></item>"
                                        "<item><title>Fresh</title><guid>fresh</guid></item></channel></rss>",
                                .contentType = "text/xml"});
    const std::string url = server.Url("/aging.xml");
    ASSERT_TRUE(tree->AddChannel(url));
    ASSERT_TRUE(PumpUntil([&] { return Shows(url, "Aging", "(3)"); }));

    // A saved web search whose results (stored under its own address) are two old ones and a new one,
    // and a tag on an old and the new item of the channel.
    IBPP::Database db = GetThreadDatabase();
    const std::string search = "http://127.0.0.1:" + std::to_string(HttpTestServer::DeadPort()) + "/find?q=aging";
    ExecSql(db, "INSERT INTO Search (SearchURL, Query, Flags) VALUES (?, ?, 0)", search, std::string("aging"));
    ExecSql(db, "INSERT INTO Feed (FeedURL, FeedLink, Title, Flags) VALUES (?, ?, ?, ?)", search, search,
            std::string("aging"), int32_t(FEED_SEARCH));
    for (const char* guid : {"s-old-1", "s-old-2", "s-new"})
        ExecSql(db,
                std::string("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, Flags, PubDate) "
                            "VALUES (?, ?, ?, ?, ?, 0, ") +
                    (guid[2] == 'o' ? "TIMESTAMP '2007-03-05 14:02:09'" : "CURRENT_TIMESTAMP") + ")",
                MakeItemID(search, guid), search, std::string(guid), "http://127.0.0.1/" + std::string(guid),
                std::string(guid));
    // A saved local search that finds the three items of the channel.
    const std::string local = "search://old fresh";
    ExecSql(db, "INSERT INTO Search (SearchURL, Query, Flags) VALUES (?, ?, ?)", local, std::string("old fresh"),
            int32_t(FEED_SEARCH | FEED_LOCAL_SEARCH));
    const std::string tag = "http://tags.example/u/tags/aging";
    for (const char* guid : {"old-1", "fresh"})
        ExecSql(db, "INSERT INTO Tag (TagURL, TagLabel, ItemID) VALUES (?, ?, ?)", tag, std::string("aging"),
                MakeItemID(url, guid));
    auto* searches = dynamic_cast<CSearchListView*>(bar->GetItemView(ID_SHORTCUT_SEARCH));
    auto* tags = dynamic_cast<CTagNavigatorView*>(bar->GetItemView(ID_SHORTCUT_TAGS));
    ASSERT_TRUE(searches && tags);
    program.Doc()->UpdateAllViews(nullptr, HINT_SEARCH_LIST, nullptr);
    tags->UpdateTag(tag);
    auto count = [](const CXTPReportViewEx* list, const std::string& listURL) {
        for (CReportRecord* record : list->GetRowsInOrder())
            if (auto* row = dynamic_cast<CSearchItemRecord*>(record); row && row->GetSearch()->FeedURL == listURL)
                return row->GetCount();
            else if (auto* row = dynamic_cast<CTagItemRecord*>(record); row && row->GetTag()->FeedURL == listURL)
                return row->GetCount();
        return -1;
    };
    ASSERT_EQ(count(searches, search), 3);
    ASSERT_EQ(count(searches, local), 3);
    ASSERT_EQ(count(tags, tag), 2);

    program.Doc()->CleanupItems(false, false, 15);
    EXPECT_TRUE(Shows(url, "Aging", "(1)")) << outline->CountsText(outline->ItemsOf(url)[0]);
    EXPECT_EQ(count(searches, search), 1);
    EXPECT_EQ(count(searches, local), 1) << "the removed items leave the local search's count";
    EXPECT_EQ(count(tags, tag), 1);
}

TEST_F(FeedTreeViewTest, TheListOnDiskMatchesTheTreeAfterAMove)
{
    const std::string a = server.Url("/a.xml");
    const std::string b = server.Url("/b.xml");
    tree->AddChannel(a);
    tree->AddChannel(b);
    ASSERT_TRUE(PumpUntil([&] { return Shows(a, "Alpha", "(3)") && Shows(b, "Beta", "(2)"); }));
    CChannelTreeItem* category = outline->NewCategory(outline->ItemsOf(a)[0]);
    EXPECT_EQ(category->Parent(), outline->ChannelsItem());
    ASSERT_TRUE(outline->Rename(category, "Shows"));

    ASSERT_TRUE(outline->Move(outline->ItemsOf(b)[0], category));
    EXPECT_EQ(Shown(outline->ChannelsItem()), (std::vector<std::string>{"Alpha", "Shows"}));
    EXPECT_EQ(Shown(category), std::vector<std::string>{"Beta"});

    CFeedsDoc onDisk(ListPath());
    onDisk.LoadFile();
    std::vector<CXMLNode> top = CFeedsDoc::GetOutlines(onDisk.GetBody());
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].GetAttribute("text"), "Alpha");
    EXPECT_EQ(top[0].GetAttribute("xmlUrl"), a);
    EXPECT_EQ(top[1].GetAttribute("text"), "Shows");
    EXPECT_FALSE(top[1].HasAttribute("xmlUrl"));
    std::vector<CXMLNode> inside = CFeedsDoc::GetOutlines(top[1]);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].GetAttribute("xmlUrl"), b);
    EXPECT_EQ(ListText().find("Library"), std::string::npos);
}

TEST_F(FeedTreeViewTest, AHandedOverURLIsOfferedAndSubscribedOnlyOnYes)
{
    const std::string a = server.Url("/a.xml");
    const std::string b = server.Url("/b.xml");
    // A clicked feed: link and a second start's quillet: link, as the program hands them over.
    program.Doc()->OpenURL("feed:" + a.substr(5));
    program.Doc()->OpenURL("quillet:" + b.substr(5));
    EXPECT_EQ(tree->PendingOffers(), (std::vector<std::string>{a, b}));
    EXPECT_TRUE(outline->ItemsOf(a).empty()) << "nothing subscribed before the answer";
    EXPECT_EQ(ListText().find(a), std::string::npos);

    // "Library" selected: the channel still goes below "Channels", where the list keeps it.
    tree->SelectAsUser(outline->LibraryItem());
    tree->AnswerOffer(true);
    ASSERT_EQ(outline->ItemsOf(a).size(), 1u);
    EXPECT_EQ(outline->ItemsOf(a)[0]->Parent(), outline->ChannelsItem());
    EXPECT_NE(ListText().find(a), std::string::npos);
    tree->AnswerOffer(false);
    EXPECT_TRUE(outline->ItemsOf(b).empty());
    EXPECT_TRUE(tree->PendingOffers().empty());
    EXPECT_TRUE(PumpUntil([&] { return Shows(a, "Alpha", "(3)"); }));
}

TEST_F(FeedTreeViewTest, DroppedLinksAreLookedAtFirst)
{
    tree->AddChannel(server.Url("/a.xml"));
    ASSERT_TRUE(PumpUntil([&] { return Shows(server.Url("/a.xml"), "Alpha", "(3)"); }));
    CChannelTreeItem* shows = outline->NewCategory(nullptr);
    outline->Rename(shows, "Shows");
    std::vector<std::string> prompted;
    CFeedTreeView::SetURLPrompt([&](const std::string& url) -> std::optional<std::vector<std::string>> {
        prompted.push_back(url);
        return std::vector<std::string>{server.Url("/b.xml")};
    });

    // An XML answer is added as it is, into the category it was dropped on.
    tree->DropURL(server.Url("/a.xml").replace(0, 4, "feed"), shows);
    ASSERT_TRUE(PumpUntil([&] { return !tree->IsProbing(); }));
    std::vector<CChannelTreeItem*> items = outline->ItemsOf(server.Url("/a.xml"));
    ASSERT_EQ(items.size(), 2u) << "a second item of the same channel";
    EXPECT_EQ(items[1]->Parent(), shows);
    EXPECT_TRUE(prompted.empty());

    // A page goes to the Add Channel dialog with its URL; the channel chosen there is added.
    tree->DropURL(server.Url("/page"), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !tree->IsProbing(); }));
    EXPECT_EQ(prompted, std::vector<std::string>{server.Url("/page")});
    EXPECT_EQ(outline->ItemsOf(server.Url("/b.xml")).size(), 1u);
    EXPECT_TRUE(outline->ItemsOf(server.Url("/page")).empty());

    // Offline, and for anything but a web address, nothing happens.
    COnlineState::SetOverride(false);
    tree->DropURL(server.Url("/b.xml"), shows);
    EXPECT_FALSE(tree->IsProbing());
    COnlineState::SetOverride(true);
    tree->DropURL("file:///tmp/list.opml", shows);
    EXPECT_FALSE(tree->IsProbing());
    EXPECT_EQ(outline->ItemsOf(server.Url("/b.xml")).size(), 1u);
}

namespace {

// The add-channel dialog's steps as the user meets them offline: the typed address is accepted as it
// is read, without a fetch.
struct OfflineDialogHost : IAddChannelHost {
    bool IsOnline() override { return false; }
    bool DiscoverFeeds(const std::string&, std::vector<std::unique_ptr<CFeedType>>&) override { return false; }
    void ReportInvalidURL(const CException&) override { ++invalid; }
    void ShowDiscoveryTip() override {}
    bool AskAddAnyway() override { return false; }
    int invalid = 0;
};

} // namespace

// One text, one result, whatever road it comes by: typed in Add Channel, handed over (the command
// line, a second start, a clicked feed: link), dropped on the window or on the tree, or listed in an
// imported channels list. Each text gives the same stored address on every road, or is refused on
// every road ("Invalid URL [..]." where the road names it; the dialog says "Invalid URL."). A drop
// takes only links (a scheme of http, https, feed or quillet): another text is no link and passes.
TEST_F(FeedTreeViewTest, EveryRoadReadsTheSameTextAsTheSameAddressOrTheSameRefusal)
{
    const std::string host = server.HostPort();
    const std::string a = "http://" + host + "/a.xml";
    const std::string secure = "https://" + host + "/a.xml";
    const struct {
        std::string text;
        std::string address; // empty: refused
        bool link;           // a drop takes it as a link
    } cases[] = {
        {a, a, true},
        {"feed://" + host + "/a.xml", a, true},
        {"FEED://" + host + "/a.xml", a, true},
        {"feed:http://" + host + "/a.xml", a, true},
        {"feed:https://" + host + "/a.xml", secure, true},
        {"feed:https://" + host, "https://" + host, true},
        {"feed:http://" + host, "http://" + host, true},
        {"feed://https://" + host + "/a.xml", secure, true},
        {"quillet://" + host + "/a.xml", a, true},
        {"quillet:https://" + host + "/a.xml", secure, true},
        {a + "?u=feed://x", a + "?u=feed://x", true},
        // blanks and control characters around the address
        {"  " + a + "\t", a, true},
        {"\nfeed://" + host + "/a.xml\r\n", a, true},
        {"\xC2\xA0" + a + "\xE2\x80\x81", a, true},
        // no scheme: typed or handed over it names an address; dropped it is no link
        {host + "/a.xml", a, false},
        {"/home/user/channels.opml", "", false},
        // blanks and controls inside, Unicode ones included; other forms that name no channel
        {"http://exa\xC2\xA0mple.com/", "", true},
        {"http://exa\xC2\x85mple.com/", "", true},
        {"http://exa\xE2\x80\x81mple.com/", "", true},
        {"http://exa\tmple.com/", "", true},
        {"http://" + host + "/a b.xml", "", true},
        {"feed:ftp://" + host + "/a.xml", "", true},
        {"feed:" + host + "/a.xml", "", true},
        {"http:" + host + "/a.xml", "", true},
        {"http://u:p@/x.xml", "", true},
    };
    CQLTDoc* doc = program.Doc();
    auto boxes = std::make_shared<MessageBoxAnswers>(GetMainWindowSink(), IDOK);
    SetMainWindowSink(boxes);
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.text + "]");
        const std::vector<std::string> refusal =
            c.address.empty() ? std::vector<std::string>{InvalidURLText(c.text)} : std::vector<std::string>{};

        // Add Channel.
        std::vector<std::string> typed;
        OfflineDialogHost dialog;
        CAddChannel add(typed);
        const CAddChannel::Result result = add.OnOK(c.text, dialog);
        if (c.address.empty()) {
            EXPECT_EQ(result, CAddChannel::Result::Invalid);
            EXPECT_EQ(dialog.invalid, 1);
        } else {
            EXPECT_EQ(result, CAddChannel::Result::End);
            EXPECT_EQ(typed, std::vector<std::string>{c.address});
        }

        // Handed over: offered (and declined here), or named.
        boxes->texts.clear();
        doc->OpenURL(c.text);
        EXPECT_EQ(tree->PendingOffers(), c.address.empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{c.address});
        EXPECT_EQ(boxes->texts, refusal) << "handed over";
        while (!tree->PendingOffers().empty())
            tree->AnswerOffer(false);

        // Dropped on the window, as a browser's URI list.
        boxes->texts.clear();
        CFrameDropTarget::Carry(doc, ParseDroppedUriList(c.text));
        EXPECT_EQ(tree->PendingOffers(), c.address.empty() || !c.link ? std::vector<std::string>{}
                                                                      : std::vector<std::string>{c.address});
        EXPECT_EQ(boxes->texts, c.link ? refusal : std::vector<std::string>{}) << "dropped on the window";
        while (!tree->PendingOffers().empty())
            tree->AnswerOffer(false);

        // Dropped on the tree: added after a look at its headers.
        boxes->texts.clear();
        const size_t before = c.address.empty() ? 0 : outline->ItemsOf(c.address).size();
        tree->DropURL(c.text, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return !tree->IsProbing(); }));
        if (!c.address.empty()) {
            EXPECT_EQ(outline->ItemsOf(c.address).size(), before + (c.link ? 1 : 0)) << "dropped on the tree";
        }
        EXPECT_EQ(boxes->texts, c.link ? refusal : std::vector<std::string>{}) << "dropped on the tree";

        // Listed in an imported channels list.
        CFeedsDoc imported;
        imported.CreateDocument();
        CFeedsDoc::CreateOutline(imported.GetBody(), "Listed", c.text);
        CFeedsDoc list;
        list.CreateDocument();
        std::vector<std::string> refused;
        list.AppendOutlines(imported, &refused);
        std::vector<std::string> stored;
        list.GetFeedURLs(stored);
        EXPECT_EQ(stored, c.address.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.address});
        EXPECT_EQ(refused, c.address.empty() ? std::vector<std::string>{c.text} : std::vector<std::string>{});
    }

    // Nothing given (no text, or blanks only): the dialog says "Invalid URL."; the other roads have
    // nothing to take (a second start without an address, a drop of nothing, a category in a list).
    for (const std::string text : {"", "   ", "\t\r\n", "\xC2\xA0\xE3\x80\x80"}) {
        SCOPED_TRACE("[" + text + "]");
        std::vector<std::string> typed;
        OfflineDialogHost dialog;
        CAddChannel add(typed);
        EXPECT_EQ(add.OnOK(text, dialog), CAddChannel::Result::Invalid);
        boxes->texts.clear();
        doc->OpenURL(text);
        CFrameDropTarget::Carry(doc, ParseDroppedUriList(text));
        tree->DropURL(text, nullptr);
        EXPECT_FALSE(tree->IsProbing());
        EXPECT_TRUE(tree->PendingOffers().empty());
        EXPECT_TRUE(boxes->texts.empty());
        CFeedsDoc imported;
        imported.CreateDocument();
        CFeedsDoc::CreateOutline(imported.GetBody(), "Listed", text);
        CFeedsDoc list;
        list.CreateDocument();
        std::vector<std::string> refused;
        list.AppendOutlines(imported, &refused);
        EXPECT_TRUE(refused.empty());
        ASSERT_EQ(CFeedsDoc::GetOutlines(list.GetBody()).size(), 1u);
        EXPECT_TRUE(COutlineNode(CFeedsDoc::GetOutlines(list.GetBody())[0]).IsCategory());
    }
    SetMainWindowSink(boxes->Inner());
}

// "Download" fetches the chosen channel and queues its new media: it is offered only online, and
// offline it fetches nothing.
TEST_F(FeedTreeViewTest, DownloadIsOfferedOnlyOnlineAndOnlyForAChannel)
{
    const std::string a = server.Url("/a.xml");
    tree->AddChannel(a);
    ASSERT_TRUE(PumpUntil([&] { return Shows(a, "Alpha", "(3)"); }));
    CChannelTreeItem* channel = outline->ItemsOf(a)[0];
    CChannelTreeItem* shows = outline->NewCategory(nullptr);
    outline->Rename(shows, "Shows");

    tree->SelectAsUser(shows);
    EXPECT_FALSE(tree->IsCommandEnabled(ID_TREE_DOWNLOAD)) << "a category";
    tree->SelectAsUser(channel);
    EXPECT_TRUE(tree->IsCommandEnabled(ID_TREE_DOWNLOAD));
    const int fetched = server.Hits("/a.xml");
    tree->RunCommand(ID_TREE_DOWNLOAD);
    EXPECT_TRUE(PumpUntil([&] { return server.Hits("/a.xml") == fetched + 1; })) << "the channel is fetched";
    ASSERT_TRUE(PumpUntil([&] { return program.Doc()->GetFeedState(a) == 0; }));

    COnlineState::SetOverride(false);
    EXPECT_FALSE(tree->IsCommandEnabled(ID_TREE_DOWNLOAD)) << "offline";
    tree->RunCommand(ID_TREE_DOWNLOAD);
    PumpFor(300);
    EXPECT_EQ(server.Hits("/a.xml"), fetched + 1) << "offline nothing is fetched";
    EXPECT_EQ(program.Doc()->GetFeedState(a), 0u) << "and nothing is queued";
    COnlineState::SetOverride(true);
    EXPECT_TRUE(tree->IsCommandEnabled(ID_TREE_DOWNLOAD));
}

TEST_F(FeedTreeViewTest, TheFixedItemsCannotBeRemovedOrRenamedFromTheMenu)
{
    for (CChannelTreeItem* fixed : {outline->LibraryItem(), outline->QueueItem(), outline->ChannelsItem()}) {
        tree->SelectAsUser(fixed);
        EXPECT_FALSE(tree->IsCommandEnabled(ID_TREE_REMOVE)) << fixed->Label();
        EXPECT_FALSE(tree->IsCommandEnabled(ID_TREE_RENAME)) << fixed->Label();
        tree->RunCommand(ID_TREE_REMOVE);
    }
    EXPECT_EQ(Shown(nullptr), (std::vector<std::string>{"Library", "Queue", "Channels"}));
}

TEST_F(FeedTreeViewTest, TheShortcutBarAndTheTreeTellTheDocumentWhatToShow)
{
    HintRecorderView* view = program.AddRecorderView();
    ASSERT_TRUE(view);
    EXPECT_EQ(bar->GetSelectedItem(), ID_SHORTCUT_CHANNELS);
    struct Case {
        int item;
        unsigned hint;
    } cases[] = {{ID_SHORTCUT_SEARCH, HINT_SELECT_SEARCH}, {ID_SHORTCUT_TAGS, HINT_SELECT_TAG},
                 {ID_SHORTCUT_CHANNELS, HINT_SELECT_CHANNEL}};
    for (const Case& c : cases) {
        view->hints.clear();
        bar->SelectItem(c.item);
        EXPECT_EQ(bar->GetSelectedItem(), c.item);
        ASSERT_FALSE(view->hints.empty());
        EXPECT_EQ(view->hints.back().number, c.hint);
    }

    // Choosing a channel selects it in the document; "Library" shows the library.
    tree->AddChannel(server.Url("/a.xml"));
    ASSERT_TRUE(PumpUntil([&] { return Shows(server.Url("/a.xml"), "Alpha", "(3)"); }));
    tree->SelectAsUser(outline->ItemsOf(server.Url("/a.xml"))[0]);
    EXPECT_EQ(program.Doc()->GetSelectedFeedURL(), server.Url("/a.xml"));
    ASSERT_TRUE(tree->GetSelectedFeed());
    EXPECT_EQ(tree->GetSelectedFeed()->FeedURL, server.Url("/a.xml"));
    EXPECT_EQ(bar->GetSelectedFeed(), tree->GetSelectedFeed());
    view->hints.clear();
    tree->SelectAsUser(outline->LibraryItem());
    ASSERT_FALSE(view->hints.empty());
    EXPECT_EQ(view->hints.back().number, NOTIFY_LIBRARY_ITEMS_ADDED);
}

// The control brings a chosen item into view at once and again at its next idle time, when it asks
// for the item's parents. A channel chosen and deleted before that is not read again. (The freed
// memory is shredded and kept aside, so that a read of it leads nowhere and ends the test program
// with a stack, whatever happened in between.)
TEST_F(FeedTreeViewTest, AChannelChosenAndDeletedBeforeTheNextIdleTimeIsNotReadAgain)
{
    const std::string a = server.Url("/a.xml");
    const std::string b = server.Url("/b.xml");
    ASSERT_TRUE(tree->AddChannel(a));
    ASSERT_TRUE(tree->AddChannel(b));
    ASSERT_TRUE(PumpUntil([&] { return Shows(a, "Alpha", "(3)") && Shows(b, "Beta", "(2)"); }));
    {
        ShreddedFrees shredded;
        tree->SelectAsUser(outline->ItemsOf(b)[0]);
        outline->DeleteItems({outline->ItemsOf(b)[0]}, [](const std::string&) { return true; });
        // The control's next idle time, at once: nothing else runs before it.
        wxTheApp->ProcessIdle();
    }
    PumpFor(300);
    EXPECT_EQ(Shown(outline->ChannelsItem()), (std::vector<std::string>{"Alpha"}));
}
