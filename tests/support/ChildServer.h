// A server in a process of its own, as a real server or peer would be: its threads' memory traffic
// does not slow the process under measurement.
#pragma once

#include <functional>
#include <sys/types.h>

namespace quillet::test {

class ChildServer {
public:
    using Ready = std::function<void(int port)>;
    // Forks; the child runs `serve`, which starts its server and calls `ready` with the port. `ready`
    // returns only once this object is destroyed, so the server stays up until then.
    explicit ChildServer(const std::function<void(const Ready& ready)>& serve);
    // Lets the child end and waits for it.
    ~ChildServer();
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;

    // The port the child reported; 0 when it could not be started.
    int Port() const { return m_port; }

private:
    pid_t m_child = -1;
    int m_release = -1; // closing it lets the child end
    int m_port = 0;
};

} // namespace quillet::test
