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
    {161, {"applications-multimedia", wxART_INFORMATION}}, // the program
    // The channel tree: its items and the load overlays of channels.
    {11002, {"folder-videos", "folder-videos-symbolic", wxART_FOLDER}},             // "Library"
    {11003, {"media-playlist-consecutive-symbolic", "view-list-symbolic", wxART_LIST_VIEW}}, // "Queue"
    {11000, {"folder", "folder-symbolic", wxART_FOLDER}},                           // a category
    {11001, {"application-rss+xml", "application-rss+xml-symbolic", wxART_NORMAL_FILE}}, // a channel
    {240, {"document-open-recent-symbolic", "alarm-symbolic", wxART_TIP}},          // overlay: queued
    {241, {"view-refresh-symbolic", "content-loading-symbolic", wxART_REDO}},       // overlay: loading
    {239, {"dialog-error", "dialog-error-symbolic", wxART_ERROR}},                  // overlay: error
    // The shortcut bar's pages.
    {252, {"application-rss+xml-symbolic", "application-rss+xml", wxART_NORMAL_FILE}}, // "Channels"
    {253, {"system-search-symbolic", "edit-find-symbolic", wxART_FIND}},               // "Search"
    {255, {"bookmark-new-symbolic", "starred-symbolic", wxART_ADD_BOOKMARK}},         // "Tags"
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
