// The enclosure download policy over a real database, a real download manager and a loopback server:
// newest item first, the download limit, removed files, the size limit of scheduled downloads, the
// modes, files already on disk, and what is posted to the main window.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "DownloadFixture.h"
#include "support/SqlExec.h"
#include "core/Sha1Digest.h"
#include "transfers/DownloadManager.h"
#include "transfers/DownloadPolicy.h"
#include "transfers/HTTPDownload.h"
#include "transfers/LibraryManager.h"

using namespace quillet::test;

namespace {

constexpr const char* kFeed = "http://shows.example/feed";

struct Enclosure {
    std::string guid;
    int day;               // publication day in January 2026: larger is newer; 0 for an undated item
    int64_t length = 1000; // stored content length
    std::string feed = kFeed;
};

class DownloadPolicyTest : public DownloadFixture {
protected:
    void SetUp() override
    {
        DownloadFixture::SetUp();
        Restart();
    }
    void TearDown() override
    {
        m_engine->manager.Shutdown(Db());
        m_engine.reset();
        DownloadFixture::TearDown();
    }

    // The program's transfer side: a download manager, the library and the policy over them.
    struct Engine {
        CDownloadManager manager;
        CLibraryManager library{[this](const IBPP::Database& db, const std::string& url) {
            return manager.LookupDownload(db, url, true);
        }};
        CDownloadPolicy policy{manager, library};
    };
    // A new start with no downloads, files or library rows.
    void Restart()
    {
        if (m_engine)
            m_engine->manager.Shutdown(Db());
        m_engine.reset();
        for (const char* folder : {"Videos", "Data"}) {
            std::filesystem::remove_all(m_media / folder);
            std::filesystem::create_directories(m_media / folder);
        }
        IBPP::Database db = Db();
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        NewStatement(db, tr)->ExecuteImmediate("DELETE FROM Download");
        NewStatement(db, tr)->ExecuteImmediate("DELETE FROM Library");
        tr->Commit();
        m_engine = std::make_unique<Engine>();
        m_engine->manager.Initialize(Db());
        m_recorder->Clear();
        m_recorder->ClearArrays();
    }
    IBPP::Database Db() { return Database().GetDatabase(); }

    std::string Url(const std::string& guid) { return m_server.Url("/media/" + guid + ".mp4"); }

    // Stores the channels' items and their enclosures (one each, served by the loopback server).
    void Store(const std::vector<Enclosure>& enclosures)
    {
        IBPP::Database db = Db();
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        IBPP::Statement st = NewStatement(db, tr);
        std::set<std::string> feeds;
        for (const Enclosure& e : enclosures) {
            if (feeds.insert(e.feed).second) {
                st->Prepare("INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES(?, ?, 'Shows')");
                st->Set(1, e.feed);
                st->Set(2, e.feed);
                st->Execute();
            }
            char date[32];
            std::snprintf(date, sizeof date, "'2026-01-%02d 12:00:00'", e.day);
            st->Prepare(std::string("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, PubDate) "
                                    "VALUES(?, ?, ?, 'http://shows.example/item', 'Episode', ") +
                        (e.day > 0 ? date : "NULL") + ")");
            st->Set(1, MakeItemID(e.feed, e.guid));
            st->Set(2, e.feed);
            st->Set(3, e.guid);
            st->Execute();
            if (e.length < 0)
                continue; // an item without enclosure
            st->Prepare("INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType, "
                        "ContentLength) VALUES(?, ?, ?, ?, 'video/mp4', ?)");
            st->Set(1, MakeEnclosureID(e.guid, Url(e.guid)));
            st->Set(2, e.feed);
            st->Set(3, e.guid);
            st->Set(4, Url(e.guid));
            st->Set(5, e.length);
            st->Execute();
            m_server.Serve("/media/" + e.guid + ".mp4", {.body = Bytes(2000), .contentType = "video/mp4"});
        }
        tr->Commit();
    }

    // The user removed the library item of this enclosure.
    void MarkRemoved(const std::string& guid)
    {
        IBPP::Database db = Db();
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        IBPP::Statement st = NewStatement(db, tr);
        st->Prepare("INSERT INTO Library (ItemID, LibraryName, FileName, ItemGUID, EnclosureURL, Flags) "
                    "VALUES(?, 'My Library', '/gone.mp4', ?, ?, 6)");
        st->Set(1, MakeLibraryItemID(DEFAULT_LIBRARY_NAME, guid, Url(guid), "/gone.mp4"));
        st->Set(2, guid);
        st->Set(3, Url(guid));
        st->Execute();
        tr->Commit();
    }

