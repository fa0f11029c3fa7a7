/*
 * Supplies the program's English texts by number: labels, status lines, questions, size and time
 * formats, and explanations of HTTP errors. A single function looks the number up in a constant
 * table that is built at the first call and only read afterwards, so threads may call it together.
 * Some entries are finished texts, while others are patterns that the caller still has to pass
 * through a printf-style or strftime-style function with matching values.
 */
#include "core/ResourceStrings.h"

#include <unordered_map>

// Gives an empty string for a number that is not in the table, with no error or log entry. This
// matters most for callers that compute the number from an HTTP status: 404 becomes 3404 and finds
// its text, but 402 or 418 becomes 3402 or 3418, which have no entry, so such a caller needs a
// text of its own to fall back on.
std::string LoadResourceString(unsigned id)
{
    // Each number must occur once: the map keeps a single entry for a key and drops a duplicate
    // without a word, so a new IDS_ constant must not fall on the 3400 and 3500 values used at the
    // end. A changed pattern must keep its conversions: "%d" takes an int, while the size patterns
    // take a double, even the one for bytes, so 1.5 with the megabyte pattern gives "1.50 Mb". The
    // "%-" in the time patterns is an extension of the C library, not standard C; 5 March 2024
    // with "%-m/%-d/%Y" gives "3/5/2024".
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
        {IDS_RATING_COLUMN, "Rating"},
        {IDS_CHANNEL_COLUMN, "Channel"},
        {IDS_TITLE_COLUMN, "Title"},
        {IDS_FILE_NAME_COLUMN, "File Name"},
        {IDS_CATEGORY_COLUMN, "Category"},
        {IDS_AUTHOR_COLUMN, "Author"},
        {IDS_DURATION_COLUMN, "Duration"},
        {IDS_DATE_COLUMN, "Date"},
        {IDS_MEDIA_TYPE_COLUMN, "Media Type"},
        {IDS_CONTENT_TYPE_COLUMN, "Content Type"},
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
        // The answer of a web server that refused a page (3000 plus the HTTP status).
        {3400, "The request could not be processed by the server due to invalid syntax."},
        {3401, "The requested resource requires user authentication."},
        {3403, "The server understood the request, but is refusing to fulfill it."},
        {3404, "The server has not found anything matching the requested URI (Uniform Resource Identifier)."},
        {3405, "The HTTP verb used is not allowed."},
        {3406, "No responses acceptable to the client were found."},
        {3407, "Proxy authentication required."},
        {3408, "The server timed out waiting for the request."},
        {3409, "The request could not be completed due to a conflict with the current state of the resource. "
               "The user should resubmit with more information."},
        {3410, "The requested resource is no longer available at the server, and no forwarding address is known."},
        {3411, "The server refuses to accept the request without a defined content length."},
        {3412, "The precondition given in one or more of the request header fields evaluated to false when it was "
               "tested on the server."},
        {3413, "The server is refusing to process a request because the request entity is larger than the server "
               "is willing or able to process."},
        {3414, "The server is refusing to service the request because the request URI (Uniform Resource "
               "Identifier) is longer than the server is willing to interpret."},
        {3415, "The server is refusing to service the request because the entity of the request is in a format "
               "not supported by the requested resource for the requested method."},
        {3449, "The request should be retried after doing the appropriate action."},
        {3500, "The server encountered an unexpected condition that prevented it from fulfilling the request."},
        {3501, "The server does not support the functionality required to fulfill the request."},
        {3502, "The server, while acting as a gateway or proxy, received an invalid response from the upstream "
               "server it accessed in attempting to fulfill the request."},
        {3503, "The service is temporarily overloaded."},
        {3504, "The request was timed out waiting for a gateway."},
        {3505, "The server does not support, or refuses to support, the HTTP protocol version that was used in "
               "the request message."},
    };
    // Uses find because the table is const and operator[] would need to insert an entry for an
    // unknown number.
    auto it = table.find(id);
    // Both branches build a std::string, so the caller gets a copy of its own, free to change or
    // keep. The end test must come first, since the end iterator must not be dereferenced.
    return it == table.end() ? std::string() : std::string(it->second);
}
