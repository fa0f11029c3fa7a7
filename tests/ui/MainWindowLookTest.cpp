#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/StyleSheet.h"
#include "core/XMLDoc.h"
#include "ui/MainWindowLook.h"

std::ostream& operator<<(std::ostream& out, const SLookColour& c)
{
    return out << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}
std::ostream& operator<<(std::ostream& out, const SBarLook& l)
{
    return out << "{paint " << int(l.paint) << ", " << l.top << " to " << l.bottom << "}";
}
std::ostream& operator<<(std::ostream& out, const STabLook& l)
{
    return out << "{art " << int(l.art) << ", base " << l.base << ", active " << l.active << "}";
}

namespace {

// A grey desktop with a blue selection.
const SDesktopColours kDesktop{{220, 220, 220}, {255, 255, 255}, {150, 150, 150}, {50, 100, 200}, {255, 255, 255}};

struct Codes {
    int theme, bars, tabs;
};

// The codes of a style sheet as the program reads them.
Codes Read(const std::string& theme, const std::string& bars, const std::string& tabs)
{
    CXMLDoc doc;
    doc.LoadXML("<style><controlStyles><system><theme>" + theme + "</theme></system><commandBars><style>" + bars +
                "</style></commandBars><tabControl><colorStyle>" + tabs + "</colorStyle></tabControl></controlStyles></style>");
    return {GetStyleTheme(doc), GetStyleCommandBarsStyle(doc), GetStyleTabColorStyle(doc)};
}

bool Between(const SLookColour& c, const SLookColour& a, const SLookColour& b)
{
    auto in = [](int v, int x, int y) { return v >= std::min(x, y) && v <= std::max(x, y); };
    return in(c.r, a.r, b.r) && in(c.g, a.g, b.g) && in(c.b, a.b, b.b);
}

} // namespace

TEST(MainWindowLook, CommandBarStyles)
{
    const SLookColour xpLight{238, 238, 238};
    const struct {
        const char *theme, *bars;
        SBarLook expected;
    } cases[] = {
        {"Blue", "Office2000", {BarPaint::Flat, kDesktop.face, kDesktop.face}},
        {"Blue", "OfficeXP", {BarPaint::Flat, xpLight, xpLight}},
        {"Blue", "Office2003", {BarPaint::Gradient, {221, 236, 254}, {129, 169, 226}}},
        {"Olive", "Office2003", {BarPaint::Gradient, {244, 247, 222}, {183, 198, 145}}},
        {"Silver", "Office2003", {BarPaint::Gradient, {243, 244, 250}, {153, 151, 181}}},
        {"Silver", "Metal", {BarPaint::Gradient, {243, 244, 250}, {153, 151, 181}}}, // unknown word: Office2003
        {"Unknown", "Office2003", {BarPaint::Flat, kDesktop.face, kDesktop.face}},   // classic: no gradient
        {"Blue", "WinXP", {BarPaint::Desktop, {}, {}}},
        {"Blue", "Custom", {BarPaint::Desktop, {}, {}}},
        {"Silver", "Whidbey", {BarPaint::Gradient, {250, 249, 245}, {192, 192, 168}}},
    };
    for (const auto& c : cases) {
        const Codes codes = Read(c.theme, c.bars, "Default");
        EXPECT_EQ(CommandBarLookOf(codes.bars, codes.theme, kDesktop), c.expected) << c.theme << " " << c.bars;
    }

    // Auto: a gradient of the desktop's own colours, tinted towards its selection colour.
    const Codes autoCodes = Read("Auto", "Office2003", "Default");
    const SBarLook autoBar = CommandBarLookOf(autoCodes.bars, autoCodes.theme, kDesktop);
    EXPECT_EQ(autoBar.paint, BarPaint::Gradient);
    EXPECT_TRUE(Between(autoBar.top, kDesktop.window, kDesktop.highlight)) << autoBar.top;
    EXPECT_TRUE(Between(autoBar.bottom, kDesktop.face, kDesktop.highlight)) << autoBar.bottom;
    EXPECT_NE(autoBar.top, autoBar.bottom);
    const SDesktopColours dark{{50, 50, 50}, {30, 30, 30}, {90, 90, 90}, {200, 120, 40}, {0, 0, 0}};
    EXPECT_NE(CommandBarLookOf(autoCodes.bars, autoCodes.theme, dark), autoBar) << "Auto follows the desktop";
}

