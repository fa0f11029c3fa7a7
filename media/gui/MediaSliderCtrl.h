// The media tool bar's horizontal slider (seek and volume): a left cap, a track whose played part is
// darker, a thumb and a right cap, drawn by the slider itself. It reports moves to a callback as a
// scroll bar would: SB_THUMBTRACK with the value on a click on the track and while the thumb is
// dragged, SB_LINELEFT / SB_LINERIGHT for a one-step move from a held cap.
#pragma once

#include <cstdint>
#include <functional>

#include <wx/timer.h>
#include <wx/window.h>

#include "media/MediaToolBarRules.h"

inline constexpr int SB_LINELEFT = 0;
inline constexpr int SB_LINERIGHT = 1;
inline constexpr int SB_THUMBTRACK = 5;

class CMediaSliderCtrl : public wxWindow {
public:
    using Notify = std::function<void(int code, int64_t value)>;

    CMediaSliderCtrl();
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);

    void SetRange(int64_t minimum, int64_t maximum, bool redraw = false);
    // Returns the previous value.
    int64_t SetPos(int64_t value, bool redraw = true);
    int64_t GetPos() const { return m_pos; }
    int64_t GetRange() const { return m_range; }
    void SetNotify(Notify notify) { m_notify = std::move(notify); }
    // The thumb's rectangle as last drawn; empty when no thumb is drawn.
    wxRect GetThumbRect() const { return m_thumbRect; }
    SMediaSliderGeometry Geometry() const;

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnRepeat(wxTimerEvent& event);
    void Step(int direction);
    void ValueFromThumb();
    void Send(int code, int64_t value);

    int m_thumbX = 0;
    int64_t m_pos = 0;
    int64_t m_rangeMin = 0, m_rangeMax = 0, m_range = 0;
    wxRect m_thumbRect;
    int m_pressedCap = 0; // -1 left, 1 right
    bool m_thumbPressed = false, m_dragging = false;
    wxTimer m_repeat;
    bool m_repeating = false;
    Notify m_notify;
};
