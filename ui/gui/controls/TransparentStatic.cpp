/*
 * Draws a label by hand: each paint fills the client area, lays the text out for the present width
 * and draws the resulting lines. The window style picks one of two layouts: a single line,
 * shortened if an ellipsis style is set, or text wrapped into as many lines as it takes. No layout
 * is kept between paints, so a new width, font or label takes effect at the next one.
 */
#include "ui/gui/controls/TransparentStatic.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/textwrapper.h>

namespace {
// Collects the lines of a text wrapped at word boundaries.
class CLineCollector : public wxTextWrapper {
public:
    std::vector<wxString> Lines;

protected:
    void OnOutputLine(const wxString& line) override { Lines.push_back(line); }
};

constexpr long ELLIPSIS_STYLES = wxST_ELLIPSIZE_START | wxST_ELLIPSIZE_MIDDLE | wxST_ELLIPSIZE_END;
} // namespace

CTransparentStatic::CTransparentStatic(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                                       const wxSize& size, long style)
{
    Create(parent, id, pos, size, style | wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE);
    SetLabel(label);
    // wxAutoBufferedPaintDC in OnPaint needs this style; the handler must then fill the whole
    // background itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CTransparentStatic::OnPaint, this);
    if (size == wxDefaultSize)
        SetInitialSize(size);
}

bool CTransparentStatic::IsSingleLine() const
{
    return HasFlag(CENTER_IMAGE) || (GetWindowStyleFlag() & ELLIPSIS_STYLES) != 0;
}

int CTransparentStatic::HorizontalAlignment() const
{
    if (HasFlag(wxALIGN_CENTRE_HORIZONTAL))
        return wxALIGN_CENTRE_HORIZONTAL;
    if (HasFlag(wxALIGN_RIGHT))
        return wxALIGN_RIGHT;
    return wxALIGN_LEFT;
}

std::vector<wxString> CTransparentStatic::LayoutLines(wxDC& dc) const
{
    dc.SetFont(GetFont());
    const wxString text = GetLabelText();
    const int width = GetClientSize().x;
    if (!IsSingleLine()) {
        CLineCollector collector;
        collector.Wrap(const_cast<CTransparentStatic*>(this), text, width);
        return collector.Lines;
    }
    wxString line = text;
    line.Replace("\n", " ");
    const long style = GetWindowStyleFlag();
    wxEllipsizeMode mode = wxELLIPSIZE_NONE;
    // One mode applies even if several bits are set: END wins over MIDDLE, and MIDDLE over START.
    if (style & wxST_ELLIPSIZE_END)
        mode = wxELLIPSIZE_END;
    else if (style & wxST_ELLIPSIZE_MIDDLE)
        mode = wxELLIPSIZE_MIDDLE;
    else if (style & wxST_ELLIPSIZE_START)
        mode = wxELLIPSIZE_START;
    if (mode != wxELLIPSIZE_NONE)
        line = wxControl::Ellipsize(line, dc, mode, width, wxELLIPSIZE_FLAGS_NONE);
    // Exactly one entry, even for an empty label, so OnPaint can take front() under CENTER_IMAGE.
    return {line};
}

wxSize CTransparentStatic::DoGetBestSize() const
{
    wxClientDC dc(const_cast<CTransparentStatic*>(this));
    dc.SetFont(GetFont());
    // Measured unwrapped: only the label's own line breaks count, and its longest line gives the
    // width.
    return dc.GetMultiLineTextExtent(GetLabelText());
}

void CTransparentStatic::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.Clear();
    dc.SetTextForeground(GetForegroundColour());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const wxRect client(GetClientSize());
    const std::vector<wxString> lines = LayoutLines(dc);
    if (HasFlag(CENTER_IMAGE)) {
        dc.DrawLabel(lines.front(), client, HorizontalAlignment() | wxALIGN_CENTRE_VERTICAL);
        return;
    }
    // LayoutLines has set the control's font on dc, so it must run before this measurement. With a
    // height of 16 the third line starts at y = 32.
    const int lineHeight = dc.GetCharHeight();
    wxRect line(client.x, client.y, client.width, lineHeight);
    for (const wxString& text : lines) {
        dc.DrawLabel(text, line, HorizontalAlignment() | wxALIGN_TOP);
        line.y += lineHeight;
    }
}
