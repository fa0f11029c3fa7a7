// A record of a test program that has not ended when it should have. ctest ends a test program that
// runs past its limit without a word; a hang that comes once in many runs is then lost. After
// QUILLET_TEST_HANG_SECONDS (default 480, a while before ctest's limit of 600 s; 0 for never), a
// thread of its own writes to the error output which test runs, whether the display answers, every
// process below this one with its state, and the stack of every thread of those processes and of this
// one (gdb, where it is installed; this process's own crash report where it is not), then ends the
// processes below and this one (status 124).
#pragma once

namespace quillet::test {

// Starts the watch (once; later calls do nothing). The test mains call it before any test runs.
void WatchForHang();

} // namespace quillet::test
