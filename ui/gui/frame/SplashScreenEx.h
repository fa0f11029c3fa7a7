// The start-up splash: a borderless topmost window without a task-bar entry that shows the splash
// picture with the current start-up step written in its bottom 14 pixels. It fades in and out where
// the display can make windows translucent; elsewhere it simply appears and disappears. Keys and
// clicks do not close it: its owner hides it (HideSplash), which destroys the window.
#pragma once

#include <string>
#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/frame.h>
#include <wx/timer.h>

class CSplashScreenEx : public wxFrame {
public:
    // Style bits.
    enum : int {
        CSS_FADEIN = 1,
        CSS_FADEOUT = 2,
        CSS_SHADOW = 4, // a drop shadow is the window manager's business here: accepted, not drawn
        CSS_CENTERSCREEN = 8,
    };

    CSplashScreenEx();

    // The window, owned by the parent (may be null); hidden until ShowSplash.
    bool Create(wxWindow* parent, int style);
    // The picture of that file in the program's data folder; false when it cannot be read. The text
    // goes in the bottom 14 pixels; with CSS_CENTERSCREEN the window is centred on the screen.
    bool SetBitmap(const std::string& fileName);
    // The text font: face, size in tenths of a point, style bits 1 bold, 2 italic, 4 underlined.
    void SetTextFont(const wxString& face, int tenthsOfPoint, int styleBits);
    // Shows the window at its place and size without taking the focus, fading in with CSS_FADEIN.
    void ShowSplash();
    // Hides the window (fading out with CSS_FADEOUT) and destroys it; the caller forgets it at once.
    void HideSplash();
    // Shows a start-up step at once.
    void SetText(const std::string& text);

    const std::string& GetText() const { return m_text; }
    wxRect GetTextRect() const { return m_textRect; }
    const wxFont& GetTextFont() const { return m_font; }
    bool IsFading() const { return m_fadeTimer.IsRunning(); }

    // Fade durations in milliseconds (500 in and 200 out); tests shorten them.
    static void SetFadeTimes(int fadeInMs, int fadeOutMs);

private:
    bool CanFade() { return CanSetTransparent(); }
    void OnPaint(wxPaintEvent& event);
    void OnFadeTimer(wxTimerEvent& event);

    int m_style = 0;
    wxBitmap m_bitmap;
    wxFont m_font;
    std::string m_text;
    wxRect m_textRect;
    wxColour m_textColour = *wxBLACK;
    wxPoint m_position{0, 0};
    wxTimer m_fadeTimer;
    bool m_fadingOut = false;
    wxLongLong m_fadeStart = 0;
    int m_fadeDuration = 0;
};
