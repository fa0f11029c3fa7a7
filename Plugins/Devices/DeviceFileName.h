// The name a file gets on a device: "<item title> (<channel title>)" made safe as a file name, with
// the local file's extension. Shared by the plug-ins so every device names files alike.
#pragma once

#include <string>

// "%s (%s)" of the item and channel titles, each trimmed of white space.
std::string MakeDeviceTitle(const std::string& itemTitle, const std::string& channelTitle);
// The title as a file name: control characters removed, '"' made an apostrophe, '*', '.', ':',
// '<', '>', '?', '\' and '|' removed, '/' made a blank; trimmed, cut to 200 bytes at a character boundary; then the extension of `localPath`
// (from the last dot of its file name, dot included; none when it has no dot) appended.
std::string MakeDeviceFileName(const std::string& title, const std::string& localPath);
// The extension of a path's file name, dot included, as written; empty when it has none.
std::string FileExtension(const std::string& path);
