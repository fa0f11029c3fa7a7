// Class, interface and category identifiers of the component layer: 128-bit values written as
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hexadecimal in the registry file).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct QYGUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    friend bool operator==(const QYGUID& a, const QYGUID& b)
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return false;
        return true;
    }
    friend bool operator!=(const QYGUID& a, const QYGUID& b) { return !(a == b); }
};

// "{80DDEB31-C5BA-429D-AFA9-0CD78F3680B0}".
std::string QYGuidToString(const QYGUID& guid);
// Parses the braced form (either case); false, leaving `guid` alone, for anything else.
bool QYGuidFromString(std::string_view text, QYGUID& guid);
