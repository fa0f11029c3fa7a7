// Where a burst of background work (a refresh of many channels) spends its time: the wall time and
// the thread's processor time of each named stage, summed over every thread that ran it, with the
// number of times it ran and when its last run ended (seconds since the process started). Kept only
// when the environment variable QUILLET_STAGE_TIMES names a file; each Report appends the totals to
// that file and starts new ones. Otherwise a stage costs one test of a flag.
//
//     {
//         CStageTimes::Scope timed("store");
//         ...the stage's work...
//     }
//     CStageTimes::Report("refresh");   // when the burst is over
#pragma once

#include <cstdint>
#include <string>

class CStageTimes {
public:
    // Whether stages are being timed.
    static bool Enabled();

    // Times the stage from its construction to its end.
    class Scope {
    public:
        explicit Scope(const char* stage);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const char* m_stage;
        int64_t m_wall = 0, m_cpu = 0;
    };

    // Adds one run of the stage.
    static void Add(const char* stage, int64_t wallNs, int64_t cpuNs);
    // Appends the totals since the last report under the title, then forgets them (nothing when no
    // stage ran).
    static void Report(const std::string& title);
};
