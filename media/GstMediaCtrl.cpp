/*
 * Plays one library item at a time through a playbin and shapes what callers see by flavor. Open
 * stops the previous item, picks a video sink, sets the address and starts the preroll; from there
 * the bus watch drives HandleMessage, which completes the start, tracks buffering and the end, and
 * raises the notifications. m_target holds the state the caller asked for while m_playState
 * follows the finer play state, so a buffering pause never looks like a user's pause. A seek that
 * comes too early waits in m_pendingSeek until OnPrerolled applies it. Stopping goes through
 * StopPipeline, which gives an unsettled seek a moment first.
 */
#include "media/GstMediaCtrl.h"

#include <algorithm>
#include <mutex>

#include <gst/gst.h>
#include <gst/video/videooverlay.h>
#include <gst/audio/streamvolume.h>

#include "media/MediaBackEnds.h"
#include "transfers/LibraryItem.h"

namespace {

// Guards g_audioSinkName, which SetAudioSinkName writes and each constructor copies before making
// its output element.
std::mutex g_sinkLock;
std::string g_audioSinkName = "autoaudiosink";

// The longest Open waits for a local file to be ready to show.
constexpr GstClockTime kLocalPrerollWait = 10 * GST_SECOND;
// A stream's seek can still be flushing the streaming threads when the item is closed; stopping the
// pipeline under it can leave a queue's task waiting for data for ever, so the close waits this long
// at most for the seek to settle.
constexpr GstClockTime kSeekSettleWait = GST_SECOND;

// Parsing hands over both the error and the debug string, so both are freed here; the text is
// copied out before the error goes.
std::string ErrorText(GstMessage* message)
{
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    std::string text = error && error->message ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    g_free(debug);
    return text;
}

// The first video output element that works on this display: Xv scales the picture; plain X
// images are the fallback where the display has no Xv (a virtual display).
GstElement* MakeWindowSink()
{
    // The order is the preference. Reaching READY is the real test, because an element can be
    // installed and still fail to open the display.
    for (const char* name : {"xvimagesink", "ximagesink"}) {
        GstElement* sink = gst_element_factory_make(name, nullptr);
        if (!sink)
            continue;
        // The factory returns a floating reference. Sinking it makes it ours, so the sink survives
        // being handed to the playbin and the caller must unref it.
        gst_object_ref_sink(sink);
        if (gst_element_set_state(sink, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS) {
            gst_element_set_state(sink, GST_STATE_NULL);
            // Setting a property the element lacks makes GLib log a warning, so it is looked up
            // first.
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "force-aspect-ratio"))
                g_object_set(sink, "force-aspect-ratio", TRUE, nullptr);
            return sink;
        }
        // An element must be back in the NULL state before its last reference is dropped.
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_object_unref(sink);
    }
    return nullptr;
}

// Stands in when there is no window or no usable window sink. With "sync" on, it consumes pictures
// at the clock's pace; without it the video would be discarded as fast as it is decoded. The
// caller owns the reference returned.
GstElement* MakeFakeSink()
{
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (sink) {
        gst_object_ref_sink(sink);
        g_object_set(sink, "sync", TRUE, nullptr);
    }
    return sink;
}

} // namespace

bool CGstMediaCtrl::InitGStreamer(std::string* reason)
{
    static std::once_flag once;
    static bool ok = false;
    static std::string why;
    // The outcome and the reason are static, so every later call gets the first attempt's answer;
    // a failed start is not tried again.
    std::call_once(once, [] {
        GError* error = nullptr;
        ok = gst_init_check(nullptr, nullptr, &error);
        if (!ok)
            why = error && error->message ? error->message : "GStreamer cannot start";
        if (error)
            g_error_free(error);
    });
    if (!ok && reason)
        *reason = why;
    return ok;
}

// Affects back ends constructed afterwards; a playbin that already has its output keeps it. An
// empty name brings the default back.
void CGstMediaCtrl::SetAudioSinkName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_sinkLock);
    g_audioSinkName = name.empty() ? "autoaudiosink" : name;
}

