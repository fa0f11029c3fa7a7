// The framework's time value: seconds since the epoch (UTC), shown and stored through the local
// calendar. Zero means "no time". Plain value type, cheap to copy.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The broken-down form of calendar fields (month 1-12, day 1-31), daylight saving left to be found.
std::tm CalendarTm(int year, int month, int day, int hour, int minute, int second);

class CTimeSpan {
public:
    constexpr CTimeSpan() = default;
    constexpr explicit CTimeSpan(int64_t seconds) : m_seconds(seconds) {}
    constexpr CTimeSpan(int64_t days, int hours, int minutes, int seconds)
        : m_seconds(((days * 24 + hours) * 60 + minutes) * 60 + seconds) {}
    constexpr int64_t GetTotalSeconds() const { return m_seconds; }
    constexpr int64_t GetTotalMinutes() const { return m_seconds / 60; }
    constexpr int64_t GetDays() const { return m_seconds / 86400; }
    constexpr auto operator<=>(const CTimeSpan&) const = default;

private:
    int64_t m_seconds = 0;
};

class CTime {
public:
    constexpr CTime() = default;
    constexpr explicit CTime(int64_t seconds) : m_time(seconds) {}
    // From local calendar fields (month 1-12, day 1-31); daylight saving decided by the system.
    CTime(int year, int month, int day, int hour, int minute, int second);

    static CTime GetCurrentTime();

    constexpr int64_t GetTime() const { return m_time; }
    // Local calendar fields.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const; // 1 = Sunday
    bool GetLocalTm(std::tm& out) const;
    bool GetGmtTm(std::tm& out) const;

    // strftime format of the local time ("%d-%m-%Y %H:%M:%S").
    std::string Format(const char* format) const;
    std::string FormatGmt(const char* format) const;

    constexpr CTime operator+(CTimeSpan s) const { return CTime(m_time + s.GetTotalSeconds()); }
    constexpr CTime operator-(CTimeSpan s) const { return CTime(m_time - s.GetTotalSeconds()); }
    constexpr CTimeSpan operator-(CTime t) const { return CTimeSpan(m_time - t.m_time); }
    CTime& operator+=(CTimeSpan s) { m_time += s.GetTotalSeconds(); return *this; }
    CTime& operator-=(CTimeSpan s) { m_time -= s.GetTotalSeconds(); return *this; }
    constexpr auto operator<=>(const CTime&) const = default;

private:
    int64_t m_time = 0;
};
