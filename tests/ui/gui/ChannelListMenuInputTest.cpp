// File > Import and Export of the channels list, through the File menu's own entries and the frame's
// handlers, with the file dialog answered by the test: an imported list's channels are subscribed and
// loaded, and an export writes every channel of the list to the chosen file. The File menu lists each
// imported file once, above Exit, in this run and the next. Addresses that name no server are left
// out of an import and named in one box. A list that cannot be read whole, chosen with the mouse
// through File > Import, imports nothing and changes nothing, and one box names it and says why.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/menu.h>

#include "channels/Feed.h"
#include "channels/FeedManager.h"
#include "channels/FeedsDoc.h"
#include "platform/ConfigStore.h"
#include "platform/Folders.h"
#include "platform/OnlineState.h"
#include "support/HttpTestServer.h"
#include "support/MenuInput.h"
#include "support/MessageBoxInput.h"
#include "support/RunningProgram.h"
#include "support/SqlExec.h"
#include "support/TestEnvironment.h"
#include "transfers/Download.h"
#include "ui/gui/lists/FeedItemListView.h"
#include "ui/gui/tree/FeedTreeView.h"
#include "ui/gui/tree/ShortcutBarView.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

std::string Rss(const std::string& title)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + title +
           "</title><link>http://127.0.0.1/</link><description>d</description>"
           "<item><title>First</title><guid>" + title + "-1</guid><description>x</description></item>"
           "</channel></rss>";
}

// The File menu entry with this label (mnemonics and shortcut left out), as the user picks it.
int FileMenuCommand(CMainFrame* frame, const std::string& label)
{
    wxMenuBar* bar = frame->GetMenuBar();
    return bar ? bar->FindMenuItem("File", label) : wxNOT_FOUND;
}

// The File menu as shown: each entry's label without mnemonic and shortcut, "-" for a separator.
std::vector<std::string> FileMenuLabels(CMainFrame* frame)
{
    std::vector<std::string> labels;
    wxMenuBar* bar = frame->GetMenuBar();
    const int index = bar ? bar->FindMenu("File") : wxNOT_FOUND;
    if (index == wxNOT_FOUND)
        return labels;
    for (wxMenuItem* item : bar->GetMenu(static_cast<size_t>(index))->GetMenuItems())
        labels.push_back(item->IsSeparator() ? "-" : item->GetItemLabelText().utf8_string());
    return labels;
}

// The xmlUrl of every outline of an OPML file, in document order.
std::vector<std::string> ListedUrls(const fs::path& file)
{
    CFeedsDoc doc(file.string());
    doc.LoadFile();
    std::vector<std::string> urls;
    doc.GetFeedURLs(urls);
    return urls;
}

// Chooses File > `label` with the simulated mouse, as a person does: "File" in the menu bar, then the
// entry once its menu shows. True once the entry was clicked.
bool ChooseFromFileMenu(CMainFrame* frame, const std::string& label)
{
    wxMenuBar* bar = frame->GetMenuBar();
    GtkWidget* shell = bar ? bar->GetHandle() : nullptr;
    if (shell && !GTK_IS_MENU_BAR(shell))
        shell = gtk_bin_get_child(GTK_BIN(shell));
    if (!shell || !GTK_IS_MENU_BAR(shell))
        return false;
    GList* titles = gtk_container_get_children(GTK_CONTAINER(shell));
    GtkWidget* fileTitle = titles ? GTK_WIDGET(titles->data) : nullptr;
    g_list_free(titles);
    wxMenu* file = bar->GetMenu(static_cast<size_t>(bar->FindMenu("File")));
    wxMenuItem* entry = file ? file->FindItem(file->FindItem(wxString::FromUTF8(label))) : nullptr;
    if (!fileTitle || !entry || !PumpUntil([&] { return gtk_widget_get_mapped(fileTitle) != 0; }))
        return false;
    return ChooseMenuEntry(fileTitle, entry);
}

// The channel tree in the window's Channels pane.
CFeedTreeView* FeedTreeOf(CMainFrame* frame)
{
    auto* bar = dynamic_cast<CShortcutBarView*>(frame->GetPaneView(PANE_ID_CHANNELS));
    return bar ? bar->GetFeedTree() : nullptr;
}

