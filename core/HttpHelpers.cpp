#include "core/HttpHelpers.h"

#include <strings.h>

#include <chrono>
#include <cstring>
#include <optional>

#include "core/BackgroundWork.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "platform/AsciiText.h"
#include "platform/WideText.h"

namespace {

constexpr long HELPER_CONNECT_TIMEOUT_MS = 30000;
constexpr long POST_CONNECT_TIMEOUT_MS = 10000;

std::atomic<long> g_deadlineMs{HTTP_HELPER_DEADLINE_MS};

bool IsHttpOrHttps(const UrlParts& parts) { return parts.scheme == "http" || parts.scheme == "https"; }

// Schemes registered for addresses (IANA's permanent URI schemes), with those a web page links for the
// browser itself (about, blob, data, javascript), BitTorrent's magnet and the channel forms the program
// reads (feed, quillet). Lower case.
bool IsRegisteredScheme(const std::string& scheme)
{
    static const char* const schemes[] = {
        "aaa", "aaas", "about", "acap", "acct", "blob", "cap", "cid", "coap", "coap+tcp", "coap+ws", "coaps",
        "coaps+tcp", "coaps+ws", "crid", "data", "dav", "dict", "dns", "dtn", "example", "feed", "file", "ftp",
        "geo", "go", "gopher", "h323", "http", "https", "iax", "icap", "im", "imap", "info", "ipn", "ipp",
        "ipps", "iris", "iris.beep", "iris.lwz", "iris.xpc", "iris.xpcs", "jabber", "javascript", "ldap",
        "leaptofrogans", "magnet", "mailto", "mid", "msrp", "msrps", "mtqp", "mupdate", "news", "nfs", "ni",
        "nih", "nntp", "opaquelocktoken", "payto", "pkcs11", "pop", "pres", "quillet", "reload", "rtsp",
        "rtsps", "rtspu", "secret-token", "service", "session", "shttp", "sieve", "sip", "sips", "sms", "snmp",
        "soap.beep", "soap.beeps", "stun", "stuns", "tag", "tel", "telnet", "tftp", "thismessage", "tip",
        "tn3270", "turn", "turns", "tv", "urn", "vemmi", "vnc", "ws", "wss", "xcon", "xcon-userid",
        "xmlrpc.beep", "xmlrpc.beeps", "xmpp", "z39.50r", "z39.50s",
    };
    for (const char* s : schemes)
        if (scheme == s)
            return true;
    return false;
}

// True when the text begins with another scheme's address: a scheme and the slash after it ("http:/",
// "feed://", "ftp:/x"), or a registered scheme whatever follows its colon ("mailto:feeds@example.org",
// "sms:12345", "magnet:?xt=.."). A host with a port ("localhost:8080/feed") or a log-in
// ("bob:pw@host") begins with a name that is no registered scheme and no slash after the colon.
bool NamesAScheme(const std::string& text)
{
    const size_t colon = UrlSchemeEnd(text);
    return colon != std::string::npos &&
           (text.compare(colon, 2, ":/") == 0 || IsRegisteredScheme(ToLowerASCII(text.substr(0, colon))));
}

HttpRequest SessionRequest(const std::string& url, long connectTimeoutMs, const char* user, const char* password)
{
    HttpRequest req;
    ApplyHttpSessionSettings(req);
    req.url = url;
    req.connectTimeoutMs = connectTimeoutMs;
    req.timeoutMs = g_deadlineMs.load();
    if (user)
        req.user = user;
    if (password)
        req.password = password;
    return req;
}

// A GET (headers only for HTTPQueryInfo, a HEAD after a redirect) that follows the redirects
// (IsFollowedRedirect). Returns the final answer, which has status 200. With `answeredURL`, the
// address that gave the final answer goes there, also when its status fails the call.
HttpResponse GetFollowingRedirects(HttpRequest req, std::string* answeredURL = nullptr)
{
    UrlParts parts;
    if (!ParseUrl(req.url, parts))
        throw CHTTPException("Invalid URL [" + StripUrlUserInfo(req.url) + "].", 0);
    if (!IsHttpOrHttps(parts))
        throw CHTTPException("Unsupported service type for URL [" + StripUrlUserInfo(req.url) + "].", 0);
    req.method = HttpMethod::Get;
    HttpResponse resp = HttpPerform(req);
    if (answeredURL)
        *answeredURL = resp.effectiveUrl.empty() ? req.url : resp.effectiveUrl;
    if (IsFollowedRedirect(resp.status))
        throw CHTTPException("Invalid location for HTTP redirect.", 0);
    if (resp.status != 200 && resp.redirects > 0)
        throw CHTTPException::Stated(HttpRequestFailedText(resp), static_cast<uint32_t>(resp.status));
    if (resp.status != 200)
        throw CHTTPException(static_cast<uint32_t>(resp.status));
    return resp;
}

// Runs `exchange` through the window's waiter; `req` is the request it performs, which the waiter's
// cancellation (the user's Cancel) stops as its own cancel flag does.
template <class F>
void WaitForExchange(HttpRequest& req, F&& exchange)
{
    UrlParts parts;
    const std::string host = ParseUrl(req.url, parts) ? parts.host : StripUrlUserInfo(req.url);
    WaitForBackgroundWork("Contacting " + host + "...", [&](const std::atomic<bool>& cancel) {
        req.progress = [&cancel](int64_t, int64_t) { return !cancel.load(); };
        exchange();
    });
}

} // namespace

