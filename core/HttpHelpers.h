// Small synchronous HTTP helpers (one request per call, no state between calls) and URL text
// utilities. Requests go through platform/HttpClient (libcurl) with the program's user agent and
// proxy settings; every failure is thrown as CHTTPException.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Exception.h"
#include "platform/HttpClient.h"

class CHTTPException : public CInternetException {
public:
    // Message "<text>: Code=<code>", the code told once: the text alone when it ends with that code
    // already ("...Code=<code>" or "...Code=<code>.") or when the code is 0 (there is none to tell).
    CHTTPException(const std::string& text, uint32_t code);
    // Empty message.
    explicit CHTTPException(uint32_t code);
    // The message as it is, with nothing added.
    static CHTTPException Stated(std::string message, uint32_t code);
    // Copies the message (possibly empty) and returns true.
    bool GetErrorMessage(std::string& text) const override;
};

// The longest one helper request may take, its redirects included, however the server sends: the stall
// limit alone lets a server that sends a byte now and then hold the caller for good. At it the request
// fails with a CHTTPException "HTTP Error for URL [<url>]: The answer took longer than the limit of ...".
inline constexpr long HTTP_HELPER_DEADLINE_MS = 120000;
// For tests: the helpers' deadline in place of HTTP_HELPER_DEADLINE_MS (0 puts the constant back).
void SetHttpHelperDeadlineForTests(long ms);

// Response headers that HTTPQueryInfo can return (the values follow the usual query-info levels).
enum HttpQueryInfoLevel : int {
    HTTP_QUERY_CONTENT_TYPE = 1,
    HTTP_QUERY_CONTENT_LENGTH = 5,
    HTTP_QUERY_LAST_MODIFIED = 11,
    HTTP_QUERY_STATUS_CODE = 19,
    HTTP_QUERY_RAW_HEADERS_CRLF = 22,
    HTTP_QUERY_ETAG = 54,
};

// The program's user agent (of the application object; "Quillet" when there is none) and the proxy
// of the settings ProxyType (0 the system's, 1 direct, 3 the named proxy "<ProxyHost>:<ProxyPort>", with
// the log-in ProxyUser and ProxyPassword when a user is set).
// Every HTTP request of the program starts from this.
void ApplyHttpSessionSettings(HttpRequest& request);

// HTTPQueryInfo and HTTPGet speak http and https, follow redirects as every request of the program
// does (HttpPerform: to http or https only; the user name and password go to the first server only)
// and fail on any final status but 200 with a CHTTPException whose code is that status (after
// redirects its message is HttpRequestFailedText's, naming the address that refused). Failures are
// wrapped as "HTTP Error for URL [<url>]: <inner message>; Code=<code>." (URLs shown without
// user:password; the code told once, and not at all when it is 0); redirects that do not end fail with
// "HTTP Error for URL [<url>]: Too many redirects (more than 20)." or "... Redirect loop at [<url>]."
// and the deadline with "HTTP Error for URL [<url>]: The answer took longer than the limit of
// <n> seconds." (code HTTP_ERROR_TOO_MANY_REDIRECTS, HTTP_ERROR_DEADLINE).
//
// All three wait through the window's waiter (core/BackgroundWork.h): on the window's thread the
// exchange runs on a thread of its own while the window goes on, and a user who cancels the wait
// gets a CHTTPException with code HTTP_ERROR_CANCELLED. Another thread stops a request by setting
// `cancel` (also HTTP_ERROR_CANCELLED).

// One response header of a GET (HEAD after a redirect) into `out`; the body is not read.
// user/password may be null.
void HTTPQueryInfo(const std::string& url, std::string& out, int infoLevel,
                   const char* user = nullptr, const char* password = nullptr,
                   const std::atomic<bool>* cancel = nullptr);
// GET: raw response headers (CRLF form) into `headers`, the body in pieces into `body` (called on the
// thread the exchange runs on, while the caller waits); with `answeredURL`, the address that gave the
// answer into it (the last one the redirects led to), which the body's relative links are relative to,
// also when the answer's status fails the call (the address that refused, or asked for a log-in).
void HTTPGet(const std::string& url, std::string& headers, const HttpBodySink& body,
             const char* user = nullptr, const char* password = nullptr,
             const std::atomic<bool>* cancel = nullptr, std::string* answeredURL = nullptr);
