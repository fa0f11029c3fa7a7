#include "transfers/LibraryManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "channels/ContentType.h"
#include "core/QLTDatabase.h"
#include "core/Sha1Digest.h"
#include "support/SqlExec.h"
#include "support/TestEnvironment.h"
#include "support/TestMedia.h"
#include "support/UnwritableFolder.h"
#include "transfers/Download.h"

using namespace quillet::test;

namespace {

// A download whose files are already on disk.
class FakeDownload : public CDownload {
public:
    FakeDownload(std::string url, std::vector<std::string> paths, int state = DS_COMPLETE)
        : CDownload(nullptr, std::move(url)), m_paths(std::move(paths))
    {
        SetState(state);
        SetContentLength(4321);
    }
    void RunDownload() override {}
    void GetFileNames(std::vector<std::string>& names) override { names.insert(names.end(), m_paths.begin(), m_paths.end()); }
    void GetFilePaths(std::vector<std::string>& paths) override
    {
        if (names.empty())
            paths.insert(paths.end(), m_paths.begin(), m_paths.end());
        for (const std::string& name : names)
            paths.push_back(GetFolder() + "/" + name);
    }
    std::string GetContentID() override { return GetURL(); }
    void UpdateStatus() override {}
    int64_t GetContentLength() const override { return GetContentLengthValue(); }
    int64_t GetBytesDone() const override { return 0; }
    float GetDownloadRate() const override { return 0; }
    float GetUploadRate() const override { return 0; }
    int GetState() override { return GetStateValue(); }
    bool HasFileInfo() override { return true; }
    void Cancel() override
    {
        ++cancels;
        SetState(DS_CANCELLED);
    }
    void Suspend() override {}
    // The download names its file anew (its content type changed, say).
    void SetPaths(std::vector<std::string> paths) { m_paths = std::move(paths); }

    int cancels = 0;
    // With names, the files are these names in the download's folder (the kept one, else
    // `settingsFolder`, as the media folders give it).
    std::vector<std::string> names;
    std::string settingsFolder;

protected:
    std::string SettingsFolder() const override { return settingsFolder; }
    bool HasFilesIn(const std::string& folder) const override
    {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& name) { return std::filesystem::exists(folder + "/" + name); });
    }

private:
    std::vector<std::string> m_paths;
};

struct LibraryRow {
    bool found = false;
    std::string itemID, fileName, itemGUID, enclosureURL, contentType, rating;
    int64_t contentLength = 0, duration = 0;
    int32_t sizeX = 0, sizeY = 0, bitrate = 0, repeatCount = 0, viewedCount = 0, viewedDuration = 0, flags = 0;
    std::vector<unsigned char> thumbnail;
    CTime lastSync{-1};
};

class LibraryManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        LoadContentTypesFile(quillet::test::SourceDir() + "/res/ContentTypes.xml");
        s_dir = new TempDir;
        s_database = new CQLTDatabase(s_dir->str(), "plovertan");
        s_database->Open(false);
        std::filesystem::create_directories(*s_dir / "media");
        ASSERT_TRUE(MakeTestVideo(Media("clip.mp4")));
        ASSERT_TRUE(MakeTestAudio(Media("tone.mp3")));
    }
    static void TearDownTestSuite()
    {
        s_database->Close();
        delete s_database;
        delete s_dir;
    }
    static std::string Media(const std::string& name) { return (*s_dir / "media" / name).string(); }

    void SetUp() override
    {
        m_db = s_database->GetDatabase();
        // Each test keeps its own library, so rows of other tests never show.
        m_library = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_manager = std::make_unique<CLibraryManager>([this](const IBPP::Database&, const std::string& url) {
            auto it = m_downloads.find(url);
            return it == m_downloads.end() ? nullptr : static_cast<CDownload*>(it->second.get());
        });
        m_manager->LoadItems(m_db, m_library);
    }
    void TearDown() override
    {
        std::vector<CLibraryItem*> kept;
        m_manager->GetAllItems(kept);
        m_manager.reset();
        for (CLibraryItem* item : m_handedOut)
            if (std::find(kept.begin(), kept.end(), item) == kept.end()) // a failed removal left it listed
                delete item;
    }

    // A copy of a test file under a name of this test (files may be trashed by a test).
    std::string CopyOf(const std::string& source, const std::string& name)
    {
        std::string path = (*s_dir / "media" / (m_library + "-" + name)).string();
        std::filesystem::copy_file(Media(source), path, std::filesystem::copy_options::overwrite_existing);
        return path;
    }

    FakeDownload* AddDownload(const std::string& url, std::vector<std::string> paths, int state = DS_COMPLETE)
    {
        auto& slot = m_downloads[url];
        slot = std::make_unique<FakeDownload>(url, std::move(paths), state);
        return slot.get();
    }

    // Runs the statement with the texts as its parameters; with `description`, a blob and the time
    // follow them.
    void Exec(const std::string& sql, const std::vector<std::string>& texts, const std::string* description = nullptr,
              CTime time = CTime(0))
    {
        IBPP::Transaction tr = NewWriteTransaction(m_db);
        tr->Start();
        IBPP::Statement st = NewStatement(m_db, tr);
        st->Prepare(sql);
        int n = 1;
        for (const std::string& t : texts)
            st->Set(n++, t);
        if (description) {
            IBPP::Blob blob = IBPP::BlobFactory(m_db, tr);
            WriteBlobString(blob, *description);
            st->Set(n++, blob);
            st->Set(n, time);
        }
        st->Execute();
        tr->Commit();
    }

    // A channel (made when new), one of its items and the item's enclosure.
    void AddChannelItem(const std::string& feedURL, const std::string& guid, const std::string& enclosureURL,
                        const std::string& suffix, CTime pubDate = CTime::GetCurrentTime(),
                        const std::string* itemDescription = nullptr)
    {
        IBPP::Transaction tr = NewReadTransaction(m_db);
        tr->Start();
        IBPP::Statement st = NewStatement(m_db, tr);
        st->Execute("SELECT COUNT(*) FROM Feed WHERE FeedURL = '" + feedURL + "'");
        int32_t feeds = 0;
        st->Fetch();
        st->Get(1, feeds);
        tr->Commit();
        std::string description = itemDescription ? *itemDescription : "<p>Description " + suffix + "</p>";
        if (feeds == 0)
            Exec("INSERT INTO Feed (FeedURL, FeedLink, Title, Category, Rating, Copyright) VALUES(?, ?, ?, ?, ?, ?)",
                 {feedURL, feedURL, "Channel " + suffix, "ChannelCategory " + suffix, "Rating " + suffix, "c"});
        Exec("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, Category, Author, Description, PubDate) "
             "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {MakeItemID(feedURL, guid), feedURL, guid, "http://link/" + suffix, "Item " + suffix,
              "ItemCategory " + suffix, "Author " + suffix},
             &description, pubDate);
        Exec("INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL) VALUES(?, ?, ?, ?)",
             {MakeEnclosureID(guid, enclosureURL), feedURL, guid, enclosureURL});
    }

    LibraryRow ReadRow(const std::string& itemID)
    {
        LibraryRow row;
        IBPP::Transaction tr = NewReadTransaction(m_db);
        tr->Start();
        IBPP::Statement st = NewStatement(m_db, tr);
        st->Prepare("SELECT ItemID, FileName, ItemGUID, EnclosureURL, ContentType, Rating, ContentLength, Duration, "
                    "SizeX, SizeY, Bitrate, RepeatCount, ViewedCount, ViewedDuration, Flags, ThumbnailBits, "
                    "LastSyncTime FROM Library WHERE ItemID = ?");
        st->Set(1, itemID);
        st->Execute();
        if (st->Fetch()) {
            row.found = true;
            st->Get(1, row.itemID);
            st->Get(2, row.fileName);
            st->Get(3, row.itemGUID);
            st->Get(4, row.enclosureURL);
            st->Get(5, row.contentType);
            st->Get(6, row.rating);
            st->Get(7, row.contentLength);
            st->Get(8, row.duration);
            st->Get(9, row.sizeX);
            st->Get(10, row.sizeY);
            st->Get(11, row.bitrate);
            st->Get(12, row.repeatCount);
            st->Get(13, row.viewedCount);
            st->Get(14, row.viewedDuration);
            st->Get(15, row.flags);
            IBPP::Blob blob = IBPP::BlobFactory(m_db, tr);
            if (!st->Get(16, blob))
                ReadBlob(blob, row.thumbnail);
            st->Get(17, row.lastSync);
        }
        tr->Commit();
        return row;
    }

    int CountRows()
    {
        IBPP::Transaction tr = NewReadTransaction(m_db);
        tr->Start();
        IBPP::Statement st = NewStatement(m_db, tr);
        st->Prepare("SELECT COUNT(*) FROM Library WHERE LibraryName = ?");
        st->Set(1, m_library);
        st->Execute();
        st->Fetch();
        int32_t n = 0;
        st->Get(1, n);
        tr->Commit();
        return n;
    }

    std::vector<CLibraryItem*> AddFiles(const std::string& guid, CDownload* download)
    {
        std::vector<CLibraryItem*> items;
        IBPP::Transaction tr = NewWriteTransaction(m_db);
        tr->Start();
        m_manager->AddDownloadedFiles(m_db, tr, guid, download, items);
        tr->Commit();
        return items;
    }

    // A fresh manager of the same library, loaded from the table.
    std::unique_ptr<CLibraryManager> Reloaded()
    {
        auto manager = std::make_unique<CLibraryManager>([this](const IBPP::Database&, const std::string& url) {
            auto it = m_downloads.find(url);
            return it == m_downloads.end() ? nullptr : static_cast<CDownload*>(it->second.get());
        });
        manager->LoadItems(m_db, m_library);
        return manager;
    }

    static TempDir* s_dir;
    static CQLTDatabase* s_database;
    IBPP::Database m_db;
    std::string m_library;
    std::map<std::string, std::unique_ptr<FakeDownload>> m_downloads;
    std::unique_ptr<CLibraryManager> m_manager;
    std::vector<CLibraryItem*> m_handedOut; // items removals gave to the test
};
TempDir* LibraryManagerTest::s_dir = nullptr;
CQLTDatabase* LibraryManagerTest::s_database = nullptr;

} // namespace

