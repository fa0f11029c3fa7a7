// What a person reads when pointing at the state cell of each list (its tip): the state's caption,
// and for a failure the whole error text, which the cell itself seldom has room for beside its icon.
// The rows are those of the item list (which also shows a saved search's and a tag's items), the
// library, Transfers and Synchronization.
#include <gtest/gtest.h>

#include "channels/ContentType.h"
#include "channels/Feed.h"
#include "devicesync/DeviceSyncTask.h"
#include "support/FakeDownload.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"
#include "ui/lists/DeviceSyncList.h"
#include "ui/lists/FeedItemList.h"
#include "ui/lists/LibraryList.h"
#include "ui/lists/ReportCells.h"
#include "ui/lists/TransferList.h"

namespace {

using quillet::test::FakeDownload;

const std::string kDiskFull = "Not enough disk space for URL [http://127.0.0.1/big.mp3]: less than 256 MB would be "
                              "left in [/home/listener/Podcasts/Audio].";

TEST(StateCellTips, ADownloadsStateReadsAsItsCaptionAndAFailureAsItsWholeText)
{
    struct Case {
        int state;
        int64_t done, length;
        const char* tip;
    } cases[] = {
        {DS_NONE, 0, -1, "Click to download"},
        {DS_DOWNLOADING, 250, 1000, "Downloading..."}, // the bar
        {DS_DOWNLOADING, 250, -1, ""},                 // nothing drawn, nothing to read
        {DS_CONNECTING, 0, 0, "Connecting to server..."},
        {DS_QUEUED, 0, 0, "Queued for download"},
        {DS_STOPPED, 0, 0, "Click to resume download"}, // a failure stored at exit comes back so
        {DS_COMPLETE, 10, 10, ""},
        {DS_CANCELLED, 0, 0, "Click to resume download"},
        {DS_DELETED, 0, 0, "Download deleted"},
        {DS_ERROR, 0, 0, kDiskFull.c_str()},
    };
    for (const Case& c : cases) {
        const SReportCell cell = MakeDownloadStatusCell(c.state, c.done, c.length, kDiskFull);
        EXPECT_EQ(cell.toolTip, c.tip) << c.state << " " << c.length;
        EXPECT_EQ(cell.toolTip, cell.caption) << "the tip is the caption the cell reports";
    }
    EXPECT_EQ(MakeDownloadStatusCell(nullptr).toolTip, "") << "a row without a download";
}

TEST(StateCellTips, EveryListsFailedRowSaysWhy)
{
    InitializeContentTypes();
    FakeDownload failed(DS_ERROR, "http://127.0.0.1/big.mp3", "audio/mpeg");
    failed.SetErrorText(kDiskFull);

    // Transfers.
    EXPECT_EQ(CTransferItemRecord(&failed).GetCell(TRANSFER_COLUMN_STATUS).toolTip, kDiskFull);

    // The item list: the item row and its enclosure row.
    CFeedItem item("http://127.0.0.1/feed", "Feed", "g", "", "Big", "", "", "", CTime(1767225600), 0);
    item.AddEnclosure(std::make_unique<CFeedItemEnclosure>(&failed, std::vector<CLibraryItem*>{}));
    CFeedItemList items;
    items.Fill("http://127.0.0.1/feed", {&item}, nullptr, CTime(1767225600));
    CFeedItemRecord* row = items.Find("http://127.0.0.1/feed", "g");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetCell(FEED_ITEM_COLUMN_STATUS).toolTip, kDiskFull);
    ASSERT_EQ(row->GetChildCount(), 1u);
    EXPECT_EQ(row->GetChild(0)->GetCell(FEED_ITEM_COLUMN_STATUS).toolTip, kDiskFull);
    // While another enclosure downloads, the item row reads as its bar.
    EXPECT_EQ(MakeFeedItemStatusCell({{DS_ERROR, 0, -1, kDiskFull}, {DS_DOWNLOADING, 10, 1000, ""}}).toolTip,
              "Downloading...");

    // The library: a file whose download was tried again and failed.
    CLibraryItem file(&failed, "/media/big.mp3", DEFAULT_LIBRARY_NAME, "http://127.0.0.1/feed", "g", "", "Feed", "Big",
                      "", "", "", "", CTime(1767225600));
    CLibraryList library;
    EXPECT_EQ(CLibraryItemRecord(&file, &library).GetCell(LIBRARY_COLUMN_STATUS).toolTip, kDiskFull);

    // Synchronization: the state's caption, and under it the task's error text (also shown in dark red
    // under its row); a task that did not fail reads as its caption alone.
    CDeviceSyncTask task("Player", "Feed", "Big", "http://127.0.0.1/big.mp3", "/media/big.mp3", CTime());
    task.SetDisplayName("Player");
    task.SetState(SYNC_FAILED);
    task.SetErrorMessage("Synchronization error: the device is full; code=0x80070070");
    CDeviceSyncItemRecord syncRow(&task);
    EXPECT_EQ(syncRow.GetCell(SYNC_COLUMN_STATUS).toolTip,
              "Error synchronizing with device\nSynchronization error: the device is full; code=0x80070070");
    task.SetState(SYNC_TRANSCODE_FAILED);
    task.SetErrorMessage("Transcoding error: no codec; code=0x80004005");
    EXPECT_EQ(syncRow.GetCell(SYNC_COLUMN_STATUS).toolTip, "Error transcoding media\nTranscoding error: no codec; code=0x80004005");
    task.SetState(SYNC_DONE); // the old text no longer says anything about this state
    EXPECT_EQ(syncRow.GetCell(SYNC_COLUMN_STATUS).toolTip, "Synchronization with device completed");
    task.SetState(SYNC_COPYING);
    EXPECT_EQ(syncRow.GetCell(SYNC_COLUMN_STATUS).toolTip, "");
}

} // namespace
