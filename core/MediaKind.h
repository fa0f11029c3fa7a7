// Media kinds of the content-type table (channels/ContentType.h): what a file of a MIME type is.
// The settings choose a download folder by them, the library and device sync keep media files by them.
#pragma once

#include <cstdint>

inline constexpr int32_t MEDIA_KIND_OTHER = 0;
inline constexpr int32_t MEDIA_KIND_VIDEO = 1;
inline constexpr int32_t MEDIA_KIND_AUDIO = 2;
inline constexpr int32_t MEDIA_KIND_ANIMATION = 3;
inline constexpr int32_t MEDIA_KIND_TORRENT = 10; // a BitTorrent metainfo file
