#include "ui/gui/controls/ProgramIcons.h"

#include <map>
#include <string>
#include <vector>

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
    // Transfer states of the status cells (the status icon list, in its order).
    {175, {"folder-download-symbolic", "go-down-symbolic", wxART_GO_DOWN}},          // click to download
    {177, {"network-transmit-receive-symbolic", "network-idle-symbolic"}},          // connecting
    {178, {"alarm-symbolic", "appointment-soon-symbolic"}},                           // scheduled
    {179, {"view-more-horizontal-symbolic", "content-loading-symbolic"}},            // queued
    {180, {"media-playback-pause-symbolic"}},                                         // stopped
    {181, {"dialog-error-symbolic", wxART_ERROR}},                                    // error
    {182, {"emblem-ok-symbolic", "object-select-symbolic", wxART_TICK_MARK}},         // complete
    {183, {"process-stop-symbolic", wxART_CROSS_MARK}},                               // cancelled
    {184, {"system-search-symbolic", wxART_FIND}},                                    // checking files
    {185, {"network-receive-symbolic"}},                                              // retrieving metadata
    {186, {"network-transmit-symbolic"}},                                             // seeding
    {187, {"user-trash-symbolic", wxART_DELETE}},                                     // deleted
    {285, {"action-unavailable-symbolic"}},                                           // no download
    {286, {"mail-unread-symbolic"}},                                                  // item: new
    {287, {"media-playback-start-symbolic"}},                                         // item: playable
    // Media kinds of the library list's media-type column (none, video, audio).
    {174, {"emblem-documents-symbolic", "text-x-generic-symbolic"}},
    {171, {"video-x-generic-symbolic", "video-x-generic"}},
    {172, {"audio-x-generic-symbolic", "audio-x-generic"}},
    // Device-sync task states (the sync status icon list, in its order; the list's status cell draws
    // image i for the states that name it).
    {190, {"view-more-horizontal-symbolic", "content-loading-symbolic"}},        // waiting, ready
    {191, {"multimedia-player-symbolic", "media-removable-symbolic"}},          // waiting for the device
    {192, {"object-select-symbolic", "emblem-ok-symbolic", wxART_TICK_MARK}},    // transcoding succeeded
    {193, {"dialog-error-symbolic", wxART_ERROR}},                              // transcoding failed
    {194, {"emblem-synchronizing-symbolic"}},                                   // copying
    {195, {"emblem-ok-symbolic", "object-select-symbolic", wxART_TICK_MARK}},   // copied: done
    {196, {"dialog-error-symbolic", wxART_ERROR}},                              // copying failed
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
    // The media tool bar.
    {204, {"media-playback-start", "media-playback-start-symbolic", wxART_GO_FORWARD}}, // play
    {205, {"media-playback-pause", "media-playback-pause-symbolic"}},                  // pause
    {207, {"audio-volume-high", "audio-volume-high-symbolic"}},                        // sound on
    {208, {"audio-volume-muted", "audio-volume-muted-symbolic"}},                      // muted
    {209, {"internet-chat", "mail-reply-sender", "user-available-symbolic"}},          // comments
    {210, {"media-skip-backward", "media-skip-backward-symbolic", wxART_GO_BACK}},     // previous
    {212, {"media-skip-forward", "media-skip-forward-symbolic", wxART_GO_FORWARD}},    // next
    // Searches: local (the search list's rows and the search button) and on the web.
    {11004, {"drive-harddisk-symbolic", "system-search-symbolic", wxART_HARDDISK}},   // a local search
    {11005, {"drive-harddisk-symbolic", "system-search-symbolic", wxART_HARDDISK}},   // the local mode
    {11006, {"network-workgroup-symbolic", "system-search-symbolic", wxART_FIND}},    // a web search, the web mode
    {283, {"bookmark-new-symbolic", "starred-symbolic", wxART_ADD_BOOKMARK}},         // a tag
    // The tabbed view's tabs.
    {250, {"web-browser", "applications-internet", "network-workgroup", wxART_GO_HOME}}, // "Channel Directory"
    {244, {"video-display", "video-x-generic", "applications-multimedia", wxART_EXECUTABLE_FILE}}, // "Watch Video"
    {245, {"text-html", "x-office-document", "text-x-generic", wxART_NORMAL_FILE}},      // "View Content"
    // The popups' close button.
    {233, {"window-close-symbolic", "window-close", wxART_CLOSE}},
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

bool FindThemeIcon(const std::vector<std::string>& names, int size, wxBitmap& bitmap)
{
    const wxSize want(size, size);
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        bitmap = wxArtProvider::GetBitmap(wxString::FromUTF8(name), wxART_OTHER, want);
        if (bitmap.IsOk()) {
            if (bitmap.GetWidth() != size || bitmap.GetHeight() != size)
                bitmap = wxBitmap(bitmap.ConvertToImage().Rescale(size, size, wxIMAGE_QUALITY_HIGH));
            return true;
        }
    }
    return false;
}

wxBitmap FileTypeIcon(const std::string& mimeType, const std::string& iconName, int size)
{
    static std::map<std::pair<std::string, int>, wxBitmap> cache;
    const std::string key = mimeType + "\n" + iconName;
    auto found = cache.find({key, size});
    if (found != cache.end())
        return found->second;
    // The content type's own icon name, then the theme's name of the MIME type ("video/mp4" is
    // "video-mp4"), then the generic icon of its major type, then a plain document.
    std::vector<std::string> names = {iconName};
    if (size_t slash = mimeType.find('/'); slash != std::string::npos) {
        std::string dashed = mimeType;
        dashed[slash] = '-';
        names.push_back(dashed);
        names.push_back(mimeType.substr(0, slash) + "-x-generic");
    }
    if (mimeType == "application/x-bittorrent")
        names.insert(names.begin() + 1, "application-x-bittorrent");
    names.push_back("text-x-generic");
    wxBitmap bitmap;
    if (!FindThemeIcon(names, size, bitmap))
        bitmap = wxBitmap();
    cache[{key, size}] = bitmap;
    return bitmap;
}

wxBitmap ProgramIcon(int iconId, int size)
{
    for (const SIconNames& icon : kIcons)
        if (icon.id == iconId)
            return ThemeIcon(icon.names, size);
    return wxArtProvider::GetBitmap(wxART_MISSING_IMAGE, wxART_OTHER, wxSize(size, size));
}

std::vector<std::string> ProgramIconNames(int iconId)
{
    for (const SIconNames& icon : kIcons)
        if (icon.id == iconId)
            return std::vector<std::string>(icon.names.begin(), icon.names.end());
    return {};
}

wxImageList* MakeProgramImageList(const std::vector<int>& iconIds, int size)
{
    auto* list = new wxImageList(size, size, true, static_cast<int>(iconIds.size()));
    for (int id : iconIds)
        list->Add(ProgramIcon(id, size));
    return list;
}
