/*
 * Stores the values of two reference-counted property bags. Text passes through a private Get and
 * Set pair in each class, while the numbers of the transcode object are copied directly. A field
 * is touched only under the mutex of its own object, so one call sees a whole value, but two calls
 * in a row may see different states. Interface queries of both classes run through one shared
 * template.
 */
#include "Plugins/QYSync/InfoObjects.h"

#include "Plugins/Contract/QYText.h"

namespace {

// The callers name Interface explicitly, so `this` becomes the interface pointer before it turns
// into a void pointer. Were it deduced from the class, the stored address would be that of the
// whole object, which need not be where the interface part lies.
template <class Interface>
HRESULT QueryOne(Interface* self, const QYGUID& own, const QYGUID& iid, void** object)
{
    if (!object)
        return E_INVALIDARG;
    if (iid == IID_IQYUnknown || iid == own) {
        *object = self;
        // The pointer handed out carries its own reference, which the caller must release.
        self->AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

} // namespace

// --- CQYTranscodeInfo

HRESULT CQYTranscodeInfo::QueryInterface(const QYGUID& iid, void** object)
{
    return QueryOne<IQYTranscodeInfo>(this, IID_IQYTranscodeInfo, iid, object);
}

// The field comes in by reference and is read only once the lock is held, so a concurrent Set
// cannot change the string in mid-copy. std::mutex is not recursive: a call made with m_lock
// already held would deadlock.
HRESULT CQYTranscodeInfo::Get(const std::u16string& field, char16_t* buffer, std::int32_t nMaxChars)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return QYCopyToBuffer(field, buffer, nMaxChars);
}

HRESULT CQYTranscodeInfo::Set(std::u16string& field, const char16_t* text)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return QYCopyFromText(text, field);
}

HRESULT CQYTranscodeInfo::GetInputFileName(char16_t* b, std::int32_t n) { return Get(m_inputFileName, b, n); }
HRESULT CQYTranscodeInfo::SetInputFileName(const char16_t* t) { return Set(m_inputFileName, t); }
HRESULT CQYTranscodeInfo::GetOutputFileName(char16_t* b, std::int32_t n) { return Get(m_outputFileName, b, n); }
HRESULT CQYTranscodeInfo::SetOutputFileName(const char16_t* t) { return Set(m_outputFileName, t); }
HRESULT CQYTranscodeInfo::GetChannelTitle(char16_t* b, std::int32_t n) { return Get(m_channelTitle, b, n); }
HRESULT CQYTranscodeInfo::SetChannelTitle(const char16_t* t) { return Set(m_channelTitle, t); }
HRESULT CQYTranscodeInfo::GetItemTitle(char16_t* b, std::int32_t n) { return Get(m_itemTitle, b, n); }
HRESULT CQYTranscodeInfo::SetItemTitle(const char16_t* t) { return Set(m_itemTitle, t); }
HRESULT CQYTranscodeInfo::GetErrorMessage(char16_t* b, std::int32_t n) { return Get(m_errorMessage, b, n); }
HRESULT CQYTranscodeInfo::SetErrorMessage(const char16_t* t) { return Set(m_errorMessage, t); }

HRESULT CQYTranscodeInfo::GetMaxBitrate(std::int32_t* value)
{
    if (!value)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_lock);
    *value = m_maxBitrate;
    return S_OK;
}

// Zero and negative values are stored as they come, so a reader that needs a usable rate has to
// check it.
HRESULT CQYTranscodeInfo::SetMaxBitrate(std::int32_t value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_maxBitrate = value;
    return S_OK;
}

HRESULT CQYTranscodeInfo::GetFrameRate(std::int32_t* value)
{
    if (!value)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_lock);
    *value = m_frameRate;
    return S_OK;
}

HRESULT CQYTranscodeInfo::SetFrameRate(std::int32_t value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_frameRate = value;
    return S_OK;
}

// Both pointers are required; if either is null, neither is written.
HRESULT CQYTranscodeInfo::GetVideoSize(std::int32_t* width, std::int32_t* height)
{
    if (!width || !height)
        return E_INVALIDARG;
    // One lock spans both reads, so width and height come from the same SetVideoSize call or are
    // both defaults.
    std::lock_guard<std::mutex> guard(m_lock);
    *width = m_width;
    *height = m_height;
    return S_OK;
}

HRESULT CQYTranscodeInfo::SetVideoSize(std::int32_t width, std::int32_t height)
{
    // Tested before anything is stored: on a new object SetVideoSize(640, 0) fails and the size
    // stays 320 x 240, not 640 x 240.
    if (width <= 0 || height <= 0)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_lock);
    m_width = width;
    m_height = height;
    return S_OK;
}

// --- CQYSyncInfo

HRESULT CQYSyncInfo::QueryInterface(const QYGUID& iid, void** object)
{
    return QueryOne<IQYSyncInfo>(this, IID_IQYSyncInfo, iid, object);
}

HRESULT CQYSyncInfo::Get(const std::u16string& field, char16_t* buffer, std::int32_t nMaxChars)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return QYCopyToBuffer(field, buffer, nMaxChars);
}

HRESULT CQYSyncInfo::Set(std::u16string& field, const char16_t* text)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return QYCopyFromText(text, field);
}

HRESULT CQYSyncInfo::GetInputFileName(char16_t* b, std::int32_t n) { return Get(m_inputFileName, b, n); }
HRESULT CQYSyncInfo::SetInputFileName(const char16_t* t) { return Set(m_inputFileName, t); }
HRESULT CQYSyncInfo::GetOutputFileName(char16_t* b, std::int32_t n) { return Get(m_outputFileName, b, n); }
HRESULT CQYSyncInfo::SetOutputFileName(const char16_t* t) { return Set(m_outputFileName, t); }
HRESULT CQYSyncInfo::GetChannelTitle(char16_t* b, std::int32_t n) { return Get(m_channelTitle, b, n); }
HRESULT CQYSyncInfo::SetChannelTitle(const char16_t* t) { return Set(m_channelTitle, t); }
HRESULT CQYSyncInfo::GetItemTitle(char16_t* b, std::int32_t n) { return Get(m_itemTitle, b, n); }
HRESULT CQYSyncInfo::SetItemTitle(const char16_t* t) { return Set(m_itemTitle, t); }
HRESULT CQYSyncInfo::GetErrorMessage(char16_t* b, std::int32_t n) { return Get(m_errorMessage, b, n); }
HRESULT CQYSyncInfo::SetErrorMessage(const char16_t* t) { return Set(m_errorMessage, t); }

// The canonical name is not kept: the getter only checks its buffer pointer and leaves it alone.
HRESULT CQYSyncInfo::GetDeviceCanonicalName(char16_t* buffer, std::int32_t)
{
    return buffer ? S_OK : E_INVALIDARG;
}

// The text is tested for null and then dropped; with no field involved, no lock is needed.
HRESULT CQYSyncInfo::SetDeviceCanonicalName(const char16_t* text) { return text ? S_OK : E_INVALIDARG; }
