/*
 * Acts as a sync handler that adds media files to a library target under a generated display name.
 * Transcode converts nothing and passes the input name on as the output; Synchronize builds the
 * name, reports it through the info object and calls the target. The lock covers only the
 * remembered sync info, which GetSyncInfo gives back.
 */
#include "Plugins/Tessary/TessaryHandler.h"

#include "Plugins/Contract/QYText.h"
#include "Plugins/Devices/DeviceFileName.h"

bool IsTessaryTargetInstalled() { return false; }

HRESULT CTessaryHandler::QueryInterface(const QYGUID& iid, void** object)
{
    if (!object)
        return E_INVALIDARG;
    if (iid == IID_IQYUnknown || iid == IID_IQYSyncHandler || iid == IID_IITessaryHandler) {
        *object = static_cast<IQYSyncHandler*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// IsTessaryTargetInstalled returns false, so the result rests on m_target: without one it is
// E_NOINTERFACE.
HRESULT CTessaryHandler::Initialize() { return m_target || IsTessaryTargetInstalled() ? S_OK : E_NOINTERFACE; }

HRESULT CTessaryHandler::GetDeviceName(char16_t* buffer, std::int32_t nMaxChars)
{
    return QYCopyToBuffer(QYToUtf16(kTessaryDeviceName), buffer, nMaxChars);
}

HRESULT CTessaryHandler::GetManufacturer(char16_t* buffer, std::int32_t nMaxChars)
{
    return QYCopyToBuffer(QYToUtf16(kTessaryManufacturer), buffer, nMaxChars);
}

// Succeeds with a null pointer, so callers must test the pointer as well as the result.
HRESULT CTessaryHandler::GetTranscodeInfo(IQYTranscodeInfo** info)
{
    if (!info)
        return E_INVALIDARG;
    *info = nullptr;
    return S_OK;
}

HRESULT CTessaryHandler::GetSyncInfo(IQYSyncInfo** info)
{
    if (!info)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_lock);
    *info = CQYPtr<IQYSyncInfo>(m_syncInfo).Detach();
    return S_OK;
}

// Unlike Synchronize, this requires a progress object and stops if its Begin fails.
HRESULT CTessaryHandler::Transcode(IQYTranscodeInfo* info, IQYProgress* progress)
{
    if (!info || !progress)
        return E_INVALIDARG;
    HRESULT hr = progress->Begin(0);
    if (QYFailed(hr))
        return hr;
    std::u16string input;
    hr = QYGetText([&](char16_t* b, std::int32_t n) { return info->GetInputFileName(b, n); }, input);
    if (QYFailed(hr))
        return hr;
    hr = info->SetOutputFileName(input.c_str());
    if (QYFailed(hr))
        return hr;
    return progress->End();
}

HRESULT CTessaryHandler::Synchronize(IQYSyncInfo* info, IQYProgress* progress)
{
    if (!info)
        return E_INVALIDARG;
    {
        // Held for the assignment only: a callback from info or progress that calls GetSyncInfo
        // would otherwise deadlock.
        std::lock_guard<std::mutex> guard(m_lock);
        m_syncInfo = CQYPtr<IQYSyncInfo>(info);
    }
    if (progress)
        progress->Begin(0);
    std::string input, channelTitle, itemTitle;
    HRESULT hr = QYGetTextUtf8([&](char16_t* b, std::int32_t n) { return info->GetInputFileName(b, n); }, input);
    if (QYSucceeded(hr))
        hr = QYGetTextUtf8([&](char16_t* b, std::int32_t n) { return info->GetChannelTitle(b, n); }, channelTitle);
    if (QYSucceeded(hr))
        hr = QYGetTextUtf8([&](char16_t* b, std::int32_t n) { return info->GetItemTitle(b, n); }, itemTitle);
    if (QYFailed(hr))
        return hr;
    std::string name = MakeDeviceFileName(MakeDeviceTitle(itemTitle, channelTitle), input);
    // Set before the file is added, so the name stays in info even when AddFile fails or there is
    // no target.
    hr = info->SetOutputFileName(QYToUtf16(name).c_str());
    if (QYFailed(hr))
        return hr;
    // The local file itself goes to the library (it exists; the display name names no file).
    hr = m_target ? m_target->AddFile(input, name) : E_NOINTERFACE;
    if (QYFailed(hr))
        return hr;
    if (progress)
        progress->End();
    return S_OK;
}
