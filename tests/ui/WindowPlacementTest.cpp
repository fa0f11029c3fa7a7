// The kept placement of the main window: its bytes as older versions wrote them, and how a placement
// is brought back onto the screens there are now.
#include <gtest/gtest.h>

#include <climits>

#include "ui/WindowPlacement.h"

void PrintTo(const SPlaceRect& r, std::ostream* os) { *os << r.x << "," << r.y << " " << r.width << "x" << r.height; }

TEST(WindowPlacementTest, KeptBytesAreReadAsWrittenAndStrangeOnesAreNotUsed)
{
    // 100,100 900x600, maximised, as every version has written it: little-endian, 20 bytes.
    const std::vector<uint8_t> kept{100, 0, 0, 0, 100, 0, 0, 0, 0x84, 3, 0, 0, 0x58, 2, 0, 0, 1, 0, 0, 0};
    const auto placement = DecodeWindowPlacement(kept);
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->normal, (SPlaceRect{100, 100, 900, 600}));
    EXPECT_TRUE(placement->maximised);
    EXPECT_EQ(EncodeWindowPlacement(*placement), kept);

    // A window left on a screen to the left of and above the first one.
    const SWindowPlacement left{{-1500, -20, 800, 500}, false};
    EXPECT_EQ(DecodeWindowPlacement(EncodeWindowPlacement(left)), left);
    // Bytes after the twentieth are not read.
    std::vector<uint8_t> longer = kept;
    longer.insert(longer.end(), {7, 7, 7, 7});
    EXPECT_EQ(DecodeWindowPlacement(longer), placement);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } const unused[] = {
        {"nothing", {}},
        {"cut short", std::vector<uint8_t>(kept.begin(), kept.begin() + 19)},
        {"too narrow", EncodeWindowPlacement({{0, 0, 99, 600}, false})},
        {"no height", EncodeWindowPlacement({{0, 0, 900, 0}, false})},
        {"negative width", EncodeWindowPlacement({{0, 0, -900, 600}, false})},
    };
    for (const Case& c : unused)
        EXPECT_FALSE(DecodeWindowPlacement(c.bytes)) << c.name;
}

TEST(WindowPlacementTest, APlacementIsBroughtWholeOntoAScreen)
{
    const std::vector<SPlaceRect> oneScreen{{0, 0, 1280, 1024}};
    // A work area that leaves out a panel at the top, and a second screen to the right.
    const std::vector<SPlaceRect> twoScreens{{0, 32, 1280, 992}, {1280, 0, 1920, 1080}};
    struct Case {
        const char* name;
        SPlaceRect kept;
        std::vector<SPlaceRect> areas;
        SPlaceRect shown;
    } const cases[] = {
        {"inside: left as it is", {100, 100, 900, 600}, oneScreen, {100, 100, 900, 600}},
        {"filling the screen", {0, 0, 1280, 1024}, oneScreen, {0, 0, 1280, 1024}},
        {"partly off to the right and below", {1000, 700, 900, 600}, oneScreen, {380, 424, 900, 600}},
        {"partly off to the left and above", {-300, -50, 900, 600}, oneScreen, {0, 0, 900, 600}},
        {"larger than the screen", {0, 0, 1312, 1428}, oneScreen, {0, 0, 1280, 1024}},
        {"larger and off the screen", {500, 400, 1312, 1428}, oneScreen, {0, 0, 1280, 1024}},
        {"on a screen that is gone", {2000, 100, 900, 600}, oneScreen, {380, 100, 900, 600}},
        {"far above every screen", {100, -5000, 900, 600}, oneScreen, {100, 0, 900, 600}},
        {"under a panel", {100, 0, 900, 600}, twoScreens, {100, 32, 900, 600}},
        {"across two screens, mostly on the second", {1000, 100, 900, 600}, twoScreens, {1280, 100, 900, 600}},
        {"on the second screen", {1500, 200, 900, 600}, twoScreens, {1500, 200, 900, 600}},
        {"past the second screen: the nearest", {3500, 200, 900, 600}, twoScreens, {2300, 200, 900, 600}},
        {"numbers at the ends of their range", {INT_MAX - 10, INT_MIN + 10, INT_MAX, INT_MAX}, oneScreen,
         {0, 0, 1280, 1024}},
        {"far above and right of both screens: the nearest", {1 << 30, -(1 << 30), 900, 100}, twoScreens,
         {2300, 0, 900, 100}},
        {"no screens known", {5000, 5000, 900, 600}, {}, {5000, 5000, 900, 600}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitOntoScreens(c.kept, c.areas), c.shown) << c.name;
}