void SetHttpHelperDeadlineForTests(long ms) { g_deadlineMs = ms > 0 ? ms : HTTP_HELPER_DEADLINE_MS; }

bool IsCancelledRequest(const CInternetException& e) { return e.m_dwError == HTTP_ERROR_CANCELLED; }

std::string HttpRequestFailedText(const HttpResponse& response)
{
    return "HTTP request failed for URL [" + StripUrlUserInfo(response.effectiveUrl) +
           "]: Code=" + std::to_string(response.status) + ".";
}

CHTTPException CHTTPException::Stated(std::string message, uint32_t code)
{
    CHTTPException e(code);
    e.m_message = std::move(message);
    return e;
}

namespace {

// True when the text ends with "Code=<code>", with or without a full stop after it.
bool EndsWithCode(const std::string& text, uint32_t code)
{
    const std::string told = "Code=" + std::to_string(code);
    const size_t end = !text.empty() && text.back() == '.' ? text.size() - 1 : text.size();
    return end >= told.size() && text.compare(end - told.size(), told.size(), told) == 0;
}

} // namespace

CHTTPException::CHTTPException(const std::string& text, uint32_t code)
    : CInternetException(code, code == 0 || EndsWithCode(text, code) ? text : text + ": Code=" + std::to_string(code))
{
}

CHTTPException::CHTTPException(uint32_t code) : CInternetException(code) {}

bool CHTTPException::GetErrorMessage(std::string& text) const
{
    text = m_message;
    return true;
}

void RethrowAsHttpException(const std::string& url)
{
    const std::string shown = "HTTP Error for URL [" + StripUrlUserInfo(url) + "]: ";
    try {
        throw;
    } catch (const CInternetException& e) {
        std::string message;
        e.GetErrorMessage(message);
        // The request's own limits say what happened in so many words.
        if (e.m_dwError == HTTP_ERROR_TOO_MANY_REDIRECTS || e.m_dwError == HTTP_ERROR_DEADLINE || e.m_dwError == 0 ||
            EndsWithCode(message, e.m_dwError))
            throw CHTTPException::Stated(EndSentence(shown + message), e.m_dwError);
        const std::string code = "Code=" + std::to_string(e.m_dwError) + ".";
        throw CHTTPException::Stated(shown + (message.empty() ? code : message + "; " + code), e.m_dwError);
    } catch (const CException& e) {
        std::string message;
        e.GetErrorMessage(message);
        throw CHTTPException(shown + message, 0);
    } catch (const std::exception& e) {
        throw CHTTPException(shown + e.what(), 0);
    } catch (...) {
        throw CHTTPException(shown + "Unknown error", 0);
    }
}

void ApplyHttpSessionSettings(HttpRequest& request)
{
    CQLTApp* app = GetQLTApp();
    request.userAgent = app && !app->GetUserAgent().empty() ? app->GetUserAgent() : QUILLET_PRODUCT_NAME;
    request.proxyMode = HttpProxyMode::System;
    request.proxyName.clear();
    request.proxyUser.clear();
    request.proxyPassword.clear();
    // The settings are read at every call, so an object of our own reads what the application's would.
    CQLTSettings own;
    const CQLTSettings& settings = app ? app->GetSettings() : own;
    switch (settings.GetInt("ProxyType", 0)) {
    case 1:
        request.proxyMode = HttpProxyMode::Direct;
        break;
    case 3:
        request.proxyMode = HttpProxyMode::Named;
        request.proxyName = settings.GetString("ProxyHost", "") + ":" + std::to_string(settings.GetInt("ProxyPort", 0));
        // The proxy's log-in of the options; the password only when a user is set.
        request.proxyUser = settings.GetString("ProxyUser", "");
        if (!request.proxyUser.empty())
            request.proxyPassword = settings.GetString("ProxyPassword", "");
        break;
    default:
        break;
    }
}

