// Every fetch ends, whatever the server does: a channel fetch and a document fetch (the version file,
// discovery pages, RSD documents) against a loopback server that loops its redirects, and against one
// that sends a byte a second (which the stall limit alone never ends): each ends with a text that says
// what happened, once.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include "channels/Feed.h"
#include "channels/FeedLoadTask.h"
#include "core/HttpHelpers.h"
#include "core/XMLDoc.h"
#include "support/HttpTestServer.h"

using namespace quillet::test;

namespace {

// The error text a channel fetch of the URL ends with.
std::string ChannelFetch(const std::string& url, const FeedLoadLimits& limits)
{
    CFeed feed(url);
    CXMLDoc doc;
    return CFeedLoadTask::Fetch(feed, doc, limits, nullptr);
}

// The message of the exception a document fetch of the URL ends with ("" when none).
std::string DocumentFetch(const std::string& url)
{
    try {
        CXMLDoc doc(url);
        doc.Load();
    } catch (const CException& e) {
        return e.GetMessage();
    }
    return {};
}

struct Path {
    const char* name;
    std::function<std::string(const std::string& url)> fetch;
    std::string expected; // "%s" stands for the URL
};

std::string Expected(std::string text, const std::string& url)
{
    for (size_t at; (at = text.find("%s")) != std::string::npos;)
        text.replace(at, 2, url);
    return text;
}

} // namespace

TEST(FetchEndsTest, ARedirectLoopSaysItIsALoop)
{
    HttpTestServer server;
    server.Serve("/ping", {.status = 302, .location = "/pong"});
    server.Serve("/pong", {.status = 301, .location = "/ping"});
    const std::vector<Path> paths = {
        {"channel", [](const std::string& url) { return ChannelFetch(url, FeedLoadLimits{}); },
         "Error downloading URL [%s]: Redirect loop at [%s]."},
        {"document", DocumentFetch, "HTTP Error for URL [%s]: Redirect loop at [%s]."},
        {"header probe",
         [](const std::string& url) {
             try {
                 std::string headers;
                 HTTPQueryInfo(url, headers, HTTP_QUERY_RAW_HEADERS_CRLF);
             } catch (const CException& e) {
                 return e.GetMessage();
             }
             return std::string();
         },
         "HTTP Error for URL [%s]: Redirect loop at [%s]."},
    };
    for (const Path& path : paths) {
        const std::string url = server.Url("/ping");
        EXPECT_EQ(path.fetch(url), Expected(path.expected, url)) << path.name;
    }
}

// The server sends its answer's body a byte a second; each fetch ends at its deadline (the program's
// own, shortened by the test) with a text that names it, also when a redirect led there.
TEST(FetchEndsTest, ABodyTrickledAByteASecondEndsAtTheDeadline)
{
    const std::string body = "<rss version=\"2.0\"><channel><title>" + std::string(600, 'x') + "</title></channel></rss>";
    auto server = std::make_unique<HttpTestServer>();
    server->Serve("/loris.xml", {.body = body, .contentType = "text/xml", .trickleBytes = 1, .trickleIntervalMs = 1000});
    server->Serve("/hop", {.status = 302, .location = "/loris.xml"});

    FeedLoadLimits limits;
    limits.timeoutMs = 2000;
    SetHttpHelperDeadlineForTests(2000);
    const std::vector<Path> paths = {
        {"channel", [&](const std::string& u) { return ChannelFetch(u, limits); },
         "Error downloading URL [%s]: The answer took longer than the limit of 2 seconds."},
        {"document", DocumentFetch, "HTTP Error for URL [%s]: The answer took longer than the limit of 2 seconds."},
    };
    for (const Path& path : paths) {
        for (const char* start : {"/loris.xml", "/hop"}) {
            const std::string url = server->Url(start);
            auto fetch = std::async(std::launch::async, path.fetch, url);
            const bool ended = fetch.wait_for(std::chrono::milliseconds(ScaledMs(30000))) == std::future_status::ready;
            EXPECT_TRUE(ended) << path.name << " " << start << ": the fetch ends at its deadline";
            if (!ended)
                server.reset(); // lets the fetch end, so that the test does
            EXPECT_EQ(fetch.get(), Expected(path.expected, url)) << path.name << " " << start;
            if (!server)
                break;
        }
        if (!server)
            break;
    }
    SetHttpHelperDeadlineForTests(0);
}
