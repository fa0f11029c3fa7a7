#include "platform/HttpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/Exception.h"
#include "support/HttpTestServer.h"
#include "support/NginxServer.h"
#include "support/TestEnvironment.h"

using quillet::test::HttpTestRoute;
using quillet::test::HttpTestServer;
using quillet::test::NginxServer;
using quillet::test::RecordedRequest;
using quillet::test::ScaledMs;
using quillet::test::ScopedEnv;
using quillet::test::WaitUntil;

namespace {

// A direct request whose time-outs only end a request that is stuck: scaled, and long enough for a
// TLS handshake (which loads the system's certificates) on a busy machine. A test of the time-outs
// sets its own.
HttpRequest Get(const std::string& url)
{
    HttpRequest req;
    req.url = url;
    req.proxyMode = HttpProxyMode::Direct;
    req.connectTimeoutMs = ScaledMs(30000);
    req.lowSpeedSeconds = ScaledMs(30000) / 1000;
    return req;
}

// Redirects that do not end, or that lead elsewhere than http or https, fail with the code and the
// text that say which. `url` gives a path's address on the server under test, which serves a chain
// of 21 redirects from /hop0, a loop between /ping and /pong and a redirect to ftp://127.0.0.1/file
// at /ftp.
void ExpectRedirectFailures(const std::function<std::string(const std::string&)>& url)
{
    const struct {
        const char* path;
        uint32_t code;
        std::string message;
    } failures[] = {
        {"/hop0", HTTP_ERROR_TOO_MANY_REDIRECTS, "Too many redirects (more than 20)"},
        {"/ping", HTTP_ERROR_TOO_MANY_REDIRECTS, "Redirect loop at [" + url("/ping") + "]"},
        {"/ftp", HTTP_ERROR_UNSUPPORTED_PROTOCOL,
         "Redirect to an address that is neither http nor https [ftp://127.0.0.1/file]"},
    };
    for (const auto& f : failures) {
        try {
            HttpPerform(Get(url(f.path)));
            ADD_FAILURE() << f.path << " did not fail";
        } catch (const CInternetException& e) {
            EXPECT_EQ(e.m_dwError, f.code) << f.path;
            EXPECT_EQ(e.GetMessage(), f.message) << f.path;
        }
    }
}

// The error code of the CInternetException the request throws; 0 when it succeeds.
uint32_t FailureCode(const HttpRequest& req)
{
    try {
        HttpPerform(req);
    } catch (const CInternetException& e) {
        EXPECT_FALSE(e.GetMessage().empty());
        return e.m_dwError;
    }
    return 0;
}

} // namespace

TEST(HttpClientUrl, StripUserInfo)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://user:secret@host/path", "http://host/path"},
        {"https://user@host:8080/a?b=c@d", "https://host:8080/a?b=c@d"},
        {"http://a@b:c@host", "http://host"},
        {"http://host/p@q", "http://host/p@q"},
        {"http://host", "http://host"},
        {"not a url user@host", "not a url user@host"},
        {"", ""},
        // the slashes the parser takes after the scheme, one or three as well as two
        {"http:/u:p@h/x", "http:/h/x"},
        {"http:///u:p@h/x", "http:///h/x"},
        {"HTTP:/\\u:p@h/x", "HTTP:/h/x"},
        {"feed:http://u:p@h/x", "feed:http://h/x"},
        {"mailto:bob@example.org", "mailto:bob@example.org"},
        {"http:u:p@h/x", "http:u:p@h/x"},
        // a scheme that begins with a digit is one to curl
        {"1x:///user:secret@host/", "1x:///host/"},
        {"9://u:p@h", "9://h"},
        // what is left after the user information goes may begin an authority of its own
        {"http://x@/user:secret@host/p", "http:///host/p"},
        {"http://a@//b@/u:p@h", "http://///h"},
        // a file URL has an authority only after "file://" and a host; otherwise all is its path
        {"file:///u:p@h/x", "file:///u:p@h/x"},
        {"file:/u:p@h/x", "file:/u:p@h/x"},
        {"FILE:///u:p@h/x", "FILE:///u:p@h/x"},
        {"file:u:p@h/x", "file:u:p@h/x"},
        {"file:ab://u:p@h/x", "file:ab://u:p@h/x"},
        {"file://localhost/u:p@h/x", "file://localhost/u:p@h/x"},
        {"file://u:p@h/x", "file://h/x"},
        {"file://a@/u:p@h", "file:///u:p@h"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StripUrlUserInfo(c.in), c.out) << c.in;

    // Whatever the parser reads as user or password is gone from the stripped text.
    for (const char* url : {"http://u:p@h/x", "http:/u:p@h/x", "http:///u:p@h/x", "http:/\\u:p@h/x",
                            "https://u@h:8080/x?a@b"}) {
        UrlParts parts;
        ASSERT_TRUE(ParseUrl(url, parts)) << url;
        ASSERT_FALSE(parts.user.empty()) << url;
        ASSERT_TRUE(ParseUrl(StripUrlUserInfo(url), parts)) << url;
        EXPECT_EQ(parts.user + parts.password, "") << url << " -> " << StripUrlUserInfo(url);
        EXPECT_EQ(parts.host, "h") << url;
    }
}

namespace {

// What curl's URL parser reads in a text, with the flags ParseUrl gives it.
struct CurlReading {
    bool parsed = false;
    bool hasUser = false;
    bool hasPassword = false;
    std::string rest; // scheme, host, port, path and query
};

CurlReading ReadWithCurl(const std::string& text)
{
    CurlReading reading;
    CURLU* u = curl_url();
    if (curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        reading.parsed = true;
        char* part = nullptr;
        reading.hasUser = curl_url_get(u, CURLUPART_USER, &part, 0) == CURLUE_OK;
        curl_free(std::exchange(part, nullptr));
        reading.hasPassword = curl_url_get(u, CURLUPART_PASSWORD, &part, 0) == CURLUE_OK;
        curl_free(std::exchange(part, nullptr));
        for (CURLUPart p : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT, CURLUPART_PATH, CURLUPART_QUERY}) {
            if (curl_url_get(u, p, &part, 0) == CURLUE_OK)
                reading.rest += part;
            reading.rest += '|';
            curl_free(std::exchange(part, nullptr));
        }
    }
    curl_url_cleanup(u);
    return reading;
}

} // namespace

// curl's parser is the judge: in texts made of the characters that make up authorities, no stripped
// text has a user or a password for it, and a URL it reads keeps everything else.
TEST(HttpClientUrl, StrippedTextsHaveNoUserInfoForCurl)
{
    const std::string alphabet = "ab1:/@?#.%\\+-";
    std::mt19937 random(20261216);
    std::uniform_int_distribution<size_t> length(1, 16);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::vector<std::string> texts = {"1x:///user:secret@host/", "http://x@/user:secret@host/p"};
    const char* const starts[] = {"", "http:", "http://", "1x:/", "x:///", "file:", "file://"};
    for (int n = 0; n < 200000; ++n) {
        std::string text = starts[n % std::size(starts)];
        for (size_t i = length(random); i > 0; --i)
            text += alphabet[pick(random)];
        texts.push_back(text);
    }
    int withUserInfo = 0;
    for (const std::string& text : texts) {
        const CurlReading before = ReadWithCurl(text);
        const std::string stripped = StripUrlUserInfo(text);
        const CurlReading after = ReadWithCurl(stripped);
        ASSERT_FALSE(after.hasUser || after.hasPassword) << text << " -> " << stripped;
        if (before.parsed) {
            withUserInfo += before.hasUser || before.hasPassword;
            ASSERT_TRUE(after.parsed) << text << " -> " << stripped;
            ASSERT_EQ(after.rest, before.rest) << text << " -> " << stripped;
        }
    }
    EXPECT_GT(withUserInfo, 1000); // the texts did put user information in front of curl
}