CGstMediaCtrl::CGstMediaCtrl(EGstFlavor flavor) : m_flavor(flavor)
{
    std::string reason;
    if (!InitGStreamer(&reason))
        throw CMediaPlayerException(reason);
    m_playbin = gst_element_factory_make("playbin", nullptr);
    if (!m_playbin)
        throw CMediaPlayerException("The GStreamer playbin element is missing");
    gst_object_ref_sink(m_playbin);
    std::string audioName;
    {
        // The name is copied so that the lock is not held while the element is loaded.
        std::lock_guard<std::mutex> lock(g_sinkLock);
        audioName = g_audioSinkName;
    }
    // When the named element cannot be made, "audio-sink" stays unset and playbin picks an output
    // itself. The floating reference is taken over by the playbin, so nothing is unreferenced
    // here.
    if (GstElement* audio = gst_element_factory_make(audioName.c_str(), nullptr)) {
        if (audioName == "fakesink")
            g_object_set(audio, "sync", TRUE, nullptr);
        g_object_set(m_playbin, "audio-sink", audio, nullptr);
    }
    GstBus* bus = gst_element_get_bus(m_playbin);
    // The watch keeps a bare pointer to this object, so the destructor has to remove it. It fires
    // while the GLib main loop runs, not from the streaming threads.
    m_busWatch = gst_bus_add_watch(bus, reinterpret_cast<GstBusFunc>(&CGstMediaCtrl::OnBusMessage), this);
    gst_object_unref(bus);
    // QuickTime's full volume is 256; the field's default of 100 is full volume on the other
    // kinds' scale.
    if (m_flavor == EGstFlavor::QuickTime)
        m_outputVolume = 256;
}

// The timer and the bus watch go first, since both call back with this object's pointer. The
// pipeline is then taken to NULL before its reference is released, and our own sink and widget
// references go last.
CGstMediaCtrl::~CGstMediaCtrl()
{
    KillTimer();
    if (m_busWatch)
        g_source_remove(m_busWatch);
    if (m_playbin) {
        StopPipeline();
        gst_object_unref(m_playbin);
    }
    if (m_videoSink)
        gst_object_unref(m_videoSink);
    if (m_widget)
        g_object_unref(m_widget);
}

std::string CGstMediaCtrl::GetName() const
{
    switch (m_flavor) {
    case EGstFlavor::QuickTime:
        return MEDIA_BACKEND_QUICKTIME;
    case EGstFlavor::RealPlayer:
        return MEDIA_BACKEND_REALPLAYER;
    default:
        return MEDIA_BACKEND_WINDOWS_MEDIA;
    }
}

// An asynchronous change counts as success: true means the request was accepted, not that the
// state has been reached. A later failure comes over the bus.
bool CGstMediaCtrl::SetPipelineState(int state)
{
    return gst_element_set_state(m_playbin, static_cast<GstState>(state)) != GST_STATE_CHANGE_FAILURE;
}

// Made once; later calls return the same widget. Once it exists, ApplyVideoSink leaves the sink
// alone, so the widget takes precedence over a native window.
void* CGstMediaCtrl::CreateVideoWidget()
{
    if (m_widget)
        return m_widget;
    GstElement* sink = gst_element_factory_make("gtksink", nullptr);
    if (!sink)
        return nullptr;
    gst_object_ref_sink(sink);
    g_object_set(sink, "force-aspect-ratio", TRUE, nullptr);
    gpointer widget = nullptr;
    g_object_get(sink, "widget", &widget, nullptr); // a new reference, kept with the sink
    if (!widget) {
        gst_object_unref(sink);
        return nullptr;
    }
    // The pipeline is stopped before its video sink is exchanged, because playbin does not swap
    // sinks in a running pipeline.
    StopPipeline();
    g_object_set(m_playbin, "video-sink", sink, nullptr);
    if (m_videoSink)
        gst_object_unref(m_videoSink);
    m_videoSink = sink;
    m_widget = widget;
    return m_widget;
}

