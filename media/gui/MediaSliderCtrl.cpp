/*
 * Turns mouse presses, moves and two timers into a thumb position and a value, and repaints the
 * slider from its bitmaps. Two numbers describe the state: m_pos, the value, and m_thumbX, the
 * thumb's left edge in pixels; Geometry() supplies the measures to convert either into the other.
 * Values set from outside move the thumb, while a click on the track or a drag sets the thumb
 * first and derives the value from it. Painting records the thumb's rectangle, which the mouse
 * handlers and the hover timer test against. Only user actions reach the callback; SetPos and
 * SetRange stay silent.
 */
#include "media/gui/MediaSliderCtrl.h"

#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/utils.h>

#include "ui/gui/frame/ProgramImages.h"

namespace {

// Timer numbers: the held cap's first step and its repeats, and the hover check.
constexpr int kRepeatTimer = 1;
constexpr int kHoverTimer = 3;
constexpr int kHoverMs = 50;

SRgbImage ToRgbImage(const wxImage& image)
{
    // An image that did not load becomes an empty picture here, since its pixel data must not be
    // read.
    if (!image.IsOk())
        return {};
    SRgbImage rgb(image.GetWidth(), image.GetHeight());
    const unsigned char* data = image.GetData();
    // wxImage keeps packed RGB bytes without row padding, so one straight copy of the whole buffer
    // is enough.
    rgb.rgb.assign(data, data + rgb.rgb.size());
    return rgb;
}

} // namespace

// A provisional place: Create moves the thumb to the right edge of the left cap once the bitmaps
// are loaded.
CMediaSliderCtrl::CMediaSliderCtrl() : m_thumbX(20) {}

bool CMediaSliderCtrl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    return Create(parent, id, pos, size, MEDIA_SEEK_SLIDER_BITMAPS.leftCap, MEDIA_SEEK_SLIDER_BITMAPS.rightCap,
                  MEDIA_SEEK_SLIDER_BITMAPS.thumb, MEDIA_SEEK_SLIDER_BITMAPS.track);
}

bool CMediaSliderCtrl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, int leftCapId,
                              int rightCapId, int thumbId, int trackId)
{
    m_bitmapIds = {leftCapId, rightCapId, thumbId, trackId};
    // Has to be set for wxAutoBufferedPaintDC in OnPaint; it also stops the toolkit from erasing
    // the background first, which would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxWindow::Create(parent, id, pos, size, wxBORDER_NONE | wxCLIP_SIBLINGS))
        return false;
    LoadBitmaps();
    m_thumbX = m_bitmaps.leftCap.width;
    m_repeat.SetOwner(this, kRepeatTimer);
    m_hoverTimer.SetOwner(this, kHoverTimer);
    Bind(wxEVT_PAINT, &CMediaSliderCtrl::OnPaint, this);
    Bind(wxEVT_SIZE, &CMediaSliderCtrl::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &CMediaSliderCtrl::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CMediaSliderCtrl::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &CMediaSliderCtrl::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CMediaSliderCtrl::OnCaptureLost, this);
    Bind(wxEVT_TIMER, &CMediaSliderCtrl::OnRepeat, this, kRepeatTimer);
    Bind(wxEVT_TIMER, &CMediaSliderCtrl::OnHoverTimer, this, kHoverTimer);
    return true;
}

void CMediaSliderCtrl::LoadBitmaps()
{
    auto load = [](int id) { return ToRgbImage(LoadProgramBitmap(MediaSliderBitmapFile(id)).ConvertToImage()); };
    m_bitmaps = {load(m_bitmapIds.leftCap), load(m_bitmapIds.rightCap), load(m_bitmapIds.thumb),
                 load(m_bitmapIds.track)};
}

SMediaSliderGeometry CMediaSliderCtrl::Geometry() const
{
    SMediaSliderGeometry g;
    g.clientWidth = GetClientSize().GetWidth();
    g.leftCapWidth = m_bitmaps.leftCap.width;
    g.rightCapWidth = m_bitmaps.rightCap.width;
    g.thumbWidth = m_bitmaps.thumb.width;
    g.range = m_range;
    return g;
}

void CMediaSliderCtrl::SetRange(int64_t minimum, int64_t maximum, bool redraw)
{
    m_rangeMin = minimum;
    m_rangeMax = maximum;
    // The span is kept without sign, so the limits may come in either order: 0 to 100 and 100 to 0
    // both give 100. The value itself is left as it was; only its thumb place is worked out again.
    m_range = maximum >= minimum ? maximum - minimum : minimum - maximum;
    m_thumbX = Geometry().ThumbFromValue(m_pos);
    if (redraw)
        Refresh(false);
}

int64_t CMediaSliderCtrl::SetPos(int64_t value, bool redraw)
{
    const int64_t previous = m_pos;
    m_pos = value;
    // During a drag the thumb belongs to the pointer: a position reported meanwhile is stored but
    // does not pull the thumb away, and the next move or the release overwrites it with the value
    // under the thumb.
    if (!m_dragging)
        m_thumbX = Geometry().ThumbFromValue(m_pos);
    if (redraw)
        Refresh(false);
    return previous;
}

// Clamps before converting, so a pointer dragged past either end yields the value of the end
// position.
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
    // The value stays and the thumb moves, because the same value lies at another pixel once the
    // width changes.
    m_thumbX = Geometry().ThumbFromValue(m_pos);
    Refresh(false);
    event.Skip();
}

