// The item list in the running program: a channel served on 127.0.0.1 is subscribed and chosen, its
// items appear in the content pane, a double click on the item with an enclosure downloads it and
// the Transfers pane lists the transfer; a click on a status icon acts on the row's item and Enter on
// an enclosure's row fetches that enclosure; the context menu acts on the row right-clicked; a torrent
// enclosure expands to its files once; the new-items popup's lines choose their channel and item; a
// channel whose addresses carry a log-in shows its user and password nowhere on the screen.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/notebook.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>

#include "channels/Feed.h"
#include "channels/FeedUpdateInfo.h"
#include "core/MainWindow.h"
#include "core/MainWindowMessages.h"
#include "core/MessageBox.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "platform/OnlineState.h"
#include "support/DialogInput.h"
#include "support/GuiPump.h"
#include "support/HttpTestServer.h"
#include "support/LoopbackBlog.h"
#include "support/MenuInput.h"
#include "support/MessageBoxAnswers.h"
#include "support/MessageBoxInput.h"
#include "support/NginxServer.h"
#include "support/RunningProgram.h"
#include "support/ScopedProfile.h"
#include "support/SqlExec.h"
#include "support/TestEnvironment.h"
#include "support/TestMedia.h"
#include "support/ToolTipInput.h"
#include "support/TorrentSeeder.h"
#include "support/UnwritableFolder.h"
#include "support/WindowShot.h"
#include "transfers/Download.h"
#include "transfers/HTTPDownload.h"
#include "transfers/LibraryItem.h"
#include "transfers/LibraryManager.h"
#include "ui/gui/HtmlTestSupport.h"
#include "ui/gui/controls/HtmlCtrl.h"
#include "ui/gui/controls/NotifyPopups.h"
#include "ui/gui/dialogs/PublishDialogs.h"
#include "ui/gui/frame/ContentView.h"
#include "ui/gui/frame/TabbedView.h"
#include "ui/gui/lists/FeedItemListView.h"
#include "ui/gui/lists/LibraryListView.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/gui/lists/ReportRenderers.h"
#include "ui/lists/ReportCells.h"
#include "ui/gui/lists/TransferListView.h"
#include "ui/gui/tree/ChannelTreeModel.h"
#include "ui/gui/tree/FeedTreeView.h"
#include "ui/gui/tree/ShortcutBarView.h"

using namespace quillet::test;

namespace {

// Every text a list's model gives its control to draw, for each row it holds (group headings and child
// rows included): captions, tips, group captions and previews.
std::vector<std::string> DrawnTexts(const CXTPReportViewEx& view)
{
    std::vector<std::string> texts;
    const CReportDataModel* model = view.GetModel();
    std::function<void(const wxDataViewItem&)> walk = [&](const wxDataViewItem& parent) {
        wxDataViewItemArray rows;
        model->GetChildren(parent, rows);
        for (const wxDataViewItem& row : rows) {
            for (unsigned column = 0; column < model->GetColumnCount(); ++column) {
                wxVariant value;
                model->GetValue(value, row, column);
                const SReportCell cell = static_cast<CReportCellData*>(value.GetData())->GetCell();
                for (const std::string& text : {cell.caption, cell.toolTip, cell.groupCaption, PreviewTextOf(cell)})
                    if (!text.empty())
                        texts.push_back(text);
            }
            walk(row);
        }
    };
    walk(wxDataViewItem());
    return texts;
}

bool ShowsLogIn(const std::string& text)
{
    return text.find("hunter2") != std::string::npos || text.find("bob:") != std::string::npos;
}

class FeedItemListViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_program.Start());
        ASSERT_TRUE(m_program.Finish());
    }
    void TearDown() override
    {
        if (m_program.Doc())
            m_program.Doc()->CancelAllDownloads();
        m_program.Stop();
        COnlineState::SetOverride(std::nullopt);
    }
    CQLTDoc& Doc() { return *m_program.Doc(); }
    CMainFrame* Frame() { return m_program.Frame(); }
    CFeedItemListView* View() { return dynamic_cast<CFeedItemListView*>(Frame()->GetPaneView(PANE_ID_CONTENT)); }

    // A subscribed channel served at /feed.xml: "Talk" with an enclosure, "Notes" without; with
    // `torrent`, also "Show", whose enclosure is a torrent of two files (served by `torrentRoute` when given).
    std::string ServeChannel(bool torrent = false, const HttpTestRoute* torrentRoute = nullptr)
    {
        // A real clip, so that its library file gets a thumbnail; sent slowly enough to be seen running.
        const std::string clip = (m_media / "talk.mp4").string();
        EXPECT_TRUE(MakeTestVideo(clip, 10)) << "ffmpeg made the clip";
        m_server.Serve("/m/talk.mp4", {.file = clip, .contentType = "video/mp4", .trickleBytes = 2 * 1024,
                                       .trickleIntervalMs = 40});
        const std::string rss =
            "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Loopback Radio</title><link>http://l/</link>"
            "<item><title>Talk</title><guid>talk</guid><pubDate>Mon, 05 Jan 2026 10:00:00 GMT</pubDate>"
            "<description>&lt;p&gt;A talk about &lt;b&gt;lists&lt;/b&gt;.&lt;/p&gt;</description>"
            "<enclosure url=\"" + m_server.Url("/m/talk.mp4") + "\" length=\"307200\" type=\"video/mp4\"/></item>"
            "<item><title>Notes</title><guid>notes</guid><pubDate>Sun, 04 Jan 2026 10:00:00 GMT</pubDate>"
            "<description>Plain notes.</description></item>" +
            std::string(torrent ? "<item><title>Show</title><guid>show</guid>"
                                  "<pubDate>Sat, 03 Jan 2026 10:00:00 GMT</pubDate><enclosure url=\"" +
                                      m_server.Url("/m/show.torrent") +
                                      "\" length=\"500\" type=\"application/x-bittorrent\"/></item>"
                                : "") +
            "</channel></rss>";
        if (torrent)
            m_server.Serve("/m/show.torrent", torrentRoute ? *torrentRoute : TorrentRoute());
        const std::string url = Subscribe("/feed.xml", rss, "Loopback Radio");
        EXPECT_TRUE(Loaded(url, torrent ? 3 : 2));
        return url;
    }

    // A channel document served at `path`, subscribed as `title` and loaded; its address. With a
    // user and password, the server asks for them and the address carries them ("user:password@").
    std::string Subscribe(const std::string& path, const std::string& rss, const std::string& title,
                          const std::string& user = {}, const std::string& password = {})
    {
        m_server.Serve(path, {.body = rss, .contentType = "text/xml", .user = user, .password = password});
        const std::string url = WithLogIn(path, user, password);
        ExecSql(GetThreadDatabase(), "INSERT INTO Feed (FeedURL, FeedLink, Title, Flags) VALUES(?, ?, ?, ?)", url, url,
                title, static_cast<int32_t>(FEED_SUBSCRIBED));
        Doc().RefreshFeed(url, 1);
        return url;
    }
    // The server's address of `path`, with "user:password@" when a user is given.
    std::string WithLogIn(const std::string& path, const std::string& user, const std::string& password) const
    {
        const std::string url = m_server.Url(path);
        return user.empty() ? url : "http://" + user + ":" + password + "@" + url.substr(std::string("http://").size());
    }
    // Whether the channel's `items` items are stored (waits for its load).
    static bool Loaded(const std::string& url, int items)
    {
        return PumpUntil([&] {
            return QueryValue<int32_t>(GetThreadDatabase(), "SELECT COUNT(*) FROM Item WHERE FeedURL = ?", 0, url) == items;
        });
    }

    // The channel put in the channel tree and chosen there with the real pointer, as a person does;
    // true once the item list shows it.
    bool ChooseInTree(const std::string& url)
    {
        CFeedTreeView* tree = Tree();
        if (!tree || !tree->AddChannel(url))
            return false;
        std::vector<CChannelTreeItem*> items = tree->Outline()->ItemsOf(url);
        return items.size() == 1 && ClickInTree(items[0]) &&
               PumpUntil([&] { return View() && View()->GetShownURL() == url; });
    }
    CFeedTreeView* Tree()
    {
        auto* bar = dynamic_cast<CShortcutBarView*>(Frame()->GetPaneView(PANE_ID_CHANNELS));
        return bar ? bar->GetFeedTree() : nullptr;
    }
    // A click with the real pointer on the tree's item, once it is on screen.
    bool ClickInTree(CChannelTreeItem* treeItem)
    {
        wxDataViewCtrl* ctrl = Tree()->Control();
        const wxDataViewItem item = CChannelTreeModel::ToItem(treeItem);
        Frame()->Raise();
        ctrl->EnsureVisible(item);
        wxRect rect;
        if (!PumpUntil([&] {
                rect = ctrl->GetItemRect(item, ctrl->GetColumn(0));
                return ctrl->IsShownOnScreen() && rect.height > 0 && rect.width > 0;
            }))
            return false;
        wxUIActionSimulator mouse;
        mouse.MouseMove(ctrl->GetMainWindow()->ClientToScreen(wxPoint(rect.x + std::min(rect.width / 2, 40),
                                                                      rect.y + rect.height / 2)));
        PumpFor(300);
        mouse.MouseClick();
        return true;
    }

    // A double click with the real pointer on the row's title cell, once the list is on screen.
    bool DoubleClickRow(CReportRecord* row)
    {
        CXTPReportControlEx* ctrl = View()->GetReportCtrl();
        Frame()->Raise();
        if (!PumpUntil([&] { return ctrl->IsShownOnScreen() && ctrl->GetColumn(1)->GetWidth() > 1; }))
            return false;
        const wxRect rect = ctrl->GetItemRect(CReportDataModel::ItemOf(row), ctrl->GetColumn(1));
        wxUIActionSimulator mouse;
        mouse.MouseMove(ctrl->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2)));
        PumpFor(300);
        mouse.MouseDblClick();
        return true;
    }

    static HttpTestRoute TorrentRoute()
    {
        return {.body = MakeRawTorrent("show", {{"part 1.mp4"}, {"extras", "part 2.mp3"}}),
                .contentType = "application/x-bittorrent"};
    }
    // A click on the row's expander, just left of its title cell (the title column carries them).
    void ClickExpander(CReportRecord* record)
    {
        CXTPReportControlEx* ctrl = View()->GetReportCtrl();
        const wxDataViewItem item = CReportDataModel::ItemOf(record);
        ctrl->EnsureVisible(item);
        wxRect rect;
        PumpUntil([&] {
            rect = ctrl->GetItemRect(item, ctrl->GetColumn(1));
            return rect.height > 0 && rect.width > 0;
        });
        wxUIActionSimulator mouse;
        mouse.MouseMove(ctrl->GetMainWindow()->ClientToScreen(wxPoint(rect.x - 9, rect.y + rect.height / 2)));
        PumpFor(200);
        mouse.MouseClick();
        PumpFor(200);
    }
    static std::vector<std::string> FileNames(const CReportRecord* enclosure)
    {
        std::vector<std::string> names;
        for (size_t i = 0; i < enclosure->GetChildCount(); ++i)
            names.push_back(static_cast<const CFeedItemFileRecord*>(enclosure->GetChild(i))->GetPath());
        return names;
    }

    // The middle of a cell on the screen (at most 60 pixels into it).
    static wxPoint CellMiddle(wxDataViewCtrl* list, CReportRecord* record, int column)
    {
        const auto* model = static_cast<const CReportDataModel*>(list->GetModel());
        const wxRect rect = list->GetItemRect(model->ItemFor(record), list->GetColumn(column));
        return list->ClientToScreen(wxPoint(rect.x + std::min(rect.width / 2, 60), rect.y + rect.height / 2));
    }
    // The Transfers pane, shown.
    CTransferListView* ShowTransfers()
    {
        wxAuiPaneInfo& pane = Frame()->GetPaneManager().GetPane("pane2045");
        if (!pane.IsShown()) {
            wxCommandEvent toggle(wxEVT_MENU, ID_VIEW_TRANSFERS);
            Frame()->GetEventHandler()->ProcessEvent(toggle);
        }
        return dynamic_cast<CTransferListView*>(Frame()->GetPaneView(PANE_ID_TRANSFERS));
    }

    ScopedProfile m_profile; // channels and downloads of earlier tests stay with them
    TempDir m_media;
    RunningProgram m_program;
    HttpTestServer m_server;
};

