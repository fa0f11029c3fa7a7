// A download: the transfer of one URL, over HTTP (CHTTPDownload) or BitTorrent (CBitTorrentDownload).
//
// A download is a task of the download manager's pool ("DownloadManager"): a pool worker calls Run,
// which transfers the file. The manager owns every download, keeps it in its map by URL and stores it
// in the Download table; the pool never deletes one. Every change of interest is posted to the main
// window as WM_QLT_TASK_EVENT with the download as lParam (it stays the manager's).
//
// Threads: a pool worker runs Run/RunDownload; the manager's transfer thread calls UpdateStatus once
// a second under the manager's lock; the user-interface thread reads the getters and cancels or
// suspends through the manager. The state and the counters are atomic words; the texts have a lock
// of their own, so every getter may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/QLTException.h" // CDownloadException, CHTTPDownloadException, CBitTorrentException
#include "core/Task.h"

class CDownloadManager;

// What a Download row stores of a download: the values the loader reads back. (The start and
// completion times follow from the state.)
struct CDownloadRowValues {
    std::string contentType;
    int64_t contentLength = -1;
    int32_t state = 0;
    std::string errorText;
    std::vector<uint8_t> torrentData;
    int64_t timeStarted = 0;   // seconds since 1970; 0 while it has not happened
    int64_t timeCompleted = 0;
    std::string folder; // the folder the download's files are written in (empty: not kept yet)
    bool operator==(const CDownloadRowValues&) const = default;
};

// The state of a download, stored as the Download table's Flags.
enum DownloadState : int {
    DS_NONE = 0,         // new, file not yet checked
    DS_NOT_ON_DISK = 1,  // the status check found no file on disk
    DS_DOWNLOADING = 2,  // bytes are arriving
    DS_SEEDING = 3,      // BitTorrent payload complete, seeding
    DS_CONNECTING = 4,   // BitTorrent run started or contacting its tracker
    DS_CHECKING = 5,     // BitTorrent files being checked
    DS_METADATA = 6,     // BitTorrent metadata being retrieved
    DS_QUEUED = 7,       // waiting in the pool's queue
    DS_SCHEDULED = 8,    // waiting for the scheduled download time
    DS_STOPPED = 9,      // suspended, can be resumed
    DS_COMPLETE = 10,    // finished; its files are in their final place
    DS_CANCELLED = 11,   // cancelled, can be restarted
    DS_DELETED = 12,     // deleted by the user
    DS_ERROR = 13,       // failed; the error text says why
};

class CDownload : public CTask {
public:
    CDownload(CDownloadManager* owner, std::string url);
    ~CDownload() override = default;

    // From the pool: RunDownload, only while the computer is online (otherwise nothing happens),
    // and never for a download that was cancelled or deleted while it waited in the queue.
    void Run(uintptr_t param) override;
    // Cancel (stop for good) and Suspend (stop so that it can be resumed) stay the kinds' own.

    // The transfer itself, on the pool worker.
    virtual void RunDownload() = 0;
    // Appends the names of the download's files (HTTP: its full target path; BitTorrent: each file's
    // path within the torrents folder).
    virtual void GetFileNames(std::vector<std::string>& names) = 0;
    // Appends the full paths of the download's files.
    virtual void GetFilePaths(std::vector<std::string>& paths) = 0;
    // The identity of the downloaded content.
    virtual std::string GetContentID() = 0;
    // Refreshes the state (and what the kind keeps) from the transfer.
    virtual void UpdateStatus() = 0;

    virtual void SetContentType(const std::string& type);
    virtual std::string GetContentType() const;
    virtual void SetContentLength(int64_t length);
    // The length in bytes; -1 while it is not known.
    virtual int64_t GetContentLength() const = 0;
    virtual int64_t GetBytesDone() const = 0;
    virtual float GetDownloadRate() const = 0;
    virtual float GetUploadRate() const = 0;
    // UpdateStatus, then the state.
    virtual int GetState() = 0;
    // A cancelled download (11) goes back to 0; any other state is left.
    virtual void ResetCancelled();
    // Whether the list of files can be given.
    virtual bool HasFileInfo() = 0;

    // The folder the download's files are written in: the one kept with it, else the one the media
    // folders give its kind now.
    std::string GetFolder() const;
    // Keeps the folder the media folders give now, unless one is kept already; true when it kept one
    // now. A download keeps its folder when it starts writing (KeepFolderToWrite), or when its file is
    // found on disk, and the Download table stores it: from then on a change of the media folders
    // leaves the download, its part, its file and the library rows made from it together, across
    // restarts. Until then it follows the media folders, so a changed folder takes every download
    // that has written nothing yet.
    bool KeepFolder();
    // The kept folder; empty when none is kept.
    std::string GetKeptFolder() const;
    void SetKeptFolder(const std::string& folder);
    // For a download that keeps no folder (a row stored before downloads kept theirs): the first of
    // the folders that holds its file or its part becomes its kept folder. True when one did.
    bool KeepFolderOfFiles(const std::vector<std::string>& folders);
    // False for states 0, 1, 9, 11, 12 and 13; true for 2 to 8 and 10.
    virtual bool IsActive() const;
    // Posts WM_QLT_TASK_EVENT with the code and this download; nothing without a main window.
    virtual void Notify(unsigned code);

