// The service client against a loopback endpoint: what each operation sends (method name and
// parameters in order), which arguments are refused before anything is sent, and what is read back.
#include "services/QLTWebService.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/HttpHelpers.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/XMLDoc.h"
#include "services/XMLRPC.h"
#include "support/HttpTestServer.h"
#include "support/NginxServer.h"

using quillet::test::HttpTestServer;
using quillet::test::kNginxRedirectChains;
using quillet::test::NginxRedirectChain;
using quillet::test::NginxServer;

namespace {

// A ready-made value in the form of a SHA-1 hash. It is looked for in the requests, where it must
// appear, and in an error text, where it must not.
const std::string kHash = "2FD4E1C67A2D28FCED849EE1BB76E7391B93EB12";

const std::string kSuccess = "<?xml version=\"1.0\"?><methodResponse><params><param><value><boolean>1</boolean>"
                             "</value></param></params></methodResponse>";

// A methodResponse whose one value is an array of the given structs.
std::string ArrayAnswer(const std::string& structs)
{
    // The line breaks and indentation between the elements are deliberate input: a reader that
    // takes the first child node for an element would meet white space instead.
    return "<?xml version=\"1.0\"?>\n<methodResponse>\n <params>\n  <param>\n   <value>\n    <array>\n     <data>\n" +
           structs + "     </data>\n    </array>\n   </value>\n  </param>\n </params>\n</methodResponse>\n";
}

// Wraps ready-made members as one struct of the array, so a case decides freely which members a
// location has and in what order.
std::string Location(const std::string& members)
{
    return "      <value>\n       <struct>\n" + members + "       </struct>\n      </value>\n";
}

// Name and value are inserted unescaped, so they must not contain markup characters.
std::string StringMember(const std::string& name, const std::string& value)
{
    return "        <member><name>" + name + "</name><value><string>" + value + "</string></value></member>\n";
}

// What a request carried: its method name and the texts of its parameters in order.
struct SentCall {
    std::string method;
    std::vector<std::string> params;
};

// Reads each parameter as the text nested in it, whatever its type, so numbers and strings compare
// alike. A struct would lose its structure this way, which is why the test of NewPost reads its
// request with paths of its own.
SentCall Parse(const std::string& body)
{
    CXMLDoc doc;
    doc.LoadXML(body);
    SentCall call{doc.SelectSingleNode("/methodCall/methodName").GetText(), {}};
    for (CXMLNode param : doc.SelectNodes("/methodCall/params/param"))
        call.params.push_back(param.GetText());
    return call;
}

// Gives each test a fresh server and application with a stored user and hash. Unless a test serves
// something else, each call is answered with a plain true.
class QLTWebServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.Serve("/api/xmlrpc.php", {.body = kSuccess, .contentType = "text/xml"});
        CQLTSettings& settings = app.GetSettings();
        settings.SetString("APIURL", server.Url("/api"));
        settings.Load();
        settings.SetString("QuilletUserID", "bob");
        settings.SetString("QuilletPassword", kHash);
    }

    // Valid only after at least one request; tests that expect none look at Calls instead.
    SentCall LastCall() { return Parse(server.LastRequest("/api/xmlrpc.php").body); }
    int Calls() { return server.Hits("/api/xmlrpc.php"); }

    HttpTestServer server;
    CQLTApp app;
};

} // namespace

