// Small drawing helpers shared by the shell's own painted windows.
#pragma once

#include <cstdint>
#include <wx/colour.h>

class wxDC;

// A colour given as 0x00BBGGRR (the byte order the program's colour constants are written in).
inline wxColour ColourFromBGR(uint32_t bgr)
{
    return wxColour(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// The gripper of nine marks, 4 pixels apart, the first at (x, y): each mark a dark 2 x 2 square, a
// light 2 x 2 square one pixel right and down, and a mid-tone point on the light square's first pixel.
void DrawGripper(wxDC& dc, int x, int y);

// The x of the first gripper mark that centres the nine marks in a width (at least 2).
int GripperStart(int width);
