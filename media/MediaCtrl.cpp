/*
 * Holds what the back ends share: telling the player and the main window what happened, catching
 * the failures of a playback step, and working out what to open for an item. GetMediaSource picks
 * a path or URL, and the two functions after it sort such a string by its leading slash or its
 * scheme. The Store methods update the open item first and notify second, so a handler that reads
 * the item finds the new value.
 */
#include "media/MediaCtrl.h"

#include <glib.h>

#include "core/ErrorReport.h"
#include "core/MainWindow.h"
#include "platform/AsciiText.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"

void CMediaCtrl::NotifyEnded()
{
    Notify(NOTIFY_MEDIA_ENDED, reinterpret_cast<intptr_t>(m_pItem));
    PostToMainWindow(WM_QLT_MEDIA_EVENT, NOTIFY_MEDIA_ENDED, reinterpret_cast<LPARAM>(this));
}

void CMediaCtrl::StoreMediaSize(int width, int height)
{
    if (m_pItem) {
        // The whole record is fetched, changed and stored again, so the fields not set here keep
        // their values.
        CMediaFileInfo info = m_pItem->GetMediaInfo();
        info.SizeX = width;
        info.SizeY = height;
        m_pItem->SetMediaInfo(info);
    }
    Notify(NOTIFY_MEDIA_SIZE, reinterpret_cast<intptr_t>(m_pItem));
}

void CMediaCtrl::StoreMediaDuration(int64_t milliseconds)
{
    if (m_pItem) {
        CMediaFileInfo info = m_pItem->GetMediaInfo();
        // Integer division drops the fraction: 61 900 ms is stored as 61 s.
        info.Duration = milliseconds / 1000;
        m_pItem->SetMediaInfo(info);
    }
    Notify(NOTIFY_MEDIA_DURATION, reinterpret_cast<intptr_t>(m_pItem));
}

bool RunPlaybackStep(const std::string& context, const CLibraryItem* item, const std::function<void()>& work) noexcept
{
    std::string message;
    bool known = true;
    try {
        work();
        return true;
    } catch (const CException& e) {
        message = GetExceptionMessage(e);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        known = false;
    }
    // Building the text can throw too, and an exception leaving a noexcept function ends the
    // program, hence the second try.
    try {
        const std::string file = item ? item->GetFileName() : std::string();
        ReportError(context, EndSentence("Error playing media file [" + file + "]" + (known ? ": " + message : std::string())), 2);
    } catch (...) {
        // The report itself failed (no memory): the failure is dropped, the program goes on.
    }
    return false;
}

std::string GetMediaSource(const CLibraryItem& item)
{
    CDownload* download = item.GetDownload();
    if (download && download->GetState() == DS_COMPLETE)
        return item.GetFileName();
    // An item without a download gives an empty source, which MediaSourceURI answers with an
    // exception.
    return download ? download->GetURL() : std::string();
}

namespace {

// Gives the lower-cased text before the first colon, so "HTTP:" becomes "http". Without a colon,
// with nothing before it, or with a character a scheme cannot hold, such as a space, the result is
// empty.
std::string LowerScheme(const std::string& source)
{
    size_t colon = source.find(':');
    if (colon == std::string::npos || colon == 0)
        return {};
    std::string scheme = source.substr(0, colon);
    for (char& c : scheme) {
        if (!(g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.'))
            return {};
        c = g_ascii_tolower(c);
    }
    return scheme;
}

} // namespace

bool IsLocalMediaSource(const std::string& source)
{
    return (!source.empty() && source[0] == '/') || LowerScheme(source) == "file";
}

std::string MediaSourceURI(const std::string& source)
{
    if (!source.empty() && source[0] == '/') {
        gchar* uri = g_filename_to_uri(source.c_str(), nullptr, nullptr);
        if (uri) {
            std::string result = uri;
            // GLib allocated this string, so it goes back through g_free once copied.
            g_free(uri);
            return result;
        }
    } else {
        const std::string scheme = LowerScheme(source);
        if (scheme == "http" || scheme == "https" || scheme == "file")
            return source;
    }
    // Also reached when GLib cannot convert an absolute path.
    throw CMediaPlayerException("Unsupported media address [" + source + "].");
}