TEST_F(FeedItemListViewTest, ChosenChannelListsItsItemsAndADoubleClickDownloads)
{
    const std::string url = ServeChannel();
    ASSERT_TRUE(ChooseInTree(url)) << "the channel chosen in the tree";
    CFeedItemListView* view = View();
    ASSERT_NE(view, nullptr) << "the item list took the content pane";
    EXPECT_EQ(view->GetShownURL(), url);
    EXPECT_EQ(Frame()->GetPaneManager().GetPane("pane2042").caption, "Channel: Loopback Radio");
    const std::vector<CReportRecord*> shown = view->GetShownRows();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(CFeedItemList::ItemOf(shown[0])->Title, "Talk") << "newest first";
    EXPECT_EQ(CFeedItemList::ItemOf(shown[1])->Title, "Notes");
    EXPECT_TRUE(shown[0]->HasChildren());
    EXPECT_FALSE(shown[1]->HasChildren());

    // The same view stays for the next selection.
    Doc().SelectFeed(nullptr, url);
    EXPECT_EQ(View(), view);

    // A double click on the item with the enclosure starts its download; the Transfers pane lists it.
    CXTPReportControlEx* ctrl = view->GetReportCtrl();
    CFeedItemRecord* talk = view->FindItemRow(url, "talk");
    ASSERT_NE(talk, nullptr);
    CDownload* download = CFeedItemList::RowDownload(talk);
    ASSERT_NE(download, nullptr);
    ASSERT_TRUE(DoubleClickRow(talk));
    ASSERT_TRUE(PumpUntil([&] { return download->GetStateValue() >= DS_DOWNLOADING; })) << "the download started";
    EXPECT_EQ(Doc().GetSelectedItem(), talk->GetItem());
    EXPECT_TRUE(talk->GetItem()->Flags & ITEM_READ);
    auto* transfers = dynamic_cast<CTransferListView*>(Frame()->GetPaneView(PANE_ID_TRANSFERS));
    ASSERT_NE(transfers, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return transfers->GetTransferList().Find(download) != nullptr; }))
        << "the Transfers pane shows it";
    ASSERT_TRUE(PumpUntil([&] { return download->GetStateValue() == DS_COMPLETE; }, ScaledMs(60000)));
    // The item row shows the complete download.
    wxVariant value;
    view->GetModel()->GetValue(value, CReportDataModel::ItemOf(talk), FEED_ITEM_COLUMN_STATUS);
    EXPECT_EQ(static_cast<CReportCellData*>(value.GetData())->GetCell().icon, STATUS_ICON_COMPLETE);

    // Show Descriptions: the preview line under each title, beside the library file's thumbnail once
    // the channel is shown again with its library file.
    ASSERT_TRUE(PumpUntil([&] {
        std::vector<CLibraryItem*> files;
        Doc().GetLibraryManager().GetDownloadItems(download, files);
        return !files.empty() && !files.front()->GetMediaInfo().Thumbnail.IsEmpty();
    }, ScaledMs(30000))) << "the library file and its thumbnail";
    Doc().SelectFeed(nullptr, url);
    view->DoCommand(ID_FEED_ITEM_SHOW_DESCRIPTIONS);
    EXPECT_TRUE(view->IsCommandChecked(ID_FEED_ITEM_SHOW_DESCRIPTIONS));
    talk = view->FindItemRow(url, "talk");
    ASSERT_NE(talk, nullptr);
    view->GetModel()->GetValue(value, CReportDataModel::ItemOf(talk), FEED_ITEM_COLUMN_TITLE);
    const SReportCell title = static_cast<CReportCellData*>(value.GetData())->GetCell();
    EXPECT_EQ(title.preview, "A talk about lists.");
    ASSERT_NE(title.thumbnail, nullptr);
    EXPECT_EQ(title.thumbnail->GetWidth(), 80);
    EXPECT_EQ(title.thumbnail->GetHeight(), 60);
    EXPECT_TRUE(PumpUntil([&] {
        return ctrl->GetItemRect(CReportDataModel::ItemOf(talk), ctrl->GetColumn(1)).height >= 64;
    })) << "the row makes room for the thumbnail";
    ctrl->Expand(CReportDataModel::ItemOf(talk));
    PumpFor(500);
    SaveWindowShot(Frame(), "item-list.png");
}

