// Our HTTP layer over libcurl: one synchronous request per call, on the calling thread, with its own
// curl handle (nothing is shared between calls or threads).
//
//   HttpRequest req;
//   req.url = "https://example.org/feed.xml";
//   req.userAgent = "...";                    // empty: "Quillet"
//   req.proxyMode = HttpProxyMode::Direct;    // or System (environment) / Named ("host:port")
//   HttpResponse resp = HttpPerform(req);     // throws CInternetException on transport failure
//   if (resp.status == 200) use(resp.body);
//
// Only http and https are spoken. TLS certificates are always verified. Redirects are followed as a
// browser follows them: the statuses IsFollowedRedirect names, at most `maxRedirects` of them
// (HTTP_MAX_REDIRECTS), only to http or https; a log-in, given as HttpRequest::user and password or
// in the address ("user:password@"), goes only to the origin (scheme, host, port) it was given for
// and is dropped once a redirect leaves it, whatever form the Location is written in. The next
// address is the answer's Location header resolved against the address that answered, as libcurl's
// own follow resolves it (relative forms, blanks and bytes beyond ASCII percent-encoded; a Location
// of only a fragment names the address that answered), whatever page the server sends with the
// redirect.
// A non-2xx status is not an error here: the caller reads `status`.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Receives the body in pieces; returns false to stop the transfer (the request then fails).
using HttpBodySink = std::function<bool(const char* data, size_t size)>;
// Called often during a transfer (and about once a second while idle) with the bytes received so far
// and the expected total (-1 when unknown); returns false to cancel the transfer.
using HttpProgress = std::function<bool(int64_t received, int64_t total)>;

enum class HttpMethod { Get, Head, Post };

// How the request reaches the server (the values of the ProxyType setting).
enum class HttpProxyMode : int {
    System = 0, // the environment's http_proxy / https_proxy / no_proxy
    Direct = 1, // no proxy, whatever the environment says
    Named = 3,  // the proxy in HttpRequest::proxyName ("host:port")
};

// Error codes of CInternetException thrown by HttpPerform (libcurl's own codes; others may occur).
enum HttpErrorCode : uint32_t {
    HTTP_ERROR_UNSUPPORTED_PROTOCOL = 1,
    HTTP_ERROR_BAD_URL = 3,
    HTTP_ERROR_CONNECT = 7,
    HTTP_ERROR_WRITE = 23,            // the body sink refused data
    HTTP_ERROR_TIMED_OUT = 28,        // connect time-out, or the server sent too slowly
    HTTP_ERROR_RANGE = 33,            // a resume offset the server did not honour
    HTTP_ERROR_CANCELLED = 42,        // progress callback or cancel flag
    HTTP_ERROR_TOO_MANY_REDIRECTS = 47,
    HTTP_ERROR_CERTIFICATE = 60,      // the server's certificate could not be verified
    HTTP_ERROR_TOO_LARGE = 63,        // the body exceeded maxBodySize
    HTTP_ERROR_DEADLINE = 128,        // the whole request took longer than HttpRequest::timeoutMs
};

