// The media back-end interface: every player back end (one media framework each) is driven by the
// player through these operations only, and reports what happens during playback to the player
// through an event sink (its "parent window"). The end of an item also goes to the main window
// (WM_QLT_MEDIA_EVENT, NOTIFY_MEDIA_ENDED with the back end), which lets the document play the next
// item.
//
// Everything runs on the user-interface thread: operations are called from window handlers, and a
// back end's own notifications arrive from the GLib main loop that the windows run.
//
// Units: positions and durations are signed 64-bit milliseconds; volume is 0 (silent) to 100 (full).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/MainWindowMessages.h"
#include "core/QLTException.h"
#include "transfers/MediaFileInfo.h"

class CLibraryItem;

// MediaState, the value of GetState.
enum MediaState : int {
    MS_NONE = 0,    // only the QuickTime back end: no movie open
    MS_STOPPED = 1, // stopped, or nothing open
    MS_PAUSED = 2,  // paused somewhere in the item
    MS_PLAYING = 3, // playing (RealPlayer also while contacting, buffering or seeking)
};

// Codes of the notifications a back end gives its player (NOTIFY_MEDIA_ENDED to
// NOTIFY_MEDIA_DURATION are also main-window event codes, core/MainWindowMessages.h).
inline constexpr unsigned NOTIFY_MEDIA_READY = 10525; // the item: a stream is ready to play
inline constexpr unsigned NOTIFY_MEDIA_STATE = 10526; // the item: the play state changed
// The back end could not open or play its source after Open returned (a stream that does not open,
// a file that fails while playing). The parameter is a `const std::string*` with the framework's
// error text, valid for the call.
inline constexpr unsigned NOTIFY_MEDIA_ERROR = 10527;

// Back-end names (a content type's preferred viewer is matched against them).
inline constexpr const char* MEDIA_BACKEND_WINDOWS_MEDIA = "WindowsMedia"; // the default
inline constexpr const char* MEDIA_BACKEND_QUICKTIME = "QuickTime";
inline constexpr const char* MEDIA_BACKEND_FLASH = "ShockwaveFlash";
inline constexpr const char* MEDIA_BACKEND_REALPLAYER = "RealPlayer";

// A failure of the default back end's media framework: "DirectShow error: <the framework's text>".
class CDirectShowException : public CMediaPlayerException {
public:
    explicit CDirectShowException(const std::string& frameworkText)
        : CMediaPlayerException(frameworkText.empty() ? "Directshow error." : "DirectShow error: " + frameworkText)
    {
    }
};

// Where a back end's notifications go: the player. `parameter` is the item, a position or a length,
// as the code says. `sent` tells a synchronous notification (the back end waits for the handler)
// from a posted one; both arrive on the user-interface thread.
class IMediaEventSink {
public:
    virtual ~IMediaEventSink() = default;
    virtual void OnMediaEvent(unsigned code, intptr_t parameter, bool sent) = 0;
};

class CMediaCtrl {
public:
    virtual ~CMediaCtrl() = default;

    // Remembers the item and prepares its source (GetMediaSource) for playback; playback does not
    // start by itself (the QuickTime back end starts a stream itself). True when the media is open;
    // failures are thrown as CMediaPlayerException (or false, by the QuickTime back end).
    virtual bool Open(CLibraryItem* item) = 0;
    // Forgets the item and releases what Open built.
    virtual void Close() = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    // Stops; the WindowsMedia and QuickTime back ends also return to the beginning.
    virtual void Stop() = 0;
    // Silences the output without touching the stored volume.
    virtual void Mute() = 0;
    // Prepares the back end for a new item (called before each Open).
    virtual void Reset() = 0;
    virtual void SetFullScreen(bool on) = 0;
    virtual void SetPosition(int64_t position) = 0;
    virtual void GetMediaInfo(CMediaFileInfo& info) = 0;
    // Length of the open media; 0 while unknown or when nothing is open.
    virtual int64_t GetDuration() = 0;
    virtual int64_t GetPosition() = 0;
    // 0 to 100; unmutes.
    virtual void SetVolume(int volume) = 0;
    // A MediaState value.
    virtual int GetState() = 0;
    virtual std::string GetName() const = 0;

    // The native window the back end draws its video into (an X11 window id); 0 for none (no video
    // is shown: headless). Set before Open.
    virtual void SetWindowHandle(uintptr_t handle) { m_windowHandle = handle; }
    uintptr_t GetWindowHandle() const { return m_windowHandle; }
    // The window was resized or uncovered: the back end redraws its picture.
    virtual void RedrawVideo() {}
    // A toolkit widget (a GtkWidget*) that shows the picture, made on the user-interface thread
    // once the toolkit runs; the back end then draws into it in place of a native window. Null
    // when the back end has none.
    virtual void* CreateVideoWidget() { return nullptr; }

    void SetEventSink(IMediaEventSink* sink) { m_sink = sink; }
    CLibraryItem* GetItem() const { return m_pItem; }

protected:
    void Notify(unsigned code, intptr_t parameter, bool sent = false)
    {
        if (m_sink)
            m_sink->OnMediaEvent(code, parameter, sent);
    }
    // NOTIFY_MEDIA_ENDED twice: to the player with the item, to the main window with this back end.
    void NotifyEnded();
    // A stream's picture size became known (the QuickTime controller's "size changed"): the open item
    // keeps it as its media width and height, and the player gets NOTIFY_MEDIA_SIZE with the item.
    void StoreMediaSize(int width, int height);
    // The length of the open media became known (the QuickTime controller's action 50): the open item
    // keeps it in whole seconds as its duration, and the player gets NOTIFY_MEDIA_DURATION with the
    // item.
    void StoreMediaDuration(int64_t milliseconds);

    CLibraryItem* m_pItem = nullptr; // not owned
    IMediaEventSink* m_sink = nullptr;
    uintptr_t m_windowHandle = 0;
};

// Runs `work`, a step of playing `item` (null when there is none), and reports what it throws as a
// failure to play, in the log (level 2) under `context`: "Error playing media file [<file>]: <message>."
// for an exception that carries a message, "Error playing media file [<file>]." for any other.
// Nothing leaves it: back-end calls made from the toolkit's and the framework's callbacks go through
// it. True when the work ended normally.
bool RunPlaybackStep(const std::string& context, const CLibraryItem* item, const std::function<void()>& work) noexcept;

// The source of an item: its file when its download reports DS_COMPLETE, else the download's URL (an
// unfinished enclosure plays as a stream). An item without a download is taken as not complete.
std::string GetMediaSource(const CLibraryItem& item);
// Whether the source is a local file: an absolute path or a file: URL.
bool IsLocalMediaSource(const std::string& source);
// The URI a framework opens for the source: a file: URI for a local path (kept for a file: URL),
// the address itself for http and https. Throws CMediaPlayerException "Unsupported media address
// [<source>]." for every other scheme and for an empty source.
std::string MediaSourceURI(const std::string& source);
