// A refresh of many channels along the program's whole road - channel manager, channel-loaded
// operation, download policy, downloads and library - into a real database and full-text index, with
// the channels served on 127.0.0.1. Refreshing channels whose documents have not changed writes no
// item, enclosure, download or library row and adds no index document; a changed item writes its own
// rows and nothing else. Triggers record every row written.
#include <map>
#include <set>

#include "DownloadFixture.h"
#include "channels/FeedLoadHandler.h"
#include "channels/FeedManager.h"
#include "channels/FeedUpdateInfo.h"
#include "support/FeedFixture.h"
#include "support/SqlExec.h"
#include "transfers/DownloadManager.h"
#include "transfers/DownloadPolicy.h"
#include "transfers/LibraryItem.h"
#include "transfers/LibraryManager.h"

using namespace quillet::test;

namespace {

constexpr int kChannels = 30;
constexpr int kItems = 12; // each with one enclosure

// The main window: counts the finished loads and frees what the messages carry.
class LoadCounter : public IMainWindowSink {
public:
    bool Post(unsigned message, WPARAM code, LPARAM lParam) override
    {
        if (message == WM_QLT_TASK_EVENT && code == NOTIFY_LIBRARY_ITEMS_ADDED)
            delete reinterpret_cast<std::vector<CLibraryItem*>*>(lParam); // the items stay the library's
        // A load that the shutdown cancels while it is queued or running posts its cancel too.
        if (message == WM_QLT_TASK_EVENT &&
            (code == NOTIFY_FEED_LOAD_STARTED || code == NOTIFY_FEED_LOAD_CANCELLED || code == NOTIFY_FEED_UPDATED))
            delete reinterpret_cast<CFeedUpdateInfo*>(lParam);
        if (message == WM_QLT_TASK_EVENT && code == NOTIFY_FEED_UPDATED) {
            std::lock_guard lock(m_lock);
            ++m_loaded;
            m_changed.notify_all();
        }
        return true;
    }
    LRESULT Send(unsigned message, WPARAM code, LPARAM lParam) override
    {
        if (message == WM_QLT_TASK_EVENT && code == NOTIFY_FEED_LOAD_QUEUED)
            delete reinterpret_cast<CFeedUpdateInfo*>(lParam);
        return 0;
    }
    bool WaitForLoads(int count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, Scaled(std::chrono::seconds(60)), [&] { return m_loaded >= count; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_loaded = 0;
};

class RepeatRefreshTest : public DownloadFixture {
protected:
    void SetUp() override
    {
        DownloadFixture::SetUp();
        auto database = std::make_unique<CQLTDatabase>(m_dbDir.str(), "plovertan");
        database->Open(false);
        m_app.SetDatabaseManager(std::move(database));
        m_app.GetSettings().m_appDataFolder = m_dbDir.str();
        m_loads = std::make_shared<LoadCounter>();
        SetMainWindowSink(m_loads);
        for (int i = 0; i < kChannels; ++i) {
            Serve(i, MakeRssChannel(Name(i), kItems));
            ExecSql(Db(), "INSERT INTO Feed (FeedURL, FeedLink, Flags) VALUES (?, ?, ?)", Url(i), Url(i),
                    static_cast<int32_t>(FEED_SUBSCRIBED));
        }
        RecordWrites();
        m_downloads.Initialize(Db());
        m_library.LoadItems(Db(), DEFAULT_LIBRARY_NAME);
        m_handler.SetDownloadPolicy(&m_policy);
        m_feeds.Initialize();
        m_feeds.SetLoadHandler(&m_handler);
    }
    void TearDown() override
    {
        m_feeds.Shutdown();
        m_downloads.Shutdown(Db());
        m_app.GetDatabaseManager()->Close();
        DownloadFixture::TearDown();
    }

    IBPP::Database Db() { return m_app.GetDatabaseManager()->GetDatabase(); }
    static std::string Name(int i) { return "channel" + std::to_string(i); }
    std::string Url(int i) { return m_server.Url("/" + Name(i) + ".xml"); }
    void Serve(int i, std::string body) { m_server.Serve("/" + Name(i) + ".xml", {.body = std::move(body), .contentType = "text/xml"}); }

    // One refresh of every channel, as the refresh thread asks for it; waits for all the loads.
    void Refresh()
    {
        m_feeds.RefreshAllFeeds(Db(), 0);
        ASSERT_TRUE(m_loads->WaitForLoads(m_loadsDone += kChannels));
    }
    int32_t Count(const std::string& sql) { return QueryValue<int32_t>(Db(), sql, -1); }
    int Indexed() { return m_app.GetDatabaseManager()->CountHits("Title:episode"); }

    // Every row written from now on, by table: (table, key). Made before the first store, so that the
    // statements the workers prepare and keep fire the triggers.
    void RecordWrites()
    {
        ExecSql(Db(), "CREATE TABLE RowWrite (TableName VARCHAR(20), RowKey VARCHAR(2000))");
        const struct {
            const char* table;
            const char* key;
        } tables[] = {{"Feed", "FeedURL"},       {"Item", "ItemID"},         {"Enclosure", "EnclosureID"},
                      {"Download", "DownloadURL"}, {"Library", "ItemID"}};
        for (const auto& t : tables)
            for (const char* row : {"NEW", "OLD"})
                ExecSql(Db(), std::string("CREATE TRIGGER ") + t.table + "Written" + row + " FOR " + t.table +
                                  (std::string(row) == "NEW" ? " AFTER INSERT OR UPDATE" : " AFTER DELETE") +
                                  " AS BEGIN INSERT INTO RowWrite VALUES ('" + t.table + "', " + row + "." + t.key +
                                  "); END");
    }
    // The rows written since the last call, by table.
    std::map<std::string, std::multiset<std::string>> TakeWrites()
    {
        std::map<std::string, std::multiset<std::string>> writes;
        IBPP::Database db = Db();
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        IBPP::Statement st = NewStatement(db, tr);
        st->Execute("SELECT TableName, RowKey FROM RowWrite");
        std::string table, key;
        while (st->Fetch()) {
            st->Get(1, table);
            st->Get(2, key);
            writes[table].insert(key);
        }
        NewStatement(db, tr)->Execute("DELETE FROM RowWrite");
        tr->Commit();
        return writes;
    }

    CDownloadManager m_downloads;
    CLibraryManager m_library{[this](const IBPP::Database& db, const std::string& url) {
        return m_downloads.LookupDownload(db, url, true);
    }};
    CDownloadPolicy m_policy{m_downloads, m_library};
    CFeedManager m_feeds{nullptr};
    CFeedLoadHandler m_handler{m_feeds};
    std::shared_ptr<LoadCounter> m_loads;
    int m_loadsDone = 0;
};

TEST_F(RepeatRefreshTest, UnchangedChannelsWriteNoRowAndNoIndexDocument)
{
    Refresh();
    const int32_t all = kChannels * kItems;
    ASSERT_EQ(Count("SELECT COUNT(*) FROM Item"), all);
    ASSERT_EQ(Count("SELECT COUNT(*) FROM Enclosure"), all);
    ASSERT_EQ(Count("SELECT COUNT(*) FROM Download"), all);
    ASSERT_EQ(Count("SELECT COUNT(*) FROM Library"), all) << "every enclosure's file is a library item";
    ASSERT_EQ(Indexed(), all);
    EXPECT_EQ(TakeWrites()["Item"].size(), static_cast<size_t>(all));

    Refresh();
    auto writes = TakeWrites();
    for (const char* table : {"Item", "Enclosure", "Download", "Library"})
        EXPECT_EQ(writes[table].size(), 0u) << table << " rows written by a refresh that changed nothing";
    // The channel's row takes the time of each refresh, which the new-items list is counted from.
    EXPECT_EQ(writes["Feed"].size(), static_cast<size_t>(kChannels));
    EXPECT_EQ(Indexed(), all) << "index documents added for items stored before";

    // One item of one channel gets a new title, and the channel one more item: just their rows.
    std::string body = MakeRssChannel(Name(7), kItems + 1);
    const std::string old = "<title>Episode 3 of channel7</title>";
    body.replace(body.find(old), old.size(), "<title>Episode 3 of channel7, retitled</title>");
    Serve(7, body);
    Refresh();
    writes = TakeWrites();
    const std::string newItem = Name(7) + "-item-" + std::to_string(kItems);
    EXPECT_EQ(writes["Item"], (std::multiset<std::string>{MakeItemID(Url(7), Name(7) + "-item-3"),
                                                          MakeItemID(Url(7), newItem)}));
    const std::string media = "http://media.example.org/" + Name(7) + "/" + std::to_string(kItems) + ".mp3";
    EXPECT_EQ(writes["Enclosure"], (std::multiset<std::string>{MakeEnclosureID(newItem, media)}));
    EXPECT_EQ(writes["Download"], (std::multiset<std::string>{media}));
    EXPECT_EQ(writes["Library"].size(), 1u);
    EXPECT_EQ(Indexed(), all + 1); // the new item; the retitled one keeps its first document
    EXPECT_EQ(m_app.GetDatabaseManager()->CountHits("retitled"), 0);
}

// The channels answer 304 to a request that repeats the validators of their last answer: a repeat
// refresh sends them, stores no item and still stamps each channel's row; a channel that changed
// meanwhile is stored whole; the validators are read from the database (they outlive the program's
// run); a removed channel forgets them.
TEST_F(RepeatRefreshTest, ConditionalRequestsOfUnchangedChannelsStoreNothing)
{
    auto serve = [&](int i, const std::string& version, std::string body) {
        m_server.Serve("/" + Name(i) + ".xml", {.body = std::move(body), .contentType = "text/xml",
                                                .lastModified = "Mon, 01 Jan 2024 00:00:0" + version + " GMT",
                                                .etag = "\"" + Name(i) + "-" + version + "\""});
    };
    for (int i = 0; i < kChannels; ++i)
        serve(i, "1", MakeRssChannel(Name(i), kItems));
    auto conditional = [&](int i) {
        const RecordedRequest request = m_server.LastRequest("/" + Name(i) + ".xml");
        return request.Header("If-None-Match") + " | " + request.Header("If-Modified-Since");
    };
    auto counts = [&](int i) {
        std::lock_guard lock(m_feeds.GetLock());
        const CFeed* feed = m_feeds.FindFeed(Url(i));
        return feed ? std::to_string(feed->ItemCount) + "/" + std::to_string(feed->UnreadItemCount) : "none";
    };

    Refresh();
    EXPECT_EQ(conditional(0), " | ");
    EXPECT_EQ(QueryValue<std::string>(Db(), "SELECT ETag FROM Feed WHERE FeedURL = ?", "", Url(0)), "\"channel0-1\"");
    TakeWrites();

    Refresh();
    for (int i : {0, 12, kChannels - 1})
        EXPECT_EQ(conditional(i), "\"" + Name(i) + "-1\" | Mon, 01 Jan 2024 00:00:01 GMT");
    auto writes = TakeWrites();
    for (const char* table : {"Item", "Enclosure", "Download", "Library"})
        EXPECT_EQ(writes[table].size(), 0u) << table << " rows written for channels answered 304";
    EXPECT_EQ(writes["Feed"].size(), static_cast<size_t>(kChannels)) << "each channel's refresh time";
    EXPECT_EQ(counts(3), std::to_string(kItems) + "/" + std::to_string(kItems));
    EXPECT_EQ(QueryValue<int32_t>(Db(), "SELECT COUNT(*) FROM Feed WHERE BIN_AND(Flags, ?) <> 0", -1, static_cast<int32_t>(FEED_ERROR)), 0) << "no channel shows an error";

    // Channel 7 changed: fetched whole after its 304, its new item stored, its new validators kept.
    serve(7, "2", MakeRssChannel(Name(7), kItems + 1));
    Refresh();
    writes = TakeWrites();
    EXPECT_EQ(writes["Item"], (std::multiset<std::string>{MakeItemID(Url(7), Name(7) + "-item-" + std::to_string(kItems))}));
    EXPECT_EQ(counts(7), std::to_string(kItems + 1) + "/" + std::to_string(kItems + 1));
    EXPECT_EQ(QueryValue<std::string>(Db(), "SELECT ETag FROM Feed WHERE FeedURL = ?", "", Url(7)), "\"channel7-2\"");

    // The database closed and opened again, as by a new run: the validators are still sent.
    m_app.GetDatabaseManager()->Close();
    m_app.GetDatabaseManager()->Open(false);
    m_server.ClearRequests();
    Refresh();
    EXPECT_EQ(conditional(7), "\"channel7-2\" | Mon, 01 Jan 2024 00:00:02 GMT");
    EXPECT_EQ(TakeWrites()["Item"].size(), 0u);

    // A removed channel, subscribed again, is fetched whole.
    m_feeds.RemoveFeed(Db(), Url(5));
    EXPECT_EQ(QueryValue<std::string>(Db(), "SELECT COALESCE(ETag, 'none') FROM Feed WHERE FeedURL = ?", "", Url(5)), "none");
    m_feeds.RefreshFeed(Db(), Url(5), 0);
    ASSERT_TRUE(m_loads->WaitForLoads(++m_loadsDone));
    EXPECT_EQ(conditional(5), " | ");
}

} // namespace
