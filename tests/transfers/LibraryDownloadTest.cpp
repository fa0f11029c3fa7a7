// A real HTTP download from a loopback server becomes a library item with its media facts.
#include "DownloadFixture.h"
#include "core/Sha1Digest.h"
#include "support/TestMedia.h"
#include "transfers/HTTPDownload.h"
#include "transfers/LibraryManager.h"

using namespace quillet::test;

namespace {

class LibraryDownloadTest : public DownloadFixture {};

} // namespace

TEST_F(LibraryDownloadTest, FinishedDownloadBecomesLibraryItem)
{
    TempDir source;
    std::string clip = (source / "clip.webm").string();
    ASSERT_TRUE(MakeTestVideo(clip));
    m_server.Serve("/show/clip.webm", {.body = ReadFile(clip), .contentType = "video/webm"});
    CHTTPDownload download(nullptr, m_server.Url("/show/clip.webm"));
    try {
        download.RunDownload();
    } catch (const CDownloadException& e) {
        FAIL() << e.what();
    }
    ASSERT_EQ(download.GetStateValue(), DS_COMPLETE) << download.GetErrorText();

    IBPP::Database db = Database().GetDatabase();
    IBPP::Transaction tr = NewWriteTransaction(db);
    tr->Start();
    IBPP::Statement st = NewStatement(db, tr);
    st->ExecuteImmediate("INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES('http://feed', 'http://feed', 'Shows')");
    st->Prepare("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title) VALUES(?, 'http://feed', 'g1', 'l', 'Clip')");
    st->Set(1, MakeItemID("http://feed", "g1"));
    st->Execute();
    st->Prepare("INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL) VALUES(?, 'http://feed', 'g1', ?)");
    st->Set(1, MakeEnclosureID("g1", download.GetURL()));
    st->Set(2, download.GetURL());
    st->Execute();

    CLibraryManager library([&](const IBPP::Database&, const std::string& url) {
        return url == download.GetURL() ? static_cast<CDownload*>(&download) : nullptr;
    });
    std::vector<CLibraryItem*> items;
    library.AddDownloadedFiles(db, tr, "g1", &download, items);
    tr->Commit();

    ASSERT_EQ(items.size(), 1u);
    CLibraryItem* item = items[0];
    EXPECT_EQ(item->GetFileName(), download.GetTargetPath());
    EXPECT_EQ(item->GetItemID(),
              MakeLibraryKey(DEFAULT_LIBRARY_NAME, "g1", download.GetURL(), download.GetTargetPath()));
    EXPECT_EQ(item->GetFeedTitle(), "Shows");
    EXPECT_EQ(item->GetItemTitle(), "Clip");
    CMediaFileInfo info = item->GetMediaInfo();
    EXPECT_EQ(info.SizeX, 320);
    EXPECT_EQ(info.Duration, 2);
    EXPECT_EQ(info.Thumbnail.GetWidth(), 80);

    // At the next start the row comes back with its download.
    CLibraryManager reloaded([&](const IBPP::Database&, const std::string& url) {
        return url == download.GetURL() ? static_cast<CDownload*>(&download) : nullptr;
    });
    reloaded.LoadItems(db, DEFAULT_LIBRARY_NAME);
    std::vector<CLibraryItem*> all;
    reloaded.GetAllItems(all);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->GetItemID(), item->GetItemID());
    EXPECT_EQ(all[0]->GetMediaInfo().Thumbnail, info.Thumbnail);
}
