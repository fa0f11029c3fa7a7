// Tagging items against a loopback XML-RPC endpoint that records every request, and a loopback tag
// page: which (tag, item) pairs are sent for a typed text, the messages of refused calls, the tag
// loads that follow, and the Tag rows that name the items the RSS reader stored.
#include "channels/TagItems.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ChannelTestDatabase.h"
#include "LoadEventSink.h"
#include "channels/FeedLoadHandler.h"
#include "channels/FeedManager.h"
#include "core/XMLDoc.h"
#include "services/QLTWebService.h"
#include "support/HttpTestServer.h"

using namespace quillet::test;

namespace {

const std::string kSuccess = "<?xml version=\"1.0\"?><methodResponse><params><param><value><boolean>1</boolean>"
                             "</value></param></params></methodResponse>";
// The faultString is the part the user gets to see: it turns up at the end of the message box
// text.
const std::string kFault = "<?xml version=\"1.0\"?><methodResponse><fault><value><struct>"
                           "<member><name>faultCode</name><value><int>7</int></value></member>"
                           "<member><name>faultString</name><value><string>Item refused</string></value></member>"
                           "</struct></value></fault></methodResponse>";

// One tag_item call as the service read it: the tag and the item's GUID.
struct Sent {
    std::string tag, guid;
    // Lets whole lists of calls be compared with EXPECT_EQ, order included.
    bool operator==(const Sent&) const = default;
};

// The XML-RPC endpoint and the tag pages share one loopback server. The tests read back what that
// server recorded and what the sink received.
class TagItemsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sink = LoadEventSink::Install();
        // The service answers every call, but refuses the item "refused".
        server.Serve("/api/xmlrpc.php", {.handler = [](const httplib::Request& req, httplib::Response& res) {
                                             // Matches a whole element text, so an item is refused
                                             // only if a value in the call is exactly "refused",
                                             // not if it merely contains the word.
                                             const bool refuse = req.body.find(">refused<") != std::string::npos;
                                             res.set_content(refuse ? kFault : kSuccess, "text/xml");
                                         }});
        CQLTSettings& settings = data.app.GetSettings();
        // Only the base address is set; the client adds /xmlrpc.php, which is the route served
        // above.
        settings.SetString("APIURL", server.Url("/api"));
        settings.Load();
        settings.SetString("QuilletUserID", "bob");
        settings.SetString("QuilletPassword", "2FFE7E4C39182335DBBB07661B09F78929EDD8B1");
        manager.Initialize();
        manager.SetLoadHandler(&handler);
    }
    void TearDown() override
    {
        // The sink stays until the manager has shut down, so late notifications still have a
        // receiver.
        manager.Shutdown();
        LoadEventSink::Uninstall();
    }

    std::vector<Sent> SentCalls()
    {
        std::vector<Sent> calls;
        // Asking for this path alone leaves out the fetches of tag pages, which reach the same
        // server.
        for (const RecordedRequest& r : server.Requests("/api/xmlrpc.php")) {
            CXMLDoc doc;
            doc.LoadXML(r.body);
            CXMLNodeList params = doc.SelectNodes("/methodCall/params/param");
            // Counted from zero, parameters 2 and 3 of the call are the tag and the item's GUID. A
            // change to the parameter order of the call must be followed here.
            calls.push_back({params[2].GetText(), params[3].GetText()});
        }
        return calls;
    }
    // The tag pages fetched, in the order their loads ran.
    std::vector<std::string> TagLoads()
    {
        std::vector<std::string> urls;
        for (const LoadEvent& e : sink->Events())
            if (e.message == WM_QLT_TASK_EVENT && e.code == NOTIFY_FEED_LOAD_QUEUED)
                urls.push_back(e.url);
        return urls;
    }
    std::vector<std::string> Boxes()
    {
        std::vector<std::string> texts;
        for (const LoadEvent& e : sink->Events())
            if (e.message == WM_QLT_MESSAGE_BOX)
                texts.push_back(e.text);
        return texts;
    }
    // The items differ in nothing but their GUID, which is enough to tell the calls apart.
    static CTagItemList Items(std::initializer_list<const char*> guids)
    {
        CTagItemList items;
        for (const char* guid : guids)
            items.push_back(std::make_unique<CTagItem>("http://c.example/rss", "Channel", guid, "http://c.example/1",
                                                       "Title", "<p>text</p>", "", 0, ""));
        return items;
    }

    ChannelTestDatabase data;
    HttpTestServer server;
    std::shared_ptr<LoadEventSink> sink;
    CFeedManager manager{nullptr};
    // Refers to the manager, so it must be declared after it; it is then also destroyed first.
    CFeedLoadHandler handler{manager};
};

} // namespace

TEST(TagItemsSplit, TypedTextGivesTheTrimmedTagsAndSkipsOnlyBlankParts)
{
    struct Case {
        const char* text;
        std::vector<std::string> tags;
    } cases[] = {
        {"rock", {"rock"}},
        {"  rock music , jazz ", {"rock music", "jazz"}},
        {"rock,,jazz", {"rock", "jazz"}},
        {"rock, ,jazz", {"rock", "jazz"}},       // a blank part no longer ends the walk
        {"  , rock", {"rock"}},                  // nor does one at the start
        {",,", {}},
        {"", {}},
        {"\trock\n", {"rock"}},
        {"r&b, caf\xC3\xA9", {"r&b", "caf\xC3\xA9"}},
    };
    // Spaces, tabs and line ends are trimmed around a tag but kept inside it, so "  rock music ,
    // jazz " gives "rock music" and "jazz". Other characters, such as the ampersand or the UTF-8
    // bytes of an accented letter, pass through unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(SplitTags(c.text), c.tags) << '"' << c.text << '"';
}

