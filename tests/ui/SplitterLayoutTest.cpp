// The splitter's arithmetic: shares in 32768ths, minimums, rounding and dragging.
#include <gtest/gtest.h>

#include <numeric>

#include "ui/SplitterLayout.h"

namespace {
struct LayoutCase {
    const char* name;
    int panes, minimum, bar;
    std::vector<int> weights; // empty: the starting shares
    int client;
    std::vector<int> shares;
    std::vector<int> positions;
};

std::vector<int> PaneLengths(const CSplitterLayout& layout)
{
    std::vector<int> lengths;
    for (int i = 0; i < layout.GetPaneCount(); ++i)
        lengths.push_back(layout.PaneEnd(i) - layout.PaneStart(i));
    return lengths;
}
} // namespace

TEST(SplitterLayoutTest, SharesAndPositions)
{
    const LayoutCase cases[] = {
        {"two equal panes", 2, 0, 9, {}, 409, {16384, 16384}, {0, 209, 418}},
        {"three panes, the last takes the rounding", 3, 0, 0, {}, 300, {10923, 10923, 10922}, {0, 100, 200, 300}},
        {"weights 85 and 15", 2, 0, 9, {85, 15}, 409, {27853, 4915}, {0, 349, 418}},
        {"a pane under the minimum becomes the minimum", 2, 50, 9, {85, 15}, 309, {27307, 5461}, {0, 259, 318}},
        {"the others keep their proportions", 3, 40, 0, {50, 30, 20}, 150, {15019, 9011, 8738}, {0, 69, 110, 150}},
        {"no room for every minimum", 3, 40, 5, {}, 100, {14564, 14564, 3640}, {0, 45, 90, 105}},
        {"a minimum beyond the window", 2, 100, 0, {}, 60, {32768, 0}, {0, 60, 60}},
        {"one pane", 1, 10, 4, {}, 50, {32768}, {0, 54}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSplitterLayout layout(c.panes, c.minimum, c.bar);
        if (!c.weights.empty())
            layout.SetPaneSizes(c.weights);
        layout.RecalcLayout(c.client);
        EXPECT_EQ(layout.GetShares(), c.shares);
        EXPECT_EQ(layout.GetPositions(), c.positions);
    }
}

TEST(SplitterLayoutTest, PaneLengthsFollowTheWindow)
{
    CSplitterLayout layout(2, 0, 9);
    layout.RecalcLayout(409);
    layout.SetPaneSizes({85, 15}); // weights given after a layout apply at once
    EXPECT_EQ(PaneLengths(layout), (std::vector<int>{340, 60}));
    EXPECT_EQ(layout.GetAvailable(), 400);

    layout.RecalcLayout(0); // an empty window changes nothing
    EXPECT_EQ(layout.GetPositions(), (std::vector<int>{0, 349, 418}));

    layout.RecalcLayout(809);
    EXPECT_EQ(PaneLengths(layout), (std::vector<int>{680, 120}));
    EXPECT_EQ(std::accumulate(layout.GetShares().begin(), layout.GetShares().end(), 0), 32768);

    // Shrunk under the minimum and grown again: the pane brought to the minimum keeps that share.
    CSplitterLayout small(2, 50, 9);
    small.SetPaneSizes({85, 15});
    small.RecalcLayout(309);
    small.RecalcLayout(609);
    EXPECT_EQ(PaneLengths(small), (std::vector<int>{500, 100}));
}

TEST(SplitterLayoutTest, DraggingABar)
{
    CSplitterLayout layout(3, 50, 9);
    layout.RecalcLayout(618); // A = 600: panes of 200 starting at 0, 209 and 418
    ASSERT_EQ(layout.GetPositions(), (std::vector<int>{0, 209, 418, 627}));

    EXPECT_EQ(layout.HitBar(205), 1);
    EXPECT_EQ(layout.HitBar(209), 1);
    EXPECT_EQ(layout.HitBar(210), 2);
    EXPECT_EQ(layout.HitBar(500), -1) << "beyond the last bar";

    // No closer than the minimum to either neighbouring bar.
    EXPECT_EQ(layout.ClampDrag(1, 400), 418 - 50 - 9);
    EXPECT_EQ(layout.ClampDrag(1, 10), 0 + 50 + 9);
    EXPECT_EQ(layout.ClampDrag(2, 250), 209 + 50 + 9);
    EXPECT_EQ(layout.ClampDrag(1, 150), 150);

    layout.EndDrag(1, 300);
    EXPECT_EQ(layout.GetPositions(), (std::vector<int>{0, 300, 418, 627}));
    EXPECT_EQ(PaneLengths(layout), (std::vector<int>{291, 109, 200}));
    EXPECT_EQ(layout.GetShares(), (std::vector<int>{15892, 5953, 10922}));

    // The dragged proportions survive a resize.
    layout.RecalcLayout(1218);
    EXPECT_EQ(PaneLengths(layout), (std::vector<int>{582, 218, 400}));
}
