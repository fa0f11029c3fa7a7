// The desktop's trash (the XDG trash of the file's volume), through GIO.
#pragma once

#include <string>

class CTrash {
public:
    // Moves the file to the trash. False when it could not be trashed (missing file, or a file
    // system without a trash); the file is then left where it is, never deleted instead.
    // `error` (optional) receives the reason; `noTrash` (optional) is set when the reason is that the
    // file's file system keeps no trash (tmpfs and the like).
    static bool MoveToTrash(const std::string& path, std::string* error = nullptr, bool* noTrash = nullptr);
};
