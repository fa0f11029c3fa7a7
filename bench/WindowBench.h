// What the benchmarks of the program's windows share: a clock in milliseconds and seconds, the median
// of several runs, and a main that runs the benchmark inside a wx application (its windows need one)
// on the test support's isolated profile. The first argument, when given, replaces the benchmark's
// row count.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include <wx/app.h>

#include "support/TestEnvironment.h"

namespace quillet::bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The median of the figures of several runs; -1 without any.
inline double Median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline int RunWindowBench(int argc, char** argv, int& count, void (*run)())
{
    class BenchApp : public wxApp {
    public:
        explicit BenchApp(void (*run)()) : m_run(run) {}
        bool OnInit() override
        {
            try {
                m_run();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "failed: %s\n", e.what());
            }
            return false;
        }

    private:
        void (*m_run)();
    };

    if (argc > 1)
        count = std::max(1, std::atoi(argv[1]));
    int one = 1;
    char* none[] = {argv[0], nullptr};
    quillet::test::InitTestProcess(one, none);
    wxApp::SetInstance(new BenchApp(run));
    const int rc = wxEntry(one, none);
    quillet::test::TearDownTestProcess();
    return rc;
}

} // namespace quillet::bench
