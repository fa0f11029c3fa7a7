// The GStreamer back end on media files made by ffmpeg for the test (a few seconds of test pattern
// and tone), headless: no window handle, so video and audio go to fake sinks that keep the clock.
// Its notifications arrive on the GLib main loop, which the tests run while they wait.
#include "media/GstMediaCtrl.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <gst/gst.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "channels/ContentType.h"
#include "core/ErrorReport.h"
#include "core/MainWindow.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "media/MediaPlayer.h"
#include "support/FakeDownload.h"
#include "support/HttpTestServer.h"
#include "support/TestEnvironment.h"
#include "support/TestMedia.h"
#include "transfers/LibraryItem.h"

using namespace quillet::test;

namespace {

// The parameter stays a raw integer because its meaning depends on the code: the tests read it as
// milliseconds for a position, as the item's address for an end, and as a string's address for an
// error.
struct SEvent {
    unsigned code;
    intptr_t parameter;
    bool sent;
};

// Keeps the notifications in their order of arrival, so a test can count them and compare which
// came first.
class RecordingSink : public IMediaEventSink {
public:
    void OnMediaEvent(unsigned code, intptr_t parameter, bool sent) override
    {
        // Recorded before onEvent runs, so a notification whose handler throws still counts. The
        // error text is copied at once, because the parameter only points to a string that belongs
        // to the caller.
        events.push_back({code, parameter, sent});
        if (code == NOTIFY_MEDIA_ERROR)
            errors.push_back(*reinterpret_cast<const std::string*>(parameter));
        if (onEvent)
            onEvent(code);
    }
    // True from the first arrival on, as the list is not emptied. A wait for a second notification
    // of the same code has to count instead.
    bool Has(unsigned code) const
    {
        for (const SEvent& e : events)
            if (e.code == code)
                return true;
        return false;
    }
    std::vector<SEvent> events;
    std::vector<std::string> errors;
    std::function<void(unsigned)> onEvent;
};

// Stands in for the main window while a test runs. Post and Count take the same lock, so a count
// sees a consistent list even when a post comes from another thread.
class RecordingMainWindow : public IMainWindowSink {
public:
    bool Post(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        posts.push_back({message, wParam, lParam});
        return true;
    }
    // Sent messages are dropped, so Count covers posted ones only.
    LRESULT Send(unsigned, WPARAM, LPARAM) override { return 0; }
    size_t Count(unsigned message, WPARAM code, LPARAM object)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        size_t n = 0;
        // Each comparison adds 0 or 1. The object must match too, so a post made for another back
        // end is not counted.
        for (const auto& p : posts)
            n += p.message == message && p.wParam == code && p.lParam == object;
        return n;
    }
    struct SPost {
        unsigned message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<SPost> posts;

private:
    std::mutex m_lock;
};

// The player's side of the tool bar: state, duration and time hold the latest value only, while
// errors pile up until a test clears them.
class ToolBarHost : public IMediaPlayerHost {
public:
    void SetToolBarState(int s) override { state = s; }
    void SetToolBarDuration(int64_t d) override { duration = d; }
    void SetToolBarTime(int64_t t) override { time = t; }
    void SetToolBarVolume(int) override {}
    void SetToolBarItem(CLibraryItem*) override {}
    void ShowBackEnd(CMediaCtrl*, bool) override {}
    void ShowError(const std::string& text) override { errors.push_back(text); }
    int state = -1;
    int64_t duration = 0, time = 0;
    std::vector<std::string> errors;
};

// Waits for `done` while the GLib main loop runs (the bus and the position timer).
bool RunLoopUntil(const std::function<bool()>& done, int seconds = 30)
{
    // Each try first dispatches what is pending and only then asks `done`, so the condition sees
    // the effect of notifications that have already arrived.
    return WaitUntil(
        [&] {
            // FALSE means do not block: the call returns false once nothing is ready, which ends
            // the loop. A blocking call could sleep past the time limit when no event comes.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            return done();
        },
        std::chrono::seconds(seconds));
}

// One clip to make: its name, which is also the key Path looks up, the ffmpeg encoder options, and
// whether it has a picture.
struct SFormat {
    const char* file;
    std::vector<std::string> codecs;
    bool video;
};

const std::vector<SFormat>& Formats()
{
    // With "-g 25" at 25 frames a second, a key frame comes at least once a second. The
    // three-second clip has about 75 frames, so a seek to 1500 ms has to decode only from the key
    // frame at 1000 ms or a later one.
    static const std::vector<SFormat> formats = {
        {"clip.mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-c:a", "aac", "-movflags", "+faststart"}, true},
        {"clip.webm", {"-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"}, true},
        {"clip.ogg", {"-c:v", "libtheora", "-c:a", "libvorbis"}, true},
        {"clip.mov", {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-c:a", "aac"}, true},
        {"clip.wmv", {"-c:v", "wmv2", "-c:a", "wmav2"}, true},
        {"tone.mp3", {"-c:a", "libmp3lame"}, false},
    };
    return formats;
}

// The folder of clips is shared by the whole suite, so each format is encoded once at most. The
// main window, downloads and items are new for each test and outlive the back ends, which are
// locals of the test bodies.
class GstMediaCtrlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        LoadContentTypesFile(SourceDir() + "/res/ContentTypes.xml");
        // A setting of the class, not of one object, so it is made before the first back end is
        // built.
        CGstMediaCtrl::SetAudioSinkName("fakesink");
        s_dir = new TempDir;
    }
    static void TearDownTestSuite() { delete s_dir; }
    // The file of the format, made on first use.
    static std::string Path(const std::string& name)
    {
        const std::string path = (*s_dir / name).string();
        // A name that is not in the table makes nothing and just gets its path back. The error
        // test relies on this for "broken.mp4", which it writes itself, and for "missing.mp4",
        // which does not exist.
        for (const SFormat& f : Formats()) {
            if (f.file != name || std::filesystem::exists(path))
                continue;
            std::vector<std::string> args;
            if (f.video)
                args = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25"};
            // Both generated sources are endless. Placed after the last input, "-t 3" is an output
            // option and cuts the whole file to three seconds; before an input it would limit that
            // input alone.
            args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "3"});
            // The test pattern comes as RGB frames. Without this option libx264 would keep full
            // colour resolution, a profile many decoders do not play.
            if (f.video)
                args.insert(args.end(), {"-pix_fmt", "yuv420p"});
            args.insert(args.end(), f.codecs.begin(), f.codecs.end());
            // The output name goes last, since ffmpeg applies the options before it to that file.
            args.push_back(path);
            // An EXPECT, because ASSERT macros return without a value and cannot be used in a
            // function that returns a string.
            EXPECT_TRUE(MakeMedia(args)) << f.file;
        }
        return path;
    }

    void SetUp() override
    {
        m_mainWindow = std::make_shared<RecordingMainWindow>();
        SetMainWindowSink(m_mainWindow);
    }
    // Unregisters the recorder, so nothing posted between tests lands in the one of a finished
    // test.
    void TearDown() override { SetMainWindowSink(nullptr); }

    // With the default state the back end plays the local file. DS_DOWNLOADING makes it open the
    // address instead, even though the file is there. The fixture owns both objects, and the
    // returned pointer stays valid until the test is over.
    CLibraryItem* Item(const std::string& file, int state = DS_COMPLETE, const std::string& url = "http://127.0.0.1/x")
    {
        m_downloads.push_back(std::make_unique<FakeDownload>(state, url));
        m_items.push_back(std::make_unique<CLibraryItem>(m_downloads.back().get(), file, DEFAULT_LIBRARY_NAME,
                                                         "http://feed", "guid", "", "Channel", "Title", "", "", "",
                                                         "", CTime()));
        return m_items.back().get();
    }

    static TempDir* s_dir;
    std::shared_ptr<RecordingMainWindow> m_mainWindow;
    std::vector<std::unique_ptr<FakeDownload>> m_downloads;
    // Declared after the downloads, so the items are destroyed first and do not outlast the
    // downloads they were built from.
    std::vector<std::unique_ptr<CLibraryItem>> m_items;
};
TempDir* GstMediaCtrlTest::s_dir = nullptr;