// An episode behind three redirects (a measurement prefix, a tracker, then the content network, as
// podcast hosts serve their files): a double click with the real pointer downloads it, and the item
// list and the Transfers pane show it complete.
TEST_F(FeedItemListViewTest, AnEpisodeBehindThreeRedirectsDownloadsWithADoubleClick)
{
    const std::string audio = (m_media / "episode.mp3").string();
    ASSERT_TRUE(MakeTestAudio(audio, 20)) << "ffmpeg made the episode";
    m_server.Serve("/track/ep1.mp3", {.status = 302, .location = "/measure/ep1.mp3"});
    m_server.Serve("/measure/ep1.mp3", {.status = 301, .location = "/prefix/ep1.mp3"});
    m_server.Serve("/prefix/ep1.mp3", {.status = 307, .location = m_server.Url("/cdn/ep1.mp3?token=7")});
    m_server.Serve("/cdn/ep1.mp3", {.file = audio, .contentType = "audio/mpeg", .trickleBytes = 16 * 1024,
                                    .trickleIntervalMs = 20});
    const std::string size = std::to_string(std::filesystem::file_size(audio));
    const std::string rss =
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Redirected Podcast</title><link>http://l/</link>"
        "<item><title>Episode behind three redirects</title><guid>ep1</guid>"
        "<pubDate>Mon, 05 Jan 2026 10:00:00 GMT</pubDate><description>Measured, tracked, served.</description>"
        "<enclosure url=\"" + m_server.Url("/track/ep1.mp3") + "\" length=\"" + size + "\" type=\"audio/mpeg\"/>"
        "</item></channel></rss>";
    const std::string url = Subscribe("/podcast.xml", rss, "Redirected Podcast");
    ASSERT_TRUE(Loaded(url, 1));
    ASSERT_TRUE(ChooseInTree(url)) << "the channel chosen in the tree";
    CFeedItemRecord* row = View()->FindItemRow(url, "ep1");
    ASSERT_NE(row, nullptr);
    CDownload* download = CFeedItemList::RowDownload(row);
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->GetURL(), m_server.Url("/track/ep1.mp3"));

    ASSERT_TRUE(DoubleClickRow(row));
    ASSERT_TRUE(PumpUntil([&] { return download->GetStateValue() >= DS_DOWNLOADING; })) << "the download started";
    ASSERT_TRUE(PumpUntil([&] { return download->GetStateValue() == DS_COMPLETE || download->GetStateValue() == DS_ERROR; },
                          ScaledMs(60000)));
    ASSERT_EQ(download->GetStateValue(), DS_COMPLETE) << download->GetErrorText();
    for (const char* hop : {"/track/ep1.mp3", "/measure/ep1.mp3", "/prefix/ep1.mp3", "/cdn/ep1.mp3"})
        EXPECT_EQ(m_server.Hits(hop), 1) << hop;
    std::vector<std::string> files;
    download->GetFileNames(files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(files[0]), std::filesystem::file_size(audio)) << files[0];

    // The item row shows the complete download.
    CFeedItemListView* view = View();
    row = view->FindItemRow(url, "ep1");
    ASSERT_NE(row, nullptr);
    wxVariant value;
    ASSERT_TRUE(PumpUntil([&] {
        view->GetModel()->GetValue(value, CReportDataModel::ItemOf(row), FEED_ITEM_COLUMN_STATUS);
        return static_cast<CReportCellData*>(value.GetData())->GetCell().icon == STATUS_ICON_COMPLETE;
    })) << "the item list shows it complete";

    // The Transfers pane, with its history, lists it complete.
    CTransferListView* transfers = ShowTransfers();
    ASSERT_NE(transfers, nullptr);
    if (!transfers->GetTransferList().IsShowingHistory())
        transfers->DoCommand(ID_TRANSFER_SHOW_HISTORY);
    CTransferItemRecord* transfer = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (transfer = transfers->GetTransferList().Find(download)) != nullptr; }));
    EXPECT_EQ(transfer->GetCell(TRANSFER_COLUMN_STATUS).icon, STATUS_ICON_COMPLETE);
    CXTPReportControlEx* list = transfers->GetReportCtrl();
    ASSERT_TRUE(PumpUntil([&] { return list->IsShownOnScreen() && list->GetColumn(0)->GetWidth() > 1; }));
    PumpFor(500);
    SaveWindowShot(Frame(), "episode-behind-three-redirects.png");
}

// An episode whose file cannot leave its folder, deleted from the item list with the pointer (the
// row's menu, Delete): Yes, then OK on the box that names the file; the row stays, its item is not marked
// removed and the file stays where the Library lists it. Once the folder can be written again, the
// same input takes the row and the file.
TEST_F(FeedItemListViewTest, ADeletedEpisodeWhoseFileCannotGoToTheTrashStaysListed)
{
    const std::string url = ServeChannel();
    ASSERT_TRUE(ChooseInTree(url)) << "the channel chosen in the tree";
    CFeedItemRecord* talk = View()->FindItemRow(url, "talk");
    ASSERT_NE(talk, nullptr);
    CDownload* download = CFeedItemList::RowDownload(talk);
    ASSERT_NE(download, nullptr);
    ASSERT_TRUE(Doc().DownloadFeedEnclosures(url));
    ASSERT_TRUE(PumpUntil([&] { return download->GetStateValue() == DS_COMPLETE; }, ScaledMs(60000)));
    std::vector<CLibraryItem*> files;
    Doc().GetLibraryManager().GetDownloadItems(download, files);
    ASSERT_EQ(files.size(), 1u);
    const std::string file = files[0]->GetFileName();
    ASSERT_TRUE(std::filesystem::exists(file));
    UnwritableFolder folder(std::filesystem::path(file).parent_path().string());
    ASSERT_TRUE(folder.Made());
    SCOPED_TRACE("the folder has " + folder.How());
    const auto removed = [&] {
        return (QueryValue<int32_t>(GetThreadDatabase(), "SELECT COALESCE(Flags, 0) FROM Item WHERE ItemID = ?", 0,
                                    MakeItemID(url, "talk")) &
                ITEM_REMOVED) != 0;
    };
    // Delete from the row's menu, opened with the real pointer; the boxes answered in turn.
    const auto deleteFromMenu = [&](std::vector<int> responses, const std::string& picture) {
        CFeedItemRecord* row = View()->FindItemRow(url, "talk");
        CXTPReportControlEx* ctrl = View()->GetReportCtrl();
        EXPECT_NE(row, nullptr);
        if (!row || !PumpUntil([&] { return ctrl->IsShownOnScreen() && ctrl->GetColumn(1)->GetWidth() > 1; }))
            return std::vector<std::string>{};
        const size_t expected = responses.size();
        MessageBoxClicker boxes(std::move(responses), picture, expected);
        NextPopupMenu menu("Delete");
        RightClickAt(CellMiddle(ctrl, row, 1));
        EXPECT_TRUE(PumpUntil([&] { return menu.Done(); })) << "the menu opened";
        EXPECT_TRUE(PumpUntil([&] { return boxes.Boxes().size() == expected && !boxes.BoxShown(); }, 60000))
            << boxes.Boxes().size() << " boxes";
        for (const MessageBoxClicker::Box& box : boxes.Boxes())
            EXPECT_TRUE(box.clicked) << box.text;
        return boxes.Texts();
    };

    const std::vector<std::string> texts = deleteFromMenu({GTK_RESPONSE_YES, GTK_RESPONSE_OK}, "item-delete-kept.png");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Send 1 selected media item(s) to Recycle Bin?");
    EXPECT_EQ(texts[1].rfind("Quillet could not move this file to the Trash, so it was not deleted:\n\n" + file, 0), 0u)
        << texts[1];
    PumpFor(300);
    EXPECT_NE(View()->FindItemRow(url, "talk"), nullptr) << "the row stays";
    EXPECT_FALSE(removed());
    EXPECT_TRUE(std::filesystem::exists(file));
    files.clear();
    Doc().GetLibraryManager().GetDownloadItems(download, files);
    EXPECT_EQ(files.size(), 1u) << "the Library lists the file";
    PumpFor(1000); // the page under the box drawn again
    SaveScreenShot("item-delete-kept-after.png");

    folder.Restore();
    EXPECT_EQ(deleteFromMenu({GTK_RESPONSE_YES}, ""),
              std::vector<std::string>{"Send 1 selected media item(s) to Recycle Bin?"});
    EXPECT_TRUE(PumpUntil([&] { return View()->FindItemRow(url, "talk") == nullptr; })) << "the row goes";
    EXPECT_TRUE(removed());
    EXPECT_FALSE(std::filesystem::exists(file));
}