// Must run while the pipeline is stopped, as it is in Open right after Close. The sink is remade
// just when the window differs from the one it was made for. m_sinkWindow starts with all bits
// set, so even a first call with window 0 differs and installs the fake sink.
void CGstMediaCtrl::ApplyVideoSink()
{
    if (m_widget || m_sinkWindow == m_windowHandle)
        return;
    GstElement* sink = m_windowHandle ? MakeWindowSink() : nullptr;
    if (!sink)
        sink = MakeFakeSink();
    // m_sinkWindow is left as it was, so the next Open tries again.
    if (!sink)
        return;
    // The handle is given before the pipeline starts; otherwise the sink would open a window of
    // its own. The fake sink has no overlay interface and skips this.
    if (m_windowHandle && GST_IS_VIDEO_OVERLAY(sink)) {
        gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), m_windowHandle);
        // The window's input stays the window's own: the sink selects no events on it.
        gst_video_overlay_handle_events(GST_VIDEO_OVERLAY(sink), FALSE);
    }
    g_object_set(m_playbin, "video-sink", sink, nullptr);
    if (m_videoSink)
        gst_object_unref(m_videoSink);
    m_videoSink = sink; // our reference, for Expose
    m_sinkWindow = m_windowHandle;
}

bool CGstMediaCtrl::Open(CLibraryItem* item)
{
    Close();
    m_pItem = item;
    if (!item)
        return false;
    // These steps come before m_opened is set, so if the address is refused the object is left
    // closed, as Close made it.
    const std::string source = GetMediaSource(*item);
    const std::string uri = MediaSourceURI(source); // refuses other schemes
    const bool local = IsLocalMediaSource(source);
    m_source = source;
    m_streaming = !local;
    // Close left the pipeline stopped and the play state reset.
    ApplyVideoSink();
    g_object_set(m_playbin, "uri", uri.c_str(), nullptr);
    m_opened = true;

    if (!local) {
        // A stream opens without waiting; its ready notification completes the start.
        m_playState = 1;
        // QuickTime and RealPlayer start a stream by themselves.
        const bool startsItself = m_flavor != EGstFlavor::WindowsMedia;
        if (startsItself)
            m_target = MS_PLAYING;
        // A stream that cannot start is reported through the error notification, and Open still
        // returns true.
        if (!SetPipelineState(startsItself ? GST_STATE_PLAYING : GST_STATE_PAUSED))
            Fail("Unable to open the stream");
        return true;
    }

    // The wait blocks the caller for up to kLocalPrerollWait. If it runs out the result is still
    // ASYNC: neither branch below is taken, Open returns true, and OnPrerolled finishes the start
    // when ASYNC_DONE arrives.
    GstStateChangeReturn result = gst_element_set_state(m_playbin, GST_STATE_PAUSED);
    if (result == GST_STATE_CHANGE_ASYNC)
        result = gst_element_get_state(m_playbin, nullptr, nullptr, kLocalPrerollWait);
    if (result == GST_STATE_CHANGE_FAILURE) {
        std::string text = "Unable to open the file";
        GstBus* bus = gst_element_get_bus(m_playbin);
        // The caller is still inside Open, so the watch has not delivered the error yet and it is
        // taken off the bus directly. This must precede StopPipeline, since going to NULL flushes
        // the bus.
        if (GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            text = ErrorText(error);
            gst_message_unref(error);
        }
        gst_object_unref(bus);
        StopPipeline();
        m_opened = false;
        throw CDirectShowException(text);
    }
    // NO_PREROLL is a live source's success. With m_prerolled set here, the ASYNC_DONE still
    // queued does not run OnPrerolled, so a file that is ready in time sends no
    // NOTIFY_MEDIA_READY.
    if (result == GST_STATE_CHANGE_SUCCESS || result == GST_STATE_CHANGE_NO_PREROLL) {
        m_prerolled = true;
        m_duration = QueryDuration();
    }
    return true;
}

// Safe to call repeatedly, and Open relies on it to start from a clean state. Going to NULL also
// drops messages still queued on the bus, so the old item's messages do not reach the next one.
void CGstMediaCtrl::Close()
{
    m_pItem = nullptr;
    KillTimer();
    if (m_playbin)
        StopPipeline();
    m_opened = false;
    m_prerolled = false;
    m_duration = 0;
    m_pendingSeek = -1;
    m_target = MS_STOPPED;
    m_playState = 0;
    m_buffering = false;
    m_streaming = false;
    m_sizeKnown = false;
    m_source.clear();
}

// Keeps the item and its source, unlike Close, but clears m_opened, so Play does nothing until the
// next Open.
void CGstMediaCtrl::Reset()
{
    // No rewind on the way down (see StopPipeline).
    KillTimer();
    StopPipeline();
    m_target = MS_STOPPED;
    m_playState = 0;
    m_opened = false;
    m_prerolled = false;
    m_duration = 0;
}