// The channel tree below "Channels" as the user sees it: each item's label and address, categories
// entered, in order.
std::vector<std::string> TreeShown(const CChannelTreeItem* parent, const std::string& indent = "")
{
    std::vector<std::string> shown;
    for (const auto& child : parent->Children()) {
        shown.push_back(indent + child->Label() + " " + child->FeedURL());
        for (const std::string& inner : TreeShown(child.get(), indent + "  "))
            shown.push_back(inner);
    }
    return shown;
}

} // namespace

TEST(ChannelListMenuTest, ImportAndExportGoThroughTheFileMenu)
{
    HttpTestServer server;
    server.Serve("/one", {.body = Rss("One"), .contentType = "text/xml"});
    server.Serve("/two", {.body = Rss("Two"), .contentType = "text/xml"});
    const std::string subscribed = "http://127.0.0.1:9/subscribed";
    // A channel the user subscribed before: it is in the channels list the program starts with.
    WriteFile(fs::path(CFolders::GetAppDataFolder()) / OPML_CHANNELS_FILE,
              "<?xml version=\"1.0\"?><opml><head><title>Quillet Feeds</title></head><body>"
              "<outline text=\"Old\" xmlUrl=\"" + subscribed + "\"/></body></opml>");
    TempDir dir;
    WriteFile(dir / "import.opml", "<opml><head/><body><outline text=\"One\" xmlUrl=\"" + server.Url("/one") +
                                       "\"/><outline text=\"Category\"><outline text=\"Two\" xmlUrl=\"" +
                                       server.Url("/two") + "\"/></outline></body></opml>");

    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    CMainFrame* frame = program.Frame();
    std::vector<FileChoice> asked;
    std::string answer;
    frame->SetFileChooser([&](const FileChoice& choice) {
        asked.push_back(choice);
        return answer;
    });
    const int import = FileMenuCommand(frame, "Import Channels List (OPML)");
    const int exportList = FileMenuCommand(frame, "Export Channels List (OPML)...");
    ASSERT_NE(import, wxNOT_FOUND);
    ASSERT_NE(exportList, wxNOT_FOUND);

    // Export: the program's own dialog, proposing the list under the program's name; a name typed
    // without an extension gets ".opml".
    answer = (dir / "exported").string();
    ASSERT_TRUE(frame->ProcessCommand(exportList));
    ASSERT_EQ(asked.size(), 1u) << "the frame's dialog was asked, not the toolkit's document dialog";
    EXPECT_EQ(asked[0].title, "Save As");
    EXPECT_TRUE(asked[0].save);
    EXPECT_EQ(asked[0].defaultName, "Quillet.opml");
    EXPECT_EQ(asked[0].wildcard.rfind("OPML Files (*.opml)|*.opml|", 0), 0u) << asked[0].wildcard;
    EXPECT_EQ(ListedUrls(dir / "exported.opml"), std::vector<std::string>{subscribed});
    EXPECT_FALSE(fs::exists(dir / "exported"));

    // Import: the list's channels join the subscribed one and are loaded and stored.
    answer = (dir / "import.opml").string();
    ASSERT_TRUE(frame->ProcessCommand(import));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].title, "Open");
    EXPECT_FALSE(asked[1].save);
    EXPECT_EQ(asked[1].wildcard, asked[0].wildcard);
    CFeedManager& feeds = program.Doc()->GetFeedManager();
    auto loaded = [&](const std::string& url, const char* title) {
        CFeed* feed = feeds.FindFeed(url);
        return feed && feed->Title == title;
    };
    EXPECT_TRUE(PumpUntil([&] { return loaded(server.Url("/one"), "One") && loaded(server.Url("/two"), "Two"); },
                          60000));
    for (const char* path : {"/one", "/two"})
        EXPECT_EQ(QueryValue<int>(GetThreadDatabase(), "SELECT COUNT(*) FROM Feed WHERE FeedURL = ?", 0,
                                  server.Url(path)),
                  1)
            << path << " is stored";
    EXPECT_EQ(frame->GetRecentFiles().GetCount(), 1u);

    // Export again, over the earlier file: every channel of the list, in the channel tree's order
    // (its top level sorted by label: "Category" holding Two, "Old", "One").
    answer = (dir / "exported.opml").string();
    ASSERT_TRUE(frame->ProcessCommand(exportList));
    EXPECT_EQ(ListedUrls(dir / "exported.opml"),
              (std::vector<std::string>{server.Url("/two"), subscribed, server.Url("/one")}));
    EXPECT_EQ(frame->GetTitle(), "Quillet");

    // Cancelled dialogs change nothing.
    answer.clear();
    const std::string before = ReadFile(dir / "exported.opml");
    ASSERT_TRUE(frame->ProcessCommand(exportList));
    ASSERT_TRUE(frame->ProcessCommand(import));
    EXPECT_EQ(asked.size(), 5u);
    EXPECT_EQ(ReadFile(dir / "exported.opml"), before);
    EXPECT_EQ(frame->GetRecentFiles().GetCount(), 1u);
    feeds.CancelAllTasks();
}

