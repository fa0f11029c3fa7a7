#include "media/gui/MediaSliderCtrl.h"

#include <wx/dcbuffer.h>

namespace {

constexpr int kCapWidth = 4;
constexpr int kThumbWidth = 8;

} // namespace

CMediaSliderCtrl::CMediaSliderCtrl() : m_thumbX(kCapWidth) {}

bool CMediaSliderCtrl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxWindow::Create(parent, id, pos, size, wxBORDER_NONE | wxCLIP_SIBLINGS))
        return false;
    m_repeat.SetOwner(this);
    Bind(wxEVT_PAINT, &CMediaSliderCtrl::OnPaint, this);
    Bind(wxEVT_SIZE, &CMediaSliderCtrl::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &CMediaSliderCtrl::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CMediaSliderCtrl::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &CMediaSliderCtrl::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CMediaSliderCtrl::OnCaptureLost, this);
    Bind(wxEVT_TIMER, &CMediaSliderCtrl::OnRepeat, this);
    return true;
}

SMediaSliderGeometry CMediaSliderCtrl::Geometry() const
{
    SMediaSliderGeometry g;
    g.clientWidth = GetClientSize().GetWidth();
    g.leftCapWidth = kCapWidth;
    g.rightCapWidth = kCapWidth;
    g.thumbWidth = kThumbWidth;
    g.range = m_range;
    return g;
}

void CMediaSliderCtrl::SetRange(int64_t minimum, int64_t maximum, bool redraw)
{
    m_rangeMin = minimum;
    m_rangeMax = maximum;
    m_range = maximum >= minimum ? maximum - minimum : minimum - maximum;
    m_thumbX = Geometry().ThumbFromValue(m_pos);
    if (redraw)
        Refresh(false);
}

int64_t CMediaSliderCtrl::SetPos(int64_t value, bool redraw)
{
    const int64_t previous = m_pos;
    m_pos = value;
    if (!m_dragging)
        m_thumbX = Geometry().ThumbFromValue(m_pos);
    if (redraw)
        Refresh(false);
    return previous;
}

void CMediaSliderCtrl::ValueFromThumb()
{
    const SMediaSliderGeometry g = Geometry();
    m_thumbX = g.ClampThumb(m_thumbX);
    m_pos = g.ValueFromThumb(m_thumbX);
}

void CMediaSliderCtrl::Send(int code, int64_t value)
{
    if (m_notify)
        m_notify(code, value);
}

void CMediaSliderCtrl::OnSize(wxSizeEvent& event)
{
    m_thumbX = Geometry().ThumbFromValue(m_pos);
    Refresh(false);
    event.Skip();
}

void CMediaSliderCtrl::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    const SMediaSliderGeometry g = Geometry();
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    const int trackTop = size.y / 2 - 2, trackHeight = 4;
    // Caps and track.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(120, 140, 180)));
    dc.DrawRoundedRectangle(0, trackTop, size.x, trackHeight, 2);
    if (g.HasThumb()) {
        // The played part.
        dc.SetBrush(wxBrush(wxColour(40, 60, 120)));
        dc.DrawRectangle(kCapWidth, trackTop, std::max(0, m_thumbX - kCapWidth), trackHeight);
        m_thumbRect = wxRect(m_thumbX, 0, kThumbWidth, size.y);
        dc.SetBrush(wxBrush(wxColour(91, 91, 91)));
        dc.DrawRoundedRectangle(m_thumbRect, 2);
    } else {
        m_thumbRect = wxRect();
    }
}

void CMediaSliderCtrl::OnLeftDown(wxMouseEvent& event)
{
    if (!HasCapture())
        CaptureMouse();
    const int x = event.GetX();
    const int width = GetClientSize().GetWidth();
    if (!m_thumbRect.IsEmpty() && m_thumbRect.Contains(event.GetPosition())) {
        m_thumbPressed = true;
    } else if (x < kCapWidth) {
        m_pressedCap = -1;
        m_repeating = false;
        m_repeat.StartOnce(150);
    } else if (x >= width - kCapWidth) {
        m_pressedCap = 1;
        m_repeating = false;
        m_repeat.StartOnce(150);
    } else {
        m_thumbX = x - kThumbWidth / 2;
        ValueFromThumb();
        Refresh(false);
        Send(SB_THUMBTRACK, m_pos);
    }
}

void CMediaSliderCtrl::OnMotion(wxMouseEvent& event)
{
    if (m_thumbPressed)
        m_dragging = true;
    if (m_dragging && event.LeftIsDown()) {
        m_thumbX = event.GetX() - kThumbWidth / 2;
        ValueFromThumb();
        Send(SB_THUMBTRACK, m_pos);
        Refresh(false);
    }
    SetCursor(!m_thumbRect.IsEmpty() && m_thumbRect.Contains(event.GetPosition()) ? wxCursor(wxCURSOR_HAND)
                                                                                  : wxNullCursor);
}

void CMediaSliderCtrl::OnLeftUp(wxMouseEvent& event)
{
    if (m_thumbPressed || m_dragging)
        ValueFromThumb();
    m_repeat.Stop();
    if (HasCapture())
        ReleaseMouse();
    const int x = event.GetX();
    const int width = GetClientSize().GetWidth();
    if (m_pressedCap == -1 && x < kCapWidth)
        Step(-1);
    else if (m_pressedCap == 1 && x >= width - kCapWidth)
        Step(1);
    m_pressedCap = 0;
    m_thumbPressed = m_dragging = false;
    Refresh(false);
}

void CMediaSliderCtrl::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    m_repeat.Stop();
    m_pressedCap = 0;
    m_thumbPressed = m_dragging = false;
}

void CMediaSliderCtrl::OnRepeat(wxTimerEvent&)
{
    if (m_pressedCap == 0)
        return;
    if (!m_repeating) {
        m_repeating = true;
        m_repeat.Start(100);
    }
    Step(m_pressedCap);
}

void CMediaSliderCtrl::Step(int direction)
{
    if (direction < 0) {
        if (m_pos > 0)
            --m_pos;
        Send(SB_LINELEFT, m_pos);
    } else {
        if (m_pos < m_range)
            ++m_pos;
        Send(SB_LINERIGHT, m_pos);
    }
    m_thumbX = Geometry().ThumbFromValue(m_pos);
    Refresh(false);
}
