/*
 * Carries one file to one device in two steps, through a plug-in handler that the task creates on
 * its first run and keeps until it is destroyed. Run takes a ready task through TranscodeStep,
 * which leaves the name of the file to copy and the transcoded state, and CopyStep picks up from
 * there, so a task that is already transcoded skips the first step. State, name and error text are
 * set before the message that announces a result is posted. Cancel and Suspend reach the handler
 * from other threads, so it has a lock of its own, separate from the one held for a whole run.
 */
#include "devicesync/DeviceSyncTask.h"

#include <cerrno>
#include <cstdio>

#include "Plugins/Contract/QYText.h"
#include "core/FileUtils.h"
#include "core/MainWindow.h"
#include "devicesync/SyncProgressSinks.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"

namespace {

// The cast makes a negative HRESULT print as its eight hex digits: E_UNEXPECTED gives 8000FFFF. No
// prefix is added here; the callers write the 0x.
std::string Hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(hr));
    return text;
}

// "<kind> error: <info's text>; code=0x<hr>"; the code alone when there is no info object, or when the
// plug-in left its text empty (a text with nothing before the code says nothing).
std::string ErrorText(const char* kind, bool haveInfo, const std::string& text, HRESULT hr)
{
    if (haveInfo && !text.empty())
        return std::string(kind) + " error: " + text + "; code=0x" + Hex(hr);
    return std::string(kind) + " error: code=0x" + Hex(hr);
}

// A template because the transcode and sync info objects are separate interfaces with the same
// error method. A null object or an unreadable text gives an empty string, for which ErrorText
// falls back to the code alone.
template <class Info>
std::string InfoError(Info* info)
{
    std::string text;
    if (info)
        QYGetTextUtf8([&](char16_t* buffer, std::int32_t n) { return info->GetErrorMessage(buffer, n); }, text);
    return text;
}

} // namespace

CDeviceSyncTask::CDeviceSyncTask(std::string deviceID, const CLibraryItem& item)
    : m_deviceID(std::move(deviceID)),
      m_downloadURL(item.GetDownloadURL()),
      m_feedTitle(item.GetFeedTitle()),
      m_itemTitle(item.GetItemTitle()),
      m_pubDate(item.GetPubDate()),
      m_fileName(item.GetFileName())
{
    m_duration.store(item.GetDuration());
    // The length comes from the download, so an item without one leaves it at its initial value.
    if (CDownload* download = item.GetDownload())
        m_contentLength.store(download->GetContentLength());
}

CDeviceSyncTask::CDeviceSyncTask(std::string deviceID, std::string feedTitle, std::string itemTitle,
                                 std::string downloadURL, std::string fileName, CTime pubDate)
    : m_deviceID(std::move(deviceID)),
      m_downloadURL(std::move(downloadURL)),
      m_feedTitle(std::move(feedTitle)),
      m_itemTitle(std::move(itemTitle)),
      m_pubDate(pubDate),
      m_fileName(std::move(fileName))
{
}

// Makes a fresh task with the same data. The base is default-constructed, and the handler, plug-in
// class, waiting flag, thumbnail name and media name are not taken over; leaving out the handler
// means that each task uninitialises just the one it created.
CDeviceSyncTask::CDeviceSyncTask(const CDeviceSyncTask& other)
    : CTask(),
      m_plugins(other.m_plugins),
      m_deviceID(other.m_deviceID),
      m_downloadURL(other.m_downloadURL),
      m_feedTitle(other.m_feedTitle),
      m_itemTitle(other.m_itemTitle),
      m_pubDate(other.m_pubDate),
      m_fileName(other.GetFileName())
{
    m_bAutoDelete = other.m_bAutoDelete;
    m_contentLength.store(other.GetContentLength());
    m_duration.store(other.GetDuration());
    m_state.store(other.GetState());
    m_bytesDone.store(other.GetBytesDone());
    m_percent.store(other.GetPercent());
    m_displayName = other.GetDisplayName();
    m_errorMessage = other.GetErrorMessage();
}

CDeviceSyncTask::~CDeviceSyncTask()
{
    ISyncHandlerRef plugin;
    {
        // The handler is moved out under the lock and uninitialised after it is released, so no
        // plug-in code runs while the lock is held.
        std::lock_guard guard(m_pluginLock);
        plugin = std::move(m_plugin);
    }
    if (plugin)
        plugin->Uninitialize();
}

void CDeviceSyncTask::SetPluginClass(const QYGUID& clsid)
{
    // Takes effect only until a handler exists: EnsurePlugin reads the class when it creates one
    // and afterwards keeps that handler.
    std::lock_guard guard(m_pluginLock);
    m_pluginClass = clsid;
}

QYGUID CDeviceSyncTask::GetPluginClass() const
{
    std::lock_guard guard(m_pluginLock);
    return m_pluginClass;
}