TEST(MainWindowLook, TabColourStyles)
{
    const struct {
        const char *theme, *tabs;
        STabLook expected;
    } cases[] = {
        {"Blue", "Default", {TabArt::Gradient, kDesktop.face, kDesktop.window}},
        {"Blue", "VisualStudio", {TabArt::Simple, kDesktop.face, kDesktop.window}},
        {"Blue", "Office2003", {TabArt::Gradient, {129, 169, 226}, {221, 236, 254}}},
        {"Olive", "Office2003", {TabArt::Gradient, {183, 198, 145}, {244, 247, 222}}},
        {"Olive", "office2003", {TabArt::Gradient, {183, 198, 145}, {244, 247, 222}}}, // any other text: Office2003
        {"Blue", "WinXP", {TabArt::Native, {}, {}}},
        {"Blue", "Whidbey", {TabArt::Gradient, {229, 229, 215}, {252, 252, 249}}},
        {"Unknown", "Office2003", {TabArt::Gradient, kDesktop.face, kDesktop.face}},
    };
    for (const auto& c : cases) {
        const Codes codes = Read(c.theme, "Office2003", c.tabs);
        EXPECT_EQ(TabLookOf(codes.tabs, codes.theme, kDesktop), c.expected) << c.theme << " " << c.tabs;
    }
}

TEST(MainWindowLook, ThemesColourThePanes)
{
    // Auto (and a missing or unknown theme) leaves the panes to the desktop.
    for (const char* theme : {"Auto", "Purple", ""})
        EXPECT_TRUE(PaneLookOf(Read(theme, "Office2003", "Default").theme, kDesktop).desktop) << theme;

    const struct {
        const char* theme;
        SLookColour light, dark, border;
    } themed[] = {
        {"Blue", {221, 236, 254}, {129, 169, 226}, {59, 97, 156}},
        {"Olive", {244, 247, 222}, {183, 198, 145}, {96, 128, 88}},
        {"Silver", {243, 244, 250}, {153, 151, 181}, {124, 124, 148}},
    };
    for (const auto& t : themed) {
        const SPaneLook look = PaneLookOf(Read(t.theme, "Office2003", "Default").theme, kDesktop);
        EXPECT_FALSE(look.desktop) << t.theme;
        EXPECT_TRUE(look.gradient) << t.theme;
        EXPECT_EQ(look.background, t.light) << t.theme;
        EXPECT_EQ(look.border, t.border) << t.theme;
        EXPECT_EQ(look.inactiveCaption, t.dark) << t.theme;
        EXPECT_EQ(look.inactiveCaptionGradient, t.light) << t.theme;
        EXPECT_EQ(look.activeCaption, t.border) << t.theme;
    }

    // Unknown: the classic desktop colours, flat captions, the selection colours on the active one.
    const SPaneLook classic = PaneLookOf(Read("Unknown", "Office2003", "Default").theme, kDesktop);
    EXPECT_FALSE(classic.desktop);
    EXPECT_FALSE(classic.gradient);
    EXPECT_EQ(classic.background, kDesktop.face);
    EXPECT_EQ(classic.inactiveCaption, kDesktop.face);
    EXPECT_EQ(classic.activeCaption, kDesktop.highlight);
    EXPECT_EQ(classic.activeCaptionText, kDesktop.highlightText);
}

TEST(MainWindowLook, MixingColours)
{
    EXPECT_EQ(MixLookColour({0, 100, 255}, {255, 200, 0}, 0.5), (SLookColour{128, 150, 128}));
    EXPECT_EQ(MixLookColour({10, 20, 30}, {200, 200, 200}, 0.0), (SLookColour{10, 20, 30}));
    EXPECT_EQ(MixLookColour({10, 20, 30}, {200, 200, 200}, 1.0), (SLookColour{200, 200, 200}));
    EXPECT_EQ(MixLookColour({10, 20, 30}, {200, 200, 200}, 7.0), (SLookColour{200, 200, 200})) << "clamped";
}
