// The media tool bar's horizontal slider (seek and volume), drawn from four bitmaps of the program's
// data folder: left cap, right cap, thumb and a one-pixel track column (media/MediaToolBarRules.h
// composes the picture). It reports moves to a callback as a scroll bar would: SB_THUMBTRACK with the
// value on a click on the track and while the thumb is dragged, SB_LINELEFT / SB_LINERIGHT for a
// one-step move from a held cap. Over the thumb it shows the hand cursor; a 50 ms timer notices the
// pointer leaving the thumb even when no mouse move reaches the slider.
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
    // With the seek slider's bitmaps (270-273).
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
    // With the bitmaps of these resource numbers (left cap, right cap, thumb, track column).
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, int leftCapId,
                int rightCapId, int thumbId, int trackId);

    void SetRange(int64_t minimum, int64_t maximum, bool redraw = false);
    // Returns the previous value.
    int64_t SetPos(int64_t value, bool redraw = true);
    int64_t GetPos() const { return m_pos; }
    int64_t GetRange() const { return m_range; }
    void SetNotify(Notify notify) { m_notify = std::move(notify); }
    // The thumb's rectangle as last drawn; empty when no thumb is drawn.
    wxRect GetThumbRect() const { return m_thumbRect; }
    SMediaSliderGeometry Geometry() const;
    // The resource numbers of the bitmaps the slider draws.
    SMediaSliderBitmapIds GetBitmapIds() const { return m_bitmapIds; }
    // Whether the pointer is over the thumb (the hand cursor shows).
    bool IsHover() const { return m_hover; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnRepeat(wxTimerEvent& event);
    void OnHoverTimer(wxTimerEvent& event);
    void LoadBitmaps();
    void SetHover(bool hover);
    void Step(int direction);
    void ValueFromThumb();
    void Send(int code, int64_t value);

    SMediaSliderBitmapIds m_bitmapIds = MEDIA_SEEK_SLIDER_BITMAPS;
    SMediaSliderBitmaps m_bitmaps;
    int m_thumbX = 0;
    int64_t m_pos = 0;
    int64_t m_rangeMin = 0, m_rangeMax = 0, m_range = 0;
    wxRect m_thumbRect;
    int m_pressedCap = 0; // -1 left, 1 right
    bool m_thumbPressed = false, m_dragging = false;
    wxTimer m_repeat;
    bool m_repeating = false;
    wxTimer m_hoverTimer;
    bool m_hover = false;
    Notify m_notify;
};