// Every address a text names loses its log-in, wherever it stands; text that is no address stays.
TEST(HttpClientUrl, StripUserInfoInText)
{
    const std::pair<const char*, const char*> cases[] = {
        // one address after another, with nothing between them that ends a run of text
        {"http://u:p@h/x,http://a:b@c/", "http://h/x,http://c/"},
        {"http://a:b@c,http://u:p@h/x", "http://c,http://h/x"},
        {"http://u:p@h;ftp://a:b@c/;https://x@y", "http://h;ftp://c/;https://y"},
        // an address inside another's path or query
        {"Error fetching http://h/r?to=https://u:p@c/d now", "Error fetching http://h/r?to=https://c/d now"},
        {"http://u:p@h/go/http://a:b@c/x?next=ftp://d:e@f", "http://h/go/http://c/x?next=ftp://f"},
        {"feed:http://u:p@h/x", "feed:http://h/x"},
        {"feed://u:p@h/x", "feed://h/x"},
        // schemes, ports, and what a user name or password may hold
        {"ftp://anonymous:guest@ftp.example.org/pub", "ftp://ftp.example.org/pub"},
        {"HTTPS://bob@h:8443/a", "HTTPS://h:8443/a"},
        {"http://me%40mail.org:pw@h/", "http://h/"},
        {"http://u:p%40ss@h/", "http://h/"},
        {"http://u:p@ss@h/", "http://h/"},
        {"'http://u:p(1)!,$@h/'", "'http://h/'"},
        {"http://u:p@h:8080?q=a@b#f@g", "http://h:8080?q=a@b#f@g"},
        {"http://caf\xc3\xa9:p\xc3\xa4@h/", "http://h/"},
        // IPv6 hosts
        {"http://u:p@[::1]:8080/x", "http://[::1]:8080/x"},
        {"[http://u:p@[fe80::1%25eth0]/]", "[http://[fe80::1%25eth0]/]"},
        {"http://[::1]:80/a:b@c", "http://[::1]:80/a:b@c"},
        // the forms curl reads as addresses: one slash, three, a backslash, and what is left
        // after one log-in goes
        {"http:/u:p@h/x", "http:/h/x"},
        {"HTTP:///u:p@h", "HTTP:///h"},
        {"http:/\\u:p@h/x", "http:/h/x"},
        {"x:///u:p@h", "x:///h"},
        {"http://x@/u:p@h/p", "http:///h/p"},
        {"go to http://a@//b@/u:p@h now", "go to http://///h now"},
        // what ends an address's run in text and markup
        {"Error downloading URL [http://u:p@h/a.mp3]: 404", "Error downloading URL [http://h/a.mp3]: 404"},
        {"<a href=\"http://u:p@h/\">me@home</a>", "<a href=\"http://h/\">me@home</a>"},
        {"(see http://u:p@h) or mail me@home", "(see http://h) or mail me@home"},
        {"http://h me@x", "http://h me@x"},
        {"http://h\nme@x", "http://h\nme@x"},
        {"<a href=\"http://h\">me@home</a>", "<a href=\"http://h\">me@home</a>"},
        {"<a href=\"http://u:p@h\">me@home</a>", "<a href=\"http://h\">me@home</a>"},
        {"<http://u:p@h>, me@home", "<http://h>, me@home"},
        {"<http://h>me@home<", "<http://h>me@home<"},
        // quotes and angle brackets in a log-in, which no host holds
        {"http://h\"@x", "http://x"},
        {"Invalid URL [http://bob:se\"cret@h/x].", "Invalid URL [http://h/x]."},
        {"http://bob:p<w>d@h:8080/x", "http://h:8080/x"},
        {"<a href=\"http://bob:se\"cret@h/\">me@home</a>", "<a href=\"http://h/\">me@home</a>"},
        // a file address has an authority only as "file://host"
        {"file://u:p@h/x", "file://h/x"},
        {"file:///home/me@x/a", "file:///home/me@x/a"},
        {"file:/u:p@h/x", "file:/u:p@h/x"},
        // text that only looks like an address
        {"Talk:/Me@Home", "Talk:/Me@Home"},
        {"Talk:\\Me@Home", "Talk:\\Me@Home"},
        {"mailto:me@home", "mailto:me@home"},
        {"Re: me@home", "Re: me@home"},
        {"C:/Users/me@x/f", "C:/Users/me@x/f"},
        {"user@host:/srv/x@y", "user@host:/srv/x@y"},
        {"at 10:30/me@x", "at 10:30/me@x"},
        {"see ://x@y", "see ://x@y"},
        {"http:u:p@h/x", "http:u:p@h/x"},
        {"http://h/p%3A%2F%2Fu%3Ap%40c", "http://h/p%3A%2F%2Fu%3Ap%40c"},
        {"", ""},
        {":", ":"},
        {"http://", "http://"},
        {"http://@", "http://"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(StripUserInfoInText(in), out) << in;

    // A long run of log-ins, each of which leaves the next one an authority once it goes.
    std::string chain = "see http://", left = "see http://";
    for (int i = 0; i < 20000; ++i) {
        chain += "a" + std::to_string(i) + "@//";
        left += "//";
    }
    EXPECT_EQ(StripUserInfoInText(chain + "u:p@h/x now"), left + "h/x now");
}

// curl's parser is the judge again, now of texts: from every place where an address begins (a scheme
// after a character that cannot be part of one, with "//", or with "/" for the schemes that take any
// number of slashes) up to the next blank, what curl reads has no user and no password. Only parts of
// the text go.
TEST(HttpClientUrl, StrippedTextsNameNoAddressWithALogIn)
{
    const std::string alphabet = "ab1:/@?#.%,;=()[]'\"<>\\+- ";
    const char* const pieces[] = {"http://", "https:/", "ftp:///", "x://", "Talk:/", "file://", "u:p@", "?to="};
    std::mt19937 random(20270102);
    std::uniform_int_distribution<size_t> length(1, 40);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() + std::size(pieces) - 1);
    auto isSchemeChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; };
    int withLogIn = 0;
    for (int n = 0; n < 100000; ++n) {
        std::string text;
        for (size_t i = length(random); i > 0; --i) {
            const size_t k = pick(random);
            text += k < alphabet.size() ? std::string(1, alphabet[k]) : pieces[k - alphabet.size()];
        }
        const std::string stripped = StripUserInfoInText(text);
        // What curl reads from each place where an address begins in `t`, up to the next blank.
        auto eachAddress = [&](const std::string& t, const std::function<void(const std::string&, const CurlReading&)>& look) {
            for (size_t colon = t.find(':'); colon != std::string::npos; colon = t.find(':', colon + 1)) {
                size_t begin = colon;
                while (begin > 0 && isSchemeChar(t[begin - 1]))
                    --begin;
                if (begin == colon)
                    continue;
                std::string scheme = t.substr(begin, colon - begin);
                std::transform(scheme.begin(), scheme.end(), scheme.begin(), ::tolower);
                const bool anySlashes = scheme == "http" || scheme == "https" || scheme == "ftp";
                if (t.compare(colon + 1, 2, "//") != 0 && !(anySlashes && t.compare(colon + 1, 1, "/") == 0))
                    continue;
                // A file address with three slashes is a path, whatever curl makes of it.
                if (scheme == "file" && t.compare(colon + 1, 3, "///") == 0)
                    continue;
                const std::string address = t.substr(begin, t.find(' ', colon) - begin);
                look(address, ReadWithCurl(address));
            }
        };
        eachAddress(text, [&](const std::string&, const CurlReading& reading) {
            withLogIn += reading.hasUser || reading.hasPassword;
        });
        eachAddress(stripped, [&](const std::string& address, const CurlReading& reading) {
            EXPECT_FALSE(reading.hasUser || reading.hasPassword) << text << " -> " << stripped << ": " << address;
        });
        if (HasFailure())
            return;
        // Only parts of the text go, and only from a text that holds an "@".
        size_t kept = 0;
        for (size_t j = 0; j < text.size() && kept < stripped.size(); ++j)
            kept += text[j] == stripped[kept];
        ASSERT_EQ(kept, stripped.size()) << text << " -> " << stripped;
        if (text.find('@') == std::string::npos) {
            ASSERT_EQ(stripped, text);
        }
    }
    EXPECT_GT(withLogIn, 1000); // the texts did put log-ins in front of curl
}