TEST(LibraryItemTest, KeysNamesAndNewItems)
{
    CSha1Digest sha;
    sha.Update("My Librarygup");
    sha.Final();
    EXPECT_EQ(MakeLibraryItemID("My Library", "g", "u", "p"), sha.GetHash());
    std::string other = MakeLibraryItemID("My Library", "g", "u2", "p");
    EXPECT_NE(other, sha.GetHash());
    EXPECT_EQ(other.size(), 40u);
    EXPECT_EQ(other.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    FakeDownload download("http://host/u.mp3", {});
    CLibraryItem item(&download, "/media/Music/a.mp3", DEFAULT_LIBRARY_NAME, "http://feed", "g", "link", "F", "I",
                      "d", "c", "r", "a", CTime(1000));
    EXPECT_EQ(item.GetItemID(), MakeLibraryItemID("My Library", "g", "http://host/u.mp3", "/media/Music/a.mp3"));
    EXPECT_EQ(item.GetShortFileName(), "a.mp3");
    CLibraryItem bare(nullptr, "a.mp3", DEFAULT_LIBRARY_NAME, "", "", "", "", "", "", "", "", "", CTime(0));
    EXPECT_EQ(bare.GetShortFileName(), "a.mp3");
    EXPECT_EQ(bare.GetDownloadURL(), "");
    EXPECT_EQ(item.GetFlags(), 0);
    EXPECT_EQ(item.GetRepeatCount(), 1);
    EXPECT_EQ(item.GetViewedDuration(), 0);
    EXPECT_EQ(item.GetDuration(), 0);
    EXPECT_TRUE(item.GetMediaInfo().Thumbnail.IsEmpty());
    EXPECT_TRUE(item.GetThumbnailBits().empty());

    // The file is missing: not present, media facts untouched.
    item.SetMediaNumbers(5, 1, 2, 3);
    EXPECT_FALSE(item.IsFilePresent());
    EXPECT_EQ(item.GetDuration(), 5);

    // Thumbnail bytes round trip; bytes that are no bitmap image leave it empty.
    CThumbnail picture(8, 6);
    picture.GetBits()[5] = 200;
    std::vector<uint8_t> image = picture.ToBitmapImage();
    item.SetThumbnail(image.data(), image.size());
    EXPECT_EQ(item.GetMediaInfo().Thumbnail, picture);
    EXPECT_EQ(item.GetThumbnailBits(), image);
    image[0] = 'X';
    bare.SetThumbnail(image.data(), image.size());
    EXPECT_TRUE(bare.GetMediaInfo().Thumbnail.IsEmpty());
}

// The media files of a finished download become items with their keys, texts, media facts and
// thumbnails; other files are skipped; a second call returns the same items and writes nothing new.
TEST_F(LibraryManagerTest, DownloadedFilesBecomeItems)
{
    AddChannelItem("http://one.example/feed", "guid-1", "http://one.example/show.torrent", "one", CTime(1700000000));
    std::string video = CopyOf("clip.mp4", "clip.mp4"), audio = CopyOf("tone.mp3", "tone.mp3");
    std::string text = Media("notes.txt");
    WriteFile(text, "text");
    FakeDownload* download =
        AddDownload("http://one.example/show.torrent", {video, text, audio, Media("show.torrent")});

    std::vector<CLibraryItem*> items = AddFiles("guid-1", download);
    ASSERT_EQ(items.size(), 2u);
    CLibraryItem* clip = items[0]->GetFileName() == video ? items[0] : items[1];
    CLibraryItem* tone = clip == items[0] ? items[1] : items[0];
    EXPECT_EQ(clip->GetItemID(), MakeLibraryItemID(m_library, "guid-1", "http://one.example/show.torrent", video));
    EXPECT_NE(clip->GetItemID(), tone->GetItemID());
    EXPECT_EQ(clip->GetDownload(), download);
    EXPECT_EQ(clip->GetFeedURL(), "http://one.example/feed");
    EXPECT_EQ(clip->GetFeedTitle(), "Channel one");
    EXPECT_EQ(clip->GetItemTitle(), "Item one");
    EXPECT_EQ(clip->GetItemLink(), "http://link/one");
    EXPECT_EQ(clip->GetDescription(), "<p>Description one</p>");
    EXPECT_EQ(clip->GetCategory(), "ItemCategory one"); // a new item shows the item's category
    EXPECT_EQ(clip->GetRating(), "Rating one");
    EXPECT_EQ(clip->GetAuthor(), "Author one");
    EXPECT_EQ(clip->GetPubDate(), CTime(1700000000));

    CMediaFileInfo info = clip->GetMediaInfo();
    EXPECT_EQ(info.SizeX, 320);
    EXPECT_EQ(info.SizeY, 240);
    EXPECT_EQ(info.Duration, 2);
    EXPECT_EQ(info.Thumbnail.GetWidth(), 80);
    EXPECT_EQ(info.Thumbnail.GetHeight(), 60);
    EXPECT_EQ(tone->GetDuration(), 2);
    EXPECT_TRUE(tone->GetMediaInfo().Thumbnail.IsEmpty());

    LibraryRow row = ReadRow(clip->GetItemID());
    ASSERT_TRUE(row.found);
    EXPECT_EQ(row.fileName, video);
    EXPECT_EQ(row.itemGUID, "guid-1");
    EXPECT_EQ(row.enclosureURL, "http://one.example/show.torrent");
    EXPECT_EQ(row.contentType, "video/mp4");
    EXPECT_EQ(row.contentLength, 4321);
    EXPECT_EQ(row.rating, "Rating one");
    EXPECT_EQ(row.duration, 2);
    EXPECT_EQ(row.sizeX, 320);
    EXPECT_EQ(row.sizeY, 240);
    EXPECT_EQ(row.bitrate, info.Bitrate);
    EXPECT_EQ(row.repeatCount, 1);
    EXPECT_EQ(row.viewedCount, 0);
    EXPECT_EQ(row.flags, 0);
    EXPECT_EQ(row.lastSync, CTime(0));
    EXPECT_EQ(row.thumbnail.size(), 14u + 40u + 80u * 60u * 4u);
    EXPECT_TRUE(ReadRow(tone->GetItemID()).thumbnail.empty());

    std::vector<CLibraryItem*> again = AddFiles("guid-1", download);
    EXPECT_EQ(again, items);
    EXPECT_EQ(CountRows(), 2);

    // No channel item for the enclosure: nothing is made.
    FakeDownload* stray = AddDownload("http://nowhere/x.mp4", {CopyOf("clip.mp4", "stray.mp4")});
    EXPECT_TRUE(AddFiles("no-such-guid", stray).empty());
    EXPECT_EQ(CountRows(), 2);
}

// A new item's rows are read and written outside the manager's lock: while one load waits for a row
// that another transaction holds, the library stays readable and another load adds its own item.
TEST_F(LibraryManagerTest, AWaitingRowWriteLeavesTheLibraryFree)
{
    AddChannelItem("http://wait.example/feed", "held", "http://wait.example/held.mp4", "held");
    AddChannelItem("http://wait.example/feed", "free", "http://wait.example/free.mp4", "free");
    const std::string heldFile = CopyOf("clip.mp4", "held.mp4");
    FakeDownload* held = AddDownload("http://wait.example/held.mp4", {heldFile});
    FakeDownload* other = AddDownload("http://wait.example/free.mp4", {CopyOf("tone.mp3", "free.mp3")});

    // Another writer holds the held item's row, not yet committed.
    IBPP::Transaction holder = NewWriteTransaction(m_db);
    holder->Start();
    IBPP::Statement insert = NewStatement(m_db, holder);
    insert->Prepare("INSERT INTO Library (ItemID, LibraryName, FileName) VALUES (?, ?, ?)");
    insert->Set(1, MakeLibraryItemID(m_library, "held", held->GetURL(), heldFile));
    insert->Set(2, m_library);
    insert->Set(3, heldFile);
    insert->Execute();

    // The load of the held item waits for that row, on a thread with an attachment of its own.
    std::atomic<bool> heldDone{false};
    std::thread waiting([&] {
        IBPP::Database db = s_database->GetDatabase();
        std::vector<CLibraryItem*> items;
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        m_manager->AddDownloadedFiles(db, tr, "held", held, items);
        tr->Commit();
        heldDone = true;
    });
    // Until its insert waits.
    EXPECT_TRUE(WaitUntil([&] { return OtherAttachmentRuns(m_db, "INSERT INTO Library"); }, std::chrono::seconds(10)));
    // Meanwhile: lookups and another load, on their own thread, are not held up.
    std::atomic<bool> freeDone{false};
    std::vector<CLibraryItem*> looked, added;
    std::thread free([&] {
        IBPP::Database db = s_database->GetDatabase();
        m_manager->GetAllItems(looked);
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        m_manager->AddDownloadedFiles(db, tr, "free", other, added);
        tr->Commit();
        freeDone = true;
    });
    const bool freeBeforeRelease = WaitUntil([&] { return freeDone.load(); }, std::chrono::seconds(10));
    EXPECT_FALSE(heldDone);
    holder->Rollback();
    free.join();
    waiting.join();
    EXPECT_TRUE(freeBeforeRelease);
    EXPECT_EQ(added.size(), 1u);
    std::vector<CLibraryItem*> all;
    m_manager->GetAllItems(all);
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(CountRows(), 2);
}

// An item GUID that occurs in two channels: each library row belongs to the channel of the enclosure
// that made its download, in the new items, in a reload and in the clean-up by age.
TEST_F(LibraryManagerTest, ItemsBelongToTheirEnclosuresChannel)
{
    std::string guid = "shared-guid-" + m_library;
    CTime now = CTime::GetCurrentTime();
    AddChannelItem("http://old.example/feed", guid, "http://old.example/a.mp4", "old", now - CTimeSpan(30 * 86400));
    AddChannelItem("http://new.example/feed", guid, "http://new.example/b.mp4", "new", now - CTimeSpan(3600));
    FakeDownload* fromOld = AddDownload("http://old.example/a.mp4", {CopyOf("clip.mp4", "a.mp4")});
    FakeDownload* fromNew = AddDownload("http://new.example/b.mp4", {CopyOf("clip.mp4", "b.mp4")});
    ASSERT_EQ(AddFiles(guid, fromNew).size(), 1u);
    ASSERT_EQ(AddFiles(guid, fromOld).size(), 1u);

    std::vector<CLibraryItem*> found;
    ASSERT_TRUE(m_manager->GetItemsByEnclosure(guid, "http://new.example/b.mp4", found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->GetFeedTitle(), "Channel new");
    found.clear();
    EXPECT_TRUE(m_manager->GetItemsByFeedItem("http://old.example/feed", guid, found));
    EXPECT_EQ(found.size(), 1u);
    found.clear();
    EXPECT_FALSE(m_manager->GetItemsByFeedItem("http://old.example/feed", "SHARED-GUID-" + m_library, found))
        << "GUIDs compare with their letter case";

    auto reloaded = Reloaded();
    std::vector<CLibraryItem*> all;
    reloaded->GetAllItems(all);
    ASSERT_EQ(all.size(), 2u);
    for (CLibraryItem* item : all) {
        bool isNew = item->GetDownload() == fromNew;
        EXPECT_EQ(item->GetFeedURL(), isNew ? "http://new.example/feed" : "http://old.example/feed");
        EXPECT_EQ(item->GetItemTitle(), isNew ? "Item new" : "Item old");
        EXPECT_EQ(item->GetCategory(), isNew ? "ChannelCategory new" : "ChannelCategory old");
    }

    // Only the old channel's row is older than a week.
    std::vector<CLibraryItem*> purged;
    m_manager->PurgeItems(m_db, false, false, 7, purged);
    m_handedOut = purged;
    ASSERT_EQ(purged.size(), 1u);
    EXPECT_EQ(purged[0]->GetDownload(), fromOld);
    std::vector<CLibraryItem*> left;
    m_manager->GetAllItems(left);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->GetDownload(), fromNew);
    EXPECT_EQ(ReadRow(left[0]->GetItemID()).flags, 0);
}

// Reloading gives the stored items back: IDs, numbers, thumbnail pixels, the viewed flag; rows marked
// deleted stay out. Viewing counts survive full saves.
TEST_F(LibraryManagerTest, TableRoundTripAndViewing)
{
    AddChannelItem("http://rt.example/feed", "rt-1", "http://rt.example/1.mp4", "rt");
    AddChannelItem("http://rt.example/feed", "rt-2", "http://rt.example/2.mp4", "rt2");
    FakeDownload* d1 = AddDownload("http://rt.example/1.mp4", {CopyOf("clip.mp4", "1.mp4")});
    FakeDownload* d2 = AddDownload("http://rt.example/2.mp4", {CopyOf("clip.mp4", "2.mp4")});
    CLibraryItem* viewed = AddFiles("rt-1", d1).at(0);
    CLibraryItem* removed = AddFiles("rt-2", d2).at(0);

    m_manager->IncrementViewedCount(m_db, viewed);
    m_manager->IncrementViewedCount(m_db, viewed);
    EXPECT_EQ(viewed->GetFlags(), LIF_VIEWED);
    viewed->SetViewedDuration(30);
    m_manager->UpdateViewedDuration(m_db, viewed);
    viewed->SetViewedDuration(12);
    m_manager->UpdateViewedDuration(m_db, viewed);
    {
        IBPP::Transaction tr = NewWriteTransaction(m_db);
        tr->Start();
        m_manager->SaveItem(m_db, tr, viewed);
        tr->Commit();
    }
    LibraryRow row = ReadRow(viewed->GetItemID());
    EXPECT_EQ(row.viewedCount, 2);
    EXPECT_EQ(row.viewedDuration, 42);
    EXPECT_EQ(row.flags, LIF_VIEWED);
    EXPECT_EQ(row.lastSync, CTime(0));

    m_handedOut.push_back(removed);
    m_manager->RemoveItem(m_db, removed, false);

    auto reloaded = Reloaded();
    std::vector<CLibraryItem*> all;
    reloaded->GetAllItems(all);
    ASSERT_EQ(all.size(), 1u) << "the removed row is not loaded";
    CLibraryItem* back = all[0];
    EXPECT_EQ(back->GetItemID(), viewed->GetItemID());
    EXPECT_EQ(back->GetFlags(), LIF_VIEWED);
    CMediaFileInfo a = viewed->GetMediaInfo(), b = back->GetMediaInfo();
    EXPECT_EQ(b.Duration, a.Duration);
    EXPECT_EQ(b.SizeX, a.SizeX);
    EXPECT_EQ(b.SizeY, a.SizeY);
    EXPECT_EQ(b.Bitrate, a.Bitrate);
    EXPECT_EQ(b.Thumbnail, a.Thumbnail);
    EXPECT_EQ(back->GetDescription(), "<p>Description rt</p>");

    // An item without a row is not marked viewed.
    CLibraryItem loose(d1, "/nowhere/x.mp4", m_library, "", "g", "", "", "", "", "", "", "", CTime(0));
    m_manager->IncrementViewedCount(m_db, &loose);
    EXPECT_EQ(loose.GetFlags(), 0);
}

// A description comes whole whatever its length, both side of the longest the load reads in its row
// (8192 bytes) and far beyond it, in characters of several bytes too.
TEST_F(LibraryManagerTest, DescriptionsOfEveryLengthLoadWhole)
{
    std::map<std::string, std::string> descriptions;
    for (size_t length : {0, 7, 8191, 8192, 8193, 70000}) {
        std::string text;
        while (text.size() < length)
            text += text.size() % 3 ? "x" : "\xc3\xa9"; // é
        text.resize(length);
        const std::string id = std::to_string(length);
        AddChannelItem("http://long.example/feed", "guid-" + id, "http://long.example/" + id + ".mp3", id,
                       CTime::GetCurrentTime(), &text);
        std::string path = CopyOf("tone.mp3", id + ".mp3");
        AddFiles("guid-" + id, AddDownload("http://long.example/" + id + ".mp3", {path}));
        descriptions["guid-" + id] = text;
    }
    auto reloaded = Reloaded();
    std::vector<CLibraryItem*> all;
    reloaded->GetAllItems(all);
    ASSERT_EQ(all.size(), descriptions.size());
    for (CLibraryItem* item : all)
        EXPECT_EQ(item->GetDescription(), descriptions[item->GetItemGUID()]) << item->GetItemGUID();
}

// A load reads its rows while the downloads still load, and looks none up before they can be had; the
// listed items stay listed, and can be asked for, until the load ends, and the items made (in
// batches, while the rows are still read) then take their place, each found by its download, GUID
// and file. Once the downloads cannot be had, the items stay as they were.
TEST_F(LibraryManagerTest, ALoadReplacesTheListedItemsAtOnceWhenItsDownloadsCanBeHad)
{
    constexpr int kRows = 2500; // several batches
    const std::string feed = "http://many.example/feed";
    Exec("INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES(?, ?, 'Many')", {feed, feed});
    std::vector<std::string> guids, urls, files;
    {
        IBPP::Transaction tr = NewWriteTransaction(m_db);
        tr->Start();
        IBPP::Statement item = NewStatement(m_db, tr), enclosure = NewStatement(m_db, tr), library = NewStatement(m_db, tr);
        item->Prepare("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title) VALUES(?, ?, ?, ?, ?)");
        enclosure->Prepare("INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL) VALUES(?, ?, ?, ?)");
        library->Prepare("INSERT INTO Library (ItemID, LibraryName, FileName, ItemGUID, EnclosureURL, Flags) "
                         "VALUES(?, ?, ?, ?, ?, 0)");
        for (int n = 0; n < kRows; ++n) {
            const std::string guid = "many-" + std::to_string(n), url = "http://many.example/" + std::to_string(n) + ".mp3";
            guids.push_back(guid);
            urls.push_back(url);
            files.push_back("/media/many-" + std::to_string(n) + ".mp3");
            item->Set(1, MakeItemID(feed, guid));
            item->Set(2, feed);
            item->Set(3, guid);
            item->Set(4, url);
            item->Set(5, "Item " + std::to_string(n));
            item->Execute();
            enclosure->Set(1, MakeEnclosureID(guid, url));
            enclosure->Set(2, feed);
            enclosure->Set(3, guid);
            enclosure->Set(4, url);
            enclosure->Execute();
            library->Set(1, "many-file-" + std::to_string(n));
            library->Set(2, m_library);
            library->Set(3, files.back());
            library->Set(4, guid);
            library->Set(5, url);
            library->Execute();
            if (n % 7 != 3) // the others' downloads cannot be had: their rows are left out
                AddDownload(url, {files.back()});
        }
        tr->Commit();
    }
    int lookups = 0; // on the loading thread only
    auto manager = std::make_unique<CLibraryManager>([&](const IBPP::Database&, const std::string& url) {
        ++lookups;
        auto it = m_downloads.find(url);
        return it == m_downloads.end() ? nullptr : static_cast<CDownload*>(it->second.get());
    });
    std::vector<CLibraryItem*> listed;
    manager->LoadItems(m_db, m_library);
    manager->GetAllItems(listed);
    const size_t expected = kRows - (kRows + 3) / 7;
    ASSERT_EQ(listed.size(), expected);
    EXPECT_EQ(lookups, kRows);

    for (bool ready : {true, false}) {
        SCOPED_TRACE(ready ? "the downloads can be had" : "the downloads cannot be had");
        lookups = 0;
        std::vector<CLibraryItem*> duringLoad;
        manager->LoadItems(m_db, m_library, nullptr, [&] {
            EXPECT_EQ(lookups, 0);
            // Asked for from elsewhere meanwhile, the listed items answer at once.
            std::vector<CLibraryItem*> all;
            std::thread asker([&] { manager->GetAllItems(all); });
            asker.join();
            duringLoad = all;
            return ready;
        });
        EXPECT_EQ(duringLoad, listed);
        std::vector<CLibraryItem*> now;
        manager->GetAllItems(now);
        ASSERT_EQ(now.size(), expected);
        if (!ready) {
            EXPECT_EQ(lookups, 0);
            EXPECT_EQ(now, listed);
            continue;
        }
        EXPECT_EQ(lookups, kRows);
        for (CLibraryItem* old : listed)
            EXPECT_EQ(std::count(now.begin(), now.end(), old), 0) << "a listed item kept";
        listed = now;
        for (int n : {0, 1, 999, 1000, 1001, 2000, kRows - 1}) {
            SCOPED_TRACE(n);
            std::vector<CLibraryItem*> byDownload, byEnclosure;
            CDownload* download = m_downloads.count(urls[n]) ? m_downloads.at(urls[n]).get() : nullptr;
            manager->GetDownloadItems(download, byDownload);
            const bool found = manager->GetItemsByEnclosure(guids[n], urls[n], byEnclosure);
            if (n % 7 == 3) {
                EXPECT_FALSE(found);
                continue;
            }
            ASSERT_EQ(byDownload.size(), 1u);
            EXPECT_EQ(byEnclosure, byDownload);
            EXPECT_EQ(byDownload[0]->GetFileName(), files[n]);
            EXPECT_EQ(byDownload[0]->GetItemTitle(), "Item " + std::to_string(n));
        }
    }
}

// A library loaded with its thumbnails read when drawn: each thumbnail has its size at once and its
// image only when first asked for, read from its row once. Saving an item whose image was never asked
// for keeps the stored image; while the image cannot be read the save leaves the row as it was and
// the thumbnail draws nothing; a thumbnail whose row went meanwhile has no image.
TEST_F(LibraryManagerTest, ThumbnailsReadWhenDrawnKeepTheirStoredImages)
{
    AddChannelItem("http://th.example/feed", "th-1", "http://th.example/1.mp4", "th1");
    AddChannelItem("http://th.example/feed", "th-2", "http://th.example/2.mp4", "th2");
    AddChannelItem("http://th.example/feed", "th-3", "http://th.example/3.mp4", "th3");
    std::vector<std::string> ids;
    for (int n = 1; n <= 3; ++n) {
        const std::string url = "http://th.example/" + std::to_string(n) + ".mp4";
        ids.push_back(AddFiles("th-" + std::to_string(n), AddDownload(url, {CopyOf("clip.mp4", std::to_string(n) + ".mp4")}))
                          .at(0)
                          ->GetItemID());
    }
    const std::vector<unsigned char> stored = ReadRow(ids[0]).thumbnail, storedSaved = ReadRow(ids[1]).thumbnail;
    ASSERT_EQ(stored.size(), 14u + 40u + 80u * 60u * 4u);

    int reads = 0;
    bool failing = false;
    auto manager = std::make_unique<CLibraryManager>([this](const IBPP::Database&, const std::string& url) {
        auto it = m_downloads.find(url);
        return it == m_downloads.end() ? nullptr : static_cast<CDownload*>(it->second.get());
    });
    manager->ReadThumbnailsWhenDrawn([&] {
        ++reads;
        if (failing)
            throw std::runtime_error("no attachment");
        return m_db;
    });
    manager->LoadItems(m_db, m_library);
    auto item = [&](const std::string& id) {
        std::vector<CLibraryItem*> all;
        manager->GetAllItems(all);
        for (CLibraryItem* i : all)
            if (i->GetItemID() == id)
                return i;
        return static_cast<CLibraryItem*>(nullptr);
    };
    CLibraryItem* drawn = item(ids[0]);
    CLibraryItem* saved = item(ids[1]);
    CLibraryItem* gone = item(ids[2]);
    ASSERT_TRUE(drawn && saved && gone);

    std::shared_ptr<const CStoredThumbnail> thumbnail = drawn->GetThumbnail();
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->GetWidth(), 80);
    EXPECT_EQ(thumbnail->GetHeight(), 60);
    EXPECT_EQ(reads, 0) << "the load and the size read no image";
    EXPECT_EQ(drawn->GetThumbnailBits(), stored);
    EXPECT_EQ(thumbnail->Decode().GetWidth(), 80);
    EXPECT_EQ(reads, 1) << "read once";

    // Saved without its image drawn: the stored image stays, whether it can be read or not.
    failing = true;
    EXPECT_TRUE(saved->GetMediaInfo().Thumbnail.IsEmpty());
    for (bool fail : {true, false}) {
        failing = fail;
        saved->AddFlags(LIF_VIEWED);
        IBPP::Transaction tr = NewWriteTransaction(m_db);
        tr->Start();
        manager->SaveItem(m_db, tr, saved);
        tr->Commit();
        LibraryRow row = ReadRow(ids[1]);
        EXPECT_EQ(row.thumbnail, storedSaved) << (fail ? "failing" : "read");
        EXPECT_EQ(row.flags, fail ? 0 : LIF_VIEWED) << "a failed read leaves the row as it was";
    }
    EXPECT_EQ(saved->GetMediaInfo().Thumbnail.GetHeight(), 60);

    Exec("DELETE FROM Library WHERE ItemID = ?", {ids[2]});
    EXPECT_TRUE(gone->GetMediaInfo().Thumbnail.IsEmpty());
    EXPECT_TRUE(gone->GetThumbnailBits().empty());
}