void HTTPQueryInfo(const std::string& url, std::string& out, int infoLevel, const char* user, const char* password,
                   const std::atomic<bool>* cancel)
{
    HttpRequest req = SessionRequest(url, HELPER_CONNECT_TIMEOUT_MS, user, password);
    req.cancel = cancel;
    HttpResponse resp;
    try {
        req.headersOnly = true;
        req.headAfterRedirect = true;
        WaitForExchange(req, [&] { resp = GetFollowingRedirects(req); });
    } catch (...) {
        RethrowAsHttpException(url);
    }
    switch (infoLevel) {
    case HTTP_QUERY_STATUS_CODE:
        out = std::to_string(resp.status);
        break;
    case HTTP_QUERY_RAW_HEADERS_CRLF:
        out = resp.headers;
        break;
    case HTTP_QUERY_CONTENT_TYPE:
        out = GetHeaderValue(resp.headers, "Content-Type:");
        break;
    case HTTP_QUERY_CONTENT_LENGTH:
        out = GetHeaderValue(resp.headers, "Content-Length:");
        break;
    case HTTP_QUERY_LAST_MODIFIED:
        out = GetHeaderValue(resp.headers, "Last-Modified:");
        break;
    case HTTP_QUERY_ETAG:
        out = GetHeaderValue(resp.headers, "ETag:");
        break;
    default:
        out.clear();
        break;
    }
}

void HTTPGet(const std::string& url, std::string& headers, const HttpBodySink& body, const char* user,
             const char* password, const std::atomic<bool>* cancel, std::string* answeredURL)
{
    HttpRequest req = SessionRequest(url, HELPER_CONNECT_TIMEOUT_MS, user, password);
    req.cancel = cancel;
    try {
        req.sink = body ? body : HttpBodySink([](const char*, size_t) { return true; });
        WaitForExchange(req, [&] { headers = GetFollowingRedirects(req, answeredURL).headers; });
    } catch (...) {
        RethrowAsHttpException(url);
    }
}

void HTTPPost(const std::string& url, const std::string& contentType, const std::string& bodyText,
              std::string& response, const char* user, const char* password, const std::atomic<bool>* cancel)
{
    HttpRequest req = SessionRequest(url, POST_CONNECT_TIMEOUT_MS, user, password);
    req.cancel = cancel;
    UrlParts parts;
    if (!ParseUrl(url, parts))
        throw CHTTPException("Invalid URL [" + StripUrlUserInfo(url) + "].", 0);
    try {
        req.method = HttpMethod::Post;
        req.headers.push_back("Content-Type: " + contentType);
        req.body = bodyText;
        response.clear();
        HttpResponse resp;
        WaitForExchange(req, [&] { resp = HttpPerform(req); });
        if (resp.status != 200)
            throw CHTTPException(static_cast<uint32_t>(resp.status));
        response = std::move(resp.body);
    } catch (...) {
        RethrowAsHttpException(url);
    }
}

bool IsUnsafeURLChar(unsigned char c)
{
    if (c < 32 || c > 126)
        return true;
    return c == 32 || (c >= 34 && c <= 38) || c == 43 || c == 44 || (c >= 59 && c <= 64) || (c >= 91 && c <= 94) ||
           c == 96 || (c >= 123 && c <= 125);
}

bool URLEncodeInto(std::string& out, const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    out.reserve(out.size() + text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c == ' ') {
            out += '+';
        } else if (IsUnsafeURLChar(c)) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += ch;
        }
    }
    return true;
}

std::string URLEncode(const std::string& text)
{
    std::string out;
    URLEncodeInto(out, text);
    return out;
}

bool URLDecode(std::string& out, const std::string& text)
{
    const std::string in = text.substr(0, 8191);
    std::string decoded;
    decoded.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '+') {
            decoded += ' ';
        } else if (c == '%') {
            if (i + 2 >= in.size())
                break;
            // A character that is no hexadecimal digit counts as -1.
            int value = HexDigitValue(in[i + 1]) * 16 + HexDigitValue(in[i + 2]);
            decoded += static_cast<char>(static_cast<unsigned char>(value & 0xFF));
            i += 2;
        } else {
            decoded += c;
        }
    }
    out = decoded.substr(0, decoded.find('\0'));
    return true;
}

