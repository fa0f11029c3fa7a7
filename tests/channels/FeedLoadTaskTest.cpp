// The channel load task against the loopback server: the status texts, the redirects, the
// channel's log-in, dead, slow and oversized answers, pages that are no channel; and whole loads
// through the manager and the channel-loaded operation into a real database, many at once.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "ChannelTestDatabase.h"
#include "LoadEventSink.h"
#include "channels/FeedLoadHandler.h"
#include "channels/FeedLoadTask.h"
#include "channels/FeedManager.h"
#include "core/ByteBudget.h"
#include "core/ErrorReport.h"
#include "support/FeedFixture.h"
#include "support/HttpTestServer.h"
#include "support/NginxServer.h"
#include "support/SqlExec.h"

using namespace quillet::test;

namespace {

const std::string kFeed = MakeRssChannel("news", 2);

// The fetch alone, without a database.
class FeedFetchTest : public ::testing::Test {
protected:
    // Fetches `url` (with the channel's log-in when given); the error text, the document in `doc`.
    std::string Fetch(const std::string& url, const std::string& user = {}, const std::string& password = {})
    {
        CFeed feed(url);
        feed.FeedUserID = user;
        feed.FeedPassword = password;
        doc = CXMLDoc();
        return CFeedLoadTask::Fetch(feed, doc, limits, nullptr);
    }

