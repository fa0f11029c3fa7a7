// What a person reads in the lists never holds the user name and password an address carries. A
// channel whose address and enclosures carry "bob:hunter2@" (the server asks for them) gives real
// downloads, one fetched and one failed; their rows go through every list - Transfers, the item list
// (a channel's, a saved search's or a tag's) with its enclosure rows, the library, Synchronization,
// the Search and Tags lists - and each cell of each column is read as the windows read it: caption,
// tip, group caption and preview. So are the channel tree's labels, the content pane's caption and
// the Channel Properties' details. Only the channel's own log-in fields show the user and password.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channels/Feed.h"
#include "channels/FeedsDoc.h"
#include "core/MainWindowMessages.h"
#include "devicesync/DeviceSyncTask.h"
#include "transfers/DownloadFixture.h"
#include "transfers/DownloadManager.h"
#include "transfers/LibraryItem.h"
#include "ui/ContentPaneTitle.h"
#include "ui/lists/DeviceSyncList.h"
#include "ui/lists/FeedItemList.h"
#include "ui/lists/LibraryList.h"
#include "ui/lists/ReportCells.h"
#include "ui/lists/SearchTagLists.h"
#include "ui/lists/TransferList.h"
#include "ui/options/FeedProperties.h"
#include "ui/tree/ChannelOutline.h"

using namespace quillet::test;

namespace {

// Whether a text gives away the log-in of the addresses below.
bool ShowsLogIn(const std::string& text)
{
    return text.find("hunter2") != std::string::npos || text.find("bob:") != std::string::npos ||
           text.find("bob@") != std::string::npos;
}

// Every text a person reads of a row and of the rows under it, in the list's columns: "column: text".
void CollectShown(const CReportRecord& record, const std::vector<SReportColumnDef>& columns,
                  std::vector<std::string>& shown)
{
    for (const SReportColumnDef& column : columns) {
        const SReportCell cell = record.GetCell(column.itemIndex);
        for (const std::string& text : {cell.caption, cell.toolTip, cell.groupCaption, PreviewTextOf(cell)})
            if (!text.empty())
                shown.push_back(column.title + ": " + text);
    }
    for (size_t i = 0; i < record.GetChildCount(); ++i)
        CollectShown(*record.GetChild(i), columns, shown);
}

class NoDocument : public IChannelTreeDocument {
public:
    std::optional<SFeedCounts> GetFeedCounts(const std::string&, bool) override { return std::nullopt; }
    uint32_t GetFeedFlags(const std::string&) override { return 0; }
    uint32_t GetFeedState(const std::string&) override { return 0; }
    void RemoveFeed(const std::string&) override {}
    void RefreshFeed(const std::string&, int) override {}
};

void CollectLabels(const CChannelTreeItem& parent, std::vector<std::string>& shown)
{
    for (const auto& child : parent.Children()) {
        shown.push_back("tree: " + child->Label());
        CollectLabels(*child, shown);
    }
}

class ShownAddressesTest : public DownloadFixture {
protected:
    void TearDown() override
    {
        if (m_manager)
            m_manager->Shutdown(Database().GetDatabase());
        DownloadFixture::TearDown();
    }
    // The server's address with the log-in in it.
    std::string WithLogIn(const std::string& path) const
    {
        return "http://bob:hunter2@127.0.0.1:" + std::to_string(m_server.Port()) + path;
    }

