// A real HTTP download from a loopback server becomes a library item with its media facts.
#include "DownloadFixture.h"
#include "core/Sha1Digest.h"
#include "support/ServedEpisode.h"
#include "support/SqlExec.h"
#include "support/TestMedia.h"
#include "transfers/DownloadManager.h"
#include "transfers/DownloadPolicy.h"
#include "transfers/HTTPDownload.h"
#include "transfers/LibraryManager.h"

using namespace quillet::test;

namespace {

class LibraryDownloadTest : public DownloadFixture {};

// The channel "Shows" with its item "g1", whose enclosure is the URL.
void StoreShow(const IBPP::Database& db, const IBPP::Transaction& tr, const std::string& url)
{
    IBPP::Statement st = NewStatement(db, tr);
    st->ExecuteImmediate("INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES('http://feed', 'http://feed', 'Shows')");
    st->Prepare("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title) VALUES(?, 'http://feed', 'g1', 'l', 'Clip')");
    st->Set(1, MakeItemID("http://feed", "g1"));
    st->Execute();
    st->Prepare("INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL) VALUES(?, 'http://feed', 'g1', ?)");
    st->Set(1, MakeEnclosureID("g1", url));
    st->Set(2, url);
    st->Execute();
}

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
    StoreShow(db, tr, download.GetURL());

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

// A transfer stopped for good mid-way (its part deleted) leaves no library row pointing at the file
// that is not there; the item stays listed, and a later complete transfer stores its row again.
TEST_F(LibraryDownloadTest, StoppedTransferLeavesNoLibraryRow)
{
    TempDir source;
    std::string clip = (source / "clip.webm").string();
    ASSERT_TRUE(MakeTestVideo(clip));
    const std::string bytes = ReadFile(clip) + std::string(400 * 1024, '\0'); // trailing bytes: time to stop
    m_server.Serve("/show/stopped.webm", {.body = bytes, .contentType = "video/webm", .trickleBytes = 16 * 1024,
                                          .trickleIntervalMs = 20});
    CHTTPDownload download(nullptr, m_server.Url("/show/stopped.webm"));

    IBPP::Database db = Database().GetDatabase();
    {
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        StoreShow(db, tr, download.GetURL());
        tr->Commit();
    }
    CLibraryManager library([&](const IBPP::Database&, const std::string& url) {
        return url == download.GetURL() ? static_cast<CDownload*>(&download) : nullptr;
    });
    // The channel's enclosure becomes a library item before its transfer, as a refresh makes it.
    std::vector<CLibraryItem*> items;
    {
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        library.AddDownloadedFiles(db, tr, "g1", &download, items);
        tr->Commit();
    }
    ASSERT_EQ(items.size(), 1u);
    const std::string id = items[0]->GetItemID();
    auto rows = [&] { return QueryValue<int32_t>(db, "SELECT COUNT(*) FROM Library WHERE ItemID = ?", -1, id); };

    std::thread run([&] {
        try {
            download.RunDownload();
        } catch (const CDownloadException&) {
        }
    });
    ASSERT_TRUE(m_recorder->WaitFor(NOTIFY_DOWNLOAD_STARTED, &download, 60));
    WaitUntil([&] { return download.GetBytesDone() >= 64 * 1024; }, std::chrono::seconds(60));
    ASSERT_EQ(download.GetStateValue(), DS_DOWNLOADING);
    download.Cancel();
    run.join();
    ASSERT_EQ(download.GetStateValue(), DS_CANCELLED);
    EXPECT_FALSE(std::filesystem::exists(download.GetTempPath()));
    EXPECT_EQ(library.ForgetStoppedTransfer(db, &download), 1);
    EXPECT_EQ(rows(), 0) << "no row for a file that is not there";
    std::vector<CLibraryItem*> listed;
    EXPECT_TRUE(library.GetItemsByEnclosure("g1", download.GetURL(), listed)) << "the item stays to start again";

    // Started again and complete: its row is stored again (as the document stores it on completion).
    download.ResetCancelled();
    download.RunDownload();
    ASSERT_EQ(download.GetStateValue(), DS_COMPLETE) << download.GetErrorText();
    EXPECT_EQ(library.ForgetStoppedTransfer(db, &download), 0);
    {
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        std::vector<CLibraryItem*> mine;
        library.GetDownloadItems(&download, mine);
        for (CLibraryItem* item : mine)
            library.SaveItem(db, tr, item);
        tr->Commit();
    }
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(QueryValue<std::string>(db, "SELECT FileName FROM Library WHERE ItemID = ?", "", id),
              download.GetTargetPath());
}

// The audio folder changes while episodes are listed and downloaded, as a channel's refresh lists
// them (a download and a library row each) and the document stores them on every transfer event. A
// download follows the audio folder until it writes its first byte and keeps that folder from then
// on: an episode written before the change, and one whose transfer had begun when the folder changed,
// stay in the folder they were written in; one listed before the change but written after it, and one
// listed after it, go to the new folder, and the library row made at the listing names the file where
// it is written (a refresh between the first byte and the document's turn makes no second row). Each
// file, its download and its one library row name one place, at once and after a restart (a new
// manager and library over the same database), and the row holds the file's media facts.
TEST_F(LibraryDownloadTest, EpisodesAreWrittenWhereTheAudioFolderSaysWhenTheirFirstByteIs)
{
    TempDir source;
    const std::string tone = (source / "tone.mp3").string();
    ASSERT_TRUE(MakeTestAudio(tone, 3));
    const std::string bytes = ReadFile(tone);
    CQLTSettings& settings = m_app.GetSettings();
    const std::string oldFolder = settings.m_audioFolder;
    const std::string newFolder = (m_media / "Podcasts" / "Audio").string();
    struct Episode {
        std::string guid, url, folder;
    };
    std::vector<Episode> episodes;
    for (const std::string name : {"written", "writing", "listed", "after"}) {
        m_server.Serve("/show/" + name + ".mp3", {.body = bytes, .contentType = "audio/mpeg",
                                                  .holdAfter = name == "writing" ? 4096 : -1});
        episodes.push_back({name, m_server.Url("/show/" + name + ".mp3"),
                            name == "written" || name == "writing" ? oldFolder : newFolder});
    }
    const Episode &written = episodes[0], &writing = episodes[1], &listed = episodes[2], &after = episodes[3];
    IBPP::Database db = Database().GetDatabase();
    // What each episode's download, library item and rows say, and whether the file is there.
    auto check = [&](CDownloadManager& manager, CLibraryManager& library, const char* when) {
        for (const Episode& e : episodes) {
            SCOPED_TRACE(std::string(when) + ": " + e.guid);
            const std::string file = e.folder + "/" + MakeSha1Key({e.url}) + ".mp3";
            CDownload* download = manager.LookupDownload(db, e.url, false);
            ASSERT_NE(download, nullptr);
            EXPECT_EQ(download->GetState(), DS_COMPLETE);
            std::vector<std::string> paths;
            download->GetFilePaths(paths);
            EXPECT_EQ(paths, std::vector<std::string>{file});
            EXPECT_EQ(QueryValue<std::string>(db, "SELECT Folder FROM Download WHERE DownloadURL = ?", "", e.url), e.folder);
            std::vector<CLibraryItem*> items;
            ASSERT_TRUE(library.GetItemsByEnclosure(e.guid, e.url, items));
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0]->GetFileName(), file);
            EXPECT_TRUE(ReadFile(file) == bytes) << "the whole file is at " << file;
            const std::string id = items[0]->GetItemID();
            EXPECT_EQ(id, MakeLibraryItemID(DEFAULT_LIBRARY_NAME, e.guid, e.url, file));
            EXPECT_EQ(QueryValue<int32_t>(db, "SELECT COUNT(*) FROM Library WHERE EnclosureURL = ?", -1, e.url), 1);
            EXPECT_EQ(QueryValue<std::string>(db, "SELECT FileName FROM Library WHERE ItemID = ?", "", id), file);
            EXPECT_EQ(QueryValue<int64_t>(db, "SELECT Duration FROM Library WHERE ItemID = ?", -1, id), 3);
        }
    };

    {
        CDownloadManager manager;
        manager.Initialize(db);
        std::unique_ptr<CLibraryManager> library = NewLibraryManagerOf(manager);
        // Listed as a channel's refresh lists an enclosure (again at a later refresh): its download
        // and its library row.
        auto list = [&](const Episode& e) {
            IBPP::Transaction tr = NewWriteTransaction(db);
            tr->Start();
            IBPP::Statement st = NewStatement(db, tr);
            st->Execute("UPDATE OR INSERT INTO Feed (FeedURL, FeedLink, Title) "
                        "VALUES('http://feed', 'http://feed', 'Shows') MATCHING (FeedURL)");
            st->Prepare("UPDATE OR INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title) "
                        "VALUES(?, 'http://feed', ?, 'l', ?) MATCHING (ItemID)");
            st->Set(1, MakeItemID("http://feed", e.guid));
            st->Set(2, e.guid);
            st->Set(3, e.guid);
            st->Execute();
            st->Prepare("UPDATE OR INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL) "
                        "VALUES(?, 'http://feed', ?, ?) MATCHING (EnclosureID)");
            st->Set(1, MakeEnclosureID(e.guid, e.url));
            st->Set(2, e.guid);
            st->Set(3, e.url);
            st->Execute();
            CDownload* download = manager.GetDownload(db, tr, e.url, true);
            std::vector<CLibraryItem*> items;
            if (download)
                library->AddDownloadedFiles(db, tr, e.guid, download, items);
            tr->Commit();
            return download;
        };
        // What the document does with a transfer event the download posted (once): the download's
        // row, and when the download kept its folder or completed, the library rows of its files.
        auto handle = [&](CDownload* download, unsigned code) {
            EXPECT_EQ(m_recorder->Count(code, download), 1) << code << ": " << download->GetErrorText();
            IBPP::Transaction tr = NewWriteTransaction(db);
            tr->Start();
            manager.SaveDownload(db, tr, download);
            if (code == NOTIFY_DOWNLOAD_UPDATED || code == NOTIFY_DOWNLOAD_COMPLETE)
                library->FollowDownloadFiles(db, tr, download);
            if (code == NOTIFY_DOWNLOAD_COMPLETE) {
                std::vector<CLibraryItem*> items;
                library->GetDownloadItems(download, items);
                for (CLibraryItem* item : items)
                    library->SaveItem(db, tr, item);
            }
            tr->Commit();
        };
        // Transferred whole; the document's turn comes after.
        auto transfer = [&](CDownload* download) {
            ASSERT_NE(download, nullptr);
            ASSERT_TRUE(manager.QueueDownload(download));
            ASSERT_TRUE(m_recorder->WaitFor(NOTIFY_DOWNLOAD_COMPLETE, download, 60)) << download->GetErrorText();
        };

        CDownload* writtenDownload = list(written);
        transfer(writtenDownload);
        handle(writtenDownload, NOTIFY_DOWNLOAD_UPDATED);
        handle(writtenDownload, NOTIFY_DOWNLOAD_COMPLETE);
        CDownload* writingDownload = list(writing);
        CDownload* listedDownload = list(listed);
        ASSERT_NE(writingDownload, nullptr);
        ASSERT_TRUE(manager.QueueDownload(writingDownload));
        ASSERT_TRUE(WaitUntil([&] { return writingDownload->GetBytesDone() >= 4096; }, std::chrono::seconds(60)));
        handle(writingDownload, NOTIFY_DOWNLOAD_UPDATED);
        // The row of the running transfer names its folder: a start after a crash resumes it there.
        EXPECT_EQ(QueryValue<std::string>(db, "SELECT Folder FROM Download WHERE DownloadURL = ?", "", writing.url),
                  oldFolder);

        settings.SetAudioFolder(newFolder);
        m_server.Release("/show/writing.mp3");
        ASSERT_TRUE(m_recorder->WaitFor(NOTIFY_DOWNLOAD_COMPLETE, writingDownload, 60));
        handle(writingDownload, NOTIFY_DOWNLOAD_COMPLETE);
        // A refresh lists the episode again after its first byte, before the document's turn.
        transfer(listedDownload);
        EXPECT_EQ(list(listed), listedDownload);
        handle(listedDownload, NOTIFY_DOWNLOAD_UPDATED);
        handle(listedDownload, NOTIFY_DOWNLOAD_COMPLETE);
        CDownload* afterDownload = list(after);
        transfer(afterDownload);
        handle(afterDownload, NOTIFY_DOWNLOAD_UPDATED);
        handle(afterDownload, NOTIFY_DOWNLOAD_COMPLETE);
        check(manager, *library, "at once");
        manager.Shutdown(db);
    }

    CDownloadManager manager;
    manager.Initialize(db);
    std::unique_ptr<CLibraryManager> library = NewLibraryManagerOf(manager);
    library->LoadItems(db, DEFAULT_LIBRARY_NAME);
    check(manager, *library, "after a restart");
    manager.Shutdown(db);
}