// A file shorter than a second keeps a stored duration of 0, so every save reads it again: the stored
// bit rate stays the file's, it does not grow with each save.
TEST_F(LibraryManagerTest, BitRateDoesNotGrowWithSaves)
{
    std::string path = (*s_dir / "media" / "short.mp4").string();
    ASSERT_TRUE(MakeMedia({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "0.5", "-pix_fmt", "yuv420p",
                           path}));
    CMediaFileInfo once;
    CreateMediaThumbnail(path, once);
    ASSERT_GT(once.Bitrate, 0);
    ASSERT_EQ(once.Duration, 0);

    AddChannelItem("http://br.example/feed", "br-1", "http://br.example/short.mp4", "br");
    CLibraryItem* item = AddFiles("br-1", AddDownload("http://br.example/short.mp4", {path})).at(0);
    for (int i = 0; i < 3; ++i) {
        IBPP::Transaction tr = NewWriteTransaction(m_db);
        tr->Start();
        m_manager->SaveItem(m_db, tr, item);
        tr->Commit();
    }
    EXPECT_EQ(item->GetMediaInfo().Bitrate, once.Bitrate);
    EXPECT_EQ(ReadRow(item->GetItemID()).bitrate, once.Bitrate);
}

// A file whose header claims a frame size no picture has is stored with the size unknown.
TEST_F(LibraryManagerTest, AFrameSizeOutOfRangeIsStoredAsUnknown)
{
    const std::string path = (*s_dir / "media" / "claims.avi").string();
    ASSERT_TRUE(MakeVideoClaimingFrameSize(path, -1107296240, 16));
    AddChannelItem("http://odd.example/feed", "odd-1", "http://odd.example/claims.avi", "odd");
    std::vector<CLibraryItem*> items = AddFiles("odd-1", AddDownload("http://odd.example/claims.avi", {path}));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->GetMediaInfo().SizeX, 0);
    const LibraryRow row = ReadRow(items[0]->GetItemID());
    ASSERT_TRUE(row.found);
    EXPECT_EQ(row.sizeX, 0);
    EXPECT_EQ(row.sizeY, 0);
}

