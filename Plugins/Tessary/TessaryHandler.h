// The device-sync handler that treats a media-library program as the device (class
// ITessaryHandler in Tessary.so, device "Apple iTunes"). That program does not exist on this
// platform: the availability check (IsTessaryTargetInstalled) answers "not installed", so
// Initialize returns E_NOINTERFACE and the host skips the plug-in for the run.
//
// Behind that seam the handler is complete: Transcode passes the file through (output = input,
// Begin(0) and End), Synchronize names the file "<item> (<channel>)" like every device and hands it
// to the target's AddFile. Tests give a target of their own (ITessaryTarget).
#pragma once

#include <mutex>
#include <string>

#include "Plugins/Contract/ServerModule.h"
#include "Plugins/Contract/SyncContract.h"

inline constexpr char kTessaryDeviceName[] = "Apple iTunes";
inline constexpr char kTessaryManufacturer[] = "Apple Computer, Inc.";

// The program that receives the files.
class ITessaryTarget {
public:
    virtual ~ITessaryTarget() = default;
    // Adds the local file to the program's library under the display name; a failure code or S_OK.
    virtual HRESULT AddFile(const std::string& path, const std::string& displayName) = 0;
};

// Whether the target program is installed here: never on this platform.
bool IsTessaryTargetInstalled();

class CTessaryHandler final : public IQYSyncHandler, private CQYServerObject {
public:
    static HRESULT CreateInstance(const QYGUID& iid, void** object) { return QYCreateObject<CTessaryHandler>(iid, object); }
    CTessaryHandler() = default;
    // A handler over the given target (not owned), which counts as installed.
    explicit CTessaryHandler(ITessaryTarget* target) : m_target(target) {}

    HRESULT QueryInterface(const QYGUID& iid, void** object) override;
    QY_REFCOUNT_METHODS

    // E_NOINTERFACE unless the target is installed (or given).
    HRESULT Initialize() override;
    HRESULT Uninitialize() override { return S_OK; }
    HRESULT Transcode(IQYTranscodeInfo* info, IQYProgress* progress) override;
    // E_NOINTERFACE, after naming the file, when there is no target.
    HRESULT Synchronize(IQYSyncInfo* info, IQYProgress* progress) override;
    HRESULT GetDeviceName(char16_t* buffer, std::int32_t nMaxChars) override;
    HRESULT GetManufacturer(char16_t* buffer, std::int32_t nMaxChars) override;
    // Always S_OK with a null pointer: nothing is ever converted.
    HRESULT GetTranscodeInfo(IQYTranscodeInfo** info) override;
    HRESULT GetSyncInfo(IQYSyncInfo** info) override;
    // A copy into the library cannot be stopped.
    HRESULT Cancel() override { return S_OK; }
    HRESULT Reserved() override { return S_OK; }

private:
    ITessaryTarget* m_target = nullptr;
    std::mutex m_lock;
    CQYPtr<IQYSyncInfo> m_syncInfo;
};
