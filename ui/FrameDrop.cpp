/*
 * Turns the text of a drag into DroppedData and answers, without keeping any state, what the
 * window shows and what the drop does. DragEnterEffect looks just at which field is filled; the
 * later steps also ask the kindOf callback for the media kind. DragOverEffect tests the first
 * file, DecideDrop goes through the whole list.
 */
#include "ui/FrameDrop.h"

#include <glib.h>

#include "channels/ChannelURL.h"
#include "channels/ContentType.h"
#include "core/FileUtils.h"
#include "core/MediaKind.h"
#include "platform/AsciiText.h"

namespace {

bool IsMediaKind(int kind) { return kind == MEDIA_KIND_VIDEO || kind == MEDIA_KIND_AUDIO || kind == MEDIA_KIND_TORRENT; }

bool IsHttpMedia(const std::string& name, const MediaKindOfName& kindOf)
{
    // An empty kindOf counts as no media, since calling an empty std::function throws.
    return GetUrlServiceType(name) == URL_SERVICE_HTTP && kindOf && IsMediaKind(kindOf(name));
}

} // namespace

DroppedData ParseDroppedUriList(const std::string& text)
{
    DroppedData data;
    std::string firstURL;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = TrimBlanks(text.substr(at, end - at));
        // For a last line without a newline, end is text.size(), so this steps past the end and
        // stops the loop.
        at = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        if (line.compare(0, 5, "file:") == 0) {
            gchar* path = g_filename_from_uri(line.c_str(), nullptr, nullptr);
            // GLib gives null for a URI it cannot convert; that line is dropped and does not
            // become firstURL either.
            if (path)
                data.files.emplace_back(path);
            g_free(path);
        } else if (firstURL.empty()) {
            firstURL = line;
        }
    }
    if (data.files.empty())
        data.url = firstURL;
    return data;
}

int MediaKindByContentType(const std::string& nameOrURL)
{
    const CContentType* type = FindContentType(nameOrURL);
    return type ? type->MediaKind : -1;
}

DropEffect DragEnterEffect(const DroppedData& data)
{
    if (!data.files.empty())
        return DropEffect::Copy;
    return data.url.empty() ? DropEffect::None : DropEffect::Link;
}

DropEffect DragOverEffect(const DroppedData& data, const MediaKindOfName& kindOf)
{
    if (data.files.empty())
        return DropEffect::Link;
    return IsHttpMedia(data.files.front(), kindOf) ? DropEffect::Copy : DropEffect::None;
}

DropAction DecideDrop(const DroppedData& data, const MediaKindOfName& kindOf)
{
    DropAction action;
    if (!data.files.empty()) {
        for (const std::string& name : data.files)
            if (IsHttpMedia(name, kindOf))
                action.downloads.push_back(name);
        return action;
    }
    if (data.url.empty())
        return action;
    // Media is tested first, so a media URL that also names a web address is downloaded.
    if (kindOf && IsMediaKind(kindOf(data.url)))
        action.downloads.push_back(data.url);
    else if (NamesWebAddress(data.url))
        action.subscribe = data.url;
    return action;
}
