// Feed autodiscovery against a loopback server: a feed is recognised as such, a page's LINK elements
// are found as the browser would find them (type in any letter case, rel ignored, no scripts run),
// relative addresses are resolved by RFC 3986, and log-ins and refusals reach the user.
#include "channels/FeedDiscovery.h"

#include <gtest/gtest.h>

#include "core/ResourceStrings.h"
#include "services/PageDiscovery.h"
#include "support/HttpTestServer.h"
#include "support/MessageBoxRecorder.h"
#include "support/NginxServer.h"

using quillet::test::HttpTestServer;
using quillet::test::MessageBoxRecorder;
using quillet::test::NginxServer;

namespace {

// Answers the log-in prompt with the scripted user name and password, one pair per question;
// Cancel once they run out. Keeps the host each question named.
struct ScriptedLogin : ILoginPrompt {
    std::vector<std::pair<std::string, std::string>> answers;
    int asked = 0;
    std::vector<std::string> hosts;
    bool AskLogin(const std::string& host, std::string& user, std::string& password) override
    {
        hosts.push_back(host);
        if (asked >= static_cast<int>(answers.size())) {
            ++asked;
            return false;
        }
        user = answers[asked].first;
        password = answers[asked].second;
        ++asked;
        return true;
    }
};

const char* const kPage = R"html(<!DOCTYPE html>
<HTML><HEAD><TITLE>Site</TITLE>
<LINK REL="alternate" TYPE="APPLICATION/RSS+XML" TITLE="Main posts" HREF="/rss.xml">
<link rel="stylesheet" type="application/atom+xml" href="atom.xml" title="Comments">
<link rel="alternate" type="text/html" href="/other.html">
<link rel="alternate" type="application/rss+xml" href="javascript:alert(1)">
<script>document.write('<link rel="alternate" type="application/rss+xml" href="/scripted.xml">');</script>
</HEAD><body><p>Unclosed <b>markup<div></body>)html";

std::vector<std::string> Describe(const std::vector<std::unique_ptr<CFeedType>>& feeds)
{
    std::vector<std::string> out;
    for (const auto& f : feeds)
        out.push_back(f->Type + " " + f->URL + " " + f->Title);
    return out;
}

} // namespace

TEST(FeedDiscoveryTest, PagesAndFeeds)
{
    HttpTestServer server;
    server.Serve("/site/index.html", {.body = kPage, .contentType = "text/html"});
    server.Serve("/rss.xml", {.body = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel/></rss>",
                              .contentType = "application/rss+xml"});
    server.Serve("/atom.xml", {.body = "<feed xmlns=\"http://www.w3.org/2005/Atom\"/>", .contentType = "text/html"});
    server.Serve("/empty.html", {.body = "<html><body>No links</body></html>", .contentType = "text/html"});
    MessageBoxRecorder boxes;
    ScriptedLogin login;
    {
        SCOPED_TRACE("a page: its rss and atom links in order, resolved; other types, scripts and javascript: left out");
        std::vector<std::unique_ptr<CFeedType>> feeds;
        EXPECT_FALSE(DiscoverFeeds(server.Url("/site/index.html"), feeds, &login));
        EXPECT_EQ(Describe(feeds), (std::vector<std::string>{
                                       "application/rss+xml " + server.Url("/rss.xml") + " Main posts",
                                       "application/atom+xml " + server.Url("/site/atom.xml") + " Comments",
                                   }));
    }
    for (const char* path : {"/rss.xml", "/atom.xml"}) {
        SCOPED_TRACE(std::string("a feed document, whatever it is served as: ") + path);
        std::vector<std::unique_ptr<CFeedType>> feeds;
        EXPECT_TRUE(DiscoverFeeds(server.Url(path), feeds, &login));
        EXPECT_TRUE(feeds.empty());
    }
    {
        SCOPED_TRACE("feed:// is fetched as http://");
        std::vector<std::unique_ptr<CFeedType>> feeds;
        const std::string url = server.Url("/rss.xml");
        EXPECT_TRUE(DiscoverFeeds("feed://" + url.substr(7), feeds, &login));
    }
    {
        SCOPED_TRACE("a page without links: nothing, no error");
        std::vector<std::unique_ptr<CFeedType>> feeds;
        EXPECT_FALSE(DiscoverFeeds(server.Url("/empty.html"), feeds, &login));
        EXPECT_TRUE(feeds.empty());
    }
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(login.asked, 0);
}

