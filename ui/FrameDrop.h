// What a drag over the main window offers and what its drop does. A drag brings either file names
// (local files) or a URL (a link dragged from a browser): files are taken only when they are web
// addresses of media (video, audio or BitTorrent), which a local file never is; a URL of media is
// offered as a download, any other link to a channel for subscription.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The data of a drag: the local file names it carries, and the URL it carries when it has no files.
struct DroppedData {
    std::vector<std::string> files;
    std::string url;
};

// Reads a "text/uri-list" (RFC 2483: one URI a line, '#' lines are comments): "file:" URIs become
// local file names (percent-decoded); without any file, the first other URI is the URL.
DroppedData ParseDroppedUriList(const std::string& text);

enum class DropEffect { None, Copy, Link };

// The media kind of a name or URL by its content type (MEDIA_KIND_*); -1 when unknown.
using MediaKindOfName = std::function<int(const std::string&)>;
// The media kind by the program's content-type table.
int MediaKindByContentType(const std::string& nameOrURL);

// When the drag enters: files give Copy, a URL gives Link, nothing gives None (the drag is refused).
DropEffect DragEnterEffect(const DroppedData& data);
// While the drag moves: with files, Copy only when the first is an http URL of media, else None;
// without files, Link.
DropEffect DragOverEffect(const DroppedData& data, const MediaKindOfName& kindOf = MediaKindByContentType);

// What the drop does: the URLs to download (in order) and the URL to offer for subscription.
struct DropAction {
    std::vector<std::string> downloads;
    std::string subscribe;
};
// With files: each that is an http URL of media is downloaded, the others are skipped. Without
// files: a URL of media is downloaded, any other link to a channel (channels/ChannelURL.h:
// NamesWebAddress) offered for subscription; another URI ("mailto:", a text without a scheme) is
// passed over, as the channel tree passes it over.
DropAction DecideDrop(const DroppedData& data, const MediaKindOfName& kindOf = MediaKindByContentType);
