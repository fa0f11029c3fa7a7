#include "media/MediaToolBarRules.h"

#include <gtest/gtest.h>

TEST(MediaToolBarRulesTest, WhatTheControlsShowForEachPlayState)
{
    struct Case {
        int state;
        bool known, enabled, pauseLook, thumbToStart;
    } cases[] = {
        {0, true, false, false, true},  // nothing loaded
        {1, true, true, false, true},   // stopped: play, from the start
        {2, true, true, false, false},  // paused: play, where it is
        {3, true, true, true, false},   // playing: pause
        {4, false, false, false, false}, // unknown: nothing changes
        {-1, false, false, false, false},
    };
    for (const Case& c : cases) {
        const SMediaToolBarLook look = MediaToolBarLookOf(c.state);
        EXPECT_EQ(look.known, c.known) << c.state;
        EXPECT_EQ(look.enabled, c.enabled) << c.state;
        EXPECT_EQ(look.pauseLook, c.pauseLook) << c.state;
        EXPECT_EQ(look.thumbToStart, c.thumbToStart) << c.state;
    }
}

TEST(MediaToolBarRulesTest, TimeTexts)
{
    struct Case {
        int64_t ms;
        const char* text;
    } cases[] = {{3723000, "01:02:03"}, {59000, "00:59"},    {90000000, "01:00:00"}, {86400000, "00:00"},
                 {0, "00:00"},          {999, "00:00"},      {3599999, "59:59"},     {3600000, "01:00:00"},
                 {-5000, "00:00"}};
    for (const Case& c : cases)
        EXPECT_EQ(FormatMediaTime(c.ms), c.text) << c.ms;
}

TEST(MediaToolBarRulesTest, SeekThumbNeedsAPositionAndADuration)
{
    struct Case {
        int64_t position, duration, thumb;
    } cases[] = {{300000, 600000, 500}, {600000, 600000, 1000}, {1, 600000, 0},   {5000, 0, 0},
                 {0, 600000, 0},        {-1, 600000, 0},         {700000, 600000, 1000}};
    for (const Case& c : cases)
        EXPECT_EQ(SeekThumbForTime(c.position, c.duration), c.thumb) << c.position << "/" << c.duration;
}

