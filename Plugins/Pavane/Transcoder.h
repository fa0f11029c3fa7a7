// Conversion of a media file into what the player plays: WMV2 video and WMA2 audio in an ASF
// container, at the player's profile (size, frame rate and bit rates), with the ffmpeg libraries.
// Also the two questions asked of a file before: does it need converting, and what are its tags.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "Plugins/Contract/QYResult.h"
#include "Plugins/Devices/Device.h"

// The player's profile: 320 x 240 at 30 frames a second, 780288 bit/s in all.
struct STranscodeProfile {
    int width = 320;
    int height = 240;
    int frameRate = 30;
    std::int64_t videoBitrate = 780288 - 64000;
    std::int64_t audioBitrate = 64000;
    int sampleRate = 44100;
    int channels = 2;
};

// Whether the file must be converted: its extension (as written) is not one of ".mp3", ".asf",
// ".wmv", ".dvr-ms", ".wma"; or it is, and a video stream of it (cover pictures aside) is not
// Windows Media Video (WMV2 or WMV3). A file that cannot be read needs no conversion.
bool NeedsTranscoding(const std::string& path);

// The tags of the file's container (title, artist or author, album, genre, date or year, track),
// with its bit rate and duration. Empty when the file cannot be read.
SDeviceMetadata ReadMediaMetadata(const std::string& path);

class CTranscoder {
public:
    // Media time done and total, in milliseconds (total 0 when unknown).
    using Progress = std::function<void(std::int64_t doneMs, std::int64_t totalMs)>;

    // Converts `input` into the ASF file `output` (created or replaced). `cancel` is read throughout;
    // once set, the conversion stops with E_ABORT. `title`, when not empty, becomes the output's
    // title where the input has none. On failure `error` tells what went wrong and the output file
    // is removed. `begin` is called once with the total before any progress.
    static HRESULT Transcode(const std::string& input, const std::string& output, const STranscodeProfile& profile,
                             const std::string& title, const std::atomic<bool>& cancel,
                             const std::function<void(std::int64_t totalMs)>& begin, const Progress& progress,
                             std::string& error);
};
