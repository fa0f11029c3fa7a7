#include "media/MediaToolBarRules.h"

#include <algorithm>
#include <cstdio>

SMediaToolBarLook MediaToolBarLookOf(int state)
{
    switch (state) {
    case 0:
        return {.known = true, .enabled = false, .pauseLook = false, .thumbToStart = true};
    case 1:
        return {.known = true, .enabled = true, .pauseLook = false, .thumbToStart = true};
    case 2:
        return {.known = true, .enabled = true, .pauseLook = false, .thumbToStart = false};
    case 3:
        return {.known = true, .enabled = true, .pauseLook = true, .thumbToStart = false};
    default:
        return {};
    }
}

std::string FormatMediaTime(int64_t positionMs)
{
    const int64_t s = std::max<int64_t>(positionMs, 0) / 1000;
    const int h = static_cast<int>((s / 3600) % 24);
    const int m = static_cast<int>((s / 60) % 60);
    const int sec = static_cast<int>(s % 60);
    char text[32];
    if (h == 0)
        std::snprintf(text, sizeof text, "%02d:%02d", m, sec);
    else
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, sec);
    return text;
}

int64_t SeekThumbForTime(int64_t position, int64_t duration)
{
    if (position <= 0 || duration <= 0)
        return 0;
    return std::min<int64_t>(position * MEDIA_SEEK_RANGE / duration, MEDIA_SEEK_RANGE);
}

int SMediaSliderGeometry::ClampThumb(int thumbX) const
{
    if (thumbX + thumbWidth > clientWidth - rightCapWidth)
        thumbX = clientWidth - (thumbWidth + rightCapWidth);
    if (thumbX < clientLeft + leftCapWidth)
        thumbX = clientLeft + leftCapWidth;
    return thumbX;
}

int64_t SMediaSliderGeometry::ValueFromThumb(int thumbX) const
{
    const int track = TrackWidth();
    if (track <= 0 || range == 0)
        return 0;
    thumbX = ClampThumb(thumbX);
    const int64_t span = range < 0 ? -range : range;
    const double value = static_cast<double>(span) / track * (thumbX - leftCapWidth);
    return std::clamp<int64_t>(static_cast<int64_t>(value), 0, span);
}

int SMediaSliderGeometry::ThumbFromValue(int64_t value) const
{
    const int track = TrackWidth();
    if (track <= 0 || range == 0)
        return clientLeft + leftCapWidth;
    const int64_t span = range < 0 ? -range : range;
    value = std::clamp<int64_t>(value, 0, span);
    const int x = static_cast<int>(value * (static_cast<double>(track) / span)) + leftCapWidth;
    return ClampThumb(x);
}