std::string GetHeaderValue(const std::string& rawHeaders, const std::string& nameWithColon)
{
    const std::string& name = nameWithColon;
    size_t pos = 0;
    while (pos <= rawHeaders.size()) {
        size_t end = rawHeaders.find('\n', pos);
        if (end == std::string::npos)
            end = rawHeaders.size();
        std::string line = TrimBlanks(rawHeaders.substr(pos, end - pos));
        if (line.empty())
            break;
        if (StartsWithNoCase(line, name)) {
            // The value follows the name and its optional blank.
            size_t start = name.size();
            while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
                ++start;
            return line.substr(start);
        }
        pos = end + 1;
    }
    return {};
}

std::string ParseContentType(const std::string& value, std::string& mimeType, std::string& parameter)
{
    size_t semicolon = value.find(';');
    if (semicolon == std::string::npos) {
        mimeType = value;
        parameter.clear();
        return mimeType;
    }
    mimeType = value.substr(0, semicolon);
    std::string rest = value.substr(semicolon + 1);
    size_t equals = rest.find('=');
    parameter = equals == std::string::npos ? rest : rest.substr(equals + 1);
    return mimeType;
}

bool IsXMLContentType(const std::string& rawHeaders)
{
    std::string mimeType, parameter;
    ParseContentType(GetHeaderValue(rawHeaders, "Content-Type:"), mimeType, parameter);
    mimeType = TrimBlanks(mimeType);
    return strcasecmp(mimeType.c_str(), "text/xml") == 0 || strcasecmp(mimeType.c_str(), "application/xml") == 0;
}

namespace {

// The text after `prefix` when the text begins with it (in any letter case), else nothing.
std::optional<std::string> After(const std::string& text, const char* prefix)
{
    if (!StartsWithNoCase(text, prefix))
        return std::nullopt;
    return text.substr(std::char_traits<char>::length(prefix));
}

// The web address a "feed:" or "quillet:" form names: "//host/x" for "http://host/x" (and
// "//http://.." or "//https://.." for the address it holds), "http://.." and "https://.." as they
// stand; nothing for anything else ("feed:host/x", "feed:ftp://..", "feed://ftp://..",
// "feed://mailto:a@host": the address of another scheme is no host).
std::optional<std::string> WebAddressOfFeedForm(const std::string& rest)
{
    if (auto inner = After(rest, "//")) {
        if (StartsWithNoCase(*inner, "http://") || StartsWithNoCase(*inner, "https://"))
            return inner;
        if (NamesAScheme(*inner))
            return std::nullopt;
        return "http:" + rest;
    }
    if (StartsWithNoCase(rest, "http://") || StartsWithNoCase(rest, "https://"))
        return rest;
    return std::nullopt;
}

[[noreturn]] void RefuseURL() { throw CHTTPException("Invalid HTTP URL format.", 0); }

} // namespace

std::string StripUserInfoOfAddressText(const std::string& text)
{
    if (NamesAScheme(text))
        return StripUrlUserInfo(text);
    static const std::string web = "http://";
    return StripUrlUserInfo(web + text).substr(web.size());
}

std::string NormalizeHTTPURL(const std::string& text)
{
    const std::string trimmed = TrimBlanksAndControls(text);
    // A blank or a control character inside (a space, a tab, a line break, a no-break space...)
    // belongs to no address that can be loaded: written in an address it is percent-encoded.
    if (trimmed.empty() || !IsValidUtf8(trimmed) || HoldsBlankOrControl(trimmed))
        RefuseURL();
    std::string url;
    const size_t colon = UrlSchemeEnd(trimmed);
    const std::string scheme = colon == std::string::npos ? std::string() : ToLowerASCII(trimmed.substr(0, colon));
    if (scheme == "feed" || scheme == "quillet") {
        // The forms a page, the desktop or a second start hands over for a channel.
        std::optional<std::string> web = WebAddressOfFeedForm(trimmed.substr(colon + 1));
        if (!web)
            RefuseURL();
        url = std::move(*web);
    } else if (scheme == "http" || scheme == "https") {
        if (trimmed.compare(colon, 3, "://") != 0)
            RefuseURL(); // "http:/h", "http:h", "http:\\h": not written as a web address
        url = trimmed;
    } else if (NamesAScheme(trimmed)) {
        RefuseURL(); // another scheme ("ftp://", "file:///", "mailto:a@host")
    } else {
        // No scheme ("example.org/feed", "localhost:8080/feed", "bob:pw@example.org").
        url = "http://" + trimmed;
    }
    // A host after the "//" ("http:///x" names none, though the URL parser takes "x" for one).
    const size_t authority = url.find("://") + 3;
    UrlParts parts;
    if (authority >= url.size() || std::strchr("/?#", url[authority]) || !ParseUrl(url, parts) ||
        !IsHttpOrHttps(parts) || parts.host.empty())
        RefuseURL();
    return url;
}
