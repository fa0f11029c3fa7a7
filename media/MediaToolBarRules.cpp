/*
 * Works out what the media tool bar and its sliders show, as plain calculations that touch no
 * window. A play state becomes a look, which CMediaSeekDisplay applies to its thumb and time
 * together. The geometry converts between a value and the thumb's left edge in pixels, and
 * ComposeMediaSlider paints a slider for such an edge. Positions, values and pixels outside their
 * range are clamped or skipped, so callers may pass them.
 */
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
        // `known` stays false, which tells the caller to leave the controls as they are.
        return {};
    }
}

std::string FormatMediaTime(int64_t positionMs)
{
    // A negative position counts as 0. For 90 061 000 ms, `s` is 90 061: 25 hours become 1, 1501
    // minutes become 1 and 1 second remains, giving "01:01:01".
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
    // Multiplying first keeps the precision that integer division would lose: 90 000 of 120 000 ms
    // gives 750. A position past the end stays at 1000.
    return std::min<int64_t>(position * MEDIA_SEEK_RANGE / duration, MEDIA_SEEK_RANGE);
}

void CMediaSeekDisplay::SetTime(int64_t position)
{
    // Uses the duration held at this moment. SetDuration does not recompute the thumb, so it has
    // to come before the SetTime that relies on it.
    const bool shown = position > 0 && m_duration > 0;
    m_thumb = shown ? SeekThumbForTime(position, m_duration) : 0;
    m_time = shown ? position : 0;
}

SMediaToolBarLook CMediaSeekDisplay::SetState(int state)
{
    const SMediaToolBarLook look = MediaToolBarLookOf(state);
    // Paused, playing and unknown states leave the thumb and the time where they are.
    if (look.thumbToStart)
        SetTime(0);
    return look;
}

int SMediaSliderGeometry::ClampThumb(int thumbX) const
{
    // The left limit is tested last, so it wins when the client is too narrow for both. With a
    // width of 200, caps of 10 and a thumb of 20, an edge at 185 moves back to 170.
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
    // A negative range counts by its size.
    const int64_t span = range < 0 ? -range : range;
    // With that same slider the track is 160 wide; for a range of 1000, a thumb at 90 gives 1000 /
    // 160 x 80 = 500.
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
    // The reverse: 500 x 0.16 + 10 = 90. Both directions truncate, so a round trip can lose a
    // little: 333 gives 63, which reads back as 331.
    const int x = static_cast<int>(value * (static_cast<double>(track) / span)) + leftCapWidth;
    return ClampThumb(x);
}

std::string MediaSliderBitmapFile(int id)
{
    return "Bitmap" + std::to_string(id) + ".png";
}

SRgbImage::SRgbImage(int w, int h, SRgbPixel fill) : width(std::max(w, 0)), height(std::max(h, 0))
{
    // Negative sizes were raised to 0 above, leaving an empty buffer. The cast makes the product a
    // size_t, which an int could overflow.
    rgb.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = fill.r;
        rgb[i + 1] = fill.g;
        rgb[i + 2] = fill.b;
    }
}

SRgbPixel SRgbImage::At(int x, int y) const
{
    // Outside the picture a read gives black and Set does nothing, so the drawing code below can
    // run over the edges.
    if (!Contains(x, y))
        return {};
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

void SRgbImage::Set(int x, int y, SRgbPixel pixel)
{
    if (!Contains(x, y))
        return;
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    rgb[i] = pixel.r;
    rgb[i + 1] = pixel.g;
    rgb[i + 2] = pixel.b;
}

namespace {

void CopyImage(SRgbImage& target, const SRgbImage& source, int left)
{
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
            target.Set(left + x, y, source.At(x, y));
}

// The track column stretched over the columns from `left` up to (not including) `right`.
void StretchColumn(SRgbImage& target, const SRgbImage& column, int left, int right)
{
    // Without this check a column of no width would read as black and be painted.
    if (column.width <= 0)
        return;
    // The bounds are cut to the picture, and a left bound at or beyond the right one draws
    // nothing.
    for (int x = std::max(left, 0); x < std::min(right, target.width); ++x)
        for (int y = 0; y < column.height; ++y)
            target.Set(x, y, column.At(0, y));
}

} // namespace

SRgbImage ComposeMediaSlider(const SMediaSliderBitmaps& bitmaps, int width, int height, int thumbX, bool drawThumb,
                             SRgbPixel background)
{
    SRgbImage image(width, height, background);
    const int trackLeft = bitmaps.leftCap.width;
    const int trackEnd = width - bitmaps.rightCap.width;
    CopyImage(image, bitmaps.leftCap, 0);
    CopyImage(image, bitmaps.rightCap, trackEnd);
    // The part not yet played starts at the thumb's centre and the played part ends at its left
    // edge. For a thumb of 20 at 90, that is from 100 on and up to 89; columns 90 to 99 are left
    // to the thumb.
    StretchColumn(image, bitmaps.track, thumbX + bitmaps.thumb.width / 2, trackEnd);
    StretchColumn(image, bitmaps.track, trackLeft, thumbX);
    if (!drawThumb)
        return image;
    for (int y = 0; y < bitmaps.thumb.height; ++y) {
        // The key colours read what the picture shows so far, before the thumb covers any of it.
        const SRgbPixel left = image.At(trackLeft, y);
        const SRgbPixel right = image.At(trackEnd - 1, y);
        for (int x = 0; x < bitmaps.thumb.width; ++x) {
            // Read afresh for each row, so the replaced pixels follow the track's shading from top
            // to bottom; other colours are drawn unchanged.
            SRgbPixel pixel = bitmaps.thumb.At(x, y);
            if (pixel == MEDIA_THUMB_KEY_BODY)
                pixel = MEDIA_THUMB_BODY;
            else if (pixel == MEDIA_THUMB_KEY_LEFT)
                pixel = left;
            else if (pixel == MEDIA_THUMB_KEY_RIGHT)
                pixel = right;
            image.Set(thumbX + x, y, pixel);
        }
    }
    return image;
}
