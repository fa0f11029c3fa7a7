// The rules of the media tool bar and its sliders, apart from their windows: what the controls show
// for a play state, the elapsed-time text, the seek thumb for a position, and the slider geometry
// (value from thumb, thumb from value).
// A duration or range of 0 and a track of no width give no thumb and never divide by zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Seek slider and volume slider ranges.
inline constexpr int MEDIA_SEEK_RANGE = 1000;
inline constexpr int MEDIA_VOLUME_RANGE = 100;

// What the tool bar shows for a play state (a MediaState value): whether the seek slider and the
// play button can be used, whether the button shows pause (the item plays) or play, and whether the
// seek thumb and the time display go back to the start (where the next play begins). 0 (nothing
// loaded): both off, play, back to the start; 1 (stopped): both on, play, back to the start; 2
// (paused): both on, play; 3 (playing): both on, pause. Other values change nothing (`known` is false).
struct SMediaToolBarLook {
    bool known = false;
    bool enabled = false;
    bool pauseLook = false;
    bool thumbToStart = false;
};
SMediaToolBarLook MediaToolBarLookOf(int state);

// The time display's text for a position in ms: "mm:ss", or "hh:mm:ss" when the hours (modulo 24)
// are not 0. 3 723 000 ms is "01:02:03"; 59 000 ms is "00:59"; 25 h is "01:00:00"; 24 h is "00:00".
std::string FormatMediaTime(int64_t positionMs);

// The seek thumb (0-1000) for a position: position x 1000 / duration when both are above 0, else 0.
int64_t SeekThumbForTime(int64_t position, int64_t duration);

// What the seek thumb and the time display show, kept in step: the thumb always stands for the time
// shown. A play state whose look goes back to the start (nothing loaded, stopped: also an item that
// played to its end, which the player stops) puts both the thumb and the time at the start.
class CMediaSeekDisplay {
public:
    void SetDuration(int64_t duration) { m_duration = duration; }
    int64_t GetDuration() const { return m_duration; }
    // A position: its thumb (SeekThumbForTime) and the position as the time; without a position
    // above 0 and a duration above 0, both 0.
    void SetTime(int64_t position);
    // The look of a play state (MediaToolBarLookOf), applied to the thumb and the time.
    SMediaToolBarLook SetState(int state);
    int64_t GetThumb() const { return m_thumb; }
    int64_t GetTime() const { return m_time; }

private:
    int64_t m_duration = 0;
    int64_t m_thumb = 0;
    int64_t m_time = 0;
};

// The geometry of a horizontal slider drawn from a left cap, a track, a thumb and a right cap.
struct SMediaSliderGeometry {
    int clientLeft = 0;
    int clientWidth = 0;
    int leftCapWidth = 0;
    int rightCapWidth = 0;
    int thumbWidth = 0;
    int64_t range = 0; // the values run from 0 to range

    // The width the thumb can travel: client width less both caps and the thumb (may be 0 or less).
    int TrackWidth() const { return clientWidth - (leftCapWidth + rightCapWidth + thumbWidth); }
    // Whether a thumb is drawn: a range other than 0 and a track of positive width.
    bool HasThumb() const { return range != 0 && TrackWidth() > 0; }
    // Keeps a thumb's left edge inside the track.
    int ClampThumb(int thumbX) const;
    // The value for a thumb at `thumbX` (clamped first): range / trackWidth x (thumbX - left cap),
    // truncated, within 0 ... range; 0 when there is no track.
    int64_t ValueFromThumb(int thumbX) const;
    // The thumb's left edge for a value: value x (trackWidth / range) + left cap, clamped; the left
    // end of the track when the range is 0 or there is no track.
    int ThumbFromValue(int64_t value) const;
    // The value a click at x on the track gives (the thumb centred on the click).
    int64_t ValueFromClick(int x) const { return ValueFromThumb(x - thumbWidth / 2); }
};

// The resource numbers of a slider's four bitmaps, in the order left cap, right cap, thumb, track
// column: the seek slider's (the default) and the volume slider's.
struct SMediaSliderBitmapIds {
    int leftCap, rightCap, thumb, track;
};
inline constexpr SMediaSliderBitmapIds MEDIA_SEEK_SLIDER_BITMAPS{270, 271, 272, 273};
inline constexpr SMediaSliderBitmapIds MEDIA_VOLUME_SLIDER_BITMAPS{274, 275, 276, 277};
// The file of the program's data folder that holds bitmap `id` ("Bitmap270.png").
std::string MediaSliderBitmapFile(int id);

// An RGB picture: `rgb` holds width x height pixels of three bytes, row after row from the top.
struct SRgbPixel {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const SRgbPixel&) const = default;
};
struct SRgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    SRgbImage() = default;
    SRgbImage(int w, int h, SRgbPixel fill = {});
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    SRgbPixel At(int x, int y) const;
    void Set(int x, int y, SRgbPixel pixel);
};

// The thumb's key colours: pixels of these colours are not drawn as they stand.
inline constexpr SRgbPixel MEDIA_THUMB_KEY_BODY{0, 0, 2};  // drawn grey (91, 91, 91)
inline constexpr SRgbPixel MEDIA_THUMB_KEY_LEFT{0, 0, 3};  // the track's colour at its left end, same row
inline constexpr SRgbPixel MEDIA_THUMB_KEY_RIGHT{0, 0, 4}; // the track's colour at its last column, same row
inline constexpr SRgbPixel MEDIA_THUMB_BODY{91, 91, 91};

// The slider's picture, `width` x `height`, drawn from its four bitmaps over `background`: the left
// cap at the left edge and the right cap at the right edge (top aligned, each at its own size); the
// track column stretched over the part the thumb has not reached (from the thumb's centre to the
// end of the track) and over the played part (from the end of the left cap to the thumb); then,
// when `drawThumb`, the thumb at `thumbX`, top aligned, with its key colours replaced.
struct SMediaSliderBitmaps {
    SRgbImage leftCap, rightCap, thumb, track;
};
SRgbImage ComposeMediaSlider(const SMediaSliderBitmaps& bitmaps, int width, int height, int thumbX, bool drawThumb,
                             SRgbPixel background);
