// The user's removal of library items with their files, over a real database file, a real download
// manager and episodes transferred from a loopback server: Delete and Delete All take each item's
// download with its last item, at once and at the next start; a file that cannot be moved to the
// trash keeps its item, its row and its download, and is named with the reason.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "DownloadFixture.h"
#include "core/Sha1Digest.h"
#include "support/SqlExec.h"
#include "support/TestMedia.h"
#include "support/UnwritableFolder.h"
#include "transfers/DownloadManager.h"
#include "transfers/LibraryManager.h"

namespace fs = std::filesystem;
using namespace quillet::test;

namespace {

class LibraryRemovalTest : public DownloadFixture {
protected:
    void SetUp() override
    {
        DownloadFixture::SetUp();
        ASSERT_TRUE(MakeTestAudio((m_source / "tone.mp3").string()));
        ASSERT_TRUE(MakeTestVideo((m_source / "clip.mp4").string()));
    }
    IBPP::Database Db() { return Database().GetDatabase(); }

    // The episode `name` of the channel "Shows" (an mp3, or with `video` an mp4), listed as a refresh
    // lists it, transferred whole, and stored as the document stores a completed transfer. Its one
    // library item.
    CLibraryItem* Episode(CDownloadManager& manager, CLibraryManager& library, const std::string& name,
                          bool video = false)
    {
        const std::string path = "/show/" + name + (video ? ".mp4" : ".mp3");
        m_server.Serve(path, {.body = ReadFile(m_source / (video ? "clip.mp4" : "tone.mp3")),
                              .contentType = video ? "video/mp4" : "audio/mpeg"});
        const std::string url = m_server.Url(path);
        IBPP::Database db = Db();
        ExecSql(db, "UPDATE OR INSERT INTO Feed (FeedURL, FeedLink, Title) "
                    "VALUES('http://feed', 'http://feed', 'Shows') MATCHING (FeedURL)");
        ExecSql(db, "INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title) VALUES(?, 'http://feed', ?, 'l', ?)",
                MakeItemID("http://feed", name), name, name);
        ExecSql(db, "INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL) "
                    "VALUES(?, 'http://feed', ?, ?)",
                MakeEnclosureID(name, url), name, url);
        CDownload* download = nullptr;
        {
            IBPP::Transaction tr = NewWriteTransaction(db);
            tr->Start();
            download = manager.GetDownload(db, tr, url, true);
            std::vector<CLibraryItem*> items;
            if (download)
                library.AddDownloadedFiles(db, tr, name, download, items);
            tr->Commit();
        }
        if (!download || !manager.QueueDownload(download) ||
            !m_recorder->WaitFor(NOTIFY_DOWNLOAD_COMPLETE, download, 60)) {
            ADD_FAILURE() << name << " was not transferred";
            return nullptr;
        }
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        manager.SaveDownload(db, tr, download);
        library.FollowDownloadFiles(db, tr, download);
        std::vector<CLibraryItem*> items;
        library.GetDownloadItems(download, items);
        for (CLibraryItem* item : items)
            library.SaveItem(db, tr, item);
        tr->Commit();
        if (items.size() != 1 || !fs::exists(items[0]->GetFileName())) {
            ADD_FAILURE() << name << " has no library item with its file";
            return nullptr;
        }
        return items[0];
    }

    int32_t LibraryFlags(const std::string& itemID)
    {
        return QueryValue<int32_t>(Db(), "SELECT Flags FROM Library WHERE ItemID = ?", -1, itemID);
    }
    static bool Listed(CLibraryManager& library, CLibraryItem* item)
    {
        std::vector<CLibraryItem*> all;
        library.GetAllItems(all);
        return std::find(all.begin(), all.end(), item) != all.end();
    }

    TempDir m_source;
};

} // namespace