// Clean-up by age and by the viewed flag: a purged row is marked deleted, its item handed over, its
// unfinished download cancelled; its file goes to the trash only with the viewed choice.
TEST_F(LibraryManagerTest, PurgeByAgeAndViewed)
{
    CTime now = CTime::GetCurrentTime();
    AddChannelItem("http://pg.example/feed", "old", "http://pg.example/old.mp4", "old", now - CTimeSpan(8 * 86400));
    AddChannelItem("http://pg.example/feed", "week", "http://pg.example/week.mp4", "week",
                   now - CTimeSpan(7 * 86400 + 3600));
    AddChannelItem("http://pg.example/feed", "seen", "http://pg.example/seen.mp4", "seen", now);
    std::string oldFile = CopyOf("clip.mp4", "old.mp4"), seenFile = CopyOf("clip.mp4", "seen.mp4");
    FakeDownload* oldDownload = AddDownload("http://pg.example/old.mp4", {oldFile}, DS_STOPPED);
    FakeDownload* weekDownload = AddDownload("http://pg.example/week.mp4", {CopyOf("clip.mp4", "week.mp4")});
    FakeDownload* seenDownload = AddDownload("http://pg.example/seen.mp4", {seenFile});
    CLibraryItem* oldItem = AddFiles("old", oldDownload).at(0);
    AddFiles("week", weekDownload);
    CLibraryItem* seenItem = AddFiles("seen", seenDownload).at(0);
    m_manager->IncrementViewedCount(m_db, seenItem);

    std::vector<CLibraryItem*> purged;
    m_manager->PurgeItems(m_db, true, false, 0, purged);
    EXPECT_TRUE(purged.empty()) << "no age limit and no viewed choice purge nothing";

    m_manager->PurgeItems(m_db, false, false, 7, purged);
    m_handedOut = purged;
    ASSERT_EQ(purged.size(), 1u);
    EXPECT_EQ(purged[0], oldItem);
    EXPECT_EQ(oldDownload->cancels, 1) << "its unfinished download is stopped";
    EXPECT_TRUE(std::filesystem::exists(oldFile)) << "purged for its age alone, the file stays";
    EXPECT_EQ(ReadRow(oldItem->GetItemID()).flags, LIF_DELETED);

    purged.clear();
    m_manager->PurgeItems(m_db, false, true, 0, purged);
    m_handedOut.insert(m_handedOut.end(), purged.begin(), purged.end());
    ASSERT_EQ(purged.size(), 1u);
    EXPECT_EQ(purged[0], seenItem);
    EXPECT_EQ(seenDownload->cancels, 0) << "a complete download is not cancelled";
    EXPECT_FALSE(std::filesystem::exists(seenFile)) << "the viewed choice sends the file to the trash";
    EXPECT_EQ(ReadRow(seenItem->GetItemID()).flags, LIF_VIEWED | LIF_DELETED);

    std::vector<CLibraryItem*> left;
    m_manager->GetAllItems(left);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->GetDownload(), weekDownload);
}

// The viewed choice with a file that cannot leave its folder: the file is named with the reason, and
// its item stays listed with its row as it was, so that it is never left on disk out of reach;
// another viewed item goes as before. Once the folder can be written again, the next clean-up takes
// the item.
TEST_F(LibraryManagerTest, ACleanUpKeepsAViewedItemWhoseFileCannotGoToTheTrash)
{
    const std::filesystem::path folder = *s_dir / "media" / (m_library + "-locked");
    std::filesystem::create_directories(folder);
    const std::string lockedFile = (folder / "locked.mp4").string();
    std::filesystem::copy_file(Media("clip.mp4"), lockedFile);
    const std::string freeFile = CopyOf("clip.mp4", "free.mp4");
    AddChannelItem("http://pk.example/feed", "locked", "http://pk.example/locked.mp4", "locked");
    AddChannelItem("http://pk.example/feed", "free", "http://pk.example/free.mp4", "free");
    CLibraryItem* locked = AddFiles("locked", AddDownload("http://pk.example/locked.mp4", {lockedFile})).at(0);
    CLibraryItem* free = AddFiles("free", AddDownload("http://pk.example/free.mp4", {freeFile})).at(0);
    m_manager->IncrementViewedCount(m_db, locked);
    m_manager->IncrementViewedCount(m_db, free);
    UnwritableFolder unwritable(folder.string());
    ASSERT_TRUE(unwritable.Made());
    SCOPED_TRACE("the folder has " + unwritable.How());

    std::vector<CLibraryItem*> purged;
    std::vector<CLibraryManager::KeptFile> kept;
    m_manager->PurgeItems(m_db, false, true, 0, purged, &kept);
    m_handedOut = purged;
    EXPECT_EQ(purged, std::vector<CLibraryItem*>{free});
    EXPECT_FALSE(std::filesystem::exists(freeFile));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].path, lockedFile);
    EXPECT_FALSE(kept[0].reason.empty());
    EXPECT_TRUE(std::filesystem::exists(lockedFile));
    EXPECT_EQ(ReadRow(locked->GetItemID()).flags, LIF_VIEWED);
    std::vector<CLibraryItem*> left;
    m_manager->GetAllItems(left);
    EXPECT_EQ(left, std::vector<CLibraryItem*>{locked});

    unwritable.Restore();
    purged.clear();
    kept.clear();
    m_manager->PurgeItems(m_db, false, true, 0, purged, &kept);
    m_handedOut.insert(m_handedOut.end(), purged.begin(), purged.end());
    EXPECT_EQ(purged, std::vector<CLibraryItem*>{locked});
    EXPECT_TRUE(kept.empty());
    EXPECT_FALSE(std::filesystem::exists(lockedFile));
    EXPECT_EQ(ReadRow(locked->GetItemID()).flags, LIF_VIEWED | LIF_DELETED);
}

