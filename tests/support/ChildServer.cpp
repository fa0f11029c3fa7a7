/*
 * Forks a child that runs the server and reports its port over one pipe; a second pipe, closed by
 * the destructor, tells the child to end.
 */
#include "support/ChildServer.h"

#include <sys/wait.h>
#include <unistd.h>

namespace quillet::test {

ChildServer::ChildServer(const std::function<void(const Ready& ready)>& serve)
{
    int toParent[2], toChild[2];
    if (pipe(toParent) != 0)
        return;
    if (pipe(toChild) != 0) {
        close(toParent[0]);
        close(toParent[1]);
        return;
    }
    m_child = fork();
    if (m_child == 0) {
        close(toChild[1]);
        close(toParent[0]);
        serve([&](int port) {
            (void)!write(toParent[1], &port, sizeof port);
            char c;
            (void)!read(toChild[0], &c, 1); // until the parent closes its end
        });
        _exit(0);
    }
    // With this write end still open here, the read below would wait forever on a child that ended
    // without reporting a port.
    close(toParent[1]);
    close(toChild[0]);
    m_release = toChild[1];
    int port = 0;
    if (m_child > 0 && read(toParent[0], &port, sizeof port) == sizeof port)
        m_port = port;
    close(toParent[0]);
}

ChildServer::~ChildServer()
{
    if (m_release >= 0)
        close(m_release);
    if (m_child > 0)
        waitpid(m_child, nullptr, 0);
}

} // namespace quillet::test
