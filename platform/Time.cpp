#include "platform/Time.h"

#include <algorithm>
#include <chrono>

namespace {
// The local zone's offset from UTC at an instant, in seconds.
int64_t LocalOffset(std::time_t at)
{
    std::tm tm{};
    return localtime_r(&at, &tm) ? static_cast<int64_t>(tm.tm_gmtoff) : 0;
}
} // namespace

std::tm CalendarTm(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return tm;
}

CTime::CTime(int year, int month, int day, int hour, int minute, int second)
{
    // Not mktime: it sets the zone up again on every call (a look at the zone file each time), which
    // shows when thousands of stored times are read. The fields are taken as UTC and moved by the
    // zone's offset, the one of the day before or of the day after (they differ only next to a change
    // of daylight saving). As with mktime, a time the autumn change repeats is its first instant, and
    // a time the spring change skips is read with the offset before it, so it ends after the change.
    std::tm tm = CalendarTm(year, month, day, hour, minute, second);
    const int64_t asUtc = static_cast<int64_t>(timegm(&tm));
    const int64_t before = LocalOffset(static_cast<std::time_t>(asUtc - 86400));
    const int64_t after = LocalOffset(static_cast<std::time_t>(asUtc + 86400));
    if (before == after) {
        m_time = asUtc - before;
        return;
    }
    const auto fits = [&](int64_t offset) { return LocalOffset(static_cast<std::time_t>(asUtc - offset)) == offset; };
    const bool beforeFits = fits(before), afterFits = fits(after);
    if (beforeFits && afterFits)
        m_time = std::min(asUtc - before, asUtc - after);
    else
        m_time = afterFits ? asUtc - after : asUtc - before;
}

CTime CTime::GetCurrentTime()
{
    return CTime(static_cast<int64_t>(std::time(nullptr)));
}

bool CTime::GetLocalTm(std::tm& out) const
{
    std::time_t t = static_cast<std::time_t>(m_time);
    return localtime_r(&t, &out) != nullptr;
}

bool CTime::GetGmtTm(std::tm& out) const
{
    std::time_t t = static_cast<std::time_t>(m_time);
    return gmtime_r(&t, &out) != nullptr;
}

namespace {
std::tm Local(int64_t seconds)
{
    std::tm tm{};
    std::time_t t = static_cast<std::time_t>(seconds);
    localtime_r(&t, &tm);
    return tm;
}

std::string FormatTm(const std::tm& tm, const char* format)
{
    char buf[256];
    size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}
} // namespace

int CTime::GetYear() const { return Local(m_time).tm_year + 1900; }
int CTime::GetMonth() const { return Local(m_time).tm_mon + 1; }
int CTime::GetDay() const { return Local(m_time).tm_mday; }
int CTime::GetHour() const { return Local(m_time).tm_hour; }
int CTime::GetMinute() const { return Local(m_time).tm_min; }
int CTime::GetSecond() const { return Local(m_time).tm_sec; }
int CTime::GetDayOfWeek() const { return Local(m_time).tm_wday + 1; }

std::string CTime::Format(const char* format) const { return FormatTm(Local(m_time), format); }

std::string CTime::FormatGmt(const char* format) const
{
    std::tm tm{};
    GetGmtTm(tm);
    return FormatTm(tm, format);
}
