/*
 * Runs a private nginx for a test: it picks loopback ports, writes a configuration into the
 * object's own folder, starts the program and polls until every origin answers with this object's
 * token. The constructor drives Start, which either sets m_pid or leaves an error text, and the
 * destructor stops the process. The request counts and log-in names come from the log files in
 * that folder, and each reading first sends an unlogged request so that earlier lines are written.
 * Ports, token and folder are the state these steps share.
 */
#include "support/NginxServer.h"

#include "support/OwnedChild.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace quillet::test {

namespace {

// Answered by every origin with the server's token, without a log line.
constexpr const char* ID_PATH = "/quillet-nginx-id";

// A loopback port that was free a moment ago (nginx binds it itself; a race is retried).
int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    // The zeroed address asks for port 0, which lets the kernel choose; getsockname then tells the
    // choice. If either call fails, the result stays 0.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// The whole answer (status line, headers, body) to a GET of `path` on the loopback port; empty when
// nothing answers there within `bound`.
std::string Ask(int port, const char* path, std::chrono::milliseconds bound)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    // Splits milliseconds into seconds and microseconds: 1500 gives 1 and 500000. The limit holds
    // for each socket call, not for the exchange as a whole.
    timeval limit{static_cast<time_t>(bound.count() / 1000), static_cast<suseconds_t>(bound.count() % 1000 * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    std::string answer;
    // "Connection: close" makes nginx end the connection after its answer, which ends the receive
    // loop below. With the keep-alive of 65 seconds set in the configuration, the loop would
    // otherwise wait until its time limit.
    const std::string request = std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[512];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return answer;
}

// A text no other server answers with: this process, this object, this moment.
std::string MakeToken(const void* owner)
{
    // The counter tells apart objects that are made one after another at the same address.
    static std::atomic<unsigned> made{0};
    std::ostringstream token;
    token << "quillet-nginx-" << getpid() << "-" << owner << "-" << ++made << "-"
          << std::chrono::steady_clock::now().time_since_epoch().count();
    return token.str();
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains `from` is not
    // replaced again and the loop ends.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// nginx on PATH, else where Debian puts it (/usr/sbin, which a user's PATH may lack).
std::string NginxProgram()
{
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin";
    // With "/bin:/usr/sbin" (14 characters) the entries are 0 to 4 and 5 to 14; then `from` is 15
    // and the loop ends. An empty entry has end == from and is skipped.
    for (size_t from = 0; from <= path.size();) {
        const size_t end = std::min(path.find(':', from), path.size());
        const std::string program = path.substr(from, end - from) + "/nginx";
        if (end > from && access(program.c_str(), X_OK) == 0)
            return program;
        from = end + 1;
    }
    return {};
}

} // namespace

// The {portN} marks stay in the text until Start knows the ports. On origin 0, /r2/a.mp3?x=1 goes
// to /r1/a.mp3?x=1 by its absolute address, then to /a.mp3?x=1: an empty `to` leaves only the
// file's own path.
std::vector<std::string> NginxServer::RedirectChainOrigins(const std::string& origin0, const std::string& origin1)
{
    // Each hop keeps the rest of the path and the query ($1 and $is_args$args).
    const std::string tail = "$1$is_args$args; }\n";
    auto hop = [&](const std::string& from, int status, const std::string& to) {
        return "  location ~ ^" + from + "(/.*)$ { return " + std::to_string(status) + " " + to + tail;
    };
    // Without this nginx would turn a Location that starts with "/" into an absolute address, and
    // the relative hops would not be tested.
    std::string first = "  absolute_redirect off;\n";
    first += hop("/r2", 301, "http://127.0.0.1:{port0}/r1") + hop("/r1", 302, "");
    first += hop("/r3", 307, "http://127.0.0.1:{port1}/c2");
    first += hop("/r4", 303, "//127.0.0.1:{port1}/c3");
    first += hop("/k3", 308, "/k2") + hop("/k2", 307, "http://127.0.0.1:{port1}/c1");
    std::string second = "  absolute_redirect off;\n";
    second += hop("/c3", 301, "http://127.0.0.1:{port1}/c2") + hop("/c2", 302, "/c1") + hop("/c1", 308, "");
    return {first + origin0, second + origin1};
}

// m_folder is declared before m_root, so it exists when the root's path is built from it. The
// token stays the same over all attempts.
NginxServer::NginxServer(std::vector<std::string> serverBlocks) : m_root(m_folder / "www"), m_token(MakeToken(this))
{
    std::filesystem::create_directories(m_root);
    if (serverBlocks.empty())
        serverBlocks.emplace_back();
    for (int attempt = 0; attempt < 5 && m_pid <= 0; ++attempt) {
        m_error.clear();
        if (Start(serverBlocks, m_error))
            break;
        // Only a taken port is worth another attempt, as Start picks new ports each time; a
        // missing program or a bad server block would fail again.
        if (m_error.find("Address already in use") == std::string::npos)
            break;
    }
}

NginxServer::~NginxServer() { Stop(); }

bool NginxServer::Start(const std::vector<std::string>& serverBlocks, std::string& error)
{
    const std::string program = NginxProgram();
    if (program.empty()) {
        error = "nginx is not installed";
        return false;
    }
    m_ports.clear();
    for (size_t i = 0; i < serverBlocks.size(); ++i)
        m_ports.push_back(FreePort());

    const std::string dir = m_folder.str();
    std::filesystem::create_directories(m_folder / "temp");
    // An empty file lets a block name {logins} before the first AddLogIn, which also reads this
    // file.
    WriteFile(m_folder / "logins", "");
    std::ostringstream conf;
    // Without a daemon or a master process, the child started below is the server itself, so its
    // process id serves for waitpid and kill.
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "pid " << dir << "/nginx.pid;\n"
         << "error_log " << dir << "/error.log info;\n"
         << "events { worker_connections 1024; }\n"
         << "http {\n"
         << "  include /etc/nginx/mime.types;\n"
         << "  default_type application/octet-stream;\n"
         << "  log_format quillet '$status $request_method $request_uri range=$http_range sent=$body_bytes_sent';\n"
         << "  access_log " << dir << "/access.log quillet;\n"
         << "  log_format quillet_logins '$server_port $remote_user $request_uri';\n"
         << "  access_log " << dir << "/logins.log quillet_logins;\n";
    // Keeps these folders out of nginx's built-in places, which an ordinary user may be unable to
    // write to.
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        conf << "  " << temp << "_temp_path " << dir << "/temp/" << temp << ";\n";
    conf << "  sendfile on;\n  keepalive_timeout 65;\n"
         << "  root " << m_root.string() << ";\n";
    for (size_t i = 0; i < serverBlocks.size(); ++i) {
        std::string block = serverBlocks[i];
        // Each block gets the ports of all origins, so the first can redirect to the second. The
        // closing brace keeps {port1} from matching inside {port10}.
        for (size_t p = 0; p < m_ports.size(); ++p)
            ReplaceAll(block, "{port" + std::to_string(p) + "}", std::to_string(m_ports[p]));
        ReplaceAll(block, "{root}", m_root.string());
        ReplaceAll(block, "{logins}", (m_folder / "logins").string());
        // An exact "location =" wins over prefix and regex locations, so a block's own patterns do
        // not hide the token's address.
        conf << "  server {\n    listen 127.0.0.1:" << m_ports[i] << ";\n    server_name localhost;\n"
             << "    location = " << ID_PATH << " { access_log off; return 200 \"" << m_token << "\"; }\n"
             << block << "\n  }\n";
    }
    conf << "}\n";
    WriteFile(m_folder / "nginx.conf", conf.str());

    const std::string confPath = (m_folder / "nginx.conf").string();
    const std::string errorLog = (m_folder / "error.log").string();
    // nginx writes to its error output only before it has read where its log goes.
    const pid_t pid = StartOwnedChild({program, "-p", dir + "/", "-c", confPath, "-e", errorLog}, nullptr,
                                      (m_folder / "output.txt").string());
    if (pid < 0) {
        error = "cannot start nginx";
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(20));
    for (;;) {
        int status = 0;
        // WNOHANG returns at once while nginx runs. Once it has ended, this call also reaps it, so
        // nothing is left to kill.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            error = "nginx ended at its start: " + ReadFile(m_folder / "error.log");
            return false;
        }
        // Our nginx, not another that took a port meanwhile (ours then ends at its start).
        bool all = true;
        for (int port : m_ports) {
            const std::string answer = Ask(port, ID_PATH, std::chrono::seconds(1));
            // The token is the body and so the end of the answer. The size check comes first
            // because the subtraction would wrap around for a shorter answer, such as the empty
            // one before nginx listens.
            all = all && answer.size() >= m_token.size() &&
                  answer.compare(answer.size() - m_token.size(), m_token.size(), m_token) == 0;
        }
        if (all) {
            m_pid = pid;
            return true;
        }
        // Checked after the ports were asked, so they get at least one try. The child is killed
        // and reaped, and m_pid stays unset.
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            error = "nginx did not answer: " + ReadFile(m_folder / "error.log");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Waits until the process is gone, so it no longer uses the folder when the members are destroyed.
// The guard matters because kill with 0 or -1 would signal a whole group of processes; it also
// makes a second call do nothing.
void NginxServer::Stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

std::string NginxServer::Url(const std::string& path, size_t origin) const
{
    return "http://127.0.0.1:" + std::to_string(Port(origin)) + path;
}

void NginxServer::Put(const std::string& relativePath, const std::string& bytes) const
{
    WriteFile(m_root / relativePath, bytes);
}

// One process serves all origins, so asking the first is enough. The answer itself is not used.
void NginxServer::AwaitLog() const
{
    if (m_pid > 0)
        Ask(m_ports.at(0), ID_PATH, Scaled(std::chrono::seconds(20)));
}

std::vector<std::string> NginxServer::LogLines(const char* file) const
{
    AwaitLog();
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(m_folder / file));
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

std::vector<std::string> NginxServer::Requests() const { return LogLines("access.log"); }

std::vector<std::string> NginxServer::LogIns() const { return LogLines("logins.log"); }

void NginxServer::AddLogIn(const std::string& user, const std::string& password) const
{
    // nginx takes a password written after "{PLAIN}" as it stands.
    const std::filesystem::path file = m_folder / "logins";
    // Writes the whole file again with the new entry last; "ann" and "one" add the line
    // "ann:{PLAIN}one".
    WriteFile(file, ReadFile(file) + user + ":{PLAIN}" + password + "\n");
}

size_t NginxServer::Hits(const std::string& target) const
{
    size_t n = 0;
    for (const std::string& line : Requests()) {
        // "<status> <method> <target> range=..."
        const size_t a = line.find(' ');
        const size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        const size_t c = b == std::string::npos ? b : line.find(' ', b + 1);
        // In "206 GET /f.bin range=..." the spaces are at 3, 7 and 14, so 6 characters from 8 are
        // compared. The match is exact: "/f.bin?x=1" does not count for "/f.bin".
        if (c != std::string::npos && line.compare(b + 1, c - b - 1, target) == 0)
            ++n;
    }
    return n;
}

} // namespace quillet::test
