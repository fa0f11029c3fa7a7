// The player's conversion (Pavane's CTranscoder: WMV2 + WMA2 in ASF at 320 x 240, 30 frames a
// second, 716288 + 64000 bit/s) of a 60-second 640 x 480 clip (H.264 + AAC in MP4), beside the
// ffmpeg command line doing the same conversion. Runs each `--runs N` times (default 3), one after
// the other, and prints every time, the medians and their ratio. The clip has 25 frames a second:
// both write its 1500 frames (neither repeats frames to reach 30).
#include "Plugins/Pavane/Transcoder.h"
#include "bench/BenchProcess.h"
#include "platform/Process.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int RunFfmpeg(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {CProcess::FindProgram("ffmpeg"), "-v", "error", "-nostdin", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return CProcess::Run(argv, 600000);
}

// The number of video packets (frames) and the duration ffprobe reads from a file.
std::string ProbeFrames(const std::filesystem::path& file)
{
    std::filesystem::path report = file.string() + ".txt";
    CProcess::Run({CProcess::FindProgram("ffprobe"), "-v", "error", "-select_streams", "v:0", "-count_packets",
                   "-show_entries", "stream=codec_name,nb_read_packets:format=duration", "-of", "compact=p=0",
                   "-o", report.string(), file.string()},
                  120000);
    FILE* in = std::fopen(report.c_str(), "r");
    std::string text;
    char line[256];
    while (in && std::fgets(line, sizeof line, in))
        text += std::string(line, std::strcspn(line, "\n")) + " ";
    if (in)
        std::fclose(in);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    if (!quillet::bench::ReadNumbers(argc, argv, {{"--runs", 1, &runs}}))
        return 2;
    if (CProcess::FindProgram("ffmpeg").empty()) {
        std::fprintf(stderr, "ffmpeg is not installed\n");
        return 1;
    }
    char pattern[] = "/tmp/quillet-transcode-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    std::filesystem::path folder = pattern;
    std::string clip = (folder / "clip.mp4").string();
    if (RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=48000", "-t", "60", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                   "-preset", "fast", "-c:a", "aac", "-shortest", clip}) != 0) {
        std::fprintf(stderr, "cannot make the clip\n");
        return 1;
    }
    STranscodeProfile profile;
    std::vector<double> ours, theirs;
    std::uintmax_t ourSize = 0, theirSize = 0;
    for (int run = 0; run < runs; ++run) {
        std::string out = (folder / "pavane.wmv").string();
        std::atomic<bool> cancel{false};
        std::string error;
        auto start = Clock::now();
        HRESULT hr = CTranscoder::Transcode(clip, out, profile, "Bench", cancel, nullptr, nullptr, error);
        ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (QYFailed(hr)) {
            std::fprintf(stderr, "conversion failed: %s\n", error.c_str());
            return 1;
        }
        ourSize = std::filesystem::file_size(out);

        std::string reference = (folder / "ffmpeg.wmv").string();
        start = Clock::now();
        int status = RunFfmpeg({"-i", clip, "-vf", "scale=" + std::to_string(profile.width) + ":" +
                                std::to_string(profile.height), "-r", std::to_string(profile.frameRate),
                                "-fps_mode", "vfr", // frames beyond the rate dropped, none repeated, as Pavane does
                                "-c:v", "wmv2", "-b:v", std::to_string(profile.videoBitrate), "-c:a", "wmav2",
                                "-b:a", std::to_string(profile.audioBitrate), "-ar", std::to_string(profile.sampleRate),
                                "-ac", std::to_string(profile.channels), "-f", "asf", reference});
        theirs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (status != 0) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 1;
        }
        theirSize = std::filesystem::file_size(reference);
        std::printf("run %d: Pavane %.3f s, ffmpeg %.3f s\n", run + 1, ours.back(), theirs.back());
    }
    double a = Median(ours), b = Median(theirs);
    std::printf("median: Pavane %.3f s (%ju bytes), ffmpeg command line %.3f s (%ju bytes), ratio %.2f\n", a,
                ourSize, b, theirSize, a / b);
    std::printf("Pavane: %s\nffmpeg: %s\n", ProbeFrames(folder / "pavane.wmv").c_str(),
                ProbeFrames(folder / "ffmpeg.wmv").c_str());
    std::filesystem::remove_all(folder);
    return 0;
}
