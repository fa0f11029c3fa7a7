// A status-bar field that draws one text in its own font: centred, in the window-text colour, and
// cut with an ellipsis when it does not fit (the refresh and transfer counters of the main window).
#pragma once

#include <string>
#include <wx/window.h>

class CStatusBarTextPane : public wxWindow {
public:
    CStatusBarTextPane(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                       const wxSize& size = wxDefaultSize);

    void SetText(const std::string& text);
    std::string GetText() const { return m_text; }
    // The font from a face, a pixel height, a weight (wxFontWeight) and italic and underline flags.
    void SetTextFont(const wxString& face, int pixelHeight, int weight, bool italic, bool underline);
    // The text as it is drawn in the field's width: with an ellipsis at the end when it is too long.
    wxString GetShownText(wxDC& dc) const;

private:
    void OnPaint(wxPaintEvent& event);

    std::string m_text;
};
