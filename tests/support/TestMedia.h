// Small media files for tests, made by the ffmpeg command line tool from its built-in sources.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "support/TestEnvironment.h"

namespace quillet::test {

// Runs ffmpeg with the arguments (inputs, options, output); true when it made the output.
inline bool MakeMedia(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {CProcess::FindProgram("ffmpeg"), "-v", "error", "-nostdin", "-y"};
    if (argv[0].empty())
        return false;
    argv.insert(argv.end(), args.begin(), args.end());
    return CProcess::Run(argv, ScaledMs(60000)) == 0;
}

// `seconds` of the 320 x 240 test pattern at 25 frames a second, in the container of the path's
// extension (its default codecs).
inline bool MakeTestVideo(const std::string& path, int seconds = 2, int width = 320, int height = 240)
{
    std::string source = "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=25";
    return MakeMedia({"-f", "lavfi", "-i", source, "-t", std::to_string(seconds), "-pix_fmt", "yuv420p", path});
}

// `seconds` of a 440 Hz sine tone, in the container of the path's extension.
inline bool MakeTestAudio(const std::string& path, int seconds = 2)
{
    return MakeMedia({"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds), path});
}

// A one-frame AVI whose video header claims a `width` x `height` frame: a 16 x 16 clip with the
// width and height of its format header replaced, and its codec's four-character code replaced by
// one no decoder knows, so that what the header says is all the libraries can report.
inline bool MakeVideoClaimingFrameSize(const std::string& path, int32_t width, int32_t height)
{
    if (!MakeMedia({"-f", "lavfi", "-i", "testsrc=size=16x16:rate=1", "-t", "1", "-c:v", "mpeg4", "-pix_fmt",
                    "yuv420p", path}))
        return false;
    std::string bytes = ReadFile(path);
    const size_t header = bytes.find("strh"), format = bytes.find("strf");
    // "strh" size, stream type, handler; "strf" size, then the bitmap header: size, width, height,
    // planes and bit count, compression.
    if (header == std::string::npos || format == std::string::npos || format + 28 > bytes.size())
        return false;
    std::memcpy(&bytes[header + 12], "QZQZ", 4);
    std::memcpy(&bytes[format + 12], &width, 4);
    std::memcpy(&bytes[format + 16], &height, 4);
    std::memcpy(&bytes[format + 24], "QZQZ", 4);
    WriteFile(path, bytes);
    return true;
}

} // namespace quillet::test
