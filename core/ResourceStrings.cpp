#include "core/ResourceStrings.h"

#include <unordered_map>

std::string LoadResourceString(unsigned id)
{
    static const std::unordered_map<unsigned, const char*> table = {
        {IDS_INVALID_URL, "Invalid URL."},
        {IDS_RECYCLE_SELECTED_MEDIA, "Send %d selected media item(s) to Recycle Bin?"},
        {IDS_RECYCLE_ALL_MEDIA, "Send all media items to Recycle Bin?"},
        {IDS_INVALID_LOGIN, "Invalid username/password."},
        {IDS_UNKNOWN_MEDIA_TYPE,
         "Quillet was unable to recognize any media files in this enclosure.\r\nTo play the contents, you may "
         "need to install the appropriate software.\r\nDownload anyway?"},
        {IDS_OPTIONS_TITLE, "Quillet Options"},
        {IDS_CHANNEL_ADD, "Add Channel"},
        {IDS_SHORTCUT_CHANNELS, "Channels"},
        {IDS_SHORTCUT_SEARCH, "Search"},
        {IDS_SHORTCUT_TAGS, "Tags"},
        {IDS_CHANNELS, "Channels"},
        {IDS_LIBRARY, "Library"},
        {IDS_QUEUE, "Queue"},
        {IDS_SIZE_PETABYTES, "%.2f Pb"},
        {IDS_SIZE_TERABYTES, "%.2f Tb"},
        {IDS_SIZE_GIGABYTES, "%.2f Gb"},
        {IDS_SIZE_MEGABYTES, "%.2f Mb"},
        {IDS_SIZE_KILOBYTES, "%.2f Kb"},
        {IDS_SIZE_BYTES, "%.0f Bytes"},
        {IDS_DOWNLOADING, "Downloading..."},
        {IDS_TAGS_COLUMN, "Tags"},
        {IDS_COUNT_COLUMN, "Count"},
        {IDS_NEW_ITEMS_ARRIVED, "New Items Have Arrived"},
        {IDS_MORE_ITEMS, "More..."},
        {IDS_REFRESHING_CHANNELS, "Refreshing Channels"},
        {IDS_TRANSFERS, "Transfers"},
        {IDS_APP_TITLE, "Quillet"},
    };
    auto it = table.find(id);
    return it == table.end() ? std::string() : std::string(it->second);
}