ISyncHandlerRef CDeviceSyncTask::CurrentPlugin() const
{
    // Hands out a reference of the caller's own, so the handler stays alive during a call made
    // after the lock is released.
    std::lock_guard guard(m_pluginLock);
    return m_plugin;
}

// The worker writes these strings while the user-interface thread reads them, so both accessors
// lock and the getter returns a copy, never a reference into the task.
#define QY_FIELD(Name, member)                                                                                     \
    std::string CDeviceSyncTask::Get##Name() const                                                                \
    {                                                                                                              \
        std::lock_guard guard(m_fieldsLock);                                                                       \
        return member;                                                                                             \
    }                                                                                                              \
    void CDeviceSyncTask::Set##Name(const std::string& value)                                                      \
    {                                                                                                              \
        std::lock_guard guard(m_fieldsLock);                                                                       \
        member = value;                                                                                            \
    }
QY_FIELD(FileName, m_fileName)
QY_FIELD(DisplayName, m_displayName)
QY_FIELD(ErrorMessage, m_errorMessage)
QY_FIELD(ThumbFileName, m_thumbFileName)
QY_FIELD(MediaFileName, m_mediaFileName)
#undef QY_FIELD

void CDeviceSyncTask::Post(unsigned message, unsigned code)
{
    // The message carries the bare task pointer and is handled later, so the receiver has to
    // confirm that the task still exists before using it.
    PostToMainWindow(message, code, reinterpret_cast<LPARAM>(this));
}

void CDeviceSyncTask::Fail(const std::string& text)
{
    // Text and state come before the post, so whoever handles the message finds both in place.
    SetErrorMessage(text);
    SetState(SYNC_FAILED);
    Post(WM_QLT_SYNC_EVENT, NOTIFY_SYNC_ERROR);
}

void CDeviceSyncTask::Reset()
{
    m_percent.store(0.0);
    m_bytesDone.store(0);
    m_waitingForDevice.store(false);
    // A task still waiting for its download keeps that state, as there is no file to work on. From
    // the other states, transcoded and done included, the task starts again at the transcode step.
    if (m_state.load() != SYNC_WAITING_FOR_DOWNLOAD)
        m_state.store(SYNC_READY);
    SetErrorMessage(std::string());
}

void CDeviceSyncTask::Cancel()
{
    // Does not take the run lock, which Run holds for as long as the plug-in works; waiting for it
    // would delay the cancel until there was nothing left to cancel.
    ISyncHandlerRef plugin = CurrentPlugin();
    if (!plugin)
        return;
    // The state changes only when the plug-in accepts. With no handler yet, or a refusal, the task
    // stays as it was.
    if (QYSucceeded(plugin->Cancel()))
        SetState(SYNC_CANCELLED);
}

void CDeviceSyncTask::Suspend()
{
    // Stops the plug-in as Cancel does but leaves the state alone, so the task is not marked as
    // cancelled by the user.
    if (ISyncHandlerRef plugin = CurrentPlugin())
        plugin->Cancel();
}

bool CDeviceSyncTask::EnsurePlugin()
{
    if (CurrentPlugin())
        return true;
    // The starting value is the error reported when the task was given no plug-in source.
    HRESULT hr = E_UNEXPECTED;
    ISyncHandlerRef plugin;
    if (m_plugins)
        hr = m_plugins->CreateObject(GetPluginClass(), IID_IQYSyncHandler, plugin.ReceiveVoid());
    // A source that reports success without an object is turned into a failure, so the Initialize
    // call below never meets a null pointer.
    if (QYSucceeded(hr) && !plugin)
        hr = E_NOINTERFACE;
    if (QYSucceeded(hr))
        hr = plugin->Initialize();
    if (QYFailed(hr)) {
        Fail(ErrorText("Synchronization", false, {}, hr));
        return false;
    }
    // Published only after Initialize has succeeded. A handler that failed is dropped, the next
    // run tries again, and the destructor never uninitialises one that was not initialised.
    std::lock_guard guard(m_pluginLock);
    m_plugin = std::move(plugin);
    return true;
}