TEST_F(QLTWebServiceTest, EachOperationSendsItsMethodAndParametersInOrder)
{
    struct Case {
        std::function<bool()> call;
        // What must arrive, with the parameters in sending order, which is not always the order of
        // the call's arguments.
        SentCall sent;
    };
    CXMLDoc target;
    const Case cases[] = {
        {[] { return CQLTWebService::LoginUser("alice", "ABC"); }, {"quillet.login_user", {"alice", "ABC"}}},
        {[] { return CQLTWebService::LoginUser("", ""); }, {"quillet.login_user", {"", ""}}},
        {[&] { return CQLTWebService::GetSyncData("alice", "ABC", "OPML", target); },
         {"quillet.get_sync_data", {"alice", "ABC", "OPML"}}},
        {[] { return CQLTWebService::RemoveTagFromAllItems("rock & roll"); },
         {"quillet.remove_tag_from_all_items", {"bob", kHash, "rock & roll"}}},
        {[] {
             // The channel address is the second argument but travels last. The size 5000000000
             // does not fit in 32 bits, so its arriving whole shows that it is not narrowed on the
             // way. The next case passes an empty enclosure address, which is replaced by the
             // placeholder, and a null media type, which is sent as an empty text.
             return CQLTWebService::TagItem("jazz blues", "http://c.example/rss", "guid-1", "http://c.example/1", "Title <1>",
                                            "a ]]> b", "http://c.example/1.mp3", 5000000000LL, "audio/mpeg");
         },
         {"quillet.tag_item",
          {"bob", kHash, "jazz blues", "guid-1", "http://c.example/1", "Title <1>", "a ]]> b",
           "http://c.example/1.mp3", "5000000000", "audio/mpeg", "http://c.example/rss"}}},
        {[] { return CQLTWebService::TagItem("t", "", "", "", "", "", "", 0, nullptr); },
         {"quillet.tag_item",
          {"bob", kHash, "t", "", "", "", "", CQLTWebService::PLACEHOLDER_ENCLOSURE_URL, "0", "", ""}}},
        {[] { return CQLTWebService::AddPublishLocation("bob", kHash, "http://blog.example/xmlrpc", "My blog", "me", "pw"); },
         {"quillet.add_publish_location ", {"bob", kHash, "http://blog.example/xmlrpc", "My blog", "me", "pw"}}},
        {[] {
             // The answer is the fixture's plain true and no array of locations, and the call
             // still reports success. Reading a real array is tested separately.
             std::vector<CPublishLocation> locations;
             return CQLTWebService::GetPublishLocations(locations);
         },
         {"quillet.get_publish_locations", {"bob", kHash}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.method);
        // The server counts on through all cases, so each one is measured from the count before
        // it. This also shows that one call sends exactly one request.
        const int before = Calls();
        EXPECT_TRUE(c.call());
        ASSERT_EQ(Calls(), before + 1);
        SentCall sent = LastCall();
        EXPECT_EQ(sent.method, c.sent.method);
        EXPECT_EQ(sent.params, c.sent.params);
    }
    EXPECT_FALSE(target.HasRoot()) << "the synchronisation data is not put into the caller's document";

    // The placeholder enclosure address is one that can never resolve.
    UrlParts placeholder;
    ASSERT_TRUE(ParseUrl(CQLTWebService::PLACEHOLDER_ENCLOSURE_URL, placeholder));
    // The top-level name .invalid is reserved for names that must not exist, so the check looks at
    // the end of the host and not at the whole address.
    EXPECT_TRUE(placeholder.host.ends_with(".invalid"));
}

TEST_F(QLTWebServiceTest, ADescriptionCannotEndItsCDataSectionAndAddParameters)
{
    // Each description arrives whole as the description parameter, and the request keeps its eleven
    // parameters: markup inside a description never becomes markup of the request.
    const char* const descriptions[] = {
        "<p>plain <b>HTML</b> & text</p>",
        "x]]></string></value></param><param><value><string>injected",
        "]]>",
        "a]]]]>>b]]>",
        "]]]]><![CDATA[",
        "",
    };
    for (const char* description : descriptions) {
        SCOPED_TRACE(description);
        ASSERT_TRUE(CQLTWebService::TagItem("t", "http://c.example/rss", "g", "http://c.example/1", "T", description,
                                            "", 0, nullptr));
        const std::string bytes = server.LastRequest("/api/xmlrpc.php").body;
        // Parsing the raw bytes again is the real test: the request must be well formed and give
        // the same text back, however the sections inside it were divided.
        const SentCall sent = Parse(bytes);
        // Asserted and not merely expected, because the checks below index into the list.
        ASSERT_EQ(sent.params.size(), 11u) << bytes;
        // Index 6 follows user, hash, tag, GUID, link and title; index 7 is the enclosure address,
        // which would be displaced if the description had broken out.
        EXPECT_EQ(sent.params[6], description);
        EXPECT_EQ(sent.params[7], CQLTWebService::PLACEHOLDER_ENCLOSURE_URL);
        // This holds for the empty description too, which still gets a section.
        EXPECT_NE(bytes.find("<![CDATA["), std::string::npos) << "the description travels as CDATA";
    }
}

TEST_F(QLTWebServiceTest, AnonymousUserTagsAreLeftToTheService)
{
    // The name "anonymous" counts as a stored user: the call sends it and leaves the decision to
    // the service. An empty user id is different and is refused locally, as the test of the
    // argument checks shows.
    app.GetSettings().SetString("QuilletUserID", "anonymous");
    EXPECT_TRUE(CQLTWebService::RemoveTagFromAllItems("x"));
    EXPECT_EQ(LastCall().params.front(), "anonymous");
}

TEST_F(QLTWebServiceTest, ArgumentsAreCheckedInOrderBeforeAnythingIsSent)
{
    struct Case {
        std::function<void()> call;
        std::string message;
        bool registered = true; // a stored user id
    };
    CXMLDoc target;
    const char* s = "x";
    // Takes the arguments in the order in which they are checked and not in TagItem's own order:
    // the enclosure is checked second although TagItem takes it seventh. The cases can therefore
    // fill in one more argument from the left each time.
    auto tag = [](const char* tags, const char* enclosure, const char* channel, const char* guid, const char* link,
                  const char* title, const char* description) {
        CQLTWebService::TagItem(tags, channel, guid, link, title, description, enclosure, 1, "audio/mpeg");
    };
    // Where several arguments are null, the message shows which is checked first. With tags and
    // enclosure given and the rest null, the channel is named. The check for a registered user
    // comes before them all, so the same null arguments give another message when no user id is
    // stored.
    const Case cases[] = {
        {[] { CQLTWebService::LoginUser(nullptr, nullptr); }, "Invalid userId."},
        {[] { CQLTWebService::LoginUser("u", nullptr); }, "Invalid password."},
        {[&] { CQLTWebService::GetSyncData(nullptr, nullptr, nullptr, target); }, "Invalid userId."},
        {[&] { CQLTWebService::GetSyncData("u", nullptr, nullptr, target); }, "Invalid password."},
        {[&] { CQLTWebService::GetSyncData("u", "p", nullptr, target); }, "Invalid key."},
        {[] { CQLTWebService::RemoveTagFromAllItems(nullptr); }, "Cannot add tags as an unregistered user.", false},
        {[] { CQLTWebService::RemoveTagFromAllItems(nullptr); }, "Invalid tag."},
        {[&] { tag(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
         "Cannot add tags as an unregistered user.", false},
        {[&] { tag(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }, "Invalid tag or tag list."},
        {[&] { tag(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }, "Invalid enclosure URL."},
        {[&] { tag(s, s, nullptr, nullptr, nullptr, nullptr, nullptr); }, "Invalid channel URL."},
        {[&] { tag(s, s, s, nullptr, nullptr, nullptr, nullptr); }, "Invalid channel item GUID."},
        {[&] { tag(s, s, s, s, nullptr, nullptr, nullptr); }, "Invalid channel item link."},
        {[&] { tag(s, s, s, s, s, nullptr, nullptr); }, "Invalid channel item title."},
        {[&] { tag(s, s, s, s, s, s, nullptr); }, "Invalid channel item description."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Set for each case, since the one before may have emptied the user id.
        app.GetSettings().SetString("QuilletUserID", c.registered ? "bob" : "");
        try {
            c.call();
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "no exception";
        } catch (const CXMLRPCException& e) {
            EXPECT_EQ(e.GetMessage(), c.message);
            // The code -1 marks an error found on this side; a fault from the service brings its
            // own code, or 0 when it names none.
            EXPECT_EQ(e.GetCode(), -1);
        }
    }
    // One count after the loop is enough, because it starts at zero for this test and each case
    // must leave it there.
    EXPECT_EQ(Calls(), 0);
}

TEST_F(QLTWebServiceTest, NewPostSendsAStructWithTheCurrentDateAndThePublishFlag)
{
    // The client takes the date from the clock itself, so the test notes the time on both sides of
    // the call. If the second changes in between, the date may match either one.
    const CTime before = CTime::GetCurrentTime();
    EXPECT_TRUE(CQLTWebService::NewPost("7", "bob", kHash, "Hello & welcome", "<p>Body</p>", true));
    const CTime after = CTime::GetCurrentTime();

    CXMLDoc sent;
    sent.LoadXML(server.LastRequest("/api/xmlrpc.php").body);
    EXPECT_EQ(sent.SelectSingleNode("/methodCall/methodName").GetText(), "quillet.newPost");
    CXMLNodeList params = sent.SelectNodes("/methodCall/params/param/value");
    // The five are location, user, hash, the struct and the publish flag; the indexes used below
    // depend on this count.
    ASSERT_EQ(params.size(), 5u);
    EXPECT_EQ(params[0].SelectSingleNode("string").GetText(), "7");
    EXPECT_EQ(params[1].SelectSingleNode("string").GetText(), "bob");
    EXPECT_EQ(params[2].SelectSingleNode("string").GetText(), kHash);
    // An XML-RPC boolean is written as 1 or 0, so true arrives as "1".
    EXPECT_EQ(params[4].SelectSingleNode("boolean").GetText(), "1");

    std::vector<std::string> names;
    for (CXMLNode name : params[3].SelectNodes("struct/member/name"))
        names.push_back(name.GetText());
    // The order of the members is compared too, not just their presence.
    EXPECT_EQ(names, (std::vector<std::string>{"title", "description", "dateCreated"}));
    EXPECT_EQ(params[3].SelectSingleNode("struct/member[name='title']/value/string").GetText(), "Hello & welcome");
    EXPECT_EQ(params[3].SelectSingleNode("struct/member[name='description']/value/string").GetText(), "<p>Body</p>");
    // The element name dateTime.iso8601 is the XML-RPC date type; the dot belongs to the name and
    // is no path step.
    const std::string date = params[3].SelectSingleNode("struct/member[name='dateCreated']/value/dateTime.iso8601").GetText();
    EXPECT_TRUE(date == CXMLRPCDoc::FormatDateTime(before) || date == CXMLRPCDoc::FormatDateTime(after)) << date;
}

TEST_F(QLTWebServiceTest, PublishLocationsAreReadFromTheArrayAndAppended)
{
    std::vector<CPublishLocation> locations;
    // An entry present beforehand shows that the call appends to the caller's list and does not
    // clear it.
    locations.emplace_back("kept", "already listed");

    server.Serve("/api/xmlrpc.php", {.body = ArrayAnswer("")});
    EXPECT_TRUE(CQLTWebService::GetPublishLocations(locations));
    ASSERT_EQ(locations.size(), 1u) << "an empty array adds nothing";

    // The first location has its description before its id and an unknown member, which is
    // skipped. In the second, "Description" with a capital does not match, so its description
    // stays empty, and the id "old" is replaced by "34".
    server.Serve("/api/xmlrpc.php",
                 {.body = ArrayAnswer(Location(StringMember("description", "Work blog") + StringMember("publish_id", "12") +
                                               StringMember("url", "ignored")) +
                                      Location(StringMember("publish_id", "old") + StringMember("Description", "ignored") +
                                               StringMember("publish_id", "34")))});
    EXPECT_TRUE(CQLTWebService::GetPublishLocations(locations));
    // The entry kept from before plus the two just read. The assertion protects the indexed checks
    // that follow.
    ASSERT_EQ(locations.size(), 3u);
    EXPECT_EQ(locations[0].GetPublishID(), "kept");
    EXPECT_EQ(locations[1].GetPublishID(), "12");
    EXPECT_EQ(locations[1].GetDescription(), "Work blog");
    EXPECT_EQ(locations[2].GetPublishID(), "34") << "a later member of the same name wins";
    EXPECT_EQ(locations[2].GetDescription(), "");
}

// A service that moved behind a real web server (nginx: 307 and 308 hops, each with its own page, to
// another origin, whose nginx hands the request on to the service): every call still arrives whole.
TEST_F(QLTWebServiceTest, AServiceBehindARealServersRedirectsGetsEveryCall)
{
    // Without a path after the host, proxy_pass hands on the request's own path, so
    // /api/xmlrpc.php reaches the route that the fixture serves.
    const std::string service = "  location /api/ { proxy_pass http://" + server.HostPort() + "; }\n";
    NginxServer nginx(NginxServer::RedirectChainOrigins(service, service));
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    for (const NginxRedirectChain& chain : kNginxRedirectChains) {
        if (!chain.keepsMethod)
            continue; // a POST that becomes a GET on its way is no call
        SCOPED_TRACE(chain.prefix);
        CQLTSettings& settings = app.GetSettings();
        // Each chain begins at its own prefix, so the service address is changed and loaded again
        // for each one; the user and hash from the fixture are still expected in the calls.
        settings.SetString("APIURL", nginx.Url(chain.prefix + "/api"));
        settings.Load();
        const int before = Calls();
        EXPECT_TRUE(CQLTWebService::LoginUser("alice", "ABC"));
        EXPECT_TRUE(CQLTWebService::RemoveTagFromAllItems("rock & roll"));
        // Both calls must arrive once each. The second is then examined in full, because its
        // ampersand and three parameters would show a body damaged on the way.
        ASSERT_EQ(Calls(), before + 2);
        EXPECT_EQ(LastCall().method, "quillet.remove_tag_from_all_items");
        EXPECT_EQ(LastCall().params, (std::vector<std::string>{"bob", kHash, "rock & roll"}));
        // The count is taken at the start of the chain, so both calls entered there and the second
        // did not go straight to the final address.
        EXPECT_EQ(nginx.Hits(chain.prefix + "/api/xmlrpc.php"), 2u);
    }
}

TEST_F(QLTWebServiceTest, FailuresNeverShowThePasswordHash)
{
    server.Serve("/api/xmlrpc.php", {.status = 500});
    try {
        CQLTWebService::RemoveTagFromAllItems("x");
        // Ends the test at once when nothing was thrown, so the fault below is not tried after a
        // missing HTTP error.
        FAIL() << "no exception";
    } catch (const CHTTPException& e) {
        // An HTTP status arrives as CHTTPException with the status as its number, a type of its
        // own beside CXMLRPCException for faults. The hash was among the parameters of the failed
        // request, so its absence from the message is a real check.
        EXPECT_EQ(e.m_dwError, 500u);
        EXPECT_EQ(e.GetMessage().find(kHash), std::string::npos) << e.GetMessage();
    }
    // This fault carries a text but no code, and the code is then read as 0.
    server.Serve("/api/xmlrpc.php", {.body = "<methodResponse><fault><value><struct><member><name>faultString</name>"
                                             "<value><string>Not logged in</string></value></member></struct></value>"
                                             "</fault></methodResponse>"});
    try {
        CQLTWebService::LoginUser("bob", kHash.c_str());
        FAIL() << "no exception";
    } catch (const CXMLRPCException& e) {
        EXPECT_EQ(e.GetMessage(), "Not logged in");
        EXPECT_EQ(e.GetCode(), 0);
    }
}

TEST_F(QLTWebServiceTest, TagAddressesOfTheStoredUser)
{
    const std::string user = app.GetSettings().GetUserURL() + "/bob/tags";
    EXPECT_EQ(CQLTWebService::GetTagListURL(), user);
    // The tag is encoded as one piece: a blank becomes a plus sign and the ampersand becomes %26.
    EXPECT_EQ(CQLTWebService::GetTagURL("rock & roll"), user + "/rock+%26+roll");
    // Each byte outside ASCII is encoded separately with lower-case digits, so the two UTF-8 bytes
    // of the accented letter give %c3%a9. The slash stays as it is.
    EXPECT_EQ(CQLTWebService::GetTagURL("caf\xc3\xa9/x"), user + "/caf%c3%a9/x");
    // The addresses are put together from the settings alone; asking for them sends nothing.
    EXPECT_EQ(Calls(), 0);
}
