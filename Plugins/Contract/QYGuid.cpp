/*
 * Converts identifiers between QYGUID and their braced text. Both directions put the most
 * significant digits first, so text written by one is read back by the other to the same value.
 */
#include "Plugins/Contract/QYGuid.h"

#include <cstdio>

#include "platform/AsciiText.h"

std::string QYGuidToString(const QYGUID& g)
{
    // The text has 38 characters and a terminating zero, 39 in all.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

bool QYGuidFromString(std::string_view text, QYGUID& guid)
{
    // {8-4-4-4-12}
    if (text.size() != 38 || text.front() != '{' || text.back() != '}')
        return false;
    std::string_view body = text.substr(1, 36);
    std::uint8_t bytes[16];
    int n = 0;
    for (size_t i = 0; i < body.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (body[i] != '-')
                return false;
            ++i;
            continue;
        }
        // The groups have 8, 4, 4, 4 and 12 digits, all even, so pairs end exactly at a dash or at
        // 36 and i + 1 is at most 35.
        int hi = HexDigitValue(body[i]), lo = HexDigitValue(body[i + 1]);
        if (hi < 0 || lo < 0 || n >= 16)
            return false;
        bytes[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    if (n != 16)
        return false;
    // Shifts make the result independent of the machine's byte order: 80, DD, EB, 31 give
    // 0x80DDEB31.
    guid.Data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) | bytes[3];
    guid.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = bytes[8 + i];
    return true;
}
