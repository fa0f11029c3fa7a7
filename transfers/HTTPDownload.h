// The HTTP (and HTTPS) kind of download: one GET of the URL, streamed into a temporary file in the
// download's folder (the media folder for the URL's type, kept once the first byte is written) and,
// when complete, moved to its final name: the SHA-1 of the URL (40 upper-case hexadecimal digits) and
// the file's extension.
//
// A suspended or failed transfer keeps its temporary file and the next run asks for the rest with a
// Range request (a server that ignores the range sends everything again); a cancelled one deletes it.
// The download manager's shutdown suspends running transfers, so they resume after a restart.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "transfers/Download.h"

// True for the type of a web page (text/html, application/xhtml+xml; its parameters and case aside).
// An unknown type ("") is none.
bool IsWebPageType(const std::string& contentType);

class CHTTPDownload : public CDownload {
public:
    CHTTPDownload(CDownloadManager* owner, std::string url);
    ~CHTTPDownload() override;

    // Stops a running transfer for good and deletes its temporary file (CancelDownload). While the
    // manager shuts down, a cancel suspends instead, so the transfer can resume at the next start.
    void Cancel() override;
    // Stops a running transfer and keeps its temporary file (SuspendDownload).
    void Suspend() override;

    void RunDownload() override;
    void GetFileNames(std::vector<std::string>& names) override;
    void GetFilePaths(std::vector<std::string>& paths) override;
    std::string GetContentID() override { return GetURL(); }
    // Only in state 0: 10 when the target file exists, else 1.
    void UpdateStatus() override;
    int64_t GetContentLength() const override { return GetContentLengthValue(); }
    int64_t GetBytesDone() const override { return m_bytesDone.load(); }
    float GetDownloadRate() const override { return m_downloadRate.load(); }
    float GetUploadRate() const override { return 0.0f; }
    int GetState() override;
    bool HasFileInfo() override { return true; }

    // Moves the finished temporary file to the target; state 10 only when the file is there, else 13
    // with the reason. Never throws.
    virtual void CompleteDownload();
    // State 9, the temporary file kept; NOTIFY_DOWNLOAD_SUSPENDED.
    virtual void SuspendDownload();
    // State 11, the temporary file deleted; NOTIFY_DOWNLOAD_CANCELLED.
    virtual void CancelDownload();

    // The final path: the download's folder (GetFolder: the kept one, else the one for the URL's
    // type), the URL's digest and the extension (the URL path's own when the content-type table
    // knows it and it is letters and digits only, else the default extension of the download's
    // content type). Empty when no folder is known.
    std::string GetTargetPath() const;
    // The final path the download would have with that content type.
    std::string TargetPathFor(const std::string& contentType) const;
    // The same in another folder.
    std::string TargetPathIn(const std::string& folder, const std::string& contentType) const;
    // The temporary path: "<digest>.tmp" in the kept folder, else in the folder for the target
    // path's type.
    std::string GetTempPath() const;

    // Connect time-out in milliseconds (15000).
    void SetConnectTimeout(long ms) { m_connectTimeoutMs = ms; }
    // A transfer fails when nothing arrives for this many seconds (60).
    void SetStallTimeout(long seconds) { m_stallTimeoutSeconds = seconds; }

    // A transfer never leaves less than this free in the folder it writes to: an answer announced
    // larger than that is refused before its first byte, and one that grows the file into the margin
    // ends. Either fails with "Not enough disk space for URL [...]" and deletes its part.
    static constexpr int64_t kFreeSpaceMargin = 256ll << 20;
    // An answer of unknown length (chunked, or ended by closing) ends when the file grows past twice
    // the length the download knew before the answer (the enclosure's stated one) plus this much. An
    // answer with a Content-Length is held to that length by the HTTP client, and the free-space
    // margin protects the disk from a large one.
    static constexpr int64_t kOverLengthSlack = 32ll << 20;
    // Bytes free to the user in a folder; -1 when unknown. The default asks the file system.
    using FreeSpaceQuery = std::function<int64_t(const std::string& folder)>;
    void SetFreeSpaceQuery(FreeSpaceQuery query) { m_freeSpace = std::move(query); }
    static int64_t FreeSpaceOf(const std::string& folder);

protected:
    // The folder for the URL's type: the URL path's when its extension is letters and digits, else
    // the data folder.
    std::string SettingsFolder() const override;
    // Its final file (with the content type it has) or its part.
    bool HasFilesIn(const std::string& folder) const override;

private:
    enum StopReason : int { StopNone = 0, StopSuspend = 1, StopCancel = 2 };

    // The type of the server's answer becomes the download's, unless it would rename a media file
    // that the library may already know by its name.
    void AdoptAnswerType(const std::string& type);
    void Transfer(bool mayRestart);
    void StopTransfer(StopReason reason);
    bool DeleteTempFile(const char* context);
    [[noreturn]] void Fail(const std::string& text);
    std::string DisplayURL() const;

    FreeSpaceQuery m_freeSpace = &CHTTPDownload::FreeSpaceOf;
    long m_connectTimeoutMs = 15000;
    long m_stallTimeoutSeconds = 60;
    std::atomic<int64_t> m_bytesDone{0};
    std::atomic<float> m_downloadRate{0.0f};
    std::atomic<bool> m_cancel{false};
    std::atomic<int> m_stopReason{StopNone};
    std::mutex m_runLock; // one transfer of this download at a time
};
