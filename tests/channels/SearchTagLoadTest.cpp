// Search and tag loads against a real database with its full-text index and the loopback server: the
// web search URL, a web and a local search stored, tag pages stored as Tag rows and a channel, and
// refresh-all-tags and its modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "ChannelTestDatabase.h"
#include "LoadEventSink.h"
#include "channels/FeedLoadHandler.h"
#include "channels/FeedManager.h"
#include "channels/FeedUpdateInfo.h"
#include "channels/FeedsDoc.h"
#include "channels/SearchLoadTask.h"
#include "channels/TagLoadTask.h"
#include "core/ErrorReport.h"
#include "services/QLTWebService.h"
#include "support/FeedFixture.h"
#include "support/HttpTestServer.h"
#include "support/ScopedProfile.h"
#include "support/SqlExec.h"

using namespace quillet::test;

namespace {

// Each test gets its own database, loopback server, manager and handler. Loads report through the
// sink, so a test starts one, waits for the closing notification, and only then reads the tables.
class SearchTagLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink goes in before the manager starts, so no event of a load can be missed.
        sink = LoadEventSink::Install();
        manager.Initialize();
        manager.SetLoadHandler(&handler);
    }
    void TearDown() override
    {
        // The manager shuts down first, so that a notification sent meanwhile still finds the sink
        // in place.
        manager.Shutdown();
        LoadEventSink::Uninstall();
    }

    // The codes of the events, in arrival order.
    std::vector<WPARAM> Codes()
    {
        // Events of every message kind are taken, so an unexpected message box would also break
        // the exact lists the tests compare.
        std::vector<WPARAM> codes;
        for (const LoadEvent& e : sink->Events())
            codes.push_back(e.code);
        return codes;
    }
    // One column of the rows a query returns, sorted.
    std::vector<std::string> Strings(const std::string& sql, const std::string& param)
    {
        // The queries carry no ORDER BY, so the row order is open. Sorting makes the result
        // comparable, and an expected list must be sorted too.
        std::vector<std::string> out = QueryColumn(data.Db(), sql, param);
        std::sort(out.begin(), out.end());
        return out;
    }
    // The first column of the first row a query returns; -1 without a row.
    int32_t Number(const std::string& sql, const std::string& param)
    {
        return QueryValue<int32_t>(data.Db(), sql, -1, param);
    }
    uint32_t FeedFlags(const std::string& url)
    {
        return static_cast<uint32_t>(Number("SELECT Flags FROM Feed WHERE FeedURL = ?", url));
    }
    // The tests compare this value whole, so a missing row, read as -1, cannot pass for a set of
    // flags.
    int SearchFlags(const std::string& url) { return Number("SELECT Flags FROM Search WHERE SearchURL = ?", url); }

    // Declared first, so it is built before the other members and destroyed after them.
    ScopedConfiguration configuration; // the search settings a test changes
    ChannelTestDatabase data;
    HttpTestServer server;
    std::shared_ptr<LoadEventSink> sink;
    CFeedManager manager{nullptr};
    // Takes the manager by reference and so must be declared after it. It is also destroyed before
    // the manager, which was given its address in SetUp; TearDown therefore shuts the manager down
    // while both exist.
    CFeedLoadHandler handler{manager};
};

TEST_F(SearchTagLoadTest, WebSearchURLIsBuiltFromTheSettingsEachTime)
{
    CQLTSettings& settings = data.app.GetSettings();
    // The address comes from the settings, while the application id, the count of 50 and the adult
    // flag of 0 are spelled out. This pins the defaults of those three.
    const std::string base = settings.GetString("VideoSearchServiceURL") + "?appid=plumwicket";
    EXPECT_EQ(MakeWebSearchURL("cats"), base + "&query=cats&results=50&adult_ok=0");

    settings.SetString("VideoSearchServiceURL", "http://search.example/VideoSearchService/rss/videoSearch.xml");
    settings.SetString("VideoSearchAppID", "abc");
    settings.SetInt("SearchResultCount", 10);
    settings.SetInt("SearchAdultContent", 1);
    // The changed settings show up without any reload. In the query a space becomes a plus and the
    // ampersand %26; a bare ampersand would end the query parameter after "cats ".
    EXPECT_EQ(MakeWebSearchURL("cats & dogs"), "http://search.example/VideoSearchService/rss/videoSearch.xml"
                                                "?appid=abc&query=cats+%26+dogs&results=10&adult_ok=1");
}