// An item whose link is written relative to its channel's address: opened with the pointer (a double
// click), its page comes from the channel's own server into the content tab.
TEST_F(FeedItemListViewTest, AnItemsRelativeLinkOpensFromItsChannelsServer)
{
    COnlineState::SetOverride(true);
    m_server.Serve("/radio/ep3.html", {.body = "<html><body>Episode three</body></html>", .contentType = "text/html",
                                       .headers = {{"Connection", "close"}}});
    const std::string url =
        Subscribe("/feeds/radio.xml",
                  "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Relative Radio</title>"
                  "<item><title>Episode 3</title><guid>ep3</guid><link>/radio/ep3.html</link></item></channel></rss>",
                  "Relative Radio");
    ASSERT_TRUE(Loaded(url, 1));
    ASSERT_TRUE(ChooseInTree(url));
    auto* tabbed = wxDynamicCast(Frame()->GetMainView(), CTabbedView);
    ASSERT_NE(tabbed, nullptr);
    auto* content = dynamic_cast<CContentView*>(tabbed->GetTabView(CTabbedView::TAB_CONTENT));
    ASSERT_NE(content, nullptr);

    CFeedItemRecord* row = View()->FindItemRow(url, "ep3");
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(DoubleClickRow(row));
    tabbed->GetTabControl()->ChangeSelection(CTabbedView::TAB_CONTENT);

    const std::string page = m_server.Url("/radio/ep3.html");
    EXPECT_TRUE(PumpUntil([&] { return m_server.Hits("/radio/ep3.html") > 0; }, 60000))
        << "the page is asked of the channel's server";
    EXPECT_EQ(content->GetShownURL(), page);
    EXPECT_TRUE(PumpUntil([&] { return content->GetHtmlCtrl()->GetLocationURL() == page; }, 60000))
        << content->GetHtmlCtrl()->GetLocationURL();
}

// The context menu's commands act on the row under the pointer, not on the row clicked before: a
// right click makes it the focused and selected row before the menu opens.
TEST_F(FeedItemListViewTest, TheContextMenuActsOnTheRightClickedRow)
{
    // Three episodes with small files; the newest is downloaded already.
    std::string rss = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Episodes</title><link>http://l/</link>";
    for (int n = 1; n <= 3; ++n) {
        const std::string file = "/m/ep" + std::to_string(n) + ".mp3";
        m_server.Serve(file, {.body = std::string(20000, static_cast<char>('0' + n)), .contentType = "audio/mpeg"});
        rss += "<item><title>Episode " + std::to_string(n) + "</title><guid>ep" + std::to_string(n) +
               "</guid><pubDate>0" + std::to_string(n) + " Jan 2026 10:00:00 GMT</pubDate><enclosure url=\"" +
               m_server.Url(file) + "\" length=\"20000\" type=\"audio/mpeg\"/></item>";
    }
    const std::string url = Subscribe("/episodes.xml", rss + "</channel></rss>", "Episodes");
    ASSERT_TRUE(Loaded(url, 3));
    ASSERT_TRUE(ChooseInTree(url));
    CFeedItemListView* view = View();
    CXTPReportControlEx* ctrl = view->GetReportCtrl();
    auto row = [&](int n) { return view->FindItemRow(url, "ep" + std::to_string(n)); };
    auto download = [&](int n) { return CFeedItemList::RowDownload(row(n)); };
    ASSERT_TRUE(row(1) && row(2) && row(3) && download(1) && download(2) && download(3));
    Doc().StartDownload(download(3));
    ASSERT_TRUE(PumpUntil([&] { return download(3)->GetStateValue() == DS_COMPLETE; }));
    Frame()->Raise();
    ASSERT_TRUE(PumpUntil([&] { return ctrl->IsShownOnScreen() && ctrl->GetColumn(1)->GetWidth() > 1; }));
    auto titleCell = [&](int n) {
        const wxRect rect = ctrl->GetItemRect(CReportDataModel::ItemOf(row(n)), ctrl->GetColumn(1));
        return ctrl->ClientToScreen(wxPoint(rect.x + std::min(rect.width / 2, 60), rect.y + rect.height / 2));
    };

    const struct {
        int clicked, rightClicked;
        const char* why;
    } cases[] = {
        {2, 1, "the right-clicked episode is fetched, not the one clicked before"},
        {3, 2, "Download is offered although the row clicked before is downloaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        wxUIActionSimulator mouse;
        mouse.MouseMove(titleCell(c.clicked));
        PumpFor(200);
        mouse.MouseClick();
        ASSERT_TRUE(PumpUntil([&] { return view->GetFocusedRecord() == row(c.clicked); })) << "the left click focused it";

        const std::string clickedFile = "/m/ep" + std::to_string(c.clicked) + ".mp3";
        const int clickedHits = m_server.Hits(clickedFile);
        CReportRecord* focusedInMenu = nullptr;
        std::vector<CReportRecord*> selectedInMenu;
        NextPopupMenu menu("Download", [&](wxMenu&) {
            focusedInMenu = view->GetFocusedRecord();
            selectedInMenu = view->GetSelectedRecords();
        });
        RightClickAt(titleCell(c.rightClicked));
        ASSERT_TRUE(PumpUntil([&] { return menu.Done(); })) << "the menu opened";
        EXPECT_EQ(focusedInMenu, row(c.rightClicked));
        EXPECT_EQ(selectedInMenu, std::vector<CReportRecord*>{row(c.rightClicked)});
        EXPECT_TRUE(menu.ChosenWasEnabled());
        EXPECT_TRUE(PumpUntil([&] { return download(c.rightClicked)->GetStateValue() == DS_COMPLETE; }))
            << "its file fetched from the server";
        EXPECT_EQ(m_server.Hits(clickedFile), clickedHits) << "the row clicked before is left alone";
    }
}

// An item with two enclosures, served by a real nginx. A click on a status icon selects the row's item,
// whichever row it is on, and the item plays or fetches its first complete enclosure, else its first:
// a click on the second enclosure's icon fetches the first, and once the first is complete the item
// shows the check mark and the click plays the first, while the second is never asked for. The
// second enclosure's own download comes from its row: Enter on it.
TEST_F(FeedItemListViewTest, AClickOnAnEnclosuresStatusActsOnTheItemAndEnterOnItsRowFetchesIt)
{
    NginxServer nginx;
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    std::string enclosures;
    for (const char* name : {"one", "two"}) {
        const std::string audio = (m_media / (std::string(name) + ".mp3")).string();
        ASSERT_TRUE(MakeTestAudio(audio, 2)) << "ffmpeg made the episode";
        nginx.Put(std::string("m/") + name + ".mp3", ReadFile(audio));
        enclosures += "<enclosure url=\"" + nginx.Url(std::string("/m/") + name + ".mp3") + "\" length=\"" +
                      std::to_string(std::filesystem::file_size(audio)) + "\" type=\"audio/mpeg\"/>";
    }
    nginx.Put("pair.xml", "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Pairs</title>"
                          "<link>http://l/</link><item><title>Pair</title><guid>pair</guid>"
                          "<pubDate>Mon, 05 Jan 2026 10:00:00 GMT</pubDate>" + enclosures + "</item></channel></rss>");
    const std::string url = nginx.Url("/pair.xml");
    ExecSql(GetThreadDatabase(), "INSERT INTO Feed (FeedURL, FeedLink, Title, Flags) VALUES(?, ?, ?, ?)", url, url,
            std::string("Pairs"), static_cast<int32_t>(FEED_SUBSCRIBED));
    Doc().RefreshFeed(url, 1);
    ASSERT_TRUE(Loaded(url, 1));
    ASSERT_TRUE(ChooseInTree(url));
    CFeedItemListView* view = View();
    CXTPReportControlEx* ctrl = view->GetReportCtrl();
    CFeedItemRecord* item = view->FindItemRow(url, "pair");
    ASSERT_TRUE(item && item->GetChildCount() == 2);
    CReportRecord* second = item->GetChild(1);
    CDownload* firstDownload = CFeedItemList::RowDownload(item->GetChild(0));
    CDownload* secondDownload = CFeedItemList::RowDownload(second);
    ctrl->Expand(CReportDataModel::ItemOf(item));
    Frame()->Raise();
    wxRect secondRow;
    ASSERT_TRUE(PumpUntil([&] {
        secondRow = ctrl->GetItemRect(CReportDataModel::ItemOf(second), ctrl->GetColumn(0));
        return ctrl->IsShownOnScreen() && secondRow.width > 1 && secondRow.height > 0;
    })) << "the enclosure rows show";
    const auto clickSecondsIcon = [&] {
        wxUIActionSimulator mouse;
        mouse.MouseMove(CellMiddle(ctrl, second, 0));
        PumpFor(200);
        mouse.MouseClick();
    };
    const auto itemIcon = [&] {
        wxVariant value;
        view->GetModel()->GetValue(value, CReportDataModel::ItemOf(item), FEED_ITEM_COLUMN_STATUS);
        return static_cast<CReportCellData*>(value.GetData())->GetCell().icon;
    };

    clickSecondsIcon();
    ASSERT_TRUE(PumpUntil([&] { return firstDownload->GetStateValue() == DS_COMPLETE; }, 60000))
        << "the item's first enclosure fetched";
    EXPECT_EQ(nginx.Hits("/m/one.mp3"), 1u);
    EXPECT_EQ(Doc().GetSelectedItem(), item->GetItem());
    EXPECT_TRUE(PumpUntil([&] { return itemIcon() == STATUS_ICON_COMPLETE; })) << "the item shows its complete enclosure";
    EXPECT_LE(secondDownload->GetStateValue(), DS_NOT_ON_DISK) << "the second enclosure is missing";

    HintRecorderView* hints = m_program.AddRecorderView();
    ASSERT_NE(hints, nullptr);
    clickSecondsIcon();
    EXPECT_TRUE(PumpUntil([&] {
        return std::any_of(hints->hints.begin(), hints->hints.end(), [&](const HintRecorderView::Hint& hint) {
            return hint.number == HINT_PLAY_LIBRARY_ITEM &&
                   static_cast<CLibraryItem*>(hint.object)->GetDownload() == firstDownload;
        });
    })) << "the item's complete enclosure plays";
    PumpFor(500);
    EXPECT_EQ(nginx.Hits("/m/two.mp3"), 0u) << "the second enclosure is not asked for by a click on its icon";

    // Its own row: a click on its title makes it the focused row, and Enter fetches it.
    wxUIActionSimulator input;
    input.MouseMove(CellMiddle(ctrl, second, 1));
    PumpFor(200);
    input.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return view->GetFocusedRecord() == second; })) << "the click focused the row";
    input.Char(WXK_RETURN);
    EXPECT_TRUE(PumpUntil([&] { return secondDownload->GetStateValue() == DS_COMPLETE; }, 60000))
        << "Enter on its row fetched it: " << secondDownload->GetErrorText();
    EXPECT_EQ(nginx.Hits("/m/two.mp3"), 1u);
}

