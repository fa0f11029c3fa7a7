/*
 * Checks conversion between UTF-8 and wide strings that hold UTF-16 units, strict UTF-8
 * validation, and the trimming and finding of blanks and controls. The cases sit in tables that a
 * loop runs through, and a failure prints the row's name. The functions treat broken input
 * differently: conversion puts U+FFFD in its place, validation refuses the whole text, and
 * trimming leaves the bytes alone.
 */
#include "platform/WideText.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    std::string utf8;
    std::wstring wide;
};

TEST(WideText, ValidTextRoundTrips)
{
    // A character above U+FFFF becomes a surrogate pair. For U+1F600, subtracting 0x10000 leaves
    // 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
    const Case cases[] = {
        {"ascii", "item-4242", L"item-4242"},
        {"accents", "Caf\xC3\xA9 cr\xC3\xA8me", L"Caf\u00E9 cr\u00E8me"},
        {"cjk", "\xE6\x9D\xB1\xE4\xBA\xAC", L"\u6771\u4EAC"},
        {"four bytes", "a\xF0\x9F\x98\x80z", {L'a', 0xD83D, 0xDE00, L'z'}},
        {"highest", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
        {"empty", "", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.name;
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8) << c.name;
    }
}

TEST(WideText, InvalidInputBecomesReplacementCharacter)
{
    // A sequence that starts well but is cut short gives one U+FFFD: E6 9D becomes one, and a
    // following b survives. Where the second byte can never follow the lead, each byte gives its
    // own, so E0 80 80 becomes three and F4 90 80 80 four.
    const Case cases[] = {
        {"lone continuation", "a\x80z", L"a\uFFFDz"},
        {"truncated at end", "a\xE6\x9D", L"a\uFFFD"},
        {"truncated before ascii", "\xF0\x9F" "b", L"\uFFFDb"},
        {"overlong", "\xC0\x80", L"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"above range", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"bad lead", "\xFF", L"\uFFFD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.name;

    // Lone surrogates and values beyond Unicode; a character above U+FFFF given whole is accepted.
    const std::wstring bad{0xD800, L'a', 0xDC00, 0x110000};
    // The literal is split around the a because a hex escape takes every hex digit that follows
    // it, and a is one.
    EXPECT_EQ(WideToUtf8(bad), "\xEF\xBF\xBD" "a" "\xEF\xBF\xBD\xEF\xBF\xBD");
    // Where wchar_t has 32 bits this literal is a single unit, and it gives the same four bytes as
    // the surrogate pair in the round trip.
    EXPECT_EQ(WideToUtf8(L"\U0001F600"), "\xF0\x9F\x98\x80");
}

// Strict UTF-8 only: what the conversion above turns into replacement characters is refused whole.
TEST(WideText, ValidUtf8IsStrict)
{
    // Several rows sit right at a limit: F4 8F BF BF is U+10FFFF and F4 90 80 80 the value after
    // it, while F0 8F BF BF spells U+FFFF in four bytes although three are enough. A written-out
    // U+FFFD is valid, so looking for that character after a conversion could not replace this
    // check. The text with a NUL needs its explicit length, or it would end after the a.
    const struct {
        const char* name;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"empty", "", true},
        {"ascii with NUL", std::string("a\0b", 3), true},
        {"two, three and four bytes", "\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x98\x80", true},
        {"highest character", "\xF4\x8F\xBF\xBF", true},
        {"a replacement character written out", "\xEF\xBF\xBD", true},
        {"above U+10FFFF", "x=\xF4\x90\x80\x80", false},
        {"lead byte past F4", "\xF5\x80\x80\x80", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"overlong two bytes", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
        {"lone continuation", "a\x80", false},
        {"cut short at the end", "a\xF0\x9F\x98", false},
        {"cut short by ascii", "\xF0\x9F\x98" "A", false},
        {"Latin-1", "caf\xE9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.name;
}

} // namespace

// Blanks and control characters, ASCII and Unicode, go from the ends of a text; those inside are
// found; a broken sequence and the joiners some scripts need are neither.
TEST(WideText, BlanksAndControlsAroundAndInside)
{
    // Characters are judged whole, not byte by byte: C2 A0 is a no-break space and goes, but a
    // lone A0 stays and also shields the blank behind it. Neighbours differ as well: E2 80 8B is
    // trimmed, while the joiners E2 80 8C and E2 80 8D are kept.
    const struct {
        const char* name;
        std::string text;
        std::string trimmed;
        bool inside; // after the trim, a blank or control is still held
    } cases[] = {
        {"none", "a b", "a b", true},
        {"ascii around", " \t\r\n\v\fab\x01\x7F", "ab", false},
        {"no-break space, next line, em quad around", "\xC2\xA0\xC2\x85" "ab\xE2\x80\x81", "ab", false},
        {"ideographic space, zero width space, byte order mark", "\xE3\x80\x80\xE2\x80\x8B" "ab\xEF\xBB\xBF", "ab", false},
        {"a C1 control inside", "a\xC2\x9B" "b", "a\xC2\x9B" "b", true},
        {"line separator inside", "a\xE2\x80\xA8" "b", "a\xE2\x80\xA8" "b", true},
        {"narrow no-break space inside", "a\xE2\x80\xAF" "b", "a\xE2\x80\xAF" "b", true},
        {"joiners are no blanks", "\xE2\x80\x8D" "a\xE2\x80\x8C", "\xE2\x80\x8D" "a\xE2\x80\x8C", false},
        {"letters that are no blanks", "\xC2\xA1\xC3\xA9\xE2\x80\x90", "\xC2\xA1\xC3\xA9\xE2\x80\x90", false},
        {"a broken sequence at the end stays", " a\xC2", "a\xC2", false},
        {"a lone continuation byte at the start stays", "\xA0 a", "\xA0 a", true},
        {"only blanks", " \xC2\xA0\t", "", false},
        {"empty", "", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimBlanksAndControls(c.text), c.trimmed) << c.name;
        // The search runs on the expected trimmed text, so blanks at the ends do not count and a
        // wrong trim cannot hide or cause a failure here.
        EXPECT_EQ(HoldsBlankOrControl(c.trimmed), c.inside) << c.name;
    }
}
