/*
 * Paints a fixed row of nine marks and finds where to start it.
 */
#include "ui/gui/controls/Gripper.h"

#include <algorithm>
#include <wx/brush.h>
#include <wx/dc.h>
#include <wx/pen.h>

void DrawGripper(wxDC& dc, int x, int y)
{
    const wxColour dark = ColourFromBGR(0x473228);
    const wxColour light = ColourFromBGR(0xFBF9F9);
    const wxColour mid = ColourFromBGR(0x987461);
    dc.SetPen(*wxTRANSPARENT_PEN);
    for (int mark = 0; mark < 9; ++mark, x += 4) {
        dc.SetBrush(wxBrush(dark));
        dc.DrawRectangle(x, y, 2, 2);
        dc.SetBrush(wxBrush(light));
        dc.DrawRectangle(x + 1, y + 1, 2, 2);
        // Drawn last, because it covers the light square's first pixel.
        dc.SetBrush(wxBrush(mid));
        dc.DrawRectangle(x + 1, y + 1, 1, 1);
    }
}

int GripperStart(int width)
{
    // Nine marks at 4 pixels make 36: width 100 gives 32, and widths up to 41 give 2.
    return std::max(2, (width - 36) / 2);
}