// Downloads that fail for want of room (a folder of 2 MB, far below the 256 MB the downloads leave
// free): resting the pointer on a row's status cell, in the item list and in Transfers, shows why.
TEST_F(FeedItemListViewTest, AFailedDownloadSaysWhyWhereThePointerRests)
{
    const struct {
        const char* guid;
        int size;
    } episodes[] = {{"big", 5 << 20}, {"small", 64 << 10}};
    std::string rss = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Room</title><link>http://l/</link>";
    for (const auto& e : episodes) {
        const std::string file = std::string("/m/") + e.guid + ".mp3";
        m_server.Serve(file, {.body = std::string(static_cast<size_t>(e.size), 'a'), .contentType = "audio/mpeg"});
        rss += std::string("<item><title>") + e.guid + "</title><guid>" + e.guid + "</guid><enclosure url=\"" +
               m_server.Url(file) + "\" length=\"" + std::to_string(e.size) + "\" type=\"audio/mpeg\"/></item>";
    }
    const std::string url = Subscribe("/room.xml", rss + "</channel></rss>", "Room");
    ASSERT_TRUE(Loaded(url, 2));
    ASSERT_TRUE(ChooseInTree(url));
    CFeedItemListView* view = View();
    CXTPReportControlEx* ctrl = view->GetReportCtrl();
    auto row = [&](const char* guid) { return view->FindItemRow(url, guid); };
    std::vector<CDownload*> downloads;
    for (const auto& e : episodes) {
        ASSERT_NE(row(e.guid), nullptr);
        auto* download = dynamic_cast<CHTTPDownload*>(CFeedItemList::RowDownload(row(e.guid)));
        ASSERT_NE(download, nullptr);
        download->SetFreeSpaceQuery([](const std::string&) -> int64_t { return 2 << 20; });
        downloads.push_back(download);
    }
    // The big one, then the small one, each with a double click.
    for (size_t i = 0; i < downloads.size(); ++i) {
        ASSERT_TRUE(DoubleClickRow(row(episodes[i].guid)));
        ASSERT_TRUE(PumpUntil([&] { return downloads[i]->GetStateValue() == DS_ERROR; })) << episodes[i].guid;
        EXPECT_EQ(downloads[i]->GetErrorText().rfind("Not enough disk space for URL [" + downloads[i]->GetURL() +
                                                         "]: less than 256 MB would be left in [",
                                                     0),
                  0u)
            << downloads[i]->GetErrorText();
    }

    // The item list: the status cell shows the error icon alone; resting on it reads why, and the title
    // beside it has no tip.
    const auto cellMiddle = &FeedItemListViewTest::CellMiddle;
    Frame()->Raise();
    ASSERT_TRUE(PumpUntil([&] { return ctrl->IsShownOnScreen() && ctrl->GetColumn(0)->GetWidth() > 1; }));
    EXPECT_EQ(RestPointerAt(cellMiddle(ctrl, row("big"), 1), 1500), "") << "the title has no tip";
    EXPECT_EQ(RestPointerAt(cellMiddle(ctrl, row("small"), 0)), downloads[1]->GetErrorText());
    EXPECT_EQ(RestPointerAt(cellMiddle(ctrl, row("big"), 0)), downloads[0]->GetErrorText());
    SaveScreenShot("state-tip-item-list.png");

    // Transfers lists failures with its history shown: the same text there.
    CTransferListView* transfers = ShowTransfers();
    ASSERT_NE(transfers, nullptr);
    if (!transfers->GetTransferList().IsShowingHistory())
        transfers->DoCommand(ID_TRANSFER_SHOW_HISTORY);
    CTransferItemRecord* failed = transfers->GetTransferList().Find(downloads[0]);
    ASSERT_NE(failed, nullptr);
    CXTPReportControlEx* list = transfers->GetReportCtrl();
    ASSERT_TRUE(PumpUntil([&] { return list->IsShownOnScreen() && list->GetColumn(0)->GetWidth() > 1; }));
    EXPECT_EQ(RestPointerAt(cellMiddle(list, failed, 0)), downloads[0]->GetErrorText());
    SaveScreenShot("state-tip-transfers.png");

    // From the keys: Ctrl+F1 on the focused row (chosen by its address) reads the same.
    wxUIActionSimulator input;
    input.MouseMove(cellMiddle(list, failed, 1));
    PumpFor(200);
    input.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return transfers->GetFocusedRecord() == failed && ShownToolTip().empty(); }));
    input.Char(WXK_F1, wxMOD_CONTROL);
    EXPECT_TRUE(PumpUntil([&] { return ShownToolTip() == downloads[0]->GetErrorText(); })) << ShownToolTip();
    input.Char(WXK_F1, wxMOD_CONTROL);
    EXPECT_EQ(downloads[0]->GetStateValue(), DS_ERROR) << "reading it resumed nothing";
}