TEST_F(SearchTagLoadTest, TagURLNamesTheUsersTagPageAndGivesTheTagBack)
{
    const std::string url = CQLTWebService::GetTagURL("rock & roll");
    const std::string page = data.app.GetSettings().GetUserURL() + "/" + data.app.GetUserID() + "/tags/";
    EXPECT_EQ(url, page + "rock+%26+roll");
    // The label is worked out from the URL alone: the last path segment "rock+%26+roll" is decoded
    // back to "rock & roll". Encoding and decoding must stay a matching pair.
    EXPECT_EQ(CTagFeed(url).GetTagLabel(), "rock & roll");
}

TEST_F(SearchTagLoadTest, WebSearchStoresItsRowAndResultsAndAFailedStoreKeepsThem)
{
    const std::string path = "/VideoSearchService/rss/videoSearch.xml";
    server.Serve(path, {.body = MakeRssChannel("jazz", 3), .contentType = "text/xml"});
    // Must come before MakeWebSearchURL, which reads the service address at the moment of the
    // call.
    data.app.GetSettings().SetString("VideoSearchServiceURL", server.Url(path));
    const std::string url = MakeWebSearchURL("jazz");

    manager.RefreshSearch(data.Db(), CSearchFeed(url, "jazz", 0));
    // The load finishes in the background, so nothing below may be read before this notification
    // has arrived.
    ASSERT_TRUE(sink->WaitFor(WM_QLT_TASK_EVENT, NOTIFY_SEARCH_FEED_UPDATED, 1));
    // The whole sequence is compared, so an additional, missing or reordered event fails the test.
    EXPECT_EQ(Codes(), (std::vector<WPARAM>{NOTIFY_REFRESH_COUNT, NOTIFY_FEED_LOAD_QUEUED, NOTIFY_FEED_LOAD_STARTED,
                                           NOTIFY_SEARCH_FEED_UPDATED}));
    for (const LoadEvent& e : sink->Events()) {
        if (e.message == WM_QLT_TASK_EVENT && e.code != NOTIFY_SEARCH_FEED_UPDATED) {
            EXPECT_EQ(e.loadMode, 1) << "search loads carry mode 1";
        }
    }
    EXPECT_EQ(sink->Events().back().url, url);
    // Looks at what the server received, which shows that the query and the default count reached
    // the wire and not just the URL string.
    EXPECT_NE(server.LastRequest(path).target.find("&query=jazz&results=50&adult_ok=0"), std::string::npos);

    EXPECT_EQ(Strings("SELECT Query FROM Search WHERE SearchURL = ?", url), std::vector<std::string>{"jazz"});
    EXPECT_EQ(SearchFlags(url), int(FEED_SEARCH));
    // MakeRssChannel numbers its items from zero, so three items named "jazz" give the GUIDs
    // jazz-item-0 to jazz-item-2.
    EXPECT_EQ(Strings("SELECT ItemGUID FROM Item WHERE FeedURL = ?", url),
              (std::vector<std::string>{"jazz-item-0", "jazz-item-1", "jazz-item-2"}));
    EXPECT_EQ(manager.GetSearchItemCount(data.Db(), url), 3);
    EXPECT_EQ(FeedFlags(url) & FEED_SEARCH, FEED_SEARCH) << "loaded as a search at the next start";

    // A result without a document changes nothing and fails with the search's text.
    auto* search = dynamic_cast<CSearchFeed*>(manager.FindFeed(url));
    // A web search is kept in the manager's map under its URL, and as a search object rather than
    // a plain feed. A local search is not, as the next test shows.
    ASSERT_NE(search, nullptr);
    // Changed in memory only. If the store wrote the Search row before it checked the document, or
    // failed to undo that write, the row read below would say "changed" instead of "jazz".
    search->Query = "changed";
    CFeedUpdateInfo empty(search, CXMLDoc(), 1);
    try {
        // Called directly and not through the load handler, so that the exception reaches the
        // test.
        manager.UpdateSearchFeed(data.Db(), &empty);
        FAIL() << "an empty document must fail";
    } catch (const CQLTDatabaseException& e) {
        EXPECT_EQ(e.GetMessage(), "Error updating search [" + url + "].");
    }
    EXPECT_EQ(Strings("SELECT Query FROM Search WHERE SearchURL = ?", url), std::vector<std::string>{"jazz"});
    EXPECT_EQ(manager.GetSearchItemCount(data.Db(), url), 3);
}

