// What the screen shows, read as pixels, and what a person finds there by looking: for tests of the
// program in a process of its own, whose windows the test cannot reach.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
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


// The tools of a window's tool bar as a person finds them: in groups, the groups apart by the bar's
// separators (thin upright lines of a shade off the bar's own colour, all from the bar's top to its
// bottom, with the bar's colour two pixels to either side), and in a group each tool a run of drawn
// columns (its icon and label) apart from the next by at least `gap` columns of the bar's colour. A
// tool is given by its middle on the screen. Looks in the window's top `depth` rows, where each row
// has one colour of its own (the bar's colour may change from row to row, never along a row); empty
// when fewer than two separators of one height are seen there.
inline std::vector<std::vector<wxPoint>> ToolBarGroups(const ScreenPixels& screen, const wxRect& window, int depth = 160,
                                                       int gap = 20)
{
    const int left = std::max(window.x, 2), right = std::min(window.GetRight(), screen.width - 3);
    const int top = std::max(window.y, 0), bottom = std::min(window.y + depth, screen.height) - 1;
    if (right <= left || bottom <= top)
        return {};
    // Each row's own colour: the one most of its pixels have.
    std::vector<wxColour> rowColour;
    for (int y = top; y <= bottom; ++y) {
        std::map<unsigned long, int> counts;
        for (int x = left; x <= right; ++x)
            ++counts[screen.At(x, y).GetRGB()];
        const auto most = std::max_element(counts.begin(), counts.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        wxColour colour;
        colour.SetRGB(static_cast<wxUint32>(most->first));
        rowColour.push_back(colour);
    }
    auto drawn = [&](int x, int y) { return !screen.Is(x, y, rowColour[size_t(y - top)]); };
    // Upright lines of at least 20 rows that start and end within the rows looked at.
    struct Line {
        int x, from, to;
    };
    std::vector<Line> lines;
    for (int x = left; x <= right; ++x)
        for (int y = top, from = -1; y <= bottom; ++y) {
            const bool on = drawn(x, y) && !drawn(x - 2, y) && !drawn(x + 2, y);
            if (on && from < 0)
                from = y;
            if (!on && from >= 0) {
                if (from > top && y - from >= 20)
                    lines.push_back({x, from, y - 1});
                from = -1;
            }
        }
    // The separators: the lines of the height most of them share (two pixels either way), side by side
    // ones as one.
    size_t best = 0, bestCount = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t count = std::count_if(lines.begin(), lines.end(), [&](const Line& l) {
            return std::abs(l.from - lines[i].from) <= 2 && std::abs(l.to - lines[i].to) <= 2;
        });
        if (count > bestCount)
            best = i, bestCount = count;
    }
    std::vector<int> separators;
    int barTop = 0, barBottom = 0;
    if (bestCount) {
        barTop = lines[best].from;
        barBottom = lines[best].to;
        for (const Line& l : lines)
            if (std::abs(l.from - barTop) <= 2 && std::abs(l.to - barBottom) <= 2 &&
                (separators.empty() || l.x > separators.back() + 1))
                separators.push_back(l.x);
    }
    if (separators.size() < 2)
        return {};
    // The tools between the window's left edge, the separators and its right edge.
    std::vector<std::vector<wxPoint>> groups;
    std::vector<int> edges{left - 1};
    edges.insert(edges.end(), separators.begin(), separators.end());
    edges.push_back(right + 1);
    for (size_t g = 0; g + 1 < edges.size(); ++g) {
        std::vector<wxPoint> tools;
        int first = -1, last = -1;
        auto close = [&] {
            if (first >= 0)
                tools.emplace_back((first + last) / 2, (barTop + barBottom) / 2);
            first = -1;
        };
        for (int x = edges[g] + 3; x <= edges[g + 1] - 3; ++x) {
            bool column = false;
            for (int y = barTop + 2; y <= barBottom - 2 && !column; ++y)
                column = drawn(x, y);
            if (!column)
                continue;
            if (first >= 0 && x - last > gap)
                close();
            if (first < 0)
                first = x;
            last = x;
        }
        close();
        groups.push_back(std::move(tools));
    }
    return groups;
}

} // namespace quillet::test
