/*
 * Copies, moves, deletes and opens files, makes GUIDs, sorts URLs by scheme and narrows
 * permissions to the owner. CopyInto does the copying both for CopyFileNoReplace and for a move
 * between file systems. MoveFileSilently replaces an existing target, while MoveFileNoReplace
 * refuses one and falls back step by step where the system lacks the atomic call. Several
 * functions leave the reason for a failure in errno, so the order of clean-up calls and errno
 * assignments matters.
 */
#include "core/FileUtils.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/MessageBox.h"
#include "platform/AtomicFile.h"
#include "platform/Shell.h"
#include "platform/Trash.h"

namespace {

// Copies the content and mode of `source` into the new file `target`, created with `flags`
// (O_EXCL or not); a failed copy removes the target and leaves errno saying why.
bool CopyInto(const std::string& source, const std::string& target, int createFlags)
{
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st {};
    // Checked on the open descriptor, so the file examined is the one that is read. A folder gives
    // EISDIR and anything else that is not a regular file, such as a device, EINVAL.
    int error = fstat(in, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? 0 : EINVAL;
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | createFlags;
    int out = error ? -1 : ::open(target.c_str(), flags, st.st_mode & 07777);
    // Returns without unlinking: when O_EXCL refuses a target that already exists, that file is
    // not ours to remove. `error` holds the reason across close, which may change errno.
    if (out < 0) {
        if (!error)
            error = errno;
        ::close(in);
        errno = error;
        return false;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0)
            break;
        // Cleared first, so that a failed write that sets no errno is told apart and reported as
        // EIO.
        errno = 0;
        if (!CAtomicFile::WriteAll(out, buffer, static_cast<size_t>(n))) {
            error = errno ? errno : EIO;
            break;
        }
    }
    ::close(in);
    // Closing can be the moment a delayed write error shows up, so it counts as a failed copy. An
    // earlier error is kept in preference.
    if (::close(out) != 0 && !error)
        error = errno;
    if (!error)
        return true;
    // An incomplete target is removed; errno is set after that because unlink may overwrite it.
    unlink(target.c_str());
    errno = error;
    return false;
}

std::string FolderOf(const std::string& path)
{
    // "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

QLTGuid NewGuid()
{
    uint8_t bytes[16] = {};
    QLTGuid guid;
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return guid;
    // Six random bits fewer: a byte 0xAB becomes 0x4B here, and 0xFF becomes 0xBF on the next
    // line.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80); // variant 1
    // The fields are put together with the high byte first, so NewGuidText prints the bytes in
    // their original order: 12 34 56 78 becomes "12345678".
    guid.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    guid.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(guid.Data4, bytes + 8, 8);
    return guid;
}

std::string NewGuidText()
{
    QLTGuid g = NewGuid();
    // 8 + 4 + 4 + 16 hexadecimal digits and the closing null.
    char text[33];
    std::snprintf(text, sizeof text, "%08x%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    // True for a folder too. stat follows links, so a link whose target is gone counts as not
    // existing.
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

int64_t GetFileSize64(const std::string& path)
{
    // A file that cannot be opened for reading gives -1, even if it exists; 0 can mean an empty
    // file or a failed fstat.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    int64_t size = fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    ::close(fd);
    return size;
}

bool CopyFileNoReplace(const std::string& source, const std::string& target)
{
    return CopyInto(source, target, O_EXCL);
}

bool MoveFileSilently(const std::string& source, const std::string& target)
{
    if (source.empty() || target.empty())
        return false;
    if (std::rename(source.c_str(), target.c_str()) == 0)
        return true;
    // Only a move across file systems is worth another try; other errors would stop the copy's
    // final rename as well or need the caller's decision.
    if (errno != EXDEV)
        return false;
    // Another file system: copy beside the target, put the copy in place, then drop the source.
    std::string temp = FolderOf(target) + "/.quillet-move-XXXXXX";
    // mkostemp writes the unique name into `temp` itself. The file lies in the target's folder, so
    // the later rename stays within one file system and swaps the finished copy in at once.
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    // No O_EXCL here, since mkostemp has already created the file.
    if (!CopyInto(source, temp, 0)) {
        unlink(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    // Last, when the target is complete: a failure before this point leaves the source untouched.
    unlink(source.c_str());
    return true;
}

bool MoveFileNoReplace(const std::string& source, const std::string& target)
{
    if (source.empty() || target.empty()) {
        errno = ENOENT;
        return false;
    }
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS say that the file system or kernel lacks this rename. Other errors, EEXIST
    // among them, are the final answer.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // No atomic no-replace rename here: a new link fails when the target exists.
    if (::link(source.c_str(), target.c_str()) != 0) {
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
            return false;
        // A file system without hard links either: look before moving (not atomic, but never over a file
        // that is there already).
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0) {
            errno = EEXIST;
            return false;
        }
        return ::rename(source.c_str(), target.c_str()) == 0;
    }
    // The file has both names now. If the old one cannot be removed, the new one is taken back, so
    // that a failed move leaves things as they were, and errno keeps the first reason.
    if (::unlink(source.c_str()) != 0) {
        const int error = errno;
        ::unlink(target.c_str());
        errno = error;
        return false;
    }
    return true;
}

bool DeleteFileToRecycleBin(const std::string& path, std::string* reason)
{
    struct stat st {};
    // lstat looks at a link itself, so a link to a folder is accepted and handled as a file. After
    // a failed lstat the zeroed `st` is no folder, and the reason comes from errno.
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        if (reason)
            *reason = S_ISDIR(st.st_mode) ? "It is a folder." : std::strerror(errno);
        return false;
    }
    bool noTrash = false;
    std::string failure;
    if (CTrash::MoveToTrash(path, &failure, &noTrash))
        return true;
    // Deleted for good only when no trash is available; after another failure the file stays and
    // the reason is passed on.
    if (noTrash) {
        if (unlink(path.c_str()) == 0)
            return true;
        failure = std::strerror(errno);
    }
    if (reason)
        *reason = failure;
    return false;
}

bool DeleteFilePermanently(const std::string& path) { return !path.empty() && unlink(path.c_str()) == 0; }

bool OpenWithShell(const std::string& target) { return CShell::Open(target); }

void OpenWithShellOrSay(const std::string& target, const std::string& failureText)
{
    // Holds its own copy of the text, so it can still be called after this function has returned.
    auto say = [failureText] { ShowMessageBox(failureText, MB_OK | MB_ICONWARNING); };
    if (!CShell::Open(target, {}, say))
        say();
}

bool OpenWithShellInFolder(const std::string& path)
{
    if (!CShell::IsOpenable(path))
        return false;
    return CShell::Open(path, FolderOf(path));
}

int GetUrlServiceType(const std::string& text)
{
    // An empty scheme is refused here, which also makes scheme[0] below a valid access.
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
        return -1;
    std::string scheme = text.substr(0, colon);
    for (char& c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return -1;
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (!std::isalpha(static_cast<unsigned char>(scheme[0])))
        return -1;
    std::string rest = text.substr(colon + 1);
    // Schemes that name no server.
    if (scheme == "mailto")
        return rest.empty() ? -1 : URL_SERVICE_MAILTO;
    if (scheme == "news")
        return rest.empty() ? -1 : URL_SERVICE_NEWS;
    if (rest.rfind("//", 0) != 0)
        return -1;
    // "//host/a" has its next separator at 6, and 6 - 2 = 4 characters give "host". With no
    // separator the count is still huge and substr stops at the end.
    std::string server = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    if (scheme == "file")
        return URL_SERVICE_FILE;
    if (server.empty())
        return -1;
    static const struct {
        const char* scheme;
        int type;
    } types[] = {
        {"http", URL_SERVICE_HTTP},     {"https", URL_SERVICE_HTTPS},   {"ftp", URL_SERVICE_FTP},
        {"gopher", URL_SERVICE_GOPHER}, {"afs", URL_SERVICE_AFS},       {"mid", URL_SERVICE_MID},
        {"cid", URL_SERVICE_CID},       {"nntp", URL_SERVICE_NNTP},     {"prospero", URL_SERVICE_PROSPERO},
        {"telnet", URL_SERVICE_TELNET}, {"wais", URL_SERVICE_WAIS},
    };
    for (const auto& t : types)
        if (scheme == t.scheme)
            return t.type;
    return URL_SERVICE_UNKNOWN;
}

bool MakeOwnerOnly(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    // Only taken away: a folder or file the owner may not write (or read) stays so.
    const mode_t mode = info.st_mode & (S_ISDIR(info.st_mode) ? 0700 : 0600);
    // A folder of 0755 becomes 0700, a file of 0644 becomes 0600 and one of 0444 becomes 0400.
    // When the bits already match, chmod is not called, so it cannot fail for lack of ownership.
    return (info.st_mode & 07777) == mode || ::chmod(path.c_str(), mode) == 0;
}

bool MakeTreeOwnerOnly(const std::string& folder)
{
    namespace fs = std::filesystem;
    // The top folder goes first, which shuts other users out before the walk through its contents
    // begins.
    if (!MakeOwnerOnly(folder))
        return false;
    bool ok = true;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A link may lead anywhere: the walk does not go in (the iterator follows none), nor is the
        // mode of what it leads to changed. What went meanwhile needs nothing.
        const fs::file_status status = it->symlink_status(ec);
        if (ec == std::errc::no_such_file_or_directory) {
            ec.clear();
            continue;
        }
        if (ec)
            break;
        // MakeOwnerOnly stands before `&& ok`, so it still runs for the remaining entries after
        // one has failed. ENOENT means the entry vanished during the walk.
        if (!fs::is_symlink(status))
            ok = (MakeOwnerOnly(it->path().string()) || errno == ENOENT) && ok;
    }
    // A walk cut short by an error counts as failure, as the entries after it were not reached.
    return ok && !ec;
}
