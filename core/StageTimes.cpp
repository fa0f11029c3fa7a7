/*
 * Sums the wall and processor time of named stages over threads and appends the totals to a file.
 * A Scope reads two clocks when it is built and passes the differences to Add when it ends; Add
 * keeps them in the single Kept object behind Totals, under its lock. Report takes the collected
 * stages out, so the next Add starts a new period, and writes them as a table. With no target file
 * set, these steps return early.
 */
#include "core/StageTimes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

struct Stage {
    std::string name;
    int64_t runs = 0, wall = 0, cpu = 0;
    int64_t lastEnd = 0; // the wall clock (since boot) at the end of its last run
};

struct Kept {
    std::mutex lock;
    std::vector<Stage> stages; // in the order they first ran
    int64_t since = 0;         // the wall clock at the first run after the last report
};

const char* TargetFile()
{
    // The variable is looked up once and the result kept, so timing is on or off for the whole
    // run; an empty value counts as unset.
    static const char* const file = [] {
        const char* name = std::getenv("QUILLET_STAGE_TIMES");
        return name && *name ? name : nullptr;
    }();
    return file;
}

Kept& Totals()
{
    static Kept totals;
    return totals;
}

int64_t ClockNs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// When this process started, on the clock since boot (its stat file's 22nd field); 0 when unknown.
int64_t ProcessStartNs()
{
    static const int64_t start = [] {
        FILE* file = std::fopen("/proc/self/stat", "r");
        if (!file)
            return int64_t(0);
        char text[1024] = {};
        const size_t length = std::fread(text, 1, sizeof text - 1, file);
        std::fclose(file);
        text[length] = 0;
        // The last closing parenthesis ends the name, which may itself hold one. From two
        // characters on, the scan skips 19 fields and reads the next.
        const char* field = std::strrchr(text, ')'); // the command's name may hold blanks
        unsigned long long ticks = 0;
        if (!field || std::sscanf(field + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d "
                                             "%*d %llu", &ticks) != 1)
            return int64_t(0);
        // At 100 ticks a second a tick is 10000000 ns, so 12345 ticks give 123.45 s.
        return int64_t(ticks) * (1000000000 / sysconf(_SC_CLK_TCK));
    }();
    return start;
}

std::string Format(const std::vector<Stage>& stages, int64_t span)
{
    std::string text;
    char line[200];
    std::snprintf(line, sizeof line, "  %-28s %8s %10s %10s %12s\n", "stage", "runs", "wall s", "cpu s",
                  "last end s");
    text += line;
    for (const Stage& stage : stages) {
        std::snprintf(line, sizeof line, "  %-28s %8lld %10.3f %10.3f %12.3f\n", stage.name.c_str(),
                      static_cast<long long>(stage.runs), stage.wall / 1e9, stage.cpu / 1e9,
                      (stage.lastEnd - ProcessStartNs()) / 1e9);
        text += line;
    }
    std::snprintf(line, sizeof line, "  %-28s %8s %10.3f\n", "(first run to report)", "", span / 1e9);
    text += line;
    return text;
}

} // namespace

bool CStageTimes::Enabled() { return TargetFile() != nullptr; }

// The name is kept as a pointer, so it must live until the scope ends. The scope must end on the
// thread that built it, because m_cpu comes from that thread's own clock.
CStageTimes::Scope::Scope(const char* stage) : m_stage(Enabled() ? stage : nullptr)
{
    if (m_stage) {
        m_wall = ClockNs(CLOCK_MONOTONIC);
        m_cpu = ClockNs(CLOCK_THREAD_CPUTIME_ID);
    }
}

CStageTimes::Scope::~Scope()
{
    if (m_stage)
        Add(m_stage, ClockNs(CLOCK_MONOTONIC) - m_wall, ClockNs(CLOCK_THREAD_CPUTIME_ID) - m_cpu);
}

void CStageTimes::Add(const char* stage, int64_t wallNs, int64_t cpuNs)
{
    if (!Enabled())
        return;
    Kept& totals = Totals();
    std::lock_guard lock(totals.lock);
    // An empty list means a new period, which is taken to begin when this run began; hence its
    // wall time is subtracted.
    if (totals.stages.empty())
        totals.since = ClockNs(CLOCK_MONOTONIC) - wallNs;
    Stage* found = nullptr;
    for (Stage& kept : totals.stages)
        if (kept.name == stage)
            found = &kept;
    if (!found)
        found = &totals.stages.emplace_back(Stage{stage});
    ++found->runs;
    found->wall += wallNs;
    found->cpu += cpuNs;
    // Taken on the clock since boot, like ProcessStartNs, so that Format can subtract the two.
    found->lastEnd = ClockNs(CLOCK_BOOTTIME);
}

void CStageTimes::Report(const std::string& title)
{
    if (!Enabled())
        return;
    std::vector<Stage> stages;
    int64_t span = 0;
    {
        Kept& totals = Totals();
        std::lock_guard lock(totals.lock);
        if (totals.stages.empty())
            return;
        // Swapping under the lock lets other threads go on adding while the file is written.
        stages.swap(totals.stages);
        span = ClockNs(CLOCK_MONOTONIC) - totals.since;
    }
    if (FILE* file = std::fopen(TargetFile(), "a")) {
        std::fprintf(file, "%s\n%s", title.c_str(), Format(stages, span).c_str());
        std::fclose(file);
    }
}