    // The events of one kind, as the GUIDs of their downloads, in posting order.
    std::vector<std::string> Guids(unsigned code)
    {
        std::vector<std::string> guids;
        std::vector<CDownload*> all;
        m_engine->manager.GetAllDownloads(all);
        for (CDownload* d : all)
            if (m_recorder->Count(code, d) > 0) {
                std::string url = d->GetURL();
                size_t slash = url.rfind('/');
                guids.push_back(url.substr(slash + 1, url.size() - slash - 5));
            }
        return guids;
    }
    bool HasDownload(const std::string& guid)
    {
        std::vector<CDownload*> all;
        m_engine->manager.GetAllDownloads(all);
        for (CDownload* d : all)
            if (d->GetURL() == Url(guid))
                return true;
        return false;
    }
    void Run(int mode) { m_engine->policy.UpdateLibraryItems(Db(), kFeed, mode); }
    // The state stored in the Download row of the enclosure; -1 without a row.
    int32_t StoredFlags(const std::string& guid)
    {
        return QueryValue<int32_t>(Db(), "SELECT Flags FROM Download WHERE DownloadURL = ?", -1, Url(guid));
    }
    // The GUIDs of the items of the posted library arrays, in order. A walk posts its items in one
    // array, never an empty one.
    std::vector<std::string> PostedGuids()
    {
        std::vector<std::string> guids;
        for (const auto& array : m_recorder->Arrays()) {
            EXPECT_FALSE(array.empty());
            for (const CLibraryItem* item : array)
                guids.push_back(item->GetItemGUID());
        }
        return guids;
    }

    std::unique_ptr<Engine> m_engine;
};

// The limit counts queued downloads, newest item first; the order is that of the items' dates (an
// undated item last), and a GUID that also names a newer item of another channel neither repeats nor
// moves its enclosure.
TEST_F(DownloadPolicyTest, NewestFirstUpToTheLimit)
{
    struct Case {
        int limit;
        std::vector<std::string> examined; // posting order
    };
    const Case cases[] = {
        {-1, {"d", "b", "c", "a", "u"}},
        {0, {}},
        {2, {"d", "b"}},
    };
    Store({{"a", 1}, {"u", 0}, {"b", 3}, {"c", 2}, {"d", 4}, {"c", 9, -1, "http://other.example/feed"}});
    for (const Case& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        Restart();
        m_app.GetSettings().SetInt("FeedDownloadLimit", c.limit);
        Run(3);
        EXPECT_EQ(PostedGuids(), c.examined);
        EXPECT_EQ(m_recorder->Arrays().size(), c.examined.empty() ? 0u : 1u) << "one message for the walk";
        auto queued = Guids(NOTIFY_DOWNLOAD_QUEUED);
        EXPECT_EQ(std::set<std::string>(queued.begin(), queued.end()),
                  std::set<std::string>(c.examined.begin(), c.examined.end()));
        for (const char* guid : {"a", "b", "c", "d", "u"})
            EXPECT_EQ(HasDownload(guid), std::count(c.examined.begin(), c.examined.end(), guid) > 0) << guid;
    }
}

// Limit 2, queueing: the newest enclosure's file is already on disk (it becomes a library item and
// does not count), the second was removed by the user (skipped), the third and fourth are queued and
// the fifth is not looked at.
TEST_F(DownloadPolicyTest, CompleteFilesAndRemovedEnclosures)
{
    Store({{"e1", 5}, {"e2", 4}, {"e3", 3}, {"e4", 2}, {"e5", 1}});
    MarkRemoved("e2");
    auto* first = dynamic_cast<CHTTPDownload*>(m_engine->manager.LookupDownload(Db(), Url("e1"), true));
    ASSERT_NE(first, nullptr);
    {
        std::filesystem::create_directories(std::filesystem::path(first->GetTargetPath()).parent_path());
        std::ofstream(first->GetTargetPath()) << Bytes(1000);
    }
    m_app.GetSettings().SetInt("FeedDownloadLimit", 2);
    Run(3);

    EXPECT_EQ(PostedGuids(), (std::vector<std::string>{"e1", "e3", "e4"}));
    EXPECT_EQ(first->GetStateValue(), DS_COMPLETE);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_QUEUED, first), 0);
    auto queued = Guids(NOTIFY_DOWNLOAD_QUEUED);
    EXPECT_EQ(std::set<std::string>(queued.begin(), queued.end()), (std::set<std::string>{"e3", "e4"}));
    EXPECT_FALSE(HasDownload("e2"));
    EXPECT_FALSE(HasDownload("e5"));

    // The file on disk is a library item with its row.
    std::vector<CLibraryItem*> items;
    ASSERT_TRUE(m_engine->library.GetItemsByEnclosure("e1", Url("e1"), items));
    EXPECT_EQ(items[0]->GetFileName(), first->GetTargetPath());
    EXPECT_NE(StoredFlags("e1"), -1) << "the download's row";
}