// The most redirects one request follows (as browsers bound them).
inline constexpr int HTTP_MAX_REDIRECTS = 20;
// The messages of HTTP_ERROR_TOO_MANY_REDIRECTS: more than `limit` redirects ("Too many redirects
// (more than 20)"), or, when the redirects came back to an address they had passed, a loop ("Redirect
// loop at [<url>]", the URL without user:password).
std::string HttpTooManyRedirectsText(int limit);
std::string HttpRedirectLoopText(const std::string& url);
// The message of HTTP_ERROR_UNSUPPORTED_PROTOCOL for a redirect to another scheme than http or https
// ("Redirect to an address that is neither http nor https [<url>]", without user:password).
std::string HttpRedirectSchemeText(const std::string& url);
// The message of HTTP_ERROR_DEADLINE for a limit of `ms` milliseconds.
std::string HttpDeadlineText(long ms);
// A transport failure's text as HttpPerform gives it: libcurl's, without the time the failed step
// took ("Failed to connect to h port 80 after 5 ms: ..." reads "Failed to connect to h port 80:
// ..."; "... after 300 milliseconds ..." likewise): the same failure reads the same each time.
std::string HttpFailureText(const std::string& curlText);

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    // Basic authentication when `user` is not empty; sent only to the URL's own origin.
    std::string user;
    std::string password;
    // Extra request headers, each "Name: value".
    std::vector<std::string> headers;
    // POST body, sent as it is (give its type with a "Content-Type: ..." header).
    std::string body;
    std::string userAgent; // empty: "Quillet"
    HttpProxyMode proxyMode = HttpProxyMode::System;
    std::string proxyName; // "host:port" for HttpProxyMode::Named
    // The named proxy's log-in (Basic), sent only to the proxy; none when the user is empty.
    std::string proxyUser;
    std::string proxyPassword;

    long connectTimeoutMs = 30000;
    // The transfer fails (HTTP_ERROR_TIMED_OUT) when fewer than lowSpeedBytes per second arrive for
    // lowSpeedSeconds, waiting for the answer included: a server that stops sending frees the thread.
    long lowSpeedBytes = 1;
    long lowSpeedSeconds = 60;
    // The whole request (redirects included) fails with HTTP_ERROR_DEADLINE once it has taken this
    // long, however the server sends: the stall limit above does not end a server that sends a byte
    // now and then. 0: no overall limit (a media download may rightly take hours).
    long timeoutMs = 0;
    // The moment that limit counts from; left at its default, the start of HttpPerform. A caller that
    // follows a redirect itself sets it before its first exchange, so that one limit covers both.
    std::chrono::steady_clock::time_point started{};
    // Redirects followed at most (IsFollowedRedirect); 0 returns the redirect answer itself. The body
    // of a redirect answer is never read.
    int maxRedirects = HTTP_MAX_REDIRECTS;
    // After a redirect the request is a HEAD, whatever it was (a probe of a file's headers).
    bool headAfterRedirect = false;
    // Cap on a body read into memory (no sink); a longer body fails with HTTP_ERROR_TOO_LARGE.
    size_t maxBodySize = 64u * 1024 * 1024;
    // When set, the body goes here in pieces instead of HttpResponse::body (no size cap).
    HttpBodySink sink;
    HttpProgress progress;
    // Called once with the final answer's status and raw headers (CRLF form) when its body begins -
    // not for a redirect that is followed, nor for an answer without a body. Returning false leaves
    // the body unread and HttpPerform returns that answer normally. Lets a sink's owner refuse an
    // error page or decide where the body goes before the first byte.
    std::function<bool(long status, const std::string& headers)> bodyStart;
    // Receive buffer of the transfer in bytes (0: libcurl's default, 16 KiB); large bodies written to
    // disk go faster with a larger one (libcurl caps it at 10 MiB).
    long receiveBufferSize = 0;
    // Another thread sets it to true to cancel the transfer (HTTP_ERROR_CANCELLED); may be null.
    const std::atomic<bool>* cancel = nullptr;
    // Stop once the final answer's headers are in; the body is not read (HttpResponse::body empty).
    bool headersOnly = false;
    // Resume: ask for the bytes from this offset on ("Range: bytes=N-"); 0 asks for everything. The
    // answer is taken only as a 206 whose Content-Range begins at the offset: another success (the
    // whole file, another part), whatever its length, fails with HTTP_ERROR_RANGE before its body.
    int64_t resumeFrom = 0;
    // Conditional request: the server's Last-Modified and ETag texts of an earlier answer.
    std::string ifModifiedSince;
    std::string ifNoneMatch;
    // Certificates to trust in place of the system's (PEM file); tests use it for their own server.
    std::string caFile;
};

struct HttpResponse {
    long status = 0;
    // Raw headers of the final answer, status line first, each line ending in CRLF, then an empty line.
    std::string headers;
    std::string effectiveUrl; // the URL that gave the final answer
    std::string contentType;  // its Content-Type value, empty when none
    std::string body;         // the body when no sink was given
    int redirects = 0;        // redirects followed
    int64_t contentLength = -1; // the announced length of the final body, -1 when unknown
};