TEST_F(FeedItemListViewTest, NewItemsPopupLinesChooseTheirChannelAndItem)
{
    const std::string url = ServeChannel();
    CNotifyPopupControl& popup = Frame()->GetNewItemsPopup();
    popup.SetAnimateDelay(0);
    auto show = [&] {
        std::vector<std::unique_ptr<CFeedItem>> items;
        items.push_back(std::make_unique<CFeedItem>(url, "notes"));
        items.front()->Title = "Notes";
        items.front()->FeedTitle = "Loopback Radio";
        Frame()->ShowNewItemsPopup(std::move(items));
        EXPECT_EQ(popup.GetPopupState(), CPopupControl::State::Shown);
    };

    // The channel line: the channel is chosen, no item.
    show();
    CPopupItem* channel = nullptr;
    for (size_t i = 0; i < 10 && !channel; ++i)
        if (auto* line = dynamic_cast<CURLPopupItem*>(popup.GetItem(i)))
            channel = line;
    ASSERT_NE(channel, nullptr);
    popup.NotifyClick(*channel);
    EXPECT_EQ(popup.GetPopupState(), CPopupControl::State::Closed);
    ASSERT_NE(Doc().GetSelectedFeed(), nullptr);
    EXPECT_EQ(Doc().GetSelectedFeed()->FeedURL, url);
    ASSERT_NE(View(), nullptr);
    EXPECT_EQ(View()->GetShownURL(), url);
    EXPECT_EQ(Doc().GetSelectedItem(), nullptr);

    // The item line: the channel, then the item, is chosen (and read).
    show();
    auto* line = dynamic_cast<CFeedItemPopupItem*>(popup.HitTest(wxPoint(60, 55)));
    ASSERT_NE(line, nullptr);
    popup.NotifyClick(*line);
    ASSERT_NE(Doc().GetSelectedItem(), nullptr);
    EXPECT_EQ(Doc().GetSelectedItem()->ItemGUID, "notes");
    EXPECT_EQ(CFeedItemList::ItemOf(View()->GetFocusedRecord()), Doc().GetSelectedItem()) << "its row is focused";
    EXPECT_TRUE(Doc().GetSelectedItem()->Flags & ITEM_READ);
}

// A torrent enclosure shows an expander before its files are known; expanding it (the real pointer on
// its expander) replaces the placeholder by the torrent's files, and expanding it again lists each once.
TEST_F(FeedItemListViewTest, ATorrentEnclosureExpandsToItsFiles)
{
    COnlineState::SetOverride(true); // the torrent's file list is fetched from 127.0.0.1
    const std::string url = ServeChannel(true);
    ASSERT_TRUE(ChooseInTree(url));
    CFeedItemListView* view = View();
    CXTPReportControlEx* ctrl = view->GetReportCtrl();
    CFeedItemRecord* show = view->FindItemRow(url, "show");
    ASSERT_NE(show, nullptr);
    ASSERT_EQ(show->GetChildCount(), 1u);
    CReportRecord* enclosure = show->GetChild(0);
    auto fileNames = [&] { return FileNames(enclosure); };
    auto shownChildren = [&] {
        wxDataViewItemArray children;
        view->GetModel()->GetChildren(CReportDataModel::ItemOf(enclosure), children);
        std::vector<std::string> captions;
        for (const wxDataViewItem& child : children) {
            wxVariant value;
            view->GetModel()->GetValue(value, child, FEED_ITEM_COLUMN_TITLE);
            captions.push_back(static_cast<CReportCellData*>(value.GetData())->GetCell().caption);
        }
        return captions;
    };
    EXPECT_EQ(fileNames(), std::vector<std::string>{FEED_ITEM_PLACEHOLDER_FILE}) << "an expander before the files";

    auto clickExpander = [&](CReportRecord* record) { ClickExpander(record); };
    Frame()->Raise();
    ASSERT_TRUE(PumpUntil([&] { return ctrl->IsShownOnScreen() && ctrl->GetColumn(1)->GetWidth() > 1; }))
        << ctrl->IsShownOnScreen() << " " << ctrl->GetColumn(1)->GetWidth() << " " << (View() == view);
    clickExpander(show);
    ASSERT_TRUE(PumpUntil([&] { return ctrl->IsExpanded(CReportDataModel::ItemOf(show)); })) << "the item row opened";
    clickExpander(enclosure);
    const std::vector<std::string> files{"part 1.mp4", "extras/part 2.mp3"};
    ASSERT_TRUE(PumpUntil([&] { return ctrl->IsExpanded(CReportDataModel::ItemOf(enclosure)) && fileNames() == files; }))
        << "the torrent's files in place of the placeholder";
    EXPECT_EQ(shownChildren(), files);
    SaveWindowShot(Frame(), "item-list-torrent.png");

    clickExpander(enclosure);
    ASSERT_TRUE(PumpUntil([&] { return !ctrl->IsExpanded(CReportDataModel::ItemOf(enclosure)); }));
    clickExpander(enclosure);
    ASSERT_TRUE(PumpUntil([&] { return ctrl->IsExpanded(CReportDataModel::ItemOf(enclosure)); }));
    EXPECT_EQ(fileNames(), files) << "each file once, and no placeholder";
    EXPECT_EQ(shownChildren(), files);
    COnlineState::SetOverride(std::nullopt);
}