TEST(ChannelListMenuTest, EachImportedFileIsListedOnceAboveExitAfterARestart)
{
    TempDir dir;
    for (const char* name : {"list.opml", "other.opml"})
        WriteFile(dir / name, "<opml><head/><body><outline text=\"Category\"/></body></opml>");
    const std::vector<std::string> commands{"Import Channels List (OPML)", "Export Channels List (OPML)...", "-"};
    auto expected = [&](std::vector<std::string> recent) {
        std::vector<std::string> labels = commands;
        labels.insert(labels.end(), recent.begin(), recent.end());
        labels.insert(labels.end(), {"-", "Exit"});
        return labels;
    };
    // No history from an earlier test of this process.
    for (int i = 1; i <= RECENT_FILE_COUNT; ++i)
        CConfigStore::Instance().WriteString("Recent File List", "File" + std::to_string(i), "");
    auto import = [](RunningProgram& program, const fs::path& file) {
        program.Frame()->SetFileChooser([file](const FileChoice&) { return file.string(); });
        ASSERT_TRUE(program.Frame()->ProcessCommand(FileMenuCommand(program.Frame(), "Import Channels List (OPML)")));
    };
    {
        RunningProgram program;
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(program.Finish());
        EXPECT_EQ(FileMenuLabels(program.Frame()), (std::vector<std::string>{commands[0], commands[1], "-", "Exit"}));
        import(program, dir / "list.opml");
        EXPECT_EQ(FileMenuLabels(program.Frame()), expected({"1 list.opml"}));
    }
    RunningProgram next;
    ASSERT_TRUE(next.Start());
    ASSERT_TRUE(next.Finish());
    EXPECT_EQ(FileMenuLabels(next.Frame()), expected({"1 list.opml"})) << "the history of the last run, once";
    import(next, dir / "other.opml");
    EXPECT_EQ(FileMenuLabels(next.Frame()), expected({"1 other.opml", "2 list.opml"}));
}

// An import replaces the tree's items: no channel stays chosen, and the content pane says so in its
// title over the emptied list.
TEST(ChannelListMenuTest, AnImportLeavesNoChannelNamedOverTheEmptiedList)
{
    HttpTestServer server;
    server.Serve("/one", {.body = Rss("One"), .contentType = "text/xml"});
    TempDir dir;
    WriteFile(dir / "list.opml", "<opml><head/><body><outline text=\"Category\"/></body></opml>");
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    CMainFrame* frame = program.Frame();
    CFeedTreeView* tree = FeedTreeOf(frame);
    ASSERT_TRUE(tree);
    ASSERT_TRUE(tree->AddChannel(server.Url("/one")));
    CFeedManager& feeds = program.Doc()->GetFeedManager();
    ASSERT_TRUE(PumpUntil([&] {
        CFeed* feed = feeds.FindFeed(server.Url("/one"));
        return feed && feed->Title == "One";
    }));
    program.Doc()->SelectFeed(nullptr, server.Url("/one"));
    wxAuiPaneInfo& content = frame->GetPaneManager().GetPane("pane2042");
    ASSERT_EQ(content.caption.utf8_string(), "Channel: One");
    auto* list = dynamic_cast<CFeedItemListView*>(frame->GetPaneView(PANE_ID_CONTENT));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetShownRows().size(), 1u);

    tree->SelectAsUser(tree->Outline()->ChannelsItem());
    frame->SetFileChooser([&](const FileChoice&) { return (dir / "list.opml").string(); });
    ASSERT_TRUE(frame->ProcessCommand(FileMenuCommand(frame, "Import Channels List (OPML)")));
    list = dynamic_cast<CFeedItemListView*>(frame->GetPaneView(PANE_ID_CONTENT));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->GetShownRows().empty());
    EXPECT_EQ(content.caption.utf8_string(), "Episodes");
    EXPECT_EQ(program.Doc()->GetSelectedFeed(), nullptr);
    feeds.CancelAllTasks();
}

