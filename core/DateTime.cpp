#include "core/DateTime.h"

#include <cctype>
#include <cstdio>
#include <map>

namespace {

struct DateTables {
    std::map<std::string, int> months;
    std::map<std::string, int> zones; // hours from UT
};

const DateTables& Tables()
{
    static const DateTables tables{
        {{"Jan", 1}, {"Feb", 2}, {"Mar", 3}, {"Apr", 4}, {"May", 5}, {"Jun", 6},
         {"Jul", 7}, {"Aug", 8}, {"Sep", 9}, {"Oct", 10}, {"Nov", 11}, {"Dec", 12}},
        {{"UT", 0}, {"GMT", 0}, {"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5},
         {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}},
    };
    return tables;
}

// A reading position over the text, in the manner of sscanf: numbers skip leading blanks, and a
// failed read leaves the position where it was.
class Scanner {
public:
    explicit Scanner(const std::string& text) : m_text(text) {}

    bool AtEnd()
    {
        SkipBlanks();
        return m_pos >= m_text.size();
    }
    void SkipBlanks()
    {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
    }
    bool Char(char c)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    char Peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }
    // Up to `width` digits, at least one.
    bool Number(int width, int& value)
    {
        size_t save = m_pos;
        SkipBlanks();
        int digits = 0, v = 0;
        while (digits < width && std::isdigit(static_cast<unsigned char>(Peek()))) {
            v = v * 10 + (m_text[m_pos++] - '0');
            ++digits;
        }
        if (digits == 0) {
            m_pos = save;
            return false;
        }
        value = v;
        return true;
    }
    // Up to `width` characters that are not blanks.
    std::string Word(size_t width)
    {
        SkipBlanks();
        size_t start = m_pos;
        while (m_pos - start < width && m_pos < m_text.size()
               && !std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
        return m_text.substr(start, m_pos - start);
    }
    std::string Letters()
    {
        size_t start = m_pos;
        while (std::isalpha(static_cast<unsigned char>(Peek())))
            ++m_pos;
        return m_text.substr(start, m_pos - start);
    }
    // A fraction of a second (".25"), which no date here keeps.
    void SkipFraction()
    {
        if (Peek() == '.' && m_pos + 1 < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos + 1]))) {
            ++m_pos;
            while (std::isdigit(static_cast<unsigned char>(Peek())))
                ++m_pos;
        }
    }

private:
    const std::string& m_text;
    size_t m_pos = 0;
};

// Offset from UT in minutes of a numeric zone: a sign, two digits of hours and, after an optional
// colon, two of minutes ("+0530", "-09:30", "+05"). Anything else is UT.
int NumericZoneMinutes(const std::string& zone)
{
    if (zone.empty() || (zone[0] != '+' && zone[0] != '-'))
        return 0;
    Scanner in(zone);
    in.Char(zone[0]);
    int hours = 0, minutes = 0;
    if (!in.Number(2, hours))
        return 0;
    in.Char(':');
    in.Number(2, minutes);
    int offset = hours * 60 + minutes;
    return zone[0] == '-' ? -offset : offset;
}

// Days from 1 January 1970 to the first of the month (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, unsigned m)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Fields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int zoneMinutes = 0;
};

CTime InvalidDate()
{
    return CTime(2000, 1, 1, 0, 0, 0);
}

// The instant the fields name: the calendar fields minus the zone offset, taken as UT. A day past the
// month's end and hours or minutes pushed over by the offset carry into the neighbouring days.
CTime ToTime(const Fields& f)
{
    const int64_t seconds = (DaysFromCivil(f.year, static_cast<unsigned>(f.month)) + f.day - 1) * 86400
                            + int64_t(f.hour) * 3600 + int64_t(f.minute) * 60 + f.second
                            - int64_t(f.zoneMinutes) * 60;
    constexpr int64_t kEndOf3000 = 32535215999; // 3000-12-31 23:59:59 UT
    if (seconds < 0 || seconds > kEndOf3000)
        return CTime::GetCurrentTime();
    return CTime(seconds);
}

} // namespace

void InitDateTables()
{
    Tables();
}

CTime ParseRfc822DateTime(const std::string& text)
{
    const DateTables& tables = Tables();
    Fields f;
    std::string monthName, zone;
    Scanner in(text);
    in.SkipBlanks();
    if (std::isalpha(static_cast<unsigned char>(in.Peek()))) { // weekday, ignored
        in.Letters();
        in.Char(',');
    }
    if (in.Number(2, f.day)) {
        monthName = in.Word(3);
        if (in.Number(4, f.year) && in.Number(2, f.hour) && in.Char(':') && in.Number(2, f.minute)) {
            if (in.Char(':') && in.Number(2, f.second))
                in.SkipFraction();
            zone = in.Word(6);
        }
    }

    auto month = tables.months.find(monthName);
    f.month = month == tables.months.end() ? 0 : month->second;
    auto named = tables.zones.find(zone);
    f.zoneMinutes = named != tables.zones.end() ? named->second * 60 : NumericZoneMinutes(zone);

    if (f.day < 1 || f.day > 31 || f.month < 1 || f.month > 12 || f.year < 1970 || f.year > 2499)
        return InvalidDate();
    return ToTime(f);
}

CTime ParseW3CDateTime(const std::string& text)
{
    Fields f;
    std::string zone;
    Scanner in(text);
    bool endsEarly = false; // the text holds only a year, or a year and a month
    if (in.Number(4, f.year)) {
        if (!in.Char('-')) {
            endsEarly = in.AtEnd();
        } else if (!in.Number(2, f.month)) {
            // no month after the dash: an invalid date
        } else if (!in.Char('-')) {
            endsEarly = in.AtEnd();
        } else if (in.Number(2, f.day) && in.Char('T') && in.Number(2, f.hour) && in.Char(':')
                   && in.Number(2, f.minute)) {
            if (in.Char(':') && in.Number(2, f.second))
                in.SkipFraction();
            zone = in.Word(6);
        }
    }
    if (endsEarly) {
        f.month = f.month ? f.month : 1;
        f.day = 1;
    }
    f.zoneMinutes = zone == "Z" ? 0 : NumericZoneMinutes(zone);

    if (f.day < 1 || f.day > 31 || f.month < 1 || f.month > 12 || f.year < 1901 || f.year > 2499)
        return InvalidDate();
    return ToTime(f);
}

std::string FormatRfc1123DateTime(const CTime& time)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    if (!time.GetGmtTm(tm))
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday % 7], tm.tm_mday,
                  months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}