// Two channel items that enclose the same URL share one file but keep a row each: viewing one counts
// on its own row, and both come back after a restart. Purging the viewed one leaves the file and the
// unfinished download to the other; purging that one too trashes the file and stops the download.
TEST_F(LibraryManagerTest, ItemsSharingAFileKeepTheirOwnRows)
{
    AddChannelItem("http://ps.example/feed", "seen", "http://ps.example/shared.mp4", "seen");
    AddChannelItem("http://ps.example/feed", "unseen", "http://ps.example/shared.mp4", "unseen");
    std::string file = CopyOf("clip.mp4", "shared.mp4");
    FakeDownload* download = AddDownload("http://ps.example/shared.mp4", {file}, DS_STOPPED);
    CLibraryItem* seen = AddFiles("seen", download).at(0);
    CLibraryItem* unseen = AddFiles("unseen", download).at(0);
    m_manager->IncrementViewedCount(m_db, seen);
    seen->SetViewedDuration(42);
    m_manager->UpdateViewedDuration(m_db, seen);

    LibraryRow seenRow = ReadRow(seen->GetItemID()), unseenRow = ReadRow(unseen->GetItemID());
    ASSERT_TRUE(seenRow.found);
    ASSERT_TRUE(unseenRow.found);
    EXPECT_EQ(seenRow.itemGUID, "seen");
    EXPECT_EQ(seenRow.viewedCount, 1);
    EXPECT_EQ(seenRow.viewedDuration, 42);
    EXPECT_EQ(seenRow.flags, LIF_VIEWED);
    EXPECT_EQ(unseenRow.itemGUID, "unseen");
    EXPECT_EQ(unseenRow.viewedCount, 0);
    EXPECT_EQ(unseenRow.flags, 0);
    std::vector<CLibraryItem*> reloaded;
    auto restarted = Reloaded();
    restarted->GetAllItems(reloaded);
    EXPECT_EQ(reloaded.size(), 2u);

    std::vector<CLibraryItem*> purged;
    m_manager->PurgeItems(m_db, false, true, 0, purged);
    m_handedOut = purged;
    ASSERT_EQ(purged, std::vector<CLibraryItem*>{seen});
    EXPECT_TRUE(std::filesystem::exists(file)) << "the unviewed item still shows the file";
    EXPECT_EQ(download->cancels, 0) << "the unviewed item still uses the download";
    std::vector<CLibraryItem*> left;
    m_manager->GetAllItems(left);
    EXPECT_EQ(left, std::vector<CLibraryItem*>{unseen});

    m_manager->IncrementViewedCount(m_db, unseen);
    purged.clear();
    m_manager->PurgeItems(m_db, false, true, 0, purged);
    m_handedOut.insert(m_handedOut.end(), purged.begin(), purged.end());
    ASSERT_EQ(purged, std::vector<CLibraryItem*>{unseen});
    EXPECT_FALSE(std::filesystem::exists(file)) << "no listed item shows it any more";
    EXPECT_EQ(download->cancels, 1);
}

// Items made while their downloads followed the media folders, whose downloads then kept another
// folder as they began to write: an item whose file is not on disk moves to the file of the same name
// in the download's folder, its ID made from the new path, and its row is the same row under that ID,
// its viewed count kept; when the transaction of the move is undone, the next save of the item stores
// it so. An item whose file is on disk stays, and a download that keeps no folder keeps that file's.
// An item whose new ID another item has stays too. A listing again (a refresh) and a reload find each
// item once, where its row says.
TEST_F(LibraryManagerTest, ItemsFollowTheFilesTheirDownloadsWrite)
{
    const std::string listedIn = (*s_dir / "media" / (m_library + "-listed")).string();
    const std::string writtenIn = (*s_dir / "media" / (m_library + "-written")).string();
    std::filesystem::create_directories(listedIn);
    struct Case {
        std::string name;
        bool fileOnDisk; // the item's file is there (written before downloads kept their folder)
        bool undone;     // the transaction of the move is rolled back
    };
    const Case cases[] = {{"moves", false, false}, {"undone", false, true}, {"ondisk", true, false}};
    std::map<std::string, CLibraryItem*> items;
    std::map<std::string, FakeDownload*> downloads;
    std::map<std::string, std::string> formerIDs;
    for (const Case& c : cases) {
        const std::string url = "http://mv.example/" + c.name + ".mp3";
        AddChannelItem("http://mv.example/feed", c.name, url, c.name);
        FakeDownload* download = AddDownload(url, {}, DS_NONE);
        download->names = {c.name + ".mp3"};
        download->settingsFolder = listedIn;
        downloads[c.name] = download;
        items[c.name] = AddFiles(c.name, download).at(0);
        formerIDs[c.name] = items[c.name]->GetItemID();
        m_manager->IncrementViewedCount(m_db, items[c.name]);
        download->settingsFolder = writtenIn; // the media folder changes
        if (c.fileOnDisk)
            std::filesystem::copy_file(Media("tone.mp3"), listedIn + "/" + c.name + ".mp3");
        else
            EXPECT_TRUE(download->KeepFolder()) << "it begins to write";
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IBPP::Transaction tr = NewWriteTransaction(m_db);
        tr->Start();
        const std::vector<CLibraryItem*> moved = m_manager->FollowDownloadFiles(m_db, tr, downloads[c.name]);
        if (c.undone)
            tr->Rollback();
        else
            tr->Commit();
        const std::string folder = c.fileOnDisk ? listedIn : writtenIn, file = folder + "/" + c.name + ".mp3";
        EXPECT_EQ(moved, c.fileOnDisk ? std::vector<CLibraryItem*>{} : std::vector<CLibraryItem*>{items[c.name]});
        EXPECT_EQ(downloads[c.name]->GetKeptFolder(), folder);
        EXPECT_EQ(items[c.name]->GetFileName(), file);
        EXPECT_EQ(items[c.name]->GetItemID(), MakeLibraryItemID(m_library, c.name, downloads[c.name]->GetURL(), file));
        EXPECT_EQ(ReadRow(formerIDs[c.name]).found, c.fileOnDisk || c.undone);
        if (c.undone) { // the next save of the item stores the move
            IBPP::Transaction again = NewWriteTransaction(m_db);
            again->Start();
            m_manager->SaveItem(m_db, again, items[c.name]);
            again->Commit();
            EXPECT_FALSE(ReadRow(formerIDs[c.name]).found);
        }
        const LibraryRow row = ReadRow(items[c.name]->GetItemID());
        ASSERT_TRUE(row.found);
        EXPECT_EQ(row.fileName, file);
        EXPECT_EQ(row.viewedCount, 1) << "the same row";
        EXPECT_EQ(AddFiles(c.name, downloads[c.name]), std::vector<CLibraryItem*>{items[c.name]});
        std::vector<CLibraryItem*> found;
        m_manager->GetItemsByEnclosure(c.name, downloads[c.name]->GetURL(), found);
        EXPECT_EQ(found, std::vector<CLibraryItem*>{items[c.name]});
    }
    EXPECT_EQ(CountRows(), static_cast<int>(std::size(cases)));

    // An item whose new ID another item has already stays as it is.
    AddChannelItem("http://mv.example/feed", "taken", "http://mv.example/taken.mp3", "taken");
    FakeDownload* taken = AddDownload("http://mv.example/taken.mp3", {}, DS_NONE);
    taken->names = {"taken.mp3"};
    taken->settingsFolder = listedIn;
    ASSERT_EQ(AddFiles("taken", taken).size(), 1u);
    taken->SetKeptFolder(writtenIn);
    {
        // Made by a listing that did not move the first (an earlier version's).
        IBPP::Transaction tr = NewWriteTransaction(m_db);
        tr->Start();
        CLibraryItem* second = m_manager->CreateItem(m_db, tr, taken, m_library, "taken", writtenIn + "/taken.mp3");
        ASSERT_NE(second, nullptr);
        m_manager->SaveItem(m_db, tr, second);
        tr->Commit();
        delete second;
    }
    auto reloaded = Reloaded();
    std::vector<CLibraryItem*> both;
    reloaded->GetItemsByEnclosure("taken", taken->GetURL(), both);
    ASSERT_EQ(both.size(), 2u);
    {
        IBPP::Transaction tr = NewWriteTransaction(m_db);
        tr->Start();
        EXPECT_TRUE(reloaded->FollowDownloadFiles(m_db, tr, taken).empty());
        tr->Commit();
    }
    EXPECT_NE(both[0]->GetFileName(), both[1]->GetFileName());

    for (const Case& c : cases) {
        std::vector<CLibraryItem*> found;
        reloaded->GetItemsByEnclosure(c.name, downloads[c.name]->GetURL(), found);
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0]->GetFileName(), items[c.name]->GetFileName()) << c.name;
    }
}