TEST_F(SearchTagLoadTest, LocalSearchFetchesNothingStaysOutOfTheMapAndFindsIndexedItems)
{
    server.Serve("/news", {.body = MakeRssChannel("news", 2), .contentType = "text/xml"});
    const std::string channel = server.Url("/news");
    // The local search needs something to find, so a channel with two items is loaded first and
    // its end awaited.
    manager.RefreshFeed(data.Db(), channel, 1);
    ASSERT_TRUE(sink->WaitFor(WM_QLT_TASK_EVENT, NOTIFY_FEED_UPDATED, 1));
    // WaitFor counts the events the sink holds, so the search below starts again from one.
    sink->Clear();
    // Both counts are taken after the channel load; the search must leave them as they are.
    const size_t channels = manager.GetFeedCount();
    const size_t requests = server.Requests().size();

    manager.RefreshSearch(data.Db(), CSearchFeed("Episode"));
    ASSERT_TRUE(sink->WaitFor(WM_QLT_TASK_EVENT, NOTIFY_SEARCH_FEED_UPDATED, 1));
    EXPECT_EQ(sink->Events().back().url, "search://Episode");
    EXPECT_EQ(manager.FindFeed("search://Episode"), nullptr);
    EXPECT_EQ(manager.GetFeedCount(), channels);
    EXPECT_EQ(server.Requests().size(), requests) << "a local search fetches nothing";
    EXPECT_EQ(Strings("SELECT Query FROM Search WHERE SearchURL = ?", "search://Episode"),
              std::vector<std::string>{"Episode"});
    EXPECT_EQ(SearchFlags("search://Episode"), 0x201);
    // The search stores no items of its own. The hits remain items of their channel.
    EXPECT_TRUE(Strings("SELECT ItemID FROM Item WHERE FeedURL = ?", "search://Episode").empty());

    // Its results are the index's hits for the query.
    std::vector<std::string> hits = data.Manager().GetIndex().Search("Episode");
    std::sort(hits.begin(), hits.end());
    // Item ids are derived from the channel's URL and the item's GUID, so the hits must name the
    // channel's items and not the search URL.
    std::vector<std::string> expected{MakeItemID(channel, "news-item-0"), MakeItemID(channel, "news-item-1")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(hits, expected);

    // The same search again reuses its row.
    manager.RefreshSearch(data.Db(), CSearchFeed("Episode"));
    // The sink was not cleared since the first search, so the second one brings the count to two.
    ASSERT_TRUE(sink->WaitFor(WM_QLT_TASK_EVENT, NOTIFY_SEARCH_FEED_UPDATED, 2));
    EXPECT_EQ(Strings("SELECT Query FROM Search WHERE SearchURL = ?", "search://Episode").size(), 1u);
}

// Wraps the given items in a minimal RSS channel; an empty string gives a valid page without
// items. The channel title is fixed at "jazz", whichever tag the page is served for.
std::string TagPage(const std::string& items)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>jazz</title><link>http://x/</link>" + items +
           "</channel></rss>";
}

