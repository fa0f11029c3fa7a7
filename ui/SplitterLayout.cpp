/*
 * Converts between pane shares, which last across resizes, and pixel positions, which hold for one
 * layout. RecalcLayout goes from shares to positions and records the lengths the other methods
 * rely on, so it must run with a positive length before a drag is handled. A drag goes through
 * HitBar, ClampDrag and EndDrag; EndDrag goes the other way, from pixels back to shares, and does
 * not lay out again.
 */
#include "ui/SplitterLayout.h"

#include <algorithm>
#include <cstdint>

CSplitterLayout::CSplitterLayout(int paneCount, int minimumSize, int barWidth)
    : m_minimum(std::max(0, minimumSize)), m_barWidth(std::max(0, barWidth))
{
    const int n = std::max(1, paneCount);
    m_shares.assign(n, (n / 2 + FULL_SHARE) / n);
    // Three panes get 10923, 10923 and 10922, so the sum is exactly FULL_SHARE.
    m_shares.back() = FULL_SHARE - (n - 1) * m_shares.front();
    m_positions.assign(n + 1, 0);
}

int CSplitterLayout::SharePixels(int share) const
{
    // The product is taken in 64 bits because a share times a large length can pass 32. Adding
    // half the divisor rounds to the nearest.
    return static_cast<int>((int64_t(share) * m_available + FULL_SHARE / 2) / FULL_SHARE);
}

// The share of a pixel length, rounded to the nearest (0 when nothing is available).
int CSplitterLayout::PixelShare(int pixels) const
{
    if (m_available <= 0)
        return 0;
    return static_cast<int>((int64_t(pixels) * FULL_SHARE + m_available / 2) / m_available);
}

void CSplitterLayout::SetPaneSizes(const std::vector<int>& weights)
{
    const int n = GetPaneCount();
    int64_t total = 0;
    for (int i = 0; i < n && i < static_cast<int>(weights.size()); ++i)
        total += std::max(0, weights[i]);
    // With no positive weight there is nothing to divide by, so the old shares stay. Negative and
    // absent weights count as 0.
    if (total <= 0)
        return;
    int sum = 0;
    for (int i = 0; i + 1 < n; ++i) {
        const int64_t weight = i < static_cast<int>(weights.size()) ? std::max(0, weights[i]) : 0;
        m_shares[i] = static_cast<int>((weight * FULL_SHARE + total / 2) / total);
        sum += m_shares[i];
    }
    // The last pane takes the rounding remainder: weights 1 and 3 give 8192 and 24576.
    m_shares.back() = FULL_SHARE - sum;
    RecalcLayout(m_clientLength);
}

void CSplitterLayout::RecalcLayout(int clientLength)
{
    if (clientLength <= 0)
        return;
    const int n = GetPaneCount();
    m_clientLength = clientLength;
    m_available = std::max(0, clientLength - (n - 1) * m_barWidth);
    const int available = m_available;
    const int half = available / 2;
    const int minimumShare =
        available == 0 ? 0 : static_cast<int>((int64_t(m_minimum) * FULL_SHARE + half) / available);

    // Bring the panes up to the minimum and rescale the others, until a round changes nothing. Each
    // round that changes something brings one more pane to the minimum, so n + 1 rounds suffice.
    bool noRoom = false;
    for (int round = 0; round <= n + 1; ++round) {
        int remaining = FULL_SHARE;
        int free = FULL_SHARE;
        bool changed = false;
        // Here remaining collects the old shares of the panes above the minimum, and free what is
        // left for them. With 200 pixels, a minimum of 50 and shares 3277 and 29491 (20 and 180
        // pixels), the first rises to 8192 and the second is scaled from 29491 to 24576, which is
        // 50 and 150 pixels.
        for (int& share : m_shares) {
            const int pixels = SharePixels(share);
            if (pixels > m_minimum)
                continue;
            remaining -= share;
            if (pixels < m_minimum) {
                // FULL_SHARE brings free below 1 and so forces the no-room branch, even when
                // available is 0 and minimumShare is 0 too.
                share = m_minimum > available ? FULL_SHARE : minimumShare;
                changed = true;
            }
            free -= share;
        }
        if (free < 1) {
            noRoom = true;
            break;
        }
        if (free != FULL_SHARE && remaining > 0)
            for (int& share : m_shares)
                if (SharePixels(share) != m_minimum)
                    share = static_cast<int>((int64_t(share) * free + remaining / 2) / remaining);
        if (!changed)
            break;
    }
    if (noRoom) {
        // No room for the panes above the minimum: the first panes get the minimum, in order, and the
        // last ones what is left.
        int left = FULL_SHARE;
        for (int& share : m_shares) {
            // With 120 pixels and a minimum of 50, three panes get 13653, 13653 and 5462: 50, 50
            // and 20 pixels.
            share = std::min(minimumShare, left);
            left -= share;
        }
    }

    m_positions[0] = 0;
    for (int i = 0; i + 1 < n; ++i)
        m_positions[i + 1] = m_positions[i] + SharePixels(m_shares[i]) + m_barWidth;
    // Set from the total, not from the sum, so the last pane absorbs the pixel rounding.
    m_positions[n] = n * m_barWidth + available;
}

int CSplitterLayout::HitBar(int m) const
{
    for (int i = 1; i < GetPaneCount(); ++i)
        if (m_positions[i] >= m)
            return i;
    return -1;
}

int CSplitterLayout::ClampDrag(int bar, int position) const
{
    if (bar < 1 || bar >= GetPaneCount())
        return position;
    const int upper = m_positions[bar + 1] - m_minimum - m_barWidth;
    const int lower = m_positions[bar - 1] + m_minimum + m_barWidth;
    if (position > upper)
        position = upper;
    // Tested last, so the lower limit wins when the two panes cannot both have the minimum.
    if (position < lower)
        position = lower;
    return position;
}

void CSplitterLayout::EndDrag(int bar, int position)
{
    if (bar < 1 || bar >= GetPaneCount())
        return;
    // The position is stored as given; callers pass it through ClampDrag first to keep the
    // minimum.
    m_positions[bar] = position;
    m_shares[bar - 1] = PixelShare(m_positions[bar] - m_positions[bar - 1] - m_barWidth);
    m_shares[bar] = PixelShare(m_positions[bar + 1] - m_positions[bar] - m_barWidth);
}