void CGstMediaCtrl::Play()
{
    if (!m_opened)
        return;
    // The pipeline is already on its way, as with a stream that starts by itself, so just the
    // position timer is needed.
    if (m_target == MS_PLAYING && !m_buffering) {
        StartTimer();
        return;
    }
    // m_target changes after the request is accepted, so an exception leaves the earlier target in
    // place.
    if (!SetPipelineState(GST_STATE_PLAYING))
        throw CMediaPlayerException("CDirectShowCtrl::Play: Play error");
    m_target = MS_PLAYING;
    // Before the preroll the play state stays as it is; OnPrerolled moves it to 3.
    if (m_prerolled)
        m_playState = 3;
    StartTimer();
}

void CGstMediaCtrl::Pause()
{
    KillTimer();
    if (!m_opened || m_target == MS_STOPPED)
        return;
    if (!SetPipelineState(GST_STATE_PAUSED))
        throw CMediaPlayerException("CDirectShowCtrl::Pause: Pause error");
    m_target = MS_PAUSED;
    m_playState = 4;
}

// Stopping pauses the pipeline and seeks to 0 instead of tearing it down, so Play can resume
// without another Open. Both conditions are needed for the early return: a stream just opened may
// have target MS_STOPPED but play state 1, and it must still be paused.
void CGstMediaCtrl::Stop()
{
    KillTimer();
    if (!m_opened || (m_target == MS_STOPPED && m_playState == 0))
        return;
    if (!SetPipelineState(GST_STATE_PAUSED))
        throw CMediaPlayerException("CDirectShowCtrl::Stop: Stop error");
    m_target = MS_STOPPED;
    m_playState = 0;
    Rewind();
}

void CGstMediaCtrl::Rewind()
{
    if (m_prerolled)
        SetPosition(0);
}

void CGstMediaCtrl::Mute()
{
    g_object_set(m_playbin, "mute", TRUE, nullptr);
}

// Also unmutes. QuickTime truncates to its own scale first and derives the level from that: volume
// 33 gives 84.48, kept as 84, and a level of 84 / 256 = 0.328125, where the other kinds use 0.33.
void CGstMediaCtrl::SetVolume(int volume)
{
    volume = std::clamp(volume, 0, 100);
    double level = volume / 100.0;
    if (m_flavor == EGstFlavor::QuickTime) {
        m_outputVolume = static_cast<int>(volume * 2.56);
        level = m_outputVolume / 256.0;
    } else {
        m_outputVolume = volume;
    }
    g_object_set(m_playbin, "mute", FALSE, "volume", level, nullptr);
}

double CGstMediaCtrl::GetPipelineVolume() const
{
    gdouble level = 0;
    g_object_get(m_playbin, "volume", &level, nullptr);
    return level;
}

bool CGstMediaCtrl::IsPipelineMuted() const
{
    gboolean muted = FALSE;
    g_object_get(m_playbin, "mute", &muted, nullptr);
    return muted;
}

// Takes milliseconds; GStreamer wants nanoseconds, so 1500 becomes 1,500,000,000. Negative
// positions become 0. A seek that cannot be made yet replaces any earlier pending one, so the last
// request wins.
void CGstMediaCtrl::SetPosition(int64_t position)
{
    if (!m_opened)
        return;
    if (position < 0)
        position = 0;
    if (!m_prerolled || !gst_element_seek_simple(m_playbin, GST_FORMAT_TIME,
                                                 static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                                 position * GST_MSECOND))
        m_pendingSeek = position; // applied once the pipeline can seek
    else {
        m_pendingSeek = -1;
        // A flushing seek prerolls again in the background; the flag tells StopPipeline to wait,
        // and ASYNC_DONE clears it.
        m_seekUnsettled = true;
    }
}

// Returns milliseconds, with 0 meaning the length is not known.
int64_t CGstMediaCtrl::QueryDuration()
{
    gint64 duration = 0;
    if (m_playbin && gst_element_query_duration(m_playbin, GST_FORMAT_TIME, &duration) && duration > 0)
        return duration / GST_MSECOND;
    return 0;
}