bool CDeviceSyncTask::TranscodeStep()
{
    ISyncHandlerRef plugin = CurrentPlugin();
    CQYPtr<IQYTranscodeInfo> info;
    // The source needs no null test here, because Run comes this far only after EnsurePlugin has
    // used it. From here each call runs only if the one before succeeded, so the first error falls
    // through to the single failure branch.
    HRESULT hr = m_plugins->CreateObject(CLSID_QYTranscodeInfo, IID_IQYTranscodeInfo, info.ReceiveVoid());
    if (QYSucceeded(hr) && !info)
        hr = E_NOINTERFACE;
    // The sink: the creator's reference, released after the step (a plug-in that keeps it holds its own).
    CQYPtr<IQYProgress> sink(new CTranscodeProgressHelper(this));
    if (QYSucceeded(hr))
        hr = info->SetChannelTitle(QYToUtf16(m_feedTitle).c_str());
    if (QYSucceeded(hr))
        hr = info->SetItemTitle(QYToUtf16(m_itemTitle).c_str());
    if (QYSucceeded(hr))
        hr = info->SetInputFileName(QYToUtf16(GetFileName()).c_str());
    if (QYSucceeded(hr)) {
        // Announced only once the info object is filled, so a failure in preparing it posts an
        // error with no start before it.
        Post(WM_QLT_TRANSCODE_EVENT, NOTIFY_TRANSCODE_STARTED);
        SetState(SYNC_TRANSCODING);
        hr = plugin->Transcode(info.get(), sink.get());
    }
    std::string output;
    if (QYSucceeded(hr))
        hr = QYGetTextUtf8([&](char16_t* buffer, std::int32_t n) { return info->GetOutputFileName(buffer, n); },
                           output);
    if (QYSucceeded(hr) && output.empty())
        hr = E_UNEXPECTED; // the contract asks for the input itself when nothing was converted
    if (QYFailed(hr)) {
        // Does not go through Fail because a failed conversion has its own state and its own
        // message.
        SetErrorMessage(ErrorText("Transcoding", bool(info), InfoError(info.get()), hr));
        SetState(SYNC_TRANSCODE_FAILED);
        Post(WM_QLT_TRANSCODE_EVENT, NOTIFY_TRANSCODE_ERROR);
        return false;
    }
    // Set before the state changes, because the transcoded state promises that CopyStep can read
    // this name.
    SetMediaFileName(output);
    SetState(SYNC_TRANSCODED);
    Post(WM_QLT_TRANSCODE_EVENT, NOTIFY_TRANSCODE_FINISHED);
    return true;
}

void CDeviceSyncTask::CopyStep()
{
    ISyncHandlerRef plugin = CurrentPlugin();
    // The input is the transcode step's result, or the stored name when the task was loaded from
    // its row already transcoded.
    const std::string media = GetMediaFileName();
    CQYPtr<IQYSyncInfo> info;
    HRESULT hr = m_plugins->CreateObject(CLSID_QYSyncInfo, IID_IQYSyncInfo, info.ReceiveVoid());
    if (QYSucceeded(hr) && !info)
        hr = E_NOINTERFACE;
    if (QYSucceeded(hr))
        hr = info->SetChannelTitle(QYToUtf16(m_feedTitle).c_str());
    if (QYSucceeded(hr))
        hr = info->SetItemTitle(QYToUtf16(m_itemTitle).c_str());
    if (QYSucceeded(hr))
        hr = info->SetInputFileName(QYToUtf16(media).c_str());
    CQYPtr<IQYProgress> sink(new CSyncProgressHelper(this));
    if (QYSucceeded(hr)) {
        // Clears the mark left by an earlier attempt that found the device absent.
        m_waitingForDevice.store(false);
        Post(WM_QLT_SYNC_EVENT, NOTIFY_SYNC_STARTED);
        SetState(SYNC_COPYING);
        hr = plugin->Synchronize(info.get(), sink.get());
    }
    // Tested before the general failure check, so a missing device is not reported as an error.
    // Going back to transcoded lets the next run skip the conversion, and posting the transcode
    // message again shows the task as converted and not as copied.
    if (hr == QY_E_DEVICE_ABSENT) {
        // Waits for its device: copied when it arrives.
        m_waitingForDevice.store(true);
        SetState(SYNC_TRANSCODED);
        Post(WM_QLT_TRANSCODE_EVENT, NOTIFY_TRANSCODE_FINISHED);
        return;
    }
    if (QYFailed(hr)) {
        Fail(ErrorText("Synchronization", bool(info), InfoError(info.get()), hr));
        return;
    }
    // The converted file goes once it is on the device (before the task says it is done); the
    // downloaded file itself stays.
    if (!media.empty() && media != GetFileName())
        DeleteFilePermanently(media);
    SetState(SYNC_DONE);
    Post(WM_QLT_SYNC_EVENT, NOTIFY_SYNC_FINISHED);
}

void CDeviceSyncTask::Run(uintptr_t)
{
    // One run of a task at a time, so the two steps never overlap with themselves even if the task
    // is started twice.
    std::lock_guard run(m_runLock);
    try {
        if (!EnsurePlugin())
            return;
        // States other than ready and transcoded pass both tests, and the run ends with nothing
        // done beyond creating the handler.
        if (GetState() == SYNC_READY && !TranscodeStep())
            return;
        // The state is read again instead of assumed, so a cancel that lands between the two steps
        // keeps the copy from starting.
        if (GetState() == SYNC_TRANSCODED)
            CopyStep();
    } catch (const std::exception& e) {
        // Exceptions end here as a failed task, so they do not travel into the pool's worker
        // thread.
        Fail(std::string("Synchronization error: ") + e.what() + "; code=0x" + Hex(E_UNEXPECTED));
    } catch (...) {
        Fail("Synchronization error: code=" + std::to_string(errno));
    }
}
