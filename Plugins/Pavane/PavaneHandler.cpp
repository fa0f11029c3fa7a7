/*
 * Implements the sync handler that a host drives: Transcode turns a file into one the player can
 * show or passes it through, and Synchronize sends a file to the player. Both run under m_jobLock,
 * so one job runs at a time, while Cancel only sets a flag that the running job polls. The info
 * object brings the input name and titles and takes back the output name and error text; the
 * progress object hears Begin, Progress and End. m_stateLock covers just the kept pointers, so
 * GetTranscodeInfo and GetSyncInfo can answer during a job.
 */
#include "Plugins/Pavane/PavaneHandler.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "Plugins/Contract/QYText.h"
#include "Plugins/Devices/Device.h"
#include "Plugins/Devices/DeviceFileName.h"

namespace {

constexpr std::uint32_t kFormatUndefined = 0x3000;
constexpr std::uint32_t kFormatMp3 = 0x3009;
constexpr std::uint32_t kFormatAsf = 0x300C;
constexpr std::uint32_t kFormatWmv = 0xB981;

// A new empty file "ZSTxxxxxx.wmv" in the temporary folder, made for this conversion alone.
std::string MakeTemporaryOutput()
{
    // A relative TMPDIR is passed over for /tmp, because such a path would depend on the working
    // directory.
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && folder[0] == '/' ? folder : "/tmp") + "/ZSTXXXXXX.wmv";
    // The 4 is the length of ".wmv", as mkstemps wants the six X's right before the suffix. It
    // writes the chosen name into `pattern` and creates the file, which reserves the name until
    // the conversion fills it.
    int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0)
        return {};
    ::close(fd);
    return pattern;
}

// `set` points to one of the interface's setters, so one helper serves them all. `wide` has to
// live until the call returns, since the setter gets a pointer into it.
HRESULT SetText(HRESULT (IQYTranscodeInfo::*set)(const char16_t*), IQYTranscodeInfo* info, const std::string& text)
{
    std::u16string wide = QYToUtf16(text);
    return (info->*set)(wide.c_str());
}

HRESULT SetText(HRESULT (IQYSyncInfo::*set)(const char16_t*), IQYSyncInfo* info, const std::string& text)
{
    std::u16string wide = QYToUtf16(text);
    return (info->*set)(wide.c_str());
}

// Binds the getter to its object, so that QYGetTextUtf8 only has to supply a buffer and its size.
template <class Info>
HRESULT GetText(HRESULT (Info::*get)(char16_t*, std::int32_t), Info* info, std::string& text)
{
    return QYGetTextUtf8([&](char16_t* buffer, std::int32_t n) { return (info->*get)(buffer, n); }, text);
}

// Copy progress to the host's sink: bytes while they fit 32 bits, else kibibytes.
class CSendProgress final : public IDeviceSendProgress {
public:
    // Owns neither the sink nor the flag, so both must outlive it; DoSynchronize creates one on
    // its stack for a single send.
    CSendProgress(IQYProgress* sink, const std::atomic<bool>& cancel) : m_sink(sink), m_cancel(cancel) {}
    bool OnSendProgress(std::uint64_t done, std::uint64_t total) override
    {
        if (m_sink) {
            if (!m_begun) {
                // The first call fixes the unit and the total for the whole copy. A 5 GiB file
                // (5368709120 bytes) exceeds 32 bits, so the shift is 10 and Begin gets 5242880;
                // after 1 GiB, Progress gets 1048576.
                m_shift = total > UINT32_MAX ? 10 : 0;
                m_sink->Begin(static_cast<std::uint32_t>(total >> m_shift));
                m_begun = true;
                m_total = total;
            }
            // After a total of 0 nothing is reported until the end.
            if (m_total > 0)
                m_sink->Progress(static_cast<std::uint32_t>(std::min(done, m_total) >> m_shift));
        }
        // False asks the device to stop; for an MTP player, SendProgress in MtpDevice.cpp turns it
        // into libmtp's cancel result.
        return !m_cancel.load();
    }
    void End()
    {
        // If the send ended before any progress came, Begin(0) is made up for here, so the sink
        // still sees Begin before End.
        if (m_sink) {
            if (!m_begun)
                m_sink->Begin(0);
            m_sink->End();
        }
    }

private:
    IQYProgress* m_sink;
    const std::atomic<bool>& m_cancel;
    bool m_begun = false;
    int m_shift = 0;
    std::uint64_t m_total = 0;
};

} // namespace

