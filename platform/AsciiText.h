// Letter case of ASCII text: only A-Z and a-z change; other bytes (UTF-8 sequences included) stay.
#pragma once

#include <string>

inline std::string ToLowerASCII(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}