// The torrent's file list is fetched while the window goes on: the expanded row shows the placeholder
// for as long as the server holds its answer, then the torrent's files.
TEST_F(FeedItemListViewTest, ASlowTorrentFetchLeavesTheWindowFree)
{
    COnlineState::SetOverride(true);
    // The channel's refresh finds no .torrent file; the fetch of the expansion waits for the test.
    auto hold = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    const HttpTestRoute route{.handler = [hold, released](const httplib::Request&, httplib::Response& res) {
        if (!hold->load()) {
            res.status = 404;
            return;
        }
        released.wait_for(std::chrono::milliseconds(ScaledMs(60000)));
        const HttpTestRoute torrent = TorrentRoute();
        res.set_content(torrent.body, torrent.contentType);
    }};
    const std::string url = ServeChannel(true, &route);
    ASSERT_TRUE(ChooseInTree(url));
    CFeedItemListView* view = View();
    CXTPReportControlEx* ctrl = view->GetReportCtrl();
    CFeedItemRecord* show = view->FindItemRow(url, "show");
    ASSERT_NE(show, nullptr);
    CReportRecord* enclosure = show->GetChild(0);
    ASSERT_TRUE(PumpUntil([&] { return m_server.Hits("/m/show.torrent") >= 1; })) << "the refresh looked for it";
    hold->store(true);
    const int hits = m_server.Hits("/m/show.torrent");
    Frame()->Raise();
    ASSERT_TRUE(PumpUntil([&] { return ctrl->IsShownOnScreen() && ctrl->GetColumn(1)->GetWidth() > 1; }));
    ClickExpander(show);
    ASSERT_TRUE(PumpUntil([&] { return ctrl->IsExpanded(CReportDataModel::ItemOf(show)); }));
    ClickExpander(enclosure);
    // The server holds the request while the window handles the expansion and goes on.
    ASSERT_TRUE(PumpUntil([&] {
        return m_server.Hits("/m/show.torrent") == hits + 1 && ctrl->IsExpanded(CReportDataModel::ItemOf(enclosure));
    })) << "the row opened while its .torrent was on its way";
    bool timerRan = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { timerRan = true; });
    timer.StartOnce(10);
    EXPECT_TRUE(PumpUntil([&] { return timerRan; })) << "the window's events go on";
    EXPECT_EQ(FileNames(enclosure), std::vector<std::string>{FEED_ITEM_PLACEHOLDER_FILE});

    release->set_value();
    const std::vector<std::string> files{"part 1.mp4", "extras/part 2.mp3"};
    ASSERT_TRUE(PumpUntil([&] { return ctrl->IsExpanded(CReportDataModel::ItemOf(enclosure)) && FileNames(enclosure) == files; }))
        << "the files in place of the placeholder once the .torrent arrived";
    EXPECT_EQ(m_server.Hits("/m/show.torrent"), hits + 1);
    COnlineState::SetOverride(std::nullopt);
}

// A tag's page loaded again lists the shown tag afresh, with the items tagged since; the load of
// another tag leaves the list as it is. Both through the frame's handler of the load event.
TEST_F(FeedItemListViewTest, ReloadedTagIsListedAfresh)
{
    const std::string url = ServeChannel();
    const std::string tagURL = "http://tags.example/tag/loopback";
    auto tagItem = [&](const std::string& guid) {
        ExecSql(GetThreadDatabase(), "INSERT INTO Tag (TagURL, TagLabel, ItemID) VALUES(?, ?, ?)", tagURL,
                std::string("loopback"), MakeItemID(url, guid));
    };
    auto loaded = [](CFeed& feed) {
        SendToMainWindow(WM_QLT_TASK_EVENT, NOTIFY_TAG_FEED_UPDATED,
                         reinterpret_cast<LPARAM>(new CFeedUpdateInfo(&feed, CXMLDoc(), 1)));
    };
    tagItem("notes");
    CTagFeed tag(tagURL);
    Doc().SelectTagFeed(nullptr, &tag);
    ASSERT_NE(View(), nullptr);
    EXPECT_EQ(View()->GetShownURL(), tagURL);
    ASSERT_EQ(View()->GetShownRows().size(), 1u);

    tagItem("talk");
    CTagFeed other("http://tags.example/tag/other");
    loaded(other);
    EXPECT_EQ(View()->GetShownRows().size(), 1u) << "another tag's load leaves the list";
    EXPECT_EQ(View()->GetShownURL(), tagURL);

    loaded(tag);
    const std::vector<CReportRecord*> shown = View()->GetShownRows();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(CFeedItemList::ItemOf(shown[0])->Title, "Talk");
    EXPECT_EQ(CFeedItemList::ItemOf(shown[1])->Title, "Notes");
    EXPECT_EQ(View()->GetShownURL(), tagURL);
}

// A channel whose address and enclosures carry a log-in ("bob:hunter2@", which the server asks for):
// one episode is fetched with a double click and another fails. What the screen shows names their
// addresses without the user and password: the Transfers pane (with QUILLET_SCREENSHOT_DIR set,
// transfers-log-in.png shows it beside the item list), the item list with its enclosure rows, the
// library, the tips where the pointer rests, the download popup, and the status bar while the pointer
// rests on a link of the item's page, which its channel's address resolves.
TEST_F(FeedItemListViewTest, AnAddressesLogInIsShownNowhere)
{
    COnlineState::SetOverride(true);
    const std::string clip = (m_media / "talk.mp4").string();
    ASSERT_TRUE(MakeTestVideo(clip, 10)) << "ffmpeg made the clip";
    m_server.Serve("/m/talk.mp4", {.file = clip, .contentType = "video/mp4", .user = "bob", .password = "hunter2"});
    const std::string plain = m_server.Url("/");
    const std::string talkURL = WithLogIn("/m/talk.mp4", "bob", "hunter2");
    const std::string goneURL = WithLogIn("/m/gone.mp3", "bob", "hunter2");
    const std::string rss =
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Private Radio</title>"
        "<item><title>Talk</title><guid>talk</guid><pubDate>Mon, 05 Jan 2026 10:00:00 GMT</pubDate>"
        "<description>&lt;a href=\"notes.html\" style=\"display:block;height:2000px\"&gt;the notes&lt;/a&gt;"
        "</description><enclosure url=\"" + talkURL + "\" length=\"307200\" type=\"video/mp4\"/></item>"
        "<item><title>Gone</title><guid>gone</guid><pubDate>Sun, 04 Jan 2026 10:00:00 GMT</pubDate>"
        "<enclosure url=\"" + goneURL + "\" length=\"1000\" type=\"audio/mpeg\"/></item></channel></rss>";
    const std::string url = Subscribe("/private.xml", rss, "Private Radio", "bob", "hunter2");
    ASSERT_TRUE(Loaded(url, 2));
    ASSERT_TRUE(ChooseInTree(url));
    CFeedItemListView* view = View();
    auto row = [&](const char* guid) { return view->FindItemRow(url, guid); };
    ASSERT_TRUE(row("talk") && row("gone"));
    CDownload* talk = CFeedItemList::RowDownload(row("talk"));
    CDownload* gone = CFeedItemList::RowDownload(row("gone"));
    ASSERT_TRUE(talk && gone);
    CDownloadPopupControl& popup = Frame()->GetDownloadPopup();
    popup.SetAnimateDelay(0);

    ASSERT_TRUE(DoubleClickRow(row("gone")));
    ASSERT_TRUE(PumpUntil([&] { return gone->GetStateValue() == DS_ERROR; })) << "nothing is served there";
    ASSERT_TRUE(DoubleClickRow(row("talk")));
    ASSERT_TRUE(PumpUntil([&] { return talk->GetStateValue() == DS_COMPLETE; }, ScaledMs(60000)))
        << talk->GetErrorText();
    EXPECT_EQ(m_server.LastRequest("/m/talk.mp4").Header("Authorization"), "Basic Ym9iOmh1bnRlcjI=")
        << "the request carries the log-in";
    ASSERT_TRUE(PumpUntil([&] { return popup.GetItemCount() > 1; })) << "the download popup";
    EXPECT_EQ(popup.GetItem(1)->GetCaption(), plain + "m/talk.mp4");

    // The item list, both episodes expanded to their enclosure rows; the failure's tip.
    CXTPReportControlEx* ctrl = view->GetReportCtrl();
    ClickExpander(row("talk"));
    ClickExpander(row("gone"));
    ASSERT_TRUE(PumpUntil([&] { return view->GetShownRows().size() == 4; })) << "the enclosure rows show";
    std::vector<std::string> items = DrawnTexts(*view);
    EXPECT_NE(std::find(items.begin(), items.end(), plain + "m/talk.mp4"), items.end()) << "the enclosure's address";
    for (const std::string& text : items)
        EXPECT_FALSE(ShowsLogIn(text)) << "the item list shows " << text;
    const std::string itemTip = RestPointerAt(CellMiddle(ctrl, row("gone"), 0));
    EXPECT_NE(itemTip.find(plain + "m/gone.mp3"), std::string::npos) << itemTip;
    EXPECT_FALSE(ShowsLogIn(itemTip)) << itemTip;

    // Transfers, with its history: both addresses, and the failure's tip.
    CTransferListView* transfers = ShowTransfers();
    ASSERT_NE(transfers, nullptr);
    if (!transfers->GetTransferList().IsShowingHistory())
        transfers->DoCommand(ID_TRANSFER_SHOW_HISTORY);
    CTransferItemRecord* failed = transfers->GetTransferList().Find(gone);
    ASSERT_TRUE(failed && transfers->GetTransferList().Find(talk));
    CXTPReportControlEx* list = transfers->GetReportCtrl();
    ASSERT_TRUE(PumpUntil([&] { return list->IsShownOnScreen() && list->GetColumn(0)->GetWidth() > 1; }));
    std::vector<std::string> shown = DrawnTexts(*transfers);
    EXPECT_NE(std::find(shown.begin(), shown.end(), plain + "m/talk.mp4"), shown.end()) << "the URL column";
    EXPECT_NE(std::find(shown.begin(), shown.end(), plain + "m/gone.mp3"), shown.end()) << "the URL column";
    for (const std::string& text : shown)
        EXPECT_FALSE(ShowsLogIn(text)) << "Transfers shows " << text;
    const std::string transferTip = RestPointerAt(CellMiddle(list, failed, 0));
    EXPECT_NE(transferTip.find(plain + "m/gone.mp3"), std::string::npos) << transferTip;
    EXPECT_FALSE(ShowsLogIn(transferTip)) << transferTip;
    Frame()->Raise();
    PumpFor(500);
    SaveWindowShot(Frame(), "transfers-log-in.png");

    // The item's page in the content tab: its link, relative to the channel's address, read in the
    // status bar while the pointer rests on it.
    auto* tabbed = wxDynamicCast(Frame()->GetMainView(), CTabbedView);
    ASSERT_NE(tabbed, nullptr);
    auto* content = dynamic_cast<CContentView*>(tabbed->GetTabView(CTabbedView::TAB_CONTENT));
    ASSERT_NE(content, nullptr);
    tabbed->GetTabControl()->ChangeSelection(CTabbedView::TAB_CONTENT);
    CHtmlCtrl* page = content->GetHtmlCtrl();
    ASSERT_TRUE(WaitForPage(page, "the notes")) << PageText(page);
    wxStatusBar* status = Frame()->GetStatusBar();
    auto hovered = [&] { return status->GetStatusText().Contains("notes.html"); };
    wxUIActionSimulator mouse;
    for (int i = 0; i < 10 && !hovered(); ++i) {
        mouse.MouseMove(page->ClientToScreen(wxPoint(-5, -5)));
        PumpFor(50);
        mouse.MouseMove(page->ClientToScreen(wxPoint(60, 150)));
        PumpUntil(hovered, 1500);
    }
    EXPECT_EQ(status->GetStatusText().utf8_string(), plain + "notes.html");

    // The library, chosen in the tree: the fetched episode's row.
    ASSERT_TRUE(ClickInTree(Tree()->Outline()->LibraryItem()));
    CLibraryListView* library = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        library = dynamic_cast<CLibraryListView*>(Frame()->GetPaneView(PANE_ID_CONTENT));
        return library && !library->GetShownItems().empty();
    })) << "the library lists the fetched episode";
    const std::vector<std::string> files = DrawnTexts(*library);
    EXPECT_NE(std::find(files.begin(), files.end(), "Talk"), files.end()) << "its title";
    for (const std::string& text : files)
        EXPECT_FALSE(ShowsLogIn(text)) << "the library shows " << text;
    EXPECT_FALSE(ShowsLogIn(status->GetStatusText().utf8_string())) << status->GetStatusText();
}

