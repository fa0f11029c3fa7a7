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
        {IDS_SIZE_PETABYTES, "%.2f Pb"},
        {IDS_SIZE_TERABYTES, "%.2f Tb"},
        {IDS_SIZE_GIGABYTES, "%.2f Gb"},
        {IDS_SIZE_MEGABYTES, "%.2f Mb"},
        {IDS_SIZE_KILOBYTES, "%.2f Kb"},
        {IDS_SIZE_BYTES, "%.0f Bytes"},
        {IDS_STATUS_COLUMN, "Status"},
        {IDS_SIZE_COLUMN, "Size"},
        {IDS_URL_COLUMN, "URL"},
        {IDS_PEERS_COLUMN, "Peers"},
        {IDS_UPLOAD_RATE_COLUMN, "U/L Rate"},
        {IDS_DOWNLOAD_RATE_COLUMN, "D/L Rate"},
        {IDS_CLICK_TO_DOWNLOAD, "Click to download"},
        {IDS_DOWNLOADING, "Downloading..."},
        {IDS_CONNECTING, "Connecting to server..."},
        {IDS_SCHEDULED_FOR_DOWNLOAD, "Scheduled for download"},
        {IDS_QUEUED_FOR_DOWNLOAD, "Queued for download"},
        {IDS_CLICK_TO_RESUME, "Click to resume download"},
        {IDS_CLICK_TO_RESUME_CANCELLED, "Click to resume download"},
        {IDS_CHECKING_TORRENT, "Checking BitTorrent file information..."},
        {IDS_RETRIEVING_METADATA, "Retrieving BitTorrent metadata..."},
        {IDS_SEEDING, "Seeding BitTorrent file"},
        {IDS_DOWNLOAD_DELETED, "Download deleted"},
        // Times by their age. The toolkit's "%#" (no leading zero) is "%-" here.
        {IDS_TIME_TODAY, "%-I:%M %p"},
        {IDS_TIME_THIS_WEEK, "%a %-I:%M %p"},
        {IDS_TIME_LAST_WEEK, "%a %-m/%-d"},
        {IDS_TIME_THIS_YEAR, "%-m/%-d/%Y"},
        {IDS_TIME_OTHER_YEAR, "%-m/%-d/%Y"},
        {IDS_GROUP_TODAY, "Today"},
        {IDS_GROUP_YESTERDAY, "Yesterday"},
        {IDS_GROUP_LAST_WEEK, "Last Week"},
        {IDS_GROUP_TWO_WEEKS_AGO, "Two Weeks Ago"},
        {IDS_GROUP_THREE_WEEKS_AGO, "Three Weeks Ago"},
        {IDS_GROUP_LAST_MONTH, "Last Month"},
        {IDS_GROUP_OLDER, "Older"},
        {IDS_MEDIA_AUDIO, "Audio"},
        {IDS_MEDIA_VIDEO, "Video"},
        {IDS_MEDIA_OTHER, "Other"},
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