TEST_F(TagItemsTest, EveryTagGoesWithEveryItemThenEachTagIsLoadedAgain)
{
    struct Case {
        const char* text;
        std::vector<const char*> tags; // in the order they are sent and loaded
    } cases[] = {
        {"rock, jazz", {"rock", "jazz"}},
        {"rock, , jazz", {"rock", "jazz"}},
        {" , jazz", {"jazz"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // All cases share one fixture, so the requests and events of the case before must go. A
        // load still running from that case does no harm: its later events are not queued events,
        // and its page is not the API path.
        server.ClearRequests();
        sink->Clear();
        TagItems(c.text, Items({"g1", "g2", "g3"}), manager, data.Db());
        std::vector<Sent> expected;
        std::vector<std::string> loads;
        // Tags form the outer loop and items the inner one: "rock, jazz" with three items gives
        // rock with g1, g2, g3 and then jazz with the same three, six calls and two loads.
        for (const char* tag : c.tags) {
            for (const char* guid : {"g1", "g2", "g3"})
                expected.push_back({tag, guid});
            loads.push_back(CQLTWebService::GetTagURL(tag));
        }
        EXPECT_EQ(SentCalls(), expected);
        // Read without waiting, so the loads must be queued by the time TagItems returns.
        EXPECT_EQ(TagLoads(), loads);
        EXPECT_TRUE(Boxes().empty());
    }
}

TEST_F(TagItemsTest, ARefusedItemIsShownAndTheOthersAndTheLoadStillFollow)
{
    TagItems("rock ,jazz", Items({"g1", "refused", "g3"}), manager, data.Db());
    EXPECT_EQ(SentCalls(), (std::vector<Sent>{{"rock", "g1"}, {"rock", "refused"}, {"rock", "g3"}, {"jazz", "g1"},
                                               {"jazz", "refused"}, {"jazz", "g3"}}));
    // Two of the six calls are refused, one for each tag, yet one box appears. It quotes the text
    // as typed, with its odd spacing, and adds the period after the service's message.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Unable to add tags \"rock ,jazz\": Item refused."})
        << "one box for the command";
    EXPECT_EQ(TagLoads(), (std::vector<std::string>{CQLTWebService::GetTagURL("rock"), CQLTWebService::GetTagURL("jazz")}));

    // Without items nothing is sent.
    server.ClearRequests();
    sink->Clear();
    // The tag itself is valid, but an empty item list stops the command before any call or load.
    TagItems("rock", {}, manager, data.Db());
    EXPECT_EQ(Boxes(), std::vector<std::string>{"No items selected to tag."});
    EXPECT_TRUE(SentCalls().empty());
    EXPECT_TRUE(TagLoads().empty());
}

TEST_F(TagItemsTest, TagRowsNameTheItemsTheTagPageStoredWhateverTheirPrefix)
{
    // The tag page lists an item with a prefixed guid, one with only a link, and one with only an
    // enclosure; the tag channel's items and the Tag rows must name the same items.
    const std::string url = CQLTWebService::GetTagURL("rock music");
    // The tag URL starts with the loopback server's address, so cutting off that length leaves the
    // path to serve.
    const std::string path = url.substr(server.Url("").size());
    server.Serve(path, {.body = "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:a=\"urn:example:a\"><channel>"
                                "<title>rock music</title><link>http://x/</link>"
                                "<item><title>One</title><a:guid>urn:one</a:guid></item>"
                                "<item><title>Two</title><link>http://x/two</link></item>"
                                "<item><title>Three</title><enclosure url=\"http://x/3.mp3\" type=\"audio/mpeg\"/></item>"
                                "</channel></rss>",
                        .contentType = "text/xml"});
    // The page must be served before this call, which starts the load. The tagged item g1 is not
    // on the page, so the rows checked below can only come from the page's own items.
    TagItems("rock music", Items({"g1"}), manager, data.Db());
    ASSERT_TRUE(sink->WaitFor(WM_QLT_TASK_EVENT, NOTIFY_TAG_FEED_UPDATED, 1));

    std::vector<std::string> tagged = QueryColumn(data.Db(), "SELECT ItemID FROM Tag WHERE TagURL = ?", url);
    std::vector<std::string> stored = QueryColumn(data.Db(), "SELECT ItemID FROM Item WHERE FeedURL = ?", url);
    std::sort(tagged.begin(), tagged.end());
    std::sort(stored.begin(), stored.end());
    // Without this check two empty lists would count as equal. Three rows mean that the prefixed
    // guid, the link and the enclosure each gave an item its identity.
    EXPECT_EQ(tagged.size(), 3u);
    EXPECT_EQ(tagged, stored);
    EXPECT_EQ(QueryColumn(data.Db(), "SELECT DISTINCT TagLabel FROM Tag WHERE TagURL = ?", url),
              std::vector<std::string>{"rock music"});
}
