/*
 * Builds the strip's controls at fixed places and passes news both ways between them and the
 * owner. Clicks and slider moves go out through the callbacks; the play state, position and volume
 * come in through the setters. State and position pass through m_display, which decides what the
 * seek thumb and the time display show. Since setting a slider's value does not notify, showing a
 * new position or volume is not reported back as a user's move.
 */
#include "media/gui/MediaToolBar.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "media/MediaPlayer.h"
#include "media/MediaToolBarRules.h"
#include "ui/gui/controls/ProgramIcons.h"

namespace {

// The sliders take this colour too, by asking their parent for its background when they paint.
const wxColour kBackColour(196, 218, 250);
const wxColour kTextColour(24, 24, 64);

} // namespace

// ---- time display -----------------------------------------------------------------------------------

bool CTimerControl::Create(wxWindow* parent, const wxPoint& pos, const wxSize& size)
{
    // Needed by the buffered paint DC in OnPaint, which then fills the whole background itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxWindow::Create(parent, wxID_ANY, pos, size, wxBORDER_NONE | wxCLIP_SIBLINGS))
        return false;
    Bind(wxEVT_PAINT, &CTimerControl::OnPaint, this);
    return true;
}

void CTimerControl::SetPosition(int64_t position)
{
    m_position = position;
    Refresh();
}

wxString CTimerControl::GetText() const
{
    return wxString::FromUTF8(FormatMediaTime(m_position));
}

void CTimerControl::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(kBackColour));
    dc.Clear();
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    dc.SetTextForeground(kTextColour);
    dc.DrawLabel(GetText(), GetClientRect(), wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
}

// ---- buttons ----------------------------------------------------------------------------------------

bool CMediaBarButton::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, int iconSize, int icon,
                             int alternateIcon)
{
    m_first = ProgramIcon(icon, iconSize);
    // Without a second icon both looks share one bitmap, so SetAlternate changes the flag but not
    // the picture.
    m_second = alternateIcon ? ProgramIcon(alternateIcon, iconSize) : m_first;
    // Leaves two pixels more than the icon each way: a 32-pixel icon gets a 34-pixel button.
    const int side = iconSize + 2;
    if (!wxBitmapButton::Create(parent, id, m_first, pos, wxSize(side, side), wxBORDER_NONE | wxCLIP_SIBLINGS))
        return false;
    SetBackgroundColour(kBackColour);
    return true;
}

void CMediaBarButton::SetAlternate(bool alternate)
{
    m_alternate = alternate;
    SetBitmap(alternate ? m_second : m_first);
    Refresh(false);
}

// ---- tool bar ---------------------------------------------------------------------------------------