// An episode listed by a refresh, downloaded, stopped with the tool bar's Stop (its part and its row
// go), downloaded again, and left part-way by the program's end: at the next start the episode has no
// library row, so nothing lists its file. Selecting the item lists it again from the enclosure (no
// "unable to recognize any media files" question for an enclosure the channel gives as audio/mpeg),
// and the resumed transfer's completion stores its row with the file's facts; a transfer resumed
// without the item being selected (from the transfer list) stores it too. A second channel item
// enclosing the same file whose row the user removed stays removed.
TEST_F(LibraryDownloadTest, AnEpisodeStoppedThenEndedWithTheProgramHasItsRowWhenItCompletes)
{
    ServedEpisode episode(m_server, "/m/one.mp3", 60);
    const std::string url = episode.Url();
    const std::string feed = "http://radio/feed";
    IBPP::Database db = Database().GetDatabase();
    ExecSql(db, "INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES(?, ?, 'Loopback Radio')", feed, feed);
    for (const std::string guid : {"one", "again"}) {
        ExecSql(db, "INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title) VALUES(?, ?, ?, 'l', ?)",
                MakeItemID(feed, guid), feed, guid, "Episode " + guid);
        ExecSql(db, "INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType, ContentLength) "
                    "VALUES(?, ?, ?, ?, 'audio/mpeg', ?)",
                MakeEnclosureID(guid, url), feed, guid, url, episode.Length());
    }
    // The program's transfer side, as it runs from one start to its end.
    struct Engine {
        CDownloadManager manager;
        std::unique_ptr<CLibraryManager> library = NewLibraryManagerOf(manager);
        CDownloadPolicy policy{manager, *library};
    };
    // What the document stores for a transfer event the download posted.
    auto handle = [&](Engine& engine, CDownload* download, unsigned code) {
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        engine.manager.SaveDownload(db, tr, download);
        if (code == NOTIFY_DOWNLOAD_UPDATED || code == NOTIFY_DOWNLOAD_COMPLETE)
            engine.library->FollowDownloadFiles(db, tr, download);
        std::vector<CLibraryItem*> saved;
        if (code == NOTIFY_DOWNLOAD_COMPLETE)
            engine.library->StoreCompleteFiles(db, tr, download, saved);
        tr->Commit();
        if (code == NOTIFY_DOWNLOAD_CANCELLED)
            engine.library->ForgetStoppedTransfer(db, download);
    };
    auto rows = [&](const std::string& guid) {
        return QueryValue<int32_t>(db, "SELECT COUNT(*) FROM Library WHERE ItemGUID = ? AND BIN_AND(Flags, 4) = 0", -1,
                                   guid);
    };

    for (const bool selected : {true, false}) {
        SCOPED_TRACE(selected ? "resumed by selecting the item" : "resumed from the transfer list");
        ExecSql(db, "DELETE FROM Library");
        ExecSql(db, "DELETE FROM Download");
        std::filesystem::remove_all(m_media / "Music");
        std::filesystem::create_directories(m_media / "Music");
        m_recorder->Clear();
        {
            Engine engine;
            engine.manager.Initialize(db);
            engine.library->LoadItems(db, DEFAULT_LIBRARY_NAME);
            engine.policy.UpdateLibraryItems(db, feed, 1); // the refresh lists both items
            ASSERT_EQ(rows("one"), 1);
            std::vector<CLibraryItem*> again;
            ASSERT_TRUE(engine.library->GetItemsByEnclosure("again", url, again));
            ASSERT_TRUE(engine.library->RemoveItem(db, again[0], false) == false) << "item one still uses the download";
            delete again[0];
            CDownload* download = engine.manager.LookupDownload(db, url, false);
            ASSERT_NE(download, nullptr);

            // Downloaded, and stopped by the tool bar's Stop part-way.
            episode.StallAfter(128 * 1024);
            ASSERT_TRUE(engine.manager.QueueDownload(download));
            ASSERT_TRUE(WaitUntil([&] { return download->GetBytesDone() >= 128 * 1024; }, std::chrono::seconds(60)));
            engine.manager.StopAllDownloads();
            ASSERT_TRUE(m_recorder->WaitFor(NOTIFY_DOWNLOAD_CANCELLED, download, 60));
            handle(engine, download, NOTIFY_DOWNLOAD_CANCELLED);
            EXPECT_EQ(rows("one"), 0) << "the stopped transfer's row goes with its part";

            // Downloaded again (the item's click resets the cancelled download), and the program
            // ends part-way.
            download->ResetCancelled();
            episode.StallAfter(256 * 1024);
            ASSERT_TRUE(engine.manager.QueueDownload(download));
            ASSERT_TRUE(WaitUntil([&] { return download->GetBytesDone() >= 256 * 1024; }, std::chrono::seconds(60)));
            engine.manager.Shutdown(db);
        }
        EXPECT_EQ(QueryValue<int32_t>(db, "SELECT Flags FROM Download WHERE DownloadURL = ?", -1, url), DS_STOPPED);
        EXPECT_EQ(rows("one"), 0);

        // The next start: the item's click lists the enclosure's file, and the transfer resumes.
        episode.ServeWhole();
        m_server.ClearRequests();
        Engine engine;
        engine.manager.Initialize(db);
        engine.library->LoadItems(db, DEFAULT_LIBRARY_NAME);
        CDownload* download = engine.manager.LookupDownload(db, url, false);
        ASSERT_NE(download, nullptr);
        if (selected) {
            std::vector<CLibraryItem*> files;
            EXPECT_TRUE(engine.library->ListEnclosureFiles(db, "one", download, files))
                << "a media file of the enclosure is listed: no question before the download";
            EXPECT_EQ(files.size(), 1u);
        }
        ASSERT_TRUE(engine.manager.QueueDownload(download));
        ASSERT_TRUE(m_recorder->WaitFor(NOTIFY_DOWNLOAD_COMPLETE, download, 60)) << download->GetErrorText();
        handle(engine, download, NOTIFY_DOWNLOAD_COMPLETE);
        std::vector<std::string> paths;
        download->GetFilePaths(paths);
        ASSERT_EQ(paths.size(), 1u);
        const std::string file = paths[0];
        EXPECT_EQ(m_server.LastRequest(episode.Path()).Header("Range"), "bytes=" + std::to_string(256 * 1024) + "-")
            << "the transfer resumed where it was left";
        EXPECT_TRUE(ReadFile(file) == episode.Bytes()) << "the file is whole";

        std::vector<CLibraryItem*> items;
        ASSERT_TRUE(engine.library->GetItemsByEnclosure("one", url, items)) << "the episode is in the library";
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0]->GetFileName(), file);
        const std::string id = items[0]->GetItemID();
        EXPECT_EQ(rows("one"), 1);
        EXPECT_EQ(QueryValue<std::string>(db, "SELECT FileName FROM Library WHERE ItemID = ?", "", id), file);
        EXPECT_EQ(QueryValue<int64_t>(db, "SELECT Duration FROM Library WHERE ItemID = ?", -1, id), 60)
            << "the row holds what the file tells";
        EXPECT_EQ(rows("again"), 0) << "the removed item stays removed";
        items.clear();
        EXPECT_FALSE(engine.library->GetItemsByEnclosure("again", url, items));
        engine.manager.Shutdown(db);
    }
}
