// ASCII text helpers: only ASCII letters and blanks count, whatever the bytes around them.
#include "platform/AsciiText.h"

#include <gtest/gtest.h>

TEST(AsciiText, TrimBlanksTakesTheSixAsciiBlanksOnly)
{
    const std::pair<std::string, std::string> cases[] = {
        {" \t\r\n\v\fx y\f\v\n\r\t ", "x y"},
        {"", ""},
        {" \t ", ""},
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"}, // a non-breaking space is no ASCII blank
        {"\xA0x\xA0", "\xA0x\xA0"},                 // nor a lone byte that is one in Latin-1
        {std::string("\0x\0", 3), std::string("\0x\0", 3)},
    };
    for (const auto& [text, trimmed] : cases)
        EXPECT_EQ(TrimBlanks(text), trimmed) << text;
}

TEST(AsciiText, StartsWithNoCaseComparesAsciiLettersBlindToCase)
{
    const struct {
        const char* text;
        const char* prefix;
        bool starts;
    } cases[] = {
        {"HTTP://x", "http://", true},  {"http://x", "HTTP://", true}, {"http", "http://", false},
        {"x", "", true},                {"", "", true},                {"\xC3\x89t\xC3\xA9", "\xC3\xA9", false},
        {"Content-Type: a", "content-type:", true}, {"[x", "{x", false}, // '[' and '{' are no letters
    };
    for (const auto& c : cases)
        EXPECT_EQ(StartsWithNoCase(c.text, c.prefix), c.starts) << c.text << " / " << c.prefix;
}
