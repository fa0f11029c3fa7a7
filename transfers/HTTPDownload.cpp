#include "transfers/HTTPDownload.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "channels/ContentType.h"
#include "core/ErrorReport.h"
#include "core/FileUtils.h"
#include "core/HttpHelpers.h"
#include "core/MainWindowMessages.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/Sha1Digest.h"
#include "platform/AsciiText.h"
#include "transfers/DownloadManager.h"
#include "transfers/LibraryItem.h"

namespace {

constexpr long kReceiveBuffer = 512 * 1024;

struct FileCloser {
    void operator()(FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};

bool IsLettersAndDigits(const std::string& extension)
{
    if (extension.size() < 2 || extension[0] != '.')
        return false;
    for (size_t i = 1; i < extension.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(extension[i]);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// The URL's path without query, fragment or user info: the only part of the URL that names the file.
std::string UrlPath(const std::string& url)
{
    UrlParts parts;
    if (!ParseUrl(url, parts))
        return {};
    std::string path = parts.object;
    size_t q = path.find_first_of("?#");
    if (q != std::string::npos)
        path.erase(q);
    return path;
}

// What identifies the version of a file a server sends: its strong ETag, else its Last-Modified
// date, as the header line; empty when the answer has neither. A part of the file is resumed only
// from an answer of the same version.
std::string VersionOf(const std::string& headers)
{
    std::string etag = GetHeaderValue(headers, "ETag:");
    if (!etag.empty() && etag.rfind("W/", 0) != 0)
        return "ETag: " + etag;
    std::string modified = GetHeaderValue(headers, "Last-Modified:");
    return modified.empty() ? std::string() : "Last-Modified: " + modified;
}

// The MIME type of a Content-Type value, without its parameters, in lower case.
std::string MimeTypeOf(const std::string& contentType)
{
    std::string mimeType, parameter;
    ParseContentType(contentType, mimeType, parameter);
    return ToLowerASCII(TrimBlanks(mimeType));
}

// The version of the file whose part is in the temporary file: kept beside it.
std::string VersionPath(const std::string& tempPath) { return tempPath + ".version"; }

std::string ReadVersion(const std::string& tempPath)
{
    std::ifstream in(VersionPath(tempPath));
    std::string line;
    std::getline(in, line);
    return line.find(": ") == std::string::npos ? std::string() : line;
}

void WriteVersion(const std::string& tempPath, const std::string& version)
{
    if (version.empty()) {
        DeleteFilePermanently(VersionPath(tempPath));
        return;
    }
    std::ofstream out(VersionPath(tempPath), std::ios::trunc);
    out << version << '\n';
}

std::string FolderFor(const std::string& typeOrName)
{
    CQLTApp* app = GetQLTApp();
    if (!app)
        return {};
    return app->GetSettings().GetFolderForContentType(typeOrName);
}

// The total size of a 206 answer from its "Content-Range: bytes a-b/total"; -1 when unknown.
int64_t ContentRangeTotal(const std::string& headers)
{
    std::string range = GetHeaderValue(headers, "Content-Range:");
    size_t slash = range.rfind('/');
    if (slash == std::string::npos || slash + 1 >= range.size() || range[slash + 1] == '*')
        return -1;
    return std::strtoll(range.c_str() + slash + 1, nullptr, 10);
}

} // namespace

bool IsWebPageType(const std::string& contentType)
{
    const std::string mimeType = MimeTypeOf(contentType);
    return mimeType == "text/html" || mimeType == "application/xhtml+xml";
}

CHTTPDownload::CHTTPDownload(CDownloadManager* owner, std::string url) : CDownload(owner, std::move(url)) {}

int64_t CHTTPDownload::FreeSpaceOf(const std::string& folder)
{
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        return -1;
    return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

CHTTPDownload::~CHTTPDownload()
{
    // A transfer still running on a worker must not outlive its download.
    StopTransfer(StopCancel);
    std::lock_guard<std::mutex> wait(m_runLock);
}

std::string CHTTPDownload::DisplayURL() const { return StripUrlUserInfo(m_url); }

std::string CHTTPDownload::GetTargetPath() const { return TargetPathFor(GetContentType()); }

std::string CHTTPDownload::TargetPathFor(const std::string& contentType) const
{
    return TargetPathIn(GetFolder(), contentType);
}

std::string CHTTPDownload::TargetPathIn(const std::string& folder, const std::string& contentType) const
{
    std::string path = UrlPath(m_url);
    std::string extension = GetFileExtension(path);
    if (!IsLettersAndDigits(extension) || !FindContentType(path)) {
        std::string mimeType, parameter;
        ParseContentType(contentType, mimeType, parameter);
        extension = GetDefaultExtensionForMimeType(mimeType);
        if (!IsLettersAndDigits(extension))
            extension.clear();
    }
    if (folder.empty())
        return {};
    return folder + "/" + MakeSha1Key({m_url}) + extension;
}

bool CHTTPDownload::HasFilesIn(const std::string& folder) const
{
    struct stat file {};
    for (const std::string& path : {TargetPathIn(folder, GetContentType()), folder + "/" + MakeSha1Key({m_url}) + ".tmp"})
        if (::stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode))
            return true;
    return false;
}

std::string CHTTPDownload::SettingsFolder() const
{
    std::string path = UrlPath(m_url);
    return FolderFor(IsLettersAndDigits(GetFileExtension(path)) ? path : std::string());
}

std::string CHTTPDownload::GetTempPath() const
{
    std::string target = GetTargetPath();
    if (target.empty())
        return {};
    // A kept folder holds the part beside the file.
    std::string folder = GetKeptFolder();
    if (folder.empty())
        folder = FolderFor(target);
    if (folder.empty())
        return {};
    return folder + "/" + MakeSha1Key({m_url}) + ".tmp";
}

void CHTTPDownload::GetFileNames(std::vector<std::string>& names)
{
    std::string target = GetTargetPath();
    if (!target.empty())
        names.push_back(target);
}

void CHTTPDownload::GetFilePaths(std::vector<std::string>& paths)
{
    if (m_url.find_first_of("/\\") != std::string::npos) {
        std::string target = GetTargetPath();
        if (!target.empty())
            paths.push_back(target);
    }
}

void CHTTPDownload::UpdateStatus()
{
    if (GetStateValue() != DS_NONE)
        return;
    std::vector<std::string> names;
    GetFileNames(names);
    if (names.empty())
        return;
    int expected = DS_NONE;
    struct stat file {};
    const bool present = ::stat(names.front().c_str(), &file) == 0 && S_ISREG(file.st_mode);
    if (ReplaceState(expected, present ? DS_COMPLETE : DS_NOT_ON_DISK) && present) {
        KeepFolder(); // the file stays where it was found
        if (GetTimeCompleted() == 0)
            MarkCompleted(file.st_mtime); // found complete: the file was last written then
    }
}

int CHTTPDownload::GetState()
{
    UpdateStatus();
    return GetStateValue();
}

void CHTTPDownload::AdoptAnswerType(const std::string& type)
{
    // A media file may be listed in the library under its name already: it keeps that name.
    const std::string named = GetTargetPath();
    if (!IsLibraryMediaFile(named) || TargetPathFor(type) == named)
        SetContentType(type);
}

void CHTTPDownload::StopTransfer(StopReason reason)
{
    m_stopReason.store(reason);
    m_cancel.store(true);
}

void CHTTPDownload::Cancel()
{
    if (m_owner && m_owner->IsShuttingDown()) {
        Suspend();
        return;
    }
    StopTransfer(StopCancel);
    CancelDownload();
}

void CHTTPDownload::Suspend()
{
    StopTransfer(StopSuspend);
    SuspendDownload();
}

bool CHTTPDownload::DeleteTempFile(const char* context)
{
    std::string temp = GetTempPath();
    if (temp.empty())
        return true;
    DeleteFilePermanently(VersionPath(temp));
    if (!FileExists(temp) || DeleteFilePermanently(temp))
        return true;
    ReportError(context, "Unable to delete [" + temp + "]: " + std::strerror(errno), 2);
    return false;
}

void CHTTPDownload::SuspendDownload()
{
    m_running.store(0);
    if (!SetStateUnlessComplete(DS_STOPPED))
        return; // the transfer finished as it was stopped
    m_downloadRate.store(0.0f);
    Notify(NOTIFY_DOWNLOAD_SUSPENDED);
}

void CHTTPDownload::CancelDownload()
{
    if (GetStateValue() == DS_COMPLETE)
        return; // the transfer finished as it was cancelled: its file is in place
    DeleteTempFile("CHTTPDownload::CancelDownload");
    m_running.store(0);
    if (!SetStateUnlessComplete(DS_CANCELLED))
        return;
    m_bytesDone.store(0);
    m_downloadRate.store(0.0f);
    Notify(NOTIFY_DOWNLOAD_CANCELLED);
}

void CHTTPDownload::Fail(const std::string& text)
{
    SetErrorText(text);
    throw CHTTPDownloadException(text, 0);
}

void CHTTPDownload::RunDownload()
{
    std::lock_guard<std::mutex> run(m_runLock);
    m_cancel.store(false);
    m_stopReason.store(StopNone);
    m_running.store(1);
    SetState(DS_DOWNLOADING);
    MarkStarted();
    m_downloadRate.store(0.0f);
    Notify(NOTIFY_DOWNLOAD_STARTED);

    const std::string shown = DisplayURL();
    auto fail = [this](const std::string& text) {
        SetError(text);
        m_bytesDone.store(0);
        m_downloadRate.store(0.0f);
        m_running.store(0);
        Notify(NOTIFY_DOWNLOAD_ERROR);
    };
    try {
        Transfer(true);
        m_running.store(0);
    } catch (const CHTTPDownloadException& e) {
        fail(e.GetMessage());
        throw;
    } catch (const CException& e) {
        std::string text = "Error downloading URL [" + shown + "]: " + e.GetMessage();
        if (m_stopReason.load() != StopNone) {
            // Suspended or cancelled: the stopping side has set the state.
            SetErrorText(text);
            m_running.store(0);
            return;
        }
        fail(text);
        throw CHTTPDownloadException(text, 0);
    } catch (...) {
        std::string text = "Error downloading URL [" + shown + "].";
        fail(text);
        throw CHTTPDownloadException(text, 0);
    }
}

void CHTTPDownload::Transfer(bool mayRestart)
{
    const std::string shown = DisplayURL();
    UrlParts parts;
    if (!ParseUrl(m_url, parts))
        Fail("Invalid URL [" + shown + "].");
    if (parts.scheme != "http" && parts.scheme != "https")
        Fail("Unsupported service type for URL [" + shown + "].");

    HttpRequest req;
    ApplyHttpSessionSettings(req);
    req.url = m_url;
    req.connectTimeoutMs = m_connectTimeoutMs;
    req.lowSpeedBytes = 1;
    req.lowSpeedSeconds = m_stallTimeoutSeconds;
    req.timeoutMs = 0; // a media file may rightly take hours: only the stall limit ends it
    req.cancel = &m_cancel;
    req.receiveBufferSize = kReceiveBuffer;

    // What an earlier run left in the temporary file is asked for no more.
    std::string tempPath = GetTempPath();
    if (tempPath.empty())
        Fail("Unable to open temporary output file [" + MakeSha1Key({m_url}) + ".tmp].");
    int64_t have = GetFileSize64(tempPath);
    const std::string version = ReadVersion(tempPath);
    if (have > 0 && version.empty()) {
        // A part of unknown version cannot be resumed safely.
        DeleteFilePermanently(tempPath);
        have = 0;
    }
    if (have < 0)
        have = 0;
    req.resumeFrom = have;
    if (have > 0) // the server sends the whole file (200) when its version changed
        req.headers.push_back("If-Range: " + version.substr(version.find(": ") + 2));
    bool otherVersion = false;
    m_bytesDone.store(have);

    std::unique_ptr<FILE, FileCloser> out;
    int64_t base = 0; // bytes of the file before this answer's body
    int64_t written = 0; // bytes of this answer's body written
    int64_t bound = -1;  // the most the file may hold when the answer gives no length; -1: no bound
    const int64_t stated = GetContentLength(); // before the answer: the enclosure's length, or an earlier answer's
    // The type the file is expected to have: the enclosure's (or an earlier answer's), else its name's.
    std::string expected = GetContentType();
    if (expected.empty())
        if (const CContentType* named = FindContentType(UrlPath(m_url)))
            expected = named->MimeType;
    std::string writtenPath, folder;
    const auto started = std::chrono::steady_clock::now();
    // A failure that leaves nothing to resume: the part goes too.
    auto failDropping = [&](const std::string& text) {
        out.reset();
        DeleteFilePermanently(writtenPath);
        DeleteFilePermanently(VersionPath(writtenPath));
        Fail(text);
    };
    auto spaceText = [&] {
        return "Not enough disk space for URL [" + shown + "]: less than " +
               std::to_string(kFreeSpaceMargin >> 20) + " MB would be left in [" + folder + "].";
    };
    auto freeSpace = [&] { return m_freeSpace ? m_freeSpace(folder) : int64_t{-1}; };

    req.bodyStart = [&](long status, const std::string& headers) {
        if (status != 200 && status != 206)
            return false; // an error page is not the file
        if (m_cancel.load())
            return false;
        std::string type = ToLowerASCII(GetHeaderValue(headers, "Content-Type:"));
        // A web page in place of a file that is none (a network's log-in page, a host's notice) is
        // not the file: it is refused before a byte of it is kept.
        if (IsWebPageType(type) && !expected.empty() && !IsWebPageType(expected))
            Fail("Received a web page (" + MimeTypeOf(type) + ") in place of the file for URL [" + shown + "].");
        if (!type.empty())
            AdoptAnswerType(type);
        std::string lengthText = GetHeaderValue(headers, "Content-Length:");
        int64_t length = lengthText.empty() ? -1 : std::strtoll(lengthText.c_str(), nullptr, 10);
        if (status != 200 || length != 0)
            KeepFolderToWrite(); // its part is written below: its folder is the one it writes in
        // The content type may have named the file's folder only now.
        writtenPath = GetTempPath();
        if (status == 206 && (VersionOf(headers) != version || writtenPath != tempPath)) {
            // A server that ignored If-Range, or a part kept under another name: this answer is not
            // the rest of the part at hand.
            otherVersion = true;
            return false;
        }
        if (status == 206) {
            base = have;
            int64_t total = ContentRangeTotal(headers);
            SetContentLength(total >= 0 ? total : (length >= 0 ? have + length : -1));
        } else {
            base = 0;
            SetContentLength(length); // -1: a chunked answer of unknown length
        }
        if (length == 0 && status == 200)
            return false; // refused below with its own text
        std::error_code ec;
        folder = std::filesystem::path(writtenPath).parent_path().string();
        std::filesystem::create_directories(folder, ec);
        // What the answer announces must leave the margin free; without a length it is bounded by
        // what the channel stated.
        if (const int64_t free = freeSpace(); length > 0 && free >= 0 && free - length < kFreeSpaceMargin)
            Fail(spaceText());
        bound = length < 0 && stated > 0 ? stated * 2 + kOverLengthSlack : -1;
        out.reset(std::fopen(writtenPath.c_str(), base > 0 ? "ab" : "wb"));
        if (!out)
            Fail("Unable to open temporary output file [" + writtenPath + "].");
        if (base == 0)
            WriteVersion(writtenPath, VersionOf(headers));
        // Unbuffered: each piece of the answer (up to the receive buffer) is one write; a stdio
        // buffer in between halves the throughput of large files.
        std::setvbuf(out.get(), nullptr, _IONBF, 0);
        m_bytesDone.store(base);
        return true;
    };
    req.sink = [&](const char* data, size_t size) {
        const auto piece = static_cast<int64_t>(size);
        if (bound >= 0 && base + written + piece > bound)
            failDropping("Received far more than the stated length of " + std::to_string(stated) +
                         " bytes for URL [" + shown + "].");
        if (const int64_t free = freeSpace(); free >= 0 && free - piece < kFreeSpaceMargin)
            failDropping(spaceText());
        written += piece;
        if (std::fwrite(data, 1, size, out.get()) != size) {
            int err = errno;
            Fail("Unable to write temporary output file [" + writtenPath + "]: " + std::strerror(err));
        }
        return !m_cancel.load();
    };
    auto lastRate = started;
    req.progress = [&](int64_t received, int64_t) {
        if (out)
            m_bytesDone.store(base + received);
        auto now = std::chrono::steady_clock::now();
        if (now - lastRate >= std::chrono::seconds(1)) {
            lastRate = now;
            double seconds = std::chrono::duration<double>(now - started).count();
            int64_t done = m_bytesDone.load() - have;
            m_downloadRate.store(seconds > 0 ? static_cast<float>(done / seconds) : 0.0f);
        }
        return !m_cancel.load();
    };

    HttpResponse resp;
    try {
        resp = HttpPerform(req);
    } catch (const CInternetException& e) {
        if (m_cancel.load())
            throw;
        if (e.m_dwError == HTTP_ERROR_RANGE && have > 0 && mayRestart) {
            // The server does not resume, or the file changed: start again from the first byte.
            out.reset();
            DeleteFilePermanently(tempPath);
            DeleteFilePermanently(VersionPath(tempPath));
            Transfer(false);
            return;
        }
        throw;
    }
    if (m_cancel.load())
        throw CInternetException(HTTP_ERROR_CANCELLED, "The transfer was cancelled");

    if (resp.status == 401) {
        // The address that refused, where the redirects led (without its log-in).
        std::string text = "Access denied for URL [" + StripUrlUserInfo(resp.effectiveUrl) +
                           "]: Code=" + std::to_string(resp.status) + ".";
        SetErrorText(text);
        throw CHTTPException(text, static_cast<uint32_t>(resp.status));
    }
    // A redirect the client returned unfollowed had no Location to follow.
    if (IsFollowedRedirect(resp.status))
        Fail("Unable to find redirect location for URL [" + shown + "].");
    if ((resp.status == 416 || otherVersion) && have > 0 && mayRestart) {
        // The file changed or was complete: the part no longer fits; fetch it whole.
        out.reset();
        DeleteFilePermanently(tempPath);
        DeleteFilePermanently(VersionPath(tempPath));
        Transfer(false);
        return;
    }
    if (resp.status != 200 && resp.status != 206) {
        if (resp.redirects > 0) {
            std::string text = HttpRequestFailedText(resp);
            SetErrorText(text);
            throw CHTTPException(text, static_cast<uint32_t>(resp.status));
        }
        Fail("Error downloading URL [" + shown + "]: Code=" + std::to_string(resp.status) + ".");
    }
    if (resp.status == 200 && resp.contentLength == 0)
        Fail("Content-Length of zero for URL [" + shown + "].");

    m_downloadRate.store(0.0f);
    if (out) {
        FILE* f = out.release();
        if (std::fclose(f) != 0) {
            int err = errno;
            Fail("Unable to write temporary output file [" + writtenPath + "]: " + std::strerror(err));
        }
    }
    CompleteDownload();
}

void CHTTPDownload::CompleteDownload()
{
    const std::string shown = DisplayURL();
    try {
        if (m_cancel.load())
            return; // the stopping side has set the state
        std::string temp = GetTempPath();
        std::string target = GetTargetPath();
        int64_t size = GetFileSize64(temp);
        if (size <= 0)
            throw CHTTPDownloadException("Zero-length file size for [" + shown + "].", 0);
        if (!MoveFileSilently(temp, target)) {
            int err = errno;
            throw CHTTPDownloadException("Unable to move [" + temp + "] to [" + target + "]: " + std::strerror(err), 0);
        }
        DeleteFilePermanently(VersionPath(temp));
        if (GetFileSize64(target) != size)
            throw CHTTPDownloadException("The downloaded file did not arrive at [" + target + "].", 0);
        m_bytesDone.store(size);
        if (GetContentLength() < 0)
            SetContentLength(size); // a chunked answer's length is known once it is all there
        m_running.store(0);
        MarkCompleted();
        SetState(DS_COMPLETE);
        Notify(NOTIFY_DOWNLOAD_COMPLETE);
    } catch (const CException& e) {
        SetError("Error downloading URL [" + shown + "]: " + e.GetMessage());
        m_bytesDone.store(0);
        m_running.store(0);
        Notify(NOTIFY_DOWNLOAD_ERROR);
    } catch (...) {
        SetError("Error downloading URL [" + shown + "].");
        m_running.store(0);
        Notify(NOTIFY_DOWNLOAD_ERROR);
    }
}