    // The metainfo (a bencoded .torrent file) that the Download table keeps for the download; false
    // when it has none (every HTTP download).
    virtual bool WriteTorrentData(std::vector<uint8_t>& bytes);

    std::string GetURL() const { return m_url; }
    CDownloadManager* GetOwner() const { return m_owner; }
    std::string GetErrorText() const;
    void SetErrorText(const std::string& text);
    // Stores the text and sets state 13; posts nothing.
    void SetError(const std::string& text);
    // The state as it is now, without a status refresh.
    int GetStateValue() const { return m_state.load(); }
    void SetState(int state);
    // Sets the state unless the download has completed; false when it had. A stop that meets a
    // transfer just as it finishes leaves the finished download finished.
    bool SetStateUnlessComplete(int state);
    bool IsRunning() const { return m_running.load() != 0; }

    // When the download's transfer started and when it completed, in seconds since 1970; 0 while it
    // has not happened. Each is noted once, when it happens (MarkStarted, MarkCompleted), kept in the
    // Download table and loaded back with the download (SetTimes).
    int64_t GetTimeStarted() const { return m_timeStarted.load(); }
    int64_t GetTimeCompleted() const { return m_timeCompleted.load(); }
    void SetTimes(int64_t started, int64_t completed);

    // How often a value that the Download table keeps (CDownloadRowValues) has changed: every setter
    // of one adds one after it changed the value. While the count is what it was when the row was
    // read, the row is current without comparing its values.
    uint64_t GetChangeCount() const { return m_changes.load(); }

protected:
    // The folder the media folders give a download of this kind now; empty when none is known.
    virtual std::string SettingsFolder() const { return {}; }
    // Whether the folder holds the download's file or its part (HTTP), or one of its files
    // (BitTorrent, from the metainfo it has: nothing is fetched).
    virtual bool HasFilesIn(const std::string& folder) const { return false; }
    // The transfer is about to write its first byte: the folder is kept (KeepFolder), and when it was
    // kept now, NOTIFY_DOWNLOAD_UPDATED says so, so that its row and its library rows name it.
    void KeepFolderToWrite();
    // A transfer starts: the start time is now unless an earlier transfer of this download (that it
    // resumes or starts again) has noted one; a download that had completed starts anew.
    void MarkStarted();
    // The transfer completed at `when` (0: now).
    void MarkCompleted(int64_t when = 0);
    // The state becomes `state` if it is `expected` still; otherwise `expected` becomes the state.
    bool ReplaceState(int& expected, int state);
    // The length as set, for the kinds' GetContentLength.
    int64_t GetContentLengthValue() const { return m_contentLength.load(); }
    // A kind whose metainfo changed (WriteTorrentData writes other bytes) says so.
    void NoteTorrentDataChanged() { NoteChange(); }

    CDownloadManager* const m_owner;
    const std::string m_url;
    std::atomic<int> m_running{0};

private:
    friend class CDownloadManager;
    // After the value changed, never before: a reader that takes the count and then the values may
    // see a newer value with an older count (its row is then compared), never the reverse.
    void NoteChange() { m_changes.fetch_add(1); }
    // Sets one of the texts m_textLock guards, and counts the change when there was one.
    void SetLockedText(std::string& field, const std::string& value);
    // Keeps the folder (not empty) unless one is kept already; true when it did.
    bool KeepFolderIfNone(const std::string& folder);
    // After the state changed: a listed download tells its manager, which polls only the downloads
    // whose state can change by itself.
    void NoteStateChange(int state);

    // The stored values stay private so that no change can bypass the count.
    mutable std::mutex m_textLock; // m_contentType, m_errorText, m_folder
    std::string m_contentType;
    std::string m_errorText;
    std::string m_folder;
    std::atomic<int> m_state{DS_NONE};
    std::atomic<int64_t> m_contentLength{-1};
    std::atomic<int64_t> m_timeStarted{0};
    std::atomic<int64_t> m_timeCompleted{0};
    std::atomic<uint64_t> m_changes{0};
    std::atomic<bool> m_listed{false}; // in its manager's map (set once, by the manager)

    // The download's row in the Download table as its manager last loaded or confirmed it (kept and
    // guarded by the manager): a save that would write the same values leaves the row. `changes` is
    // the download's change count when the values were read (kUncounted: the values must be compared).
    static constexpr uint64_t kUncounted = ~uint64_t{0};
    struct StoredRow {
        uint64_t sequence = 0;
        bool known = false;
        uint64_t changes = kUncounted;
        CDownloadRowValues values;
    };
    StoredRow m_storedRow;
};
