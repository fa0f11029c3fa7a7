#include "core/HttpHelpers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "support/HttpTestServer.h"
#include "support/NginxServer.h"

using quillet::test::HttpTestServer;
using quillet::test::kNginxRedirectChains;
using quillet::test::NginxRedirectChain;
using quillet::test::NginxServer;
using quillet::test::RecordedRequest;
using quillet::test::ScopedEnv;

namespace {

// The CHTTPException a call throws; fails the test when it throws nothing.
template <typename F>
std::optional<CHTTPException> Thrown(F&& call)
{
    try {
        call();
    } catch (const CHTTPException& e) {
        return e;
    }
    ADD_FAILURE() << "no CHTTPException";
    return std::nullopt;
}

std::string Get(const std::string& url, std::string* headers = nullptr, const char* user = nullptr,
                const char* password = nullptr)
{
    std::string body, h;
    HTTPGet(
        url, h,
        [&body](const char* data, size_t size) {
            body.append(data, size);
            return true;
        },
        user, password);
    if (headers)
        *headers = h;
    return body;
}

} // namespace

TEST(HttpHelpersText, URLEncode)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {" ", "+"},
        {"@", "%40"},
        {"\n", "%0a"},
        {"/~", "/~"},
        {"a b&c=d", "a+b%26c%3dd"},
        {"!'()*-._:AZaz09", "!'()*-._:AZaz09"},
        {"\"#$%+,;<=>?", "%22%23%24%25%2b%2c%3b%3c%3d%3e%3f"},
        {"[\\]^`{|}", "%5b%5c%5d%5e%60%7b%7c%7d"},
        {"\x7f\x01", "%7f%01"},
        {"caf\xc3\xa9", "caf%c3%a9"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(URLEncode(c.in), c.out) << c.in;
    std::string out = "q=";
    EXPECT_TRUE(URLEncodeInto(out, "a b"));
    EXPECT_EQ(out, "q=a+b");
    std::string longText(2000, ' ');
    EXPECT_EQ(URLEncode(longText), std::string(2000, '+'));
}

TEST(HttpHelpersText, IsUnsafeURLChar)
{
    const std::string safe = "!'()*-./:_~";
    for (int c = 0; c < 256; ++c) {
        bool expectSafe = (c < 128 && std::isalnum(c)) || (c != 0 && safe.find(static_cast<char>(c)) != std::string::npos);
        EXPECT_EQ(IsUnsafeURLChar(static_cast<unsigned char>(c)), !expectSafe) << c;
    }
}

TEST(HttpHelpersText, URLDecode)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a%", "a"},
        {"a%4", "a"},
        {"a%4ab", "aJb"},
        {"a+b", "a b"},
        {"%41", "A"},
        {"%c3%A9", "\xc3\xa9"},
        {"%zz", "\xef"},
        {"a%00b", "a"},
        {"", ""},
        {"plain/text", "plain/text"},
    };
    for (const Case& c : cases) {
        std::string out = "old";
        EXPECT_TRUE(URLDecode(out, c.in));
        EXPECT_EQ(out, c.out) << c.in;
    }
    std::string out;
    URLDecode(out, std::string(9000, 'a'));
    EXPECT_EQ(out.size(), 8191u);
}

