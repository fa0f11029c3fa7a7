#include "ui/gui/controls/ProgramIcons.h"

#include <wx/artprov.h>

namespace {

struct SIconNames {
    int id;
    // Theme names, tried in order; the last may be a wxART_ id.
    std::initializer_list<const char*> names;
};

// One table for every numbered icon of the windows. Add rows here; never look icons up elsewhere.
const SIconNames kIcons[] = {
    {128, {"applications-multimedia", wxART_INFORMATION}}, // the program, beside a dialog's question
    {161, {"applications-multimedia", wxART_INFORMATION}}, // the program
};

} // namespace

wxBitmap ThemeIcon(std::initializer_list<const char*> names, int size)
{
    const wxSize want(size, size);
    for (const char* name : names) {
        wxBitmap bitmap = wxArtProvider::GetBitmap(name, wxART_OTHER, want);
        if (bitmap.IsOk()) {
            if (bitmap.GetWidth() != size || bitmap.GetHeight() != size)
                bitmap = wxBitmap(bitmap.ConvertToImage().Rescale(size, size, wxIMAGE_QUALITY_HIGH));
            return bitmap;
        }
    }
    return wxArtProvider::GetBitmap(wxART_MISSING_IMAGE, wxART_OTHER, want);
}

wxBitmap ProgramIcon(int iconId, int size)
{
    for (const SIconNames& icon : kIcons)
        if (icon.id == iconId)
            return ThemeIcon(icon.names, size);
    return wxArtProvider::GetBitmap(wxART_MISSING_IMAGE, wxART_OTHER, wxSize(size, size));
}

wxImageList* MakeProgramImageList(std::initializer_list<int> iconIds, int size)
{
    auto* list = new wxImageList(size, size, true, static_cast<int>(iconIds.size()));
    for (int id : iconIds)
        list->Add(ProgramIcon(id, size));
    return list;
}
