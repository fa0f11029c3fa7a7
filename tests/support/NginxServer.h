// A real nginx on 127.0.0.1, answering as the web servers of podcast hosts answer: redirects with
// nginx's own small HTML page as their body, files with Range, Last-Modified and ETag, its own
// statuses and headers. Each object runs its own nginx (`daemon off`, one process, its configuration,
// logs and temporary files in a folder of its own) on free loopback ports, and stops it when it ends.
//
//   NginxServer nginx({R"(
//       location = /feed.xml { return 302 /moved/feed.xml; }
//       location = /away.mp3 { return 301 http://127.0.0.1:{port1}/m/one.mp3; }
//   )", ""});                                   // two origins: each string is one server block's body
//   nginx.Put("moved/feed.xml", rss);           // a file under the shared document root
//   ... GET nginx.Url("/feed.xml") ...          // the first origin; nginx.Url("/m/one.mp3", 1) the second
//
// In a server block's text, {port0}, {port1}, ... stand for the ports of the origins, {root} for
// the document root and {logins} for the file of user names and passwords that AddLogIn writes (for
// `auth_basic_user_file {logins};`, outside the document root). Every origin serves the same
// document root. The access log (one line a request: status, method and target, the Range header,
// the bytes sent) is read back with Requests(), the user name of each request's log-in with LogIns().
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/TestEnvironment.h"

namespace quillet::test {

// A redirect chain as podcast hosts put them in front of a file (a measurement prefix, a tracker, a
// content network on another origin), every hop answered by nginx with its own page. On an
// NginxServer made with RedirectChainOrigins(), GET <prefix><path> on origin 0 leads to <path> (its
// query kept) on origin 0 or 1, which serve the same files:
//   /r2  301 to an absolute address on origin 0, then 302 to a relative one;
//   /r3  307 to origin 1, then 302 and 308 to relative ones;
//   /r4  303 to a network-path reference ("//127.0.0.1:port/..."), 301 to an absolute address, 302, 308;
//   /k3  308 and 307 (to origin 1) and 308: only statuses that repeat a POST as it was.
struct NginxRedirectChain {
    std::string prefix;
    int hops;
    bool keepsMethod; // every hop repeats the request's method and body
};
inline const NginxRedirectChain kNginxRedirectChains[] = {
    {"/r2", 2, false}, {"/r3", 3, false}, {"/r4", 4, false}, {"/k3", 3, true}};

class NginxServer {
public:
    // The server blocks of two origins that hold the chains of kNginxRedirectChains, each followed by
    // the text given for it.
    static std::vector<std::string> RedirectChainOrigins(const std::string& origin0 = {},
                                                         const std::string& origin1 = {});

    // Starts nginx with one origin (server block) for each entry of `serverBlocks`; with none, one
    // origin that only serves files. Retries on other ports when a chosen port was taken meanwhile;
    // it is running once this nginx itself answers on every port (not another server that took one:
    // each origin answers /quillet-nginx-id, unlogged, with a token of its own).
    explicit NginxServer(std::vector<std::string> serverBlocks = {""});
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // True once nginx answers on every port; false when it could not be started (Error() says why).
    bool Running() const { return m_pid > 0; }
    const std::string& Error() const { return m_error; }

    int Port(size_t origin = 0) const { return m_ports.at(origin); }
    // nginx's process, to be kept when the strays of a run are ended.
    pid_t Pid() const { return m_pid; }
    // "http://127.0.0.1:<port>" followed by `path` (which starts with '/').
    std::string Url(const std::string& path, size_t origin = 0) const;
    // The document root, and a file written under it (folders made as needed).
    const std::filesystem::path& Root() const { return m_root; }
    void Put(const std::string& relativePath, const std::string& bytes) const;

    // The requests answered so far, oldest first, each "<status> <method> <target> range=<Range
    // header or -> sent=<bytes>". nginx writes a request's line right after the answer's last byte
    // went out, so a client may have its answer before the line is there: this first asks nginx
    // (one process, one event loop) for an answer that is not logged, which it gives only after it
    // wrote the lines of every answer sent before.
    std::vector<std::string> Requests() const;
    // How many answered requests had this target (path with its query).
    size_t Hits(const std::string& target) const;
    // The user name of the Basic log-in each answered request sent (nginx's $remote_user, "-" for
    // none; whether the server asked for it or not), oldest first: "<port> <user> <target>".
    std::vector<std::string> LogIns() const;
    // Adds a user and password (no colon, no line break) to the {logins} file, which nginx reads at
    // every request.
    void AddLogIn(const std::string& user, const std::string& password) const;

private:
    std::vector<std::string> LogLines(const char* file) const;
    bool Start(const std::vector<std::string>& serverBlocks, std::string& error);
    void AwaitLog() const;
    void Stop();

    TempDir m_folder;
    std::filesystem::path m_root;
    std::vector<int> m_ports;
    std::string m_token; // what its origins answer at their own address (the start's check, AwaitLog)
    pid_t m_pid = -1;
    std::string m_error;
};

} // namespace quillet::test
