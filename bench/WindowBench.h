// What the benchmarks of the program's windows share: a clock in milliseconds (seconds, the median
// of several runs, the command-line and exit status rules are BenchProcess.h's), and a main that runs
// the benchmark with the program's windows (a wx application) on the test support's isolated
// profile, in a session of its own (RunInOwnSession: a virtual display when there is none).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include "bench/BenchProcess.h"
#include "support/TestEnvironment.h"

namespace quillet::bench {

inline double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// The main of a window benchmark: its numbers (its row count first) are read from the command line,
// then `run` is the benchmark. Without a display to open it fails with the reason, and the temporary
// profile is removed whichever way it ends.
inline int RunWindowBench(int argc, char** argv, const std::vector<NumberParameter>& numbers, void (*run)())
{
    if (!ReadNumbers(argc, argv, numbers))
        return 2;
    RunInOwnSession(argc, argv, true);
    int one = 1;
    char* none[] = {argv[0], nullptr};
    quillet::test::InitTestProcess(one, none);
    // The toolkit's messages (one saying the display could not be opened among them) go to the error
    // output: a message box needs the display.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxApp::SetInstance(new wxApp);
    int status;
    if (!wxEntryStart(one, none)) {
        const char* display = std::getenv("DISPLAY");
        Fail(std::string("the windows cannot be shown: no display could be opened (DISPLAY=") +
             (display ? display : "") + ")");
        status = ExitStatus();
    } else {
        status = RunBenchmark([run] {
            if (!wxTheApp->CallOnInit())
                throw std::runtime_error("the application did not start");
            run();
            return 0;
        });
        wxTheApp->OnExit();
        wxEntryCleanup();
    }
    quillet::test::TearDownTestProcess();
    return status;
}

} // namespace quillet::bench
