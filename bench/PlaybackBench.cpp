// Time from the play command to the first video frame shown, for a local file and for a stream from a
// loopback HTTP server, through the program's player (CMediaPlayer with its GStreamer back end), beside
// gst-launch-1.0 playbin doing the same. Run by hand: bench_PlaybackBench [--runs N].
//
// "Shown" is the first frame the video sink renders (the player's fake sink, so that no display is
// needed); the program's figure starts at PlayItem. The references are playbin with sinks that wait
// for no clock (sync=false: what is decoded goes out at once, as the player's first frame does, and
// nothing is played out against the clock): in this process, timed the same way, and as
// gst-launch-1.0 with sinks that end after their first buffer, its wall time less the same tool's
// time for a pipeline that does nothing (its start-up and plug-in registry). It runs itself in a D-Bus session of its own (GStreamer's HTTP
// source reaches the session bus, which is then the benchmark's own and ends with it).
#include <glib.h>
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchProcess.h"
#include "channels/ContentType.h"
#include "media/GstMediaCtrl.h"
#include "media/MediaPlayer.h"
#include "platform/Process.h"
#include "support/FakeDownload.h"
#include "support/HttpTestServer.h"
#include "support/TestEnvironment.h"
#include "support/TestMedia.h"
#include "transfers/LibraryItem.h"

using Clock = std::chrono::steady_clock;
using namespace quillet::test;

