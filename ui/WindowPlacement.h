// The main window's placement as the settings keep it ("WindowPosition": five little-endian 32-bit
// numbers, x, y, width, height of the normal - not maximised - window, then 1 when it was maximised),
// and the rule that brings a kept placement back onto the screens there are now.
//
// x and y are where the window's top-left corner is on the screen with the frame a window manager
// gives it (its title bar and borders), width and height the window's own size without that frame:
// what a window asks of a window manager when it is shown, so a placement comes back the same
// whatever frame the manager draws. Without a window manager there is no frame, and the numbers are
// the window's rectangle.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct SPlaceRect {
    int x = 0, y = 0, width = 0, height = 0;

    // For a rectangle on a screen (a work area), whose sums cannot overflow.
    int Right() const { return x + width; }
    int Bottom() const { return y + height; }
    bool operator==(const SPlaceRect&) const = default;
};

struct SWindowPlacement {
    SPlaceRect normal;
    bool maximised = false;

    bool operator==(const SWindowPlacement&) const = default;
};

std::vector<uint8_t> EncodeWindowPlacement(const SWindowPlacement& placement);
// The placement kept in `bytes`; none when they are fewer than 20 or name a window smaller than
// 100 x 100 pixels (not one a person left). Bytes after the twentieth are not read.
std::optional<SWindowPlacement> DecodeWindowPlacement(const std::vector<uint8_t>& bytes);

// `rect` moved (and, where it is larger, made smaller) so that it lies whole inside one of the
// screens' work areas: the one it overlaps most, or the nearest when it overlaps none. Unchanged when
// it already lies inside one, or when there are no work areas.
SPlaceRect FitOntoScreens(const SPlaceRect& rect, const std::vector<SPlaceRect>& workAreas);