// Two items made from one download: removing the first keeps the download in use; removing the
// second frees it. Removal trashes the file and marks the row; nothing of it is loaded again.
TEST_F(LibraryManagerTest, RemovingItemsOfASharedDownload)
{
    AddChannelItem("http://rm.example/feed", "pair", "http://rm.example/pair.torrent", "pair");
    std::string first = CopyOf("clip.mp4", "first.mp4"), second = CopyOf("tone.mp3", "second.mp3");
    FakeDownload* download = AddDownload("http://rm.example/pair.torrent", {first, second});
    std::vector<CLibraryItem*> items = AddFiles("pair", download);
    ASSERT_EQ(items.size(), 2u);
    m_handedOut = items;

    EXPECT_FALSE(m_manager->RemoveItem(m_db, items[0], true)) << "the other item still uses the download";
    std::vector<CLibraryItem*> ofDownload;
    m_manager->GetDownloadItems(download, ofDownload);
    EXPECT_EQ(ofDownload, std::vector<CLibraryItem*>{items[1]});
    EXPECT_FALSE(std::filesystem::exists(items[0]->GetFileName()));
    EXPECT_TRUE(std::filesystem::exists(items[1]->GetFileName()));
    EXPECT_EQ(ReadRow(items[0]->GetItemID()).flags, LIF_DELETED);

    EXPECT_TRUE(m_manager->RemoveItem(m_db, items[1], false)) << "no item is left for the download";
    EXPECT_TRUE(std::filesystem::exists(items[1]->GetFileName()));
    std::vector<CLibraryItem*> all;
    Reloaded()->GetAllItems(all);
    EXPECT_TRUE(all.empty());
}

// Items that share a download with a GUID (the files of one download) or with a file (channel items
// enclosing one URL), removed and deleted one by one in several orders, as the document deletes them:
// after each removal every lookup finds exactly the items left, and the shared file stays while one
// of them shows it. The indexes' keys view the items' own texts, so none may outlive its item.
TEST_F(LibraryManagerTest, RemovedAndDeletedItemsLeaveTheLookupsWhole)
{
    enum class Shared { Guid, File };
    const std::vector<std::vector<size_t>> orders = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}};
    int run = 0;
    for (Shared shared : {Shared::Guid, Shared::File})
        for (const std::vector<size_t>& order : orders) {
            const std::string tag = std::to_string(++run);
            SCOPED_TRACE((shared == Shared::Guid ? "a GUID shared, order " : "a file shared, order ") +
                         std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
            // Texts long enough to live on the heap, as real GUIDs and paths do.
            const std::string feed = "http://uaf" + tag + ".example/feed";
            const std::string guid = "urn:uuid:a-guid-long-enough-for-the-heap-" + tag;
            std::vector<CLibraryItem*> items;
            FakeDownload* download = nullptr;
            if (shared == Shared::Guid) {
                const std::string url = "http://uaf" + tag + ".example/three.torrent";
                AddChannelItem(feed, guid, url, tag);
                download = AddDownload(url, {CopyOf("clip.mp4", tag + "-1.mp4"), CopyOf("tone.mp3", tag + "-2.mp3"),
                                             CopyOf("clip.mp4", tag + "-3.mp4")});
                items = AddFiles(guid, download);
            } else {
                const std::string url = "http://uaf" + tag + ".example/one.mp4";
                download = AddDownload(url, {CopyOf("clip.mp4", tag + "-shared.mp4")});
                for (const std::string n : {"1", "2", "3"}) {
                    AddChannelItem(feed, guid + "-" + n, url, tag + n);
                    for (CLibraryItem* item : AddFiles(guid + "-" + n, download))
                        items.push_back(item);
                }
            }
            ASSERT_EQ(items.size(), 3u);

            std::vector<CLibraryItem*> left = items;
            for (size_t index : order) {
                CLibraryItem* removed = items[index];
                left.erase(std::find(left.begin(), left.end(), removed));
                const std::string removedFile = removed->GetFileName();
                EXPECT_EQ(m_manager->RemoveItem(m_db, removed, true), left.empty()) << "the download is in use";
                delete removed;

                std::vector<CLibraryItem*> found;
                m_manager->GetDownloadItems(download, found);
                EXPECT_EQ(std::set<CLibraryItem*>(found.begin(), found.end()),
                          std::set<CLibraryItem*>(left.begin(), left.end()));
                bool fileShown = false;
                for (CLibraryItem* item : left) {
                    std::set<CLibraryItem*> sameGuid;
                    for (CLibraryItem* other : left)
                        if (other->GetItemGUID() == item->GetItemGUID())
                            sameGuid.insert(other);
                    found.clear();
                    EXPECT_TRUE(m_manager->GetItemsByEnclosure(item->GetItemGUID(), download->GetURL(), found));
                    EXPECT_EQ(std::set<CLibraryItem*>(found.begin(), found.end()), sameGuid);
                    found.clear();
                    EXPECT_TRUE(m_manager->GetItemsByFeedItem(feed, item->GetItemGUID(), found));
                    EXPECT_EQ(std::set<CLibraryItem*>(found.begin(), found.end()), sameGuid);
                    EXPECT_TRUE(std::filesystem::exists(item->GetFileName())) << "a listed item shows it";
                    fileShown = fileShown || item->GetFileName() == removedFile;
                }
                EXPECT_EQ(std::filesystem::exists(removedFile), fileShown) << removedFile;
            }
            std::vector<CLibraryItem*> all;
            m_manager->GetAllItems(all);
            EXPECT_TRUE(all.empty());
        }
}

TEST_F(LibraryManagerTest, RemoveAll)
{
    AddChannelItem("http://all.example/feed", "all", "http://all.example/all.torrent", "all");
    std::string first = CopyOf("clip.mp4", "first.mp4"), second = CopyOf("tone.mp3", "second.mp3");
    std::vector<CLibraryItem*> items = AddFiles("all", AddDownload("http://all.example/all.torrent", {first, second}));
    ASSERT_EQ(items.size(), 2u);

    // Without the delete choice: the library is emptied, the table and the files are untouched.
    std::vector<CLibraryItem*> removed;
    m_manager->RemoveAllItems(m_db, removed, false);
    m_handedOut = removed;
    EXPECT_EQ(removed.size(), 2u);
    std::vector<CLibraryItem*> left;
    m_manager->GetAllItems(left);
    EXPECT_TRUE(left.empty());
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_EQ(ReadRow(items[0]->GetItemID()).flags, 0);

    // With it: every row is marked deleted and every file goes to the trash.
    m_manager->LoadItems(m_db, m_library);
    removed.clear();
    m_manager->RemoveAllItems(m_db, removed, true);
    m_handedOut.insert(m_handedOut.end(), removed.begin(), removed.end());
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(second));
    for (CLibraryItem* item : removed)
        EXPECT_EQ(ReadRow(item->GetItemID()).flags, LIF_DELETED);
    m_manager->LoadItems(m_db, m_library);
    m_manager->GetAllItems(left);
    EXPECT_TRUE(left.empty());
}

// Every way items are taken out of the library tells the removal listener of them before they leave
// (they are still listed when it hears, and it may look items up then), and of just the items handed
// over: an item that stays (a newer one, one not viewed) is never told of.
TEST_F(LibraryManagerTest, EveryRemovalTellsOfItsItemsBeforeTheyLeave)
{
    using Kept = std::vector<CLibraryManager::KeptFile>;
    struct Road {
        const char* name;
        // Takes out `old` (published ten days ago and viewed), maybe with the newer `fresh`.
        std::function<void(CLibraryItem* old, CLibraryItem* fresh, std::vector<CLibraryItem*>& out)> remove;
    };
    const Road roads[] = {
        {"remove", [&](CLibraryItem* old, CLibraryItem*, std::vector<CLibraryItem*>& out) {
             Kept kept;
             m_manager->RemoveItems(m_db, {old}, false, out, kept);
         }},
        {"remove with the file", [&](CLibraryItem* old, CLibraryItem*, std::vector<CLibraryItem*>& out) {
             Kept kept;
             m_manager->RemoveItems(m_db, {old}, true, out, kept);
         }},
        {"remove all", [&](CLibraryItem*, CLibraryItem*, std::vector<CLibraryItem*>& out) {
             m_manager->RemoveAllItems(m_db, out, false);
         }},
        {"remove all with the files", [&](CLibraryItem*, CLibraryItem*, std::vector<CLibraryItem*>& out) {
             m_manager->RemoveAllItems(m_db, out, true);
         }},
        {"clean-up by age", [&](CLibraryItem*, CLibraryItem*, std::vector<CLibraryItem*>& out) {
             m_manager->PurgeItems(m_db, false, false, 7, out);
         }},
        {"clean-up of the viewed files", [&](CLibraryItem*, CLibraryItem*, std::vector<CLibraryItem*>& out) {
             m_manager->PurgeItems(m_db, false, true, 0, out);
         }},
    };
    const std::string feed = "http://told.example/feed";
    const CTime now = CTime::GetCurrentTime();
    int round = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const std::string n = std::to_string(++round);
        AddChannelItem(feed, "old" + n, "http://told.example/old" + n + ".mp4", "old" + n, now - CTimeSpan(10, 0, 0, 0));
        AddChannelItem(feed, "fresh" + n, "http://told.example/fresh" + n + ".mp4", "fresh" + n, now);
        CLibraryItem* old = AddFiles("old" + n, AddDownload("http://told.example/old" + n + ".mp4",
                                                          {CopyOf("clip.mp4", "old" + n + ".mp4")})).at(0);
        CLibraryItem* fresh = AddFiles("fresh" + n, AddDownload("http://told.example/fresh" + n + ".mp4",
                                                              {CopyOf("clip.mp4", "fresh" + n + ".mp4")})).at(0);
        m_manager->IncrementViewedCount(m_db, old);

        std::vector<CLibraryItem*> told;
        std::string notListed;
        m_manager->SetRemovalListener([&](const std::vector<CLibraryItem*>& leaving) {
            std::vector<CLibraryItem*> listed;
            m_manager->GetAllItems(listed);
            for (CLibraryItem* item : leaving) {
                told.push_back(item);
                if (std::find(listed.begin(), listed.end(), item) == listed.end())
                    notListed += item->GetItemGUID() + " ";
            }
        });
        std::vector<CLibraryItem*> out;
        road.remove(old, fresh, out);
        m_handedOut.insert(m_handedOut.end(), out.begin(), out.end());
        EXPECT_NE(std::find(out.begin(), out.end(), old), out.end()) << "the old item left";
        EXPECT_EQ(notListed, "") << "told of after they left";
        std::sort(told.begin(), told.end());
        std::sort(out.begin(), out.end());
        EXPECT_EQ(told, out);

        // The next road starts from an empty library.
        m_manager->SetRemovalListener(nullptr);
        std::vector<CLibraryItem*> rest;
        m_manager->RemoveAllItems(m_db, rest, false);
        m_handedOut.insert(m_handedOut.end(), rest.begin(), rest.end());
    }
}

