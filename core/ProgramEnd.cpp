#include "core/ProgramEnd.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include <glib-unix.h>

namespace {

// Set from a signal handler too: the flag must need no lock.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> g_endRequested{false};
std::atomic<bool> g_exiting{false};

std::atomic<void (*)()> g_onSignal{nullptr};
int g_signalPipe[2] = {-1, -1};

void OnTerminationSignal(int)
{
    const int saved = errno;
    g_endRequested.store(true);
    // Wakes the loop; a full pipe already holds a wake-up.
    const char byte = 1;
    ssize_t ignored = write(g_signalPipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

gboolean OnSignalPipe(gint fd, GIOCondition, gpointer)
{
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
    if (void (*onSignal)() = g_onSignal.load())
        onSignal();
    return G_SOURCE_CONTINUE;
}

} // namespace

void RequestProgramEnd() { g_endRequested.store(true); }

bool IsProgramEndRequested() { return g_endRequested.load(); }

void ResetProgramEndForTests()
{
    g_endRequested.store(false);
    g_exiting.store(false);
}

void MarkProgramExiting() { g_exiting.store(true); }

bool IsProgramExiting() { return g_exiting.load(); }

void ListenForTerminationSignals(void (*onSignal)())
{
    g_onSignal.store(onSignal);
    static std::once_flag once;
    std::call_once(once, [] {
        // Without the pipe the end is still asked for; the database engine's route wakes the loop.
        if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0)
            g_unix_fd_add(g_signalPipe[0], G_IO_IN, OnSignalPipe, nullptr);
        struct sigaction action {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    });
}
