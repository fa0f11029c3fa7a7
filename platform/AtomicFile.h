// Whole-file writes that either replace the file completely or leave it as it was: the content goes
// to a temporary file beside the target, is synced, and is renamed over the target.
#pragma once

#include <string>
#include <sys/types.h>

class CAtomicFile {
public:
    // Writes `content` as the file `path` with the permission bits `mode`. False on failure (errno
    // says why); the temporary file is then removed and the previous file (or none) stays. Without
    // `sync` the content is not forced to the disk before the rename (for a small file written often,
    // where a few milliseconds a write count more than the last write before a power cut).
    static bool Write(const std::string& path, const std::string& content, mode_t mode, bool sync = true);
    // Writes all of `size` bytes to the descriptor, retrying short and interrupted writes.
    static bool WriteAll(int fd, const char* data, size_t size);
};
