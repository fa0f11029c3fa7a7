// A termination signal asks for the program's end in its handler, whichever thread takes it (so that
// code busy on the window's thread sees it at once), and tells the loop once it runs; signals that come
// later, the listener gone included, never end the process by the default action.
#include <atomic>
#include <csignal>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>

#include "core/ProgramEnd.h"
#include "support/TestEnvironment.h"

namespace {

std::atomic<int> g_told{0};
void Told() { ++g_told; }

// Runs the default main context until `count` calls have come, within the bound.
bool LoopUntilTold(int count)
{
    return quillet::test::WaitUntil([&] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return g_told == count;
    });
}

} // namespace

TEST(ProgramEnd, ASignalAsksForTheEndAtOnceAndTellsTheLoopAndLaterOnesNeverKill)
{
    ResetProgramEndForTests();
    ListenForTerminationSignals(Told);

    // Taken by another thread while this one runs no loop (as a script busy on the window's thread).
    std::thread([] {
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, SIGTERM);
        pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        kill(getpid(), SIGTERM);
    }).join();
    EXPECT_TRUE(quillet::test::WaitUntil([] { return IsProgramEndRequested(); })) << "asked for without the loop";
    EXPECT_EQ(g_told, 0) << "the loop has not run";
    EXPECT_TRUE(LoopUntilTold(1));

    // Again while the end runs, and once nobody listens any more: the process goes on.
    raise(SIGINT);
    EXPECT_TRUE(LoopUntilTold(2));
    ListenForTerminationSignals(nullptr);
    raise(SIGTERM);
    raise(SIGINT);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(g_told, 2);
    EXPECT_TRUE(IsProgramEndRequested());
    ResetProgramEndForTests();
}
