#include "platform/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/Exception.h"

namespace {

constexpr const char* FALLBACK_USER_AGENT = "Quillet";

struct CurlEasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlDeleter>;

std::string ToLower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool GetUrlPart(CURLU* u, CURLUPart part, std::string& out)
{
    char* text = nullptr;
    if (curl_url_get(u, part, &text, 0) != CURLUE_OK || !text)
        return false;
    out = text;
    curl_free(text);
    return true;
}

// An answer that points elsewhere; its body is a note for people, never the resource.
bool IsRedirectAnswer(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool IsHttpScheme(const std::string& url)
{
    UrlParts parts;
    return ParseUrl(url, parts) && (parts.scheme == "http" || parts.scheme == "https");
}

// The value of an answer's first header of that name (lower case, with its colon: "location:") that
// is not empty, without the blanks around it (as libcurl reads it); empty when there is none.
// `headers` in HttpResponse::headers form.
std::string HeaderValue(const std::string& headers, std::string_view name)
{
    for (size_t line = headers.find("\r\n"); line != std::string::npos;) {
        line += 2;
        const size_t end = headers.find("\r\n", line);
        if (end == std::string::npos || end == line)
            break;
        if (end - line >= name.size() && ToLower(headers.substr(line, name.size())) == name) {
            size_t begin = line + name.size();
            size_t stop = end;
            while (begin < stop && (headers[begin] == ' ' || headers[begin] == '\t'))
                ++begin;
            while (stop > begin && (headers[stop - 1] == ' ' || headers[stop - 1] == '\t'))
                --stop;
            if (stop > begin)
                return headers.substr(begin, stop - begin);
        }
        line = end;
    }
    return {};
}

// Where a redirect answer from `answered` points: its Location resolved against that address as
// libcurl's own follow resolves it (blanks and bytes beyond ASCII percent-encoded, dot segments
// gone; a fragment alone: that address with it), without the log-in ("user:password@") the
// answering address holds, in whatever form the Location is written (HttpPerform gives the log-in to
// the target by its origin). Taken from the headers, so the page a server sends with its redirect
// does not matter. A Location in another scheme than http or https that libcurl cannot parse is
// given as it is, to be refused; empty when the answer has no Location that makes an address.
std::string RedirectTarget(const std::string& answered, const std::string& headers)
{
    const std::string location = HeaderValue(headers, "location:");
    if (location.empty())
        return {};
    CurlUrlPtr u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, answered.c_str(), 0) != CURLUE_OK)
        return {};
    curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
    std::string target;
    // A Location of only a fragment names the document that answered, as ResolveUrl reads it: curl's
    // parser takes it for a path ("#f" from "/r/f?n=1" as "/r/#f").
    if (location[0] == '#')
        return GetUrlPart(u.get(), CURLUPART_URL, target) ? ResolveUrl(target, location) : std::string();
    if (curl_url_set(u.get(), CURLUPART_URL, location.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK) {
        const size_t colon = UrlSchemeEnd(location);
        const std::string scheme = colon == std::string::npos ? std::string() : ToLower(location.substr(0, colon));
        return scheme.empty() || scheme == "http" || scheme == "https" ? std::string() : location;
    }
    GetUrlPart(u.get(), CURLUPART_URL, target);
    return target;
}

// The target with the log-in ("user:password@") that `from` holds, as `from` writes it; the target
// as it is when `from` holds none.
std::string WithUserInfoOf(const std::string& from, const std::string& target)
{
    CurlUrlPtr source(curl_url());
    CurlUrlPtr u(curl_url());
    std::string user, password, out;
    if (!source || !u || curl_url_set(source.get(), CURLUPART_URL, from.c_str(), 0) != CURLUE_OK ||
        !GetUrlPart(source.get(), CURLUPART_USER, user) ||
        curl_url_set(u.get(), CURLUPART_URL, target.c_str(), 0) != CURLUE_OK)
        return target;
    curl_url_set(u.get(), CURLUPART_USER, user.c_str(), 0);
    curl_url_set(u.get(), CURLUPART_PASSWORD,
                 GetUrlPart(source.get(), CURLUPART_PASSWORD, password) ? password.c_str() : nullptr, 0);
    return GetUrlPart(u.get(), CURLUPART_URL, out) ? out : target;
}

// The first byte of the part an answer's Content-Range gives, read as libcurl reads it (the first
// number in it: "bytes 4-9/10", also "bytes: 4-" and "4-9"); -1 when it gives none.
int64_t ContentRangeFirst(const std::string& headers)
{
    const std::string range = HeaderValue(headers, "content-range:");
    const size_t digit = range.find_first_of("0123456789*");
    if (digit == std::string::npos || range[digit] == '*')
        return -1;
    return std::strtoll(range.c_str() + digit, nullptr, 10);
}

// State of one exchange (one request, one answer), shared with the curl callbacks.
struct Exchange {
    CURL* handle = nullptr;
    const HttpRequest* request = nullptr;
    HttpResponse* response = nullptr;
    HttpMethod method = HttpMethod::Get;
    bool headersEnded = false;    // the answer's headers are all in
    bool otherPart = false;       // a resume's answer is not the part asked for
    bool stoppedAtBody = false;   // we ended the transfer on purpose before its body or as it began
    bool tooLarge = false;
    bool sinkRefused = false;
    bool bodyStarted = false;     // bodyStart has been asked
    std::exception_ptr error;     // thrown by a callback of the caller
};

// What is known once an answer's headers are in, before any of its body; false ends the exchange.
bool AtHeadersEnd(Exchange& ex)
{
    long status = 0;
    curl_easy_getinfo(ex.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200)
        return true; // an interim answer, or a proxy's tunnel (status 0): the answer is still to come
    curl_off_t length = -1;
    curl_easy_getinfo(ex.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    const bool bodyFollows = ex.method != HttpMethod::Head && length != 0;
    // A redirect's target is known now, and a request for headers only has them: the body announced
    // is never read, nor waited for.
    const HttpRequest& req = *ex.request;
    if ((IsRedirectAnswer(status) || req.headersOnly) && bodyFollows) {
        ex.stoppedAtBody = true;
        return false;
    }
    // A body read into memory is held to its limit from the length it announces on.
    if (!req.sink && !req.headersOnly && bodyFollows && length > 0 &&
        static_cast<uint64_t>(length) > req.maxBodySize) {
        ex.tooLarge = true;
        return false;
    }
    // A resume takes only a 206 of the part from its offset on: another success (the whole file,
    // another part) is refused whatever its length, where libcurl takes one as long as the offset for
    // a file that is whole already and reads none of it.
    const int64_t from = req.resumeFrom;
    if (from > 0 && ex.method == HttpMethod::Get && status < 300 &&
        !(status == 206 && ContentRangeFirst(ex.response->headers) == from)) {
        ex.otherPart = true;
        return false;
    }
    return true;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* ex = static_cast<Exchange*>(user);
    size_t n = size * count;
    std::string line(data, n);
    // Each answer (100 Continue, a proxy's tunnel answer, the real one) starts with its status line.
    if (line.compare(0, 5, "HTTP/") == 0) {
        ex->response->headers.clear();
        ex->headersEnded = false;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    ex->response->headers += line;
    ex->response->headers += "\r\n";
    if (line.empty() && !ex->headersEnded) {
        ex->headersEnded = true;
        if (!AtHeadersEnd(*ex))
            return 0;
    }
    return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* ex = static_cast<Exchange*>(user);
    size_t n = size * count;
    const HttpRequest& req = *ex->request;
    if (!ex->bodyStarted) {
        long status = 0;
        curl_easy_getinfo(ex->handle, CURLINFO_RESPONSE_CODE, &status);
        ex->bodyStarted = true;
        if (req.bodyStart) {
            try {
                if (!req.bodyStart(status, ex->response->headers)) {
                    ex->stoppedAtBody = true;
                    return 0;
                }
            } catch (...) {
                ex->error = std::current_exception();
                return 0;
            }
        }
    }
    if (req.sink) {
        try {
            if (!req.sink(data, n)) {
                ex->sinkRefused = true;
                return 0;
            }
        } catch (...) {
            ex->error = std::current_exception();
            return 0;
        }
        return n;
    }
    std::string& body = ex->response->body;
    if (n > req.maxBodySize - std::min(body.size(), req.maxBodySize)) {
        ex->tooLarge = true;
        return 0;
    }
    body.append(data, n);
    return n;
}

int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    auto* ex = static_cast<Exchange*>(user);
    const HttpRequest& req = *ex->request;
    if (req.cancel && req.cancel->load())
        return 1;
    if (req.progress) {
        try {
            if (!req.progress(dlnow, dltotal > 0 ? dltotal : -1))
                return 1;
        } catch (...) {
            ex->error = std::current_exception();
            return 1;
        }
    }
    return 0;
}

[[noreturn]] void ThrowCurl(CURLcode rc, const char* errorBuffer)
{
    throw CInternetException(static_cast<uint32_t>(rc),
                             HttpFailureText(errorBuffer && *errorBuffer ? errorBuffer : curl_easy_strerror(rc)));
}

using Clock = std::chrono::steady_clock;

// One exchange with the handle set up afresh, ending at `deadline` when the request has one.
// Returns normally when an answer (of any status) came.
void RunExchange(CURL* h, const HttpRequest& req, const std::string& url, HttpMethod method,
                 bool withCredentials, Clock::time_point deadline, HttpResponse& resp)
{
    curl_easy_reset(h);
    resp = HttpResponse{};
    Exchange ex;
    ex.handle = h;
    ex.request = &req;
    ex.response = &resp;
    ex.method = method;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, req.userAgent.empty() ? FALLBACK_USER_AGENT : req.userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, req.connectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, req.lowSpeedBytes);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, req.lowSpeedSeconds);
    if (req.timeoutMs > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            throw CInternetException(HTTP_ERROR_DEADLINE, HttpDeadlineText(req.timeoutMs));
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    }
    switch (req.proxyMode) {
    case HttpProxyMode::System:
        break; // libcurl reads the environment itself
    case HttpProxyMode::Direct:
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        break;
    case HttpProxyMode::Named:
        curl_easy_setopt(h, CURLOPT_PROXY, req.proxyName.c_str());
        curl_easy_setopt(h, CURLOPT_NOPROXY, "");
        if (!req.proxyUser.empty()) {
            curl_easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, req.proxyUser.c_str());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, req.proxyPassword.c_str());
        }
        break;
    }
    if (withCredentials && !req.user.empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(h, CURLOPT_USERNAME, req.user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, req.password.c_str());
    }
    curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
    if (!req.caFile.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, req.caFile.c_str());

    std::unique_ptr<curl_slist, CurlSlistDeleter> headers;
    auto addHeader = [&headers](const std::string& line) {
        curl_slist* l = curl_slist_append(headers.get(), line.c_str());
        if (!l)
            throw CInternetException(CURLE_OUT_OF_MEMORY, "Out of memory");
        headers.release();
        headers.reset(l);
    };
    for (const std::string& line : req.headers)
        addHeader(line);
    if (!req.ifModifiedSince.empty())
        addHeader("If-Modified-Since: " + req.ifModifiedSince);
    if (!req.ifNoneMatch.empty())
        addHeader("If-None-Match: " + req.ifNoneMatch);

    switch (method) {
    case HttpMethod::Get:
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        break;
    case HttpMethod::Head:
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        break;
    case HttpMethod::Post:
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
        addHeader("Expect:"); // no wait for a "100 Continue" that some servers never send
        break;
    }
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (req.receiveBufferSize > 0)
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, req.receiveBufferSize);
    if (req.resumeFrom > 0)
        curl_easy_setopt(h, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(req.resumeFrom));

    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    CURLcode rc = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    if (ex.error)
        std::rethrow_exception(ex.error);
    if (ex.otherPart)
        throw CInternetException(HTTP_ERROR_RANGE, "The server did not send the part from byte " +
                                                       std::to_string(req.resumeFrom) + " on");
    if (ex.tooLarge)
        throw CInternetException(HTTP_ERROR_TOO_LARGE,
                                 "The answer is larger than the limit of " + std::to_string(req.maxBodySize) + " bytes");
    if (ex.sinkRefused)
        throw CInternetException(HTTP_ERROR_WRITE, "The receiver of the body stopped the transfer");
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        throw CInternetException(HTTP_ERROR_CANCELLED, "The transfer was cancelled");
    // The overall limit, told apart from a stall by the time it ended at.
    if (rc == CURLE_OPERATION_TIMEDOUT && req.timeoutMs > 0 && Clock::now() >= deadline - std::chrono::milliseconds(50))
        throw CInternetException(HTTP_ERROR_DEADLINE, HttpDeadlineText(req.timeoutMs));
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resp.status);
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && ex.stoppedAtBody))
        ThrowCurl(rc, errorBuffer);

    char* text = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &text) == CURLE_OK && text)
        resp.effectiveUrl = text;
    text = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &text) == CURLE_OK && text)
        resp.contentType = text;
    curl_off_t length = -1;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        resp.contentLength = length;
}

} // namespace

