/*
 * Checks the texts for sizes and rates: a unit gives way to the next at 1000, though the division
 * is by 1024, so 1000 bytes read as 0.98 Kb.
 */
#include "core/SizeFormatter.h"

#include <gtest/gtest.h>

TEST(SizeFormatterTest, SizesAcrossUnitBoundaries)
{
    const double K = 1024, M = K * K, G = M * K, T = G * K, P = T * K;
    // Bytes are shown whole and larger units with two decimals: 1536000 / 1024 / 1024 is 1.4648,
    // shown as 1.46 Mb. Negative sizes give a question mark.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0, "0 Bytes"},
        {999, "999 Bytes"},
        {999.4, "999 Bytes"},
        {1000, "0.98 Kb"},
        {1024, "1.00 Kb"},
        {999 * K, "999.00 Kb"},
        {1000 * K, "0.98 Mb"},
        {1536000, "1.46 Mb"},
        {1000 * M, "0.98 Gb"},
        {1.5 * G, "1.50 Gb"},
        {1000 * G, "0.98 Tb"},
        {1000 * T, "0.98 Pb"},
        {999 * P, "999.00 Pb"},
        {5000 * P, "5000.00 Pb"}, // nothing above petabytes
        {-1, "?"},
        {-0.5, "?"},
    };
    CSizeFormatter formatter;
    for (const Case& c : cases)
        EXPECT_EQ(formatter.FormatSize(c.value), c.text) << c.value;
}

TEST(SizeFormatterTest, Rates)
{
    CSizeFormatter formatter;
    EXPECT_EQ(formatter.FormatRate(2048), "2.00 Kb/s");
    EXPECT_EQ(formatter.FormatRate(0), "0 Bytes/s");
    // The suffix stays even when the size is unknown.
    EXPECT_EQ(formatter.FormatRate(-3), "?/s");
}
