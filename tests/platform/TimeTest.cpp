#include "platform/Time.h"

#include <ctime>

#include <gtest/gtest.h>

#include "support/ScopedTimeZone.h"

namespace {

int64_t ByMktime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm = CalendarTm(year, month, day, hour, minute, second);
    return static_cast<int64_t>(std::mktime(&tm));
}

} // namespace

TEST(TimeTest, LocalFieldsGiveTheInstantTheSystemGivesAcrossAYearOfDaylightSaving)
{
    const quillet::test::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // Every hour of 2025 and of a leap year, and the instants around both changes of 2025.
    for (int year : {2025, 2024})
        for (int month = 1; month <= 12; ++month)
            for (int day = 1; day <= 31; ++day)
                for (int hour = 0; hour < 24; ++hour) {
                    const int64_t expected = ByMktime(year, month, day, hour, 17, 5);
                    EXPECT_EQ(CTime(year, month, day, hour, 17, 5).GetTime(), expected)
                        << year << "-" << month << "-" << day << " " << hour << ":17:05";
                }
    // The hour the spring change skips ends after it, as the system has it; the hour the autumn
    // change repeats gives one of its two instants, shown again as the same local time.
    const CTime skipped(2025, 3, 30, 2, 30, 0);
    EXPECT_EQ(skipped.GetTime(), ByMktime(2025, 3, 30, 2, 30, 0));
    EXPECT_EQ(skipped.GetHour(), 3);
    const CTime repeated(2025, 10, 26, 2, 30, 0);
    EXPECT_EQ(repeated.GetHour(), 2);
    EXPECT_EQ(repeated.GetMinute(), 30);
    // Out-of-range fields roll over as the calendar does.
    EXPECT_EQ(CTime(2025, 1, 32, 0, 0, 0).GetTime(), CTime(2025, 2, 1, 0, 0, 0).GetTime());
    EXPECT_EQ(CTime(2025, 13, 1, 0, 0, 0).GetTime(), CTime(2026, 1, 1, 0, 0, 0).GetTime());
}
