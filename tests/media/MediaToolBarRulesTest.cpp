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