TEST(HttpHelpersText, HeadersAndContentTypes)
{
    const std::string raw = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nlocation:/x\r\n  X-Padded:  v  \r\n\r\n"
                            "X-After: no\r\n";
    struct Case {
        const char* name;
        const char* value;
    } headers[] = {
        {"content-type:", "text/xml"}, {"Location:", "/x"}, {"X-Padded:", "v"}, {"X-After:", ""}, {"Missing:", ""},
    };
    for (const Case& c : headers)
        EXPECT_EQ(GetHeaderValue(raw, c.name), c.value) << c.name;

    struct Type {
        const char* value;
        const char* mime;
        const char* parameter;
    } types[] = {
        {"text/xml; charset=utf-8", "text/xml", "utf-8"},
        {"text/html", "text/html", ""},
        {"a/b;flag", "a/b", "flag"},
        {"", "", ""},
    };
    for (const Type& t : types) {
        std::string mime, parameter = "old";
        EXPECT_EQ(ParseContentType(t.value, mime, parameter), t.mime) << t.value;
        EXPECT_EQ(mime, t.mime);
        EXPECT_EQ(parameter, t.parameter) << t.value;
    }

    struct Xml {
        const char* headers;
        bool xml;
    } xml[] = {
        {"HTTP/1.1 200 OK\r\nContent-Type: Application/XML; charset=UTF-8\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\ncontent-type: text/xml\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\n\r\n", false},
    };
    for (const Xml& x : xml)
        EXPECT_EQ(IsXMLContentType(x.headers), x.xml) << x.headers;
}

// The one reading of a channel address, whatever road the text comes by.
TEST(HttpHelpersText, NormalizeHTTPURL)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"example.org/feed", "http://example.org/feed"},
        {"example.org", "http://example.org"},
        {"localhost:8080/feed", "http://localhost:8080/feed"},
        {"bob:pw@example.org/feed", "http://bob:pw@example.org/feed"},
        {"bob:pw@example.org", "http://bob:pw@example.org"},
        {"feed://localhost:8080/x", "http://localhost:8080/x"},
        {"feed://example.org/rss.xml?a=1", "http://example.org/rss.xml?a=1"},
        {"feed://example.org:8080/rss", "http://example.org:8080/rss"},
        {"http://example.org/x", "http://example.org/x"},
        {"HTTPS://example.org/x", "HTTPS://example.org/x"},
        // the feed: and quillet: forms, the scheme in any letter case; a log-in is kept
        {"feed:http://example.org/x", "http://example.org/x"},
        {"feed:https://example.org/x", "https://example.org/x"},
        {"feed:https://h", "https://h"},
        {"feed:http://h", "http://h"},
        {"FEED://example.org/x", "http://example.org/x"},
        {"Feed:HTTPS://example.org/x", "HTTPS://example.org/x"},
        {"feed://https://example.org/x", "https://example.org/x"},
        {"feed://http://example.org/x", "http://example.org/x"},
        {"feed://u:p@example.org/x", "http://u:p@example.org/x"},
        {"quillet://example.org/x", "http://example.org/x"},
        {"QUILLET:https://example.org/x", "https://example.org/x"},
        {"http://example.org/?u=feed://a", "http://example.org/?u=feed://a"}, // only the scheme is read
        // blanks and control characters around: gone, ASCII or Unicode
        {"  http://example.org/x\t", "http://example.org/x"},
        {"\nfeed://example.org/x\r\n", "http://example.org/x"},
        {"\xC2\xA0http://example.org/x\xE2\x80\x81\xC2\x85", "http://example.org/x"},
        {"\xEF\xBB\xBF\xE2\x80\x8B example.org/x\x7F", "http://example.org/x"},
        // non-ASCII that is no blank stays (a host in another script, a path)
        {"http://b\xC3\xBC" "cher.example/caf\xC3\xA9", "http://b\xC3\xBC" "cher.example/caf\xC3\xA9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizeHTTPURL(c.in), c.out) << c.in;
    for (const char* refused :
         {"ftp://example.org/file", "file:///etc/passwd", "http://bob:hunter2@:99/x.xml", "http://u:p@/nohost.xml",
          "https:///", "feed://u:p@/x", "http:/", "", "   ", "\t\r\n", "\xC2\xA0\xE3\x80\x80",
          // blanks and controls inside, in the host or elsewhere
          "http://exa mple.com/", "http://example.org/a b", "http://exa\tmple.com/", "http://exa\nmple.com/",
          "http://exa\xC2\xA0mple.com/", "http://exa\xC2\x85mple.com/", "http://exa\xE2\x80\x81mple.com/",
          "http://exa\xE2\x80\x8Bmple.com/", "http://example.org/\xE3\x80\x80x", "feed: http://example.org/x",
          "http://exa\x01mple.com/",
          // no UTF-8
          "http://caf\xE9.example/",
          // web schemes not written "scheme://", forms of other schemes
          "http:example.org/x", "http:\\\\example.org\\x", "HTTPS:", "feed:example.org/x", "feed:ftp://example.org/x",
          "feed:http:", "feed:", "feed://", "feed:///x", "quillet:", "feed:feed://example.org/x",
          // the same after "feed://": no host named "ftp" or "feed"
          "feed://ftp://example.org/x", "feed://feed://example.org/x", "quillet://file:///etc/passwd",
          "FEED://Gopher://example.org/x",
          // a registered scheme whatever follows its colon: no log-in or port on a host, also after
          // "feed://"; a slash after the colon of any scheme
          "mailto:feeds@example.org", "MAILTO:feeds@example.org", "sms:feeds@example.org", "sms:12345",
          "tel:1234", "xmpp:feeds@example.org", "sip:feeds@example.org/x", "magnet:?xt=urn:btih:0a1b",
          "feed://mailto:feeds@example.org", "feed://sms:feeds@example.org/x", "quillet://xmpp:a@example.org",
          "feed://ftp:/x", "feed://Mailto:feeds@example.org"}) {
        auto e = Thrown([&] { NormalizeHTTPURL(refused); });
        ASSERT_TRUE(e) << refused;
        EXPECT_EQ(e->GetMessage(), "Invalid HTTP URL format.");
        EXPECT_EQ(e->m_dwError, 0u);
    }
}

