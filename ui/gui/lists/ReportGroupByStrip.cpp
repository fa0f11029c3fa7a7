/*
 * Draws a row of boxes, one for each column a list is grouped by, outermost first, and turns mouse
 * drags on them into requests to reorder or remove a column. Painting, hit testing and drop
 * positions all take their geometry from ColumnRects, whose rectangles run parallel to m_columns.
 * The strip doesn't change its own columns after a drag: it reports through onMove or onRemove,
 * and the boxes change when SetColumns is called. ShowDropMark lets a caller show where a header
 * would land, using a position such as DropPosition returns.
 */
#include "ui/gui/lists/ReportGroupByStrip.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "ui/lists/ReportGroupBy.h"

namespace {

constexpr int kMargin = 6;   // around the strip's content
constexpr int kPadding = 8;  // inside a column's box
constexpr int kGap = 14;     // between two columns' boxes
constexpr int kStep = 4;     // each inner column's box sits this much lower

} // namespace

CReportGroupByStrip::CReportGroupByStrip(wxWindow* parent) : wxPanel(parent, wxID_ANY)
{
    SetName("GroupByBox");
    // wxAutoBufferedPaintDC in OnPaint requires this style; OnPaint then has to fill the whole
    // background itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Room for three stepped boxes: two margins, two steps, and one box height (text plus 4 DIP
    // above and below, as in ColumnRects). A fourth box would reach into the bottom margin.
    SetMinSize(wxSize(-1, FromDIP(2 * kMargin + 2 * kStep) + GetCharHeight() + FromDIP(2 * 4)));
    Bind(wxEVT_PAINT, &CReportGroupByStrip::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CReportGroupByStrip::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CReportGroupByStrip::OnLeftUp, this);
    // wxWidgets expects a window that captures the mouse to handle losing it. Forgetting the
    // pressed column here means a later button release does nothing.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_pressed = -1; });
}

void CReportGroupByStrip::SetColumns(std::vector<std::pair<int, std::string>> columns)
{
    m_columns = std::move(columns);
    m_dropMark = -1;
    Refresh();
}

std::vector<wxRect> CReportGroupByStrip::ColumnRects() const
{
    std::vector<wxRect> rects;
    // The text is measured with the same font OnPaint draws with, so the boxes fit their captions.
    // At 100% scaling a caption 50 pixels wide gives a box of 66 at x = 6, and the next box starts
    // at x = 86, 4 pixels lower.
    wxClientDC dc(const_cast<CReportGroupByStrip*>(this));
    dc.SetFont(GetFont());
    int x = FromDIP(kMargin);
    const int height = GetCharHeight() + FromDIP(2 * 4);
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const int width = dc.GetTextExtent(wxString::FromUTF8(m_columns[i].second)).x + FromDIP(2 * kPadding);
        rects.emplace_back(x, FromDIP(kMargin) + static_cast<int>(i) * FromDIP(kStep), width, height);
        x += width + FromDIP(kGap);
    }
    return rects;
}

wxRect CReportGroupByStrip::GetColumnRect(int itemIndex) const
{
    const std::vector<wxRect> rects = ColumnRects();
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].first == itemIndex)
            return rects[i];
    return {};
}

// Takes screen coordinates, so a drag begun in another window can be tested too. Returns -1 when
// the strip is hidden or the point is outside it, which OnLeftUp takes as removal.
int CReportGroupByStrip::DropPosition(const wxPoint& screen) const
{
    if (!IsShownOnScreen())
        return -1;
    const wxPoint point = ScreenToClient(screen);
    if (!GetClientRect().Contains(point))
        return -1;
    std::vector<int> middles;
    for (const wxRect& rect : ColumnRects())
        middles.push_back(rect.x + rect.width / 2);
    return GroupDropPosition(middles, point.x);
}

// A negative position hides the mark. Repaints only on a change, so it can be called for every
// mouse move.
void CReportGroupByStrip::ShowDropMark(int position)
{
    if (position != m_dropMark) {
        m_dropMark = position;
        Refresh();
    }
}

void CReportGroupByStrip::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    const wxColour shade = face.ChangeLightness(85);
    dc.SetBackground(wxBrush(shade));
    dc.Clear();
    dc.SetFont(GetFont());
    const std::vector<wxRect> rects = ColumnRects();
    if (m_columns.empty()) {
        dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT).ChangeLightness(70));
        const wxString hint = GROUP_BY_BOX_HINT;
        dc.DrawText(hint, FromDIP(kMargin) + FromDIP(kPadding),
                    (GetClientSize().y - dc.GetTextExtent(hint).y) / 2);
    }
    // Each column's box, joined to the next one by a line from its foot.
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    // Drawn before the boxes, which then cover any part of a line that falls inside them. Writing
    // the test as i + 1 avoids unsigned wraparound when there are no boxes.
    for (size_t i = 0; i + 1 < rects.size(); ++i) {
        const wxPoint foot(rects[i].x + rects[i].width / 2, rects[i].GetBottom());
        const wxPoint next(rects[i + 1].x, rects[i + 1].y + rects[i + 1].height / 2);
        dc.DrawLine(foot.x, foot.y, foot.x, next.y);
        dc.DrawLine(foot.x, next.y, next.x, next.y);
    }
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    for (size_t i = 0; i < rects.size(); ++i) {
        dc.SetBrush(wxBrush(face));
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
        dc.DrawRectangle(rects[i]);
        dc.DrawText(wxString::FromUTF8(m_columns[i].second), rects[i].x + FromDIP(kPadding),
                    rects[i].y + (rects[i].height - dc.GetCharHeight()) / 2);
    }
    if (m_dropMark >= 0) {
        // A bar where the dragged header would land.
        int x = FromDIP(kMargin) / 2;
        // With two boxes, mark 1 is drawn in the gap before the second box and mark 2 just after
        // the last; with none, the bar stands in the left margin.
        if (!rects.empty())
            x = m_dropMark < static_cast<int>(rects.size()) ? rects[m_dropMark].x - FromDIP(kGap) / 2
                                                            : rects.back().GetRight() + FromDIP(kGap) / 2;
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), FromDIP(2)));
        dc.DrawLine(x, FromDIP(2), x, GetClientSize().y - FromDIP(2));
    }
}

void CReportGroupByStrip::OnLeftDown(wxMouseEvent& event)
{
    const std::vector<wxRect> rects = ColumnRects();
    for (size_t i = 0; i < rects.size(); ++i)
        if (rects[i].Contains(event.GetPosition())) {
            // Keeps the column's item index, not its place in the strip, so it still names the
            // same column if SetColumns reorders the boxes during the drag.
            m_pressed = m_columns[i].first;
            // With the capture, a release outside the strip still reaches OnLeftUp; dragging a
            // column out to remove it depends on this.
            if (!HasCapture())
                CaptureMouse();
            return;
        }
}

void CReportGroupByStrip::OnLeftUp(wxMouseEvent& event)
{
    if (HasCapture())
        ReleaseMouse();
    // Copied and cleared first, so each press is reported at most once. It is -1 when the press
    // hit no box or the capture was lost.
    const int column = m_pressed;
    m_pressed = -1;
    if (column < 0)
        return;
    // The position is worked out among all the boxes, the dragged one included. A click without
    // movement also gets a position and goes to onMove.
    const int position = DropPosition(ClientToScreen(event.GetPosition()));
    // Called after this handler: the strip may be rebuilt.
    if (position < 0) {
        if (onRemove)
            CallAfter([this, column] { onRemove(column); });
    } else if (onMove) {
        CallAfter([this, column, position] { onMove(column, position); });
    }
}
