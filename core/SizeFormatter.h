// Short texts of byte counts and transfer rates with their unit, for the download and library lists.
#pragma once

#include <array>
#include <string>

class CSizeFormatter {
public:
    CSizeFormatter();

    // The largest unit, in steps of 1024, under which the number stays below 1000 ("999 Bytes",
    // "0.98 Kb", "1.46 Mb"... up to petabytes); a negative count gives "?".
    std::string FormatSize(double value) const;
    // FormatSize followed by "/s".
    std::string FormatRate(double value) const;

private:
    std::array<std::string, 6> m_formats; // Bytes, Kb, Mb, Gb, Tb, Pb
};
