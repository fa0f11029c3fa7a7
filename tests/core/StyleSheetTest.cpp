/*
 * Writes small style sheets, reads them through the style getters and compares the results as one
 * Style value. Sheet builds the XML and Read gathers the getters' answers, while kDefaults is what
 * must come out when a file or its elements are missing. The later tests go through LoadStyleSheet
 * with files in a temporary folder, and the last one follows the header's page address.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "core/StyleSheet.h"
#include "support/TestEnvironment.h"

namespace {

struct Style {
    bool visible;
    int height, theme, commandBars, tabColor;
    bool operator==(const Style&) const = default;
};

// Lets a failed comparison print the values by name.
std::ostream& operator<<(std::ostream& out, const Style& s)
{
    return out << "{visible " << s.visible << ", height " << s.height << ", theme " << s.theme << ", bars "
               << s.commandBars << ", tabs " << s.tabColor << "}";
}

Style Read(const CXMLDoc& doc)
{
    // The order must match the members of Style. Four of them are plain integers, so a swap would
    // compile and only show as wrong values.
    return {GetStyleHeaderVisible(doc), GetStyleHeaderHeight(doc), GetStyleTheme(doc), GetStyleCommandBarsStyle(doc),
            GetStyleTabColorStyle(doc)};
}

const Style kDefaults{false, 0, STYLE_THEME_AUTO, STYLE_COMMANDBARS_OFFICE2003, STYLE_TABCOLOR_OFFICE2003};

// The header text goes in as raw attributes, so a case can leave out the height or the visibility;
// the other three become element text.
std::string Sheet(const std::string& header, const std::string& theme, const std::string& bars, const std::string& tabs)
{
    return "<style><layout><headerControl " + header + "/></layout><controlStyles><system><theme>" + theme +
           "</theme></system><commandBars><style>" + bars + "</style></commandBars><tabControl><colorStyle>" + tabs +
           "</colorStyle></tabControl></controlStyles></style>";
}

} // namespace

// Keywords are matched with their case: "TRUE" and "1" do not make the header visible, and "blue"
// falls back to the automatic theme, 4. White space around an element's text is dropped, so "
// \n\tBlue  " is still 1. "Unknown" is a theme keyword of its own, 0, and not the fallback.
TEST(StyleSheet, ReadsValuesAndKeywords)
{
    // A height is read from the start of the text for as long as it is a number: "25px" gives 25
    // and "+12" gives 12. "px25", " 25" and "- 7" give 0, so white space is not skipped here. The
    // last case has another root name, and nothing below it is read.
    const struct {
        std::string xml;
        Style expected;
    } cases[] = {
        {Sheet(R"(visible="true" height="25")", "Blue", "OfficeXP", "VisualStudio"), {true, 25, 1, 1, 2}},
        {Sheet(R"(visible="TRUE" height="25px")", " \n\tBlue  ", "Office2000", "Default"), {false, 25, 1, 0, 1}},
        {Sheet(R"(visible="1" height="-7")", "blue", "WinXP", "WinXP"), {false, -7, 4, 3, 8}},
        {Sheet(R"(height="px25")", "Unknown", "Whidbey", "Whidbey"), {false, 0, 0, 4, 16}},
        {Sheet(R"(height=" 25")", "Blue", "OfficeXP", "VisualStudio"), {false, 0, 1, 1, 2}},
        {Sheet(R"(height="+12")", "Blue", "OfficeXP", "VisualStudio"), {false, 12, 1, 1, 2}},
        {Sheet(R"(height="- 7")", "Blue", "OfficeXP", "VisualStudio"), {false, 0, 1, 1, 2}},
        {Sheet(R"(visible="true")", "Olive", "Custom", "Office2003"), {true, 0, 2, 5, 4}},
        {Sheet("", "Silver", "Office2003", "Office 2003"), {false, 0, 3, 2, 4}},
        {Sheet("", "Auto", "Metal", "Default"), {false, 0, 4, 2, 1}},
        {"<style><controlStyles><system><theme>Olive</theme></system></controlStyles></style>",
         {false, 0, 2, 2, 4}},
        {"<styles><layout><headerControl visible=\"true\" height=\"9\"/></layout></styles>", kDefaults},
    };
    for (const auto& c : cases) {
        CXMLDoc doc;
        doc.LoadXML(c.xml);
        EXPECT_EQ(Read(doc), c.expected) << c.xml;
    }
}

// The shipped file gives the defaults, as does a missing one; a broken one is an error and leaves
// an empty document that still reads as the defaults.
TEST(StyleSheet, LoadsInstalledMissingAndBrokenFiles)
{
    // One document serves all the loads, so each of them must also remove what the one before left
    // in it.
    CXMLDoc doc;
    LoadStyleSheet(doc);
    EXPECT_TRUE(doc.HasRoot()) << GetStyleSheetPath();
    EXPECT_EQ(Read(doc), kDefaults);

    quillet::test::TempDir dir;
    LoadStyleSheet(doc, (dir / "StyleSheet.xml").string());
    EXPECT_FALSE(doc.HasRoot());
    EXPECT_EQ(Read(doc), kDefaults);

    quillet::test::WriteFile(dir / "Custom.xml", Sheet(R"(visible="true" height="30")", "Silver", "WinXP", "Whidbey"));
    LoadStyleSheet(doc, (dir / "Custom.xml").string());
    EXPECT_EQ(Read(doc), (Style{true, 30, 3, 3, 16}));

    // The header element is never closed. It says visible, so anything kept from the half-read
    // file would differ from the defaults.
    quillet::test::WriteFile(dir / "Broken.xml", "<style><layout><headerControl visible=\"true\"></style>");
    EXPECT_THROW(LoadStyleSheet(doc, (dir / "Broken.xml").string()), CXMLDocException);
    EXPECT_FALSE(doc.HasRoot());
    EXPECT_EQ(Read(doc), kDefaults);
}

// A "StyleSheet.xml" in the current folder is never read.
TEST(StyleSheet, IgnoresTheCurrentFolder)
{
    quillet::test::TempDir dir;
    quillet::test::WriteFile(dir / "StyleSheet.xml", Sheet(R"(visible="true" height="40")", "Blue", "WinXP", "WinXP"));
    const auto previous = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back before the results are
    // checked.
    std::filesystem::current_path(dir.path());
    CXMLDoc doc;
    LoadStyleSheet(doc);
    std::filesystem::current_path(previous);
    EXPECT_NE(GetStyleSheetPath(), (dir / "StyleSheet.xml").string());
    // The file in the current folder would have given a visible header of height 40.
    EXPECT_EQ(Read(doc), kDefaults);
}

// The header's page: an address stands, a relative name lives beside the style sheet.
TEST(StyleSheet, HeaderPageIsTakenBesideTheStyleSheet)
{
    quillet::test::TempDir dir;
    // A name with a subfolder is joined to the style sheet's folder too. An absolute path, an
    // address with or without slashes and an empty value come back unchanged.
    const struct {
        std::string href, expected;
    } cases[] = {
        {"Header.html", (dir / "Header.html").string()},
        {"pages/h.html", (dir / "pages/h.html").string()},
        {"/opt/q/h.html", "/opt/q/h.html"},
        {"https://example.test/header", "https://example.test/header"},
        {"about:blank", "about:blank"},
        {"", ""},
    };
    for (const auto& c : cases) {
        quillet::test::WriteFile(dir / "StyleSheet.xml", "<style><layout><headerControl visible=\"true\" height=\"20\" href=\"" +
                                                            c.href + "\"/></layout></style>");
        CXMLDoc doc;
        LoadStyleSheet(doc, (dir / "StyleSheet.xml").string());
        EXPECT_EQ(GetStyleHeaderHref(doc), c.expected) << c.href;
    }
    // A document without a root has no page either.
    EXPECT_EQ(GetStyleHeaderHref(CXMLDoc()), "");
}
