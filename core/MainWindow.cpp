/*
 * Holds the process's one sink behind a mutex and forwards messages through a copy of its pointer.
 */
#include "core/MainWindow.h"

#include <mutex>
#include <utility>

namespace {

std::mutex g_sinkLock;
std::shared_ptr<IMainWindowSink> g_sink;

} // namespace

void SetMainWindowSink(std::shared_ptr<IMainWindowSink> sink)
{
    std::shared_ptr<IMainWindowSink> old;
    {
        std::lock_guard lk(g_sinkLock);
        old = std::exchange(g_sink, std::move(sink));
    }
    // `old` is released here, outside the lock, in case its destructor does real work.
}

std::shared_ptr<IMainWindowSink> GetMainWindowSink()
{
    std::lock_guard lk(g_sinkLock);
    return g_sink;
}

LRESULT PostToMainWindow(unsigned message, WPARAM wParam, LPARAM lParam)
{
    // The lock is already released when the sink runs, so a handler may itself install or remove a
    // sink without deadlock.
    auto sink = GetMainWindowSink();
    return sink && sink->Post(message, wParam, lParam) ? 1 : 0;
}

LRESULT SendToMainWindow(unsigned message, WPARAM wParam, LPARAM lParam)
{
    auto sink = GetMainWindowSink();
    // A 0 may equally be the handler's own result.
    return sink ? sink->Send(message, wParam, lParam) : 0;
}