// A walk that only records looks at its new downloads' files before it returns - as the transfer
// thread's pass would, up to a second later -: a missing file says not on disk, a file already there
// complete, and neither is polled again. Their rows stay as the walk wrote them, before the look.
TEST_F(DownloadPolicyTest, NewDownloadsAreSettledWhenTheWalkEnds)
{
    Store({{"n1", 2}, {"n2", 1}});
    auto* present = dynamic_cast<CHTTPDownload*>(m_engine->manager.LookupDownload(Db(), Url("n2"), true));
    ASSERT_NE(present, nullptr);
    {
        std::filesystem::create_directories(std::filesystem::path(present->GetTargetPath()).parent_path());
        std::ofstream(present->GetTargetPath()) << Bytes(1000);
    }
    Run(1);

    auto stateOf = [&](const std::string& guid) {
        std::vector<CDownload*> all;
        m_engine->manager.GetAllDownloads(all);
        for (CDownload* d : all)
            if (d->GetURL() == Url(guid))
                return d->GetStateValue();
        return -1;
    };
    EXPECT_EQ(stateOf("n1"), DS_NOT_ON_DISK);
    EXPECT_EQ(stateOf("n2"), DS_COMPLETE);
    EXPECT_EQ(StoredFlags("n1"), DS_NONE) << "the row is written as the download was made";
}

// Mode 2 schedules within the size limit, mode 3 queues whatever the size, other modes only record.
TEST_F(DownloadPolicyTest, ModesAndTheSizeLimit)
{
    struct Case {
        int mode;
        int limitSize;
        std::set<std::string> scheduled, queued;
    };
    const Case cases[] = {
        {2, 1, {"small", "exact"}, {}},
        {2, 0, {"small", "exact", "big"}, {}},
        {3, 1, {}, {"small", "exact", "big"}},
        {1, 1, {}, {}},
        {0, 1, {}, {}},
    };
    // With the default 100 MB: exactly 100 MB passes, one byte more does not.
    Store({{"small", 3, 1000}, {"exact", 2, 104857600}, {"big", 1, 104857601}});
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " size limit " + std::to_string(c.limitSize));
        Restart();
        m_app.GetSettings().SetInt("LimitMaxEnclosureSize", c.limitSize);
        m_app.GetSettings().SetInt("FeedDownloadLimit", 2);
        Run(c.mode);
        auto scheduled = Guids(NOTIFY_DOWNLOAD_SCHEDULED);
        auto queued = Guids(NOTIFY_DOWNLOAD_QUEUED);
        // FeedDownloadLimit 2 stops after two counted enclosures (here the first two in every mode
        // that counts).
        std::set<std::string> expectScheduled, expectQueued;
        for (const char* g : {"small", "exact", "big"}) {
            if (c.scheduled.count(g) && expectScheduled.size() < 2)
                expectScheduled.insert(g);
            if (c.queued.count(g) && expectQueued.size() < 2)
                expectQueued.insert(g);
        }
        EXPECT_EQ(std::set<std::string>(scheduled.begin(), scheduled.end()), expectScheduled);
        EXPECT_EQ(std::set<std::string>(queued.begin(), queued.end()), expectQueued);
        if (c.mode < 2) {
            // Every enclosure is recorded: its download, and its library item (an HTTP download
            // knows its file from the start).
            EXPECT_EQ(PostedGuids(), (std::vector<std::string>{"small", "exact", "big"}));
        }
    }
}

