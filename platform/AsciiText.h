// ASCII text: letter case (only A-Z and a-z change; other bytes, UTF-8 sequences included, stay),
// blanks, hexadecimal digits, and the stop that ends a sentence.
#pragma once

#include <string>
#include <string_view>

inline std::string ToLowerASCII(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Whether `text` begins with `prefix`, the letter case of A-Z aside.
inline bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

// The blanks: space, tab, line feed, carriage return, vertical tab and form feed (whatever the locale).
inline bool IsAsciiBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The text without the blanks at its ends.
inline std::string TrimBlanks(std::string_view text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && IsAsciiBlank(text[begin]))
        ++begin;
    while (end > begin && IsAsciiBlank(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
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
