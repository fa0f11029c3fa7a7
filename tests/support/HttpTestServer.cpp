#include "support/HttpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace quillet::test {
namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string Base64(const std::string& in)
{
    // EVP_EncodeBlock writes a closing NUL that its result does not count, hence the extra byte: 7
    // bytes of input need 4 * 3 + 1 = 13, and the string is then cut to 12.
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// A self-signed certificate for 127.0.0.1 and localhost, written as PEM files; returns false on failure.
bool MakeCertificate(const std::string& certPath, const std::string& keyPath)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    bool ok = key && cert;
    if (ok) {
        // Versions count from 0, so 2 means X.509 v3, which extensions need.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                                   -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        // The certificate takes a copy of the extension, so this one is freed in either case.
        // Signing comes last because the signature covers what was set before it.
        ok = san && X509_add_ext(cert, san, -1) == 1;
        X509_EXTENSION_free(san);
        ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
    }
    if (ok) {
        FILE* f = std::fopen(certPath.c_str(), "w");
        ok = f && PEM_write_X509(f, cert) == 1;
        if (f)
            std::fclose(f);
        f = std::fopen(keyPath.c_str(), "w");
        ok = ok && f && PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (f)
            std::fclose(f);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

} // namespace

std::string RecordedRequest::Header(const std::string& name) const
{
    auto it = headers.find(Lower(name));
    return it == headers.end() ? std::string() : it->second;
}

bool RecordedRequest::HasHeader(const std::string& name) const { return headers.count(Lower(name)) != 0; }

HttpTestServer::HttpTestServer(Scheme scheme)
{
    if (scheme == Scheme::Https) {
        m_scheme = "https";
        m_certificateDir = std::make_unique<TempDir>();
        m_certificateFile = (*m_certificateDir / "server.pem").string();
        std::string keyFile = (*m_certificateDir / "server.key").string();
        if (!MakeCertificate(m_certificateFile, keyFile))
            throw std::runtime_error("cannot make the test server's certificate");
        m_server = std::make_unique<httplib::SSLServer>(m_certificateFile.c_str(), keyFile.c_str());
    } else {
        m_scheme = "http";
        m_server = std::make_unique<httplib::Server>();
    }
    if (!m_server->is_valid())
        throw std::runtime_error("the test server cannot start");
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); };
    // Headers and body go out in separate writes: without this a client waits for the delayed ACK.
    m_server->set_tcp_nodelay(true);
    int listening = -1;
    // The library calls this on the socket it makes, which is how the descriptor is got for the
    // second listen below. The callback takes the place of the library's own options, so it sets
    // SO_REUSEADDR itself.
    m_server->set_socket_options([&listening](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening = sock;
    });
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Put(".*", handler);
    m_server->Delete(".*", handler);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    // Room for many clients connecting at once: the library listens with a backlog of 5, and a client
    // whose connection is dropped retries only a second later.
    if (listening >= 0)
        ::listen(listening, 128);
    // The first callback refers to the local `listening`, which ends with the constructor, so one
    // without that reference takes its place before the server runs.
    m_server->set_socket_options([](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (m_port <= 0)
        throw std::runtime_error("the test server cannot bind");
    // Started after the last throw: a constructor that failed with the thread running would
    // destroy a joinable std::thread, which ends the program.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() only works on a running server.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpTestServer::~HttpTestServer()
{
    {
        // The flag is set under the mutex so that no waiter can check it, miss the signal and then
        // sleep. It must come before stop and join, because the listening thread ends only after
        // the answers in progress, and a stalled one waits for this flag.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_stopSignal.notify_all();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string HttpTestServer::Url(const std::string& path) const
{
    return m_scheme + "://" + HostPort() + path;
}

std::string HttpTestServer::HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }

void HttpTestServer::Serve(const std::string& path, HttpTestRoute route)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A new route replaces the old one in the table, while an answer already under way keeps the
    // route it began with through its shared pointer.
    m_routes[path] = std::make_shared<const HttpTestRoute>(std::move(route));
}

std::vector<RecordedRequest> HttpTestServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<RecordedRequest> HttpTestServer::Requests(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& r : m_requests)
        if (r.path == path)
            out.push_back(r);
    return out;
}

RecordedRequest HttpTestServer::LastRequest(const std::string& path) const
{
    std::vector<RecordedRequest> all = Requests(path);
    return all.empty() ? RecordedRequest{} : all.back();
}

// Requests are recorded before they are answered, so those without a route, delayed or refused
// count as well.
int HttpTestServer::Hits(const std::string& path) const { return static_cast<int>(Requests(path).size()); }

void HttpTestServer::ClearRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

int HttpTestServer::DeadPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    // The port is left at 0, so the system picks a free one, and getsockname tells which. After
    // the close nothing listens there, but nothing reserves the port either.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("cannot find a free port");
    close(fd);
    return ntohs(addr.sin_port);
}

bool HttpTestServer::Wait(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // True when the whole time passed, false when the server is stopping. A Release wakes this
    // wait too, but the condition sends it back to sleep for the time that is left.
    return !m_stopSignal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

void HttpTestServer::WaitForStop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stopSignal.wait(lock, [this] { return m_stopping; });
}

bool HttpTestServer::WaitForRelease(const std::string& path)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Release only adds to the set, so a path released before anyone waits is let through at once.
    // A stop gives false even for a released path.
    m_stopSignal.wait(lock, [&] { return m_stopping || m_released.count(path) > 0; });
    return !m_stopping;
}

void HttpTestServer::Release(const std::string& path)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released.insert(path);
    }
    m_stopSignal.notify_all();
}

