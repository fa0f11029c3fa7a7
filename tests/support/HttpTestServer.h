// An HTTP (or HTTPS) server inside the test process, on 127.0.0.1 with a port chosen free at run time.
//
//   HttpTestServer server;                                  // started; stopped by the destructor
//   server.Serve("/feed.xml", {.body = "<rss/>", .contentType = "text/xml"});
//   server.Serve("/old", {.status = 302, .location = "/feed.xml"});
//   server.Serve("/private", {.body = "x", .user = "u", .password = "p"});   // 401 without them
//   server.Serve("/slow", {.body = "abc", .delayMs = 3000});               // headers after 3 s
//   server.Serve("/stuck", {.body = big, .stallAfter = 100});              // 100 bytes, then silence
//   server.Serve("/held", {.body = big, .holdAfter = 100});                // 100 bytes, the rest after
//   ... server.Release("/held");                                           // the test releases it
//   ... GET server.Url("/feed.xml") ...
//   EXPECT_EQ(server.Hits("/feed.xml"), 1);
//   EXPECT_EQ(server.LastRequest("/feed.xml").Header("User-Agent"), "...");
//
// Every answer with status 200 honours one "Range: bytes=..." (206, or 416 beyond the end) unless the
// route says acceptRanges = false. A route with lastModified or etag answers 304 to a request whose
// If-Modified-Since or If-None-Match carries exactly that text. Unknown paths answer 404. Each request
// is recorded (method, path, headers, body) before it is answered. Waits (delayMs, trickle, stall) end
// early when the server is destroyed, so a test never waits for them.
//
// HttpTestServer server(HttpTestServer::Scheme::Https) uses a self-signed certificate for 127.0.0.1
// and localhost, made at start; CertificateFile() is its PEM file, for a client that chooses to
// trust it.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/TestEnvironment.h"

namespace quillet::test {

struct RecordedRequest {
    std::string method;
    std::string path;   // without the query; an absolute URL when the client spoke to us as a proxy
    std::string target; // as sent on the request line, query included
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;

    // The header's value (name in any letter case), empty when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

struct HttpTestRoute {
    int status = 200;
    std::string body;
    std::string file;                  // serve this file (read in pieces) in place of body
    std::string contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers; // extra answer headers
    std::string location;              // Location header (a path or an absolute URL), for redirects
    std::string user, password;        // basic authentication required when user is not empty
    std::string lastModified;          // sent as Last-Modified; equal If-Modified-Since gives 304
    std::string etag;                  // sent as ETag; equal If-None-Match gives 304
    bool acceptRanges = true;          // false: Range is ignored, the whole body comes with 200
    int delayMs = 0;                   // wait before the answer's headers
    size_t trickleBytes = 0;           // send the body in pieces of this size ...
    int trickleIntervalMs = 0;         // ... with this pause after each
    int64_t stallAfter = -1;           // send this many body bytes, then nothing until the server stops
    int64_t holdAfter = -1;            // send this many body bytes, then the rest once Release(path) is called
    // Answers the request itself when set (the fields above are then not used).
    std::function<void(const httplib::Request&, httplib::Response&)> handler;
};

class HttpTestServer {
public:
    enum class Scheme { Http, Https };

    explicit HttpTestServer(Scheme scheme = Scheme::Http);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string Url(const std::string& path = "/") const;
    // "127.0.0.1:<port>", for a proxy setting.
    std::string HostPort() const;
    // The PEM file of the HTTPS server's certificate; empty for plain HTTP.
    const std::string& CertificateFile() const { return m_certificateFile; }

    // Sets (or replaces) the answer for a path (the query is not part of it). Any method.
    void Serve(const std::string& path, HttpTestRoute route);

    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> Requests(const std::string& path) const;
    // The last request for the path; an empty record when there was none.
    RecordedRequest LastRequest(const std::string& path) const;
    int Hits(const std::string& path) const;
    void ClearRequests();
    // Lets the answers of a route with holdAfter go on past it (those under way and later ones).
    void Release(const std::string& path);

    // A port on 127.0.0.1 where nothing listens (bound, then closed).
    static int DeadPort();

private:
    void Answer(const httplib::Request& req, httplib::Response& res);
    // Waits up to ms; false when the server is stopping.
    bool Wait(int ms);
    void WaitForStop();
    // Waits until the path is released; false when the server is stopping.
    bool WaitForRelease(const std::string& path);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::string m_scheme;
    std::unique_ptr<TempDir> m_certificateDir;
    std::string m_certificateFile;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopSignal;
    bool m_stopping = false;
    std::map<std::string, std::shared_ptr<const HttpTestRoute>> m_routes;
    std::set<std::string> m_released;
    std::vector<RecordedRequest> m_requests;
};

} // namespace quillet::test