GstState PipelineState(CGstMediaCtrl& ctrl)
{
    GstState state = GST_STATE_VOID_PENDING;
    // A timeout of 0 asks without waiting: while a change is still under way this gives the state
    // reached so far, so callers that expect a new state poll for it.
    gst_element_get_state(ctrl.GetPipeline(), &state, nullptr, 0);
    return state;
}

} // namespace

TEST_F(GstMediaCtrlTest, OpensPlaysPausesSeeksAndEndsEveryFormat)
{
    for (const SFormat& f : Formats()) {
        SCOPED_TRACE(f.file);
        CGstMediaCtrl ctrl;
        RecordingSink sink;
        ctrl.SetEventSink(&sink);
        // The recorder is shared by all rounds, and the next round's back end may get the same
        // stack address. An old post would then match in Count and make the end appear twice.
        m_mainWindow->posts.clear();
        EXPECT_EQ(ctrl.GetState(), MS_STOPPED);
        CLibraryItem* item = Item(Path(f.file));
        ASSERT_TRUE(ctrl.Open(item));
        EXPECT_EQ(ctrl.GetSource(), Path(f.file));
        // A complete file is ready when Open returns: its duration is known.
        EXPECT_NEAR(static_cast<double>(ctrl.GetDuration()), 3000.0, 150.0);
        // Open only prepares the item; playing starts with Play.
        EXPECT_EQ(ctrl.GetState(), MS_STOPPED);

        ctrl.SetVolume(100);
        ctrl.Play();
        EXPECT_EQ(ctrl.GetState(), MS_PLAYING);
        // Waits for a position in a notification, not from GetPosition, so this also shows that
        // the timer runs and that time moves on.
        ASSERT_TRUE(RunLoopUntil([&] {
            for (const SEvent& e : sink.events)
                if (e.code == NOTIFY_MEDIA_POSITION && e.parameter >= 400)
                    return true;
            return false;
        }));

        ctrl.Pause();
        EXPECT_EQ(ctrl.GetState(), MS_PAUSED);
        // GetState answers "paused" at once, but the pipeline gets there later, so its own state
        // is waited for.
        ASSERT_TRUE(RunLoopUntil([&] { return PipelineState(ctrl) == GST_STATE_PAUSED; }));

        ctrl.SetPosition(1500);
        // The seek is carried out in the background. As the item is paused, the position cannot
        // drift out of the 1400 to 1700 ms window while the loop polls.
        ASSERT_TRUE(RunLoopUntil([&] {
            const int64_t p = ctrl.GetPosition();
            return p >= 1400 && p <= 1700;
        })) << ctrl.GetPosition();

        // Played to its end: the player hears of it with the item, the main window with the back end.
        ctrl.Play();
        ASSERT_TRUE(RunLoopUntil([&] { return sink.Has(NOTIFY_MEDIA_ENDED); }));
        size_t ends = 0;
        for (const SEvent& e : sink.events)
            if (e.code == NOTIFY_MEDIA_ENDED) {
                ++ends;
                EXPECT_EQ(e.parameter, reinterpret_cast<intptr_t>(item));
            }
        EXPECT_EQ(ends, 1u);
        EXPECT_EQ(m_mainWindow->Count(WM_QLT_MEDIA_EVENT, NOTIFY_MEDIA_ENDED, reinterpret_cast<LPARAM>(&ctrl)), 1u);
        EXPECT_TRUE(sink.errors.empty());

        // Stop rewinds.
        ctrl.Stop();
        EXPECT_EQ(ctrl.GetState(), MS_STOPPED);
        ASSERT_TRUE(RunLoopUntil([&] { return ctrl.GetPosition() == 0; }));
        if (f.video) {
            CMediaFileInfo info;
            ctrl.GetMediaInfo(info);
            EXPECT_EQ(info.SizeX, 320);
            EXPECT_EQ(info.SizeY, 240);
            // In whole seconds here, whereas GetDuration gives milliseconds: about 3000 there is 3
            // here.
            EXPECT_EQ(info.Duration, 3);
        }
        ctrl.Close();
        EXPECT_EQ(ctrl.GetDuration(), 0);
        EXPECT_EQ(ctrl.GetItem(), nullptr);
    }
}

