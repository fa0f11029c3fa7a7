// The program's string table: texts looked up by their number, as the windows and engine name them.
#pragma once

#include <string>

// String numbers used across the program.
enum : unsigned {
    IDS_INVALID_URL = 3000,
    IDS_RECYCLE_SELECTED_MEDIA = 3002,
    IDS_RECYCLE_ALL_MEDIA = 3003,
    IDS_INVALID_LOGIN = 3005,
    IDS_UNKNOWN_MEDIA_TYPE = 3006,
    IDS_OPTIONS_TITLE = 605,
    IDS_CHANNEL_ADD = 10022,
    IDS_SHORTCUT_CHANNELS = 10200,
    IDS_SHORTCUT_SEARCH = 10203,
    IDS_SHORTCUT_TAGS = 10205,
    IDS_CHANNELS = 11500,
    IDS_LIBRARY = 11502,
    IDS_QUEUE = 21047,
    IDS_SIZE_PETABYTES = 12000,
    IDS_SIZE_TERABYTES = 12001,
    IDS_SIZE_GIGABYTES = 12002,
    IDS_SIZE_MEGABYTES = 12003,
    IDS_SIZE_KILOBYTES = 12004,
    IDS_SIZE_BYTES = 12005,
    IDS_DOWNLOADING = 21031,
    IDS_TAGS_COLUMN = 21043,
    IDS_COUNT_COLUMN = 21044,
    IDS_NEW_ITEMS_ARRIVED = 21404,
    IDS_MORE_ITEMS = 21405,
    IDS_REFRESHING_CHANNELS = 21434,
    IDS_TRANSFERS = 21435,
    IDS_APP_TITLE = 57344,
};

// The text of that number (UTF-8, at most 1023 bytes); empty when the number has no text.
std::string LoadResourceString(unsigned id);
