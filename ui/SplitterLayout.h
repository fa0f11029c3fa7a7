// The arithmetic of the splitter window: a fixed number of panes along one axis, separated by bars of
// a fixed width. Each pane's size is kept as a share of the available length in 32768ths, so the panes
// keep their proportions when the window is resized; no pane is laid out smaller than a minimum
// while there is room for it.
#pragma once

#include <vector>

class CSplitterLayout {
public:
    // The whole of the available length.
    static constexpr int FULL_SHARE = 32768;

    // paneCount >= 1; the panes start with equal shares (the last one takes what rounding leaves).
    CSplitterLayout(int paneCount, int minimumSize, int barWidth);

    int GetPaneCount() const { return static_cast<int>(m_shares.size()); }
    int GetMinimumSize() const { return m_minimum; }
    int GetBarWidth() const { return m_barWidth; }
    // Each pane's share, in 32768ths.
    const std::vector<int>& GetShares() const { return m_shares; }
    // The start of each pane along the axis, and one more past the last pane: pane i covers
    // [position[i], position[i + 1] - bar width), the bar before it [position[i] - bar width, position[i]).
    const std::vector<int>& GetPositions() const { return m_positions; }
    // The length shared by the panes at the last layout: the client length less the bars.
    int GetAvailable() const { return m_available; }

    // Shares in proportion to the weights (one per pane, at least one of them positive); the layout
    // is recomputed for the last client length.
    void SetPaneSizes(const std::vector<int>& weights);
    // Lays the panes out over a client length: brings every pane up to the minimum, the others keep
    // their proportions; when there is no room for all minimums the first panes get theirs and the
    // last ones what is left. A length of 0 or less (an empty window) changes nothing.
    void RecalcLayout(int clientLength);

    // The pixels a share stands for at the last layout, rounded to the nearest.
    int SharePixels(int share) const;
    // The start and end (exclusive) of pane i along the axis.
    int PaneStart(int pane) const { return m_positions[pane]; }
    int PaneEnd(int pane) const { return m_positions[pane + 1] - m_barWidth; }

    // Dragging a bar. The bar hit by a press at coordinate m: the first i from 1 up to N - 1 whose
    // pane starts at or after m; -1 when the press lies beyond the last bar (no drag).
    int HitBar(int m) const;
    // The pane start that bar i may be dragged to: no closer than the minimum to either neighbour.
    int ClampDrag(int bar, int position) const;
    // Ends a drag of bar i at a pane start: the two neighbouring panes take shares from their new
    // pixel lengths; the other positions stay as they are.
    void EndDrag(int bar, int position);

private:
    int PixelShare(int pixels) const;

    int m_minimum;
    int m_barWidth;
    int m_clientLength = 0;
    int m_available = 0;
    std::vector<int> m_shares;
    std::vector<int> m_positions;
};
