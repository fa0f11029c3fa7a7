/*
 * Maps the style sheet's integer codes to plain structures of colours and drawing modes, with no
 * drawing and no stored state. ThemePaletteOf is the common base: the bar, pane and tab functions
 * call it where their look depends on the theme and then choose which shade goes where. Codes
 * without a case of their own end in a default branch, so an unexpected number still yields a
 * usable look.
 */
#include "ui/MainWindowLook.h"

#include <algorithm>
#include <cmath>

#include "core/StyleSheet.h"

namespace {

constexpr SLookColour kBlack{0, 0, 0};
constexpr SLookColour kWhite{255, 255, 255};

// The warm shades of the Whidbey bars and tabs.
constexpr SLookColour kWhidbeyLight{250, 249, 245};
constexpr SLookColour kWhidbeyDark{192, 192, 168};
constexpr SLookColour kWhidbeyTabBase{229, 229, 215};
constexpr SLookColour kWhidbeyTabActive{252, 252, 249};

uint8_t Mix(uint8_t from, uint8_t to, double share)
{
    // The difference may be negative: from 200 to 100 at share 0.3 gives 200 - 30 = 170.
    const double value = from + (static_cast<double>(to) - from) * share;
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

} // namespace

SLookColour MixLookColour(const SLookColour& from, const SLookColour& to, double share)
{
    // A share outside the range is pulled to the nearer end, so the result stays between the two
    // colours.
    share = std::clamp(share, 0.0, 1.0);
    return {Mix(from.r, to.r, share), Mix(from.g, to.g, share), Mix(from.b, to.b, share)};
}

SThemePalette ThemePaletteOf(int theme, const SDesktopColours& desktop)
{
    switch (theme) {
    case STYLE_THEME_BLUE:
        return {true, {221, 236, 254}, {129, 169, 226}, {59, 97, 156}};
    case STYLE_THEME_OLIVE:
        return {true, {244, 247, 222}, {183, 198, 145}, {96, 128, 88}};
    case STYLE_THEME_SILVER:
        return {true, {243, 244, 250}, {153, 151, 181}, {124, 124, 148}};
    case STYLE_THEME_UNKNOWN:
        // Light and dark are the same colour here, and the false flag tells callers to paint flat.
        return {false, desktop.face, desktop.face, desktop.shadow};
    default: // Auto: the desktop's colours tinted with its selection colour.
        // The light shade takes the least tint: a window channel of 255 with a highlight channel
        // of 0 gives 255 - 30.6, rounded to 224.
        return {true, MixLookColour(desktop.window, desktop.highlight, 0.12),
                MixLookColour(desktop.face, desktop.highlight, 0.3), MixLookColour(desktop.shadow, desktop.highlight, 0.4)};
    }
}

SBarLook CommandBarLookOf(int commandBarsStyle, int theme, const SDesktopColours& desktop)
{
    switch (commandBarsStyle) {
    case STYLE_COMMANDBARS_OFFICE2000:
        return {BarPaint::Flat, desktop.face, desktop.face};
    case STYLE_COMMANDBARS_OFFICEXP: {
        // Halfway from face to window: channels 200 and 255 give 227.5, which lround takes to 228.
        const SLookColour light = MixLookColour(desktop.face, desktop.window, 0.5);
        return {BarPaint::Flat, light, light};
    }
    case STYLE_COMMANDBARS_WINXP:
    case STYLE_COMMANDBARS_CUSTOM:
        // The empty colours are black by default and carry no meaning, because Desktop paint does
        // not use them.
        return {BarPaint::Desktop, {}, {}};
    case STYLE_COMMANDBARS_WHIDBEY:
        return {BarPaint::Gradient, kWhidbeyLight, kWhidbeyDark};
    default: { // Office2003: the theme's shades; the classic theme has none, so its bar is flat.
        const SThemePalette palette = ThemePaletteOf(theme, desktop);
        if (!palette.gradients)
            return {BarPaint::Flat, palette.light, palette.light};
        return {BarPaint::Gradient, palette.light, palette.dark};
    }
    }
}

SPaneLook PaneLookOf(int theme, const SDesktopColours& desktop)
{
    SPaneLook look;
    // This test has to come before ThemePaletteOf, which would return a tinted palette for Auto.
    // Other codes outside these four also keep the desktop's panes.
    if (theme != STYLE_THEME_BLUE && theme != STYLE_THEME_OLIVE && theme != STYLE_THEME_SILVER &&
        theme != STYLE_THEME_UNKNOWN)
        return look; // Auto: the desktop's own panes
    const SThemePalette palette = ThemePaletteOf(theme, desktop);
    // SPaneLook starts with desktop set to true, which marks its colours as unused, so it must be
    // cleared for the palette to count.
    look.desktop = false;
    look.gradient = palette.gradients;
    if (!palette.gradients) {
        look.background = look.sash = desktop.face;
        look.border = desktop.shadow;
        // Both ends of the caption get one colour, which keeps it flat and in step with gradient
        // being false.
        look.activeCaption = look.activeCaptionGradient = desktop.highlight;
        look.activeCaptionText = desktop.highlightText;
        look.inactiveCaption = look.inactiveCaptionGradient = desktop.face;
        look.inactiveCaptionText = kBlack;
        return look;
    }
    look.background = look.sash = palette.light;
    look.border = palette.border;
    // The active caption runs from the border shade to the dark one, for Blue {59, 97, 156} to
    // {129, 169, 226}, under white text. The inactive caption runs from dark to light, so it needs
    // black text.
    look.activeCaption = palette.border;
    look.activeCaptionGradient = palette.dark;
    look.activeCaptionText = kWhite;
    look.inactiveCaption = palette.dark;
    look.inactiveCaptionGradient = palette.light;
    look.inactiveCaptionText = kBlack;
    return look;
}

STabLook TabLookOf(int tabColorStyle, int theme, const SDesktopColours& desktop)
{
    switch (tabColorStyle) {
    case STYLE_TABCOLOR_DEFAULT:
        return {TabArt::Gradient, desktop.face, desktop.window};
    case STYLE_TABCOLOR_VISUALSTUDIO:
        return {TabArt::Simple, desktop.face, desktop.window};
    case STYLE_TABCOLOR_WINXP:
        return {TabArt::Native, {}, {}};
    case STYLE_TABCOLOR_WHIDBEY:
        return {TabArt::Gradient, kWhidbeyTabBase, kWhidbeyTabActive};
    default: { // Office2003: the theme's shades
        const SThemePalette palette = ThemePaletteOf(theme, desktop);
        // The tab bar takes the dark shade and the selected tab the light one, so the selected tab
        // stands out in the gradient themes.
        return {TabArt::Gradient, palette.dark, palette.light};
    }
    }
}
