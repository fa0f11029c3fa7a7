// The strip under the video: the seek slider along its top edge, play/pause, previous, next, mute,
// the volume slider, comments and the elapsed-time display. The player tells it the play state,
// the duration, the position and the volume; its buttons and sliders report back through the
// callbacks its owner sets (play/pause, mute and the sliders to the player; next, previous and
// comments to the main window's commands).
#pragma once

#include <cstdint>
#include <functional>

#include <wx/bmpbuttn.h>
#include <wx/window.h>

#include "media/MediaToolBarRules.h"
#include "media/gui/MediaSliderCtrl.h"

class CLibraryItem;

// Command ids of the tool bar's buttons.
inline constexpr int ID_MEDIA_PLAY = 10101;
inline constexpr int ID_MEDIA_MUTE = 10104;
inline constexpr int ID_MEDIA_NEXT = 10106;
inline constexpr int ID_MEDIA_PREVIOUS = 10107;
inline constexpr int ID_MEDIA_COMMENTS = 10140;

inline constexpr int MEDIA_TOOLBAR_HEIGHT = 48;

// The elapsed-time display: mm:ss, or hh:mm:ss past the hour.
class CTimerControl : public wxWindow {
public:
    bool Create(wxWindow* parent, const wxPoint& pos, const wxSize& size);
    void SetPosition(int64_t position);
    int64_t GetPositionMs() const { return m_position; }
    wxString GetText() const;

private:
    void OnPaint(wxPaintEvent& event);
    int64_t m_position = 0;
};

// A tool-bar button with a second look (pause in place of play, muted in place of sound).
class CMediaBarButton : public wxBitmapButton {
public:
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, int iconSize, int icon, int alternateIcon = 0);
    void SetAlternate(bool alternate);
    bool IsAlternate() const { return m_alternate; }

private:
    wxBitmap m_first, m_second;
    bool m_alternate = false;
};

class CMediaToolBar : public wxWindow {
public:
    bool Create(wxWindow* parent, wxWindowID id);

    // The look of the play state (MediaToolBarLookOf): seek slider and play button on or off, play
    // or pause look, seek thumb and time display back to the start.
    void SetState(int state);
    void SetDuration(int64_t duration) { m_display.SetDuration(duration); }
    int64_t GetDuration() const { return m_display.GetDuration(); }
    // Seek thumb and time display for a position (0 and 00:00 without a duration).
    void SetTime(int64_t position);
    void SetVolume(int volume);
    void SetItem(CLibraryItem* item) { m_item = item; }
    bool IsMuted() const { return m_muted; }

    // Where the controls report: the player's commands (play, mute), a slider's move (its id, the
    // value), and the main window's commands (next, previous, comments).
    std::function<void(int command)> onPlayerCommand;
    std::function<void(int sliderId, uint32_t value)> onSlider;
    std::function<void(int command)> onMainCommand;

    CMediaSliderCtrl* GetSeekSlider() const { return m_seek; }
    CMediaSliderCtrl* GetVolumeSlider() const { return m_volume; }
    CMediaBarButton* GetPlayButton() const { return m_play; }
    CMediaBarButton* GetMuteButton() const { return m_mute; }
    wxWindow* GetNextButton() const { return m_next; }
    wxWindow* GetPreviousButton() const { return m_previous; }
    CTimerControl* GetTimeDisplay() const { return m_time; }

private:
    void OnSize(wxSizeEvent& event);
    void OnButton(wxCommandEvent& event);
    // The seek thumb and the time display as m_display has them.
    void ShowSeekDisplay();

    CMediaSliderCtrl* m_seek = nullptr;
    CMediaSliderCtrl* m_volume = nullptr;
    CMediaBarButton* m_play = nullptr;
    CMediaBarButton* m_previous = nullptr;
    CMediaBarButton* m_next = nullptr;
    CMediaBarButton* m_mute = nullptr;
    CMediaBarButton* m_comments = nullptr;
    CTimerControl* m_time = nullptr;
    CMediaSeekDisplay m_display;
    bool m_muted = false;
    CLibraryItem* m_item = nullptr;
};