// The limit counts the enclosures that a mode schedules or queues, those over the size limit too:
// the size limit only decides whether a counted enclosure is scheduled. Newest first: a small, a big,
// a small, a big and a small enclosure.
TEST_F(DownloadPolicyTest, EnclosuresOverTheSizeLimitCount)
{
    struct Case {
        int mode;
        int downloadLimit;
        int limitSize;
        std::vector<std::string> examined; // posting order
        std::set<std::string> scheduled, queued;
    };
    const Case cases[] = {
        {2, 2, 1, {"s1", "b1"}, {"s1"}, {}},
        {2, 3, 1, {"s1", "b1", "s2"}, {"s1", "s2"}, {}},
        {2, -1, 1, {"s1", "b1", "s2", "b2", "s3"}, {"s1", "s2", "s3"}, {}},
        {2, 2, 0, {"s1", "b1"}, {"s1", "b1"}, {}},
        {3, 2, 1, {"s1", "b1"}, {}, {"s1", "b1"}},
        {1, 2, 1, {"s1", "b1", "s2", "b2", "s3"}, {}, {}},
    };
    const int64_t big = 104857601; // one byte over the default 100 MB
    Store({{"s1", 5}, {"b1", 4, big}, {"s2", 3}, {"b2", 2, big}, {"s3", 1}});
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " limit " + std::to_string(c.downloadLimit) + " size limit " +
                     std::to_string(c.limitSize));
        Restart();
        m_app.GetSettings().SetInt("LimitMaxEnclosureSize", c.limitSize);
        m_app.GetSettings().SetInt("FeedDownloadLimit", c.downloadLimit);
        Run(c.mode);
        EXPECT_EQ(PostedGuids(), c.examined);
        auto scheduled = Guids(NOTIFY_DOWNLOAD_SCHEDULED);
        auto queued = Guids(NOTIFY_DOWNLOAD_QUEUED);
        EXPECT_EQ(std::set<std::string>(scheduled.begin(), scheduled.end()), c.scheduled);
        EXPECT_EQ(std::set<std::string>(queued.begin(), queued.end()), c.queued);
    }
}

// The removed mark is the enclosure's library row, whichever item of whichever channel named it; a
// library row without the mark does not skip.
TEST_F(DownloadPolicyTest, RemovedEnclosureWhicheverItemNamedIt)
{
    Store({{"kept", 3}, {"gone", 2}, {"viewed", 1}});
    // The channel's walk, and the walk of listed items that "Download All" of a search or tag makes.
    const std::vector<std::pair<const char*, std::function<void()>>> walks = {
        {"channel", [&] { Run(3); }},
        {"listed items",
         [&] {
             m_engine->policy.UpdateItemsLibraryItems(Db(), {{kFeed, "kept"}, {kFeed, "gone"}, {kFeed, "viewed"}}, 3);
         }},
    };
    for (const auto& [what, walk] : walks) {
        SCOPED_TRACE(what);
        Restart();
        MarkRemoved("gone");
        // The removed row of "gone" names another item; "viewed" has a row that is only viewed.
        IBPP::Database db = Db();
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        IBPP::Statement st = NewStatement(db, tr);
        st->Prepare("UPDATE Library SET ItemGUID = 'another item' WHERE EnclosureURL = ?");
        st->Set(1, Url("gone"));
        st->Execute();
        st->Prepare("INSERT INTO Library (ItemID, LibraryName, FileName, ItemGUID, EnclosureURL, Flags) "
                    "VALUES(?, 'My Library', '/seen.mp4', 'viewed', ?, 2)");
        st->Set(1, MakeLibraryItemID(DEFAULT_LIBRARY_NAME, "viewed", Url("viewed"), "/seen.mp4"));
        st->Set(2, Url("viewed"));
        st->Execute();
        tr->Commit();
        walk();
        EXPECT_EQ(PostedGuids(), (std::vector<std::string>{"kept", "viewed"}));
        EXPECT_FALSE(HasDownload("gone"));
    }
}