// Blog This! on an item of a channel whose addresses carry a log-in ("user:s3cret@", which the
// server asks for): chosen from the item's context menu with the pointer, the draft links the item's
// page without the user and password (with QUILLET_SCREENSHOT_DIR set, blog-this-draft.png shows the
// dialog), and "Blog It!", clicked, posts none of them to the blog.
TEST_F(FeedItemListViewTest, BlogThisDraftsAndPostsTheItemWithoutTheChannelsLogIn)
{
    HttpTestServer blog;
    ServeBlogDiscovery(blog);
    blog.Serve("/xmlrpc", {.body = BlogPostedAnswer, .contentType = "text/xml"});
    GetQLTApp()->GetSettings().SetString("BlogURL", blog.Url("/"));
    GetQLTApp()->GetSettings().SetString("BlogUsername", "me");

    const std::string page = WithLogIn("/a/page-3.html", "user", "s3cret");
    const std::string rss =
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Members</title><link>" +
        WithLogIn("/a/", "user", "s3cret") + "</link>"
        "<item><title>Sec Two</title><guid>sec2</guid><link>" + page + "</link>"
        "<pubDate>Mon, 05 Jan 2026 10:00:00 GMT</pubDate>"
        "<description>&lt;a href=\"" + WithLogIn("/a/notes.html", "user", "s3cret") + "\"&gt;notes&lt;/a&gt;</description>"
        "</item></channel></rss>";
    const std::string url = Subscribe("/members.xml", rss, "Members", "user", "s3cret");
    ASSERT_TRUE(Loaded(url, 1));
    // Chosen as a click in the tree chooses it (the click itself is not what is tried here, and on a
    // loaded machine it may start a slow click's rename that takes the keyboard from the menu).
    CFeedTreeView* tree = Tree();
    ASSERT_TRUE(tree && tree->AddChannel(url));
    tree->SelectAsUser(tree->Outline()->ItemsOf(url).at(0));
    ASSERT_TRUE(PumpUntil([&] { return View() && View()->GetShownURL() == url; })) << "the item list shows the channel";
    CFeedItemListView* view = View();
    CReportRecord* row = view->FindItemRow(url, "sec2");
    ASSERT_TRUE(row);
    ASSERT_EQ(CFeedItemList::ItemOf(row)->Link, page) << "the channel gives the page with its log-in";
    CXTPReportControlEx* ctrl = view->GetReportCtrl();
    Frame()->Raise();
    ASSERT_TRUE(PumpUntil([&] { return ctrl->IsShownOnScreen() && ctrl->GetColumn(1)->GetWidth() > 1; }));

    auto boxes = std::make_shared<MessageBoxAnswers>(GetMainWindowSink(), IDOK);
    SetMainWindowSink(boxes);
    std::string title, content;
    bool closed = false;
    ModalScript<CBlogThisDialog> draft([&](CBlogThisDialog* dialog) {
        title = dialog->GetTitleEdit()->GetValue().utf8_string();
        content = dialog->GetContentEdit()->GetValue().utf8_string();
        PumpFor(500);
        SaveScreenShot("blog-this-draft.png"); // the whole screen: the draft's editor is drawn by its own process
        ClickOn(dialog->FindWindow(wxID_OK));
        closed = PumpUntil([&] { return !dialog->IsModal(); });
    });
    NextPopupMenu menu("Blog This!...");
    RightClickAt(CellMiddle(ctrl, row, 1));
    ASSERT_TRUE(PumpUntil([&] { return menu.Done(); })) << "the menu opened";
    EXPECT_TRUE(menu.ChosenWasEnabled());
    ASSERT_TRUE(PumpUntil([&] { return draft.Ran(); })) << "the dialog opened";
    SetMainWindowSink(boxes->Inner());

    const std::string plain = m_server.Url("/a/page-3.html");
    EXPECT_EQ(title, "Sec Two");
    EXPECT_EQ(content, "<a href=\"" + plain + "\">Sec Two</a>");
    EXPECT_TRUE(closed) << "Blog It! posted and closed the dialog";
    EXPECT_EQ(boxes->texts, std::vector<std::string>{"Posted to the blog [" + blog.Url("/") + "]."});
    const std::string posted = blog.LastRequest("/xmlrpc").body;
    EXPECT_NE(posted.find(plain), std::string::npos) << posted;
    for (const std::string& text : {title, content, posted}) {
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
        EXPECT_EQ(text.find("user:"), std::string::npos) << text;
    }
}

} // namespace
