// Small media files for tests, made by the ffmpeg command line tool from its built-in sources.
#pragma once

#include <string>
#include <vector>

#include "platform/Process.h"

namespace quillet::test {

// Runs ffmpeg with the arguments (inputs, options, output); true when it made the output.
inline bool MakeMedia(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {CProcess::FindProgram("ffmpeg"), "-v", "error", "-nostdin", "-y"};
    if (argv[0].empty())
        return false;
    argv.insert(argv.end(), args.begin(), args.end());
    return CProcess::Run(argv, 60000) == 0;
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

} // namespace quillet::test
