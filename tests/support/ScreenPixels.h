// What the screen shows, read as pixels, and what a person finds there by looking: for tests of the
// program in a process of its own, whose windows the test cannot reach.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include <wx/colour.h>
#include <wx/gdicmn.h>

namespace quillet::test {

// What the screen shows, read by ImageMagick's import (as often as wanted in a process).
struct ScreenPixels {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    static ScreenPixels Read()
    {
        ScreenPixels screen;
        FILE* pipe = popen("import -window root -depth 8 ppm:- 2>/dev/null", "r");
        if (!pipe)
            return screen;
        std::vector<unsigned char> data;
        unsigned char buffer[65536];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            data.insert(data.end(), buffer, buffer + n);
        pclose(pipe);
        // "P6", width, height and the largest value, each after blanks, then one blank and the pixels.
        size_t at = 2;
        int fields[3] = {};
        for (int& field : fields) {
            while (at < data.size() && std::isspace(data[at]))
                ++at;
            while (at < data.size() && std::isdigit(data[at]))
                field = field * 10 + (data[at++] - '0');
        }
        ++at;
        if (data.size() < 2 || data[0] != 'P' || data[1] != '6' || fields[2] != 255 ||
            data.size() < at + size_t(fields[0]) * fields[1] * 3)
            return screen;
        screen.width = fields[0];
        screen.height = fields[1];
        screen.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
        return screen;
    }
    wxColour At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return wxNullColour;
        const unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
        return wxColour(p[0], p[1], p[2]);
    }
    bool Is(int x, int y, const wxColour& colour) const
    {
        const wxColour here = At(x, y);
        return here.IsOk() && colour.IsOk() && std::abs(here.Red() - colour.Red()) <= 4 &&
               std::abs(here.Green() - colour.Green()) <= 4 && std::abs(here.Blue() - colour.Blue()) <= 4;
    }
};

// Where a person clicks the first answer of the question bar above the channel tree: on a line of
// the bar's colour (the colour at the window's left edge), the first places of other colours are
// two wide ones side by side, a few pixels apart: its answers, right of the bar's empty part.
// Nothing when no such bar is there.
inline std::optional<wxPoint> FirstAnswerOfQuestionBar(const ScreenPixels& screen, const wxRect& window)
{
    const int left = window.x + 3, right = window.x + window.width / 3;
    for (int y = window.y; y < window.GetBottom(); ++y) {
        const wxColour bar = screen.At(left, y);
        std::vector<std::pair<int, int>> places; // [start, end) of the first places off the bar's colour
        int start = -1;
        for (int x = left; x < right && places.size() < 2; ++x) {
            const bool onBar = screen.Is(x, y, bar);
            if (!onBar && start < 0)
                start = x;
            if (onBar && start >= 0) {
                places.emplace_back(start, x);
                start = -1;
            }
        }
        if (places.size() < 2 || places[0].second - places[0].first < 50 || places[1].second - places[1].first < 50 ||
            places[1].first - places[0].second > 20)
            continue;
        // Down the answer's left part (clear of its label) to its lower edge; its middle is clicked.
        const int x = places[0].first + 4;
        int bottom = y;
        while (bottom + 1 < window.GetBottom() && !screen.Is(x, bottom + 1, bar))
            ++bottom;
        return wxPoint((places[0].first + places[0].second) / 2, (y + bottom) / 2);
    }
    return std::nullopt;
}

} // namespace quillet::test