TEST(HttpClientUrl, ParseResolveAndOrigin)
{
    UrlParts p;
    ASSERT_TRUE(ParseUrl("HTTP://u:pw@Example.org:8080/a/b?x=1#frag", p));
    EXPECT_EQ(p.scheme, "http");
    EXPECT_EQ(p.user, "u");
    EXPECT_EQ(p.password, "pw");
    EXPECT_EQ(p.host, "Example.org");
    EXPECT_EQ(p.port, 8080);
    EXPECT_EQ(p.object, "/a/b?x=1");
    ASSERT_TRUE(ParseUrl("feed://host", p));
    EXPECT_EQ(p.scheme, "feed");
    EXPECT_EQ(p.port, 0);
    EXPECT_EQ(p.object, "/");
    EXPECT_FALSE(ParseUrl("example.org/feed", p));
    EXPECT_FALSE(ParseUrl("http://", p));
    EXPECT_FALSE(ParseUrl("", p));

    EXPECT_EQ(ResolveUrl("http://h/a/b", "c"), "http://h/a/c");
    EXPECT_EQ(ResolveUrl("http://h/a/b", "/x?y"), "http://h/x?y");
    EXPECT_EQ(ResolveUrl("http://h/a", "https://other/z"), "https://other/z");

    EXPECT_TRUE(IsSameOrigin("http://h/a", "http://H:80/b"));
    EXPECT_TRUE(IsSameOrigin("https://h/a", "https://h:443/"));
    EXPECT_FALSE(IsSameOrigin("http://h/a", "https://h/a"));
    EXPECT_FALSE(IsSameOrigin("http://h:8080/", "http://h:8081/"));
    EXPECT_FALSE(IsSameOrigin("http://h/", "http://g/"));
}

// The examples of RFC 3986 (5.4.1 and 5.4.2) against its base "http://a/b/c/d;p?q". Where the
// result names the same resource in curl's normal form ("//g" as "http://g/") that form is expected.
TEST(HttpClientUrl, ReferencesResolveByRfc3986)
{
    const std::string base = "http://a/b/c/d;p?q";
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g/"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // abnormal examples
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        // what channels write
        {"/radio/ep3.html", "http://a/radio/ep3.html"},
        {"\n  /radio/ep3.html \n", "http://a/radio/ep3.html"},
        {"ep 3.mp3", "http://a/b/c/ep%203.mp3"},
        {"mailto:host@example.org", "mailto:host@example.org"},
        {"urn:isbn:0451450523", "urn:isbn:0451450523"},
        // a scheme begins with a letter: anything else before "://" makes a relative path
        {"1http://evil.example/x", "http://a/b/c/1http://evil.example/x"},
        {"-ftp://evil/x", "http://a/b/c/-ftp://evil/x"},
        {"..mfile://x", "http://a/b/c/..mfile://x"},
        {".h:80g", "http://a/b/c/.h:80g"},
        {"+a:b", "http://a/b/c/+a:b"},
        // a fragment as any other part: a blank encoded, a control character refused
        {"#a b", "http://a/b/c/d;p?q#a%20b"},
        {"#a\nb", ""},
        {"#a\x7f", ""},
        {"g\nb", ""},
    };
    for (const auto& [reference, resolved] : cases)
        EXPECT_EQ(ResolveUrl(base, reference), resolved) << "[" << reference << "]";
    EXPECT_EQ(ResolveUrl("http://a/b#f", ""), "http://a/b") << "the base's fragment is not the document's";
    EXPECT_EQ(ResolveUrl("not a url", "g"), "") << "nothing to resolve against";
    EXPECT_EQ(ResolveUrl("not a url", "http://a/g"), "http://a/g");
}

