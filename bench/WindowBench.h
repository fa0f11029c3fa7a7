// What the benchmarks of the program's windows share: a clock in milliseconds (seconds, the median
// of several runs and the exit status rule are BenchProcess.h's), and a main that runs the benchmark
// inside a wx application (its windows need one) on the test support's isolated profile, in a
// session of its own (RunInOwnSession: a virtual display when there is none). The first argument, when given, replaces the benchmark's
// row count.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include <wx/app.h>

#include "bench/BenchProcess.h"
#include "support/TestEnvironment.h"

namespace quillet::bench {

inline double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

inline int RunWindowBench(int argc, char** argv, int& count, void (*run)())
{
    // The benchmark runs inside OnInit, which then ends the application without a main loop; the
    // toolkit reports that as a failed start, so the benchmark's own outcome (RunBenchmark's) is the
    // exit status.
    static int status;
    status = 1;
    class BenchApp : public wxApp {
    public:
        explicit BenchApp(void (*run)()) : m_run(run) {}
        bool OnInit() override
        {
            status = RunBenchmark([this] {
                m_run();
                return 0;
            });
            return false;
        }

    private:
        void (*m_run)();
    };

    RunInOwnSession(argc, argv, true);
    if (argc > 1)
        count = std::max(1, std::atoi(argv[1]));
    int one = 1;
    char* none[] = {argv[0], nullptr};
    quillet::test::InitTestProcess(one, none);
    wxApp::SetInstance(new BenchApp(run));
    wxEntry(one, none);
    quillet::test::TearDownTestProcess();
    return status;
}

} // namespace quillet::bench
