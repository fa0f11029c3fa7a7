#include "core/SizeFormatter.h"

#include <cmath>
#include <cstdio>

#include "core/ResourceStrings.h"

CSizeFormatter::CSizeFormatter()
{
    // Bytes first, then each larger unit.
    for (size_t i = 0; i < m_formats.size(); ++i)
        m_formats[i] = LoadResourceString(IDS_SIZE_BYTES - static_cast<unsigned>(i));
}

std::string CSizeFormatter::FormatSize(double value) const
{
    if (!(value >= 0)) // negative, or not a number
        return "?";
    for (size_t i = 0; i < m_formats.size(); ++i) {
        // Petabytes take whatever is left, however large.
        if (std::fabs(value) < 1000 || i + 1 == m_formats.size()) {
            char text[512]; // room for any double in "%.2f"
            std::snprintf(text, sizeof text, m_formats[i].c_str(), value);
            return text;
        }
        value *= 0.0009765625; // 1/1024
    }
    return "?";
}

std::string CSizeFormatter::FormatRate(double value) const
{
    return FormatSize(value) + "/s";
}