TEST_F(GstMediaCtrlTest, VolumeAndMuteArePlaybinsProperties)
{
    CGstMediaCtrl windowsMedia;
    ASSERT_TRUE(windowsMedia.Open(Item(Path("clip.webm"))));
    windowsMedia.SetVolume(50);
    // The player's scale runs from 0 to 100 and the pipeline's from 0 to 1, so 50 becomes 0.5.
    // Muting is a separate property and leaves this value alone.
    EXPECT_NEAR(windowsMedia.GetPipelineVolume(), 0.5, 1e-6);
    EXPECT_FALSE(windowsMedia.IsPipelineMuted());
    windowsMedia.Mute();
    EXPECT_TRUE(windowsMedia.IsPipelineMuted());
    EXPECT_NEAR(windowsMedia.GetPipelineVolume(), 0.5, 1e-6); // the stored volume is untouched
    windowsMedia.SetVolume(30); // audible again
    EXPECT_FALSE(windowsMedia.IsPipelineMuted());
    EXPECT_NEAR(windowsMedia.GetPipelineVolume(), 0.3, 1e-6);
    EXPECT_EQ(windowsMedia.GetOutputVolume(), 30);

    // QuickTime's own scale runs to 256.
    CGstMediaCtrl quickTime(EGstFlavor::QuickTime);
    struct Case {
        int volume, output;
    } cases[] = {{50, 128}, {100, 256}, {0, 0}, {33, 84}};
    // For 33, 33 * 256 / 100 = 84.48 becomes 84, and the pipeline gets 84 / 256 = 0.328125, not
    // 0.33: its volume follows the whole number on the 256 scale.
    for (const Case& c : cases) {
        quickTime.SetVolume(c.volume);
        EXPECT_EQ(quickTime.GetOutputVolume(), c.output);
        EXPECT_NEAR(quickTime.GetPipelineVolume(), c.output / 256.0, 1e-6);
    }
}

