/*
 * Write is a chain of steps under one flag: the first failure skips the later steps, except the
 * close, and leads to the cleanup.
 */
#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool CAtomicFile::WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure, or the loop might never end.
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool CAtomicFile::Write(const std::string& path, const std::string& content, mode_t mode, bool sync)
{
    // Beside the target, because a rename cannot cross file systems.
    std::string temp = path + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, mode) == 0;
    ok = ok && WriteAll(fd, content.data(), content.size());
    ok = ok && (!sync || fsync(fd) == 0);
    // The close stands first so that it runs even after a failed step.
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int error = errno; // the failure's reason, for the caller
        unlink(temp.c_str());
        errno = error;
    }
    return ok;
}