bool CMediaToolBar::Create(wxWindow* parent, wxWindowID id)
{
    if (!wxWindow::Create(parent, id, wxDefaultPosition, wxSize(-1, MEDIA_TOOLBAR_HEIGHT), wxBORDER_NONE | wxCLIP_SIBLINGS))
        return false;
    SetBackgroundColour(kBackColour);

    m_seek = new CMediaSliderCtrl;
    m_seek->Create(this, MEDIA_SEEK_SLIDER_ID, wxPoint(0, 0), wxSize(GetClientSize().x, 10));
    m_seek->SetRange(0, MEDIA_SEEK_RANGE);
    m_play = new CMediaBarButton;
    // The places count on the button sides: play spans x 4 to 38 and previous starts at 42,
    // keeping gaps of 4 pixels up to the volume slider at 124. The y values put the middles of
    // differently sized controls at 29 or 30. A changed icon size means new numbers for its
    // neighbours.
    m_play->Create(this, ID_MEDIA_PLAY, wxPoint(4, 12), 32, 204, 205);
    m_previous = new CMediaBarButton;
    m_previous->Create(this, ID_MEDIA_PREVIOUS, wxPoint(42, 17), 24, 210);
    m_next = new CMediaBarButton;
    m_next->Create(this, ID_MEDIA_NEXT, wxPoint(72, 17), 24, 212);
    m_mute = new CMediaBarButton;
    m_mute->Create(this, ID_MEDIA_MUTE, wxPoint(102, 21), 16, 207, 208);
    m_volume = new CMediaSliderCtrl;
    m_volume->Create(this, MEDIA_VOLUME_SLIDER_ID, wxPoint(124, 24), wxSize(100, 10),
                     MEDIA_VOLUME_SLIDER_BITMAPS.leftCap, MEDIA_VOLUME_SLIDER_BITMAPS.rightCap,
                     MEDIA_VOLUME_SLIDER_BITMAPS.thumb, MEDIA_VOLUME_SLIDER_BITMAPS.track);
    m_volume->SetRange(0, MEDIA_VOLUME_RANGE);
    // Starts at full volume; onSlider is not called for this.
    m_volume->SetPos(MEDIA_VOLUME_RANGE);
    m_comments = new CMediaBarButton;
    m_comments->Create(this, ID_MEDIA_COMMENTS, wxPoint(236, 17), 24, 209);
    m_time = new CTimerControl;
    // Ends 2 pixels short of the right edge (60 less 58). OnSize repeats these numbers and those
    // of the seek slider, so change them in both places.
    m_time->Create(this, wxPoint(GetClientSize().x - 60, 12), wxSize(58, 18));

    m_play->SetToolTip("Play");
    m_previous->SetToolTip("Previous");
    m_next->SetToolTip("Next");
    m_mute->SetToolTip("Mute");
    m_comments->SetToolTip("Comments");
    // Seeking and play stay off until SetState brings a state whose look enables them; the other
    // controls work from the start.
    m_seek->Disable();
    m_play->Disable();

    for (CMediaSliderCtrl* slider : {m_seek, m_volume}) {
        const int sliderId = slider->GetId();
        // Only drags and clicks on the track move the item (one-step moves change the thumb only).
        slider->SetNotify([this, sliderId](int code, int64_t value) {
            // onSlider is looked up at each move, so the owner may set it after Create, as
            // CMediaPlayerCtrl does.
            if (code == SB_THUMBTRACK && onSlider)
                onSlider(sliderId, static_cast<uint32_t>(value));
        });
    }
    // Button clicks are command events and travel up to the parent, so one handler here serves all
    // the buttons.
    Bind(wxEVT_BUTTON, &CMediaToolBar::OnButton, this);
    Bind(wxEVT_SIZE, &CMediaToolBar::OnSize, this);
    return true;
}

void CMediaToolBar::OnSize(wxSizeEvent& event)
{
    event.Skip();
    const wxSize size = GetClientSize();
    if (m_seek)
        m_seek->SetSize(0, 0, size.x, 10);
    if (m_time)
        m_time->SetSize(size.x - 60, 12, 58, 18);
}

void CMediaToolBar::OnButton(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case ID_MEDIA_PLAY:
        // Shows the pause look at once, whatever the button showed before. It is set ahead of the
        // callback so that a state the player reports during the call has the last word.
        m_play->SetAlternate(true);
        if (onPlayerCommand)
            onPlayerCommand(ID_MEDIA_PLAY);
        break;
    case ID_MEDIA_MUTE:
        // The mute flag is the tool bar's own and flips before the callback, so IsMuted already
        // gives the new answer there.
        m_muted = !m_muted;
        m_mute->SetAlternate(m_muted);
        if (onPlayerCommand)
            onPlayerCommand(ID_MEDIA_MUTE);
        break;
    case ID_MEDIA_NEXT:
    case ID_MEDIA_PREVIOUS:
        // Both commands share the early pause look and pass on their own id.
        m_play->SetAlternate(true);
        if (onMainCommand)
            onMainCommand(event.GetId());
        break;
    case ID_MEDIA_COMMENTS:
        if (onMainCommand)
            onMainCommand(ID_MEDIA_COMMENTS);
        break;
    default:
        // Clicks with other ids go on to further handlers.
        event.Skip();
    }
}

void CMediaToolBar::SetState(int state)
{
    const SMediaToolBarLook look = m_display.SetState(state);
    // A state without a known look leaves every control as it is.
    if (!look.known)
        return;
    m_seek->Enable(look.enabled);
    m_play->Enable(look.enabled);
    m_play->SetAlternate(look.pauseLook);
    // m_display has taken in the state by now, so this shows its new thumb and time.
    if (look.thumbToStart)
        ShowSeekDisplay();
}

void CMediaToolBar::SetTime(int64_t position)
{
    // The position goes in first, because ShowSeekDisplay only reads back what m_display made of
    // it.
    m_display.SetTime(position);
    ShowSeekDisplay();
}

void CMediaToolBar::ShowSeekDisplay()
{
    // While the user drags the seek thumb, the slider stores this value without moving the thumb;
    // the time display changes regardless.
    m_seek->SetPos(m_display.GetThumb());
    m_time->SetPosition(m_display.GetTime());
}

void CMediaToolBar::SetVolume(int volume)
{
    m_volume->SetPos(volume);
}
