#include "core/DateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

int64_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    std::tm tm = CalendarTm(year, month, day, hour, minute, second);
    return static_cast<int64_t>(timegm(&tm));
}

// Midnight of 1 January 2000 in the test's zone (UTC+1 in winter): the invalid-date result.
constexpr int64_t kInvalid = 946681200;

class DateTimeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
        InitDateTables();
    }
};

struct Case {
    const char* text;
    int64_t expected;
};

} // namespace

TEST_F(DateTimeTest, Rfc822)
{
    const Case cases[] = {
        {"Sat, 07 Sep 2002 00:00:01 GMT", Utc(2002, 9, 7, 0, 0, 1)},
        {"Sat, 07 Sep 2002 00:00:01 UT", Utc(2002, 9, 7, 0, 0, 1)},
        {"Sat, 07 Sep 2002 00:00:01 EST", Utc(2002, 9, 7, 5, 0, 1)},
        {"Sat, 07 Sep 2002 00:00:01 EDT", Utc(2002, 9, 7, 4, 0, 1)},
        {"Sat, 07 Sep 2002 00:00:01 PST", Utc(2002, 9, 7, 8, 0, 1)},
        {"Sat, 07 Sep 2002 00:00:01 MDT", Utc(2002, 9, 7, 6, 0, 1)},
        {"Sat, 07 Sep 2002 00:00:01 -0500", Utc(2002, 9, 7, 5, 0, 1)},
        {"Sat, 07 Sep 2002 12:00:00 +0530", Utc(2002, 9, 7, 6, 30, 0)},
        {"Sat, 07 Sep 2002 12:00:00 +0930", Utc(2002, 9, 7, 2, 30, 0)},
        {"Sat, 07 Sep 2002 12:00:00 -0930", Utc(2002, 9, 7, 21, 30, 0)},
        {"Sat, 07 Sep 2002 12:00:00 +05:30", Utc(2002, 9, 7, 6, 30, 0)},
        {"Sat, 07 Sep 2002 00:00:01.75 GMT", Utc(2002, 9, 7, 0, 0, 1)}, // fraction dropped
        {"Sat, 07 Sep 2002 00:00:01.75 +0100", Utc(2002, 9, 6, 23, 0, 1)},
        {"07 Sep 2002 00:00:01 GMT", Utc(2002, 9, 7, 0, 0, 1)},          // no weekday
        {"7 Sep 2002 10:00:00 EST", Utc(2002, 9, 7, 15, 0, 0)},
        {"Sat, 07 Sep 2002 10:15 EST", Utc(2002, 9, 7, 15, 15, 0)},      // no seconds
        {"Sat, 07 Sep 2002", Utc(2002, 9, 7)},                           // date alone: midnight UT
        {"Sat, 07 Sep 2002 00:00:01", Utc(2002, 9, 7, 0, 0, 1)},         // no zone: UT
        {"Sat, 07 Sep 2002 00:00:01 XYZ", Utc(2002, 9, 7, 0, 0, 1)},     // unknown zone: UT
        {"Sat, 07 Sep 2002 00:00:01 Z", Utc(2002, 9, 7, 0, 0, 1)},       // no military zones
        {"Sat, 07 Sep 2002 00:00:01 A", Utc(2002, 9, 7, 0, 0, 1)},
        {"Mon, 28 Feb 2005 23:30:00 -0100", Utc(2005, 3, 1, 0, 30, 0)},  // carries into the next day
        {"Thu, 31 Feb 2005 00:00:00 GMT", Utc(2005, 3, 3)},              // day checked against 1-31 only
        {"Sat, 07 Sep 02 00:00:01 GMT", kInvalid},                       // two-digit year
        {"Sat, 07 Sept 2002 00:00:01 GMT", kInvalid},
        {"Sat, 07 sep 2002 00:00:01 GMT", kInvalid},                     // month names are case-sensitive
        {"Sat, 32 Sep 2002 00:00:01 GMT", kInvalid},
        {"Sat, 00 Sep 2002 00:00:01 GMT", kInvalid},
        {"Sat, 07 Sep 1969 00:00:01 GMT", kInvalid},
        {"Sat, 07 Sep 2500 00:00:01 GMT", kInvalid},
        {"", kInvalid},
        {"garbage", kInvalid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseRfc822DateTime(c.text).GetTime(), c.expected) << c.text;
}

TEST_F(DateTimeTest, W3C)
{
    const Case cases[] = {
        {"2003-12-13T18:30:02Z", Utc(2003, 12, 13, 18, 30, 2)},
        {"2003-12-13T18:30:02-05:00", Utc(2003, 12, 13, 23, 30, 2)},
        {"2003-12-13T18:30:02+01:00", Utc(2003, 12, 13, 17, 30, 2)},
        {"2003-12-13T18:30:02+05:30", Utc(2003, 12, 13, 13, 0, 2)},
        {"2003-12-13T18:30:02-09:30", Utc(2003, 12, 14, 4, 0, 2)},
        {"2003-12-13T18:30:02+0530", Utc(2003, 12, 13, 13, 0, 2)},
        {"2003-12-13T18:30:02.25Z", Utc(2003, 12, 13, 18, 30, 2)},       // fraction dropped
        {"2003-12-13T18:30:02.123456-05:00", Utc(2003, 12, 13, 23, 30, 2)},
        {"2003-12-13T18:30-05:00", Utc(2003, 12, 13, 23, 30, 0)},         // no seconds
        {"2003-12-13T18:30:02", Utc(2003, 12, 13, 18, 30, 2)},            // no zone: UT
        {"2003-12-13", Utc(2003, 12, 13)},
        {"2003-12", Utc(2003, 12, 1)},
        {"2003", Utc(2003, 1, 1)},
        {"2005-02-31T00:00:00Z", Utc(2005, 3, 3)},
        {"2003-13-01", kInvalid},
        {"2003-12-32", kInvalid},
        {"2003-", kInvalid},
        {"2003x", kInvalid},
        {"1900-06-01", kInvalid},
        {"2500-01-01", kInvalid},
        {"Sat, 07 Sep 2002", kInvalid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseW3CDateTime(c.text).GetTime(), c.expected) << c.text;
}

TEST_F(DateTimeTest, BeforeTheEpochGivesTheCurrentTime)
{
    for (const CTime& t : {ParseW3CDateTime("1950-06-01T00:00:00Z"),
                           ParseRfc822DateTime("Thu, 01 Jan 1970 00:30:00 +0100")}) {
        EXPECT_LE(std::llabs(t.GetTime() - CTime::GetCurrentTime().GetTime()), 5);
    }
}

TEST_F(DateTimeTest, Rfc1123RoundTrip)
{
    EXPECT_EQ(FormatRfc1123DateTime(CTime(Utc(2002, 9, 7, 0, 0, 1))), "Sat, 07 Sep 2002 00:00:01 GMT");
    EXPECT_EQ(FormatRfc1123DateTime(CTime(Utc(2003, 12, 13, 23, 30, 2))), "Sat, 13 Dec 2003 23:30:02 GMT");
    const CTime summer(Utc(2024, 7, 1, 22, 5, 9)); // local date is already 2 July
    EXPECT_EQ(ParseRfc822DateTime(FormatRfc1123DateTime(summer)), summer);
}
