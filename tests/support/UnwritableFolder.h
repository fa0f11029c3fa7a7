// A folder in which nothing can be made, renamed or removed, or a file that cannot be opened for
// writing, for the fixture's life and for whoever runs the test: a user loses the write bits (a folder
// gets mode 0500, a file 0400), and root, whom the permission bits do not stop, gets the file system's
// "immutable" attribute on it (FS_IMMUTABLE_FL; creating a file in such a folder, or opening such a
// file for writing, then fails with EPERM). Both are put back when the fixture goes (or by Restore).
// Made() is false when neither could be set (a file system without the attribute): the test has
// nothing to stand on then.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace quillet::test {

class UnwritablePath {
public:
    // `userMode`: the mode a user's path gets (the write bits taken away).
    UnwritablePath(std::string path, mode_t userMode) : m_path(std::move(path)), m_userMode(userMode)
    {
        if (geteuid() != 0) {
            struct stat st {};
            if (::stat(m_path.c_str(), &st) == 0 && ::chmod(m_path.c_str(), m_userMode) == 0) {
                m_mode = st.st_mode & 07777;
                m_how = Lock::Mode;
            }
            return;
        }
        int flags = 0;
        if (Attributes(FS_IOC_GETFLAGS, &flags) && !(flags & FS_IMMUTABLE_FL)) {
            flags |= FS_IMMUTABLE_FL;
            if (Attributes(FS_IOC_SETFLAGS, &flags))
                m_how = Lock::Immutable;
        }
    }
    ~UnwritablePath() { Restore(); }
    UnwritablePath(const UnwritablePath&) = delete;
    UnwritablePath& operator=(const UnwritablePath&) = delete;

    bool Made() const { return m_how != Lock::None; }
    const std::string& Path() const { return m_path; }
    // "mode 0500" (or 0400) or "the immutable attribute", for the test's record.
    std::string How() const
    {
        char mode[16];
        std::snprintf(mode, sizeof mode, "mode %04o", static_cast<unsigned>(m_userMode));
        return m_how == Lock::Mode ? mode : m_how == Lock::Immutable ? "the immutable attribute" : "nothing";
    }

    // The path can be written again.
    void Restore()
    {
        if (m_how == Lock::Mode) {
            ::chmod(m_path.c_str(), m_mode);
        } else if (m_how == Lock::Immutable) {
            int flags = 0;
            if (Attributes(FS_IOC_GETFLAGS, &flags)) {
                flags &= ~FS_IMMUTABLE_FL;
                Attributes(FS_IOC_SETFLAGS, &flags);
            }
        }
        m_how = Lock::None;
    }

private:
    enum class Lock { None, Mode, Immutable };

    bool Attributes(unsigned long request, int* flags) const
    {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = ::ioctl(fd, request, flags) == 0;
        ::close(fd);
        return ok;
    }

    std::string m_path;
    mode_t m_userMode;
    Lock m_how = Lock::None;
    mode_t m_mode = 0700;
};

class UnwritableFolder : public UnwritablePath {
public:
    explicit UnwritableFolder(std::string path) : UnwritablePath(std::move(path), 0500) {}
};

class UnwritableFile : public UnwritablePath {
public:
    explicit UnwritableFile(std::string path) : UnwritablePath(std::move(path), 0400) {}

    // The system's error that opening the file for writing meets now; 0 when it opens.
    int WriteError() const
    {
        const int fd = ::open(Path().c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return errno;
        ::close(fd);
        return 0;
    }
};

} // namespace quillet::test