TEST_F(SearchTagLoadTest, TagLoadReplacesTheTagRowsAndStoresTheTagChannel)
{
    // The URL keeps the escaped space and is the key of the stored rows, while the route below is
    // registered with a plain space, as the server matches the decoded path.
    const std::string path = "/user/tags/smooth%20jazz";
    server.Serve("/user/tags/smooth jazz",
                 {.body = TagPage("<item><title>a</title><guid>g1</guid></item>"
                                  "<item><title>b</title><link>http://l/2</link></item>"
                                  "<item><title>c</title><GUID>first</GUID><guid>g3</guid></item>"),
                  .contentType = "text/xml"});
    const std::string url = server.Url(path);

    manager.RefreshTag(data.Db(), url, 1);
    ASSERT_TRUE(sink->WaitFor(WM_QLT_TASK_EVENT, NOTIFY_TAG_FEED_UPDATED, 1));
    // Unlike a search, a tag load sends NOTIFY_TAG_LOAD_DONE before its closing notification.
    EXPECT_EQ(Codes(), (std::vector<WPARAM>{NOTIFY_REFRESH_COUNT, NOTIFY_FEED_LOAD_QUEUED, NOTIFY_FEED_LOAD_STARTED,
                                           NOTIFY_TAG_LOAD_DONE, NOTIFY_TAG_FEED_UPDATED}));
    // The identity of each item: the first has a guid, the second none and falls back to its link,
    // and in the third the lower-case guid counts and the upper-case GUID does not, giving g3.
    std::vector<std::string> expected{MakeItemID(url, "g1"), MakeItemID(url, "http://l/2"), MakeItemID(url, "g3")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Strings("SELECT ItemID FROM Tag WHERE TagURL = ?", url), expected);
    // The label comes from the URL, not from the page, whose channel title is just "jazz".
    EXPECT_EQ(Strings("SELECT DISTINCT TagLabel FROM Tag WHERE TagURL = ?", url), std::vector<std::string>{"smooth jazz"});
    EXPECT_EQ(Strings("SELECT ItemID FROM Item WHERE FeedURL = ?", url), expected)
        << "the tag's items are stored under the identity its rows name";
    EXPECT_NE(dynamic_cast<CTagFeed*>(manager.FindFeed(url)), nullptr);
    EXPECT_EQ(FeedFlags(url) & FEED_TAG, FEED_TAG) << "loaded as a tag at the next start";

    // A failed fetch still reaches the store, which keeps the old rows.
    server.Serve("/user/tags/smooth jazz", {.status = 500, .body = "down"});
    manager.RefreshTag(data.Db(), url, 1);
    ASSERT_TRUE(sink->WaitFor(WM_QLT_TASK_EVENT, NOTIFY_TAG_FEED_UPDATED, 2));
    // The notification of a failed load carries the error text, although the load ends with the
    // same code as a good one.
    EXPECT_FALSE(sink->Events().back().errorText.empty());
    EXPECT_EQ(Strings("SELECT ItemID FROM Tag WHERE TagURL = ?", url), expected);
    // Handing over an empty document directly shows the exception that the update raises for it,
    // with the tag's URL in its text.
    CFeedUpdateInfo empty(manager.FindFeed(url), CXMLDoc(), 1);
    try {
        manager.UpdateTagFeed(data.Db(), &empty);
        FAIL();
    } catch (const CQLTDatabaseException& e) {
        EXPECT_EQ(e.GetMessage(), "Invalid XML document for tag [" + url + "].");
    }

    // A page that is no RSS channel keeps them too; a second good page leaves exactly its rows.
    server.Serve("/user/tags/smooth jazz", {.body = "<html><body/></html>", .contentType = "text/xml"});
    // The page is well-formed XML, so it parses, but it has no channel to take items from. The
    // three old rows must survive it.
    manager.RefreshTag(data.Db(), url, 1);
    ASSERT_TRUE(sink->WaitFor(WM_QLT_TASK_EVENT, NOTIFY_TAG_FEED_UPDATED, 3));
    EXPECT_EQ(Strings("SELECT ItemID FROM Tag WHERE TagURL = ?", url), expected);

    server.Serve("/user/tags/smooth jazz",
                 {.body = TagPage("<item><enclosure url=\"http://m/1.mp3\" type=\"audio/mpeg\"/></item>"),
                  .contentType = "text/xml"});
    manager.RefreshTag(data.Db(), url, 1);
    ASSERT_TRUE(sink->WaitFor(WM_QLT_TASK_EVENT, NOTIFY_TAG_FEED_UPDATED, 4));
    // With neither guid nor link the enclosure's URL is the identity. The three earlier rows are
    // gone, so a good page replaces the rows rather than adding to them.
    EXPECT_EQ(Strings("SELECT ItemID FROM Tag WHERE TagURL = ?", url),
              std::vector<std::string>{MakeItemID(url, "http://m/1.mp3")});
}