void CMediaSliderCtrl::OnPaint(wxPaintEvent&)
{
    // The paint DC is made before the early return because a paint handler must create one even
    // when it draws nothing.
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    if (size.x <= 0 || size.y <= 0)
        return;
    const SMediaSliderGeometry g = Geometry();
    const bool drawThumb = g.HasThumb();
    const wxColour back = GetParent()->GetBackgroundColour();
    const SRgbImage picture =
        ComposeMediaSlider(m_bitmaps, size.x, size.y, m_thumbX, drawThumb, {back.Red(), back.Green(), back.Blue()});
    wxImage image(picture.width, picture.height);
    std::copy(picture.rgb.begin(), picture.rgb.end(), image.GetData());
    dc.DrawBitmap(wxBitmap(image), 0, 0);
    // Remembered as drawn, so hits are tested against what the user sees. Without a thumb the
    // rectangle is empty, and the handlers check for that.
    m_thumbRect = drawThumb ? wxRect(m_thumbX, 0, m_bitmaps.thumb.width, m_bitmaps.thumb.height) : wxRect();
}

void CMediaSliderCtrl::OnLeftDown(wxMouseEvent& event)
{
    // Capture keeps moves and the release coming when the pointer leaves the slider in mid-drag.
    if (!HasCapture())
        CaptureMouse();
    const int x = event.GetX();
    const int width = GetClientSize().GetWidth();
    // The thumb is tested first, so it wins where it overlaps a cap. Pressing it sends nothing
    // until the pointer moves.
    if (!m_thumbRect.IsEmpty() && m_thumbRect.Contains(event.GetPosition())) {
        m_thumbPressed = true;
    } else if (x < m_bitmaps.leftCap.width) {
        m_pressedCap = -1;
        m_repeating = false;
        // No step yet: the first comes after 150 ms or on release, whichever is earlier.
        m_repeat.StartOnce(150);
    } else if (x >= width - m_bitmaps.rightCap.width) {
        m_pressedCap = 1;
        m_repeating = false;
        m_repeat.StartOnce(150);
    } else {
        // Centres the thumb on the click: at x 50 a thumb 10 pixels wide gets its left edge at 45,
        // before clamping. This press does not begin a drag, as m_thumbPressed stays false.
        m_thumbX = x - m_bitmaps.thumb.width / 2;
        ValueFromThumb();
        Refresh(false);
        Send(SB_THUMBTRACK, m_pos);
    }
}

void CMediaSliderCtrl::OnMotion(wxMouseEvent& event)
{
    const bool overThumb = !m_thumbRect.IsEmpty() && m_thumbRect.Contains(event.GetPosition());
    if (m_thumbPressed)
        m_dragging = true;
    if (m_dragging && event.LeftIsDown()) {
        // The thumb's middle follows the pointer, wherever on the thumb it was grabbed.
        m_thumbX = event.GetX() - m_bitmaps.thumb.width / 2;
        ValueFromThumb();
        Send(SB_THUMBTRACK, m_pos);
        Refresh(false);
    }
    SetHover(overThumb);
}

void CMediaSliderCtrl::SetHover(bool hover)
{
    if (hover == m_hover)
        return;
    m_hover = hover;
    SetCursor(m_hover ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
    Refresh(false);
    // Started on leaving as well as on entering; after leaving, the next tick finds the pointer
    // outside and stops the timer.
    m_hoverTimer.Start(kHoverMs);
}

void CMediaSliderCtrl::OnHoverTimer(wxTimerEvent&)
{
    // The pointer may leave the thumb, and the window, without a mouse move reaching the slider.
    if (!m_thumbRect.IsEmpty() && m_thumbRect.Contains(ScreenToClient(wxGetMousePosition())))
        return;
    m_hover = false;
    m_hoverTimer.Stop();
    SetCursor(wxNullCursor);
    Refresh(false);
}

void CMediaSliderCtrl::OnLeftUp(wxMouseEvent& event)
{
    // Takes the value from the thumb a last time, replacing one that SetPos stored during the
    // drag. Nothing is sent here; the moves already reported it.
    if (m_thumbPressed || m_dragging)
        ValueFromThumb();
    m_repeat.Stop();
    if (HasCapture())
        ReleaseMouse();
    const int x = event.GetX();
    const int width = GetClientSize().GetWidth();
    // Releasing on the pressed cap adds a step to those of the timer. A quick click gives one; a
    // hold of 400 ms gives four: at 150, 250 and 350 ms and on release. Released elsewhere, the
    // cap adds none.
    if (m_pressedCap == -1 && x < m_bitmaps.leftCap.width)
        Step(-1);
    else if (m_pressedCap == 1 && x >= width - m_bitmaps.rightCap.width)
        Step(1);
    else if (!m_thumbRect.IsEmpty() && m_thumbRect.Contains(event.GetPosition())) {
        // Released on the thumb: the hand shows, and the timer watches for the pointer leaving.
        m_hover = true;
        SetCursor(wxCursor(wxCURSOR_HAND));
        m_hoverTimer.Start(kHoverMs);
    }
    m_pressedCap = 0;
    m_thumbPressed = m_dragging = false;
    Refresh(false);
}

// wxWidgets requires this handler of a window that captures the mouse. The press is dropped
// without a further step or notice, and the value stays where the last move left it.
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
    // The first tick comes from the one-shot 150 ms timer and restarts it as a continuous 100 ms
    // one.
    if (!m_repeating) {
        m_repeating = true;
        m_repeat.Start(100);
    }
    Step(m_pressedCap);
}

// Moves the value by one within 0 to m_range. At either end the value stays, yet the callback
// still hears of the step.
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
    // Worked out after the callback, so the thumb also follows a value the callback set.
    m_thumbX = Geometry().ThumbFromValue(m_pos);
    Refresh(false);
}