bool IsFollowedRedirect(long status) { return IsRedirectAnswer(status); }

std::string HttpTooManyRedirectsText(int limit)
{
    return "Too many redirects (more than " + std::to_string(limit) + ")";
}

std::string HttpRedirectLoopText(const std::string& url) { return "Redirect loop at [" + StripUrlUserInfo(url) + "]"; }

std::string HttpRedirectSchemeText(const std::string& url)
{
    return "Redirect to an address that is neither http nor https [" + StripUrlUserInfo(url) + "]";
}

std::string HttpFailureText(const std::string& curlText)
{
    std::string text;
    size_t from = 0;
    for (;;) {
        const size_t at = curlText.find(" after ", from);
        if (at == std::string::npos)
            break;
        size_t end = at + 7;
        const size_t digits = end;
        while (end < curlText.size() && curlText[end] >= '0' && curlText[end] <= '9')
            ++end;
        size_t unit = 0;
        for (const char* name : {" milliseconds", " ms"})
            if (end > digits && curlText.compare(end, std::strlen(name), name) == 0) {
                unit = std::strlen(name);
                break;
            }
        // Only a time whose unit ends there ("after 5 msg" is no time).
        const size_t past = end + unit;
        if (unit && (past == curlText.size() || !std::isalnum(static_cast<unsigned char>(curlText[past])))) {
            text.append(curlText, from, at - from);
            from = past;
        } else {
            text.append(curlText, from, at + 1 - from);
            from = at + 1;
        }
    }
    return text.append(curlText, from, std::string::npos);
}