// The program's one redirect rule, which HttpPerform applies for every fetch (channel loads, the HTTP
// helpers, downloads): 301, 302, 303, 307 and 308 are followed, with GET after a 303 (HEAD stays
// HEAD) and after a 301 or 302 of a POST; a 307 or 308 repeats the request as it was, body included.
// A redirect answer that reaches a caller had no Location to follow.
bool IsFollowedRedirect(long status);

// Initialises libcurl once for the process; called by HttpPerform itself, and by program and test
// mains before they start threads.
void HttpGlobalInit();

// Runs the request. Throws CInternetException (code HttpErrorCode, else libcurl's code; the message
// says what failed and leaves naming the URL to the caller) when no answer could be had; rethrows an
// exception thrown by the sink or the progress callback as it was.
HttpResponse HttpPerform(const HttpRequest& request);

// The parts of a URL, for any scheme.
struct UrlParts {
    std::string scheme; // lower case
    std::string user;
    std::string password;
    std::string host;
    int port = 0;       // the explicit port, 0 when the URL gives none
    std::string object; // path and query, beginning with '/'
};
// Parses an absolute URL "scheme://[user[:password]@]host[:port][/path][?query]" (a file URL may
// have no host); false when it is none.
bool ParseUrl(const std::string& url, UrlParts& parts);
// The scheme's port when the URL gives none (80 for http, 443 for https, else 0).
int EffectivePort(const UrlParts& parts);
// The offset of the colon that ends the scheme a text begins with (RFC 3986 3.1: a letter, then
// letters, digits, "+", "-" or "."); npos when it begins with none.
size_t UrlSchemeEnd(const std::string& text);
// True when both URLs have the same scheme, host (letter case aside) and effective port.
bool IsSameOrigin(const std::string& a, const std::string& b);
// A reference (absolute, or relative as in a Location header) resolved against a base URL by RFC 3986;
// blanks around the reference are ignored. Only a reference that begins with a scheme is absolute
// ("1http://x" is a relative path). Empty when it cannot be resolved, or when it holds a control
// character.
std::string ResolveUrl(const std::string& base, const std::string& reference);
// A link that a document at `documentURL` gives, as it can be opened on its own: a relative link
// resolved against the document's address (without its "user:password@" part, which the link does
// not take over); an absolute link, an empty one and one that cannot be resolved stay as they are.
std::string ResolveDocumentLink(const std::string& documentURL, const std::string& link);
// The URL without its "user:password@" part, for logs and messages: whatever ParseUrl (curl's URL
// parser) reads as user or password is gone, and so is what the rest would then be read as
// ("http:/u:p@h", "http:///u:p@h", "1x://u:p@h" and "http://x@/u:p@h" included). A file URL has
// an authority only as "file://host/...": "file:///u:p@h/x" and "file:/u:p@h/x" are paths, kept as
// they are. Works on any text, URL or not: in a text that begins with no scheme, the user information
// after its first "://" goes.
std::string StripUrlUserInfo(const std::string& url);

// Every address in the text without its "user:password@" part, wherever it stands (inside another
// address's query, or right after it, as in "http://h/x,http://u:p@c/"); the rest of the text stays as
// it is. An address is a scheme (letters, digits, "+", "-", ".") followed by "://", or by one or more
// slashes for http, https, ftp and ftps (as curl reads "http:/u:p@h"); its authority runs to a slash,
// "?", "#", a blank or a control character, and its user information up to the authority's last "@"
// (a user name or password may hold quotes and angle brackets); when the host after that "@" holds a
// double quote or an angle bracket, the first of those closes the address instead, as quotes and
// brackets enclose addresses in text and markup. A file address has an authority only as
// "file://host". So
// "Talk:/Me@Home", "mailto:me@home" and "C:/me@x" stay. For what a person reads of a text that may
// name addresses (a message, a label, a log line, a draft).
std::string StripUserInfoInText(const std::string& text);
