// Pictures of windows for a person to look at: with QUILLET_SCREENSHOT_DIR set, SaveWindowShot writes
// what the screen shows of a window as a PNG file there; without it, nothing happens. The toolkit
// reads the screen once per process: take one picture per test process. ScreenImage gives a test what
// the screen shows of a rectangle, for checks of drawn pixels (the same once-a-process rule).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/window.h>
#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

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

// A picture of the whole screen, popup menus included, read from the display by ImageMagick's
// `import` (not by the toolkit: as many as wanted in a process).
inline void SaveScreenShot(const std::string& name)
{
    const char* dir = std::getenv("QUILLET_SCREENSHOT_DIR");
    if (!dir)
        return;
    const std::string command = "import -window root '" + std::string(dir) + "/" + name + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "no screen shot %s (is ImageMagick's import there?)\n", name.c_str());
}

#ifdef __WXGTK__
// A picture of a window as it draws itself (not read from the screen), as many as wanted in a process.
inline void SaveDrawnShot(wxWindow* window, const std::string& name)
{
    const char* dir = std::getenv("QUILLET_SCREENSHOT_DIR");
    if (!dir)
        return;
    GtkWidget* widget = window->GetHandle();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gtk_widget_get_allocated_width(widget),
                                                          gtk_widget_get_allocated_height(widget));
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(widget, cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, (std::string(dir) + "/" + name).c_str());
    cairo_surface_destroy(surface);
}
#endif

} // namespace quillet::test