// A list that holds addresses without a host: the rest is subscribed and loaded; those are not, and
// one box names each of them once, without its user name and password. The imported file stays as
// it was.
TEST(ChannelListMenuTest, AnImportNamesTheAddressesWithoutAHostInOneBox)
{
    HttpTestServer server;
    server.Serve("/one", {.body = Rss("One"), .contentType = "text/xml"});
    TempDir dir;
    const std::string list = "<opml><head/><body>"
                             "<outline text=\"No host\" xmlUrl=\"http://bob:hunter2@/nohost.xml\"/>"
                             "<outline text=\"One\" xmlUrl=\"" + server.Url("/one") + "\"/>"
                             "<outline text=\"Category\"><outline text=\"Port only\" xmlUrl=\"http://bob:hunter2@:99/x.xml\"/>"
                             "<outline text=\"No host again\" xmlUrl=\"http://bob:hunter2@/nohost.xml\"/></outline>"
                             "</body></opml>";
    WriteFile(dir / "list.opml", list);
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    CMainFrame* frame = program.Frame();
    frame->SetFileChooser([&](const FileChoice&) { return (dir / "list.opml").string(); });
    {
        MessageBoxClicker boxes(GTK_RESPONSE_OK, "import-without-host.png");
        ASSERT_TRUE(frame->ProcessCommand(FileMenuCommand(frame, "Import Channels List (OPML)")));
        EXPECT_TRUE(PumpUntil([&] { return !boxes.Texts().empty() && !boxes.BoxShown(); })) << "no box came up";
        ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"Invalid URL [http:///nohost.xml].\n"
                                                          "Invalid URL [http://:99/x.xml]."});
        EXPECT_TRUE(boxes.Boxes()[0].clicked) << "the box was answered by the click on OK";
    }
    CFeedManager& feeds = program.Doc()->GetFeedManager();
    EXPECT_TRUE(PumpUntil([&] {
        CFeed* feed = feeds.FindFeed(server.Url("/one"));
        return feed && feed->Title == "One";
    }));
    std::vector<std::string> urls;
    program.Doc()->GetChannelsDoc()->GetFeedURLs(urls);
    EXPECT_NE(std::find(urls.begin(), urls.end(), server.Url("/one")), urls.end());
    for (const std::string& url : urls)
        EXPECT_EQ(url.find("hunter2"), std::string::npos) << "subscribed: " << url;
    EXPECT_EQ(QueryValue<int>(GetThreadDatabase(), "SELECT COUNT(*) FROM Feed WHERE FeedURL LIKE '%hunter2%'", 0), 0);
    EXPECT_EQ(ReadFile(dir / "list.opml"), list);
    feeds.CancelAllTasks();
}

