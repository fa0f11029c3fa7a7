// LeakSanitizer's defaults, linked into every program of a build with the address sanitizer
// (QUILLET_SANITIZE), the test programs and the programs they start among them. LSAN_OPTIONS, read
// after these, still changes any of them.
// - suppressions: the leaks that third-party libraries leave at exit are not reported
//   (lsan-suppressions.txt beside this file holds those alone; a leak of our own code is still
//   reported, and its report ends the program with a failure); print_suppressions: nor listed.
// - intercept_tls_get_addr=0: the runtimes of Clang 14 and GCC 12 track the thread-local blocks of
//   loaded modules, and take one whose address ends in 0x010 (about one in 256 of those the C library
//   allocates) for a block with a size header in front, as old C libraries made them: they read its
//   bounds from the 16 bytes before it, the leak check scans a range such as 0x874-0x2800001976, and
//   its tracer dies of signal 11 (seen as "DTLS 22 at 0x000000000874-0x002800001976" with
//   LSAN_OPTIONS=verbosity=1:log_threads=1). Untracked, those blocks are still scanned: the C library
//   allocates them, and the table of them that each thread points to, on the heap.
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" QUILLET_LSAN_SUPPRESSIONS ":print_suppressions=0:intercept_tls_get_addr=0";
}