void HttpTestServer::Answer(const httplib::Request& req, httplib::Response& res)
{
    RecordedRequest record;
    record.method = req.method;
    record.path = req.path;
    record.target = req.target;
    for (const auto& [name, value] : req.headers) {
        std::string& slot = record.headers[Lower(name)];
        slot = slot.empty() ? value : slot + ", " + value;
    }
    record.body = req.body;
    std::shared_ptr<const HttpTestRoute> route;
    {
        // The lock is held just for the record and the lookup: the waits further down take the
        // same mutex, and other requests must go on meanwhile.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(std::move(record));
        auto it = m_routes.find(req.path);
        if (it != m_routes.end())
            route = it->second;
    }
    if (!route) {
        res.status = 404;
        res.set_content("Not Found", "text/plain");
        return;
    }
    if (route->delayMs > 0 && !Wait(route->delayMs)) {
        res.status = 503;
        return;
    }
    // A handler makes the whole answer: of the route's other settings, only the delay above has
    // had an effect.
    if (route->handler) {
        route->handler(req, res);
        return;
    }
    if (!route->user.empty() &&
        req.get_header_value("Authorization") != "Basic " + Base64(route->user + ":" + route->password)) {
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"quillet-test\"");
        res.set_content("Unauthorized", "text/plain");
        return;
    }
    for (const auto& [name, value] : route->headers)
        res.set_header(name, value);
    if (!route->location.empty())
        res.set_header("Location", route->location);
    if (!route->lastModified.empty())
        res.set_header("Last-Modified", route->lastModified);
    if (!route->etag.empty())
        res.set_header("ETag", route->etag);
    // The validators are compared as plain text, so a client must send back exactly what it was
    // given; either match is enough. The headers set above go out with the 304.
    if ((!route->etag.empty() && req.get_header_value("If-None-Match") == route->etag) ||
        (!route->lastModified.empty() && req.get_header_value("If-Modified-Since") == route->lastModified)) {
        res.status = 304;
        return;
    }
    // The library applies Range (206, 416) only to an answer whose status it chooses itself.
    if (route->status != 200)
        res.status = route->status;

    uint64_t size = route->body.size();
    std::shared_ptr<std::ifstream> file;
    if (!route->file.empty()) {
        file = std::make_shared<std::ifstream>(route->file, std::ios::binary);
        std::error_code ec;
        size = std::filesystem::file_size(route->file, ec);
        if (!*file || ec) {
            res.status = 500;
            res.set_content("cannot read " + route->file, "text/plain");
            return;
        }
    }
    // A range that starts at or beyond the end (the library lets one through for streamed bodies).
    if (route->acceptRanges && route->status == 200) {
        for (const auto& [first, last] : req.ranges) {
            if (first >= 0 && static_cast<uint64_t>(first) >= size) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                return;
            }
        }
    }
    bool slow = route->trickleBytes > 0 || route->stallAfter >= 0 || route->holdAfter >= 0;
    if (!file && !slow && route->acceptRanges) {
        res.set_content(route->body, route->contentType);
        return;
    }
    // Reads [offset, offset + length) of the body and hands it to the sink, as slowly as the route says.
    auto produce = [this, route, file, path = req.path](size_t offset, size_t length, httplib::DataSink& sink) -> bool {
        // The library calls this again with a new offset until the body is out. With holdAfter
        // 1000, the call at offset 0 is cut to 1000 bytes, and the one at 1000 waits for Release;
        // false breaks the answer off. The path is a copy because this runs after Answer has
        // returned.
        if (route->holdAfter >= 0) {
            if (offset >= static_cast<size_t>(route->holdAfter)) {
                if (!WaitForRelease(path))
                    return false;
            } else {
                length = std::min(length, static_cast<size_t>(route->holdAfter) - offset);
            }
        }
        if (route->stallAfter >= 0) {
            if (offset >= static_cast<size_t>(route->stallAfter)) {
                WaitForStop();
                return false;
            }
            length = std::min(length, static_cast<size_t>(route->stallAfter) - offset);
        }
        if (route->trickleBytes > 0)
            length = std::min(length, route->trickleBytes);
        length = std::min<size_t>(length, 256 * 1024);
        std::string piece;
        if (file) {
            piece.resize(length);
            // An earlier read that met the end of the file leaves the stream failed, and seekg
            // would then do nothing.
            file->clear();
            file->seekg(static_cast<std::streamoff>(offset));
            file->read(piece.data(), static_cast<std::streamsize>(length));
            piece.resize(static_cast<size_t>(file->gcount()));
            if (piece.empty())
                return false;
        } else {
            piece = route->body.substr(offset, length);
        }
        if (!sink.write(piece.data(), piece.size()))
            return false;
        // The pause follows each piece: 1000 bytes at 100 a piece with 50 ms between them take
        // about half a second. A stop during the pause ends the answer.
        return route->trickleIntervalMs <= 0 || Wait(route->trickleIntervalMs);
    };
    if (route->acceptRanges) {
        res.set_content_provider(static_cast<size_t>(size), route->contentType, produce);
    } else {
        // A chunked answer: the library applies no Range to it.
        auto sent = std::make_shared<size_t>(0);
        res.set_chunked_content_provider(route->contentType, [produce, sent, size](size_t, httplib::DataSink& sink) {
            if (*sent >= size) {
                sink.done();
                return true;
            }
            // produce does not tell how much it wrote, so its sink is wrapped to count the bytes,
            // and `sent` serves as the next offset. A body of 600 bytes with trickleBytes 250 goes
            // out as 250, 250 and 100; the call after that finds 600 sent and closes the answer
            // with done.
            httplib::DataSink counting;
            counting.write = [&sink, sent](const char* d, size_t n) {
                *sent += n;
                return sink.write(d, n);
            };
            counting.is_writable = sink.is_writable;
            return produce(*sent, static_cast<size_t>(size) - *sent, counting);
        });
    }
}

} // namespace quillet::test
