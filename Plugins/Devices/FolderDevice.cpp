/*
 * Presents a plain folder as a device: its subfolders act as the top-level folders, and SendFile
 * copies a file into one of them. The copy is written to a ".part" file beside the target,
 * flushed, and given its final name by a rename, so a half-written file never carries the target
 * name. GetConfiguredFolderDevices builds such devices from a list in an environment variable and
 * leaves the presence check to its caller.
 */
#include "Plugins/Devices/FolderDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/AsciiText.h"
#include "platform/AtomicFile.h"

namespace {

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

HRESULT Fail(int err, const std::string& what, std::string* error)
{
    if (error)
        *error = what + ": " + std::strerror(err);
    return QYResultFromErrno(err);
}

} // namespace

CFolderDevice::CFolderDevice(std::string name, std::string manufacturer, std::string root)
    : m_name(std::move(name)), m_manufacturer(std::move(manufacturer)), m_root(std::move(root))
{
    // Paths are built as root + "/" + name, so trailing slashes go: "/mnt/dev//" becomes
    // "/mnt/dev". A root of "/" alone stays.
    while (m_root.size() > 1 && m_root.back() == '/')
        m_root.pop_back();
}

bool CFolderDevice::IsPresent() const { return IsFolder(m_root); }

std::vector<std::string> CFolderDevice::GetFolders()
{
    std::vector<std::string> folders;
    // With an error code, opening a missing root gives an empty list instead of an exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_root, ec))
        if (entry.is_directory(ec))
            folders.push_back(entry.path().filename().string());
    // The directory iterator promises no order; sorting makes the list repeatable.
    std::sort(folders.begin(), folders.end());
    return folders;
}

HRESULT CFolderDevice::SendFile(const SDeviceSendFile& file, IDeviceSendProgress* progress, std::string* error)
{
    std::lock_guard<std::mutex> guard(m_sendLock);
    if (!IsPresent())
        return QY_E_DEVICE_ABSENT;
    // One plain name inside one top-level folder: nothing may lead elsewhere.
    auto plain = [](const std::string& name) {
        return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
    };
    const std::string folder = m_root + "/" + file.folder;
    if (!plain(file.folder)) {
        Fail(EINVAL, "Cannot open folder [" + folder + "]", error);
        return QY_E_NO_FOLDER;
    }
    // The system's reason: no such folder, or something else (a file) where the folder should be.
    struct stat folderStat {};
    // Gives the errno of a failed stat, 0 for a folder, and ENOTDIR for anything else of that
    // name. The reason only shapes the error text; the result is QY_E_NO_FOLDER either way.
    const int reason = ::stat(folder.c_str(), &folderStat) != 0 ? errno : S_ISDIR(folderStat.st_mode) ? 0 : ENOTDIR;
    if (reason != 0) {
        Fail(reason, "Cannot open folder [" + folder + "]", error);
        return QY_E_NO_FOLDER;
    }
    if (!plain(file.fileName))
        return E_INVALIDARG;

    int in = ::open(file.sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return Fail(errno, "Cannot open [" + file.sourcePath + "]", error);
    struct stat st {};
    ::fstat(in, &st);
    std::uint64_t total = static_cast<std::uint64_t>(st.st_size), done = 0;
    std::string target = m_root + "/" + file.folder + "/" + file.fileName;
    std::string part = target + ".part";
    int out = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        // Saved first because close may overwrite errno.
        int err = errno;
        ::close(in);
        return Fail(err, "Cannot write [" + part + "]", error);
    }
    HRESULT hr = S_OK;
    std::vector<char> buffer(256 * 1024);
    // This report comes before any data is read, so the receiver can stop the send even when the
    // source is empty.
    if (progress && !progress->OnSendProgress(0, total))
        hr = E_ABORT;
    while (QYSucceeded(hr)) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        // A signal interrupted the read before it delivered data; this is no failure, so it is
        // tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            hr = Fail(errno, "Cannot read [" + file.sourcePath + "]", error);
            break;
        }
        if (n == 0)
            break;
        if (!CAtomicFile::WriteAll(out, buffer.data(), static_cast<size_t>(n))) {
            hr = Fail(errno, "Cannot write [" + part + "]", error);
            break;
        }
        done += static_cast<std::uint64_t>(n);
        // The total was measured before copying, and the source may grow meanwhile. With a total
        // of 100 and 120 bytes done, this reports 120 of 120, so done never exceeds the total.
        if (progress && !progress->OnSendProgress(done, std::max(total, done)))
            hr = E_ABORT;
    }
    ::close(in);
    // The data is flushed before the rename, so that the final name is not given to contents that
    // have yet to reach the disk.
    if (QYSucceeded(hr) && ::fsync(out) != 0)
        hr = Fail(errno, "Cannot write [" + part + "]", error);
    // The descriptor is closed in every case, but a close error counts only when nothing failed
    // earlier, which keeps the first reason.
    if (::close(out) != 0 && QYSucceeded(hr))
        hr = Fail(errno, "Cannot write [" + part + "]", error);
    // Within one folder the rename replaces an existing file of that name in a single step.
    if (QYSucceeded(hr) && ::rename(part.c_str(), target.c_str()) != 0)
        hr = Fail(errno, "Cannot write [" + target + "]", error);
    // A stop by the progress receiver (E_ABORT) also ends here, so it leaves no partial file
    // behind.
    if (QYFailed(hr))
        ::unlink(part.c_str());
    return hr;
}

std::vector<std::shared_ptr<CFolderDevice>> GetConfiguredFolderDevices()
{
    std::vector<std::shared_ptr<CFolderDevice>> devices;
    const char* list = std::getenv(FOLDER_DEVICES_VARIABLE);
    if (!list)
        return devices;
    std::string text = list;
    size_t start = 0;
    // Entries read "name|manufacturer=root". From "Zen|Creative=/tmp/zen;Other" the first gives
    // name "Zen", manufacturer "Creative" and root "/tmp/zen"; "Other" has no '=' and is skipped.
    // After the last entry start becomes size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find_first_of(";\n", start);
        if (end == std::string::npos)
            end = text.size();
        std::string entry = TrimBlanks(text.substr(start, end - start));
        start = end + 1;
        // The first '=' splits the entry, so the root itself may contain more of them.
        size_t eq = entry.find('=');
        if (eq == std::string::npos)
            continue;
        std::string names = entry.substr(0, eq), root = TrimBlanks(entry.substr(eq + 1));
        std::string name = names, manufacturer;
        if (size_t bar = names.find('|'); bar != std::string::npos) {
            name = names.substr(0, bar);
            manufacturer = names.substr(bar + 1);
        }
        name = TrimBlanks(name);
        // Only absolute roots are taken, so a device does not depend on the current directory. A
        // missing manufacturer is accepted and stays empty.
        if (name.empty() || root.empty() || root[0] != '/')
            continue;
        devices.push_back(std::make_shared<CFolderDevice>(name, TrimBlanks(manufacturer), root));
    }
    return devices;
}