std::uint32_t FormatCodeFromFileName(const std::string& fileName)
{
    // ".dvr-ms" shares the ASF code and so lands in "Video". An extension such as ".wma" has a
    // code but no folder in PavaneFolderForFormat, so DoSynchronize refuses it.
    static const std::pair<const char*, std::uint32_t> kFormats[] = {
        {".aiff", 0x3007}, {".wav", 0x3008},  {".mp3", kFormatMp3}, {".avi", 0x300A},    {".mpeg", 0x300B},
        {".mpg", 0x300B},  {".asf", kFormatAsf}, {".wmv", kFormatWmv}, {".dvr-ms", kFormatAsf}, {".jpg", 0x3801},
        {".jpe", 0x3801},  {".jpeg", 0x3801}, {".wma", 0xB901},
    };
    std::string extension = FileExtension(fileName);
    for (const auto& [ext, code] : kFormats)
        if (extension == ext)
            return code;
    return kFormatUndefined;
}

std::string PavaneFolderForFormat(std::uint32_t formatCode)
{
    if (formatCode == kFormatMp3)
        return "Music";
    if (formatCode == kFormatAsf || formatCode == kFormatWmv)
        return "Video";
    return {};
}

CPavaneHandler::~CPavaneHandler() = default;

HRESULT CPavaneHandler::QueryInterface(const QYGUID& iid, void** object)
{
    if (!object)
        return E_INVALIDARG;
    // All three ids yield the same IQYSyncHandler pointer. The reference added here belongs to the
    // caller, who has to release it.
    if (iid == IID_IQYUnknown || iid == IID_IQYSyncHandler || iid == IID_IPavaneHandler) {
        *object = static_cast<IQYSyncHandler*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CPavaneHandler::Initialize() { return S_OK; }

HRESULT CPavaneHandler::Uninitialize() { return S_OK; }

HRESULT CPavaneHandler::GetDeviceName(char16_t* buffer, std::int32_t nMaxChars)
{
    return QYCopyToBuffer(QYToUtf16(kPavaneDeviceName), buffer, nMaxChars);
}

HRESULT CPavaneHandler::GetManufacturer(char16_t* buffer, std::int32_t nMaxChars)
{
    return QYCopyToBuffer(QYToUtf16(kPavaneManufacturer), buffer, nMaxChars);
}

HRESULT CPavaneHandler::GetTranscodeInfo(IQYTranscodeInfo** info)
{
    if (!info)
        return E_INVALIDARG;
    // Keeps a job that is just starting from replacing the pointer while it is being copied.
    std::lock_guard<std::mutex> guard(m_stateLock);
    *info = CQYPtr<IQYTranscodeInfo>(m_transcodeInfo).Detach();
    return S_OK;
}

HRESULT CPavaneHandler::GetSyncInfo(IQYSyncInfo** info)
{
    if (!info)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_stateLock);
    *info = CQYPtr<IQYSyncInfo>(m_syncInfo).Detach();
    return S_OK;
}

// Takes no lock on purpose: a running job holds m_jobLock until it ends, so waiting for it would
// make the cancel come too late.
HRESULT CPavaneHandler::Cancel()
{
    // Read by the running conversion or copy; the next job clears it.
    m_cancel = true;
    return S_OK;
}

HRESULT CPavaneHandler::Reserved() { return S_OK; }

// Locks m_stateLock itself, so the caller must not hold it.
void CPavaneHandler::Keep(IQYProgress* progress)
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_progress = CQYPtr<IQYProgress>(progress);
}