TEST(FeedDiscoveryTest, RelativeLinksFollowRFC3986)
{
    struct Case {
        std::string page, href, resolved; // paths on the server, or an absolute href / result
    };
    const Case cases[] = {
        {"/blog", "/feed.xml", "/feed.xml"},
        {"/blog/", "/feed.xml", "/feed.xml"}, // no double slash
        {"/blog", "feed.xml", "/feed.xml"},
        {"/blog/", "feed.xml", "/blog/feed.xml"},
        {"/a/b/page.html", "../feed.xml", "/a/feed.xml"},
        {"/a/page.html?x=1", "?format=rss", "/a/page.html?format=rss"},
        {"/a/page.html", "//feeds.example/f.xml", "http://feeds.example/f.xml"},
        {"/a/page.html", "https://feeds.example/f.xml", "https://feeds.example/f.xml"},
    };
    HttpTestServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page + " + " + c.href);
        server.Serve(c.page.substr(0, c.page.find('?')),
                     {.body = "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"" + c.href +
                              "\"></head></html>",
                      .contentType = "text/html"});
        std::vector<std::unique_ptr<CFeedType>> feeds;
        EXPECT_FALSE(DiscoverFeeds(server.Url(c.page), feeds, nullptr));
        ASSERT_EQ(feeds.size(), 1u);
        EXPECT_EQ(feeds[0]->URL, c.resolved[0] == '/' ? server.Url(c.resolved) : c.resolved);
    }
    // A BASE element is what relative addresses are relative to (itself relative to the page).
    server.Serve("/based/page.html", {.body = "<html><head><base href=\"/feeds/\"><base href=\"/ignored/\">"
                                               "<link type=\"application/rss+xml\" href=\"main.xml\"></head></html>",
                                      .contentType = "text/html"});
    std::vector<std::unique_ptr<CFeedType>> feeds;
    EXPECT_FALSE(DiscoverFeeds(server.Url("/based/page.html"), feeds, nullptr));
    ASSERT_EQ(feeds.size(), 1u);
    EXPECT_EQ(feeds[0]->URL, server.Url("/feeds/main.xml"));
}

// Addresses behind a real web server (nginx: each redirect with its own page): a feed behind a chain
// of redirects is a feed, and a page's links are resolved against the address that answered with
// the page, as a browser resolves them - also after nginx sent "/blog" on to "/blog/", as it does
// for every folder.
TEST(FeedDiscoveryTest, ARealServersRedirectsLeadToTheFeedOrThePage)
{
    NginxServer nginx(NginxServer::RedirectChainOrigins());
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    nginx.Put("shows/feed.xml", "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel/></rss>");
    nginx.Put("blog/index.html", "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"feed.xml\" "
                                 "title=\"Posts\"><link type=\"application/atom+xml\" href=\"/shows/atom.xml\" "
                                 "title=\"Comments\"></head><body>Blog</body></html>");
    struct Case {
        std::string path;
        bool isFeed;
        size_t origin; // of the page's links
    };
    const Case cases[] = {
        {"/r2/shows/feed.xml", true, 0}, {"/r3/shows/feed.xml", true, 0}, {"/r4/shows/feed.xml", true, 0},
        {"/blog", false, 0},              {"/r2/blog/", false, 0},          {"/r4/blog/", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        MessageBoxRecorder boxes;
        std::vector<std::unique_ptr<CFeedType>> feeds;
        EXPECT_EQ(DiscoverFeeds(nginx.Url(c.path), feeds, nullptr), c.isFeed);
        const std::vector<std::string> links =
            c.isFeed ? std::vector<std::string>{}
                     : std::vector<std::string>{"application/rss+xml " + nginx.Url("/blog/feed.xml", c.origin) + " Posts",
                                                "application/atom+xml " + nginx.Url("/shows/atom.xml", c.origin) +
                                                    " Comments"};
        EXPECT_EQ(Describe(feeds), links);
        EXPECT_TRUE(boxes.Texts().empty());
    }
}

// A link written in one of the forms of a channel address is read as every road reads one (typed in
// Add Channel, dropped, handed over, imported): "feed:" and "quillet:" forms are the address they
// hold. Relative links are resolved against the page; links that name no channel are left out.
TEST(FeedDiscoveryTest, LinksAreReadByTheProgramsAddressRule)
{
    struct Case {
        std::string href, found; // found: a path on the server or an address; empty: left out
    };
    const Case cases[] = {
        {"feed://http://example.org/rss", "http://example.org/rss"},
        {"quillet://http://example.org/atom", "http://example.org/atom"},
        {"feed:https://example.org/s.xml", "https://example.org/s.xml"},
        {"FEED://example.org/show.xml", "http://example.org/show.xml"},
        {"quillet://example.org:8080/q.xml?a=1", "http://example.org:8080/q.xml?a=1"},
        {" feed://http://example.org/padded ", "http://example.org/padded"},
        {"http://example.org/plain.xml", "http://example.org/plain.xml"},
        {"feed://ftp://example.org/x", ""},
        {"ftp://example.org/x", ""},
        {"javascript:void(0)", ""},
        {"mailto:feeds@example.org", ""},
        {"sms:feeds@example.org", ""},
        {"sms:12345", ""},
        {"feed://mailto:feeds@example.org", ""},
        // a scheme of no registered name: the address of that scheme all the same, no log-in on a host
        {"bob:pw@example.org/rss", ""},
        {"podcast-app:feeds@example.org", ""},
        {"feeds/main.xml", "/site/feeds/main.xml"},
    };
    HttpTestServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        server.Serve("/site/page.html", {.body = "<html><head><link type=\"application/rss+xml\" href=\"" + c.href +
                                                     "\"></head></html>",
                                         .contentType = "text/html"});
        std::vector<std::unique_ptr<CFeedType>> feeds;
        EXPECT_FALSE(DiscoverFeeds(server.Url("/site/page.html"), feeds, nullptr));
        std::vector<std::string> urls;
        for (const auto& feed : feeds)
            urls.push_back(feed->URL);
        const std::string found = c.found.starts_with("/") ? server.Url(c.found) : c.found;
        EXPECT_EQ(urls, found.empty() ? std::vector<std::string>{} : std::vector<std::string>{found});
    }
}

