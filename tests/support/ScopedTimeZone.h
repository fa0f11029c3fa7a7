// The process's time zone set for the life of a test (a fixture's member or a local), and the one it
// found put back after.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace quillet::test {

class ScopedTimeZone {
public:
    // `zone`: a TZ value, a zone's name or a rule ("CET-1CEST,M3.5.0,M10.5.0/3").
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* tz = std::getenv("TZ")) {
            m_saved = tz;
            m_had = true;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had)
            setenv("TZ", m_saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::string m_saved;
    bool m_had = false;
};

} // namespace quillet::test
