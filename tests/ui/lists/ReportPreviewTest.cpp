// The wrapped preview under a list row: how its text breaks into lines, how many lines its row makes
// room for at a width, and how tall that is. Text is measured at 10 pixels a byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/lists/ReportPreview.h"

namespace {

int TenPerByte(const std::string& line) { return 10 * static_cast<int>(line.size()); }

// `count` words "abcd" with one blank between them.
std::string Words(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += i ? " abcd" : "abcd";
    return text;
}

} // namespace

TEST(ReportPreviewTest, TextBreaksBetweenWordsAndAtItsOwnLineBreaks)
{
    struct Case {
        const char* text;
        int width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"one two three", 70, {"one two", "three"}},       // "one two" is exactly as wide as the room
        {"one two three", 69, {"one", "two", "three"}},
        {"one two three", 500, {"one two three"}},
        {"no room   at all", 40, {"no", "room", "at", "all"}}, // the blanks at a break go with it
        {"first\r\nsecond\nthird", 500, {"first", "second", "third"}},
        {"a\n\nb", 500, {"a", "", "b"}},
        // A word wider than the room keeps a line of its own.
        {"see /a/very/long/path/of/the/file here", 100, {"see", "/a/very/long/path/of/the/file", "here"}},
        {"name&amp; & co", 500, {"name&amp; & co"}}, // no mnemonics
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WrapPreviewText(c.text, c.width, TenPerByte), c.lines);
    }
}

TEST(ReportPreviewTest, ALongTextShowsItsFirstTwelveLines)
{
    struct Case {
        const char* name;
        std::string text;
        int width;
        int lines;
    };
    std::string manyLines;
    for (int i = 0; i < 20; ++i)
        manyLines += "a\n";
    const Case cases[] = {
        {"empty", "", 100, 0},
        {"no room", "abcd", 0, 0},
        {"less than no room", "abcd", -5, 0},
        {"one line", "abcd", 100, 1},
        // Two words a line at 100 pixels.
        {"twelve lines", Words(24), 100, 12},
        {"past twelve lines", Words(25), 100, 12},
        {"a word a line", Words(12), 50, 12},
        {"a word a line, past twelve", Words(13), 50, 12},
        {"short lines past the cap", manyLines, 100, 12},
        {"three lines", Words(5), 100, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WrappedPreviewLineCount(c.text, c.width, TenPerByte), c.lines);
    }

    // A huge text is measured only as far as its twelve lines, and they are its first words.
    int measured = 0;
    const std::string huge = Words(20000);
    const auto counting = [&](const std::string& line) {
        ++measured;
        return TenPerByte(line);
    };
    EXPECT_EQ(WrappedPreviewLineCount(huge, 100, counting), 12);
    EXPECT_LT(measured, 100);
    const std::vector<std::string> lines = WrapPreviewText(huge, 100, TenPerByte, REPORT_PREVIEW_MAX_LINES);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines.front(), Words(2));
    EXPECT_EQ(lines.back(), Words(2));
}

TEST(ReportPreviewTest, ThePreviewTakesItsLinesOfBlankHeightAndTheIndentAboveAndBelow)
{
    const SReportPreviewIndent indent{.left = 10, .top = 3, .right = 7, .bottom = 2};
    EXPECT_EQ(WrappedPreviewHeight("text", 4, 15, indent), 4 * 15 + 3 + 2);
    EXPECT_EQ(WrappedPreviewHeight("text", 0, 15, indent), 3 + 2) << "a text with no lines keeps the indent";
    EXPECT_EQ(WrappedPreviewHeight("", 0, 15, indent), 0) << "no text, no preview";
    // The room for the text: the cell less the row's indent and the preview's indents.
    EXPECT_EQ(WrappedPreviewTextWidth(200, 18, indent), 200 - 18 - 10 - 7);
}