int64_t CGstMediaCtrl::GetDuration()
{
    if (!m_opened)
        return 0;
    // An unknown length is asked for again on each call once prerolled, because some sources learn
    // it late.
    if (m_duration <= 0 && m_prerolled)
        m_duration = QueryDuration();
    return m_duration;
}

int64_t CGstMediaCtrl::GetPosition()
{
    if (!m_opened)
        return m_flavor == EGstFlavor::WindowsMedia ? -1 : 0;
    // A waiting seek is reported as the position, so a caller that has just moved the position
    // does not see it jump back.
    if (m_pendingSeek >= 0)
        return m_pendingSeek;
    gint64 position = 0;
    if (!gst_element_query_position(m_playbin, GST_FORMAT_TIME, &position) || position < 0)
        return m_flavor == EGstFlavor::WindowsMedia ? -1 : 0;
    return position / GST_MSECOND;
}

// QuickTime has no separate paused state: when not playing, the position decides, so a movie
// paused at 0 reads as MS_STOPPED. RealPlayer reads m_playState. WindowsMedia reports the target,
// so it says playing even while buffering has paused the pipeline.
int CGstMediaCtrl::GetState()
{
    if (m_flavor == EGstFlavor::QuickTime) {
        if (!m_opened)
            return MS_NONE;
        if (m_target == MS_PLAYING)
            return MS_PLAYING;
        return GetPosition() > 0 ? MS_PAUSED : MS_STOPPED;
    }
    if (m_flavor == EGstFlavor::RealPlayer) {
        switch (m_playState) {
        case 1:
        case 2:
        case 3:
        case 5:
            return MS_PLAYING;
        case 4:
            return MS_PAUSED;
        default:
            return MS_STOPPED;
        }
    }
    return m_opened ? m_target : MS_STOPPED;
}

void CGstMediaCtrl::GetMediaInfo(CMediaFileInfo& info)
{
    if (m_flavor == EGstFlavor::QuickTime || !m_opened)
        return;
    // Whole seconds, rounded down: 61500 ms gives 61.
    info.Duration = GetDuration() / 1000;
    if (m_flavor != EGstFlavor::WindowsMedia)
        return;
    int width = 0, height = 0;
    if (QueryVideoSize(width, height)) {
        info.SizeX = width;
        info.SizeY = height;
    }
}

// Use the two outputs only when this returns true. The signal returns a new reference to the first
// video stream's pad, and the pad has no caps until the format is negotiated, so an early call
// returns false.
bool CGstMediaCtrl::QueryVideoSize(int& width, int& height)
{
    GstPad* pad = nullptr;
    g_signal_emit_by_name(m_playbin, "get-video-pad", 0, &pad);
    if (!pad)
        return false;
    bool known = false;
    if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        known = gst_structure_get_int(s, "width", &width) && gst_structure_get_int(s, "height", &height) &&
                width > 0 && height > 0;
        gst_caps_unref(caps);
    }
    gst_object_unref(pad);
    return known;
}

void CGstMediaCtrl::DurationKnown()
{
    if (m_flavor == EGstFlavor::RealPlayer)
        return; // RealPlayer sends its length when it starts playing
    if (m_flavor == EGstFlavor::QuickTime) {
        StoreMediaDuration(m_duration);
    } else {
        Notify(NOTIFY_MEDIA_DURATION, reinterpret_cast<intptr_t>(m_pItem));
    }
}

void CGstMediaCtrl::RedrawVideo()
{
    if (!m_videoSink || !m_windowHandle || !GST_IS_VIDEO_OVERLAY(m_videoSink))
        return;
    // The sink reads the window's size again and draws its last picture; a sink that scales no
    // picture itself (plain X images) asks the pipeline to scale to the new size.
    gst_video_overlay_expose(GST_VIDEO_OVERLAY(m_videoSink));
    if (GstPad* pad = gst_element_get_static_pad(m_videoSink, "sink")) {
        // Pushed from the sink's own pad, the event travels upstream to the elements that choose
        // the picture size.
        gst_pad_push_event(pad, gst_event_new_reconfigure());
        gst_object_unref(pad);
    }
}

void CGstMediaCtrl::StartTimer()
{
    // Keeps at most one timer, since Play may be called while one is running.
    KillTimer();
    m_timer = g_timeout_add(200, reinterpret_cast<GSourceFunc>(&CGstMediaCtrl::OnTimer), this);
}

