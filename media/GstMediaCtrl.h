// The GStreamer media back end: one playbin per back end, its bus watched on the GLib main loop the
// windows run (so its notifications arrive on the user-interface thread), video drawn into the
// back end's native window through GstVideoOverlay (no window: no picture), volume and mute on
// playbin's own properties.
//
// One engine serves three back-end names, each keeping what its callers can observe:
// - WindowsMedia (the default): Stop rewinds; a complete local file is prerolled inside Open, so its
//   duration is known when Open returns; end of stream, state and duration changes are posted.
// - QuickTime: GetState is MS_NONE before a movie is open; a stream starts playing by itself; its
//   output volume runs 0-256 (truncate(volume x 2.56)); at its end the movie stops and rewinds by
//   itself. State changes are posted as WindowsMedia's are. Once a stream can show its picture, the
//   picture's size goes to the item (StoreMediaSize, once a stream); whenever the length becomes
//   known it goes to the item (StoreMediaDuration). (The movie's own preferred volume, the default a
//   saved movie opens with, is not kept: no movie is saved, and what is heard is the output volume.)
// - RealPlayer: its play state (0 stopped, 1 contacting, 2 buffering, 3 playing, 4 paused, 5 seeking)
//   maps 1, 2, 3 and 5 to MS_PLAYING and 4 to MS_PAUSED; reaching "playing" sends the length
//   (NOTIFY_MEDIA_DURATION with the length in ms) before it posts NOTIFY_MEDIA_STATE; positions are
//   sent, not posted.
// Every kind opens a stream without waiting: once the stream can play the back end posts its
// duration and NOTIFY_MEDIA_READY; a stream or file that fails later posts NOTIFY_MEDIA_ERROR. At the
// end of an item the pipeline pauses there, so nothing plays on. What the event sink throws stays in
// the bus and timer callbacks: it is logged (RunPlaybackStep).
// Only local files and http/https addresses are opened (MediaSourceURI).
#pragma once

#include <cstdint>
#include <string>

#include "media/MediaCtrl.h"

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;

enum class EGstFlavor { WindowsMedia, QuickTime, RealPlayer };

// The kind of the back-end name; false for a name this engine does not serve (ShockwaveFlash).
bool GstFlavorOfName(const std::string& name, EGstFlavor& flavor);

class CGstMediaCtrl : public CMediaCtrl {
public:
    // Throws CMediaPlayerException when GStreamer or its playbin is not there.
    explicit CGstMediaCtrl(EGstFlavor flavor = EGstFlavor::WindowsMedia);
    ~CGstMediaCtrl() override;
    CGstMediaCtrl(const CGstMediaCtrl&) = delete;
    CGstMediaCtrl& operator=(const CGstMediaCtrl&) = delete;

    // Initialises GStreamer once for the process; false (with the reason) when it cannot be.
    static bool InitGStreamer(std::string* reason = nullptr);
    // The audio output element every back end made afterwards uses ("autoaudiosink" unless set;
    // tests use "fakesink").
    static void SetAudioSinkName(const std::string& name);

    bool Open(CLibraryItem* item) override;
    void Close() override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    void Mute() override;
    void Reset() override;
    void SetFullScreen(bool on) override {}
    void SetPosition(int64_t position) override;
    void GetMediaInfo(CMediaFileInfo& info) override;
    int64_t GetDuration() override;
    int64_t GetPosition() override;
    void SetVolume(int volume) override;
    int GetState() override;
    std::string GetName() const override;
    void RedrawVideo() override;
    void* CreateVideoWidget() override;

    // The volume as this kind's framework has it (WindowsMedia and RealPlayer 0-100, QuickTime
    // 0-256) and the pipeline's own values.
    int GetOutputVolume() const { return m_outputVolume; }
    double GetPipelineVolume() const;
    bool IsPipelineMuted() const;
    // The RealPlayer play state (see above); other kinds keep it too.
    int GetPlayState() const { return m_playState; }
    // The source the open item plays (a file path or an address), empty when none.
    const std::string& GetSource() const { return m_source; }
    GstElement* GetPipeline() const { return m_playbin; }

private:
    static int OnBusMessage(GstBus* bus, GstMessage* message, void* self);
    static int OnTimer(void* self);
    void HandleMessage(GstMessage* message);
    void OnPrerolled();
    void Fail(const std::string& text);
    void StartTimer();
    void KillTimer();
    // Stops the pipeline, first letting a seek still under way settle (for a moment at most).
    void StopPipeline();
    void ApplyVideoSink();
    int64_t QueryDuration();
    // The size of the video the pipeline shows; false while it is not known (or there is no video).
    bool QueryVideoSize(int& width, int& height);
    // The length is known (m_duration): NOTIFY_MEDIA_DURATION, which QuickTime makes its movie-loaded
    // step.
    void DurationKnown();
    bool SetPipelineState(int state);
    void Rewind();

    const EGstFlavor m_flavor;
    GstElement* m_playbin = nullptr;
    GstElement* m_videoSink = nullptr; // ours while not given to the playbin
    uintptr_t m_sinkWindow = ~uintptr_t(0); // the window the video sink was made for
    void* m_widget = nullptr;              // the widget sink's widget, when there is one
    unsigned m_busWatch = 0;
    unsigned m_timer = 0;
    std::string m_source;
    bool m_opened = false;   // an item's source is set and has not failed
    bool m_prerolled = false; // the pipeline could show the item
    int m_target = MS_STOPPED; // the state asked for
    int m_playState = 0;       // RealPlayer's play state
    int64_t m_duration = 0;
    int64_t m_pendingSeek = -1;
    int m_outputVolume = 100;
    bool m_streaming = false;  // the open source is an address
    bool m_sizeKnown = false;  // QuickTime: the stream's picture size went to the item
    bool m_buffering = false;
    bool m_seekUnsettled = false; // a flushing seek was asked for and its preroll not seen yet
};