namespace {

class NoHost : public IMediaPlayerHost {
public:
    void SetToolBarState(int) override {}
    void SetToolBarDuration(int64_t) override {}
    void SetToolBarTime(int64_t) override {}
    void SetToolBarVolume(int) override {}
    void SetToolBarItem(CLibraryItem*) override {}
    void ShowBackEnd(CMediaCtrl*, bool) override {}
    void ShowError(const std::string& text) override { std::fprintf(stderr, "error: %s\n", text.c_str()); }
};

bool g_frame = false;

void OnHandoff(GstElement*, GstBuffer*, GstPad*, gpointer)
{
    g_frame = true; // on the streaming thread; read after the main loop turned
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The wall time of the command in milliseconds; -1 when it failed (reported through Fail).
double WallMs(const std::vector<std::string>& argv)
{
    const auto start = Clock::now();
    const int rc = CProcess::Run(argv, 60000);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (rc != 0) {
        quillet::bench::Fail(argv.front() + " " + argv.at(1) + " " + argv.at(2) + " ended with status " +
                             std::to_string(rc));
        return -1;
    }
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 7;
    if (!quillet::bench::ReadNumbers(argc, argv, {{"--runs", 1, &runs}}))
        return 2;
    quillet::bench::RunInOwnSession(argc, argv, false);
    SetUpTestProcess();
    LoadContentTypesFile(SourceDir() + "/res/ContentTypes.xml");
    CGstMediaCtrl::SetAudioSinkName("fakesink");

    TempDir dir;
    const std::string clip = (dir / "clip.webm").string();
    if (!MakeMedia({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25", "-f", "lavfi", "-i", "sine=frequency=440",
                    "-t", "10", "-pix_fmt", "yuv420p", "-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8",
                    "-c:a", "libopus", clip})) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }
    HttpTestServer server;
    server.Serve("/clip.webm", {.file = clip, .contentType = "video/webm"});
    const std::string url = server.Url("/clip.webm");

    NoHost host;
    CMediaPlayer player(host);
    player.AddBackEnd(std::make_unique<CGstMediaCtrl>());
    auto* backEnd = static_cast<CGstMediaCtrl*>(player.GetCurrent());
    FakeDownload complete(DS_COMPLETE, url), streaming(DS_DOWNLOADING, url);
    CLibraryItem fileItem(&complete, clip, DEFAULT_LIBRARY_NAME, "", "g", "", "", "", "", "", "", "", CTime());
    CLibraryItem streamItem(&streaming, clip, DEFAULT_LIBRARY_NAME, "", "g", "", "", "", "", "", "", "", CTime());

    // A first play makes the video sink; its rendered buffers are counted from then on.
    player.PlayItem(&fileItem);
    GstElement* sink = nullptr;
    g_object_get(backEnd->GetPipeline(), "video-sink", &sink, nullptr);
    if (!sink) {
        std::fprintf(stderr, "no video sink\n");
        return 1;
    }
    g_object_set(sink, "signal-handoffs", TRUE, nullptr);
    g_signal_connect(sink, "handoff", G_CALLBACK(OnHandoff), nullptr);
    gst_object_unref(sink);
    player.Close();

    auto firstFrame = [&](CLibraryItem& item) {
        player.Close();
        g_frame = false;
        const auto start = Clock::now();
        player.PlayItem(&item);
        while (!g_frame) {
            g_main_context_iteration(nullptr, FALSE);
            if (Clock::now() - start > std::chrono::seconds(30))
                return -1.0;
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    std::vector<double> local, stream;
    for (int i = 0; i < runs; ++i) {
        local.push_back(firstFrame(fileItem));
        stream.push_back(firstFrame(streamItem));
    }
    player.Close();

    // playbin alone in this process, timed the same way (its plug-ins are loaded by then).
    auto playbinAlone = [&](const std::string& uri) {
        const std::string line = "playbin uri=" + uri +
                                 " video-sink=\"fakesink sync=false signal-handoffs=true\""
                                 " audio-sink=\"fakesink sync=false\"";
        g_frame = false;
        const auto start = Clock::now();
        GstElement* pipeline = gst_parse_launch(line.c_str(), nullptr);
        if (!pipeline)
            return -1.0;
        GstElement* video = nullptr;
        g_object_get(pipeline, "video-sink", &video, nullptr);
        g_signal_connect(video, "handoff", G_CALLBACK(OnHandoff), nullptr);
        gst_object_unref(video);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        while (!g_frame && Clock::now() - start < std::chrono::seconds(30))
            g_main_context_iteration(nullptr, FALSE);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        return g_frame ? ms : -1.0;
    };
    std::vector<double> aloneLocal, aloneStream;
    {
        gchar* fileURI = g_filename_to_uri(clip.c_str(), nullptr, nullptr);
        for (int i = 0; i < runs; ++i) {
            aloneLocal.push_back(playbinAlone(fileURI));
            aloneStream.push_back(playbinAlone(url));
        }
        g_free(fileURI);
    }

    // The reference: gst-launch-1.0 playbin to its first frame, less the tool's own start.
    const std::string tool = CProcess::FindProgram("gst-launch-1.0");
    std::vector<double> refLocal, refStream, refBase;
    if (!tool.empty()) {
        auto playbin = [&](const std::string& uri) {
            return std::vector<std::string>{tool, "-q", "playbin", "uri=" + uri,
                                            "video-sink=fakesink sync=false num-buffers=1",
                                            "audio-sink=fakesink sync=false num-buffers=1"};
        };
        gchar* fileURI = g_filename_to_uri(clip.c_str(), nullptr, nullptr);
        for (int i = 0; i < runs; ++i) {
            refBase.push_back(WallMs({tool, "-q", "fakesrc", "num-buffers=1", "!", "fakesink"}));
            refLocal.push_back(WallMs(playbin(fileURI)));
            refStream.push_back(WallMs(playbin(url)));
        }
        g_free(fileURI);
    }
    // A run with no first frame within its bound is no figure.
    for (const std::vector<double>* times : {&local, &stream, &aloneLocal, &aloneStream})
        if (std::find(times->begin(), times->end(), -1.0) != times->end())
            quillet::bench::Fail("a run saw no first frame within 30 s");
    const double base = Median(refBase);
    std::printf("play command to first frame, median of %d runs (10 s 640x360 VP8 + Opus)\n", runs);
    std::printf("%-22s %12s %18s %30s\n", "source", "Quillet", "playbin in-process", "gst-launch playbin (- start)");
    std::printf("%-22s %9.1f ms %15.1f ms %13.1f ms (%.1f - %.1f)\n", "local file", Median(local), Median(aloneLocal),
                Median(refLocal) - base, Median(refLocal), base);
    std::printf("%-22s %9.1f ms %15.1f ms %13.1f ms (%.1f - %.1f)\n", "loopback http stream", Median(stream),
                Median(aloneStream), Median(refStream) - base, Median(refStream), base);
    TearDownTestProcess();
    return quillet::bench::ExitStatus();
}