    HttpTestServer server;
    FeedLoadLimits limits;
    CXMLDoc doc;
};

TEST_F(FeedFetchTest, StatusAnswersGiveTheirTexts)
{
    server.Serve("/feed", {.body = kFeed, .contentType = "text/xml"});
    server.Serve("/moved", {.status = 301, .location = "/feed"});
    server.Serve("/private", {.body = kFeed, .user = "u", .password = "p"});
    server.Serve("/nowhere", {.status = 302});
    server.Serve("/twice", {.status = 302, .location = "/moved"});
    server.Serve("/toprivate", {.status = 303, .location = "/private"});
    server.Serve("/temporary", {.status = 307, .location = "/feed"});
    server.Serve("/broken", {.status = 500});
    server.Serve("/empty", {.body = ""});
    server.Serve("/elsewhere", {.status = 302, .location = "ftp://127.0.0.1/feed"});
    server.Serve("/thrice", {.status = 308, .location = "/twice"});
    server.Serve("/gone", {.status = 301, .location = "/missing"});
    server.Serve("/loop", {.status = 302, .location = "/loop"});
    struct Case {
        std::string path, expected; // "%s" stands for the fetched URL
    } cases[] = {
        {"/feed", ""},
        {"/moved", ""},
        {"/missing", "Error downloading URL [%s]: Code=404."},
        {"/broken", "Error downloading URL [%s]: Code=500."},
        {"/private", "Access denied for URL [%s]: Code=401."},
        {"/nowhere", "Unable to find redirect location for URL [%s]."},
        {"/twice", ""},
        {"/thrice", ""},
        {"/temporary", ""},
        // after a redirect, the address that refused
        {"/toprivate", "HTTP request failed for URL [" + server.Url("/private") + "]: Code=401."},
        {"/gone", "HTTP request failed for URL [" + server.Url("/missing") + "]: Code=404."},
        {"/loop", "Error downloading URL [%s]: Redirect loop at [%s]."},
        {"/empty", "No document received from URL [%s]."},
        {"/elsewhere", "Error downloading URL [%s]: Redirect to an address that is neither http nor https "
                       "[ftp://127.0.0.1/feed]."},
    };
    for (const Case& c : cases) {
        const std::string url = server.Url(c.path);
        std::string expected = c.expected;
        for (size_t at; (at = expected.find("%s")) != std::string::npos;)
            expected.replace(at, 2, url);
        EXPECT_EQ(Fetch(url), expected) << c.path;
        EXPECT_EQ(doc.HasRoot(), expected.empty()) << c.path;
    }
    EXPECT_EQ(server.Hits("/feed"), 5) << "each redirect leads to the channel";
    EXPECT_EQ(Fetch(server.Url("/private"), "u", "p"), "");
    EXPECT_EQ(Fetch("not a url"), "Invalid URL [not a url].");
    // An address without a host (as an imported list may hold it) is invalid, its password unshown.
    EXPECT_EQ(Fetch("http://u:hunter2@/nohost.xml"), "Invalid URL [http:///nohost.xml].");
    EXPECT_EQ(Fetch("http:/u:hunter2@:99/x"), "Invalid URL [http:/:99/x].");
    EXPECT_EQ(Fetch("ftp://127.0.0.1/feed"), "Unsupported service type for URL [ftp://127.0.0.1/feed].");
    // The channel's user name and password never show in a text.
    const std::string secret = "http://u:p@127.0.0.1:" + std::to_string(server.Port()) + "/missing";
    EXPECT_EQ(Fetch(secret), "Error downloading URL [" + server.Url("/missing") + "]: Code=404.");
}

// A channel fetch with the validators of an earlier answer asks conditionally: 304 leaves no document
// and no error; a whole answer gives its own validators. Without validators a 304 is an error.
TEST_F(FeedFetchTest, ConditionalFetchesOfAChannel)
{
    const std::string date = "Tue, 02 Jan 2024 10:00:00 GMT";
    server.Serve("/feed", {.body = kFeed, .contentType = "text/xml", .lastModified = date, .etag = "\"v2\""});
    server.Serve("/moved", {.status = 301, .location = "/feed"});
    server.Serve("/plain", {.body = kFeed, .contentType = "text/xml"});
    server.Serve("/always304", {.status = 304});
    struct Case {
        const char* path;
        FeedValidators sent;
        bool notModified;
        FeedValidators kept; // after the fetch
        std::string error;   // "%s": the URL
    } cases[] = {
        {"/feed", {}, false, {"\"v2\"", date}, ""},
        {"/feed", {"\"v2\"", ""}, true, {"\"v2\"", ""}, ""},
        {"/feed", {"", date}, true, {"", date}, ""},
        {"/moved", {"\"v2\"", date}, true, {"\"v2\"", date}, ""},
        {"/feed", {"\"v1\"", "Mon, 01 Jan 2024 10:00:00 GMT"}, false, {"\"v2\"", date}, ""},
        {"/plain", {"\"v1\"", ""}, false, {}, ""},
        {"/always304", {}, false, {}, "Error downloading URL [%s]: Code=304."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.sent.ETag + " " + c.sent.LastModified);
        CFeed feed(server.Url(c.path));
        doc = CXMLDoc();
        FeedValidators validators = c.sent;
        bool notModified = !c.notModified;
        std::string expected = c.error;
        if (size_t at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, feed.FeedURL);
        EXPECT_EQ(CFeedLoadTask::FetchChannel(feed, doc, limits, nullptr, nullptr, validators, notModified), expected);
        EXPECT_EQ(notModified, c.notModified);
        EXPECT_EQ(validators.ETag, c.kept.ETag);
        EXPECT_EQ(validators.LastModified, c.kept.LastModified);
        EXPECT_EQ(doc.HasRoot(), !c.notModified && expected.empty());
        const RecordedRequest request = server.LastRequest(c.path[1] == 'm' ? "/feed" : c.path);
        EXPECT_EQ(request.Header("If-None-Match"), c.sent.ETag);
        EXPECT_EQ(request.Header("If-Modified-Since"), c.sent.LastModified);
    }
}

TEST_F(FeedFetchTest, RedirectGoesToTheLocationHeaderInAnyLetterCase)
{
    server.Serve("/feed", {.body = kFeed, .contentType = "text/xml"});
    server.Serve("/wrong", {.body = "<html/>", .contentType = "text/html"});
    server.Serve("/old", {.handler = [](const httplib::Request&, httplib::Response& res) {
                     res.status = 302;
                     res.set_header("Content-Location", "/wrong");
                     res.set_header("LOCATION", "/feed");
                 }});
    EXPECT_EQ(Fetch(server.Url("/old")), "");
    EXPECT_EQ(doc.GetRoot().GetLocalName(), "rss");
    EXPECT_EQ(server.Hits("/wrong"), 0);
}

TEST_F(FeedFetchTest, HttpsTargetIsFetchedAsHttps)
{
    HttpTestServer secure(HttpTestServer::Scheme::Https);
    secure.Serve("/feed", {.body = kFeed, .contentType = "text/xml"});
    const std::string target = "https://127.0.0.1:" + std::to_string(secure.Port()) + "/feed";
    server.Serve("/old", {.status = 301, .location = target});
    limits.caFile = secure.CertificateFile();
    EXPECT_EQ(Fetch(server.Url("/old")), "");
    EXPECT_EQ(secure.Hits("/feed"), 1);
    EXPECT_EQ(Fetch(target), "") << "an https channel is fetched too";
}

TEST_F(FeedFetchTest, LogInGoesOnlyToTheChannelsOwnServer)
{
    HttpTestServer other;
    server.Serve("/feed", {.body = kFeed, .contentType = "text/xml"});
    other.Serve("/feed", {.body = kFeed, .contentType = "text/xml"});
    server.Serve("/here", {.status = 302, .location = "/feed"});
    server.Serve("/away", {.status = 302, .location = other.Url("/feed")});

    EXPECT_EQ(Fetch(server.Url("/here"), "dave", "s3cret"), "");
    EXPECT_TRUE(server.LastRequest("/here").HasHeader("Authorization"));
    EXPECT_TRUE(server.LastRequest("/feed").HasHeader("Authorization"));
    EXPECT_EQ(Fetch(server.Url("/away"), "dave", "s3cret"), "");
    EXPECT_TRUE(server.LastRequest("/away").HasHeader("Authorization"));
    EXPECT_FALSE(other.LastRequest("/feed").HasHeader("Authorization"));
}

TEST_F(FeedFetchTest, DeadSlowOversizedAndBrokenAnswersGiveAnErrorText)
{
    const std::string dead = "http://127.0.0.1:" + std::to_string(HttpTestServer::DeadPort()) + "/feed";
    EXPECT_TRUE(Fetch(dead).starts_with("Error downloading URL [" + dead + "]: ")) << Fetch(dead);

    limits.lowSpeedSeconds = 1;
    server.Serve("/silent", {.body = kFeed, .delayMs = ScaledMs(60000)}); // ended early by the server's end
    // (curl averages the speed over a few seconds, so a long first piece would hold it up longer)
    server.Serve("/stuck", {.body = kFeed, .stallAfter = 1});
    for (const char* path : {"/stuck", "/silent"}) {
        auto start = std::chrono::steady_clock::now();
        std::string error = Fetch(server.Url(path));
        EXPECT_TRUE(error.starts_with("Error downloading URL [" + server.Url(path) + "]: ")) << error;
        EXPECT_LT(std::chrono::steady_clock::now() - start, Scaled(std::chrono::seconds(20))) << path << " " << error;
    }

    limits.maxBodySize = 1000;
    server.Serve("/big", {.body = MakeRssChannel("big", 50), .contentType = "text/xml"});
    EXPECT_EQ(Fetch(server.Url("/big")),
              "Error downloading URL [" + server.Url("/big") + "]: The answer is larger than the limit of 1000 bytes.");
    EXPECT_FALSE(doc.HasRoot());

    server.Serve("/page", {.body = "<html><body><p>Not a feed<br></body></html>", .contentType = "text/html"});
    std::string error = Fetch(server.Url("/page"));
    EXPECT_TRUE(error.starts_with("XML Error in URL [" + server.Url("/page") + "]: ")) << error;
    EXPECT_FALSE(doc.HasRoot());
}

TEST_F(FeedFetchTest, TheHttpCharsetReadsAnUndeclaredDocument)
{
    server.Serve("/latin", {.body = "<rss><channel><title>Caf\xE9</title></channel></rss>",
                            .contentType = "text/xml; charset=ISO-8859-1"});
    EXPECT_EQ(Fetch(server.Url("/latin")), "");
    EXPECT_EQ(doc.SelectSingleNode("/rss/channel/title").GetText(), "Caf\xC3\xA9");
}

// A web server in front of a channel as podcast hosts run it (nginx): chains of two to four
// redirects, each with the server's own page, relative and absolute, to another origin. The fetch
// reaches the channel, and its repeat with the answer's validators gets the server's 304 through
// the same chain.
TEST_F(FeedFetchTest, ARealServersRedirectChainsLeadToTheChannel)
{
    NginxServer nginx(NginxServer::RedirectChainOrigins());
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    nginx.Put("feeds/news.xml", kFeed);
    for (const NginxRedirectChain& chain : kNginxRedirectChains) {
        SCOPED_TRACE(chain.prefix);
        const CFeed feed(nginx.Url(chain.prefix + "/feeds/news.xml"));
        FeedValidators validators;
        bool notModified = true;
        doc = CXMLDoc();
        EXPECT_EQ(CFeedLoadTask::FetchChannel(feed, doc, limits, nullptr, nullptr, validators, notModified), "");
        ASSERT_TRUE(doc.HasRoot());
        EXPECT_EQ(doc.GetRoot().GetLocalName(), "rss");
        EXPECT_FALSE(notModified);
        EXPECT_FALSE(validators.ETag.empty());

        doc = CXMLDoc();
        EXPECT_EQ(CFeedLoadTask::FetchChannel(feed, doc, limits, nullptr, nullptr, validators, notModified), "");
        EXPECT_TRUE(notModified);
        EXPECT_FALSE(doc.HasRoot());
        EXPECT_EQ(nginx.Requests().back(), "304 GET /feeds/news.xml range=- sent=0");
    }
}

// A channel whose address holds its log-in ("alice:pw@", as Add Channel keeps a typed one), behind
// a real web server's redirects: nginx's own absolute Location on the same origin keeps the log-in
// and the channel loads; a hop to another origin never gets it (nginx's log names the user each
// request sent), and the load fails with the address that refused.
TEST_F(FeedFetchTest, AChannelsLogInGoesAlongRedirectsOnItsOriginOnly)
{
    const std::string privateFolder = R"(
        location /private/ { auth_basic "Channel"; auth_basic_user_file {logins}; }
    )";
    NginxServer nginx({privateFolder + R"(
        location = /old.xml { return 301 /private/feed.xml; }
        location = /away.xml { return 301 http://127.0.0.1:{port1}/private/feed.xml; }
    )", privateFolder});
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    nginx.Put("private/feed.xml", kFeed);
    nginx.AddLogIn("alice", "pw");
    const std::string p0 = std::to_string(nginx.Port(0)), p1 = std::to_string(nginx.Port(1));

    EXPECT_EQ(Fetch("http://alice:pw@127.0.0.1:" + p0 + "/old.xml"), "");
    EXPECT_TRUE(doc.HasRoot());
    EXPECT_EQ(Fetch("http://alice:pw@127.0.0.1:" + p0 + "/away.xml"),
              "HTTP request failed for URL [" + nginx.Url("/private/feed.xml", 1) + "]: Code=401.");
    EXPECT_FALSE(doc.HasRoot());
    EXPECT_EQ(nginx.LogIns(), (std::vector<std::string>{p0 + " alice /old.xml", p0 + " alice /private/feed.xml",
                                                        p0 + " alice /away.xml", p1 + " - /private/feed.xml"}));
    // A wrong log-in is refused where it went; the text names that address without the log-in.
    EXPECT_EQ(Fetch("http://alice:wrong@127.0.0.1:" + p0 + "/old.xml"),
              "HTTP request failed for URL [" + nginx.Url("/private/feed.xml") + "]: Code=401.");
}

// Whole loads: the manager queues, the task fetches, the channel-loaded operation stores.
class FeedLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sink = LoadEventSink::Install();
        manager.Initialize();
        manager.SetLoadHandler(&handler);
    }
    void TearDown() override
    {
        manager.Shutdown();
        LoadEventSink::Uninstall();
    }
    // Refreshes the URLs and waits for all of them.
    void Load(const std::vector<std::string>& urls)
    {
        const int before = sink->Count(WM_QLT_TASK_EVENT, NOTIFY_FEED_UPDATED);
        for (const std::string& url : urls)
            manager.QueueFeedLoad(data.Db(), url, 1);
        ASSERT_TRUE(sink->WaitFor(WM_QLT_TASK_EVENT, NOTIFY_FEED_UPDATED, before + int(urls.size()), 60000));
    }
    template <class T>
    T Scalar(const std::string& sql, const std::string& url)
    {
        return QueryValue<T>(data.Db(), sql, T{}, url);
    }
    int32_t Items(const std::string& url) { return Scalar<int32_t>("SELECT COUNT(*) FROM Item WHERE FeedURL = ?", url); }
    std::string Error(const std::string& url) { return Scalar<std::string>("SELECT ErrorMessage FROM Feed WHERE FeedURL = ?", url); }

