/*
 * Finds a PNG in the data folder and decodes it with logging off, so callers learn of a failure
 * only by testing the bitmap.
 */
#include "ui/gui/frame/ProgramImages.h"

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>

#include "platform/ProgramData.h"

wxBitmap LoadProgramBitmap(const std::string& fileName)
{
    const wxString path = wxString::FromUTF8(GetProgramDataFile(fileName));
    if (!wxFileName::FileExists(path))
        return wxBitmap();
    // wxImage keeps and owns its handlers, so one is added only when none exists.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxLogNull quiet;
    wxImage image;
    if (!image.LoadFile(path, wxBITMAP_TYPE_PNG))
        return wxBitmap();
    return wxBitmap(image);
}
