// A server on 127.0.0.1 (port chosen free at run time) that accepts connections and reads what comes
// but never answers: it holds each connection until the client lets go of it or the server is
// destroyed. Tests see how many connections came and how many the clients still hold.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillet::test {

class SilentServer {
public:
    SilentServer()
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listen, 16) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~SilentServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_clients)
            close(fd);
        if (m_listen >= 0)
            close(m_listen);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string Url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // Connections accepted so far.
    int Accepted() const { return m_accepted.load(); }
    // Connections the clients still hold open.
    int Held() const { return m_held.load(); }
    // Everything the clients sent, in the order it came.
    std::string Received() const
    {
        std::lock_guard lk(m_lock);
        return m_received;
    }

private:
    void Serve()
    {
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            for (int fd : m_clients)
                fds.push_back({fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    m_clients.push_back(client);
                    ++m_accepted;
                    ++m_held;
                }
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buffer[4096];
                const ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    std::lock_guard lk(m_lock);
                    m_received.append(buffer, static_cast<size_t>(n));
                    continue;
                }
                // The client let go.
                close(fds[i].fd);
                std::erase(m_clients, fds[i].fd);
                --m_held;
            }
        }
    }

    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::vector<int> m_clients; // the serving thread's
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_held{0};
    mutable std::mutex m_lock;
    std::string m_received;
};

} // namespace quillet::test
