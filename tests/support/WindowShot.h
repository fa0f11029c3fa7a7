// Pictures of windows for a person to look at: with QUILLET_SCREENSHOT_DIR set, SaveWindowShot writes
// what the screen shows of a window as a PNG file there; without it, nothing happens. The toolkit
// reads the screen once per process: take one picture per test process. ScreenImage gives a test what
// the screen shows of a rectangle, for checks of drawn pixels (the same once-a-process rule).
#pragma once

#include <cstdint>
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
// A window as it draws itself (not read from the screen), as many times as wanted in a process.
inline wxImage DrawnImage(wxWindow* window)
{
    GtkWidget* widget = window->GetHandle();
    const int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1); // white where the window paints nothing
    cairo_paint(cr);
    gtk_widget_draw(widget, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    wxImage image(width, height, false);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t pixel = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
            image.SetRGB(x, y, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
        }
    cairo_surface_destroy(surface);
    return image;
}

// A picture of a window as it draws itself, as many as wanted in a process.
inline void SaveDrawnShot(wxWindow* window, const std::string& name)
{
    if (const char* dir = std::getenv("QUILLET_SCREENSHOT_DIR"))
        DrawnImage(window).SaveFile(wxString::FromUTF8(std::string(dir) + "/" + name), wxBITMAP_TYPE_PNG);
}
#endif

} // namespace quillet::test