TEST_F(SearchTagLoadTest, RefreshAllTagsQueuesTheListedTagsOnceInModeOne)
{
    server.Serve("/user/tags/a", {.body = TagPage(""), .contentType = "text/xml"});
    server.Serve("/user/tags/b", {.body = TagPage(""), .contentType = "text/xml"});
    const std::string a = server.Url("/user/tags/a"), b = server.Url("/user/tags/b");

    CFeedsDoc empty; // no root element
    manager.SetTagsDocument(&empty, false);
    manager.RefreshAllTags(data.Db(), 1);
    EXPECT_TRUE(sink->Events().empty()) << "an empty tags list sends nothing";

    CFeedsDoc list;
    CFeedsDoc::CreateDocument(list);
    // Four outlines but two tags to load: the second entry repeats the URL of the first under
    // another title, and the last has no URL.
    CFeedsDoc::CreateOutline(list.GetBody(), "a", a);
    CFeedsDoc::CreateOutline(list.GetBody(), "a again", a);
    CFeedsDoc::CreateOutline(list.GetBody(), "b", b);
    CFeedsDoc::CreateOutline(list.GetBody(), "none", std::string());
    manager.SetTagsDocument(&list, false);
    manager.RefreshAllTags(data.Db(), 0);
    EXPECT_TRUE(sink->Events().empty()) << "mode 0 does nothing";

    // Mode 3 is accepted for the whole refresh, yet each queued load is expected to carry mode 1.
    manager.RefreshAllTags(data.Db(), 3);
    ASSERT_TRUE(sink->WaitFor(WM_QLT_TASK_EVENT, NOTIFY_TAG_FEED_UPDATED, 2));
    std::vector<LoadEvent> events = sink->Events();
    EXPECT_EQ(events[0].code, NOTIFY_REFRESH_COUNT);
    // The announced count is taken after the repeat and the entry without a URL are dropped: 4 - 1
    // - 1 = 2.
    EXPECT_EQ(events[0].value, 2);
    // Collected as a set, since the order in which the two loads are queued is not part of the
    // test.
    std::set<std::string> queued;
    for (const LoadEvent& e : events)
        if (e.message == WM_QLT_TASK_EVENT && e.code == NOTIFY_FEED_LOAD_QUEUED) {
            queued.insert(e.url);
            EXPECT_EQ(e.loadMode, 1);
        }
    EXPECT_EQ(queued, (std::set<std::string>{a, b}));
}

} // namespace

// A worker that gets no database attachment (the database is not open): the search and the tag are
// reported with their own texts, nothing is stored, and each load still ends with its notification.
TEST(SearchTagLoadWithoutDatabaseTest, ReportsTheMissingAttachmentAndStillNotifies)
{
    TempDir folder;
    CQLTApp app; // no database manager
    // Set before the handler runs, so that the log read below belongs to this test alone.
    app.GetSettings().m_appDataFolder = folder.str();
    std::shared_ptr<LoadEventSink> sink = LoadEventSink::Install();
    CFeedManager manager{nullptr};
    CFeedLoadHandler handler{manager};

    CSearchFeed search("http://127.0.0.1:1/search?q=jazz", "jazz", 0);
    // The handler is given a finished result on the test's own thread, so no request is made and
    // no wait is needed. The feed lives on the stack and must outlive the update info that points
    // to it.
    handler.OnSearchLoaded(std::make_unique<CFeedUpdateInfo>(&search, CXMLDoc(), 1));
    CTagFeed tag("http://127.0.0.1:1/user/tags/jazz");
    handler.OnTagLoaded(std::make_unique<CFeedUpdateInfo>(&tag, CXMLDoc(), 1));

    std::vector<WPARAM> codes;
    for (const LoadEvent& e : sink->Events())
        codes.push_back(e.code);
    // Exactly one notification for each load, in call order, and no other event such as a message
    // box.
    EXPECT_EQ(codes, (std::vector<WPARAM>{NOTIFY_SEARCH_FEED_UPDATED, NOTIFY_TAG_FEED_UPDATED}));
    const std::string log = ReadFile(GetLogFilePath());
    // The log line joins the handler's own text, which ends in a period, to the reason with a
    // colon, hence the ".:" in the middle.
    EXPECT_NE(log.find("Message: [Exception updating search feed [" + search.FeedURL + "].: The database is not open.]"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Message: [Exception updating tag [" + tag.FeedURL + "].: The database is not open.]"),
              std::string::npos)
        << log;
    // There is no fixture here to do this. The checks above do not leave the test when they fail,
    // so this line is still reached.
    LoadEventSink::Uninstall();
}
