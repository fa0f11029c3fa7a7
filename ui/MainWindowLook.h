// The look of the main window's bars, panes and tabs for the style sheet's codes (core/StyleSheet.h):
// the colour theme, the command-bar style and the tab colour style, each taken to the nearest look the
// windows can draw. The desktop's own colours come in as SDesktopColours, so that "Auto" and the
// classic styles follow the desktop theme.
//
// Colour themes: Blue, Olive and Silver are fixed palettes (a light and a dark shade and a border);
// Auto tints the desktop's colours with its selection colour; Unknown is the desktop's plain face
// colour without gradients.
// Command bars: Office2000 is a flat bar of the face colour, OfficeXP a flat lighter bar, Office2003
// a gradient of the theme's shades, Whidbey a warm gradient of its own; WinXP (the desktop's own
// drawing) and Custom (no custom colours exist) leave the bars as the desktop draws them.
// Tabs: Default is the gradient tab art in the desktop's colours, VisualStudio the flat simple tab
// art, Office2003 the gradient tab art in the theme's shades, Whidbey the gradient art in its own
// warm shades, WinXP the desktop's native tab control.
// Panes: Blue, Olive and Silver paint the pane captions with the theme's gradient; Unknown flat
// captions of the desktop's face and selection colours; Auto leaves the panes as the desktop draws
// them.
#pragma once

#include <cstdint>

struct SLookColour {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const SLookColour&) const = default;
};

// The part `share` (0...1) of the way from `from` to `to`, rounded.
SLookColour MixLookColour(const SLookColour& from, const SLookColour& to, double share);

// The desktop theme's colours the looks start from.
struct SDesktopColours {
    SLookColour face;          // bars and dialogs
    SLookColour window;        // the background of lists and pages
    SLookColour shadow;        // lines and borders
    SLookColour highlight;     // the selection
    SLookColour highlightText; // text on the selection
};

// The shades of a colour theme.
struct SThemePalette {
    bool gradients = true; // false for Unknown: flat, classic colours
    SLookColour light, dark, border;
};
SThemePalette ThemePaletteOf(int theme, const SDesktopColours& desktop);

// The tool bar and menu bar.
enum class BarPaint {
    Desktop,  // as the desktop draws them
    Flat,     // one colour: `top`
    Gradient, // top to bottom, `top` to `bottom`
};
struct SBarLook {
    BarPaint paint = BarPaint::Desktop;
    SLookColour top, bottom;
    bool operator==(const SBarLook&) const = default;
};
SBarLook CommandBarLookOf(int commandBarsStyle, int theme, const SDesktopColours& desktop);

// The docking panes' captions, borders and sashes.
struct SPaneLook {
    bool desktop = true;  // as the desktop draws them; the colours below are unused
    bool gradient = true; // captions drawn as a gradient from the caption colour to its gradient colour
    SLookColour background, sash, border;
    SLookColour activeCaption, activeCaptionGradient, activeCaptionText;
    SLookColour inactiveCaption, inactiveCaptionGradient, inactiveCaptionText;
};
SPaneLook PaneLookOf(int theme, const SDesktopColours& desktop);

// The tabbed view's tabs.
enum class TabArt {
    Native,   // the desktop's own tab control
    Gradient, // tabs shaded from the base colour
    Simple,   // flat tabs
};
struct STabLook {
    TabArt art = TabArt::Native;
    SLookColour base, active; // the tab bar's colour and the selected tab's (not for Native)
    bool operator==(const STabLook&) const = default;
};
STabLook TabLookOf(int tabColorStyle, int theme, const SDesktopColours& desktop);
