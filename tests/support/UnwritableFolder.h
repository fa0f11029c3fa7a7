// A folder in which nothing can be made, renamed or removed for the fixture's life, for whoever runs
// the test: a user loses the folder's write bit (mode 0500), and root, whom the permission bits do not
// stop, gets the file system's "immutable" attribute on it (FS_IMMUTABLE_FL; creating a file in it
// then fails with EPERM). Both are put back when the fixture goes (or by Restore). Made() is false when
// neither could be set (a file system without the attribute): the test has nothing to stand on then.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace quillet::test {

class UnwritableFolder {
public:
    explicit UnwritableFolder(std::string path) : m_path(std::move(path))
    {
        if (geteuid() != 0) {
            struct stat st {};
            if (::stat(m_path.c_str(), &st) == 0 && ::chmod(m_path.c_str(), 0500) == 0) {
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
    ~UnwritableFolder() { Restore(); }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    bool Made() const { return m_how != Lock::None; }
    // "mode 0500" or "the immutable attribute", for the test's record.
    std::string How() const { return m_how == Lock::Mode ? "mode 0500" : m_how == Lock::Immutable ? "the immutable attribute" : "nothing"; }

    // The folder can be written again.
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
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = ::ioctl(fd, request, flags) == 0;
        ::close(fd);
        return ok;
    }

    std::string m_path;
    Lock m_how = Lock::None;
    mode_t m_mode = 0700;
};

} // namespace quillet::test