// A message tells its code once: never again after a text that ends with it, and not at all for 0.
TEST(HttpHelpersText, ExceptionMessages)
{
    const struct {
        const char* text;
        uint32_t code;
        const char* message;
    } cases[] = {
        {"Bad thing", 12, "Bad thing: Code=12"},
        {"Access denied for URL [x]: Code=401.", 401, "Access denied for URL [x]: Code=401."},
        {"HTTP Error for URL [x]: Timeout was reached; Code=28.", 28, "HTTP Error for URL [x]: Timeout was reached; Code=28."},
        {"Error downloading URL [x]: Code=404", 404, "Error downloading URL [x]: Code=404"},
        {"Error downloading URL [x]: Code=4040.", 404, "Error downloading URL [x]: Code=4040.: Code=404"},
        {"Invalid HTTP URL format.", 0, "Invalid HTTP URL format."},
        {"Invalid URL [x].", 0, "Invalid URL [x]."},
    };
    std::string text;
    for (const auto& c : cases) {
        CHTTPException e(c.text, c.code);
        EXPECT_TRUE(e.GetErrorMessage(text));
        EXPECT_EQ(text, c.message);
        EXPECT_EQ(e.m_dwError, c.code);
    }
    CHTTPException bare(404);
    text = "old";
    EXPECT_TRUE(bare.GetErrorMessage(text));
    EXPECT_EQ(text, "");
}