// The links a channel's document gives: relative ones become absolute against the channel's address
// (never taking its user name and password along); absolute and empty ones stay exactly as written.
TEST(HttpClientUrl, DocumentLinksBecomeAbsolute)
{
    const struct {
        const char* document;
        const char* link;
        const char* stored;
    } cases[] = {
        {"http://127.0.0.1:8080/feeds/radio.xml", "/radio/ep3.html", "http://127.0.0.1:8080/radio/ep3.html"},
        {"http://127.0.0.1:8080/feeds/radio.xml", "ep3.html#comments", "http://127.0.0.1:8080/feeds/ep3.html#comments"},
        {"http://127.0.0.1:8080/feeds/radio.xml", "../media/ep3.mp3", "http://127.0.0.1:8080/media/ep3.mp3"},
        {"https://host/feeds/radio.xml", "//cdn.example/ep3.mp3", "https://cdn.example/ep3.mp3"},
        {"http://joe:s3cret@host/feeds/radio.xml", "/radio/ep3.html", "http://host/radio/ep3.html"},
        {"http://host/feeds/radio.xml", " http://Other.example/./x ", " http://Other.example/./x "},
        {"http://host/feeds/radio.xml", "javascript:void(0)", "javascript:void(0)"},
        {"http://host/feeds/radio.xml", "", ""},
        {"http://host/feeds/radio.xml", "  ", "  "},
        {"/home/user/radio.xml", "ep3.html", "ep3.html"}, // a file has no address to resolve against
        // the user info the parser reads from one slash or three is not taken over either
        {"http:/u:p@h/feeds/radio.xml", "q", "http://h/feeds/q"},
        {"http:///u:p@h/feeds/radio.xml", "/q", "http://h/q"},
        // a file URL's path is no authority: what it holds stays
        {"file:///a@b/feed.xml", "ep.mp3", "file:///a@b/ep.mp3"},
        {"file:/u:p@h/feed.xml", "ep.mp3", "file:///u:p@h/ep.mp3"},
        // no scheme, so no other host
        {"http://host/feeds/radio.xml", "1http://evil.example/x", "http://host/feeds/1http://evil.example/x"},
        {"http://host/feeds/radio.xml", "-ftp://evil/x", "http://host/feeds/-ftp://evil/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveDocumentLink(c.document, c.link), c.stored) << c.document << " [" << c.link << "]";
}

TEST(HttpClient, GetReturnsStatusHeadersAndBody)
{
    HttpTestServer server;
    server.Serve("/feed.xml", {.body = "<rss/>", .contentType = "text/xml; charset=utf-8",
                               .headers = {{"X-Extra", "yes"}}});
    HttpRequest req = Get(server.Url("/feed.xml"));
    req.userAgent = "Agent/1.0";
    req.headers = {"Accept-Language: fr"};
    HttpResponse resp = HttpPerform(req);
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(resp.body, "<rss/>");
    EXPECT_EQ(resp.contentType, "text/xml; charset=utf-8");
    EXPECT_EQ(resp.contentLength, 6);
    EXPECT_EQ(resp.effectiveUrl, server.Url("/feed.xml"));
    EXPECT_EQ(resp.headers.rfind("HTTP/1.1 200", 0), 0u) << resp.headers;
    EXPECT_NE(resp.headers.find("\r\nX-Extra: yes\r\n"), std::string::npos);
    EXPECT_EQ(resp.headers.substr(resp.headers.size() - 4), "\r\n\r\n");

    RecordedRequest sent = server.LastRequest("/feed.xml");
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.Header("User-Agent"), "Agent/1.0");
    EXPECT_EQ(sent.Header("Accept-Language"), "fr");

    req.userAgent.clear();
    HttpPerform(req);
    EXPECT_EQ(server.LastRequest("/feed.xml").Header("User-Agent"), "Quillet");
}

TEST(HttpClient, StatusesAreAnswersNotFailures)
{
    HttpTestServer server;
    server.Serve("/broken", {.status = 500, .body = "oops"});
    HttpResponse resp = HttpPerform(Get(server.Url("/missing")));
    EXPECT_EQ(resp.status, 404);
    resp = HttpPerform(Get(server.Url("/broken")));
    EXPECT_EQ(resp.status, 500);
    EXPECT_EQ(resp.body, "oops");
}

// Redirects are followed as a browser follows them: every redirect status, a chain of several hops
// (podcast hosts put two to four in front of a file), up to HTTP_MAX_REDIRECTS; more, a loop, or an
// address that is not http or https fail with a text that says which.
TEST(HttpClient, FollowsRedirectsAsABrowserDoesAndSaysWhyItStops)
{
    HttpTestServer server;
    server.Serve("/target", {.body = "here"});
    server.Serve("/one", {.status = 302, .location = "/target"});
    server.Serve("/two", {.status = 301, .location = server.Url("/one")});
    server.Serve("/three", {.status = 307, .location = "/two"});
    server.Serve("/four", {.status = 308, .location = "/three"});
    server.Serve("/ftp", {.status = 302, .location = "ftp://127.0.0.1/file"});
    server.Serve("/nowhere", {.status = 302});
    server.Serve("/ping", {.status = 302, .location = "/pong"});
    server.Serve("/pong", {.status = 301, .location = "/ping"});
    // /hop0 -> /hop1 -> ... -> /hop<n> -> /target: n + 1 redirects from /hop0.
    auto chain = [&](int n) {
        for (int i = 0; i <= n; ++i)
            server.Serve("/hop" + std::to_string(i),
                         {.status = 302, .location = i == n ? "/target" : "/hop" + std::to_string(i + 1)});
    };

    HttpResponse resp = HttpPerform(Get(server.Url("/four")));
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(resp.body, "here");
    EXPECT_EQ(resp.redirects, 4);
    EXPECT_EQ(resp.effectiveUrl, server.Url("/target"));
    EXPECT_EQ(resp.headers.rfind("HTTP/1.1 200", 0), 0u) << "headers of the final answer only";

    chain(HTTP_MAX_REDIRECTS - 1);
    resp = HttpPerform(Get(server.Url("/hop0")));
    EXPECT_EQ(resp.status, 200) << "as many redirects as the bound";
    EXPECT_EQ(resp.redirects, HTTP_MAX_REDIRECTS);

    // The failures: the error code and the whole message.
    chain(HTTP_MAX_REDIRECTS);
    server.ClearRequests();
    ExpectRedirectFailures([&](const std::string& path) { return server.Url(path); });
    EXPECT_EQ(server.Hits("/target"), 0) << "the chain past the bound is never followed to its end";
    EXPECT_EQ(server.Hits("/hop0"), 1);
    EXPECT_EQ(server.Hits("/ping") + server.Hits("/pong"), HTTP_MAX_REDIRECTS + 1) << "a loop ends at the bound";

    // A user name and password in a loop's address are not told.
    HttpRequest secret = Get("http://joe:hunter2@" + server.HostPort() + "/ping");
    try {
        HttpPerform(secret);
    } catch (const CInternetException& e) {
        EXPECT_EQ(e.GetMessage().find("hunter2"), std::string::npos) << e.GetMessage();
    }

    HttpRequest noFollow = Get(server.Url("/one"));
    noFollow.maxRedirects = 0;
    resp = HttpPerform(noFollow);
    EXPECT_EQ(resp.status, 302);
    EXPECT_NE(resp.headers.find("Location: /target"), std::string::npos);

    EXPECT_EQ(HttpPerform(Get(server.Url("/nowhere"))).status, 302) << "nothing to follow: the answer itself";
}

// What a redirect asks for next, by its status and the request's method, as browsers do it: 303 (and
// 301 and 302 of a POST) ask with GET and no body; 307 and 308 repeat the request with its body,
// whether the redirect carries a page or not.
TEST(HttpClient, EachRedirectStatusAsksAgainAsBrowsersDo)
{
    HttpTestServer server;
    server.Serve("/done", {.body = "ok"});
    const struct {
        int status;
        HttpMethod method;
        const char* methodAfter;
        bool bodyAfter;
    } cases[] = {
        {301, HttpMethod::Get, "GET", false},   {302, HttpMethod::Get, "GET", false},
        {303, HttpMethod::Get, "GET", false},   {307, HttpMethod::Get, "GET", false},
        {308, HttpMethod::Get, "GET", false},   {301, HttpMethod::Post, "GET", false},
        {302, HttpMethod::Post, "GET", false},  {303, HttpMethod::Post, "GET", false},
        {307, HttpMethod::Post, "POST", true},  {308, HttpMethod::Post, "POST", true},
        {303, HttpMethod::Head, "HEAD", false}, {307, HttpMethod::Head, "HEAD", false},
    };
    // Each redirect as our server sends it (no body) and as nginx sends it (its own page), from
    // another origin.
    std::string locations;
    for (int status : {301, 302, 303, 307, 308})
        locations += "location = /s" + std::to_string(status) + " { return " + std::to_string(status) + " " +
                     server.Url("/done") + "; }\n";
    NginxServer nginx({locations});
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    for (const auto& c : cases) {
        const std::string code = std::to_string(c.status);
        SCOPED_TRACE(code + (c.method == HttpMethod::Post ? " POST" : c.method == HttpMethod::Head ? " HEAD" : " GET"));
        EXPECT_TRUE(IsFollowedRedirect(c.status));
        server.Serve("/form", {.status = c.status, .location = "/done"});
        for (const std::string& url : {server.Url("/form"), nginx.Url("/s" + code)}) {
            SCOPED_TRACE(url);
            server.ClearRequests();
            HttpRequest req = Get(url);
            req.method = c.method;
            if (c.method == HttpMethod::Post) {
                req.body = "a=1";
                req.headers.push_back("Content-Type: application/x-www-form-urlencoded");
            }
            HttpResponse resp = HttpPerform(req);
            EXPECT_EQ(resp.status, 200);
            EXPECT_EQ(resp.redirects, 1);
            EXPECT_EQ(server.LastRequest("/done").method, c.methodAfter);
            EXPECT_EQ(server.LastRequest("/done").body, c.bodyAfter ? "a=1" : "");
        }
    }
    for (int status : {200, 304, 300, 305, 306, 404})
        EXPECT_FALSE(IsFollowedRedirect(status)) << status;
}

TEST(HttpClient, PostRedirectedBy303BecomesGet)
{
    HttpTestServer server;
    server.Serve("/form", {.status = 303, .location = "/done"});
    server.Serve("/done", {.body = "ok"});
    HttpRequest req = Get(server.Url("/form"));
    req.method = HttpMethod::Post;
    req.body = "a=1";
    EXPECT_EQ(HttpPerform(req).body, "ok");
    EXPECT_EQ(server.LastRequest("/form").method, "POST");
    EXPECT_EQ(server.LastRequest("/done").method, "GET");
}

TEST(HttpClient, CredentialsStayWithTheirOrigin)
{
    HttpTestServer server;
    HttpTestServer other;
    other.Serve("/land", {.body = "landed"});
    server.Serve("/away", {.status = 302, .location = other.Url("/land")});
    server.Serve("/private", {.body = "secret", .user = "u", .password = "p w"});
    server.Serve("/inside", {.status = 302, .location = "/private"});

    HttpRequest req = Get(server.Url("/away"));
    req.user = "u";
    req.password = "p w";
    EXPECT_EQ(HttpPerform(req).body, "landed");
    EXPECT_TRUE(server.LastRequest("/away").HasHeader("Authorization"));
    EXPECT_FALSE(other.LastRequest("/land").HasHeader("Authorization"));

    req.url = server.Url("/inside");
    HttpResponse resp = HttpPerform(req);
    EXPECT_EQ(resp.status, 200) << "same origin keeps the credentials";
    EXPECT_EQ(resp.body, "secret");

    // Along a chain: kept while it stays with the origin, dropped once it leaves, and not given again
    // when another server sends the request back.
    server.Serve("/first", {.status = 301, .location = "/second"});
    server.Serve("/second", {.status = 307, .location = other.Url("/bounce")});
    other.Serve("/bounce", {.status = 302, .location = server.Url("/private")});
    req.url = server.Url("/first");
    server.ClearRequests();
    resp = HttpPerform(req);
    EXPECT_EQ(resp.redirects, 3);
    EXPECT_EQ(resp.status, 401);
    EXPECT_TRUE(server.LastRequest("/second").HasHeader("Authorization"));
    EXPECT_FALSE(other.LastRequest("/bounce").HasHeader("Authorization"));
    EXPECT_FALSE(server.LastRequest("/private").HasHeader("Authorization"));
}

// Real web servers answer a redirect with a small page of their own (nginx: 145 bytes and more). Such
// a redirect is followed as an empty one is, whatever form its Location takes: a chain of every
// redirect status, relative and absolute forms, a hop to another origin, blanks, letters beyond ASCII
// and a fragment (read as libcurl's own follow reads them).
TEST(HttpClient, FollowsRedirectsThatCarryAPage)
{
    NginxServer nginx({R"(
        absolute_redirect off;
        location = /c4 { return 301 http://127.0.0.1:{port0}/c3; }
        location = /c3 { return 302 c2; }
        location = /c2 { return 303 /c1; }
        location = /c1 { return 307 ./c0; }
        location = /c0 { return 308 /media/ep.mp3; }
        location = /away { return 302 http://127.0.0.1:{port1}/hop; }
        location = /network { return 302 //127.0.0.1:{port1}/media/ep.mp3; }
        location = /blanks { return 302 "/a b/c d.mp3"; }
        location = /accents { return 302 "/café/épisode.mp3"; }
        location = /fragment { return 302 "/media/ep.mp3#t=30"; }
        location = /feeds/up { return 302 "../media/ep.mp3"; }
        location = /query { if ($arg_v) { return 200 "v=$arg_v"; } return 302 "?v=2"; }
        location = /absolute { absolute_redirect on; return 302 /media/ep.mp3; }
    )", R"(
        absolute_redirect off;
        location = /hop { return 307 /media/ep.mp3; }
    )"});
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    nginx.Put("media/ep.mp3", "episode");
    nginx.Put("a b/c d.mp3", "blanks");
    nginx.Put("café/épisode.mp3", "accents");

    const struct {
        const char* path;
        int redirects;
        const char* body;
        std::string finalUrl;
    } cases[] = {
        {"/c4", 5, "episode", nginx.Url("/media/ep.mp3")},
        {"/c2", 3, "episode", nginx.Url("/media/ep.mp3")},
        {"/away", 2, "episode", nginx.Url("/media/ep.mp3", 1)},
        {"/network", 1, "episode", nginx.Url("/media/ep.mp3", 1)},
        {"/blanks", 1, "blanks", nginx.Url("/a%20b/c%20d.mp3")},
        {"/accents", 1, "accents", nginx.Url("/caf%c3%a9/%c3%a9pisode.mp3")},
        {"/fragment", 1, "episode", nginx.Url("/media/ep.mp3#t=30")},
        {"/feeds/up", 1, "episode", nginx.Url("/media/ep.mp3")},
        {"/query", 1, "v=2", nginx.Url("/query?v=2")},
        {"/absolute", 1, "episode", nginx.Url("/media/ep.mp3")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HttpResponse resp = HttpPerform(Get(nginx.Url(c.path)));
        EXPECT_EQ(resp.status, 200);
        EXPECT_EQ(resp.body, c.body);
        EXPECT_EQ(resp.redirects, c.redirects);
        EXPECT_EQ(resp.effectiveUrl, c.finalUrl);
    }
    const std::vector<std::string> log = nginx.Requests();
    EXPECT_EQ(std::count(log.begin(), log.end(), "200 GET /media/ep.mp3 range=- sent=7"), 7) << "no fragment sent";

    // Into a sink: only the final answer's body arrives, announced once.
    HttpRequest req = Get(nginx.Url("/c4"));
    std::string received;
    std::vector<long> started;
    req.sink = [&](const char* data, size_t size) {
        received.append(data, size);
        return true;
    };
    req.bodyStart = [&](long status, const std::string&) {
        started.push_back(status);
        return true;
    };
    EXPECT_EQ(HttpPerform(req).status, 200);
    EXPECT_EQ(received, "episode");
    EXPECT_EQ(started, std::vector<long>{200});

    // A resume: the Range goes along every hop, and only the file's answer is held to it.
    HttpRequest resume = Get(nginx.Url("/c4"));
    resume.resumeFrom = 4;
    HttpResponse rest = HttpPerform(resume);
    EXPECT_EQ(rest.status, 206);
    EXPECT_EQ(rest.body, "ode");
    EXPECT_EQ(rest.redirects, 5);
    EXPECT_EQ(nginx.Requests().back(), "206 GET /media/ep.mp3 range=bytes=4- sent=3");
}

// The rules of redirects hold for those that carry a page: the bound, loops and other schemes fail
// with their texts, none is followed with maxRedirects 0, a probe asks with HEAD after the first, and
// the log-in stays with its origin.
TEST(HttpClient, RedirectsThatCarryAPageKeepTheRules)
{
    std::string hops;
    for (int i = 0; i <= HTTP_MAX_REDIRECTS; ++i)
        hops += "location = /hop" + std::to_string(i) + " { return 302 " +
                (i == HTTP_MAX_REDIRECTS ? std::string("/media/ep.mp3") : "/hop" + std::to_string(i + 1)) + "; }\n";
    const std::string whoami = R"(location = /whoami { return 200 "$http_authorization"; })";
    NginxServer nginx({"absolute_redirect off;\n" + hops + whoami + R"(
        location = /ping { return 302 /pong; }
        location = /pong { return 301 /ping; }
        location = /ftp { return 302 ftp://127.0.0.1/file; }
        location = /hostless { return 302 "http://"; }
        location = /probe { return 302 /media/ep.mp3; }
        location = /inside { return 302 /whoami; }
        location = /leave { return 307 http://127.0.0.1:{port1}/whoami; }
    )", whoami});
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    nginx.Put("media/ep.mp3", "episode");

    HttpResponse resp = HttpPerform(Get(nginx.Url("/hop1")));
    EXPECT_EQ(resp.status, 200) << "as many redirects as the bound";
    EXPECT_EQ(resp.redirects, HTTP_MAX_REDIRECTS);
    ExpectRedirectFailures([&](const std::string& path) { return nginx.Url(path); });
    EXPECT_EQ(nginx.Hits("/ping") + nginx.Hits("/pong"), size_t(HTTP_MAX_REDIRECTS + 1)) << "a loop ends at the bound";

    HttpRequest noFollow = Get(nginx.Url("/probe"));
    noFollow.maxRedirects = 0;
    resp = HttpPerform(noFollow);
    EXPECT_EQ(resp.status, 302);
    EXPECT_NE(resp.headers.find("\r\nLocation: /media/ep.mp3\r\n"), std::string::npos) << resp.headers;
    EXPECT_EQ(resp.body, "") << "a redirect's page is never the answer's body";
    EXPECT_EQ(HttpPerform(Get(nginx.Url("/hostless"))).status, 302) << "nothing to follow: the answer itself";

    HttpRequest probe = Get(nginx.Url("/probe"));
    probe.headAfterRedirect = true;
    resp = HttpPerform(probe);
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(resp.contentLength, 7);
    EXPECT_EQ(nginx.Requests().back(), "200 HEAD /media/ep.mp3 range=- sent=0");

    HttpRequest logIn = Get(nginx.Url("/inside"));
    logIn.user = "u";
    logIn.password = "p";
    EXPECT_EQ(HttpPerform(logIn).body, "Basic dTpw") << "the same origin keeps the log-in";
    logIn.url = nginx.Url("/leave");
    resp = HttpPerform(logIn);
    EXPECT_EQ(resp.redirects, 1);
    EXPECT_EQ(resp.body, "") << "another origin never sees it";
}

// A redirect's target is known once its headers are in, and the page it announces is never read: a
// page that never comes does not hold the redirect up until the stall limit, and the length it
// announces does not count against the limit of a body read into memory.
TEST(HttpClient, ARedirectIsFollowedOnceItsHeadersAreIn)
{
    HttpTestServer server;
    server.Serve("/file", {.body = "the file"});
    // The headers (Content-Length: 1000), then not a byte until the server ends.
    server.Serve("/silent-page", {.status = 302, .body = std::string(1000, 'x'), .location = "/file", .stallAfter = 0});
    // A page announced far larger than the memory limit; the connection closes after the headers.
    server.Serve("/huge-page", {.handler = [&](const httplib::Request&, httplib::Response& res) {
                     res.status = 302;
                     res.set_header("Location", "/file");
                     res.set_content_provider(5000000000u, "text/html",
                                              [](size_t, size_t, httplib::DataSink&) { return false; });
                 }});
    for (const char* path : {"/silent-page", "/huge-page"}) {
        SCOPED_TRACE(path);
        HttpRequest req = Get(server.Url(path));
        req.lowSpeedSeconds = ScaledMs(10000) / 1000; // fails it, had it waited for the page
        try {
            const HttpResponse resp = HttpPerform(req);
            EXPECT_EQ(resp.status, 200);
            EXPECT_EQ(resp.body, "the file");
            EXPECT_EQ(resp.redirects, 1);
        } catch (const CInternetException& e) {
            ADD_FAILURE() << e.GetMessage();
        }
    }
}

// A Location of only a fragment names the document that answered: the redirect asks for it again, its
// path and query as they were, and the fragment is the address's.
TEST(HttpClient, ALocationOfOnlyAFragmentNamesTheSameDocument)
{
    HttpTestServer server;
    std::atomic<int> asked{0};
    server.Serve("/r/frag", {.handler = [&](const httplib::Request&, httplib::Response& res) {
                     if (asked++ > 0) {
                         res.set_content("the page", "text/plain");
                         return;
                     }
                     res.status = 302;
                     res.set_header("Location", "#frag");
                 }});
    const HttpResponse resp = HttpPerform(Get(server.Url("/r/frag?n=1")));
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(resp.body, "the page");
    EXPECT_EQ(resp.redirects, 1);
    EXPECT_EQ(resp.effectiveUrl, server.Url("/r/frag?n=1#frag"));
    std::vector<std::string> targets;
    for (const RecordedRequest& r : server.Requests())
        targets.push_back(r.target);
    EXPECT_EQ(targets, (std::vector<std::string>{"/r/frag?n=1", "/r/frag?n=1"}));
}

// A log-in given in the address ("user:password@") follows the same rule as one given as the
// request's user and password: it goes along every redirect that stays on its origin, in whatever
// form the Location is written (nginx writes its own absolute by default), and never to another
// origin, nor back to its own once the chain has left it. nginx's log tells which user each request
// sent.
TEST(HttpClient, ALogInStaysWithItsOriginInEitherForm)
{
    const std::string privateFolder = R"(
        location /private/ { auth_basic "Shows"; auth_basic_user_file {logins}; }
    )";
    NginxServer nginx({privateFolder + R"(
        location = /old.xml { return 301 /private/feed.xml; }
        location = /relative.xml { absolute_redirect off; return 302 /private/feed.xml; }
        location = /away.xml { return 301 http://127.0.0.1:{port1}/private/feed.xml; }
        location = /network.xml { absolute_redirect off; return 302 //127.0.0.1:{port1}/private/feed.xml; }
        location = /bounce.xml { return 307 http://127.0.0.1:{port1}/back.xml; }
    )", privateFolder + R"(
        location = /back.xml { return 302 http://127.0.0.1:{port0}/private/feed.xml; }
    )"});
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    nginx.Put("private/feed.xml", "<rss/>");
    nginx.AddLogIn("alice", "p@ss w");
    const std::string p0 = std::to_string(nginx.Port(0)), p1 = std::to_string(nginx.Port(1));

    const struct {
        const char* path;
        long status;
        std::vector<std::string> logIns; // "<port> <user> <target>" of each request
    } cases[] = {
        {"/old.xml", 200, {p0 + " alice /old.xml", p0 + " alice /private/feed.xml"}},
        {"/relative.xml", 200, {p0 + " alice /relative.xml", p0 + " alice /private/feed.xml"}},
        {"/away.xml", 401, {p0 + " alice /away.xml", p1 + " - /private/feed.xml"}},
        {"/network.xml", 401, {p0 + " alice /network.xml", p1 + " - /private/feed.xml"}},
        {"/bounce.xml", 401, {p0 + " alice /bounce.xml", p1 + " - /back.xml", p0 + " - /private/feed.xml"}},
    };
    for (const bool inAddress : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.path) + (inAddress ? " with the log-in in the address" : " with a user"));
            HttpRequest req = Get(nginx.Url(c.path));
            if (inAddress) {
                req.url = "http://alice:p%40ss%20w@127.0.0.1:" + p0 + c.path;
            } else {
                req.user = "alice";
                req.password = "p@ss w";
            }
            const size_t before = nginx.LogIns().size();
            const HttpResponse resp = HttpPerform(req);
            EXPECT_EQ(resp.status, c.status);
            if (c.status == 200) {
                EXPECT_EQ(resp.body, "<rss/>");
            }
            const std::vector<std::string> logIns = nginx.LogIns();
            EXPECT_EQ(std::vector<std::string>(logIns.begin() + static_cast<std::ptrdiff_t>(before), logIns.end()),
                      c.logIns);
        }
    }
}

TEST(HttpClient, BasicAuthentication)
{
    HttpTestServer server;
    server.Serve("/private", {.body = "secret", .user = "alice", .password = "s3cret"});
    HttpRequest req = Get(server.Url("/private"));
    EXPECT_EQ(HttpPerform(req).status, 401);
    req.user = "alice";
    req.password = "wrong";
    EXPECT_EQ(HttpPerform(req).status, 401);
    req.password = "s3cret";
    HttpResponse resp = HttpPerform(req);
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(resp.body, "secret");
}

TEST(HttpClient, TransportFailuresThrowWithTheirCodes)
{
    EXPECT_EQ(FailureCode(Get("http://127.0.0.1:" + std::to_string(HttpTestServer::DeadPort()) + "/")),
              HTTP_ERROR_CONNECT);
    EXPECT_EQ(FailureCode(Get("ftp://127.0.0.1/file")), HTTP_ERROR_UNSUPPORTED_PROTOCOL);
    EXPECT_EQ(FailureCode(Get("file:///etc/passwd")), HTTP_ERROR_UNSUPPORTED_PROTOCOL);
}

// One failure reads the same each time: libcurl's texts say how long the failed step took, which
// differs from one try to the next, and the client leaves that out.
TEST(HttpClient, AFailuresTextCarriesNoElapsedTime)
{
    const struct {
        const char* curl;
        const char* shown;
    } texts[] = {
        {"Failed to connect to 127.0.0.1 port 9 after 5 ms: Couldn't connect to server",
         "Failed to connect to 127.0.0.1 port 9: Couldn't connect to server"},
        {"Failed to connect to proxy.lan port 3128 after 0 ms: Connection refused",
         "Failed to connect to proxy.lan port 3128: Connection refused"},
        {"Connection timed out after 10001 milliseconds", "Connection timed out"},
        {"Resolving timed out after 2000 milliseconds", "Resolving timed out"},
        {"Operation timed out after 30000 milliseconds with 512 out of 2048 bytes received",
         "Operation timed out with 512 out of 2048 bytes received"},
        // Nothing else is taken out.
        {"Could not resolve host: after.example", "Could not resolve host: after.example"},
        {"Recv failure: Connection reset by peer after 5 msgs", "Recv failure: Connection reset by peer after 5 msgs"},
        {"stopped after ms", "stopped after ms"},
    };
    for (const auto& t : texts)
        EXPECT_EQ(HttpFailureText(t.curl), t.shown) << t.curl;

    // A refused connection, twice: one text, with no time in it.
    const std::string port = std::to_string(HttpTestServer::DeadPort());
    const HttpRequest refused = Get("http://127.0.0.1:" + port + "/");
    std::vector<std::string> seen;
    for (int i = 0; i < 2; ++i)
        try {
            HttpPerform(refused);
            ADD_FAILURE() << "the connection was refused";
        } catch (const CInternetException& e) {
            seen.push_back(e.GetMessage());
        }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0].rfind("Failed to connect to 127.0.0.1 port " + port + ": ", 0), 0u) << seen[0];
}

TEST(HttpClient, SlowOrSilentServerTimesOut)
{
    HttpTestServer server;
    // The waits are far longer than the client's one-second limit; the server's end cuts them short.
    server.Serve("/late", {.body = "late", .delayMs = 60000});
    server.Serve("/stuck", {.body = std::string(1000, 'x'), .stallAfter = 100});
    HttpRequest req = Get(server.Url("/late"));
    req.lowSpeedSeconds = 1;
    req.lowSpeedBytes = 1000; // the speed is averaged over a few seconds: the 100 bytes count for little
    EXPECT_EQ(FailureCode(req), HTTP_ERROR_TIMED_OUT);
    req.url = server.Url("/stuck");
    EXPECT_EQ(FailureCode(req), HTTP_ERROR_TIMED_OUT);
}

TEST(HttpClient, BodyInMemoryIsCapped)
{
    HttpTestServer server;
    server.Serve("/sized", {.body = std::string(5000, 'x')});
    server.Serve("/chunked", {.body = std::string(5000, 'x'), .acceptRanges = false});
    for (const char* path : {"/sized", "/chunked"}) {
        HttpRequest req = Get(server.Url(path));
        req.maxBodySize = 5000;
        EXPECT_EQ(HttpPerform(req).body.size(), 5000u) << path;
        req.maxBodySize = 4999;
        EXPECT_EQ(FailureCode(req), HTTP_ERROR_TOO_LARGE) << path;
    }
}

TEST(HttpClient, SinkReceivesTheBodyInPieces)
{
    HttpTestServer server;
    std::string big(300000, 'a');
    for (size_t i = 0; i < big.size(); i += 7)
        big[i] = static_cast<char>('a' + i % 26);
    server.Serve("/big", {.body = big});
    HttpRequest req = Get(server.Url("/big"));
    req.maxBodySize = 1000; // does not apply to a sink
    std::string received;
    int pieces = 0;
    req.sink = [&](const char* data, size_t size) {
        received.append(data, size);
        ++pieces;
        return true;
    };
    int64_t lastProgress = 0;
    req.progress = [&](int64_t now, int64_t total) {
        lastProgress = now;
        EXPECT_TRUE(total == -1 || total == static_cast<int64_t>(big.size()));
        return true;
    };
    HttpResponse resp = HttpPerform(req);
    EXPECT_TRUE(resp.body.empty());
    EXPECT_EQ(received, big);
    EXPECT_GT(pieces, 1);
    EXPECT_EQ(lastProgress, static_cast<int64_t>(big.size()));

    req.sink = [](const char*, size_t) { return false; };
    EXPECT_EQ(FailureCode(req), HTTP_ERROR_WRITE);
    req.sink = [](const char*, size_t) -> bool { throw CFileException(28, "disk full"); };
    EXPECT_THROW(HttpPerform(req), CFileException);
}

TEST(HttpClient, CancelFromAnotherThread)
{
    HttpTestServer server;
    server.Serve("/stuck", {.body = std::string(1000, 'x'), .stallAfter = 10});
    std::atomic<bool> cancel{false}, receiving{false};
    HttpRequest req = Get(server.Url("/stuck"));
    req.cancel = &cancel;
    req.progress = [&](int64_t now, int64_t) {
        receiving = receiving || now > 0;
        return true;
    };
    // The cancel comes while the answer is stuck after its first bytes.
    std::thread canceller([&] {
        EXPECT_TRUE(WaitUntil([&] { return receiving.load(); })) << "the first bytes never came";
        cancel = true;
    });
    EXPECT_EQ(FailureCode(req), HTTP_ERROR_CANCELLED);
    canceller.join();
}

TEST(HttpClient, HeadersOnlyAndHead)
{
    HttpTestServer server;
    server.Serve("/big", {.body = std::string(1 << 20, 'x'), .contentType = "video/mp4"});
    HttpRequest req = Get(server.Url("/big"));
    req.headersOnly = true;
    req.maxBodySize = 10; // nothing of the body is read
    HttpResponse resp = HttpPerform(req);
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(resp.contentType, "video/mp4");
    EXPECT_EQ(resp.contentLength, 1 << 20);
    EXPECT_TRUE(resp.body.empty());

    // The headers are all it asks for: a body that never comes is not waited for.
    server.Serve("/silent", {.body = std::string(1000, 'x'), .contentType = "video/mp4", .stallAfter = 0});
    HttpRequest silent = Get(server.Url("/silent"));
    silent.headersOnly = true;
    silent.lowSpeedSeconds = ScaledMs(10000) / 1000; // fails it, had it waited for the body
    try {
        resp = HttpPerform(silent);
        EXPECT_EQ(resp.status, 200);
        EXPECT_EQ(resp.contentLength, 1000);
    } catch (const CInternetException& e) {
        ADD_FAILURE() << e.GetMessage();
    }

    req.headersOnly = false;
    req.method = HttpMethod::Head;
    resp = HttpPerform(req);
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(server.LastRequest("/big").method, "HEAD");
}

TEST(HttpClient, ResumeAndConditionalRequests)
{
    HttpTestServer server;
    server.Serve("/file", {.body = "0123456789", .lastModified = "Mon, 07 Dec 2026 10:00:00 GMT", .etag = "\"v1\""});
    server.Serve("/noranges", {.body = "0123456789", .acceptRanges = false});
    HttpRequest req = Get(server.Url("/file"));
    req.resumeFrom = 4;
    HttpResponse resp = HttpPerform(req);
    EXPECT_EQ(resp.status, 206);
    EXPECT_EQ(resp.body, "456789");
    EXPECT_EQ(server.LastRequest("/file").Header("Range"), "bytes=4-");

    req.url = server.Url("/noranges");
    EXPECT_EQ(FailureCode(req), HTTP_ERROR_RANGE);

    HttpRequest cond = Get(server.Url("/file"));
    cond.ifNoneMatch = "\"v1\"";
    EXPECT_EQ(HttpPerform(cond).status, 304);
    cond.ifNoneMatch.clear();
    cond.ifModifiedSince = "Mon, 07 Dec 2026 10:00:00 GMT";
    EXPECT_EQ(HttpPerform(cond).status, 304);
    cond.ifModifiedSince = "Sun, 06 Dec 2026 10:00:00 GMT";
    EXPECT_EQ(HttpPerform(cond).status, 200);
}

// A resume takes only the part it asked for: a 206 whose Content-Range begins at the offset. A server
// that ignores the Range (max_ranges 0) sends the whole file with 200, one that asks its own source
// for a fixed range sends another part with 206; either fails as a refused resume whatever its length -
// also when that is the offset, which would otherwise pass for a file already whole, with no byte read.
TEST(HttpClient, AResumeTakesOnlyThePartItAskedFor)
{
    NginxServer nginx({R"(
        location = /whole.bin { max_ranges 0; }
        location = /first-part.bin {
            proxy_pass http://127.0.0.1:{port0}/ranges.bin;
            proxy_set_header Range "bytes=0-3";
        }
    )"});
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    for (const char* file : {"whole.bin", "ranges.bin"})
        nginx.Put(file, "0123456789");

    const struct {
        const char* path;
        int64_t from;
        uint32_t failure; // 0: answered
        long status;
        const char* body;
    } cases[] = {
        {"/ranges.bin", 4, 0, 206, "456789"},
        {"/ranges.bin", 10, 0, 416, ""},
        {"/whole.bin", 4, HTTP_ERROR_RANGE},
        {"/whole.bin", 10, HTTP_ERROR_RANGE},
        {"/first-part.bin", 2, HTTP_ERROR_RANGE},
        {"/first-part.bin", 4, HTTP_ERROR_RANGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " from " + std::to_string(c.from));
        HttpRequest req = Get(nginx.Url(c.path));
        req.resumeFrom = c.from;
        std::string received;
        req.sink = [&](const char* data, size_t size) {
            received.append(data, size);
            return true;
        };
        if (c.failure) {
            EXPECT_EQ(FailureCode(req), c.failure);
            EXPECT_EQ(received, "") << "nothing of another part is taken";
        } else {
            EXPECT_EQ(HttpPerform(req).status, c.status);
            EXPECT_EQ(received, c.body);
        }
    }
}

TEST(HttpClient, FileServedSlowlyResumes)
{
    quillet::test::TempDir dir;
    std::string content;
    for (int i = 0; i < 50000; ++i)
        content += static_cast<char>('a' + i % 23);
    quillet::test::WriteFile(dir / "media.bin", content);
    HttpTestServer server;
    server.Serve("/media.bin", {.file = (dir / "media.bin").string(), .contentType = "application/octet-stream",
                                .trickleBytes = 8192, .trickleIntervalMs = 5});
    HttpRequest req = Get(server.Url("/media.bin"));
    EXPECT_EQ(HttpPerform(req).body, content);
    req.resumeFrom = 12345;
    HttpResponse resp = HttpPerform(req);
    EXPECT_EQ(resp.status, 206);
    EXPECT_EQ(resp.body, content.substr(12345));
    req.resumeFrom = 50000;
    EXPECT_EQ(HttpPerform(req).status, 416) << "nothing beyond the end";
}

TEST(HttpClient, PostSendsBodyAndContentType)
{
    HttpTestServer server;
    server.Serve("/post", {.body = "thanks"});
    HttpRequest req = Get(server.Url("/post"));
    req.method = HttpMethod::Post;
    req.body = std::string("a=1&b=") + std::string(3000, 'z');
    req.headers = {"Content-Type: application/x-www-form-urlencoded"};
    HttpResponse resp = HttpPerform(req);
    EXPECT_EQ(resp.body, "thanks");
    RecordedRequest sent = server.LastRequest("/post");
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, req.body);
    EXPECT_EQ(sent.Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST(HttpClient, HttpsCertificateIsVerified)
{
    HttpTestServer server(HttpTestServer::Scheme::Https);
    server.Serve("/", {.body = "tls"});
    EXPECT_EQ(FailureCode(Get(server.Url("/"))), HTTP_ERROR_CERTIFICATE);
    EXPECT_EQ(server.Hits("/"), 0);

    HttpRequest trusted = Get(server.Url("/"));
    trusted.caFile = server.CertificateFile();
    EXPECT_EQ(HttpPerform(trusted).body, "tls");
}

TEST(HttpClient, ProxyModes)
{
    HttpTestServer server;
    server.Serve("/", {.body = "direct"});
    server.Serve("http://quillet-proxy-test.invalid/page", {.body = "via proxy"});
    std::string deadProxy = "http://127.0.0.1:" + std::to_string(HttpTestServer::DeadPort());
    ScopedEnv httpProxy("http_proxy", deadProxy.c_str());
    ScopedEnv noProxy("no_proxy", nullptr);
    ScopedEnv noProxyUpper("NO_PROXY", nullptr);

    HttpRequest req = Get(server.Url("/"));
    req.proxyMode = HttpProxyMode::Direct;
    EXPECT_EQ(HttpPerform(req).body, "direct");
    req.proxyMode = HttpProxyMode::System;
    EXPECT_NE(FailureCode(req), 0u) << "the environment's dead proxy is used";

    req.url = "http://quillet-proxy-test.invalid/page";
    req.proxyMode = HttpProxyMode::Named;
    req.proxyName = server.HostPort();
    EXPECT_EQ(HttpPerform(req).body, "via proxy");
    EXPECT_EQ(server.LastRequest("http://quillet-proxy-test.invalid/page").Header("Host"), "quillet-proxy-test.invalid");
}
