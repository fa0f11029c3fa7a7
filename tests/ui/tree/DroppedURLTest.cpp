// Links dropped from other programs: the URI list, which URIs are channels, the texts that name a
// handed-over URL, and the header probe against a loopback server.
#include <gtest/gtest.h>

#include "support/HttpTestServer.h"
#include "ui/tree/DroppedURL.h"

using namespace quillet::test;

TEST(DroppedURL, URIListsAndWhichURIsAreChannels)
{
    EXPECT_EQ(ParseURIList("# dragged from a page\r\nhttp://a/rss\r\n\r\nfile:///home/u/list.opml\r\n"),
              (std::vector<std::string>{"http://a/rss", "file:///home/u/list.opml"}));
    EXPECT_EQ(ParseURIList("http://only/one"), std::vector<std::string>{"http://only/one"});
    EXPECT_TRUE(ParseURIList("").empty());

    // Each text is a link to a channel (its http or https URL given), a link that names none (the
    // user is told), or no link to a channel at all (a drop passes it over).
    enum class Is { Channel, Invalid, Other };
    struct Case {
        const char* uri;
        Is is;
        const char* channel;
    } cases[] = {
        {"http://a/rss", Is::Channel, "http://a/rss"},
        {"HTTPS://a/rss", Is::Channel, "HTTPS://a/rss"},
        {"feed://a/rss", Is::Channel, "http://a/rss"},
        {"feed:https://a/rss", Is::Channel, "https://a/rss"},
        {"feed:http://a/rss", Is::Channel, "http://a/rss"},
        {"FEED:HTTP://a/rss", Is::Channel, "HTTP://a/rss"},
        {"  http://a/rss\t", Is::Channel, "http://a/rss"},
        {"http://u:p@a:8080/rss?x=1#y", Is::Channel, "http://u:p@a:8080/rss?x=1#y"},
        {"quillet://a/rss", Is::Channel, "http://a/rss"},
        {"feed://https://a/rss", Is::Channel, "https://a/rss"},
        {"file:///home/u/feed.xml", Is::Other, ""},
        {"javascript:alert(1)", Is::Other, ""},
        {"ftp://a/rss", Is::Other, ""},
        {"httpx://a/rss", Is::Other, ""},
        {"a/rss", Is::Other, "http://a/rss"}, // no link, but typed or handed over it names one
        {"", Is::Other, ""},
        // a web address without a host, or not written "scheme://host", is no channel
        {"http://u:p@/nohost.xml", Is::Invalid, ""},
        {"feed://u:p@/x", Is::Invalid, ""},
        {"https://bob:hunter2@:99/x.xml", Is::Invalid, ""},
        {"http:///", Is::Invalid, ""},
        {"http:// /x", Is::Invalid, ""},
        {"http:\\\\h\\x", Is::Invalid, ""},
        {"http:/h/x", Is::Invalid, ""},
        {"http:h/x", Is::Invalid, ""},
        {"HTTPS:", Is::Invalid, ""},
        {"feed:http:", Is::Invalid, ""},
        {"feed:h/x", Is::Invalid, ""},
        {"feed:ftp://a/rss", Is::Invalid, ""},
        {"https://exa mple.com/", Is::Invalid, ""},
        {"http://a/rss two", Is::Invalid, ""},
        {"http://exa\xC2\xA0mple.com/", Is::Invalid, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChannelURLOf(c.uri), c.channel) << c.uri;
        EXPECT_EQ(NamesWebAddress(c.uri), c.is != Is::Other) << c.uri;
    }
}

// A URL handed over with a user name and password is named without them.
TEST(DroppedURL, TextsNameAURLWithoutItsPassword)
{
    struct Case {
        const char* url;
        const char* shown;
    } cases[] = {
        {"http://joe:s3cret@127.0.0.1:8080/feed.xml", "http://127.0.0.1:8080/feed.xml"},
        {"https://joe:s3cret@host/feeds/a?x=1", "https://host/feeds/a?x=1"},
        {"http://joe:s3c@ret@host/feed.xml", "http://host/feed.xml"},
        {"http://joe@host/feed.xml", "http://host/feed.xml"},
        {"ftp://joe:s3cret@host/feed.xml", "ftp://host/feed.xml"},
        {"gopher://joe:s3cret@host", "gopher://host"},
        {"http://host/feed.xml", "http://host/feed.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        for (const std::string& text : {SubscribeOfferSubject(c.url), InvalidURLText(c.url)}) {
            EXPECT_EQ(text.find("s3c"), std::string::npos) << text;
            EXPECT_EQ(text.find("joe"), std::string::npos) << text;
        }
        EXPECT_EQ(SubscribeOfferSubject(c.url), c.shown);
        EXPECT_EQ(InvalidURLText(c.url), "Invalid URL [" + std::string(c.shown) + "].");
    }
    EXPECT_EQ(InvalidURLText("not a url"), "Invalid URL [not a url].");
}

// A refused text is named without the log-in the address rule reads in it, a text without a scheme
// being read as an http address ("bob:pw@host/x" as "http://bob:pw@host/x").
TEST(DroppedURL, ARefusedTextIsNamedWithoutTheLogInItsAddressHolds)
{
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"bob:s3cret@example.org/feed with space", "example.org/feed with space"},
        {"  bob:s3cret@127.0.0.1:8080/a b  ", "127.0.0.1:8080/a b"},
        {"bob@example.org/a b", "example.org/a b"},
        {"bob:s3c@ret@example.org/a b", "example.org/a b"},
        {"bob:s3cret@example.org?q=a b", "example.org?q=a b"},
        {"bob:s3cret@", ""},
        {"http://bob:s3cret@/nohost.xml", "http:///nohost.xml"},
        {"feed://bob:s3cret@/x", "feed:///x"},
        {"ftp://bob:s3cret@example.org/x", "ftp://example.org/x"},
        // no log-in: the text as it is
        {"not a url", "not a url"},
        {"example.org/a b@c", "example.org/a b@c"},
        {"http://a/rss two", "http://a/rss two"},
        {"mailto:ann@example.org x", "mailto:ann@example.org x"}, // a scheme: no address with a log-in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(ChannelURLOf(c.text), "") << "a refused text";
        const std::string text = InvalidURLText(c.text);
        EXPECT_EQ(text, "Invalid URL [" + std::string(c.shown) + "].");
        EXPECT_EQ(text.find("s3c"), std::string::npos);
        EXPECT_EQ(text.find("bob"), std::string::npos);
    }
}

TEST(DroppedURL, TheHeaderProbeTellsXMLFromPagesAndFailures)
{
    HttpTestServer server;
    server.Serve("/feed.xml", {.body = "<rss/>", .contentType = "text/xml; charset=utf-8"});
    server.Serve("/atom", {.body = "<feed/>", .contentType = "application/xml"});
    server.Serve("/page", {.body = "<html/>", .contentType = "text/html"});

    struct Case {
        std::string url;
        bool xml, failed;
    } cases[] = {
        {server.Url("/feed.xml"), true, false},
        {server.Url("/atom"), true, false},
        {server.Url("/page"), false, false},
        {server.Url("/missing"), false, true},
        {"http://127.0.0.1:" + std::to_string(HttpTestServer::DeadPort()) + "/x", false, true},
    };
    for (const Case& c : cases) {
        CHeaderProbe probe(c.url);
        ASSERT_TRUE(WaitUntil([&] { return probe.Done(); })) << c.url;
        EXPECT_EQ(probe.IsXML(), c.xml) << c.url;
        EXPECT_EQ(probe.Failed(), c.failed) << c.url;
    }
}