// A list cut off in the middle (a channel "x" that holds a category "y", then nothing), and one that
// is no XML at all, chosen through File > Import with the mouse: each imports nothing, and one box
// names the file and the parser's reason. The tree, the channels list on disk, a channel's load that
// is under way and a transfer under way are as they were (each ends as it would have, asking nothing
// again), and the file does not join the recent lists.
TEST(ChannelListMenuTest, AListThatIsNotWellFormedImportsNothingAndOneBoxSaysWhy)
{
    COnlineState::SetOverride(true);
    HttpTestServer server;
    // The channel's answer and the transfer's file are held back after their first bytes until the
    // import has been tried.
    server.Serve("/held.xml", {.body = Rss("Held"), .contentType = "text/xml", .holdAfter = 40});
    server.Serve("/show.mp4", {.body = std::string(300 * 1024, 'v'), .contentType = "video/mp4", .holdAfter = 64 * 1024});
    const std::string held = server.Url("/held.xml");
    const std::string channels = (fs::path(CFolders::GetAppDataFolder()) / OPML_CHANNELS_FILE).string();
    WriteFile(channels, "<?xml version=\"1.0\"?><opml><head><title>Quillet Feeds</title></head><body>"
                        "<outline text=\"Held\" xmlUrl=\"" + held + "\"/><outline text=\"Shows\">"
                        "<outline text=\"Other\" xmlUrl=\"http://127.0.0.1:9/other\"/></outline></body></opml>");
    for (int i = 1; i <= RECENT_FILE_COUNT; ++i)
        CConfigStore::Instance().WriteString("Recent File List", "File" + std::to_string(i), "");
    TempDir dir;
    const struct {
        const char* name;
        std::string text;
        const char* picture;
    } lists[] = {
        {"cut-off.opml",
         "<?xml version=\"1.0\"?>\n<opml version=\"1.1\"><head/><body>\n"
         "<outline text=\"x\" xmlUrl=\"http://127.0.0.1:9/x\"><outline text=\"y\">",
         "import-broken-list.png"},
        {"picture.opml", "\x89PNG\r\n\x1A\n this is a picture, not a list", ""},
    };

    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    CMainFrame* frame = program.Frame();
    ASSERT_TRUE(FeedTreeOf(frame));
    CChannelOutline* outline = FeedTreeOf(frame)->Outline();
    CFeedManager& feeds = program.Doc()->GetFeedManager();

    // The channel's load and the transfer under way, each with its first bytes in.
    program.Doc()->RefreshFeed(held, 1);
    CDownload* download = program.Doc()->GetDownload(server.Url("/show.mp4"));
    ASSERT_NE(download, nullptr);
    ASSERT_TRUE(program.Doc()->StartDownload(download));
    ASSERT_TRUE(PumpUntil([&] {
        return (feeds.GetFeedState(held) & FEED_STATE_LOADING) != 0 && download->GetBytesDone() > 0;
    })) << "state " << feeds.GetFeedState(held) << ", " << download->GetBytesDone() << " bytes";
    const int channelRequests = server.Hits("/held.xml");
    const int transferRequests = server.Hits("/show.mp4"); // a look at its headers, then the transfer
    const std::vector<std::string> tree = TreeShown(outline->ChannelsItem());
    ASSERT_EQ(tree, (std::vector<std::string>{"Held " + held, "Shows ", "  Other http://127.0.0.1:9/other"}));
    const std::string onDisk = ReadFile(channels);

    for (const auto& list : lists) {
        SCOPED_TRACE(list.name);
        const fs::path path = dir / list.name;
        WriteFile(path, list.text);
        frame->SetFileChooser([&](const FileChoice&) { return path.string(); });
        MessageBoxClicker boxes(GTK_RESPONSE_OK, list.picture);
        ASSERT_TRUE(ChooseFromFileMenu(frame, "Import Channels List (OPML)")) << "the File menu's entry was clicked";
        ASSERT_TRUE(PumpUntil([&] { return !boxes.Texts().empty() && !boxes.BoxShown(); })) << "no box came up";
        ASSERT_EQ(boxes.Texts().size(), 1u);
        const std::string text = boxes.Texts()[0];
        const std::string named = "The OPML document [" + path.string() + "] is not well-formed: ";
        EXPECT_TRUE(text.starts_with(named)) << text;
        EXPECT_TRUE(text.ends_with(").\n\nNothing was imported.")) << "the parser's reason and its line: " << text;
        EXPECT_GT(text.size(), named.size() + std::string(" (line 1).\n\nNothing was imported.").size()) << text;
        EXPECT_TRUE(boxes.Boxes()[0].clicked) << "the box was answered by the click on OK";
        EXPECT_EQ(boxes.Boxes()[0].owner, GTK_WINDOW(frame->GetHandle())) << "the box stands over the main window";

        EXPECT_EQ(TreeShown(outline->ChannelsItem()), tree);
        EXPECT_TRUE(outline->ItemsOf("http://127.0.0.1:9/x").empty());
        EXPECT_EQ(ReadFile(channels), onDisk);
        EXPECT_EQ(ReadFile(path), list.text) << "the chosen file is left as it was";
        EXPECT_FALSE(fs::exists(path.string() + ".broken"));
        EXPECT_EQ(frame->GetRecentFiles().GetCount(), 0u);
        EXPECT_NE(feeds.GetFeedState(held) & FEED_STATE_LOADING, 0u) << "the load goes on";
        EXPECT_EQ(download->GetStateValue(), DS_DOWNLOADING) << "the transfer goes on";
    }

    // Let go, the load and the transfer end as they would have: the requests made before are answered,
    // and none was made again.
    server.Release("/held.xml");
    server.Release("/show.mp4");
    EXPECT_TRUE(PumpUntil([&] {
        CFeed* feed = feeds.FindFeed(held);
        return feed && feed->Title == "Held" && download->GetStateValue() == DS_COMPLETE;
    })) << "state " << download->GetStateValue();
    EXPECT_EQ(server.Hits("/held.xml"), channelRequests);
    EXPECT_EQ(server.Hits("/show.mp4"), transferRequests);
    feeds.CancelAllTasks();
    COnlineState::SetOverride(std::nullopt);
}
