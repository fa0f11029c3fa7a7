// The XML-RPC request document as it goes on the wire, and the transport against a loopback endpoint:
// what is posted, how answers, faults and failures come back.
#include "services/XMLRPC.h"

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <functional>
#include <optional>
#include <typeinfo>

#include "core/HttpHelpers.h"
#include "core/QLTApp.h"
#include "support/HttpTestServer.h"

using quillet::test::HttpTestRoute;
using quillet::test::HttpTestServer;
using quillet::test::ScopedEnv;

namespace {

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// A CR LF text node as libxml2 writes it: the CR as a character reference, so a reader gets it back.
const std::string kBreak = "&#13;\n";

// Wraps ready-made member markup in a fault answer without escaping it, so callers write entities
// themselves, such as "second &amp; last". The indentation puts whitespace nodes between the
// elements, which the reader of the fault has to skip.
std::string Fault(const std::string& members)
{
    return "<?xml version=\"1.0\"?>\n<methodResponse>\n  <fault>\n    <value>\n      <struct>\n" + members +
           "      </struct>\n    </value>\n  </fault>\n</methodResponse>\n";
}

// The value is inserted as given: normally a typed element such as <int>4</int>, but bare text is
// possible and is used for the case of a value without a type.
std::string Member(const std::string& name, const std::string& value)
{
    return "        <member>\n          <name>" + name + "</name>\n          <value>" + value + "</value>\n        </member>\n";
}

const std::string kSuccess = "<?xml version=\"1.0\"?><methodResponse><params><param><value><boolean>1</boolean>"
                             "</value></param></params></methodResponse>";

} // namespace

TEST(XMLRPCDoc, EmptyRequestIsDeclarationCallNameAndParamsWithItsLineBreak)
{
    CXMLRPCDoc request("quillet.login_user");
    // Even without parameters the params element holds a line break of its own, and the document
    // ends in a plain newline.
    EXPECT_EQ(request.GetXML(), kDeclaration + "<methodCall>" + kBreak + "<methodName>quillet.login_user</methodName>"
                                    "<params>" + kBreak + "</params></methodCall>\n");
}

TEST(XMLRPCDoc, ParametersInOrderWithEscapedTextBooleansAndAStruct)
{
    // The trailing space in the method name must come through untrimmed.
    CXMLRPCDoc request("m ");
    request.AddString("a<b & ]]> c");
    request.AddBoolean(false);
    // AddStruct appends the parameter and returns the node that later members are added to, so
    // members can be filled in before the next parameter is begun.
    CXMLNode post = request.AddStruct();
    request.AddStringMember(post, "title", "<![CDATA[x]]>");
    {
        ScopedEnv zone("TZ", "Asia/Tokyo"); // the date is written in UTC whatever the local zone
        // Changing the environment alone is not enough: tzset makes the C library read TZ again.
        // The second call, after ScopedEnv has gone out of scope, does the same for the restored
        // zone, so later tests are not run in Tokyo time.
        tzset();
        // 1173103329 is 13577 days and 50529 seconds after the epoch, which is 5 March 2007,
        // 14:02:09 UTC. Tokyo is nine hours ahead, so a local-time mistake would show as 23:02:09.
        request.AddDateMember(post, "dateCreated", CTime(1173103329));
    }
    tzset();
    request.AddBoolean(true);
    // The breaks are part of the expected bytes: one after each value inside a param or member,
    // and one after each param. The text that looks like a CDATA section is escaped as ordinary
    // characters.
    const std::string expected =
        kDeclaration + "<methodCall>" + kBreak + "<methodName>m </methodName><params>" + kBreak +
        "<param><value><string>a&lt;b &amp; ]]&gt; c</string></value></param>" + kBreak +
        "<param><value><boolean>0</boolean></value></param>" + kBreak +
        "<param><value><struct>"
        "<member><name>title</name><value><string>&lt;![CDATA[x]]&gt;</string></value>" + kBreak + "</member>"
        "<member><name>dateCreated</name><value><dateTime.iso8601>20070305T14:02:09Z</dateTime.iso8601></value>" +
        kBreak + "</member></struct></value></param>" + kBreak +
        "<param><value><boolean>1</boolean></value></param>" + kBreak + "</params></methodCall>\n";
    EXPECT_EQ(request.GetXML(), expected);

    // A reader gets the texts back exactly: the line breaks as CR LF, the escaped text intact.
    CXMLDoc back;
    back.LoadXML(request.GetXML());
    // The first child of the root is the break before methodName. An XML parser turns a raw CR LF
    // into a single LF, so the CR survives only because it was written as a character reference.
    EXPECT_EQ(back.GetRoot().GetFirstChild().GetText(), "\r\n");
    EXPECT_EQ(back.SelectSingleNode("/methodCall/params/param[1]/value/string").GetText(), "a<b & ]]> c");
    EXPECT_EQ(back.SelectSingleNode("//member[1]/value/string").GetText(), "<![CDATA[x]]>");
    EXPECT_EQ(back.SelectNodes("/methodCall/params/param").size(), 4u);
}