    std::unique_ptr<CDownloadManager> m_manager;
};

TEST_F(ShownAddressesTest, NoListCellOrTipShowsTheLogInOfAnAddress)
{
    m_server.Serve("/m/talk.mp4", {.body = Bytes(40000), .contentType = "video/mp4", .user = "bob", .password = "hunter2"});
    IBPP::Database db = Database().GetDatabase();
    m_manager = std::make_unique<CDownloadManager>();
    m_manager->Initialize(db);
    CDownload* talk = m_manager->LookupDownload(db, WithLogIn("/m/talk.mp4"), true);
    ASSERT_NE(talk, nullptr);
    ASSERT_TRUE(m_manager->QueueDownload(talk));
    ASSERT_TRUE(WaitForState(talk, DS_COMPLETE)) << talk->GetErrorText();
    EXPECT_EQ(m_server.LastRequest("/m/talk.mp4").Header("Authorization"), "Basic Ym9iOmh1bnRlcjI=")
        << "the request still carries the log-in";
    CDownload* gone = m_manager->LookupDownload(db, WithLogIn("/m/gone.mp3"), true, false);
    ASSERT_NE(gone, nullptr);
    ASSERT_TRUE(m_manager->QueueDownload(gone));
    ASSERT_TRUE(WaitForState(gone, DS_ERROR));
    ASSERT_NE(gone->GetErrorText().find("127.0.0.1"), std::string::npos) << "the failure names its address";
    std::vector<std::string> talkFiles;
    talk->GetFilePaths(talkFiles);
    ASSERT_EQ(talkFiles.size(), 1u);

    const std::string feedURL = WithLogIn("/feed.xml");
    const CTime now = CTime::GetCurrentTime();
    CFeedItem item(feedURL, "Loopback Radio", "talk", WithLogIn("/talk.html"), "Talk", "Talks",
                   "<p>A talk about lists.</p>", "", now, 0);
    item.AddEnclosure(std::make_unique<CFeedItemEnclosure>(talk, std::vector<CLibraryItem*>{}));
    item.AddEnclosure(std::make_unique<CFeedItemEnclosure>(gone, std::vector<CLibraryItem*>{}));
    CFeedItemList items;
    items.SetPreviewShown(true);
    items.Fill(feedURL, {&item}, nullptr, now);
    ASSERT_EQ(items.GetTable().GetCount(), 1u);
    ASSERT_EQ(items.GetTable().GetAt(0)->GetChildCount(), 2u) << "an enclosure row for each download";

    CLibraryList library;
    CLibraryItem file(talk, talkFiles[0], DEFAULT_LIBRARY_NAME, feedURL, "talk", WithLogIn("/talk.html"),
                      "Loopback Radio", "Talk", "<p>A talk about lists.</p>", "Talks", "", "Ann", now);
    CLibraryItem retried(gone, (m_media / "Music" / "gone.mp3").string(), DEFAULT_LIBRARY_NAME, feedURL, "gone",
                         "", "Loopback Radio", "Gone", "", "", "", "", now);

    CDeviceSyncTask copied("Player", file);
    copied.SetDisplayName("Player");
    copied.SetState(SYNC_DONE);
    CDeviceSyncTask failedCopy("Player", retried);
    failedCopy.SetDisplayName("Player");
    failedCopy.SetState(SYNC_FAILED);
    failedCopy.SetErrorMessage("Synchronization error: the device is full; code=0x80070070");

    CSearchItemRecord search(std::make_unique<CSearchFeed>("Talk"));
    CTagItemRecord tag(std::make_unique<CTagFeed>("http://127.0.0.1:9/tags/talks"));

    struct Row {
        const char* list;
        const CReportRecord* record;
        std::vector<SReportColumnDef> columns;
    };
    const CTransferItemRecord fetchedTransfer(talk), failedTransfer(gone);
    const CLibraryItemRecord fetchedFile(&file, &library), retriedFile(&retried, &library);
    const CDeviceSyncItemRecord copiedRow(&copied), failedCopyRow(&failedCopy);
    const Row rows[] = {
        {"Transfers, fetched", &fetchedTransfer, CTransferList::Columns()},
        {"Transfers, failed", &failedTransfer, CTransferList::Columns()},
        {"items, with the enclosure rows", items.GetTable().GetAt(0), CFeedItemList::Columns()},
        {"library, fetched", &fetchedFile, CLibraryList::Columns()},
        {"library, failed again", &retriedFile, CLibraryList::Columns()},
        {"Synchronization, copied", &copiedRow, CDeviceSyncList::Columns()},
        {"Synchronization, failed", &failedCopyRow, CDeviceSyncList::Columns()},
        {"Search", &search, CSearchTagLists::Columns("Search")},
        {"Tags", &tag, CSearchTagLists::Columns("Tags")},
    };
    for (const Row& row : rows) {
        std::vector<std::string> shown;
        CollectShown(*row.record, row.columns, shown);
        EXPECT_FALSE(shown.empty()) << row.list;
        for (const std::string& text : shown)
            EXPECT_FALSE(ShowsLogIn(text)) << row.list << " shows " << text;
    }
    // What the rows show of the addresses is still there, without the log-in.
    const std::string plain = "http://127.0.0.1:" + std::to_string(m_server.Port());
    EXPECT_EQ(fetchedTransfer.GetCell(TRANSFER_COLUMN_URL).caption, plain + "/m/talk.mp4");
    EXPECT_EQ(items.GetTable().GetAt(0)->GetChild(1)->GetCell(FEED_ITEM_COLUMN_TITLE).caption, plain + "/m/gone.mp3");
    EXPECT_NE(failedTransfer.GetCell(TRANSFER_COLUMN_STATUS).toolTip.find(plain + "/m/gone.mp3"), std::string::npos)
        << failedTransfer.GetCell(TRANSFER_COLUMN_STATUS).toolTip;
}

// The channel tree, the content pane's caption and Channel Properties: a channels list written by an
// earlier version, which named a channel without a title by its whole address, and a channel the list
// names by nothing at all.
TEST_F(ShownAddressesTest, TheTreeTheCaptionAndTheChannelDetailsShowNoLogIn)
{
    const std::string named = WithLogIn("/feed.xml"), unnamed = WithLogIn("/other.xml");
    const std::string path = (m_media / "Data" / "channels.opml").string();
    WriteFile(path, "<?xml version=\"1.0\"?><opml version=\"1.1\"><head><title>x</title></head><body>"
                    "<outline text=\"" + named + "\" xmlUrl=\"" + named + "\"/>"
                    "<outline text=\"\" xmlUrl=\"" + unnamed + "\"/></body></opml>");
    CFeedsDoc list(path);
    list.LoadFile();
    NoDocument document;
    CChannelOutline outline(document, "http://127.0.0.1:9/queue");
    outline.Load(&list);
    std::vector<std::string> shown;
    CollectLabels(*outline.Root(), shown);
    ASSERT_EQ(outline.ItemsOf(named).size(), 1u);
    ASSERT_EQ(outline.ItemsOf(unnamed).size(), 1u);
    shown.push_back("caption: " + ContentPaneTitle(PANE_CHANNEL, ChannelDisplayName(&list, named, "")));

    CFeed feed(named);
    feed.Title = "Loopback Radio";
    feed.FeedLink = WithLogIn("/");
    feed.Docs = WithLogIn("/docs.html");
    feed.Flags |= FEED_AUTHENTICATE;
    feed.FeedUserID = "bob";
    feed.FeedPassword = "hunter2";
    for (const auto& [name, text] : GetFeedDetails(feed))
        shown.push_back("details: " + name + ": " + text);

    for (const std::string& text : shown)
        EXPECT_FALSE(ShowsLogIn(text)) << text;
    const std::string plain = "http://127.0.0.1:" + std::to_string(m_server.Port());
    EXPECT_EQ(outline.ItemsOf(named)[0]->Label(), plain + "/feed.xml");
    EXPECT_EQ(outline.ItemsOf(unnamed)[0]->Label(), plain + "/other.xml");
    // The channel's own log-in fields are where they show.
    const FeedPropertiesChoice choice = FeedPropertiesChoice::FromFeed(feed);
    EXPECT_EQ(choice.user, "bob");
    EXPECT_EQ(choice.password, "hunter2");
}

} // namespace
