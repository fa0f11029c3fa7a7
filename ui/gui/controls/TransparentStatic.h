// A label that paints its own background (the tool-bar face) and text, so it sits on tool-bar
// coloured windows without the native label's look. Its style chooses how the text is laid out:
// wxALIGN_CENTRE_HORIZONTAL or wxALIGN_RIGHT place it across; CENTER_IMAGE draws one line centred
// from top to bottom; wxST_ELLIPSIZE_START/MIDDLE/END cut one line with an ellipsis; with none of
// these the text wraps at word boundaries. Mnemonic markers (&) are not shown.
#pragma once

#include <vector>
#include <wx/control.h>
#include <wx/stattext.h>

class CTransparentStatic : public wxControl {
public:
    // One line, centred vertically.
    static constexpr long CENTER_IMAGE = wxALIGN_CENTRE_VERTICAL;

    CTransparentStatic(wxWindow* parent, wxWindowID id, const wxString& label,
                       const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);

    // The lines drawn in the client width.
    std::vector<wxString> LayoutLines(wxDC& dc) const;
    bool IsSingleLine() const;

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    int HorizontalAlignment() const;
};