// POST of `bodyText` with the given content type; the whole response body (at most 64 MB) into
// `response`. An unparsable URL throws "Invalid URL [<url>]." unwrapped.
void HTTPPost(const std::string& url, const std::string& contentType, const std::string& bodyText,
              std::string& response, const char* user = nullptr, const char* password = nullptr,
              const std::atomic<bool>* cancel = nullptr);
// "HTTP request failed for URL [<url>]: Code=<status>." of an answer that refused after redirects,
// naming the address that refused (where the redirects led), without its user:password.
std::string HttpRequestFailedText(const HttpResponse& response);
// True for the failure of a request that was cancelled (by the user's wait box or a cancel flag).
bool IsCancelledRequest(const CInternetException& e);

// Inside a catch block: rethrows the exception being handled as a CHTTPException naming the URL
// (without user:password): an internet failure as "HTTP Error for URL [<url>]: <message>; Code=<code>."
// with its code (the request's own limits, endless redirects and the deadline, as
// "HTTP Error for URL [<url>]: <message>." without codes), any other exception as
// "HTTP Error for URL [<url>]: <message>" with code 0. The code is told once: a message that ends
// with it already, or a code of 0, gets none added, and a message's own full stop is not doubled.
[[noreturn]] void RethrowAsHttpException(const std::string& url);

// A blank becomes '+', every other unsafe byte "%xx" (lower-case hex digits).
std::string URLEncode(const std::string& text);
// Appends the encoded text to `out`; true.
bool URLEncodeInto(std::string& out, const std::string& text);
// '+' becomes a blank, "%XX" its byte; a '%' without two more characters ends the text, and so does
// a decoded zero byte. At most 8191 bytes of input are read. Always true.
bool URLDecode(std::string& out, const std::string& text);
// True for bytes below 32 or above 126, the blank, the double quote and #$%&+,;<=>?@[\]^`{|} .
bool IsUnsafeURLChar(unsigned char c);
// True when the Content-Type of the raw headers is text/xml or application/xml (any letter case).
bool IsXMLContentType(const std::string& rawHeaders);
// The channel address a text names, whatever road it comes by (typed in Add Channel, dropped on the
// window, handed over on the command line or by a second start, listed in an imported channels list,
// announced by a page): one reading, so that the same text is always the same address or the same
// refusal. Blanks and control characters around the text are dropped (Unicode ones too); the scheme
// is read in any letter case:
//   "http://.." and "https://.." as they stand;
//   "feed://h/x" and "quillet://h/x" as "http://h/x"; "feed:http://..", "feed:https://.." (and the
//   same after "feed://" or in "quillet:" forms) as the address they hold;
//   a text without a scheme with "http://" in front ("example.org/feed", "localhost:8080/feed",
//   "bob:pw@example.org/feed"): one that begins with a name and a colon has none where the name is no
//   registered scheme (IANA's, and about, blob, data, javascript, magnet) and no slash follows the colon.
// Throws CHTTPException "Invalid HTTP URL format." for an empty text, one that is no UTF-8 or holds a
// blank or control character inside (U+00A0 and the other Unicode blanks included), another scheme
// ("ftp://", "feed:ftp://", "mailto:a@example.org", "feed://sms:a@example.org"), a web scheme not
// followed by "//" ("http:h/x"), and an address that names no host or does not parse
// ("http://u:p@:99/x").
std::string NormalizeHTTPURL(const std::string& text);
// The text without the "user:password@" part that an address read from it holds, for a message that
// names a text NormalizeHTTPURL refused: a text without a scheme, as NormalizeHTTPURL tells it, is
// read with "http://" in front ("bob:pw@host/x y" as "http://bob:pw@host/x y"), so the log-in it
// begins with goes ("host/x y"); any other loses what StripUrlUserInfo takes.
std::string StripUserInfoOfAddressText(const std::string& text);
// The value of the first header line that begins with the name (any letter case), up to the first
// empty line; empty when there is none.
std::string GetHeaderValue(const std::string& rawHeaders, const std::string& nameWithColon);
// "type/sub; name=value": the MIME type before the first ';' (returned), the text after the '=' (or
// all after the ';') into `parameter`, which is empty without a ';'.
std::string ParseContentType(const std::string& value, std::string& mimeType, std::string& parameter);