TEST_F(GstMediaCtrlTest, UnplayableFilesAndRefusedAddressesReportErrors)
{
    // 4096 equal letters match no media format, so this file can be read but not recognised, while
    // the second one cannot be read at all.
    WriteFile(*s_dir / "broken.mp4", std::string(4096, 'x'));
    CGstMediaCtrl ctrl;
    for (const std::string& file : {Path("broken.mp4"), Path("missing.mp4")}) {
        try {
            // Open reports these failures by throwing, so reaching the next line is itself a
            // failure of the test.
            ctrl.Open(Item(file));
            ADD_FAILURE() << file << " opened";
        } catch (const CDirectShowException& e) {
            const std::string prefix = "DirectShow error: ";
            EXPECT_EQ(e.GetMessage().compare(0, prefix.size(), prefix), 0) << e.GetMessage();
            EXPECT_GT(e.GetMessage().size(), prefix.size() + 5) << e.GetMessage();
        }
        // The same back end is used for the next file, so a failed Open must leave it stopped and
        // without a duration.
        EXPECT_EQ(ctrl.GetState(), MS_STOPPED);
        EXPECT_EQ(ctrl.GetDuration(), 0);
    }

    // An unfinished download's address of another scheme is never handed to GStreamer.
    for (const char* url : {"ftp://127.0.0.1/clip.mp4", "rtsp://127.0.0.1/live", "file-like:clip.mp4"}) {
        try {
            // The clip itself exists and plays, so only the address can be the reason for the
            // refusal. The third address starts with the letters "file" but has another scheme,
            // which a plain comparison of the first letters would let through.
            ctrl.Open(Item(Path("clip.mp4"), DS_DOWNLOADING, url));
            ADD_FAILURE() << url << " opened";
        } catch (const CMediaPlayerException& e) {
            EXPECT_EQ(e.GetMessage(), std::string("Unsupported media address [") + url + "].");
        }
        EXPECT_EQ(ctrl.GetSource(), "");
    }
}