// One channel's enclosures share one write transaction: an enclosure in the middle whose Download
// row or Library row the database refuses leaves every other enclosure's rows stored, and only its own
// missing.
TEST_F(DownloadPolicyTest, AFailingEnclosureLeavesTheOthersStored)
{
    struct Case {
        const char* table;
        std::vector<std::string> examined; // posting order
        std::set<std::string> downloadRows, libraryRows;
    };
    const Case cases[] = {
        {"Download", {"e1", "e2", "e4", "e5"}, {"e1", "e2", "e4", "e5"}, {"e1", "e2", "e4", "e5"}},
        {"Library", {"e1", "e2", "e3", "e4", "e5"}, {"e1", "e2", "e3", "e4", "e5"}, {"e1", "e2", "e4", "e5"}},
    };
    Store({{"e1", 5}, {"e2", 4}, {"e3", 3}, {"e4", 2}, {"e5", 1}});
    auto exec = [&](const std::string& sql) {
        IBPP::Database db = Db();
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        NewStatement(db, tr)->ExecuteImmediate(sql);
        tr->Commit();
    };
    auto rows = [&](const std::string& sql) {
        std::set<std::string> guids;
        IBPP::Database db = Db();
        IBPP::Transaction tr = NewReadTransaction(db);
        tr->Start();
        IBPP::Statement st = NewStatement(db, tr);
        st->Execute(sql);
        while (st->Fetch()) {
            std::string url;
            st->Get(1, url);
            size_t slash = url.rfind('/');
            guids.insert(url.substr(slash + 1, url.size() - slash - 5));
        }
        tr->Commit();
        return guids;
    };
    exec("CREATE EXCEPTION RefusedRow 'refused'");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        Restart();
        const std::string column = std::string(c.table) == "Download" ? "DownloadURL" : "EnclosureURL";
        exec(std::string("CREATE TRIGGER RefuseThird FOR ") + c.table + " BEFORE INSERT AS BEGIN IF (NEW." + column +
             " = '" + Url("e3") + "') THEN EXCEPTION RefusedRow; END");
        Run(1);
        exec("DROP TRIGGER RefuseThird");
        EXPECT_EQ(PostedGuids(), c.examined);
        EXPECT_EQ(rows("SELECT DownloadURL FROM Download"), c.downloadRows);
        EXPECT_EQ(rows("SELECT EnclosureURL FROM Library"), c.libraryRows);
    }
}

// A new library item takes its channel item's and channel's facts: the same as an item made by
// reading them for its enclosure, in a walk that only records and in one whose queued downloads
// commit between enclosures.
TEST_F(DownloadPolicyTest, NewLibraryItemsCarryTheirChannelItem)
{
    Store({{"e1", 3}, {"e2", 0}, {"e3", 1}});
    ExecSql(Db(), "UPDATE Feed SET Title = 'Late Shows', Rating = 'adult' WHERE FeedURL = ?", std::string(kFeed));
    ExecSql(Db(), "UPDATE Item SET Title = 'Episode ' || ItemGUID, Link = 'http://shows.example/' || ItemGUID, "
                  "Description = 'About ' || ItemGUID, Category = 'Talk', Author = 'Host of ' || ItemGUID");
    for (int mode : {1, 3}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Restart();
        m_app.GetSettings().SetInt("FeedDownloadLimit", -1);
        Run(mode);
        EXPECT_EQ(PostedGuids(), (std::vector<std::string>{"e1", "e3", "e2"}));
        IBPP::Database db = Db();
        IBPP::Transaction tr = NewReadTransaction(db);
        tr->Start();
        for (const char* guid : {"e1", "e2", "e3"}) {
            SCOPED_TRACE(guid);
            std::vector<CLibraryItem*> items;
            ASSERT_TRUE(m_engine->library.GetItemsByEnclosure(guid, Url(guid), items));
            const CLibraryItem& made = *items[0];
            std::unique_ptr<CLibraryItem> read(m_engine->library.CreateItem(
                db, tr, made.GetDownload(), DEFAULT_LIBRARY_NAME, guid, made.GetFileName()));
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(made.GetFeedURL(), read->GetFeedURL());
            EXPECT_EQ(made.GetFeedTitle(), "Late Shows");
            EXPECT_EQ(made.GetFeedTitle(), read->GetFeedTitle());
            EXPECT_EQ(made.GetRating(), read->GetRating());
            EXPECT_EQ(made.GetItemLink(), read->GetItemLink());
            EXPECT_EQ(made.GetItemTitle(), "Episode " + std::string(guid));
            EXPECT_EQ(made.GetItemTitle(), read->GetItemTitle());
            EXPECT_EQ(made.GetDescription(), "About " + std::string(guid));
            EXPECT_EQ(made.GetDescription(), read->GetDescription());
            EXPECT_EQ(made.GetCategory(), read->GetCategory());
            EXPECT_EQ(made.GetAuthor(), read->GetAuthor());
            EXPECT_EQ(made.GetPubDate(), read->GetPubDate());
            EXPECT_EQ(made.GetDownload()->GetContentType(), "video/mp4");
            if (mode == 1) { // (a queued download learns its length from its transfer)
                EXPECT_EQ(made.GetDownload()->GetContentLength(), 1000);
            }
        }
        tr->Commit();
    }
}