TEST(FeedDiscoveryTest, LogInsAndRefusalsReachTheUser)
{
    HttpTestServer server;
    server.Serve("/private.html",
                 {.body = "<link type=\"application/rss+xml\" href=\"/p.xml\">", .contentType = "text/html",
                  .user = "ann", .password = "s3cret"});
    server.Serve("/gone.html", {.status = 404, .body = "gone"});
    const std::string invalidLogin = LoadResourceString(IDS_INVALID_LOGIN);
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::pair<std::string, std::string>> answers;
        int asked;
        int fetches;
        std::vector<std::string> boxes;
        size_t feeds;
    };
    const Case cases[] = {
        {"401 three times: asked twice, then the message", "/private.html", {{"ann", "x"}, {"ann", "y"}, {"ann", "s3cret"}},
         2, 3, {invalidLogin}, 0},
        {"Cancel ends silently", "/private.html", {}, 1, 1, {}, 0},
        {"the right log-in on the second try", "/private.html", {{"ann", "x"}, {"ann", "s3cret"}}, 2, 3, {}, 1},
        {"404 in words", "/gone.html", {}, 0, 1,
         {"The server has not found anything matching the requested URI (Uniform Resource Identifier)."}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.ClearRequests();
        MessageBoxRecorder boxes;
        ScriptedLogin login;
        login.answers = c.answers;
        std::vector<std::unique_ptr<CFeedType>> feeds;
        EXPECT_FALSE(DiscoverFeeds(server.Url(c.path), feeds, &login));
        EXPECT_EQ(login.asked, c.asked);
        EXPECT_EQ(server.Hits(c.path), c.fetches);
        EXPECT_EQ(boxes.Texts(), c.boxes);
        for (const auto& box : boxes.Boxes())
            EXPECT_EQ(box.style & 0xF0, static_cast<unsigned>(MB_ICONERROR));
        EXPECT_EQ(feeds.size(), c.feeds);
    }
}

// A page address that a real web server (nginx) sends on to another origin, which asks for a log-in
// (as an http address sent on to https): the prompt names the server that asked, the log-in typed
// goes to that origin, never to the one that redirected (nginx's log names the user each request
// sent), and the channel is found. Typed wrong, it is asked again for the same server, and again
// refused there.
TEST(FeedDiscoveryTest, ALogInGoesToTheServerThatAskedBehindARedirect)
{
    const std::string privateFolder = R"(
        location /private/ { auth_basic "Shows"; auth_basic_user_file {logins}; }
    )";
    NginxServer nginx({privateFolder + "location = /feed.xml { return 301 http://127.0.0.1:{port1}/private/feed.xml; }",
                       privateFolder});
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    nginx.Put("private/feed.xml", "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel/></rss>");
    nginx.AddLogIn("alice", "s3cret");
    const std::string p0 = std::to_string(nginx.Port(0)), p1 = std::to_string(nginx.Port(1));
    const std::string invalidLogin = LoadResourceString(IDS_INVALID_LOGIN);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> answers;
        bool isFeed;
        std::vector<std::string> logIns; // "<port> <user> <target>" of each request
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"the right log-in", {{"alice", "s3cret"}}, true,
         {p0 + " - /feed.xml", p1 + " - /private/feed.xml", p1 + " alice /private/feed.xml"}, {}},
        {"a wrong log-in twice", {{"alice", "x"}, {"alice", "y"}}, false,
         {p0 + " - /feed.xml", p1 + " - /private/feed.xml", p1 + " alice /private/feed.xml",
          p1 + " alice /private/feed.xml"},
         {invalidLogin}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxRecorder boxes;
        ScriptedLogin login;
        login.answers = c.answers;
        const size_t before = nginx.LogIns().size();
        std::vector<std::unique_ptr<CFeedType>> feeds;
        EXPECT_EQ(DiscoverFeeds(nginx.Url("/feed.xml"), feeds, &login), c.isFeed);
        EXPECT_EQ(login.hosts, std::vector<std::string>(c.answers.size(), "127.0.0.1:" + p1)) << "the server that asked";
        const std::vector<std::string> logIns = nginx.LogIns();
        EXPECT_EQ(std::vector<std::string>(logIns.begin() + static_cast<std::ptrdiff_t>(before), logIns.end()), c.logIns);
        EXPECT_EQ(boxes.Texts(), c.boxes);
    }
}
