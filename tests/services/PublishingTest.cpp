// Publishing to the service's locations and posting to the user's blog, against loopback endpoints.
#include "services/Publishing.h"

#include <gtest/gtest.h>

#include "core/ErrorReport.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/XMLDoc.h"
#include "support/HttpTestServer.h"
#include "support/NginxServer.h"

using quillet::test::HttpTestServer;
using quillet::test::RecordedRequest;
using quillet::test::NginxServer;

namespace {

// Forty hexadecimal digits, the length of a SHA-1 hash in text form. The tests store it ready made
// and expect it in the requests unchanged.
const std::string kHash = "2FD4E1C67A2D28FCED849EE1BB76E7391B93EB12";
const std::string kSuccess = "<?xml version=\"1.0\"?><methodResponse><params><param><value><boolean>1</boolean>"
                             "</value></param></params></methodResponse>";

// Builds a fault answer with the fixed code 4, as only the text matters to these tests. The text
// is inserted unescaped and must hold no markup characters.
std::string Fault(const std::string& text)
{
    return "<?xml version=\"1.0\"?><methodResponse><fault><value><struct><member><name>faultCode</name><value>"
           "<int>4</int></value></member><member><name>faultString</name><value><string>" +
           text + "</string></value></member></struct></value></fault></methodResponse>";
}

// The first string parameter and the struct members of a posted methodCall.
struct SentPost {
    std::string method;
    // Parameters sent directly as strings, in order. Those inside the struct are left out because
    // the path used to collect them ends at the parameter's own value.
    std::vector<std::string> strings;
    // Both stay empty when the struct has no such member, so an empty text here does not tell a
    // missing member from an empty one.
    std::string title, description;
};

// Takes a posted methodCall apart with fixed paths. The server handlers use it to choose their
// answer, and the tests use it again on the recorded bodies.
SentPost Parse(const std::string& body)
{
    CXMLDoc doc;
    doc.LoadXML(body);
    SentPost post{doc.SelectSingleNode("/methodCall/methodName").GetText(), {}, {}, {}};
    for (CXMLNode value : doc.SelectNodes("/methodCall/params/param/value/string"))
        post.strings.push_back(value.GetText());
    // Members are told apart by name, so their order in the struct does not matter, and others
    // such as a date are passed over.
    for (CXMLNode member : doc.SelectNodes("/methodCall/params/param/value/struct/member")) {
        const std::string name = member.SelectSingleNode("name").GetText();
        if (name == "title")
            post.title = member.SelectSingleNode("value").GetText();
        else if (name == "description")
            post.description = member.SelectSingleNode("value").GetText();
    }
    return post;
}

// Each test gets a server and an application of its own, so request counts begin at zero and no
// setting carries over.
class PublishingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service refuses posts to location "2"; the others succeed.
        server.Serve("/api/xmlrpc.php", {.handler = [](const httplib::Request& req, httplib::Response& res) {
                                             // The first string is the location's id. Reading it
                                             // with at() throws when the request has no string
                                             // parameter, instead of reading past the end.
                                             const bool second = Parse(req.body).strings.at(0) == "2";
                                             res.set_content(second ? Fault("Location closed") : kSuccess,
                                                             "text/xml");
                                         }});
        CQLTSettings& settings = app.GetSettings();
        // The address comes from the running server, so it can only be set here and not as a
        // constant. User and hash follow after Load.
        settings.SetString("APIURL", server.Url("/api"));
        settings.Load();
        settings.SetString("QuilletUserID", "bob");
        settings.SetString("QuilletPassword", kHash);
    }

    HttpTestServer server;
    CQLTApp app;
};

} // namespace