// Delete (of every item) and Delete All leave the same: the files in the trash, the rows marked
// removed, and each download deleted, so that its enclosure no longer shows as downloaded. At the
// next start the downloads come back deleted and no item is loaded: nothing offers a file that is in
// the trash (to play, or to a device).
TEST_F(LibraryRemovalTest, DeleteAndDeleteAllTakeEachItemsDownload)
{
    IBPP::Database db = Db();
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "Delete All" : "Delete");
        const std::string tag = all ? "all" : "each";
        std::vector<std::string> urls, files, ids;
        {
            CDownloadManager manager;
            manager.Initialize(db);
            std::unique_ptr<CLibraryManager> library = NewLibraryManagerOf(manager);
            std::vector<CLibraryItem*> items = {Episode(manager, *library, tag + "-audio"),
                                                Episode(manager, *library, tag + "-video", true)};
            for (CLibraryItem* item : items) {
                ASSERT_NE(item, nullptr);
                urls.push_back(item->GetDownloadURL());
                files.push_back(item->GetFileName());
                ids.push_back(item->GetItemID());
            }

            std::vector<CLibraryItem*> removed;
            std::vector<CLibraryManager::KeptFile> kept;
            if (all)
                library->RemoveAllItems(db, removed, true, &kept);
            else
                library->RemoveItems(db, items, true, removed, kept);
            EXPECT_TRUE(kept.empty());
            EXPECT_EQ(std::set<CLibraryItem*>(removed.begin(), removed.end()),
                      std::set<CLibraryItem*>(items.begin(), items.end()));
            for (size_t i = 0; i < items.size(); ++i) {
                EXPECT_FALSE(fs::exists(files[i])) << "in the trash: " << files[i];
                EXPECT_EQ(LibraryFlags(ids[i]), LIF_DELETED) << files[i];
                EXPECT_EQ(manager.LookupDownload(db, urls[i], false)->GetState(), DS_DELETED) << urls[i];
            }
            for (CLibraryItem* item : removed)
                delete item;
            manager.Shutdown(db);
        }

        CDownloadManager manager;
        manager.Initialize(db);
        std::unique_ptr<CLibraryManager> library = NewLibraryManagerOf(manager);
        library->LoadItems(db, DEFAULT_LIBRARY_NAME);
        std::vector<CLibraryItem*> loaded;
        library->GetAllItems(loaded);
        EXPECT_TRUE(loaded.empty()) << "no removed item comes back";
        for (const std::string& url : urls) {
            CDownload* download = manager.LookupDownload(db, url, false);
            ASSERT_NE(download, nullptr) << url;
            EXPECT_EQ(download->GetState(), DS_DELETED) << url;
        }
        manager.Shutdown(db);
    }
}

// The audio folder cannot be written (its files cannot leave it). Delete of its episode keeps the
// item listed, its row and its download as they were, and names the file with the reason; Delete All
// takes the other episodes and keeps that one the same way. Once the folder can be written again, the
// episode goes as any other.
TEST_F(LibraryRemovalTest, AFileThatCannotGoToTheTrashKeepsItsItemRowAndDownload)
{
    IBPP::Database db = Db();
    CDownloadManager manager;
    manager.Initialize(db);
    std::unique_ptr<CLibraryManager> library = NewLibraryManagerOf(manager);
    CLibraryItem* audio = Episode(manager, *library, "locked");
    CLibraryItem* video = Episode(manager, *library, "free", true);
    ASSERT_TRUE(audio && video);
    const std::string audioFile = audio->GetFileName(), videoFile = video->GetFileName();
    ASSERT_EQ(fs::path(audioFile).parent_path(), fs::path(m_app.GetSettings().m_audioFolder));
    CDownload* audioDownload = audio->GetDownload();
    CDownload* videoDownload = video->GetDownload();
    UnwritableFolder music(m_app.GetSettings().m_audioFolder);
    ASSERT_TRUE(music.Made());
    SCOPED_TRACE("the audio folder has " + music.How());

    // Delete.
    std::vector<CLibraryItem*> removed;
    std::vector<CLibraryManager::KeptFile> kept;
    library->RemoveItems(db, {audio}, true, removed, kept);
    EXPECT_TRUE(removed.empty());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].path, audioFile);
    // The system's reason (root meets the immutable attribute, a user the folder's mode).
    EXPECT_TRUE(kept[0].reason == std::strerror(EPERM) || kept[0].reason == std::strerror(EACCES)) << kept[0].reason;
    EXPECT_TRUE(fs::exists(audioFile));
    EXPECT_TRUE(Listed(*library, audio));
    EXPECT_EQ(LibraryFlags(audio->GetItemID()), 0);
    EXPECT_EQ(audioDownload->GetState(), DS_COMPLETE);
    const std::string text = KeptFilesText(kept);
    EXPECT_NE(text.find(audioFile), std::string::npos) << text;
    EXPECT_NE(text.find(kept[0].reason), std::string::npos) << text;

    // Delete All: the other episode goes.
    kept.clear();
    library->RemoveAllItems(db, removed, true, &kept);
    EXPECT_EQ(removed, std::vector<CLibraryItem*>{video});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].path, audioFile);
    EXPECT_TRUE(Listed(*library, audio));
    EXPECT_EQ(LibraryFlags(audio->GetItemID()), 0);
    EXPECT_EQ(audioDownload->GetState(), DS_COMPLETE);
    EXPECT_FALSE(fs::exists(videoFile));
    EXPECT_EQ(videoDownload->GetState(), DS_DELETED);

    // The folder writable again.
    music.Restore();
    kept.clear();
    library->RemoveItems(db, {audio}, true, removed, kept);
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(removed, (std::vector<CLibraryItem*>{video, audio}));
    EXPECT_FALSE(fs::exists(audioFile));
    EXPECT_EQ(LibraryFlags(audio->GetItemID()), LIF_DELETED);
    EXPECT_EQ(audioDownload->GetState(), DS_DELETED);
    for (CLibraryItem* item : removed)
        delete item;
    manager.Shutdown(db);
}
