/*
 * Shows a borderless start-up picture with a line of text along its bottom edge, optionally faded
 * in and out. Create comes first, since it stores the style that SetBitmap and ShowSplash read;
 * SetBitmap then fixes the size and position ShowSplash uses. One timer drives both fades, told
 * apart by m_fadingOut. Hiding ends in Destroy(), so the window must not be used after HideSplash.
 */
#include "ui/gui/frame/SplashScreenEx.h"

#include <algorithm>
#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/time.h>

#include "ui/gui/frame/ProgramImages.h"

namespace {
int g_fadeInMs = 500;
int g_fadeOutMs = 200;
constexpr int FADE_STEP_MS = 20;
constexpr int TEXT_HEIGHT = 14;
} // namespace

void CSplashScreenEx::SetFadeTimes(int fadeInMs, int fadeOutMs)
{
    g_fadeInMs = fadeInMs;
    g_fadeOutMs = fadeOutMs;
}

CSplashScreenEx::CSplashScreenEx() : m_fadeTimer(this)
{
    SetTextFont("Tahoma", 70, 0);
}

bool CSplashScreenEx::Create(wxWindow* parent, int style)
{
    m_style = style;
    if (!wxFrame::Create(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(1, 1),
                         wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR))
        return false;
    // wxAutoBufferedPaintDC in OnPaint requires this background style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CSplashScreenEx::OnPaint, this);
    Bind(wxEVT_TIMER, &CSplashScreenEx::OnFadeTimer, this, m_fadeTimer.GetId());
    return true;
}

void CSplashScreenEx::SetTextFont(const wxString& face, int tenthsOfPoint, int styleBits)
{
    // Sizes are in tenths of a point: the constructor's 70 gives 7 points. Style bits add up, so 3
    // is bold italic.
    m_font = wxFont(wxFontInfo(tenthsOfPoint / 10.0)
                        .FaceName(face)
                        .Bold((styleBits & 1) != 0)
                        .Italic((styleBits & 2) != 0)
                        .Underlined((styleBits & 4) != 0));
}

bool CSplashScreenEx::SetBitmap(const std::string& fileName)
{
    wxBitmap bitmap = LoadProgramBitmap(fileName);
    if (!bitmap.IsOk())
        return false;
    m_bitmap = bitmap;
    const wxSize size = m_bitmap.GetSize();
    m_textRect = wxRect(0, size.y - TEXT_HEIGHT, size.x, TEXT_HEIGHT);
    if (m_style & CSS_CENTERSCREEN) {
        const wxRect screen = wxDisplay(0u).GetGeometry();
        m_position = wxPoint(screen.x + (screen.width - size.x) / 2, screen.y + (screen.height - size.y) / 2);
    }
    return true;
}

void CSplashScreenEx::ShowSplash()
{
    SetSize(wxRect(m_position, m_bitmap.IsOk() ? m_bitmap.GetSize() : wxSize(1, 1)));
    if ((m_style & CSS_FADEIN) && g_fadeInMs > 0 && CanFade()) {
        // Transparent before it is shown, so the picture does not flash at full strength ahead of
        // the first tick.
        SetTransparent(0);
        ShowWithoutActivating();
        m_fadingOut = false;
        m_fadeStart = wxGetLocalTimeMillis();
        m_fadeDuration = g_fadeInMs;
        m_fadeTimer.Start(FADE_STEP_MS);
    } else {
        ShowWithoutActivating();
    }
}

void CSplashScreenEx::HideSplash()
{
    if ((m_style & CSS_FADEOUT) && g_fadeOutMs > 0 && CanFade() && IsShown()) {
        m_fadingOut = true;
        m_fadeStart = wxGetLocalTimeMillis();
        m_fadeDuration = g_fadeOutMs;
        m_fadeTimer.Start(FADE_STEP_MS);
        // The window outlives this call; OnFadeTimer destroys it when the fade ends.
        return;
    }
    m_fadeTimer.Stop();
    wxFrame::Hide();
    Destroy();
}

void CSplashScreenEx::OnFadeTimer(wxTimerEvent&)
{
    const long elapsed = (wxGetLocalTimeMillis() - m_fadeStart).ToLong();
    // Linear in elapsed time and capped at the duration, which is above zero whenever a fade
    // starts. 250 ms into a 500 ms fade-in gives 127; 50 ms into a 200 ms fade-out gives 255 - 63
    // = 192.
    const int alpha = static_cast<int>(255 * std::min<long>(elapsed, m_fadeDuration) / m_fadeDuration);
    SetTransparent(static_cast<wxByte>(m_fadingOut ? 255 - alpha : alpha));
    if (elapsed < m_fadeDuration)
        return;
    m_fadeTimer.Stop();
    if (m_fadingOut) {
        wxFrame::Hide();
        Destroy();
    }
}

void CSplashScreenEx::SetText(const std::string& text)
{
    m_text = text;
    Refresh(true);
    // Repaints now instead of waiting for the event loop, which start-up work may keep busy.
    Update();
}

void CSplashScreenEx::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    if (m_bitmap.IsOk())
        dc.DrawBitmap(m_bitmap, 0, 0);
    dc.SetFont(m_font);
    dc.SetTextForeground(m_textColour);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.DrawLabel(wxString::FromUTF8(m_text), m_textRect, wxALIGN_CENTRE);
}