// The id is zeroed because removing a source that no longer exists makes GLib complain.
void CGstMediaCtrl::KillTimer()
{
    if (m_timer) {
        g_source_remove(m_timer);
        m_timer = 0;
    }
}

int CGstMediaCtrl::OnTimer(void* self)
{
    auto* ctrl = static_cast<CGstMediaCtrl*>(self);
    // A C callback of the GLib loop: nothing may be thrown through it.
    RunPlaybackStep("CGstMediaCtrl::OnTimer", ctrl->m_pItem, [ctrl] {
        if (ctrl->m_opened && ctrl->m_prerolled) {
            // The notification carries the low 32 bits. An unknown position survives this: -1
            // masks to 4294967295 and converts back to -1.
            const int32_t low = static_cast<int32_t>(ctrl->GetPosition() & 0xffffffff);
            ctrl->Notify(NOTIFY_MEDIA_POSITION, low, ctrl->m_flavor == EGstFlavor::RealPlayer);
        }
    });
    return G_SOURCE_CONTINUE;
}

int CGstMediaCtrl::OnBusMessage(GstBus*, GstMessage* message, void* self)
{
    auto* ctrl = static_cast<CGstMediaCtrl*>(self);
    // A C callback of the GLib loop: nothing may be thrown through it.
    RunPlaybackStep("CGstMediaCtrl::OnBusMessage", ctrl->m_pItem, [&] { ctrl->HandleMessage(message); });
    return G_SOURCE_CONTINUE;
}

void CGstMediaCtrl::StopPipeline()
{
    // The wait is bounded, so a seek that never settles delays the stop by kSeekSettleWait at
    // most.
    if (m_seekUnsettled)
        gst_element_get_state(m_playbin, nullptr, nullptr, kSeekSettleWait);
    m_seekUnsettled = false;
    gst_element_set_state(m_playbin, GST_STATE_NULL);
}

// The state is reset before the notification, so a receiver that asks for the state during it
// finds the item already closed.
void CGstMediaCtrl::Fail(const std::string& text)
{
    KillTimer();
    StopPipeline();
    m_opened = false;
    m_prerolled = false;
    m_target = MS_STOPPED;
    m_playState = 0;
    std::string copy = text;
    Notify(NOTIFY_MEDIA_ERROR, reinterpret_cast<intptr_t>(&copy));
}

void CGstMediaCtrl::OnPrerolled()
{
    // Set before the pending seek is applied; otherwise SetPosition would merely store it again.
    // That seek causes another ASYNC_DONE, which finds m_prerolled set and does not come back
    // here.
    m_prerolled = true;
    if (m_pendingSeek >= 0) {
        const int64_t seek = m_pendingSeek;
        m_pendingSeek = -1;
        SetPosition(seek);
    }
    // A failed query must not wipe out a length already known.
    const int64_t duration = QueryDuration();
    if (duration > 0)
        m_duration = duration;
    // QuickTime's controller tells a stream's picture size once, when the picture can first be shown.
    int width = 0, height = 0;
    if (m_flavor == EGstFlavor::QuickTime && m_streaming && !m_sizeKnown && QueryVideoSize(width, height)) {
        m_sizeKnown = true;
        StoreMediaSize(width, height);
    }
    const intptr_t item = reinterpret_cast<intptr_t>(m_pItem);
    if (m_duration > 0)
        DurationKnown();
    if (m_target == MS_PLAYING)
        m_playState = 3;
    Notify(NOTIFY_MEDIA_READY, item);
}

