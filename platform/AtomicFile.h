// Whole-file writes that either replace the file completely or leave it as it was: the content goes
// to a temporary file beside the target, is synced, and is renamed over the target.
#pragma once

#include <string>
#include <sys/types.h>

class CAtomicFile {
public:
    // Writes `content` as the file `path` with the permission bits `mode`. False on failure; the
    // temporary file is then removed and the previous file (or none) stays.
    static bool Write(const std::string& path, const std::string& content, mode_t mode);
    // Writes all of `size` bytes to the descriptor, retrying short and interrupted writes.
    static bool WriteAll(int fd, const char* data, size_t size);
};
