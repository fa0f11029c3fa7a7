/*
 * Keeps the state, texts, length, times and folder that HTTP and BitTorrent downloads share, and
 * starts the transfer through the virtual RunDownload. Setters change a value first and then raise
 * the change count, and only when the value really differed, which lets the manager skip rows that
 * are still current. A state change also goes to the manager, so that it polls the download again
 * if the new state needs it.
 */
#include "transfers/Download.h"

#include "core/MainWindow.h"
#include "core/MainWindowMessages.h"
#include "core/QLTApp.h"
#include "platform/Time.h"
#include "transfers/DownloadManager.h"

CDownload::CDownload(CDownloadManager* owner, std::string url) : m_owner(owner), m_url(std::move(url)) {}

void CDownload::Run(uintptr_t)
{
    CQLTApp* app = GetQLTApp();
    // Returning here leaves the state alone: a queued download stays DS_QUEUED, which
    // ResumeDownloads picks up again.
    if (!app || !app->IsOnline())
        return;
    // A download cancelled or deleted while it waited in the queue stays as it is.
    int state = m_state.load();
    if (state == DS_CANCELLED || state == DS_DELETED)
        return;
    RunDownload();
}

// `field` must be one of the texts m_textLock guards, since the comparison and the assignment rely
// on that lock.
void CDownload::SetLockedText(std::string& field, const std::string& value)
{
    {
        std::lock_guard<std::mutex> guard(m_textLock);
        if (field == value)
            return;
        field = value;
    }
    NoteChange();
}

void CDownload::SetContentType(const std::string& type) { SetLockedText(m_contentType, type); }

std::string CDownload::GetContentType() const
{
    std::lock_guard<std::mutex> guard(m_textLock);
    return m_contentType;
}

void CDownload::SetContentLength(int64_t length)
{
    // The exchange hands back the old value, so when two threads set the same new length only one
    // of them counts a change.
    if (m_contentLength.exchange(length) != length)
        NoteChange();
}

void CDownload::SetState(int state)
{
    if (m_state.exchange(state) != state) {
        NoteChange();
        NoteStateChange(state);
    }
}

void CDownload::NoteStateChange(int state)
{
    // A change made before listing is not lost: Adopt reads the state itself after setting
    // m_listed.
    if (m_owner && m_listed.load())
        m_owner->NotePolledState(this, state);
}

bool CDownload::SetStateUnlessComplete(int state)
{
    int current = m_state.load();
    // A failed exchange reloads `current`. If it was 2 and the transfer sets 10 in between, the
    // loop ends and DS_COMPLETE stays.
    while (current != DS_COMPLETE)
        if (m_state.compare_exchange_weak(current, state)) {
            if (current != state) {
                NoteChange();
                NoteStateChange(state);
            }
            return true;
        }
    return false;
}

bool CDownload::ReplaceState(int& expected, int state)
{
    const int seen = expected;
    if (!m_state.compare_exchange_strong(expected, state))
        return false;
    if (seen != state) {
        NoteChange();
        NoteStateChange(state);
    }
    return true;
}

void CDownload::ResetCancelled()
{
    // Exchanged rather than tested and set, so a state that another thread sets meanwhile is not
    // overwritten.
    int expected = DS_CANCELLED;
    ReplaceState(expected, DS_NONE);
}

bool CDownload::IsActive() const
{
    switch (m_state.load()) {
    case DS_NONE:
    case DS_NOT_ON_DISK:
    case DS_STOPPED:
    case DS_CANCELLED:
    case DS_DELETED:
    case DS_ERROR:
        return false;
    default:
        return true;
    }
}

void CDownload::Notify(unsigned code)
{
    PostToMainWindow(WM_QLT_TASK_EVENT, code, reinterpret_cast<LPARAM>(this));
}

bool CDownload::WriteTorrentData(std::vector<uint8_t>& bytes)
{
    bytes.clear();
    return false;
}

std::string CDownload::GetErrorText() const
{
    std::lock_guard<std::mutex> guard(m_textLock);
    return m_errorText;
}

std::string CDownload::GetFolder() const
{
    std::string kept = GetKeptFolder();
    return kept.empty() ? SettingsFolder() : kept;
}

bool CDownload::KeepFolder() { return KeepFolderIfNone(SettingsFolder()); }

bool CDownload::KeepFolderIfNone(const std::string& folder)
{
    if (folder.empty())
        return false;
    {
        // Test and assignment share one lock, so of two threads the first folder wins.
        std::lock_guard<std::mutex> guard(m_textLock);
        if (!m_folder.empty())
            return false;
        m_folder = folder;
    }
    NoteChange();
    return true;
}

void CDownload::KeepFolderToWrite()
{
    if (KeepFolder())
        Notify(NOTIFY_DOWNLOAD_UPDATED);
}

bool CDownload::KeepFolderOfFiles(const std::vector<std::string>& folders)
{
    // Spares the folder searches; KeepFolderIfNone still decides if a folder is kept meanwhile.
    if (!GetKeptFolder().empty())
        return false;
    for (const std::string& folder : folders)
        if (!folder.empty() && HasFilesIn(folder))
            return KeepFolderIfNone(folder);
    return false;
}

std::string CDownload::GetKeptFolder() const
{
    std::lock_guard<std::mutex> guard(m_textLock);
    return m_folder;
}

void CDownload::SetKeptFolder(const std::string& folder) { SetLockedText(m_folder, folder); }

void CDownload::SetTimes(int64_t started, int64_t completed)
{
    started = started > 0 ? started : 0;
    completed = completed > 0 ? completed : 0;
    const bool startChanged = m_timeStarted.exchange(started) != started;
    // Exchanged before the test below, because || would skip the second store once the start had
    // changed.
    const bool completionChanged = m_timeCompleted.exchange(completed) != completed;
    if (startChanged || completionChanged)
        NoteChange();
}

void CDownload::MarkStarted()
{
    // Started 100, completed 0 keeps 100 on a resume; started 100, completed 200 begins anew.
    if (m_timeStarted.load() == 0 || m_timeCompleted.load() != 0) {
        m_timeStarted.store(CTime::GetCurrentTime().GetTime());
        m_timeCompleted.store(0);
        NoteChange();
    }
}

void CDownload::MarkCompleted(int64_t when)
{
    const int64_t time = when > 0 ? when : CTime::GetCurrentTime().GetTime();
    if (m_timeCompleted.exchange(time) != time)
        NoteChange();
}

void CDownload::SetErrorText(const std::string& text) { SetLockedText(m_errorText, text); }

void CDownload::SetError(const std::string& text)
{
    // The text goes first, so whoever sees DS_ERROR finds its reason already stored.
    SetErrorText(text);
    SetState(DS_ERROR);
}
