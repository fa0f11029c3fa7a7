// ASCII text: letter case (only A-Z and a-z change; other bytes, UTF-8 sequences included, stay),
// hexadecimal digits, and the stop that ends a sentence.
#pragma once

#include <string>

inline std::string ToLowerASCII(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The value of a hexadecimal digit (either letter case); -1 for any other character.
inline int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text ended as a sentence: a full stop after it, unless it already ends with a stop ('.', '!'
// or '?'), as a message that closes with another text's own sentence does.
inline std::string EndSentence(std::string text)
{
    if (text.empty() || (text.back() != '.' && text.back() != '!' && text.back() != '?'))
        text += '.';
    return text;
}
