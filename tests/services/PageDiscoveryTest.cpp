// A blog's interface found through its Really Simple Discovery document on a loopback server.
#include "services/PageDiscovery.h"

#include <gtest/gtest.h>

#include "services/QLTWebService.h"
#include "support/HttpTestServer.h"
#include "support/MessageBoxRecorder.h"
#include "support/NginxServer.h"

using quillet::test::HttpTestServer;
using quillet::test::MessageBoxRecorder;
using quillet::test::NginxServer;

namespace {

// Wraps the given api elements in the least a discovery document needs; the elements are inserted
// as they are, so each case controls the spelling and order of their attributes.
std::string Rsd(const std::string& apis)
{
    return "<?xml version=\"1.0\"?><rsd version=\"1.0\"><service><engineName>E</engineName><apis>" + apis +
           "</apis></service></rsd>";
}

// The link elements are inserted unclosed, as HTML allows, so finding them takes an HTML reading
// of the page and not a strict XML one.
std::string BlogPage(const std::string& links) { return "<html><head>" + links + "</head><body>Blog</body></html>"; }

} // namespace

TEST(PageDiscoveryTest, BlogInterfaceFromTheRsdDocument)
{
    HttpTestServer server;
    // Blogger stands second and spells its attributes in mixed case, so the expected address and
    // id 42 can only come from choosing by API name, with attribute names matched in any letter
    // case.
    server.Serve("/rsd.xml", {.body = Rsd("<api name=\"MetaWeblog\" apiLink=\"http://blog.example/mw\" blogID=\"9\"/>"
                                          "<api NAME=\"Blogger\" preferred=\"true\" APILINK=\"http://blog.example/xmlrpc\" "
                                          "BlogID=\"42\"/>"),
                              .contentType = "text/xml"});
    // This document lies in the page's folder and has its own address and id, so the result tells
    // which document was read.
    server.Serve("/blog/rsd2.xml", {.body = Rsd("<api name=\"blogger\" apiLink=\"http://second.example/\" blogID=\"2\"/>"),
                                    .contentType = "text/xml"});
    server.Serve("/none.xml", {.body = Rsd("<api name=\"MetaWeblog\" apiLink=\"http://blog.example/mw\"/>"),
                               .contentType = "text/xml"});
    struct Case {
        const char* name;
        std::string page;
        std::string contentType;
        std::string apiLink, blogID;
    };
    // For the page /blog/index.html the link "rsd2.xml" leads to /blog/rsd2.xml and id 2. Had the
    // second link been used, the id would be 42. In the last case the link is one that works in an
    // HTML page, so only the content type keeps it from being followed.
    const Case cases[] = {
        {"the Blogger entry, any letter case", BlogPage("<link rel=\"EditURI\" type=\"APPLICATION/RSD+XML\" href=\"/rsd.xml\">"),
         "text/html", "http://blog.example/xmlrpc", "42"},
        {"the first RSD link, resolved against the page",
         BlogPage("<link type=\"application/rsd+xml\" href=\"rsd2.xml\"><link type=\"application/rsd+xml\" href=\"/rsd.xml\">"),
         "text/html", "http://second.example/", "2"},
        {"no Blogger entry", BlogPage("<link type=\"application/rsd+xml\" href=\"/none.xml\">"), "text/html", "unset", "unset"},
        {"no RSD link", BlogPage("<link type=\"application/rss+xml\" href=\"/rsd.xml\">"), "text/html", "unset", "unset"},
        {"an RSD document that cannot be had", BlogPage("<link type=\"application/rsd+xml\" href=\"/missing.xml\">"),
         "text/html", "unset", "unset"},
        {"a page served as XML", BlogPage("<link type=\"application/rsd+xml\" href=\"/rsd.xml\">"), "text/xml", "unset",
         "unset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Serve("/blog/index.html", {.body = c.page, .contentType = c.contentType});
        MessageBoxRecorder boxes;
        // Both outputs start with a marker and not empty, so the cases without a result prove that
        // the call leaves the caller's values untouched.
        std::string apiLink = "unset", blogID = "unset";
        CQLTWebService::DiscoverBlogAPI(server.Url("/blog/index.html"), apiLink, blogID, nullptr);
        EXPECT_EQ(apiLink, c.apiLink);
        EXPECT_EQ(blogID, c.blogID);
        EXPECT_TRUE(boxes.Texts().empty()) << "only the page's own fetch tells the user of failures";
    }
}

// A blog behind a real web server (nginx: each redirect with its own page): its RSD link is relative
// to the address that answered with the page - after nginx sent "/blog" on to "/blog/", as it does
// for every folder, and after a chain of redirects to another origin.
TEST(PageDiscoveryTest, TheRsdLinkIsRelativeToWhereTheRedirectsLed)
{
    NginxServer nginx(NginxServer::RedirectChainOrigins());
    // The later steps need a running server, so the test stops here and shows the reason the
    // server gives.
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    nginx.Put("blog/index.html", BlogPage("<link rel=\"EditURI\" type=\"application/rsd+xml\" href=\"rsd.xml\">"));
    // Only the folder's address leads here: "rsd.xml" seen from /blog/ is /blog/rsd.xml, but seen
    // from /blog it would be /rsd.xml, which is not put on the server.
    nginx.Put("blog/rsd.xml", Rsd("<api name=\"Blogger\" apiLink=\"http://blog.example/xmlrpc\" blogID=\"7\"/>"));
    // The first path goes through nginx's own folder redirect; the other two enter the configured
    // redirect chains by their prefixes.
    for (const char* path : {"/blog", "/r3/blog/", "/r4/blog/"}) {
        SCOPED_TRACE(path);
        MessageBoxRecorder boxes;
        std::string apiLink = "unset", blogID = "unset";
        CQLTWebService::DiscoverBlogAPI(nginx.Url(path), apiLink, blogID, nullptr);
        EXPECT_EQ(apiLink, "http://blog.example/xmlrpc");
        EXPECT_EQ(blogID, "7");
        EXPECT_TRUE(boxes.Texts().empty());
    }
}

TEST(PageDiscoveryTest, FailureTexts)
{
    // 503 has a text of its own that replaces the raw one. 418 has none and 5 is no HTTP status,
    // so both fall back to the text passed in.
    EXPECT_EQ(DiscoveryFailureText(503, "raw"), "The service is temporarily overloaded.");
    EXPECT_EQ(DiscoveryFailureText(418, "raw"), "raw") << "a status without words of its own";
    EXPECT_EQ(DiscoveryFailureText(5, "Could not resolve host") , "Could not resolve host")
        << "network failures never borrow the texts of other numbers (3005 is the log-in message)";
}