TEST_F(PublishingTest, ThreeLocationsWhereTheSecondFailsPostFirstAndThirdAndReportOneError)
{
    // The failing location stands in the middle, so the test sees both that the earlier post is
    // kept and that the later one is still made.
    const std::vector<CPublishLocation> locations{{"1", "Travel blog"}, {"2", "Closed blog"}, {"3", "Work blog"}};
    std::vector<std::string> failed;
    // The posting function is passed in explicitly here, because the error callback comes after it
    // in the parameter list.
    const SPublishResult result =
        PublishToLocations(locations, "Holiday", "<p>Sun and <b>sea</b></p>", PostToServiceLocation,
                           [&](const CPublishLocation& location, std::exception_ptr error) {
                               failed.push_back(location.GetPublishID());
                               // An exception_ptr does not give access to the exception it holds;
                               // rethrowing it is the way to reach the type and the message.
                               try {
                                   std::rethrow_exception(error);
                               } catch (const CXMLRPCException& e) {
                                   EXPECT_EQ(e.GetMessage(), "Location closed");
                               }
                           });
    EXPECT_EQ(result.errors, 1);
    EXPECT_EQ(failed, std::vector<std::string>{"2"});
    // Confirmations name the location by its description and not its id, and there is none for the
    // location that failed.
    EXPECT_EQ(result.confirmations,
              (std::vector<std::string>{"Published to location [Travel blog]", "Published to location [Work blog]"}));

    const auto requests = server.Requests("/api/xmlrpc.php");
    // Three requests for two confirmations: the refused post did reach the service. The count is
    // asserted before the bodies are taken apart.
    ASSERT_EQ(requests.size(), 3u);
    std::vector<std::string> ids;
    for (const auto& request : requests) {
        const SentPost post = Parse(request.body);
        EXPECT_EQ(post.method, "quillet.newPost");
        ids.push_back(post.strings.at(0));
        EXPECT_EQ(post.strings.at(1), "bob");
        EXPECT_EQ(post.strings.at(2), kHash);
        EXPECT_EQ(post.title, "Holiday");
        // The body comes back with its tags as text, so it was carried as content of the
        // description and did not turn into elements of the request.
        EXPECT_EQ(post.description, "<p>Sun and <b>sea</b></p>");
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(PublishingTest, NoLocationsPostNothingAndAnEmptyBodyIsSentEmpty)
{
    // Here the posting function and the error callback are left to their defaults. An empty list
    // gives an empty result and no request, as the next check confirms.
    EXPECT_EQ(PublishToLocations({}, "t", "b").confirmations.size(), 0u);
    EXPECT_EQ(server.Hits("/api/xmlrpc.php"), 0);
    // An empty body is no error for a location, unlike in PostToBlog, which refuses empty content.
    const SPublishResult result = PublishToLocations({{"1", "Travel blog"}}, "Only a title", "");
    EXPECT_EQ(result.errors, 0);
    EXPECT_EQ(Parse(server.LastRequest("/api/xmlrpc.php").body).description, "");
    // The separator stands only between descriptions: two entries give "A; B" with nothing after
    // the last.
    EXPECT_EQ(JoinLocationDescriptions({{"1", "A"}, {"3", "B"}}), "A; B");
}

TEST(BlogThisTest, BlogItTellsWhatHappened)
{
    HttpTestServer server;
    server.Serve("/blog/", {.body = "<html><head><link rel=\"EditURI\" type=\"application/rsd+xml\" href=\"/rsd.xml\">"
                                    "</head><body>My blog</body></html>",
                            .contentType = "text/html"});
    // The interface address is absolute and includes the port the server runs on, so the document
    // has to be put together after the server has started.
    server.Serve("/rsd.xml", {.body = "<rsd version=\"1.0\"><service><apis><api name=\"Blogger\" blogID=\"42\" apiLink=\"" +
                                      server.Url("/xmlrpc") + "\"/></apis></service></rsd>",
                              .contentType = "text/xml"});
    server.Serve("/nolink/", {.body = "<html><body>no interface</body></html>", .contentType = "text/html"});
    server.Serve("/xmlrpc", {.handler = [](const httplib::Request& req, httplib::Response& res) {
                                 // In this call the first string is the blog id and the second the
                                 // user, so at(1) picks the user. Anyone but "me" is refused with
                                 // a text that repeats the password, which gives the hiding
                                 // something to work on.
                                 const bool refused = Parse(req.body).strings.at(1) != "me";
                                 res.set_content(refused ? Fault("Wrong password s3cret") : kSuccess, "text/xml");
                             }});
    CQLTApp app;
    const SBlogAccount account{server.Url("/blog/"), "me", "s3cret"};

    // The first three cases end before any post: no content, no blog address, and a page without a
    // discovery link. In the fourth the service answers "Wrong password s3cret" and the user is to
    // see "Wrong password ***". The successful case must stay last, because the checks after the
    // loop look at the last request.
    struct Case {
        const char* name;
        SBlogAccount account;
        std::string content;
        bool posted;
        std::string message;
    } cases[] = {
        {"empty content", account, "", false, "Unable to create a blog post without content."},
        {"no blog set up", {"", "me", "s3cret"}, "text", false, "No blog is set up to post to."},
        {"no interface", {server.Url("/nolink/"), "me", "s3cret"}, "text", false,
         "Unable to find the blog interface of [" + server.Url("/nolink/") + "]."},
        {"refused, the password hidden", {server.Url("/blog/"), "other", "s3cret"}, "text", false,
         "Unable to post to the blog [" + server.Url("/blog/") + "]: Wrong password ***"},
        {"posted", account, "Hello <i>world</i>", true, "Posted to the blog [" + server.Url("/blog/") + "]."},
    };
    for (const Case& c : cases) {
        const SBlogPostResult result = PostToBlog(c.account, "A title", c.content, nullptr);
        EXPECT_EQ(result.posted, c.posted) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
    }
    const SentPost post = Parse(server.LastRequest("/xmlrpc").body);
    EXPECT_EQ(post.method, "metaWeblog.newPost");
    // The id 42 comes from the discovery document and not from the account. The password goes out
    // as typed; no hash is made of it for a blog.
    EXPECT_EQ(post.strings, (std::vector<std::string>{"42", "me", "s3cret"}));
    EXPECT_EQ(post.title, "A title");
    EXPECT_EQ(post.description, "Hello <i>world</i>");
    // Only the refused and the posted case reach the interface, so two hits show that the other
    // three stopped earlier.
    EXPECT_EQ(server.Hits("/xmlrpc"), 2);
}

// Blog It! for a blog behind a real web server (nginx, each redirect with its own page): the blog page
// is found through nginx's own folder redirect, and the post reaches the blog's interface through
// 308 and 307 hops, the last to the interface's own server.
TEST(BlogThisTest, ABlogBehindARealServersRedirectsGetsThePost)
{
    // The interface is a server separate from nginx, so the post counts as delivered only if it
    // crosses from one origin to the other.
    HttpTestServer blogInterface;
    blogInterface.Serve("/xmlrpc", {.body = kSuccess, .contentType = "text/xml"});
    // The exact-match location sends the post on with 307, a status that obliges the client to
    // repeat the same method and body. The rule needs the interface's address, so that server must
    // be started first.
    const std::string moved = "  location = /xmlrpc { return 307 " + blogInterface.Url("/xmlrpc") + "; }\n";
    NginxServer nginx(NginxServer::RedirectChainOrigins(moved, moved));
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    nginx.Put("blog/index.html", "<html><head><link rel=\"EditURI\" type=\"application/rsd+xml\" href=\"rsd.xml\">"
                                 "</head><body>My blog</body></html>");
    // The discovery document names an address at the start of a redirect chain and not the
    // interface itself, so the post has to follow the hops.
    nginx.Put("blog/rsd.xml", "<rsd version=\"1.0\"><service><apis><api name=\"Blogger\" blogID=\"42\" apiLink=\"" +
                                  nginx.Url("/k3/xmlrpc") + "\"/></apis></service></rsd>");
    CQLTApp app;
    const SBlogPostResult result = PostToBlog({nginx.Url("/blog"), "me", "s3cret"}, "A title", "Hello", nullptr);
    EXPECT_TRUE(result.posted);
    // The message names the blog by the address the user set up, not the one the redirects led to.
    EXPECT_EQ(result.message, "Posted to the blog [" + nginx.Url("/blog") + "].");
    ASSERT_EQ(blogInterface.Hits("/xmlrpc"), 1);
    const RecordedRequest sent = blogInterface.LastRequest("/xmlrpc");
    // A client that changed the method on the way would arrive here as GET and without the body
    // checked below.
    EXPECT_EQ(sent.method, "POST");
    const SentPost post = Parse(sent.body);
    EXPECT_EQ(post.method, "metaWeblog.newPost");
    EXPECT_EQ(post.strings, (std::vector<std::string>{"42", "me", "s3cret"}));
    EXPECT_EQ(post.description, "Hello");
}