HRESULT CPavaneHandler::Transcode(IQYTranscodeInfo* info, IQYProgress* progress)
{
    if (!info)
        return E_INVALIDARG;
    // No exception may cross the interface to the host, so anything thrown below becomes
    // E_UNEXPECTED.
    try {
        std::lock_guard<std::mutex> job(m_jobLock);
        // Cleared only once m_jobLock is held; clearing it earlier would wipe out a cancel meant
        // for the job still running.
        m_cancel = false;
        {
            // The inner block releases m_stateLock before Keep takes it again; locking this mutex
            // twice in one thread would hang.
            std::lock_guard<std::mutex> guard(m_stateLock);
            m_transcodeInfo = CQYPtr<IQYTranscodeInfo>(info);
        }
        Keep(progress);
        return DoTranscode(info, progress);
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT CPavaneHandler::DoTranscode(IQYTranscodeInfo* info, IQYProgress* progress)
{
    std::string input, itemTitle, channelTitle;
    HRESULT hr = GetText(&IQYTranscodeInfo::GetInputFileName, info, input);
    if (QYFailed(hr))
        return hr;
    // The titles are optional here, so their results are ignored; only the input name is required.
    GetText(&IQYTranscodeInfo::GetItemTitle, info, itemTitle);
    GetText(&IQYTranscodeInfo::GetChannelTitle, info, channelTitle);

    // A file that passes through is not copied: the output name is simply the input's own, and the
    // host still gets a Begin and an End.
    if (!NeedsTranscoding(input)) {
        SetText(&IQYTranscodeInfo::SetOutputFileName, info, input);
        if (progress) {
            progress->Begin(0);
            progress->End();
        }
        return S_OK;
    }

    std::string output = MakeTemporaryOutput();
    if (output.empty()) {
        SetText(&IQYTranscodeInfo::SetErrorMessage, info, "Cannot make a temporary file.");
        return QYResultFromErrno(errno);
    }
    SetText(&IQYTranscodeInfo::SetOutputFileName, info, output);

    std::uint32_t total = 0;
    std::string error;
    // Runs on this thread and calls the lambdas from inside, which is why they may use `total` by
    // reference. Without an item title an empty one is passed, and then no title is written.
    hr = CTranscoder::Transcode(
        input, output, m_profile, itemTitle.empty() ? std::string() : MakeDeviceTitle(itemTitle, channelTitle),
        m_cancel,
        [&](std::int64_t totalMs) {
            // Milliseconds are capped at what 32 bits hold, about 49 days; the progress lambda
            // below caps its value at the same total.
            total = static_cast<std::uint32_t>(std::min<std::int64_t>(totalMs, UINT32_MAX));
            if (progress)
                progress->Begin(total);
        },
        [&](std::int64_t doneMs, std::int64_t) {
            // A total of 0 (unknown, or nothing to convert) gets no progress: only Begin and End.
            if (progress && total > 0)
                progress->Progress(static_cast<std::uint32_t>(std::min<std::int64_t>(doneMs, total)));
        },
        error);
    if (progress) {
        if (QYFailed(hr) && total == 0)
            progress->Begin(0);
        progress->End();
    }
    if (QYFailed(hr))
        SetText(&IQYTranscodeInfo::SetErrorMessage, info, error);
    return hr;
}

HRESULT CPavaneHandler::Synchronize(IQYSyncInfo* info, IQYProgress* progress)
{
    if (!info)
        return E_INVALIDARG;
    try {
        std::lock_guard<std::mutex> job(m_jobLock);
        m_cancel = false;
        {
            std::lock_guard<std::mutex> guard(m_stateLock);
            m_syncInfo = CQYPtr<IQYSyncInfo>(info);
        }
        Keep(progress);
        return DoSynchronize(info, progress);
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT CPavaneHandler::DoSynchronize(IQYSyncInfo* info, IQYProgress* progress)
{
    std::shared_ptr<IDevice> device;
    // The name must match exactly, and the first device that has it is taken.
    for (auto& candidate : EnumerateDevices())
        if (candidate->GetName() == kPavaneDeviceName) {
            device = candidate;
            break;
        }
    if (!device)
        return QY_E_DEVICE_ABSENT;

    std::string input, itemTitle, channelTitle;
    // Unlike in DoTranscode, the titles are required, since the name on the player is made from
    // them.
    HRESULT hr = GetText(&IQYSyncInfo::GetInputFileName, info, input);
    if (QYSucceeded(hr))
        hr = GetText(&IQYSyncInfo::GetChannelTitle, info, channelTitle);
    if (QYSucceeded(hr))
        hr = GetText(&IQYSyncInfo::GetItemTitle, info, itemTitle);
    if (QYFailed(hr))
        return hr;

    std::string title = MakeDeviceTitle(itemTitle, channelTitle);
    SDeviceSendFile file;
    file.sourcePath = input;
    file.fileName = MakeDeviceFileName(title, input);
    hr = SetText(&IQYSyncInfo::SetOutputFileName, info, file.fileName);
    if (QYFailed(hr))
        return hr;

    // The format comes from the name the file will have on the player: one ending in ".wmv" gives
    // kFormatWmv and so the folder "Video".
    std::uint32_t format = FormatCodeFromFileName(file.fileName);
    file.folder = PavaneFolderForFormat(format);
    if (file.folder.empty()) {
        SetText(&IQYSyncInfo::SetErrorMessage, info, "The player takes no files of this kind [" + file.fileName + "].");
        return QY_E_NO_FOLDER;
    }
    // Whether the player has the folder, and why not, the device itself tells when it sends.

    file.isTrack = true;
    // MP3 files carry their own tags; other files get the container's tags and the title.
    if (format != kFormatMp3) {
        file.metadata = ReadMediaMetadata(input);
        // Replaces the container's own title with the one the file name was made from.
        file.metadata.title = title;
    }
    CSendProgress sendProgress(progress, m_cancel);
    std::string error;
    hr = device->SendFile(file, &sendProgress, &error);
    // Called whether the send worked or not, so the host's progress is closed either way.
    sendProgress.End();
    if (QYFailed(hr) && !error.empty())
        SetText(&IQYSyncInfo::SetErrorMessage, info, error);
    return hr;
}