std::string HttpDeadlineText(long ms)
{
    std::string limit = ms % 1000 == 0 ? std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds")
                                       : std::to_string(ms) + " ms";
    return "The answer took longer than the limit of " + limit;
}

void HttpGlobalInit()
{
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

HttpResponse HttpPerform(const HttpRequest& request)
{
    HttpGlobalInit();
    std::unique_ptr<CURL, CurlEasyDeleter> handle(curl_easy_init());
    if (!handle)
        throw CInternetException(CURLE_FAILED_INIT, "Cannot start an HTTP request");

    HttpResponse resp;
    std::string url = request.url;
    HttpMethod method = request.method;
    bool withCredentials = true;
    std::vector<std::string> passed; // the addresses that answered with a redirect
    std::string loopAt;              // the first of them that a redirect led to again
    const Clock::time_point deadline = (request.started == Clock::time_point{} ? Clock::now() : request.started) +
                                       std::chrono::milliseconds(std::max(0L, request.timeoutMs));
    for (int redirects = 0;; ++redirects) {
        RunExchange(handle.get(), request, url, method, withCredentials, deadline, resp);
        resp.redirects = redirects;
        if (request.maxRedirects <= 0 || !IsFollowedRedirect(resp.status))
            return resp;
        const std::string answered = resp.effectiveUrl.empty() ? url : resp.effectiveUrl;
        const std::string target = RedirectTarget(answered, resp.headers);
        if (target.empty())
            return resp; // a redirect without a usable Location: the caller sees the answer as it is
        if (!IsHttpScheme(target))
            throw CInternetException(HTTP_ERROR_UNSUPPORTED_PROTOCOL, HttpRedirectSchemeText(target));
        passed.push_back(StripUrlUserInfo(answered)); // as the targets are, without a log-in
        if (loopAt.empty() && std::find(passed.begin(), passed.end(), target) != passed.end())
            loopAt = target;
        // As browsers do, a chain that comes back to an address goes on to the bound: an answer may
        // differ the second time.
        if (redirects >= request.maxRedirects)
            throw CInternetException(HTTP_ERROR_TOO_MANY_REDIRECTS,
                                     loopAt.empty() ? HttpTooManyRedirectsText(request.maxRedirects)
                                                    : HttpRedirectLoopText(loopAt));
        // The log-in, given as the request's user and password or in its address, was given for the
        // first origin only: it goes on while the redirects stay there.
        if (!IsSameOrigin(url, target))
            withCredentials = false;
        if (request.headAfterRedirect)
            method = HttpMethod::Head;
        else if (resp.status == 303 ? method != HttpMethod::Head
                                    : (resp.status == 301 || resp.status == 302) && method == HttpMethod::Post)
            method = HttpMethod::Get;
        url = withCredentials ? WithUserInfoOf(request.url, target) : target;
    }
}

bool ParseUrl(const std::string& url, UrlParts& parts)
{
    CurlUrlPtr u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return false;
    UrlParts p;
    if (!GetUrlPart(u.get(), CURLUPART_SCHEME, p.scheme))
        return false;
    p.scheme = ToLower(p.scheme);
    // Only a URL of the file scheme may lack a host ("file:///path").
    if ((!GetUrlPart(u.get(), CURLUPART_HOST, p.host) || p.host.empty()) && p.scheme != "file")
        return false;
    GetUrlPart(u.get(), CURLUPART_USER, p.user);
    GetUrlPart(u.get(), CURLUPART_PASSWORD, p.password);
    std::string port;
    if (GetUrlPart(u.get(), CURLUPART_PORT, port))
        p.port = std::atoi(port.c_str());
    GetUrlPart(u.get(), CURLUPART_PATH, p.object);
    if (p.object.empty())
        p.object = "/";
    std::string query;
    if (GetUrlPart(u.get(), CURLUPART_QUERY, query))
        p.object += "?" + query;
    parts = std::move(p);
    return true;
}

int EffectivePort(const UrlParts& parts)
{
    if (parts.port > 0)
        return parts.port;
    if (parts.scheme == "http")
        return 80;
    if (parts.scheme == "https")
        return 443;
    return 0;
}

bool IsSameOrigin(const std::string& a, const std::string& b)
{
    UrlParts pa, pb;
    if (!ParseUrl(a, pa) || !ParseUrl(b, pb))
        return false;
    return pa.scheme == pb.scheme && ToLower(pa.host) == ToLower(pb.host) && EffectivePort(pa) == EffectivePort(pb);
}

size_t UrlSchemeEnd(const std::string& text)
{
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])))
        return std::string::npos;
    for (size_t i = 1; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ':')
            return i;
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return std::string::npos;
    }
    return std::string::npos;
}