TEST_F(GstMediaCtrlTest, AStreamPlaysOnceReadyAndOneThatCannotOpenReportsAnError)
{
    HttpTestServer server;
    server.Serve("/clip.webm", {.body = ReadFile(Path("clip.webm")), .contentType = "video/webm"});
    server.Serve("/gone.webm", {.status = 404, .body = "gone"});

    // Through the player: the stream opens at once with no duration, and its ready notification
    // starts it.
    ToolBarHost host;
    CMediaPlayer player(host);
    player.AddBackEnd(std::make_unique<CGstMediaCtrl>());
    CLibraryItem* item = Item(Path("clip.webm"), DS_DOWNLOADING, server.Url("/clip.webm"));
    player.PlayItem(item);
    EXPECT_EQ(player.GetDuration(), 0);
    EXPECT_EQ(player.GetCurrent()->GetState(), MS_STOPPED);
    // A time above 200 ms shows that the stream really plays and that its state was not merely
    // set. No Play call is made here: the player starts it.
    ASSERT_TRUE(RunLoopUntil([&] { return host.state == MS_PLAYING && host.time > 200; }));
    EXPECT_NEAR(static_cast<double>(host.duration), 3000.0, 150.0);
    EXPECT_GT(server.Hits("/clip.webm"), 0);
    EXPECT_TRUE(host.errors.empty());

    // A stream that cannot be opened reports instead of waiting for ever.
    for (const std::string& url : {server.Url("/gone.webm"),
                                   "http://127.0.0.1:" + std::to_string(HttpTestServer::DeadPort()) + "/x.webm"}) {
        // Cleared so that the wait below ends on this address's error and not on the one before.
        host.errors.clear();
        player.PlayItem(Item(Path("clip.webm"), DS_DOWNLOADING, url));
        ASSERT_TRUE(RunLoopUntil([&] { return !host.errors.empty(); })) << url;
        // Searching backwards from position 0 can match only at the start, so this is a "begins
        // with" test. The message names the item's file, although the address was opened.
        EXPECT_EQ(host.errors[0].rfind("Error opening media file [" + Path("clip.webm") + "]: ", 0), 0u)
            << host.errors[0];
        EXPECT_EQ(player.GetCurrent()->GetState(), MS_STOPPED);
    }
}

