/*
 * Paints the icon as vector shapes on a transparent bitmap of the requested pixel size, then wraps
 * it as an icon and collects several into a bundle. Each size is drawn afresh, not scaled from
 * another.
 */
#include "ui/gui/ProgramIcon.h"

#include <memory>

#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>

wxBitmap MakeProgramBitmap(int size)
{
    wxImage image(size, size);
    image.InitAlpha();
    // Alpha zero everywhere keeps the corners outside the rounded square transparent.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.SetAlpha(x, y, 0);
    wxBitmap bitmap(image);
    {
        // The inner block ends the drawing, graphics context first and then the DC, before the
        // bitmap is returned.
        wxMemoryDC dc(bitmap);
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
        if (gc) {
            double r = size / 5.0;
            gc->SetPen(*wxTRANSPARENT_PEN);
            gc->SetBrush(gc->CreateLinearGradientBrush(0, 0, 0, size, wxColour(0x3a, 0x7b, 0xc8),
                                                       wxColour(0x1f, 0x4e, 0x79)));
            gc->DrawRoundedRectangle(0, 0, size, size, r);
            // Integer division: size 64 gives a 6-pixel pen, size 16 gives 1.
            gc->SetPen(wxPen(*wxWHITE, std::max(1, size / 10)));
            gc->SetBrush(*wxTRANSPARENT_BRUSH);
            double c = size / 2.0, radius = size * 0.27;
            gc->DrawEllipse(c - radius, c - radius - size * 0.04, 2 * radius, 2 * radius);
            gc->StrokeLine(c + radius * 0.3, c + radius * 0.3, c + radius * 1.25, c + radius * 1.3);
        }
    }
    return bitmap;
}

wxIcon MakeProgramIcon(int size)
{
    wxIcon icon;
    icon.CopyFromBitmap(MakeProgramBitmap(size));
    return icon;
}

wxIconBundle MakeProgramIcons()
{
    wxIconBundle icons;
    for (int size : {16, 32, 48, 64})
        icons.AddIcon(MakeProgramIcon(size));
    return icons;
}