TEST(XMLRPCDoc, DateWithoutACalendarDateIsEmpty)
{
    // Zero is a valid time and must not be taken for a missing date.
    EXPECT_EQ(CXMLRPCDoc::FormatDateTime(CTime(0)), "19700101T00:00:00Z");
    // A count of seconds this large lies beyond any year the calendar conversion can express, so
    // the text is empty.
    EXPECT_EQ(CXMLRPCDoc::FormatDateTime(CTime(INT64_MAX)), "");
    CXMLRPCDoc request("m");
    // The member is still written, with an empty date element, instead of the call failing.
    request.AddDateMember(request.AddStruct(), "d", CTime(INT64_MAX));
    CXMLNode date = request.SelectSingleNode("//member/value/dateTime.iso8601");
    // Tells a missing element apart from an empty one before the text is read.
    ASSERT_TRUE(date);
    EXPECT_EQ(date.GetText(), "");
}

TEST(XMLRPCDoc, AddingToADocumentWithoutParamsFails)
{
    CXMLRPCDoc request("m");
    // Gives the document a new root, so the params node made by the constructor is no longer there
    // to append to.
    request.SetRootElement("other");
    try {
        request.AddString("x");
        FAIL() << "no exception";
    } catch (const CXMLDocException& e) {
        EXPECT_EQ(e.GetMessage(), "Missing params node for XML-RPC document.");
    }
}

class XMLRPCCallTest : public ::testing::Test {
protected:
    // Sets a fixed version before each call; the User-Agent header is later compared with the text
    // the application object gives.
    void SetUp() override { app.SetVersion("2.0.1"); }
    std::string Endpoint() const { return server.Url("/xmlrpc.php"); }

    HttpTestServer server;
    CQLTApp app;
};

TEST_F(XMLRPCCallTest, PostsTheDocumentAndLoadsTheAnswer)
{
    server.Serve("/xmlrpc.php", {.body = kSuccess, .contentType = "text/xml"});
    CXMLRPCDoc request("quillet.get_publish_locations");
    // The two escaped bytes are one accented letter in UTF-8. They must reach the server as these
    // bytes and not as a character reference.
    request.AddString("caf\xc3\xa9");
    CXMLDoc response;
    XMLRPCCall(Endpoint(), request, response);

    EXPECT_EQ(response.SelectSingleNode("/methodResponse/params/param/value/boolean").GetText(), "1");
    auto sent = server.LastRequest("/xmlrpc.php");
    EXPECT_EQ(sent.method, "POST");
    // The document is serialised again here, so this also needs the call to have left the request
    // unchanged.
    EXPECT_EQ(sent.body, request.GetXML()) << "UTF-8, as serialised";
    EXPECT_NE(sent.body.find("caf\xc3\xa9"), std::string::npos);
    EXPECT_EQ(sent.Header("Content-Type"), "text/xml");
    EXPECT_EQ(sent.Header("User-Agent"), app.GetUserAgent());
}

