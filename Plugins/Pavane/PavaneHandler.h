// The device-sync handler for the "Creative Zen Vision" player (class PavaneHandler in Pavane.so).
// Transcode converts video the player cannot play into WMV2/WMA2 in ASF (Transcoder.h) into a
// temporary "ZST*.wmv" file, and passes audio and suitable files through. Synchronize finds the
// player among the devices present (Plugins/Devices), picks its "Music" folder for MP3 or its
// "Video" folder for ASF/WMV, and sends the file under "<item> (<channel>)" with the file's tags.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "Plugins/Contract/ServerModule.h"
#include "Plugins/Contract/SyncContract.h"
#include "Plugins/Pavane/Transcoder.h"

inline constexpr char kPavaneDeviceName[] = "Creative Zen Vision";
inline constexpr char kPavaneManufacturer[] = "Creative Technology Ltd";

// Device format codes of a file name's extension (exact, case-sensitive; 0x3000 when none fits).
std::uint32_t FormatCodeFromFileName(const std::string& fileName);
// "Music" for MP3, "Video" for ASF and WMV, else empty (the player takes no other files).
std::string PavaneFolderForFormat(std::uint32_t formatCode);

class CPavaneHandler final : public IQYSyncHandler, private CQYServerObject {
public:
    static HRESULT CreateInstance(const QYGUID& iid, void** object) { return QYCreateObject<CPavaneHandler>(iid, object); }
    ~CPavaneHandler();

    HRESULT QueryInterface(const QYGUID& iid, void** object) override;
    QY_REFCOUNT_METHODS

    HRESULT Initialize() override;
    HRESULT Uninitialize() override;
    HRESULT Transcode(IQYTranscodeInfo* info, IQYProgress* progress) override;
    HRESULT Synchronize(IQYSyncInfo* info, IQYProgress* progress) override;
    HRESULT GetDeviceName(char16_t* buffer, std::int32_t nMaxChars) override;
    HRESULT GetManufacturer(char16_t* buffer, std::int32_t nMaxChars) override;
    HRESULT GetTranscodeInfo(IQYTranscodeInfo** info) override;
    HRESULT GetSyncInfo(IQYSyncInfo** info) override;
    HRESULT Cancel() override;
    HRESULT Reserved() override;

    // The profile conversions use (tests and the benchmark may change it before a Transcode).
    STranscodeProfile& Profile() { return m_profile; }

private:
    HRESULT DoTranscode(IQYTranscodeInfo* info, IQYProgress* progress);
    HRESULT DoSynchronize(IQYSyncInfo* info, IQYProgress* progress);
    void Keep(IQYProgress* progress);

    std::mutex m_jobLock;   // one long operation at a time
    std::mutex m_stateLock; // the kept objects
    CQYPtr<IQYProgress> m_progress;
    CQYPtr<IQYTranscodeInfo> m_transcodeInfo;
    CQYPtr<IQYSyncInfo> m_syncInfo;
    std::atomic<bool> m_cancel{false};
    STranscodeProfile m_profile;
};