// The joins of the load, the new items and the clean-up give the rows of the plain join: compared with
// the join run without a plan over channels that share GUIDs ("1" in two channels), share an enclosure
// (under two GUIDs),
// hold many items, and with rows of another library, a removed row and a row whose enclosure is gone.
TEST_F(LibraryManagerTest, LoadAndPurgeGiveThePlainJoinsRows)
{
    const std::string a = "http://join-a.example/feed", b = "http://join-b.example/feed",
                      c = "http://join-c.example/feed";
    const CTime now = CTime::GetCurrentTime();
    struct Enclosure {
        std::string feed, guid, url;
        int ageDays;
    };
    std::vector<Enclosure> enclosures = {
        {a, "1", "http://join-a.example/1.mp4", 30},          {b, "1", "http://join-b.example/1.mp4", 1},
        {a, "2", "http://join.example/shared.mp4", 2},        {c, "3", "http://join.example/shared.mp4", 20},
        {b, "gone", "http://join-b.example/gone.mp4", 40},    {c, "removed", "http://join-c.example/r.mp4", 50},
    };
    for (int i = 0; i < 30; ++i)
        enclosures.push_back({a, "many-" + std::to_string(i), "http://join-a.example/m" + std::to_string(i) + ".mp4",
                              i % 3 ? 3 : 12});
    std::set<std::string> made;
    for (const Enclosure& e : enclosures) {
        if (made.insert(e.feed + " " + e.guid).second)
            AddChannelItem(e.feed, e.guid, e.url, e.guid + " of " + e.feed, now - CTimeSpan(e.ageDays * 86400));
        auto known = m_downloads.find(e.url);
        CDownload* download = known != m_downloads.end()
                                  ? known->second.get()
                                  : AddDownload(e.url, {CopyOf("clip.mp4", std::to_string(made.size()) + ".mp4")});
        ASSERT_FALSE(AddFiles(e.guid, download).empty()) << e.url;
    }
    std::vector<CLibraryItem*> items;
    ASSERT_TRUE(m_manager->GetItemsByEnclosure("removed", "http://join-c.example/r.mp4", items));
    m_manager->RemoveItem(m_db, items.at(0), false);
    m_handedOut.push_back(items.at(0));
    Exec("DELETE FROM Enclosure WHERE EnclosureURL = ?", {"http://join-b.example/gone.mp4"});
    Exec("INSERT INTO Library (ItemID, LibraryName, FileName, ItemGUID, EnclosureURL, Flags) VALUES(?, ?, ?, ?, ?, 0)",
         {MakeLibraryItemID("Other", "1", "http://join-a.example/1.mp4", "/elsewhere.mp4"), "Other",
          "/elsewhere.mp4", "1", "http://join-a.example/1.mp4"});

    // The plain join: library ID -> the (channel, channel title, item title, age in days) of each row.
    std::map<std::string, std::set<std::tuple<std::string, std::string, std::string, int>>> plain;
    {
        IBPP::Transaction tr = NewReadTransaction(m_db);
        tr->Start();
        IBPP::Statement st = NewStatement(m_db, tr);
        st->Prepare("SELECT Library.ItemID, Feed.FeedURL, Feed.Title, Item.Title, Item.PubDate, Library.Flags "
                    "FROM Library, Enclosure, Item, Feed WHERE Library.LibraryName = ? "
                    "AND Enclosure.ItemGUID = Library.ItemGUID AND Enclosure.EnclosureURL = Library.EnclosureURL "
                    "AND Item.FeedURL = Enclosure.FeedURL AND Item.ItemGUID = Enclosure.ItemGUID "
                    "AND Feed.FeedURL = Item.FeedURL");
        st->Set(1, m_library);
        st->Execute();
        while (st->Fetch()) {
            std::string id, feed, feedTitle, title;
            CTime pub;
            int32_t flags = 0;
            st->Get(1, id);
            st->Get(2, feed);
            st->Get(3, feedTitle);
            st->Get(4, title);
            st->Get(5, pub);
            st->Get(6, flags);
            if (!(flags & LIF_DELETED))
                plain[id].insert({feed, feedTitle, title, static_cast<int>((now - pub).GetTotalSeconds() / 86400)});
        }
        tr->Commit();
    }
    ASSERT_EQ(plain.size(), 34u) << "30 many, the two 1s and the two items of the shared enclosure";

    auto reloaded = Reloaded();
    std::vector<CLibraryItem*> all;
    reloaded->GetAllItems(all);
    ASSERT_EQ(all.size(), plain.size());
    for (CLibraryItem* item : all) {
        auto it = plain.find(item->GetItemID());
        ASSERT_NE(it, plain.end()) << item->GetFileName();
        bool matches = false;
        for (const auto& [feed, feedTitle, title, age] : it->second)
            matches |= feed == item->GetFeedURL() && feedTitle == item->GetFeedTitle() && title == item->GetItemTitle();
        EXPECT_TRUE(matches) << item->GetItemTitle();
    }

    // Older than a week on any of its rows: the clean-up takes exactly these.
    std::set<std::string> old;
    for (const auto& [id, rows] : plain)
        for (const auto& row : rows)
            if (std::get<3>(row) > 7)
                old.insert(id);
    std::vector<CLibraryItem*> purged;
    m_manager->PurgeItems(m_db, false, false, 7, purged);
    m_handedOut.insert(m_handedOut.end(), purged.begin(), purged.end());
    std::set<std::string> purgedIDs;
    for (CLibraryItem* item : purged)
        purgedIDs.insert(item->GetItemID());
    EXPECT_EQ(purgedIDs, old);
    EXPECT_EQ(old.size(), 12u) << "ten of the many, the old 1 and the old item of the shared enclosure";
}

// The lookups go through indexes kept beside the items: after every kind of change - items added,
// removed, listed under an ID of their own row, a download whose file is named anew, a clean-up, the
// library emptied and loaded again - each lookup gives exactly what a walk over all items gives.
TEST_F(LibraryManagerTest, LookupsFollowEveryChange)
{
    const std::string a = "http://ix-a.example/feed", b = "http://ix-b.example/feed";
    const CTime now = CTime::GetCurrentTime();
    // "twin" is a GUID of both channels; "pair" has two enclosures; "torrent" one download of two files.
    AddChannelItem(a, "twin", "http://ix-a.example/twin.mp4", "a twin", now - CTimeSpan(30 * 86400));
    AddChannelItem(b, "twin", "http://ix-b.example/twin.mp3", "b twin");
    AddChannelItem(a, "pair", "http://ix-a.example/pair1.mp4", "pair");
    Exec("INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL) VALUES(?, ?, ?, ?)",
         {MakeEnclosureID("pair", "http://ix-a.example/pair2.mp3"), a, "pair", "http://ix-a.example/pair2.mp3"});
    AddChannelItem(b, "torrent", "http://ix-b.example/t.torrent", "torrent");
    FakeDownload* twinA = AddDownload("http://ix-a.example/twin.mp4", {CopyOf("clip.mp4", "twin-a.mp4")});
    const std::string named = CopyOf("tone.mp3", "twin-b.mp3"), renamed = CopyOf("tone.mp3", "twin-b-renamed.mp3");
    FakeDownload* twinB = AddDownload("http://ix-b.example/twin.mp3", {named});
    FakeDownload* pair1 = AddDownload("http://ix-a.example/pair1.mp4", {CopyOf("clip.mp4", "pair1.mp4")});
    FakeDownload* pair2 = AddDownload("http://ix-a.example/pair2.mp3", {CopyOf("tone.mp3", "pair2.mp3")});
    FakeDownload* torrent =
        AddDownload("http://ix-b.example/t.torrent", {CopyOf("clip.mp4", "t1.mp4"), CopyOf("tone.mp3", "t2.mp3")});
    FakeDownload* unknown = AddDownload("http://ix-b.example/none.mp4", {});

    // What each lookup must give: the walk over every item, in the order of the items' IDs.
    auto walk = [&](const std::function<bool(const CLibraryItem&)>& accepts) {
        std::vector<CLibraryItem*> all, found;
        m_manager->GetAllItems(all);
        for (CLibraryItem* item : all)
            if (accepts(*item))
                found.push_back(item);
        return found;
    };
    auto check = [&](const std::string& step) {
        SCOPED_TRACE(step);
        for (FakeDownload* download : {twinA, twinB, pair1, pair2, torrent, unknown}) {
            std::vector<CLibraryItem*> found;
            m_manager->GetDownloadItems(download, found);
            EXPECT_EQ(found, walk([&](const CLibraryItem& item) { return item.GetDownload() == download; }))
                << download->GetURL();
            for (const std::string guid : {"twin", "pair", "torrent", "TWIN", "none"}) {
                const std::string url = download->GetURL();
                std::vector<CLibraryItem*> byEnclosure;
                const bool any = m_manager->GetItemsByEnclosure(guid, url, byEnclosure);
                auto expected = walk([&](const CLibraryItem& item) {
                    return item.GetItemGUID() == guid && item.GetDownloadURL() == url;
                });
                EXPECT_EQ(byEnclosure, expected) << guid << " " << url;
                EXPECT_EQ(any, !expected.empty());
            }
        }
        for (const std::string& feed : {a, b, std::string("http://ix-c.example/feed")})
            for (const std::string guid : {"twin", "pair", "torrent", "none"}) {
                std::vector<CLibraryItem*> found;
                const bool any = m_manager->GetItemsByFeedItem(feed, guid, found);
                auto expected = walk([&](const CLibraryItem& item) {
                    return item.GetFeedURL() == feed && item.GetItemGUID() == guid;
                });
                EXPECT_EQ(found, expected) << feed << " " << guid;
                EXPECT_EQ(any, !expected.empty());
            }
    };
    auto itemOf = [&](const std::string& guid, CDownload* download, const std::string& file = {}) {
        std::vector<CLibraryItem*> found;
        m_manager->GetDownloadItems(download, found);
        for (CLibraryItem* item : found)
            if (item->GetItemGUID() == guid && (file.empty() || item->GetFileName() == file))
                return item;
        ADD_FAILURE() << "no item of " << guid << " and " << download->GetURL();
        return static_cast<CLibraryItem*>(nullptr);
    };
    auto remove = [&](CLibraryItem* item, bool deleteFile) {
        m_handedOut.push_back(item);
        return m_manager->RemoveItem(m_db, item, deleteFile);
    };

    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"new items", [&] {
             EXPECT_EQ(AddFiles("twin", twinA).size(), 1u);
             EXPECT_EQ(AddFiles("twin", twinB).size(), 1u);
             EXPECT_EQ(AddFiles("pair", pair1).size(), 1u);
             EXPECT_EQ(AddFiles("pair", pair2).size(), 1u);
             EXPECT_EQ(AddFiles("torrent", torrent).size(), 2u);
         }},
        {"the same files again", [&] { EXPECT_EQ(AddFiles("torrent", torrent).size(), 2u); }},
        {"one of a download's two files removed", [&] {
             EXPECT_FALSE(remove(itemOf("torrent", torrent), false)) << "the other file still uses the download";
         }},
        {"a download's file named anew", [&] {
             twinB->SetPaths({renamed});
             EXPECT_EQ(AddFiles("twin", twinB).size(), 1u);
         }},
        {"the item of the old name removed", [&] {
             EXPECT_FALSE(remove(itemOf("twin", twinB, named), true)) << "the new name's item still uses the download";
             EXPECT_FALSE(std::filesystem::exists(named)) << "no item shows the old file";
             EXPECT_TRUE(std::filesystem::exists(renamed));
         }},
        {"a row listed under an ID of its own", [&] {
             Exec("UPDATE Library SET ItemID = ? WHERE ItemID = ?",
                  {std::string(40, 'E'), itemOf("pair", pair2)->GetItemID()});
             m_manager->LoadItems(m_db, m_library);
             std::vector<CLibraryItem*> all;
             m_manager->GetAllItems(all);
             EXPECT_EQ(all.size(), 5u);
         }},
        {"the item of that row removed", [&] {
             EXPECT_TRUE(remove(itemOf("pair", pair2), false)) << "no other item uses its download";
         }},
        {"a clean-up by age", [&] {
             std::vector<CLibraryItem*> purged;
             m_manager->PurgeItems(m_db, false, false, 7, purged);
             m_handedOut.insert(m_handedOut.end(), purged.begin(), purged.end());
             ASSERT_EQ(purged.size(), 1u);
             EXPECT_EQ(purged[0]->GetDownload(), twinA);
         }},
        {"everything removed", [&] {
             std::vector<CLibraryItem*> removed;
             m_manager->RemoveAllItems(m_db, removed, false);
             m_handedOut.insert(m_handedOut.end(), removed.begin(), removed.end());
             EXPECT_EQ(removed.size(), 3u);
         }},
        {"loaded again", [&] { m_manager->LoadItems(m_db, m_library); }},
    };
    for (const auto& [name, change] : steps) {
        change();
        check(name);
    }
}