// The thumb always stands for the time shown: at the end of an item the player stops it, and the
// stopped look takes both back to the start together; pausing leaves both where they are.
TEST(MediaToolBarRulesTest, SeekThumbAndTimeDisplayMoveTogether)
{
    struct Case {
        const char* name;
        int64_t duration, position;
        int state; // applied after the position; -1 for none
        int64_t thumb, time;
    } cases[] = {
        {"playing half way", 600000, 300000, 3, 500, 300000},
        {"played to the end, then stopped", 600000, 600000, 1, 0, 0},
        {"stopped by the user", 600000, 250000, 1, 0, 0},
        {"nothing loaded", 600000, 250000, 0, 0, 0},
        {"paused", 600000, 250000, 2, 416, 250000},
        {"an unknown state changes nothing", 600000, 600000, 7, 1000, 600000},
        {"no duration yet", 0, 4000, -1, 0, 0},
        {"no position", 600000, 0, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMediaSeekDisplay display;
        display.SetDuration(c.duration);
        display.SetTime(c.position);
        if (c.state >= 0)
            display.SetState(c.state);
        EXPECT_EQ(display.GetThumb(), c.thumb);
        EXPECT_EQ(display.GetTime(), c.time);
        EXPECT_EQ(display.GetThumb(), SeekThumbForTime(display.GetTime(), c.duration)) << "they agree";
    }
}

TEST(MediaToolBarRulesTest, SliderGeometryAtBothEndsAndWithoutRangeOrTrack)
{
    // 4-pixel caps, an 8-pixel thumb, 216 pixels wide: the thumb travels 200 pixels.
    SMediaSliderGeometry seek{.clientWidth = 216, .leftCapWidth = 4, .rightCapWidth = 4, .thumbWidth = 8, .range = 1000};
    EXPECT_EQ(seek.TrackWidth(), 200);
    EXPECT_TRUE(seek.HasThumb());
    struct Case {
        int clickX;
        int64_t value;
    } clicks[] = {{0, 0}, {8, 0}, {108, 500}, {208, 1000}, {215, 1000}, {-50, 0}, {500, 1000}};
    for (const Case& c : clicks)
        EXPECT_EQ(seek.ValueFromClick(c.clickX), c.value) << c.clickX;
    EXPECT_EQ(seek.ThumbFromValue(0), 4);
    EXPECT_EQ(seek.ThumbFromValue(1000), 204);
    EXPECT_EQ(seek.ThumbFromValue(500), 104);
    EXPECT_EQ(seek.ThumbFromValue(5000), 204);

    // Range 0, and tracks of no width: no thumb, value 0, nothing divided by zero.
    SMediaSliderGeometry empty = seek;
    empty.range = 0;
    SMediaSliderGeometry narrow = seek;
    narrow.clientWidth = 16;
    SMediaSliderGeometry tiny = seek;
    tiny.clientWidth = 3;
    SMediaSliderGeometry none = seek;
    none.clientWidth = 0;
    for (const SMediaSliderGeometry& g : {empty, narrow, tiny, none}) {
        EXPECT_FALSE(g.HasThumb());
        EXPECT_EQ(g.ValueFromClick(100), 0);
        EXPECT_EQ(g.ValueFromThumb(-10), 0);
        EXPECT_EQ(g.ThumbFromValue(500), 4);
    }

    // A reversed range counts the same length.
    SMediaSliderGeometry reversed = seek;
    reversed.range = -100;
    EXPECT_EQ(reversed.ValueFromClick(208), 100);
}

namespace {

// Small bitmaps whose pixels say where they come from: a 2 x 3 left cap (red), a 3 x 3 right cap
// (green), a 1 x 3 track column whose rows are shades of blue, and a 4 x 3 thumb holding every key
// colour: row 0 the two side keys around two body pixels, row 1 an outline pixel (0, 0, 1) and a
// white one, row 2 plain body.
constexpr SRgbPixel kRed{200, 0, 0}, kGreen{0, 200, 0}, kWhite{255, 255, 255}, kOutline{0, 0, 1};
constexpr SRgbPixel kBackground{196, 218, 250};

SRgbPixel TrackRow(int y)
{
    return {10, 20, static_cast<uint8_t>(100 + 10 * y)};
}

SMediaSliderBitmaps SmallBitmaps()
{
    SMediaSliderBitmaps b{SRgbImage(2, 3, kRed), SRgbImage(3, 3, kGreen), SRgbImage(4, 3), SRgbImage(1, 3)};
    for (int y = 0; y < 3; ++y)
        b.track.Set(0, y, TrackRow(y));
    const SRgbPixel thumb[3][4] = {
        {MEDIA_THUMB_KEY_LEFT, MEDIA_THUMB_KEY_BODY, MEDIA_THUMB_KEY_BODY, MEDIA_THUMB_KEY_RIGHT},
        {kOutline, kWhite, MEDIA_THUMB_KEY_BODY, kOutline},
        {MEDIA_THUMB_KEY_BODY, MEDIA_THUMB_KEY_BODY, MEDIA_THUMB_KEY_BODY, MEDIA_THUMB_KEY_BODY},
    };
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            b.thumb.Set(x, y, thumb[y][x]);
    return b;
}

std::string Row(const SRgbImage& image, int y)
{
    // One letter a pixel: L left cap, R right cap, T track, B body grey, O outline, W white, . background.
    std::string row;
    for (int x = 0; x < image.width; ++x) {
        const SRgbPixel p = image.At(x, y);
        row += p == kRed ? 'L' : p == kGreen ? 'R' : p == TrackRow(y) ? 'T' : p == MEDIA_THUMB_BODY ? 'B'
             : p == kOutline ? 'O' : p == kWhite ? 'W' : p == kBackground ? '.' : '?';
    }
    return row;
}

} // namespace

TEST(MediaToolBarRulesTest, SliderPictureFromItsFourBitmaps)
{
    // 16 wide, 5 high: the track runs from x 2 to x 12, the thumb stands at x 6 (its centre at 8).
    const SRgbImage image = ComposeMediaSlider(SmallBitmaps(), 16, 5, 6, true, kBackground);
    ASSERT_EQ(image.width, 16);
    ASSERT_EQ(image.height, 5);
    // Row 0: the side keys take the track's colour of their row at both ends of the track.
    EXPECT_EQ(Row(image, 0), "LLTTTTTBBTTTTRRR");
    EXPECT_EQ(Row(image, 1), "LLTTTTOWBOTTTRRR") << "the outline and other colours stay as they are";
    EXPECT_EQ(Row(image, 2), "LLTTTTBBBBTTTRRR");
    EXPECT_EQ(Row(image, 3), "................") << "below the bitmaps: the background";

    // No thumb (a range of 0): the caps and the track, the thumb's keys nowhere.
    const SRgbImage empty = ComposeMediaSlider(SmallBitmaps(), 16, 5, 2, false, kBackground);
    EXPECT_EQ(Row(empty, 0), "LL..TTTTTTTTTRRR");
    EXPECT_EQ(Row(empty, 2), "LL..TTTTTTTTTRRR");

    // At the far right the thumb meets the right cap; its right keys read the track's last column.
    const SRgbImage right = ComposeMediaSlider(SmallBitmaps(), 16, 5, 9, true, kBackground);
    EXPECT_EQ(Row(right, 0), "LLTTTTTTTTBBTRRR");
    EXPECT_EQ(Row(right, 1), "LLTTTTTTTOWBORRR");
}

TEST(MediaToolBarRulesTest, SliderBitmapsAreNumberedFiles)
{
    EXPECT_EQ(MediaSliderBitmapFile(MEDIA_SEEK_SLIDER_BITMAPS.leftCap), "Bitmap270.png");
    EXPECT_EQ(MediaSliderBitmapFile(MEDIA_VOLUME_SLIDER_BITMAPS.track), "Bitmap277.png");
}