namespace {

// The reference without the blanks and control characters around it, as a browser reads an address.
std::string TrimReference(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return text.substr(begin, end - begin);
}

// True when the reference begins with a scheme, which makes it absolute.
bool HasScheme(const std::string& reference) { return UrlSchemeEnd(reference) != std::string::npos; }

// A relative reference as the URL parser must read it: one whose first segment holds a colon
// ("1http://x", ".h:80g") would pass for an absolute URL, so it gets "./" in front (RFC 3986 4.2).
std::string AsRelativePath(const std::string& reference)
{
    const size_t colon = reference.find(':');
    return colon != std::string::npos && colon < reference.find_first_of("/?#") ? "./" + reference : reference;
}

// The fragment of a reference as a URL carries it: a blank percent-encoded; empty when it holds a
// control character, which no URL may carry (the parser refuses them in every other reference).
std::optional<std::string> FragmentText(const std::string& fragment)
{
    std::string out;
    for (char c : fragment) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return std::nullopt;
        if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return out;
}

} // namespace

std::string ResolveUrl(const std::string& base, const std::string& reference)
{
    const std::string ref = TrimReference(reference);
    CurlUrlPtr u(curl_url());
    if (!u)
        return {};
    if (curl_url_set(u.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return HasScheme(ref) ? ref : std::string();
    std::string out;
    if (ref.empty() || ref[0] == '#') {
        // The base document itself (RFC 3986 5.2.2), with the reference's fragment when it has one.
        curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
        const std::optional<std::string> fragment = FragmentText(ref);
        if (!fragment || !GetUrlPart(u.get(), CURLUPART_URL, out))
            return {};
        return out + *fragment;
    }
    const std::string parsed = HasScheme(ref) ? ref : AsRelativePath(ref);
    if (curl_url_set(u.get(), CURLUPART_URL, parsed.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return HasScheme(ref) ? ref : std::string(); // absolute in a form curl does not take (mailto:, urn:)
    GetUrlPart(u.get(), CURLUPART_URL, out);
    return out;
}

std::string ResolveDocumentLink(const std::string& documentURL, const std::string& link)
{
    const std::string ref = TrimReference(link);
    if (ref.empty() || HasScheme(ref))
        return link;
    const std::string resolved = ResolveUrl(StripUrlUserInfo(documentURL), ref);
    return resolved.empty() ? link : resolved;
}

namespace {

// The offset of the colon that ends the scheme as curl's URL parser takes it: letters, digits, "+",
// "-" and "." up to a colon, a digit first among them ("1x:" is a scheme to curl, not to RFC 3986).
size_t CurlSchemeEnd(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ':')
            return i == 0 ? std::string::npos : i;
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return std::string::npos;
    }
    return std::string::npos;
}

// The text without the user information of its first authority, once.
std::string StripUserInfoOnce(const std::string& url)
{
    // The authority begins after the scheme and every slash the parser takes there ("http://h", and
    // also "http:/h" and "http:///h"), or after a "://" anywhere in a text that is no URL.
    size_t start;
    const size_t colon = CurlSchemeEnd(url);
    if (colon == 4 && ToLower(url.substr(0, 4)) == "file") {
        // A file URL has an authority only as "file://host/..."; "file:/p", "file:///p" and "file:p" are
        // a path, which keeps every '@' it holds.
        start = colon + 3;
        if (url.compare(colon + 1, 2, "//") != 0 || start == url.size() || url[start] == '/')
            return url;
    } else if (colon != std::string::npos && colon + 1 < url.size() && url[colon + 1] == '/') {
        start = colon + 1;
        while (start < url.size() && url[start] == '/')
            ++start;
    } else {
        start = url.find("://");
        if (start == std::string::npos)
            return url;
        start += 3;
    }
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos)
        end = url.size();
    if (end == start)
        return url;
    size_t at = url.rfind('@', end - 1);
    if (at == std::string::npos || at < start)
        return url;
    return url.substr(0, start) + url.substr(at + 1);
}

} // namespace

std::string StripUrlUserInfo(const std::string& url)
{
    // What is left may begin an authority of its own ("http://x@/u:p@h" leaves "http:///u:p@h"):
    // strip until nothing more goes.
    std::string text = url;
    for (;;) {
        std::string stripped = StripUserInfoOnce(text);
        if (stripped == text)
            return text;
        text = std::move(stripped);
    }
}

namespace {

bool IsSchemeChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

// Schemes whose addresses are read with any number of slashes after the colon ("http:/h" and
// "http:///h" as "http://h"), as curl reads them: the ones people write and the program fetches.
bool TakesAnySlashes(const std::string& scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ftps";
}

// What ends an address's authority in a text: the start of its path, query or fragment, a blank or
// control character.
bool EndsAuthorityInText(char c)
{
    return c == '/' || c == '?' || c == '#' || static_cast<unsigned char>(c) <= ' ' || c == '\x7f';
}

// The quotes and angle brackets that enclose addresses in text and markup; a user name or password
// may hold them, a host never does.
bool EnclosesAddress(char c) { return c == '"' || c == '<' || c == '>'; }

// The "@" that ends the user information of the authority that begins at `start` in the text, or
// npos when it has none: the authority's last "@" when the host after it holds no quote or angle
// bracket; otherwise the first of those closes the address (as in <a href="http://h">me@home</a>)
// and its last "@" before that counts.
size_t UserInfoEndInText(const std::string& text, size_t start)
{
    size_t end = start;
    while (end < text.size() && !EndsAuthorityInText(text[end]))
        ++end;
    const auto first = text.begin() + static_cast<std::ptrdiff_t>(start);
    const auto last = text.begin() + static_cast<std::ptrdiff_t>(end);
    size_t at = end > start ? text.rfind('@', end - 1) : std::string::npos;
    if (at == std::string::npos || at < start)
        return std::string::npos;
    if (std::find_if(text.begin() + static_cast<std::ptrdiff_t>(at), last, EnclosesAddress) != last) {
        const size_t closed = static_cast<size_t>(std::find_if(first, last, EnclosesAddress) - text.begin());
        at = closed > start ? text.rfind('@', closed - 1) : std::string::npos;
        if (at == std::string::npos || at < start)
            return std::string::npos;
    }
    return at;
}

// Where the authority of the address whose scheme ends at the colon `colon` of the text begins, or
// npos when the colon ends no scheme or begins no authority. An address is a scheme (the letters,
// digits, "+", "-" and "." before the colon) and "//", or one or more slashes after a scheme that
// takes any number; a file address has an authority only as "file://host". `skipsSlashes`: slashes
// at the start of the authority are passed over (every scheme but file).
size_t AuthorityStart(const std::string& text, size_t colon, bool& skipsSlashes)
{
    size_t begin = colon;
    while (begin > 0 && IsSchemeChar(text[begin - 1]))
        --begin;
    if (begin == colon)
        return std::string::npos;
    const std::string scheme = ToLower(text.substr(begin, colon - begin));
    size_t start = colon + 1;
    if (text.compare(start, 2, "//") == 0)
        start += 2;
    else if (!(start < text.size() && text[start] == '/' && TakesAnySlashes(scheme)))
        return std::string::npos;
    skipsSlashes = scheme != "file";
    while (skipsSlashes && start < text.size() && text[start] == '/')
        ++start;
    return start;
}

} // namespace

std::string StripUserInfoInText(const std::string& text)
{
    // The parts to leave out follow one another: each ends at an "@" inside its address's authority,
    // before the slash after the next address's colon.
    const size_t n = text.size();
    std::string out;
    size_t kept = 0;
    for (size_t colon = text.find(':'); colon != std::string::npos; colon = text.find(':', colon + 1)) {
        bool skipsSlashes = true;
        size_t start = AuthorityStart(text, colon, skipsSlashes);
        if (start == std::string::npos || start < kept)
            continue;
        for (;;) {
            const size_t at = UserInfoEndInText(text, start);
            if (at == std::string::npos)
                break;
            out.append(text, kept, start - kept);
            kept = at + 1;
            // What follows may begin an authority of its own once this one goes ("http://x@/u:p@h"
            // leaves "http:///u:p@h"); after "file://" a slash begins the path.
            start = kept;
            if (!skipsSlashes)
                break;
            while (start < n && text[start] == '/')
                ++start;
        }
    }
    if (kept == 0)
        return text;
    out.append(text, kept, std::string::npos);
    return out;
}
