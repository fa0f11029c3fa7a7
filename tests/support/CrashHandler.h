// A stack for every crash of a test program: a handler for the fatal signals (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, SIGTRAP) that writes to the error output which signal ended the process,
// in which test and thread, and the stack of every thread of the process (function, file and line
// where the debug information has them), then lets the signal end the process as it would have
// (exit status and core dump unchanged).
//
// The crashing thread collects the other threads' stacks by sending each a signal of its own
// (a real-time signal the process does not use otherwise): each writes its program counters into
// a buffer and goes on; the crashing thread then names them all. A thread that blocks signals (the
// toolkit's worker threads do), or does not answer within five seconds, is listed without its stack.
// An alarm ends a report that hangs (a crash inside the allocator, say), so a crash never becomes a
// hang. Both bounds are scaled by QUILLET_TEST_TIME_FACTOR.
//
// Not installed in builds with a sanitizer, whose own reports are better (and which handle these
// signals themselves).
#pragma once

namespace quillet::test {

// Installs the handlers once (later calls do nothing). The test mains call it before any test runs.
// Returns whether the handlers are in place.
bool InstallCrashHandler();
// Whether the handlers were installed in this process.
bool CrashHandlerInstalled();
// Whether this build has a sanitizer (GCC's or Clang's way of saying so), in which the handlers are
// never installed.
bool BuiltWithSanitizer();

} // namespace quillet::test