void CGstMediaCtrl::HandleMessage(GstMessage* message)
{
    // Drops messages handled after Close, Reset or Fail, which would otherwise change the state of
    // an item no longer open.
    if (!m_opened)
        return;
    const intptr_t item = reinterpret_cast<intptr_t>(m_pItem);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
        Fail(ErrorText(message));
        break;
    case GST_MESSAGE_EOS:
        KillTimer();
        // The item rests at its end: a later seek (QuickTime's rewind, the player's Stop) must not
        // start it again.
        gst_element_set_state(m_playbin, GST_STATE_PAUSED);
        if (m_flavor == EGstFlavor::QuickTime) {
            // The target is cleared before the rewind so that GetState does not report playing
            // once the movie is back at 0.
            m_target = MS_STOPPED;
            Rewind();
        }
        m_playState = 0;
        NotifyEnded();
        break;
    // Arrives after the first preroll and again after each flushing seek; m_prerolled tells the
    // two apart.
    case GST_MESSAGE_ASYNC_DONE:
        m_seekUnsettled = false;
        if (!m_prerolled)
            OnPrerolled();
        else if (m_playState == 5)
            m_playState = m_target == MS_PLAYING ? 3 : 4;
        break;
    case GST_MESSAGE_DURATION_CHANGED: {
        const int64_t duration = QueryDuration();
        // The message carries no length, so it is queried, and a repeat of the same value is not
        // announced again.
        if (duration > 0 && duration != m_duration) {
            m_duration = duration;
            DurationKnown();
        }
        break;
    }
    case GST_MESSAGE_BUFFERING: {
        gint percent = 100;
        gst_message_parse_buffering(message, &percent);
        // m_target stays MS_PLAYING during this pause. With 40 percent and then 100, the pipeline
        // pauses and resumes by itself; if the user pauses in between, m_target is MS_PAUSED and
        // reaching 100 just clears the flag.
        if (percent < 100 && !m_buffering && m_target == MS_PLAYING) {
            m_buffering = true;
            m_playState = 2;
            gst_element_set_state(m_playbin, GST_STATE_PAUSED);
        } else if (percent >= 100 && m_buffering) {
            m_buffering = false;
            if (m_target == MS_PLAYING)
                gst_element_set_state(m_playbin, GST_STATE_PLAYING);
        }
        break;
    }
    case GST_MESSAGE_STATE_CHANGED: {
        // Every element inside the playbin posts its own state changes; the playbin's describe the
        // whole.
        if (GST_MESSAGE_SRC(message) != GST_OBJECT(m_playbin))
            break;
        GstState oldState, newState, pending;
        gst_message_parse_state_changed(message, &oldState, &newState, &pending);
        // A pending state marks a step on the way, such as READY to PAUSED while heading for
        // PLAYING, and is not reported.
        if (pending != GST_STATE_VOID_PENDING || oldState == newState)
            break;
        if (m_flavor != EGstFlavor::RealPlayer) {
            if (newState >= GST_STATE_PAUSED)
                Notify(NOTIFY_MEDIA_STATE, item);
        } else {
            if (newState == GST_STATE_PLAYING) {
                m_playState = 3;
                // The length is sent ahead of the state notification, so a receiver already has it
                // when it learns that playback began.
                Notify(NOTIFY_MEDIA_DURATION, static_cast<intptr_t>(GetDuration()), true);
                Notify(NOTIFY_MEDIA_STATE, item);
            } else if (newState == GST_STATE_PAUSED && oldState == GST_STATE_PLAYING) {
                Notify(NOTIFY_MEDIA_STATE, item);
            }
        }
        break;
    }
    default:
        break;
    }
}

// ---- back ends by name ----------------------------------------------------------------------------

namespace {

// A function-local static is built on first use, so setting a maker works whatever the
// initialisation order.
MediaBackEndMaker& Maker()
{
    static MediaBackEndMaker maker;
    return maker;
}

} // namespace

void SetMediaBackEndMaker(MediaBackEndMaker maker)
{
    Maker() = std::move(maker);
}

// On false the output is left untouched.
bool GstFlavorOfName(const std::string& name, EGstFlavor& flavor)
{
    if (name == MEDIA_BACKEND_WINDOWS_MEDIA)
        flavor = EGstFlavor::WindowsMedia;
    else if (name == MEDIA_BACKEND_QUICKTIME)
        flavor = EGstFlavor::QuickTime;
    else if (name == MEDIA_BACKEND_REALPLAYER)
        flavor = EGstFlavor::RealPlayer;
    else
        return false; // ShockwaveFlash: no Flash runtime exists on this platform
    return true;
}

std::unique_ptr<CMediaCtrl> CreateMediaBackEnd(const std::string& name)
{
    // A replacement maker sees every name, including those this engine does not serve. Without
    // one, null means an unserved name; a GStreamer failure is thrown by the constructor instead.
    if (Maker())
        return Maker()(name);
    EGstFlavor flavor;
    if (!GstFlavorOfName(name, flavor))
        return nullptr;
    return std::make_unique<CGstMediaCtrl>(flavor);
}
