// LeakSanitizer's defaults, linked into every program of a build with the address sanitizer
// (QUILLET_SANITIZE), the test programs and the programs they start among them: the leaks that
// third-party libraries leave at exit are suppressed (lsan-suppressions.txt beside this file holds
// those alone), and which ones were is not listed. A leak of our own code is still reported, and its
// report ends the program with a failure. LSAN_OPTIONS, read after these, still changes any of them.
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" QUILLET_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
