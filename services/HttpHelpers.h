// Small synchronous HTTP helpers (one request per call, no state between calls) and URL text
// utilities. Requests go through platform/HttpClient (libcurl) with the program's user agent and
// proxy settings; every failure is thrown as CHTTPException.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Exception.h"
#include "platform/HttpClient.h"

class CHTTPException : public CInternetException {
public:
    // Message "<text>: Code=<code>".
    CHTTPException(const std::string& text, uint32_t code);
    // Empty message.
    explicit CHTTPException(uint32_t code);
    // Copies the message (possibly empty) and returns true.
    bool GetErrorMessage(std::string& text) const override;
};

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
// of the settings ProxyType (0 the system's, 1 direct, 3 the named proxy "<ProxyHost>:<ProxyPort>").
// Every HTTP request of the program starts from this.
void ApplyHttpSessionSettings(HttpRequest& request);

// One response header of a GET (HEAD after a redirect) into `out`. user/password may be null.
void HTTPQueryInfo(const std::string& url, std::string& out, int infoLevel,
                   const char* user = nullptr, const char* password = nullptr);
// GET: raw response headers (CRLF form) into `headers`, the body into `body`.
void HTTPGet(const std::string& url, std::string& headers, const HttpBodySink& body,
             const char* user = nullptr, const char* password = nullptr);
// POST of `bodyText` with the given content type; the whole response body into `response`.
void HTTPPost(const std::string& url, const std::string& contentType, const std::string& bodyText,
              std::string& response, const char* user = nullptr, const char* password = nullptr);

std::string URLEncode(const std::string& text);
bool URLEncodeInto(std::string& out, const std::string& text);
bool URLDecode(std::string& out, const std::string& text);
bool IsUnsafeURLChar(unsigned char c);
bool IsXMLContentType(const std::string& rawHeaders);
// An http or https URL for a text the user typed; throws CHTTPException "Invalid HTTP URL format.".
std::string NormalizeHTTPURL(const std::string& text);
std::string GetHeaderValue(const std::string& rawHeaders, const std::string& nameWithColon);
std::string ParseContentType(const std::string& value, std::string& mimeType, std::string& parameter);