// Every way a call can fail, and what leaves it.
TEST_F(XMLRPCCallTest, FaultsAndFailures)
{
    // One row is one call. The code is compared with the fault code or with the HTTP exception's
    // error number, depending on which kind the row expects.
    struct Case {
        const char* what;
        HttpTestRoute route;
        std::string url;              // empty: the endpoint
        bool fault;                   // a CXMLRPCException, else a CHTTPException
        int64_t code;
        std::string message;          // the whole message of a fault; a part of an HTTP error's
    };
    const std::string dead = "http://127.0.0.1:" + std::to_string(HttpTestServer::DeadPort()) + "/xmlrpc.php";
    const std::string withSecret = "http://bob:s3cret@" + server.HostPort() + "/xmlrpc.php";
    // A fault counts only in a successful answer: with status 500 the same markup gives an HTTP
    // error. An empty string element is still a fault with an empty message, while a value with no
    // type element is an unusable answer with code 0. In the row of repeated members, 1 is
    // replaced by -12abc, which reads as -12.
    const Case cases[] = {
        {"fault", {.body = Fault(Member("faultCode", "<int>4</int>") + Member("faultString", "<string>Bad login</string>"))},
         "", true, 4, "Bad login"},
        {"fault without faultCode", {.body = Fault(Member("faultString", "<string>No such tag</string>"))}, "", true, 0,
         "No such tag"},
        {"later members win, other names are ignored, the code stops at its first non-digit",
         {.body = Fault(Member("faultCode", "<i4>1</i4>") + Member("faultCode", "<i4>-12abc</i4>") +
                        Member("FaultString", "<string>ignored</string>") + Member("faultString", "<string>first</string>") +
                        Member("faultString", "<string>second &amp; last</string>"))},
         "", true, -12, "second & last"},
        {"empty fault string", {.body = Fault(Member("faultCode", "<int>3</int>") + Member("faultString", "<string/>"))}, "",
         true, 3, ""},
        {"fault value without a type", {.body = Fault(Member("faultString", "oops"))}, "", false, 0,
         "HTTP Error for URL [" + server.Url("/xmlrpc.php") + "]: "},
        {"status 500 with a fault", {.status = 500, .body = Fault(Member("faultString", "<string>x</string>"))}, "", false,
         500, "Code=500"},
        {"not XML", {.body = "<html><body>Service down"}, "", false, 0, "HTTP Error for URL [" + server.Url("/xmlrpc.php") + "]: "},
        {"empty answer", {.body = ""}, "", false, 0, "HTTP Error for URL ["},
        {"dead endpoint", {}, dead, false, HTTP_ERROR_CONNECT, "HTTP Error for URL [" + dead + "]: "},
        {"unparsable URL", {}, "no url", false, 0, "Invalid URL [no url]."},
        {"user info is never shown", {.status = 500}, withSecret, false, 500, "[http://" + server.HostPort()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the route of the previous row. Rows with an URL of their own may never reach
        // it.
        server.Serve("/xmlrpc.php", c.route);
        CXMLRPCDoc request("m");
        CXMLDoc response;
        try {
            XMLRPCCall(c.url.empty() ? Endpoint() : c.url, request, response);
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << "no exception";
        } catch (const CXMLRPCException& e) {
            EXPECT_TRUE(c.fault) << e.GetMessage();
            EXPECT_EQ(e.GetCode(), c.code);
            // A fault's message is the server's text alone and is compared whole; an HTTP error is
            // only searched for the expected part, since its ending can vary.
            EXPECT_EQ(e.GetMessage(), c.message);
        } catch (const CHTTPException& e) {
            EXPECT_FALSE(c.fault) << e.GetMessage();
            EXPECT_EQ(e.m_dwError, c.code) << e.GetMessage();
            EXPECT_NE(e.GetMessage().find(c.message), std::string::npos) << e.GetMessage();
            // Checked on every HTTP error, though only one row puts the password into its URL.
            EXPECT_EQ(e.GetMessage().find("s3cret"), std::string::npos) << e.GetMessage();
        }
    }
}

TEST_F(XMLRPCCallTest, ParserReasonOfABrokenAnswerIsInTheMessage)
{
    // The params element is never closed, so the parser fails on the mismatched end tag.
    server.Serve("/xmlrpc.php", {.body = "<methodResponse><params></methodResponse>"});
    CXMLDoc response;
    try {
        XMLRPCCall(Endpoint(), CXMLRPCDoc("m"), response);
        FAIL() << "no exception";
    } catch (const CHTTPException& e) {
        const std::string prefix = "HTTP Error for URL [" + Endpoint() + "]: ";
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the message begins with the prefix. It must hold before the prefix is cut off below.
        ASSERT_EQ(e.GetMessage().rfind(prefix, 0), 0u) << e.GetMessage();
        const std::string reason = e.GetMessage().substr(prefix.size());
        // The remainder has to be longer than the eight characters of ": Code=0", so a message
        // with nothing but the code does not pass.
        EXPECT_GT(reason.size(), std::string(": Code=0").size()) << "the parser says why";
        EXPECT_EQ(e.m_dwError, 0u);
    }
}

TEST(XMLRPCCallHttps, EndpointWithAnUntrustedCertificateIsRefused)
{
    // The server speaks HTTPS with a certificate the client does not trust, and would answer with
    // success if it were asked.
    HttpTestServer server(HttpTestServer::Scheme::Https);
    server.Serve("/xmlrpc.php", {.body = kSuccess});
    CXMLDoc response;
    try {
        XMLRPCCall(server.Url("/xmlrpc.php"), CXMLRPCDoc("m"), response);
        FAIL() << "no exception";
    } catch (const CHTTPException& e) {
        EXPECT_EQ(e.m_dwError, HTTP_ERROR_CERTIFICATE) << e.GetMessage();
    }
    // The connection is given up during certificate checking, before the request is sent, so the
    // posted document never reaches the endpoint.
    EXPECT_EQ(server.Hits("/xmlrpc.php"), 0);
}
