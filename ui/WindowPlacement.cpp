/*
 * Stores a window placement as a fixed run of bytes, reads it back with checks, and moves a
 * rectangle onto the available screens. Encode and Decode must agree on field order and offsets,
 * so a change to one needs the same change in the other. DecodeWindowPlacement checks size but not
 * position; FitOntoScreens is the separate step that deals with a position off the screens.
 */
#include "ui/WindowPlacement.h"

#include <algorithm>
#include <limits>

namespace {

const size_t PLACEMENT_SIZE = 20;
// A window smaller than this was not left so by a person: such a placement is not used.
const int SMALLEST_SIDE = 100;

void PutInt32(std::vector<uint8_t>& bytes, int32_t value)
{
    // Lowest byte first whatever the machine's own order: 258 becomes 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

int32_t GetInt32(const std::vector<uint8_t>& bytes, size_t at)
{
    // The caller must make sure that four bytes exist from at onwards; nothing is checked here.
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    return static_cast<int32_t>(value);
}

// Sums in 64 bits: a kept placement may hold any numbers.
int64_t Overlap(const SPlaceRect& a, const SPlaceRect& b)
{
    const int64_t width =
        std::min(int64_t(a.x) + a.width, int64_t(b.x) + b.width) - std::max<int64_t>(a.x, b.x);
    const int64_t height =
        std::min(int64_t(a.y) + a.height, int64_t(b.y) + b.height) - std::max<int64_t>(a.y, b.y);
    // Both signs are tested before multiplying, since two negative lengths would give a positive
    // area. Rectangles that merely touch overlap by 0.
    return width > 0 && height > 0 ? width * height : 0;
}

// The squared distance between the middles of two rectangles (twice their coordinates), in floating
// point: the square of a kept placement's numbers passes 64 bits.
double MiddleDistance(const SPlaceRect& a, const SPlaceRect& b)
{
    // Doubling avoids half pixels: x 0 and width 3 have their middle at 1.5, kept as 3. The scale
    // is the same for all candidates, so the comparison still holds.
    const auto dx = static_cast<double>((int64_t(a.x) * 2 + a.width) - (int64_t(b.x) * 2 + b.width));
    const auto dy = static_cast<double>((int64_t(a.y) * 2 + a.height) - (int64_t(b.y) * 2 + b.height));
    return dx * dx + dy * dy;
}

} // namespace

std::vector<uint8_t> EncodeWindowPlacement(const SWindowPlacement& placement)
{
    std::vector<uint8_t> bytes;
    PutInt32(bytes, placement.normal.x);
    PutInt32(bytes, placement.normal.y);
    PutInt32(bytes, placement.normal.width);
    PutInt32(bytes, placement.normal.height);
    PutInt32(bytes, placement.maximised ? 1 : 0);
    return bytes;
}

std::optional<SWindowPlacement> DecodeWindowPlacement(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < PLACEMENT_SIZE)
        return std::nullopt;
    SWindowPlacement placement;
    placement.normal = {GetInt32(bytes, 0), GetInt32(bytes, 4), GetInt32(bytes, 8), GetInt32(bytes, 12)};
    placement.maximised = GetInt32(bytes, 16) != 0;
    // This also turns away zero and negative sizes.
    if (placement.normal.width < SMALLEST_SIDE || placement.normal.height < SMALLEST_SIDE)
        return std::nullopt;
    return placement;
}

SPlaceRect FitOntoScreens(const SPlaceRect& rect, const std::vector<SPlaceRect>& workAreas)
{
    const SPlaceRect* area = nullptr;
    int64_t best = 0;
    // The strict comparison keeps the earlier area on a tie and leaves area null when nothing
    // overlaps.
    for (const SPlaceRect& candidate : workAreas)
        if (const int64_t overlap = Overlap(rect, candidate); overlap > best) {
            best = overlap;
            area = &candidate;
        }
    if (!area) {
        double nearest = std::numeric_limits<double>::infinity();
        for (const SPlaceRect& candidate : workAreas)
            if (const double distance = MiddleDistance(rect, candidate); distance < nearest) {
                nearest = distance;
                area = &candidate;
            }
    }
    // Still null when the list is empty.
    if (!area)
        return rect;
    SPlaceRect fitted = rect;
    // The size is cut first so that the upper bounds below are not under the lower ones, which
    // std::clamp requires. In an area from 0 to 1000, a window at 900 with width 300 keeps its
    // width and moves to 700.
    fitted.width = std::min(rect.width, area->width);
    fitted.height = std::min(rect.height, area->height);
    fitted.x = std::clamp(rect.x, area->x, area->Right() - fitted.width);
    fitted.y = std::clamp(rect.y, area->y, area->Bottom() - fitted.height);
    return fitted;
}
