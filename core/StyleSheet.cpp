/*
 * Reads the look of the main window out of an XML style sheet, with one small reader for each
 * setting. LoadStyleSheet fills the document first; the readers then look up their node through
 * FindNode and fall back to a default when it is absent. The settings held as element text share
 * KeywordCode, which maps a word to a number, while the header readers take attributes of one
 * common node.
 */
#include "core/StyleSheet.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "core/FileUtils.h"
#include "platform/ProgramData.h"

namespace {

constexpr const char* kHeaderPath = "/style/layout/headerControl";

// The first node of a path; null when the document is empty or has no such node.
CXMLNode FindNode(const CXMLDoc& doc, const char* path)
{
    // The root is tested before the search, so callers need only test the node they get, even for
    // an empty document.
    return doc.HasRoot() ? doc.SelectSingleNode(path, XPathNames::Exact) : CXMLNode();
}

// The element's text without white space at both ends, compared against the keyword table.
int KeywordCode(const CXMLDoc& doc, const char* path, std::initializer_list<std::pair<const char*, int>> table,
                int otherwise)
{
    CXMLNode node = FindNode(doc, path);
    if (!node)
        return otherwise;
    const std::string text = node.GetText();
    const char* blanks = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(blanks);
    // A line break, a blank, "Blue" and a blank give first 2 and last 5, so 4 characters are kept.
    // A text of blanks alone becomes "".
    const std::string word = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(blanks) - first + 1);
    // Upper and lower case count: "blue" does not match "Blue" and gives the default.
    for (const auto& [keyword, code] : table)
        if (word == keyword)
            return code;
    return otherwise;
}

} // namespace

std::string GetStyleSheetPath() { return GetProgramDataFile("StyleSheet.xml"); }

void LoadStyleSheet(CXMLDoc& doc, const std::string& path)
{
    // Assigned even when the file is missing, so nothing of an earlier sheet remains in the
    // document.
    doc = CXMLDoc(path);
    if (FileExists(path))
        doc.LoadLocal();
}

bool GetStyleHeaderVisible(const CXMLDoc& doc)
{
    CXMLNode node = FindNode(doc, kHeaderPath);
    return node && node.GetAttribute("visible") == "true";
}

int GetStyleHeaderHeight(const CXMLDoc& doc)
{
    CXMLNode node = FindNode(doc, kHeaderPath);
    if (!node)
        return 0;
    // The number must stand at the very start: a sign and digits, nothing (not even a blank) first.
    const std::string text = node.GetAttribute("height");
    // strtol would skip leading blanks by itself, so the first characters are tested here. A sign
    // with no digit behind it gives 0, while "-5" passes and gives -5.
    const size_t digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (digits >= text.size() || text[digits] < '0' || text[digits] > '9')
        return 0;
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    // A long may be wider than an int, so a number that strtol can read is still held to the range
    // of int: 3000000000 gives 2147483647.
    if (errno == ERANGE || value > INT_MAX || value < INT_MIN)
        return value < 0 ? INT_MIN : INT_MAX;
    return static_cast<int>(value);
}

std::string GetStyleHeaderHref(const CXMLDoc& doc)
{
    CXMLNode node = FindNode(doc, kHeaderPath);
    std::string href = node ? node.GetAttribute("href") : std::string();
    const bool hasScheme = href.find("://") != std::string::npos || href.rfind("about:", 0) == 0;
    if (href.empty() || hasScheme || href[0] == '/')
        return href;
    // With the sheet at /opt/app/StyleSheet.xml, "top.html" becomes /opt/app/top.html.
    return (std::filesystem::path(doc.GetPath()).parent_path() / href).string();
}

int GetStyleTheme(const CXMLDoc& doc)
{
    return KeywordCode(doc, "/style/controlStyles/system/theme",
                       {{"Unknown", STYLE_THEME_UNKNOWN},
                        {"Blue", STYLE_THEME_BLUE},
                        {"Olive", STYLE_THEME_OLIVE},
                        {"Silver", STYLE_THEME_SILVER},
                        {"Auto", STYLE_THEME_AUTO}},
                       STYLE_THEME_AUTO);
}

int GetStyleCommandBarsStyle(const CXMLDoc& doc)
{
    return KeywordCode(doc, "/style/controlStyles/commandBars/style",
                       {{"Office2000", STYLE_COMMANDBARS_OFFICE2000},
                        {"OfficeXP", STYLE_COMMANDBARS_OFFICEXP},
                        {"Office2003", STYLE_COMMANDBARS_OFFICE2003},
                        {"WinXP", STYLE_COMMANDBARS_WINXP},
                        {"Whidbey", STYLE_COMMANDBARS_WHIDBEY},
                        {"Custom", STYLE_COMMANDBARS_CUSTOM}},
                       STYLE_COMMANDBARS_OFFICE2003);
}

int GetStyleTabColorStyle(const CXMLDoc& doc)
{
    return KeywordCode(doc, "/style/controlStyles/tabControl/colorStyle",
                       {{"Default", STYLE_TABCOLOR_DEFAULT},
                        {"VisualStudio", STYLE_TABCOLOR_VISUALSTUDIO},
                        {"Office2003", STYLE_TABCOLOR_OFFICE2003},
                        {"WinXP", STYLE_TABCOLOR_WINXP},
                        {"Whidbey", STYLE_TABCOLOR_WHIDBEY}},
                       STYLE_TABCOLOR_OFFICE2003);
}
