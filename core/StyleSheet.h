// "StyleSheet.xml": the look of the main window that an installation can change without a new
// program: whether the header strip above the views is shown and how high it is, the colour theme,
// the style of the command bars and the colour style of the tab controls.
//
//   <style>
//     <layout><headerControl visible="true" height="25"/></layout>
//     <controlStyles>
//       <system><theme>Auto</theme></system>
//       <commandBars><style>Office2003</style></commandBars>
//       <tabControl><colorStyle>Office2003</colorStyle></tabControl>
//     </controlStyles>
//   </style>
//
// The file is read once at start-up from the program's data folder, never from the current folder;
// the readers give the defaults below for a missing file, node or attribute. The theme, command-bar
// and tab codes keep their numbers; the windows map them to the nearest look they have.
#pragma once

#include <string>

#include "core/XMLDoc.h"

// Codes of the theme element ("Unknown", "Blue", "Olive", "Silver", "Auto"); any other text is Auto.
enum StyleTheme {
    STYLE_THEME_UNKNOWN = 0,
    STYLE_THEME_BLUE = 1,
    STYLE_THEME_OLIVE = 2,
    STYLE_THEME_SILVER = 3,
    STYLE_THEME_AUTO = 4,
};

// Codes of the command-bars style element; any other text is Office2003.
enum StyleCommandBars {
    STYLE_COMMANDBARS_OFFICE2000 = 0,
    STYLE_COMMANDBARS_OFFICEXP = 1,
    STYLE_COMMANDBARS_OFFICE2003 = 2,
    STYLE_COMMANDBARS_WINXP = 3,
    STYLE_COMMANDBARS_WHIDBEY = 4,
    STYLE_COMMANDBARS_CUSTOM = 5,
};

// Codes (flags) of the tab colour-style element; any other text is Office2003.
enum StyleTabColor {
    STYLE_TABCOLOR_DEFAULT = 1,
    STYLE_TABCOLOR_VISUALSTUDIO = 2,
    STYLE_TABCOLOR_OFFICE2003 = 4,
    STYLE_TABCOLOR_WINXP = 8,
    STYLE_TABCOLOR_WHIDBEY = 16,
};

// The path of the installed "StyleSheet.xml".
std::string GetStyleSheetPath();

// Replaces `doc` by the style sheet at `path` (GetStyleSheetPath() by default). A missing file
// leaves the document empty; a file that does not parse throws CXMLDocException (the document is
// then empty too).
void LoadStyleSheet(CXMLDoc& doc, const std::string& path = GetStyleSheetPath());

// style/layout/headerControl: attribute visible is exactly "true" (default false) ...
bool GetStyleHeaderVisible(const CXMLDoc& doc);
// ... and attribute height, the decimal number it begins with (default 0; "25px" gives 25, " 25" and
// "px25" give 0).
int GetStyleHeaderHeight(const CXMLDoc& doc);
// ... and attribute href, the page the header shows: an address as it stands, a relative file name
// taken in the style sheet's own folder; "" when absent.
std::string GetStyleHeaderHref(const CXMLDoc& doc);
// style/controlStyles/system/theme, default STYLE_THEME_AUTO.
int GetStyleTheme(const CXMLDoc& doc);
// style/controlStyles/commandBars/style, default STYLE_COMMANDBARS_OFFICE2003.
int GetStyleCommandBarsStyle(const CXMLDoc& doc);
// style/controlStyles/tabControl/colorStyle, default STYLE_TABCOLOR_OFFICE2003.
int GetStyleTabColorStyle(const CXMLDoc& doc);