// A library of more rows than one batch of the load: every row not marked deleted becomes an item
// with its own values and its own download, whichever way the downloads are looked up (one URL at a
// time, or many at once - then each URL once, in batches); a row whose download cannot be had is left
// out, and of two rows with one ID the first stays.
TEST_F(LibraryManagerTest, ALargeLibraryLoadsEveryRowWithItsOwnDownload)
{
    const int rows = 2500;
    const std::string feed = "http://large.example/feed";
    const CTime base = CTime::GetCurrentTime() - CTimeSpan(30, 0, 0, 0);
    const std::vector<uint8_t> picture = CThumbnail(8, 6).ToBitmapImage();
    auto urlOf = [](int i) { return "http://large.example/" + std::to_string(i) + (i % 2 ? ".mp3" : ".mp4"); };
    auto fileOf = [](int i) { return "/media/large-" + std::to_string(i) + (i % 2 ? ".mp3" : ".mp4"); };
    auto idOf = [&](int i) { return MakeLibraryItemID(m_library, "g" + std::to_string(i), urlOf(i), fileOf(i)); };
    {
        IBPP::Transaction tr = NewWriteTransaction(m_db);
        tr->Start();
        IBPP::Statement st = NewStatement(m_db, tr);
        st->Prepare("INSERT INTO Feed (FeedURL, FeedLink, Title, Category) VALUES(?, ?, 'Large', 'Talk')");
        st->Set(1, feed);
        st->Set(2, feed);
        st->Execute();
        IBPP::Statement item = NewStatement(m_db, tr);
        item->Prepare("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, Author, Description, PubDate) "
                      "VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
        IBPP::Statement enclosure = NewStatement(m_db, tr);
        enclosure->Prepare("INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL) VALUES(?, ?, ?, ?)");
        IBPP::Statement library = NewStatement(m_db, tr);
        library->Prepare("INSERT INTO Library (ItemID, LibraryName, FileName, ItemGUID, EnclosureURL, Rating, Duration, "
                         "SizeX, SizeY, Bitrate, Flags, ThumbnailBits) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (int i = 0; i < rows; ++i) {
            const std::string guid = "g" + std::to_string(i);
            item->Set(1, MakeItemID(feed, guid));
            item->Set(2, feed);
            item->Set(3, guid);
            item->Set(4, "http://large.example/item/" + std::to_string(i));
            item->Set(5, "Episode " + std::to_string(i));
            item->Set(6, "Host " + std::to_string(i % 5));
            IBPP::Blob text = IBPP::BlobFactory(m_db, tr);
            WriteBlobString(text, "<p>Show " + std::to_string(i) + "</p>");
            item->Set(7, text);
            item->Set(8, base + CTimeSpan(0, 0, i, 0));
            item->Execute();
            enclosure->Set(1, MakeEnclosureID(guid, urlOf(i)));
            enclosure->Set(2, feed);
            enclosure->Set(3, guid);
            enclosure->Set(4, urlOf(i));
            enclosure->Execute();
            library->Set(1, idOf(i));
            library->Set(2, m_library);
            library->Set(3, fileOf(i));
            library->Set(4, guid);
            library->Set(5, urlOf(i));
            library->Set(6, "r" + std::to_string(i));
            library->Set(7, int64_t(60 + i));
            library->Set(8, int32_t(i % 2 ? 0 : 640));
            library->Set(9, int32_t(i % 2 ? 0 : 360));
            library->Set(10, int32_t(128 + i % 7));
            library->Set(11, int32_t(i % 11 == 0 ? LIF_DELETED : i % 3 == 0 ? LIF_VIEWED : 0));
            IBPP::Blob bits = IBPP::BlobFactory(m_db, tr);
            WriteBlob(bits, i % 4 == 0 ? picture.data() : nullptr, i % 4 == 0 ? picture.size() : 0);
            library->Set(12, bits);
            library->Execute();
        }
        // The first row's enclosure also in a second channel: the join gives its row twice.
        st->Prepare("INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES('http://twice.example/feed', 'l', 'Twice')");
        st->Execute();
        st->Prepare("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title) "
                    "VALUES(?, 'http://twice.example/feed', 'g1', 'l', 'Second copy')");
        st->Set(1, MakeItemID("http://twice.example/feed", "g1"));
        st->Execute();
        enclosure->Set(1, MakeEnclosureID("g1 of the second channel", urlOf(1)));
        enclosure->Set(2, std::string("http://twice.example/feed"));
        enclosure->Set(3, std::string("g1"));
        enclosure->Set(4, urlOf(1));
        enclosure->Execute();
        tr->Commit();
    }
    for (int i = 0; i < rows; ++i)
        if (i % 7 != 5) // those downloads cannot be had
            AddDownload(urlOf(i), {fileOf(i)});
    auto single = [this](const IBPP::Database&, const std::string& url) -> CDownload* {
        auto it = m_downloads.find(url);
        return it == m_downloads.end() ? nullptr : it->second.get();
    };
    std::map<std::string, int> asked;
    int batches = 0;
    auto many = [&](const IBPP::Database& db, const std::vector<std::string>& urls, std::vector<CDownload*>& found) {
        ++batches;
        found.clear();
        for (const std::string& url : urls) {
            ++asked[url];
            found.push_back(single(db, url));
        }
    };
    struct Case {
        const char* name;
        bool many;
    };
    for (const Case& c : {Case{"one URL at a time", false}, Case{"many URLs at once", true}}) {
        SCOPED_TRACE(c.name);
        asked.clear();
        batches = 0;
        CLibraryManager manager(single, c.many ? CLibraryManager::DownloadsLookup(many) : nullptr);
        manager.LoadItems(m_db, m_library);
        std::vector<CLibraryItem*> items;
        manager.GetAllItems(items);
        std::map<std::string, CLibraryItem*> byID;
        for (CLibraryItem* item : items)
            byID[item->GetItemID()] = item;
        int expected = 0;
        for (int i = 0; i < rows; ++i) {
            const bool listed = i % 11 != 0 && i % 7 != 5;
            expected += listed;
            auto it = byID.find(idOf(i));
            ASSERT_EQ(it != byID.end(), listed) << i;
            if (!listed)
                continue;
            const CLibraryItem* item = it->second;
            EXPECT_EQ(item->GetDownload(), m_downloads.at(urlOf(i)).get()) << i;
            EXPECT_EQ(item->GetFileName(), fileOf(i));
            EXPECT_EQ(item->GetFeedURL(), feed);
            EXPECT_EQ(item->GetFeedTitle(), "Large");
            EXPECT_EQ(item->GetItemTitle(), "Episode " + std::to_string(i));
            EXPECT_EQ(item->GetItemLink(), "http://large.example/item/" + std::to_string(i));
            EXPECT_EQ(item->GetDescription(), "<p>Show " + std::to_string(i) + "</p>");
            EXPECT_EQ(item->GetCategory(), "Talk");
            EXPECT_EQ(item->GetAuthor(), "Host " + std::to_string(i % 5));
            EXPECT_EQ(item->GetRating(), "r" + std::to_string(i));
            EXPECT_EQ(item->GetPubDate().GetTime(), (base + CTimeSpan(0, 0, i, 0)).GetTime());
            EXPECT_EQ(item->GetFlags(), i % 3 == 0 ? LIF_VIEWED : 0);
            const CMediaFileInfo info = item->GetMediaInfo();
            EXPECT_EQ(info.Duration, 60 + i);
            EXPECT_EQ(info.SizeX, i % 2 ? 0 : 640);
            EXPECT_EQ(info.SizeY, i % 2 ? 0 : 360);
            EXPECT_EQ(info.Bitrate, 128 + i % 7);
            EXPECT_EQ(info.Thumbnail.GetWidth(), i % 4 == 0 ? 8 : 0) << i;
            EXPECT_EQ(item->GetThumbnail() != nullptr, i % 4 == 0) << i;
        }
        EXPECT_EQ(items.size(), static_cast<size_t>(expected));
        if (c.many) {
            EXPECT_LT(batches, 10) << "the downloads are looked up together";
            for (const auto& [url, times] : asked)
                EXPECT_LE(times, url == urlOf(1) ? 2 : 1) << url;
        }
    }
}
