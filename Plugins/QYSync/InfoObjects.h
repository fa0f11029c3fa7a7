// The two information objects of a device-sync job, as the QYSync module offers them:
// CQYTranscodeInfo (class QYTranscodeInfo) and CQYSyncInfo (class QYSyncInfo). Plain property bags:
// argument checks, defaults and string copies, nothing more (rules in SyncContract.h). Every call
// takes the object's own lock, so the host and a plug-in's threads may use one object at once.
#pragma once

#include <mutex>
#include <string>

#include "Plugins/Contract/ServerModule.h"
#include "Plugins/Contract/SyncContract.h"

// Holds the settings and texts of one conversion. Callers reach it through IQYTranscodeInfo; the
// private base keeps CQYServerObject out of their view. Each text property is a string member
// served by Get and Set, and the numeric ones start from the defaults below.
class CQYTranscodeInfo final : public IQYTranscodeInfo, private CQYServerObject {
public:
    // Equals the sum of the default rates in STranscodeProfile: 716288 for video plus 64000 for
    // audio.
    static constexpr std::int32_t kDefaultMaxBitrate = 780288;
    // Stored and returned unscaled. STranscodeProfile::frameRate has 30 as its default, so the two
    // numbers are not interchangeable as they stand.
    static constexpr std::int32_t kDefaultFrameRate = 3000;
    // The same 320 x 240 as in STranscodeProfile, but written out separately: changing one does
    // not change the other.
    static constexpr std::int32_t kDefaultWidth = 320;
    static constexpr std::int32_t kDefaultHeight = 240;

    // Static, so that its address can stand in the module's class table as the function that makes
    // the object.
    static HRESULT CreateInstance(const QYGUID& iid, void** object) { return QYCreateObject<CQYTranscodeInfo>(iid, object); }

    HRESULT QueryInterface(const QYGUID& iid, void** object) override;
    QY_REFCOUNT_METHODS

    HRESULT GetInputFileName(char16_t* pwszFileName, std::int32_t nMaxChars) override;
    HRESULT SetInputFileName(const char16_t* pwszFileName) override;
    HRESULT GetOutputFileName(char16_t* pwszFileName, std::int32_t nMaxChars) override;
    HRESULT SetOutputFileName(const char16_t* pwszFileName) override;
    HRESULT GetMaxBitrate(std::int32_t* pdwMaxBitrate) override;
    HRESULT SetMaxBitrate(std::int32_t dwMaxBitrate) override;
    HRESULT GetFrameRate(std::int32_t* pdwFrameRate) override;
    HRESULT SetFrameRate(std::int32_t dwFrameRate) override;
    HRESULT GetVideoSize(std::int32_t* plWidth, std::int32_t* plHeight) override;
    // Both values must be above zero, otherwise neither is changed.
    HRESULT SetVideoSize(std::int32_t lWidth, std::int32_t lHeight) override;
    HRESULT GetChannelTitle(char16_t* pszChannelTitleName, std::int32_t nMaxChars) override;
    HRESULT SetChannelTitle(const char16_t* pszChannelTitleName) override;
    HRESULT GetItemTitle(char16_t* pwszFeedItemTitle, std::int32_t nMaxChars) override;
    HRESULT SetItemTitle(const char16_t* pwszFeedItemTitle) override;
    HRESULT GetErrorMessage(char16_t* pwszFeedErrorMessage, std::int32_t nMaxChars) override;
    HRESULT SetErrorMessage(const char16_t* pwszFeedErrorMessage) override;

private:
    // Get and Set take m_lock themselves, so call them without holding it, and only with a field
    // of this same object, since no other object's lock is taken.
    HRESULT Get(const std::u16string& field, char16_t* buffer, std::int32_t nMaxChars);
    HRESULT Set(std::u16string& field, const char16_t* text);

    std::mutex m_lock;
    std::u16string m_inputFileName;
    std::u16string m_outputFileName;
    std::int32_t m_maxBitrate = kDefaultMaxBitrate;
    std::int32_t m_frameRate = kDefaultFrameRate;
    // Width and height are read and written together under one lock, to keep them a matching pair.
    std::int32_t m_width = kDefaultWidth;
    std::int32_t m_height = kDefaultHeight;
    std::u16string m_channelTitle;
    std::u16string m_itemTitle;
    std::u16string m_errorMessage;
};

// Holds the names, titles and error text of one sync job. It has no numeric settings, and no
// member for the device's canonical name.
class CQYSyncInfo final : public IQYSyncInfo, private CQYServerObject {
public:
    static HRESULT CreateInstance(const QYGUID& iid, void** object) { return QYCreateObject<CQYSyncInfo>(iid, object); }

    HRESULT QueryInterface(const QYGUID& iid, void** object) override;
    QY_REFCOUNT_METHODS

    HRESULT GetInputFileName(char16_t* pwszFileName, std::int32_t nMaxChars) override;
    HRESULT SetInputFileName(const char16_t* pwszFileName) override;
    HRESULT GetOutputFileName(char16_t* pwszFileName, std::int32_t nMaxChars) override;
    HRESULT SetOutputFileName(const char16_t* pwszFileName) override;
    HRESULT GetDeviceCanonicalName(char16_t* pwszCanonicalName, std::int32_t nMaxChars) override;
    HRESULT SetDeviceCanonicalName(const char16_t* pwszCanonicalName) override;
    HRESULT GetChannelTitle(char16_t* pszChannelTitleName, std::int32_t nMaxChars) override;
    HRESULT SetChannelTitle(const char16_t* pszChannelTitleName) override;
    HRESULT GetItemTitle(char16_t* pwszFeedItemTitle, std::int32_t nMaxChars) override;
    HRESULT SetItemTitle(const char16_t* pwszFeedItemTitle) override;
    HRESULT GetErrorMessage(char16_t* pwszFeedErrorMessage, std::int32_t nMaxChars) override;
    HRESULT SetErrorMessage(const char16_t* pwszFeedErrorMessage) override;

private:
    // Separate from the helpers of CQYTranscodeInfo, so a change to the locking or copying rules
    // must be made in both classes.
    HRESULT Get(const std::u16string& field, char16_t* buffer, std::int32_t nMaxChars);
    HRESULT Set(std::u16string& field, const char16_t* text);

    std::mutex m_lock;
    std::u16string m_inputFileName;
    std::u16string m_outputFileName;
    std::u16string m_channelTitle;
    std::u16string m_itemTitle;
    std::u16string m_errorMessage;
};