TEST_F(GstMediaCtrlTest, QuickTimeAndRealPlayerKeepWhatTheirCallersSee)
{
    HttpTestServer server;
    server.Serve("/clip.webm", {.body = ReadFile(Path("clip.webm")), .contentType = "video/webm"});

    // QuickTime: no state before a movie is open; a stream starts by itself, and its ready
    // notification finds it playing.
    // Once the stream can show its picture, the item keeps the picture's size and the stream's length
    // (in seconds), and the player hears of each with the item.
    CGstMediaCtrl quickTime(EGstFlavor::QuickTime);
    EXPECT_EQ(quickTime.GetState(), MS_NONE);
    RecordingSink qtSink;
    quickTime.SetEventSink(&qtSink);
    CLibraryItem* stream = Item(Path("clip.webm"), DS_DOWNLOADING, server.Url("/clip.webm"));
    ASSERT_TRUE(quickTime.Open(stream));
    EXPECT_EQ(quickTime.GetState(), MS_PLAYING);
    // Both are needed: the ready notification alone would not show that the stream is moving.
    ASSERT_TRUE(RunLoopUntil([&] { return qtSink.Has(NOTIFY_MEDIA_READY) && quickTime.GetPosition() > 200; }));
    const CMediaFileInfo facts = stream->GetMediaInfo();
    EXPECT_EQ(facts.SizeX, 320);
    EXPECT_EQ(facts.SizeY, 240);
    EXPECT_EQ(facts.Duration, 3);
    EXPECT_EQ(quickTime.GetOutputVolume(), 256) << "what is heard stays as it was";
    std::vector<unsigned> steps;
    for (const SEvent& e : qtSink.events)
        if (e.code == NOTIFY_MEDIA_SIZE || e.code == NOTIFY_MEDIA_DURATION || e.code == NOTIFY_MEDIA_READY) {
            steps.push_back(e.code);
            EXPECT_EQ(e.parameter, reinterpret_cast<intptr_t>(stream));
        }
    EXPECT_EQ(std::count(steps.begin(), steps.end(), NOTIFY_MEDIA_SIZE), 1) << "the size is told once";
    // If no size had been told, its index would be the length of the list and the comparison would
    // fail, so this checks presence as well as order.
    EXPECT_LT(std::find(steps.begin(), steps.end(), NOTIFY_MEDIA_SIZE) - steps.begin(),
              std::find(steps.begin(), steps.end(), NOTIFY_MEDIA_READY) - steps.begin());
    EXPECT_NE(std::find(steps.begin(), steps.end(), NOTIFY_MEDIA_DURATION), steps.end());
    quickTime.Close();
    EXPECT_EQ(quickTime.GetState(), MS_NONE);

    // The default back end learns the same stream's length without keeping anything in the item.
    CGstMediaCtrl windowsMedia;
    RecordingSink wmSink;
    windowsMedia.SetEventSink(&wmSink);
    CLibraryItem* other = Item(Path("clip.webm"), DS_DOWNLOADING, server.Url("/clip.webm"));
    ASSERT_TRUE(windowsMedia.Open(other));
    ASSERT_TRUE(RunLoopUntil([&] { return wmSink.Has(NOTIFY_MEDIA_READY); }));
    EXPECT_TRUE(wmSink.Has(NOTIFY_MEDIA_DURATION));
    EXPECT_FALSE(wmSink.Has(NOTIFY_MEDIA_SIZE));
    // The sizes and length stay at 0 in this item, while the QuickTime back end filled them in for
    // the same stream above.
    EXPECT_EQ(other->GetMediaInfo().SizeX, 0);
    EXPECT_EQ(other->GetMediaInfo().Duration, 0);
    windowsMedia.Close();

    // RealPlayer: reaching "playing" sends the length first, then posts the state change; paused
    // reads as paused, stopped as stopped.
    CGstMediaCtrl realPlayer(EGstFlavor::RealPlayer);
    RecordingSink rpSink;
    realPlayer.SetEventSink(&rpSink);
    ASSERT_TRUE(realPlayer.Open(Item(Path("clip.mp4"))));
    EXPECT_EQ(realPlayer.GetState(), MS_STOPPED);
    realPlayer.Play();
    EXPECT_EQ(realPlayer.GetState(), MS_PLAYING);
    ASSERT_TRUE(RunLoopUntil([&] { return rpSink.Has(NOTIFY_MEDIA_STATE); }));
    // The length of the list stands for "not found"; the loop then keeps the index of the first
    // match for each code.
    size_t duration = rpSink.events.size(), state = rpSink.events.size();
    for (size_t i = 0; i < rpSink.events.size(); ++i) {
        if (rpSink.events[i].code == NOTIFY_MEDIA_DURATION && duration == rpSink.events.size())
            duration = i;
        if (rpSink.events[i].code == NOTIFY_MEDIA_STATE && state == rpSink.events.size())
            state = i;
    }
    // Also guards the indexing below: a missing length leaves `duration` at the list's size, which
    // cannot be less than `state`.
    ASSERT_LT(duration, state);
    EXPECT_TRUE(rpSink.events[duration].sent);
    EXPECT_NEAR(static_cast<double>(rpSink.events[duration].parameter), 3000.0, 150.0);
    // Only the first position notification decides: the wait succeeds if that one was sent and not
    // posted.
    ASSERT_TRUE(RunLoopUntil([&] {
        for (const SEvent& e : rpSink.events)
            if (e.code == NOTIFY_MEDIA_POSITION)
                return e.sent;
        return false;
    }));
    realPlayer.Pause();
    EXPECT_EQ(realPlayer.GetState(), MS_PAUSED);
    EXPECT_EQ(realPlayer.GetPlayState(), 4);
    realPlayer.Stop();
    EXPECT_EQ(realPlayer.GetState(), MS_STOPPED);
}