TEST(HttpHelpers, GetReturnsHeadersAndBody)
{
    HttpTestServer server;
    server.Serve("/feed.xml", {.body = "<rss/>", .contentType = "text/xml"});
    std::string headers;
    EXPECT_EQ(Get(server.Url("/feed.xml"), &headers), "<rss/>");
    EXPECT_EQ(headers.rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_TRUE(IsXMLContentType(headers));
    EXPECT_EQ(server.LastRequest("/feed.xml").Header("User-Agent"), QUILLET_PRODUCT_NAME);
}

TEST(HttpHelpers, StatusOtherThan200IsAnHttpException)
{
    HttpTestServer server;
    server.Serve("/broken", {.status = 500, .body = "oops"});
    auto e = Thrown([&] { Get(server.Url("/missing")); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->m_dwError, 404u);
    EXPECT_EQ(e->GetMessage(), "HTTP Error for URL [" + server.Url("/missing") + "]: Code=404.");
    e = Thrown([&] { Get(server.Url("/broken")); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->m_dwError, 500u);
}

// The helpers follow redirects as every request does (HttpPerform): a chain of them, 307 and 308
// included; when they do not end, lead elsewhere than http or https, or end in a refusal, the
// failure says so.
TEST(HttpHelpers, GetFollowsRedirects)
{
    HttpTestServer server;
    server.Serve("/target", {.body = "here"});
    server.Serve("/one", {.status = 301, .headers = {{"location", "/target"}}});
    server.Serve("/two", {.status = 302, .location = "/one"});
    server.Serve("/three", {.status = 308, .location = "/two"});
    server.Serve("/temporary", {.status = 307, .location = "/target"});
    server.Serve("/nowhere", {.status = 303});
    server.Serve("/ftp", {.status = 302, .location = "ftp://127.0.0.1/f"});
    server.Serve("/loop", {.status = 302, .location = "/loop"});
    server.Serve("/private", {.body = "secret", .user = "u", .password = "pw"});
    server.Serve("/toprivate", {.status = 302, .location = "/private"});
    server.Serve("/gone", {.status = 301, .location = "/missing"});
    for (int i = 0; i <= HTTP_MAX_REDIRECTS; ++i)
        server.Serve("/hop" + std::to_string(i), {.status = 302, .location = "/hop" + std::to_string(i + 1)});

    for (const char* path : {"/one", "/two", "/three", "/temporary"})
        EXPECT_EQ(Get(server.Url(path)), "here") << path;
    EXPECT_EQ(server.Hits("/target"), 4);

    struct Case {
        const char* path;
        uint32_t code;
        std::string inner; // the message after "HTTP Error for URL [<url>]: "
    } failures[] = {
        {"/hop0", HTTP_ERROR_TOO_MANY_REDIRECTS, "Too many redirects (more than 20)."},
        {"/loop", HTTP_ERROR_TOO_MANY_REDIRECTS, "Redirect loop at [" + server.Url("/loop") + "]."},
        {"/nowhere", 0, "Invalid location for HTTP redirect."},
        {"/ftp", HTTP_ERROR_UNSUPPORTED_PROTOCOL,
         "Redirect to an address that is neither http nor https [ftp://127.0.0.1/f]; Code=1."},
        // a refusal after redirects names the address that refused
        {"/toprivate", 401, "HTTP request failed for URL [" + server.Url("/private") + "]: Code=401."},
        {"/gone", 404, "HTTP request failed for URL [" + server.Url("/missing") + "]: Code=404."},
    };
    for (const Case& c : failures) {
        auto e = Thrown([&] { Get(server.Url(c.path)); });
        ASSERT_TRUE(e) << c.path;
        EXPECT_EQ(e->m_dwError, c.code) << c.path;
        EXPECT_EQ(e->GetMessage(), "HTTP Error for URL [" + server.Url(c.path) + "]: " + c.inner);
    }
    EXPECT_EQ(server.Hits("/target"), 4);
    // The address that refused is named without the log-in it was given.
    auto e = Thrown([&] { Get("http://u:wrong@" + server.HostPort() + "/toprivate"); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetMessage(), "HTTP Error for URL [" + server.Url("/toprivate") + "]: HTTP request failed for URL [" +
                                   server.Url("/private") + "]: Code=401.");
}

// The helpers behind a real web server's redirect chains (nginx: each hop with its own page, relative
// and absolute, to another origin): the GET gets the file, the type probe gets the file's headers
// with a HEAD after the first hop, and a POST reaches the service (behind the same nginx) as the
// chain's statuses say: still a POST with its body through 307 and 308, a GET after a 301, 302 or 303.
TEST(HttpHelpers, ARealServersRedirectChainsLeadToTheAnswer)
{
    HttpTestServer service;
    service.Serve("/form", {.body = "accepted"});
    const std::string proxied = "  location = /form { proxy_pass http://" + service.HostPort() + "; }\n";
    NginxServer nginx(NginxServer::RedirectChainOrigins(proxied, proxied));
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    nginx.Put("media/ep.mp3", std::string(5000, 'e'));
    for (const NginxRedirectChain& chain : kNginxRedirectChains) {
        SCOPED_TRACE(chain.prefix);
        EXPECT_EQ(Get(nginx.Url(chain.prefix + "/media/ep.mp3")), std::string(5000, 'e'));

        std::string headers;
        HTTPQueryInfo(nginx.Url(chain.prefix + "/media/ep.mp3"), headers, HTTP_QUERY_RAW_HEADERS_CRLF);
        EXPECT_EQ(headers.rfind("HTTP/1.1 200", 0), 0u) << headers;
        EXPECT_EQ(GetHeaderValue(headers, "Content-Type:"), "audio/mpeg");
        EXPECT_EQ(GetHeaderValue(headers, "Content-Length:"), "5000");
        const std::vector<std::string> log = nginx.Requests();
        ASSERT_GE(log.size(), size_t(chain.hops + 1));
        EXPECT_EQ(log.back(), "200 HEAD /media/ep.mp3 range=- sent=0");
        for (int hop = 0; hop < chain.hops; ++hop) {
            const std::string& line = log[log.size() - 1 - chain.hops + hop];
            EXPECT_EQ(line.find(hop == 0 ? " GET " + chain.prefix + "/" : std::string(" HEAD /")), 3u)
                << "the first hop with GET, the later ones with HEAD: " << line;
        }

        std::string response;
        service.ClearRequests();
        HTTPPost(nginx.Url(chain.prefix + "/form"), "text/xml", "<methodCall/>", response);
        EXPECT_EQ(response, "accepted");
        EXPECT_EQ(service.LastRequest("/form").method, chain.keepsMethod ? "POST" : "GET");
        EXPECT_EQ(service.LastRequest("/form").body, chain.keepsMethod ? "<methodCall/>" : "");
    }
}

TEST(HttpHelpers, RedirectToAnotherServerDropsCredentials)
{
    HttpTestServer server;
    HttpTestServer other;
    other.Serve("/land", {.body = "landed"});
    server.Serve("/away", {.status = 302, .location = other.Url("/land")});
    EXPECT_EQ(Get(server.Url("/away"), nullptr, "u", "pw"), "landed");
    EXPECT_EQ(server.LastRequest("/away").Header("Authorization"), "Basic dTpwdw==");
    EXPECT_FALSE(other.LastRequest("/land").HasHeader("Authorization"));
}

TEST(HttpHelpers, BasicAuthentication)
{
    HttpTestServer server;
    server.Serve("/private", {.body = "secret", .user = "u", .password = "pw"});
    EXPECT_EQ(Get(server.Url("/private"), nullptr, "u", "pw"), "secret");
    auto e = Thrown([&] { Get(server.Url("/private"), nullptr, "u", "wrong"); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->m_dwError, 401u);
}

TEST(HttpHelpers, UnusableURLs)
{
    struct Case {
        std::string url;
        std::string inner;
    } cases[] = {
        {"no url", "Invalid URL [no url]."},
        {"ftp://127.0.0.1/file", "Unsupported service type for URL [ftp://127.0.0.1/file]."},
    };
    for (const Case& c : cases) {
        auto e = Thrown([&] { Get(c.url); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->GetMessage(), "HTTP Error for URL [" + c.url + "]: " + c.inner);
        std::string out;
        e = Thrown([&] { HTTPQueryInfo(c.url, out, HTTP_QUERY_CONTENT_TYPE); });
        ASSERT_TRUE(e);
        EXPECT_NE(e->GetMessage().find(c.inner), std::string::npos);
    }
    std::string response;
    auto e = Thrown([&] { HTTPPost("no url", "text/plain", "x", response); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetMessage(), "Invalid URL [no url].") << "not wrapped";
}

TEST(HttpHelpers, TransportFailuresKeepTheirCodeAndHideUserInfo)
{
    std::string url = "http://joe:hunter2@127.0.0.1:" + std::to_string(HttpTestServer::DeadPort()) + "/";
    auto e = Thrown([&] { Get(url); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->m_dwError, static_cast<uint32_t>(HTTP_ERROR_CONNECT));
    EXPECT_EQ(e->GetMessage().find("hunter2"), std::string::npos) << e->GetMessage();
    EXPECT_NE(e->GetMessage().find("HTTP Error for URL [http://127.0.0.1:"), std::string::npos);
    const std::string code = "Code=" + std::to_string(HTTP_ERROR_CONNECT);
    EXPECT_EQ(e->GetMessage().find(code), e->GetMessage().size() - code.size() - 1) << "the code once, at the end";

    HttpTestServer tls(HttpTestServer::Scheme::Https);
    tls.Serve("/", {.body = "x"});
    e = Thrown([&] { Get(tls.Url("/")); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->m_dwError, static_cast<uint32_t>(HTTP_ERROR_CERTIFICATE)) << "https is spoken, bad certificates refused";
}

TEST(HttpHelpers, SinkFailureIsWrapped)
{
    HttpTestServer server;
    server.Serve("/data", {.body = "abc"});
    std::string headers;
    auto e = Thrown([&] {
        HTTPGet(server.Url("/data"), headers, [](const char*, size_t) -> bool { throw CFileException(28, "disk full"); });
    });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetMessage(), "HTTP Error for URL [" + server.Url("/data") + "]: disk full");
}

TEST(HttpHelpers, QueryInfo)
{
    HttpTestServer server;
    server.Serve("/video", {.body = std::string(100000, 'v'), .contentType = "video/mp4", .etag = "\"e1\""});
    server.Serve("/moved", {.status = 302, .location = "/video"});
    struct Case {
        int level;
        std::string value;
    } cases[] = {
        {HTTP_QUERY_CONTENT_TYPE, "video/mp4"},
        {HTTP_QUERY_CONTENT_LENGTH, "100000"},
        {HTTP_QUERY_STATUS_CODE, "200"},
        {HTTP_QUERY_ETAG, "\"e1\""},
        {HTTP_QUERY_LAST_MODIFIED, ""},
    };
    for (const Case& c : cases) {
        std::string out = "old";
        HTTPQueryInfo(server.Url("/video"), out, c.level);
        EXPECT_EQ(out, c.value) << c.level;
    }
    EXPECT_EQ(server.LastRequest("/video").method, "GET");
    std::string raw;
    HTTPQueryInfo(server.Url("/moved"), raw, HTTP_QUERY_RAW_HEADERS_CRLF);
    EXPECT_EQ(GetHeaderValue(raw, "Content-Type:"), "video/mp4");
    EXPECT_EQ(server.LastRequest("/video").method, "HEAD") << "the request after a redirect";
    // Behind three redirects, each asked after the first with HEAD.
    server.Serve("/m3", {.status = 307, .location = "/m2"});
    server.Serve("/m2", {.status = 301, .location = "/moved"});
    server.ClearRequests();
    std::string type;
    HTTPQueryInfo(server.Url("/m3"), type, HTTP_QUERY_CONTENT_TYPE);
    EXPECT_EQ(type, "video/mp4");
    EXPECT_EQ(server.LastRequest("/m3").method, "GET");
    for (const char* path : {"/m2", "/moved", "/video"})
        EXPECT_EQ(server.LastRequest(path).method, "HEAD") << path;
}

TEST(HttpHelpers, PostSendsBodyAndTypeAndReturnsTheAnswer)
{
    HttpTestServer server;
    server.Serve("/form", {.body = "accepted"});
    server.Serve("/fail", {.status = 500});
    std::string response = "old";
    HTTPPost(server.Url("/form"), "application/x-www-form-urlencoded", "a=1&b=" + URLEncode("x y"), response);
    EXPECT_EQ(response, "accepted");
    RecordedRequest sent = server.LastRequest("/form");
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, "a=1&b=x+y");
    EXPECT_EQ(sent.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(sent.Header("User-Agent"), QUILLET_PRODUCT_NAME);

    auto e = Thrown([&] { HTTPPost(server.Url("/fail"), "text/xml", "<x/>", response); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->m_dwError, 500u);
}

TEST(HttpHelpers, UserAgentOfTheApplication)
{
    HttpTestServer server;
    server.Serve("/", {.body = "x"});
    CQLTApp app;
    app.SetVersion("1.2.3");
    ASSERT_EQ(app.GetUserAgent().rfind("Quillet/1.2.3 (", 0), 0u);
    Get(server.Url("/"));
    std::string response;
    HTTPPost(server.Url("/"), "text/plain", "x", response);
    for (const RecordedRequest& sent : server.Requests("/"))
        EXPECT_EQ(sent.Header("User-Agent"), app.GetUserAgent()) << sent.method;
}

TEST(HttpHelpers, SessionFollowsTheProxySettings)
{
    HttpTestServer server;
    server.Serve("/", {.body = "direct"});
    server.Serve("http://quillet-proxy-test.invalid/page", {.body = "via proxy"});
    std::string deadProxy = "http://127.0.0.1:" + std::to_string(HttpTestServer::DeadPort());
    ScopedEnv httpProxy("http_proxy", deadProxy.c_str());
    ScopedEnv noProxy("no_proxy", nullptr);
    ScopedEnv noProxyUpper("NO_PROXY", nullptr);

    CQLTSettings settings;
    settings.SetInt("ProxyType", 1);
    EXPECT_EQ(Get(server.Url("/")), "direct");

    settings.SetInt("ProxyType", 0);
    EXPECT_TRUE(Thrown([&] { Get(server.Url("/")); })) << "the environment's dead proxy is used";

    settings.SetInt("ProxyType", 3);
    settings.SetString("ProxyHost", "127.0.0.1");
    settings.SetInt("ProxyPort", server.Port());
    EXPECT_EQ(Get("http://quillet-proxy-test.invalid/page"), "via proxy");
    std::string response;
    HTTPPost("http://quillet-proxy-test.invalid/page", "text/plain", "x", response);
    EXPECT_EQ(response, "via proxy");
    for (const RecordedRequest& sent : server.Requests("http://quillet-proxy-test.invalid/page"))
        EXPECT_FALSE(sent.HasHeader("Proxy-Authorization")) << "no proxy user: no log-in";

    // The proxy's log-in of the options goes to the proxy with every request, never to the server.
    settings.SetString("ProxyUser", "me");
    settings.SetString("ProxyPassword", "pw");
    server.ClearRequests();
    EXPECT_EQ(Get("http://quillet-proxy-test.invalid/page"), "via proxy");
    HTTPPost("http://quillet-proxy-test.invalid/page", "text/plain", "x", response);
    HttpRequest request;
    ApplyHttpSessionSettings(request);
    request.url = "http://quillet-proxy-test.invalid/page";
    EXPECT_EQ(HttpPerform(request).body, "via proxy");
    ASSERT_EQ(server.Requests("http://quillet-proxy-test.invalid/page").size(), 3u);
    for (const RecordedRequest& sent : server.Requests("http://quillet-proxy-test.invalid/page")) {
        EXPECT_EQ(sent.Header("Proxy-Authorization"), "Basic bWU6cHc=") << sent.method; // me:pw
        EXPECT_FALSE(sent.HasHeader("Authorization"));
    }
    // Direct: the proxy's log-in is not sent anywhere.
    settings.SetInt("ProxyType", 1);
    server.ClearRequests();
    EXPECT_EQ(Get(server.Url("/")), "direct");
    EXPECT_FALSE(server.LastRequest("/").HasHeader("Proxy-Authorization"));
    settings.SetString("ProxyUser", "");
    settings.SetString("ProxyPassword", "");
    settings.SetInt("ProxyType", 0);
}
