#include "platform/Time.h"

#include <chrono>

CTime::CTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    m_time = (t == static_cast<std::time_t>(-1)) ? 0 : static_cast<int64_t>(t);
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