TEST_F(GstMediaCtrlTest, AnItemPlayedToItsEndRestsThereOnEveryBackEnd)
{
    for (EGstFlavor flavor : {EGstFlavor::WindowsMedia, EGstFlavor::QuickTime, EGstFlavor::RealPlayer}) {
        CGstMediaCtrl ctrl(flavor);
        SCOPED_TRACE(ctrl.GetName());
        RecordingSink sink;
        ctrl.SetEventSink(&sink);
        ASSERT_TRUE(ctrl.Open(Item(Path("clip.webm"))));
        // Starting at 2 s of 3 leaves about one second to play before the end.
        ctrl.SetPosition(2000);
        ctrl.Play();
        ASSERT_TRUE(RunLoopUntil([&] { return sink.Has(NOTIFY_MEDIA_ENDED); }));
        // What the player does at the end; QuickTime has stopped and rewound by itself.
        if (flavor != EGstFlavor::QuickTime)
            ctrl.Stop();
        EXPECT_EQ(ctrl.GetState(), MS_STOPPED);
        // Nothing plays on: no second end, the position stays at the start.
        RunLoopUntil([] { return false; }, 1);
        size_t ends = 0;
        for (const SEvent& e : sink.events)
            ends += e.code == NOTIFY_MEDIA_ENDED;
        // The wait before this has a condition that is never true, so it runs the main loop for
        // its full second and gives a late second end the time to show up.
        EXPECT_EQ(ends, 1u);
        EXPECT_EQ(ctrl.GetPosition(), 0);
        EXPECT_EQ(ctrl.GetState(), MS_STOPPED);
        // Stopped for the player still means paused for GStreamer: the pipeline keeps the item
        // loaded at its start.
        EXPECT_EQ(PipelineState(ctrl), GST_STATE_PAUSED);
    }
}

TEST_F(GstMediaCtrlTest, WhatTheEventSinkThrowsStaysInTheBusCallbackAndIsLogged)
{
    CQLTApp app; // the log
    TempDir dir;
    app.GetSettings().m_appDataFolder = dir.str();
    CGstMediaCtrl ctrl;
    RecordingSink sink;
    // The two codes come by different routes, the position from the timer and the end from the
    // bus, so each callback has to catch for itself. An exception must not pass through GLib's C
    // code, which called them.
    sink.onEvent = [](unsigned code) {
        if (code == NOTIFY_MEDIA_ENDED || code == NOTIFY_MEDIA_POSITION)
            throw CMediaPlayerException("the handler failed");
    };
    ctrl.SetEventSink(&sink);
    CLibraryItem* item = Item(Path("clip.webm"));
    ASSERT_TRUE(ctrl.Open(item));
    ctrl.SetPosition(2000);
    ctrl.Play();
    ASSERT_TRUE(RunLoopUntil([&] { return sink.Has(NOTIFY_MEDIA_ENDED); }));
    const std::string log = ReadFile(GetLogFilePath());
    for (const char* context : {"CGstMediaCtrl::OnTimer", "CGstMediaCtrl::OnBusMessage"})
        EXPECT_NE(log.find(std::string(context) + ": Error playing media file [" + Path("clip.webm") +
                           "]: the handler failed."),
                  std::string::npos)
            << log;
    // The back end goes on working: played again from the start, it ends again.
    ctrl.Stop();
    ctrl.Play();
    // Has would be true already from the first round, so the ends are counted up to two.
    ASSERT_TRUE(RunLoopUntil([&] {
        size_t ends = 0;
        for (const SEvent& e : sink.events)
            ends += e.code == NOTIFY_MEDIA_ENDED;
        return ends == 2;
    }));
}

TEST_F(GstMediaCtrlTest, AStreamStoppedAndClosedAtOnceClosesEachTime)
{
    // Stop rewinds with a flushing seek that a stream's streaming threads may still be carrying out
    // when the item is closed; closing under it could leave the pipeline waiting for ever.
    HttpTestServer server;
    server.Serve("/clip.webm", {.body = ReadFile(Path("clip.webm")), .contentType = "video/webm"});
    CGstMediaCtrl ctrl;
    RecordingSink sink;
    ctrl.SetEventSink(&sink);
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(ctrl.Open(Item(Path("clip.webm"), DS_DOWNLOADING, server.Url("/clip.webm"))));
        ctrl.Play();
        // The limit grows from 100 ms in the first round to 350 ms in the sixth, so the stream is
        // stopped at a different point each time.
        ASSERT_TRUE(RunLoopUntil([&] { return ctrl.GetPosition() > 100 + 50 * i; }));
        ctrl.Stop();
        // The main loop does not run between Stop and Close, so the rewind gets no time to finish
        // first. Waiting here would take away the case this test is for.
        ctrl.Close();
        EXPECT_EQ(ctrl.GetState(), MS_STOPPED);
    }
    EXPECT_TRUE(sink.errors.empty());
}
