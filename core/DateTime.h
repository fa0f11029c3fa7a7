// Dates of channel documents: RFC 822 dates (RSS 2.0), W3C date-times (RSS 1.0, Atom) and the
// RFC 1123 form written to OPML files. Safe on any thread once InitDateTables has run.
#pragma once

#include "platform/Time.h"

#include <string>

// Fills the month and zone tables; start-up calls it once before any parsing (later calls do nothing).
void InitDateTables();

// "Sat, 07 Sep 2002 00:00:01 GMT" (weekday optional, seconds optional, fractions ignored; zone a name
// of RFC 822 or +hhmm / -hhmm). An invalid date (day outside 1-31, unknown month, year outside
// 1970-2499) gives midnight of 1 January 2000, local time; an instant before 1970 gives the current time.
CTime ParseRfc822DateTime(const std::string& text);

// "2003-12-13T18:30:02.25-05:00" and its shorter forms (date alone is midnight UT, year or year and
// month alone the first day, seconds optional; zone Z, +hh:mm or +hhmm). Invalid dates (year outside
// 1901-2499) give midnight of 1 January 2000, local time; an instant before 1970 the current time.
CTime ParseW3CDateTime(const std::string& text);

// "Sat, 07 Sep 2002 00:00:01 GMT": the time in UT with English day and month names.
std::string FormatRfc1123DateTime(const CTime& time);