    ChannelTestDatabase data;
    HttpTestServer server;
    std::shared_ptr<LoadEventSink> sink;
    CFeedManager manager{nullptr};
    CFeedLoadHandler handler{manager};
};

TEST_F(FeedLoadTest, ChannelAndItemsAreStoredInOneTransaction)
{
    server.Serve("/news", {.body = MakeRssChannel("news", 200), .contentType = "text/xml"});
    const std::string url = server.Url("/news");
    // A reader that sees the new channel's row always sees all its items with it.
    std::atomic<bool> done{false};
    std::atomic<int> partial{0}, seen{0};
    std::thread reader([&] {
        IBPP::Database db = data.Db();
        while (!done) {
            IBPP::Transaction tr = NewReadTransaction(db);
            tr->Start();
            IBPP::Statement st = NewStatement(db, tr);
            st->Prepare("SELECT (SELECT COUNT(*) FROM Feed WHERE FeedURL = ?), "
                        "(SELECT COUNT(*) FROM Item WHERE FeedURL = ?) FROM RDB$DATABASE");
            st->Set(1, url);
            st->Set(2, url);
            st->Execute();
            int32_t rows = 0, items = 0;
            if (st->Fetch()) {
                st->Get(1, rows);
                st->Get(2, items);
            }
            tr->Commit();
            if (rows || items) {
                ++seen;
                partial += !(rows == 1 && items == 200);
            }
        }
    });
    Load({url});
    // The reader's look that began before the commit may end after the notification: let it see it.
    for (int i = 0; i < 5000 && seen == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    done = true;
    reader.join();
    EXPECT_GT(seen, 0);
    EXPECT_EQ(partial, 0) << "of " << seen << " looks that saw the channel";
    EXPECT_EQ(Items(url), 200);
    EXPECT_EQ(Scalar<int32_t>("SELECT COUNT(*) FROM Enclosure WHERE FeedURL = ?", url), 200);
    EXPECT_EQ(manager.FindFeed(url)->ItemCount, 200);
    EXPECT_EQ(manager.FindFeed(url)->Title, "news");
}

TEST_F(FeedLoadTest, FailedLoadsLeaveAnErrorTextAndKeepWhatWasStored)
{
    server.Serve("/news", {.body = kFeed, .contentType = "text/xml"});
    server.Serve("/page", {.body = "<html><head><title>Welcome</title></head><body/></html>", .contentType = "text/html"});
    const std::string news = server.Url("/news"), page = server.Url("/page");
    const std::string dead = "http://127.0.0.1:" + std::to_string(HttpTestServer::DeadPort()) + "/feed";
    Load({news});
    ASSERT_EQ(Items(news), 2);

    // Oversized now: the load ends with its text, the stored items stay.
    FeedLoadLimits small;
    small.maxBodySize = 100;
    manager.SetLoadLimits(small);
    Load({news, page, dead});
    EXPECT_EQ(Error(news), "Error downloading URL [" + news + "]: The answer is larger than the limit of 100 bytes.");
    EXPECT_EQ(Items(news), 2);
    EXPECT_TRUE(manager.FindFeed(news)->Flags & FEED_ERROR);
    EXPECT_EQ(manager.FindFeed(news)->Title, "news");
    EXPECT_TRUE(Error(dead).starts_with("Error downloading URL [" + dead + "]: ")) << Error(dead);

    manager.SetLoadLimits(FeedLoadLimits());
    Load({page});
    EXPECT_EQ(Error(page), "XML Error: The document is not an RSS or Atom channel.");
    EXPECT_TRUE(manager.FindFeed(page)->Flags & FEED_ERROR);

    Load({news});
    EXPECT_EQ(Error(news), "") << "the next good load clears the error";
    EXPECT_FALSE(manager.FindFeed(news)->Flags & FEED_ERROR);
}

// Refreshes of channels behind a real web server's redirect chains (nginx, each hop with its own
// page): the channels and their items are stored, and the next refresh, answered 304 through the
// same chains, keeps them without an error.
TEST_F(FeedLoadTest, ChannelsBehindARealServersRedirectsAreStoredAndRefreshed)
{
    NginxServer nginx(NginxServer::RedirectChainOrigins());
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    std::vector<std::string> urls;
    for (const NginxRedirectChain& chain : kNginxRedirectChains) {
        const std::string name = chain.prefix.substr(1);
        nginx.Put("feeds/" + name + ".xml", MakeRssChannel(name, 3));
        urls.push_back(nginx.Url(chain.prefix + "/feeds/" + name + ".xml"));
    }
    for (int refresh = 0; refresh < 2; ++refresh) {
        Load(urls);
        for (const std::string& url : urls) {
            SCOPED_TRACE(url + (refresh ? " again" : ""));
            EXPECT_EQ(Error(url), "");
            EXPECT_EQ(Items(url), 3);
            EXPECT_FALSE(manager.FindFeed(url)->Flags & FEED_ERROR);
        }
    }
    size_t notModified = 0;
    for (const std::string& line : nginx.Requests())
        notModified += line.starts_with("304 GET /feeds/");
    EXPECT_EQ(notModified, urls.size()) << "the second refresh asked conditionally";
}

TEST_F(FeedLoadTest, ManyChannelsAtOnceOnEightWorkersLoseAndDuplicateNothing)
{
    constexpr int kChannels = 40, kItems = 30;
    std::vector<std::string> urls;
    for (int i = 0; i < kChannels; ++i) {
        const std::string name = "c" + std::to_string(i);
        server.Serve("/" + name, {.body = MakeRssChannel(name, kItems), .contentType = "text/xml"});
        urls.push_back(server.Url("/" + name));
    }
    EXPECT_EQ(manager.GetTaskPool().GetThreadCount(), 8u);
    // When a load is reported done, the full-text index already finds every item it stored.
    std::atomic<int> unindexed{0};
    sink->onPost = [&](unsigned message, WPARAM code, LPARAM value) {
        if (message != WM_QLT_TASK_EVENT || code != NOTIFY_FEED_UPDATED)
            return;
        const std::string url = reinterpret_cast<CFeedUpdateInfo*>(value)->GetFeedURL();
        const std::string name = url.substr(url.rfind('/') + 1);
        for (int i : {0, kItems - 1})
            unindexed += data.Manager().GetIndex().CountItem(MakeItemID(url, name + "-item-" + std::to_string(i))) != 1;
    };
    Load(urls);
    Load(urls); // a second refresh of the same documents adds nothing
    sink->onPost = nullptr;
    EXPECT_EQ(unindexed, 0);
    for (const std::string& url : urls) {
        EXPECT_EQ(Items(url), kItems) << url;
        EXPECT_EQ(Error(url), "") << url;
        EXPECT_EQ(manager.FindFeed(url)->ItemCount, kItems) << url;
    }
    for (const LoadEvent& e : sink->Events()) {
        if (e.code == NOTIFY_FEED_UPDATED) {
            EXPECT_EQ(e.errorText, "");
        }
    }
    EXPECT_EQ(Scalar<int32_t>("SELECT COUNT(DISTINCT ItemGUID) FROM Item WHERE FeedURL <> ?", std::string()),
              kChannels * kItems);
}

// The loads hold their documents' bytes within the manager's byte budget: eight workers fetching big
// channels at once wait for each other rather than all holding theirs, and each is stored whole.
TEST_F(FeedLoadTest, BigChannelsLoadWithinTheDocumentBudget)
{
    constexpr int kChannels = 6, kItems = 2500;
    std::vector<std::string> urls;
    size_t largest = 0;
    for (int i = 0; i < kChannels; ++i) {
        const std::string name = "big" + std::to_string(i);
        std::string body = MakeRssChannel(name, kItems);
        largest = std::max(largest, body.size());
        server.Serve("/" + name, {.body = std::move(body), .contentType = "text/xml"});
        urls.push_back(server.Url("/" + name));
    }
    const std::shared_ptr<CByteBudget>& budget = manager.GetDocumentBudget();
    const size_t limit = largest * 5 / 2; // room for two
    budget->SetLimit(limit);
    // The main window gets the channel's own part of the document, without the bytes of its items.
    std::atomic<int> carried{0};
    sink->onPost = [&](unsigned message, WPARAM code, LPARAM value) {
        if (message != WM_QLT_TASK_EVENT || code != NOTIFY_FEED_UPDATED)
            return;
        const CXMLDoc& document = reinterpret_cast<CFeedUpdateInfo*>(value)->Document;
        const std::string url = reinterpret_cast<CFeedUpdateInfo*>(value)->GetFeedURL();
        carried += document.HasStreamed() || GetFeedTitle(document) != url.substr(url.rfind('/') + 1) ||
                   document.SelectNodes("//item").size() != 0;
    };
    Load(urls);
    sink->onPost = nullptr;
    EXPECT_EQ(carried, 0);
    EXPECT_GT(budget->GetPeak(), 0u);
    EXPECT_LE(budget->GetPeak(), limit);
    EXPECT_EQ(budget->GetHeld(), 0u) << "every document's bytes were let go once stored";
    for (const std::string& url : urls) {
        EXPECT_EQ(Error(url), "") << url;
        EXPECT_EQ(Items(url), kItems) << url;
        EXPECT_EQ(Scalar<int32_t>("SELECT COUNT(*) FROM Enclosure WHERE FeedURL = ?", url), kItems) << url;
        EXPECT_EQ(manager.FindFeed(url)->ItemCount, kItems) << url;
        EXPECT_EQ(manager.FindFeed(url)->EnclosureCount, kItems) << url;
    }
}

// A document larger than the whole budget still loads: alone, the others waiting until it is stored.
TEST_F(FeedLoadTest, ADocumentLargerThanTheBudgetLoadsAlone)
{
    std::string big = MakeRssChannel("huge", 3000);
    const size_t size = big.size();
    server.Serve("/huge", {.body = std::move(big), .contentType = "text/xml"});
    std::vector<std::string> urls{server.Url("/huge")};
    for (int i = 0; i < 5; ++i) {
        const std::string name = "small" + std::to_string(i);
        server.Serve("/" + name, {.body = MakeRssChannel(name, 20), .contentType = "text/xml"});
        urls.push_back(server.Url("/" + name));
    }
    const std::shared_ptr<CByteBudget>& budget = manager.GetDocumentBudget();
    budget->SetLimit(size / 10);
    Load(urls);
    EXPECT_EQ(budget->GetPeak(), size) << "nothing else was held beside it";
    EXPECT_EQ(budget->GetHeld(), 0u);
    EXPECT_EQ(Items(urls[0]), 3000);
    for (const std::string& url : urls)
        EXPECT_EQ(Error(url), "") << url;
    for (size_t i = 1; i < urls.size(); ++i)
        EXPECT_EQ(Items(urls[i]), 20) << urls[i];
}

// A load whose body waits for room in the budget ends when the loads are cancelled, taking nothing.
TEST_F(FeedLoadTest, ALoadWaitingForRoomEndsWhenCancelled)
{
    server.Serve("/news", {.body = MakeRssChannel("news", 50), .contentType = "text/xml"});
    const std::string url = server.Url("/news");
    const std::shared_ptr<CByteBudget>& budget = manager.GetDocumentBudget();
    budget->SetLimit(1000);
    ASSERT_TRUE(budget->TryTake(1000)); // another load's
    manager.QueueFeedLoad(data.Db(), url, 1);
    ASSERT_TRUE(WaitUntil([&] { return budget->GetWaiting() == 1; })) << "the fetched body waits for room";
    manager.CancelAllTasks();
    ASSERT_TRUE(sink->WaitFor(WM_QLT_TASK_EVENT, NOTIFY_FEED_UPDATED, 1, 60000));
    EXPECT_EQ(Error(url), "Loading of URL [" + url + "] was cancelled.");
    EXPECT_EQ(Items(url), 0);
    EXPECT_EQ(budget->GetHeld(), 1000u);
    EXPECT_EQ(budget->GetWaiting(), 0u);

    budget->Give(1000);
    Load({url});
    EXPECT_EQ(Items(url), 50);
}

// A document cut short fails as a whole, as it did when it was read at once: its channel shows the
// parser's reason, keeps the items earlier loads stored and gets none of those before the cut.
TEST_F(FeedLoadTest, ATruncatedDocumentStoresNoneOfItsItemsAndKeepsTheStoredOnes)
{
    server.Serve("/news", {.body = MakeRssChannel("news", 1500), .contentType = "text/xml"});
    const std::string url = server.Url("/news");
    Load({url});
    ASSERT_EQ(Items(url), 1500);

    const std::string longer = MakeRssChannel("news", 3000);
    const std::string cut = longer.substr(0, longer.size() * 9 / 10);
    CXMLDoc whole;
    std::string reason;
    try {
        whole.LoadBytes(cut);
    } catch (const CXMLDocException& e) {
        reason = e.GetMessage();
    }
    ASSERT_FALSE(reason.empty());
    server.Serve("/news", {.body = cut, .contentType = "text/xml"});
    Load({url});
    EXPECT_EQ(Error(url), "XML Error in URL [" + url + "]: " + reason);
    EXPECT_TRUE(manager.FindFeed(url)->Flags & FEED_ERROR);
    EXPECT_EQ(Items(url), 1500);
    EXPECT_EQ(manager.GetDocumentBudget()->GetHeld(), 0u);
}

// The channel-loaded operation with its waiting hooks recorded; the policy fails for one URL.
class HookedHandler : public CFeedLoadHandler {
public:
    using CFeedLoadHandler::CFeedLoadHandler;
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    std::string failFor;

protected:
    void UpdateLibraryItems(const std::string& url, int mode) override
    {
        Record("policy " + url + " " + std::to_string(mode));
        if (url == failFor)
            throw CQLTException("The policy failed.");
    }
    void SyncFeedDevices(const std::string& url) override { Record("sync " + url); }

private:
    void Record(std::string call)
    {
        std::lock_guard lock(m_lock);
        m_calls.push_back(std::move(call));
    }
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

TEST_F(FeedLoadTest, EveryLoadRunsThePolicyAndDeviceSyncAndEndsWithItsNotification)
{
    HookedHandler hooked(manager);
    manager.SetLoadHandler(&hooked);
    server.Serve("/news", {.body = kFeed, .contentType = "text/xml"});
    const std::string news = server.Url("/news"), missing = server.Url("/missing");
    Load({news});
    Load({missing}); // a failed fetch runs every step too
    EXPECT_EQ(hooked.Calls(), (std::vector<std::string>{"policy " + news + " 1", "sync " + news,
                                                         "policy " + missing + " 1", "sync " + missing}));

    // A failing step is reported and skips the rest; the notification still comes.
    hooked.failFor = news;
    Load({news});
    EXPECT_EQ(hooked.Calls().back(), "policy " + news + " 1");
    EXPECT_NE(ReadFile(GetLogFilePath()).find("Exception updating feed [" + news + "]."), std::string::npos);

    EXPECT_TRUE(hooked.DownloadFeedEnclosures(missing));
    EXPECT_EQ(hooked.Calls().back(), "policy " + missing + " 3");
    manager.SetLoadHandler(&handler);
}

} // namespace