// Download and Library rows that the table holds but the managers have not listed (written after
// they loaded) are written over by the walk, keeping what a save keeps: the sync times and the
// viewed count.
TEST_F(DownloadPolicyTest, RowsTheManagersDidNotListAreWrittenOver)
{
    Store({{"e1", 2}, {"e2", 1}});
    Run(1);
    std::vector<CLibraryItem*> items;
    ASSERT_TRUE(m_engine->library.GetItemsByEnclosure("e1", Url("e1"), items));
    const std::string path = items[0]->GetFileName();
    Restart();
    ExecSql(Db(),
            "INSERT INTO Download (DownloadURL, ContentType, ContentLength, Flags, LastSyncTime) "
            "VALUES(?, 'text/plain', 5, 0, '2026-02-01 10:00:00')",
            Url("e1"));
    ExecSql(Db(),
            "INSERT INTO Library (ItemID, LibraryName, FileName, ItemGUID, EnclosureURL, ContentLength, ViewedCount, "
            "Flags, LastSyncTime) VALUES(?, 'My Library', ?, 'e1', ?, 5, 4, 0, '2026-02-01 10:00:00')",
            MakeLibraryItemID(DEFAULT_LIBRARY_NAME, "e1", Url("e1"), path), path, Url("e1"));
    Run(1);
    EXPECT_EQ(PostedGuids(), (std::vector<std::string>{"e1", "e2"}));
    EXPECT_EQ(QueryValue<std::string>(Db(),
                                      "SELECT ContentType || ' ' || ContentLength || ' ' || "
                                      "CAST(LastSyncTime AS VARCHAR(24)) FROM Download WHERE DownloadURL = ?",
                                      "", Url("e1")),
              "video/mp4 1000 2026-02-01 10:00:00.0000");
    EXPECT_EQ(QueryValue<std::string>(Db(),
                                      "SELECT ContentLength || ' ' || ViewedCount || ' ' || "
                                      "CAST(LastSyncTime AS VARCHAR(24)) FROM Library WHERE EnclosureURL = ?",
                                      "", Url("e1")),
              "1000 4 2026-02-01 10:00:00.0000");
    EXPECT_EQ(QueryValue<int32_t>(Db(), "SELECT COUNT(*) FROM Library", 0), 2);
}

} // namespace

namespace {

// Clean-up of the library cancels the purged items' downloads through the download manager: one that
// waits in the pool's queue leaves it, so queueing it again later cannot run it twice.
TEST_F(DownloadPolicyTest, CleanupTakesAQueuedDownloadOffTheQueue)
{
    m_app.GetSettings().SetInt("MaxDownloads", 1);
    Restart();
    Store({{"stuck", 5}, {"waiting", 4}});
    m_server.Serve("/media/stuck.mp4", {.body = Bytes(100000), .contentType = "video/mp4", .stallAfter = 100});
    Run(3);
    CDownload* stuck = m_engine->manager.LookupDownload(Db(), Url("stuck"), false);
    CDownload* waiting = m_engine->manager.LookupDownload(Db(), Url("waiting"), false);
    ASSERT_TRUE(stuck && waiting);
    ASSERT_TRUE(WaitForState(stuck, DS_DOWNLOADING));
    ASSERT_EQ(m_engine->manager.GetTaskPool().GetQueueLength(), 1u);

    std::vector<CLibraryItem*> purged;
    m_engine->library.PurgeItems(Db(), false, false, 30, purged); // the items are months old
    EXPECT_EQ(purged.size(), 2u);
    for (CLibraryItem* item : purged)
        delete item;
    EXPECT_EQ(m_engine->manager.GetTaskPool().GetQueueLength(), 0u);
    EXPECT_EQ(waiting->GetStateValue(), DS_CANCELLED);
}

} // namespace
