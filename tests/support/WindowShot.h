// Pictures of windows for a person to look at: with QUILLET_SCREENSHOT_DIR set, SaveWindowShot writes
// what the screen shows of a window as a PNG file there; without it, nothing happens. The toolkit
// reads the screen once per process: take one picture per test process. ScreenImage gives a test what
// the screen shows of a rectangle, for checks of drawn pixels (the same once-a-process rule).
#pragma once

#include <cstdlib>
#include <string>

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/window.h>

namespace quillet::test {

inline wxImage ScreenImage(const wxRect& rect)
{
    wxBitmap bitmap(rect.GetSize());
    {
        wxMemoryDC memory(bitmap);
        wxScreenDC screen;
        memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    }
    return bitmap.ConvertToImage();
}

inline void SaveWindowShot(wxWindow* window, const std::string& name)
{
    const char* dir = std::getenv("QUILLET_SCREENSHOT_DIR");
    if (!dir || !window)
        return;
    const wxRect rect = window->GetScreenRect();
    wxBitmap bitmap(rect.GetSize());
    wxMemoryDC memory(bitmap);
    wxScreenDC screen;
    memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    memory.SelectObject(wxNullBitmap);
    bitmap.SaveFile(wxString::FromUTF8(std::string(dir) + "/" + name), wxBITMAP_TYPE_PNG);
}

} // namespace quillet::test
