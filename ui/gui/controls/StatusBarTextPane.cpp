/*
 * Paints a text centred on the parent's background colour, shortened at its end when the pane is
 * too narrow. The setters only store the text or font and request a repaint; OnPaint then asks
 * GetShownText for the string that fits the current width and draws it.
 */
#include "ui/gui/controls/StatusBarTextPane.h"

#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>

CStatusBarTextPane::CStatusBarTextPane(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE)
{
    // wxAutoBufferedPaintDC in OnPaint requires this background style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    Bind(wxEVT_PAINT, &CStatusBarTextPane::OnPaint, this);
}

void CStatusBarTextPane::SetText(const std::string& text)
{
    m_text = text;
    Refresh(true);
}

void CStatusBarTextPane::SetTextFont(const wxString& face, int pixelHeight, int weight, bool italic,
                                     bool underline)
{
    wxFont font(wxFontInfo(wxSize(0, pixelHeight)).FaceName(face).Italic(italic).Underlined(underline));
    font.SetNumericWeight(weight);
    SetFont(font);
    Refresh(true);
}

wxString CStatusBarTextPane::GetShownText(wxDC& dc) const
{
    // Ellipsize measures with the font set on the DC, so it has to be set first; OnPaint relies on
    // it for drawing too.
    dc.SetFont(GetFont());
    return wxControl::Ellipsize(wxString::FromUTF8(m_text), dc, wxELLIPSIZE_END, GetClientSize().x,
                                wxELLIPSIZE_FLAGS_NONE);
}

void CStatusBarTextPane::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetParent() ? GetParent()->GetBackgroundColour()
                                         : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.Clear();
    const wxString text = GetShownText(dc);
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.DrawLabel(text, wxRect(GetClientSize()), wxALIGN_CENTRE);
}
