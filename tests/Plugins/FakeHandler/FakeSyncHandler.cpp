// A device-sync handler module for tests of the program's side, built twice (FakeSyncHandlerA.so and
// FakeSyncHandlerB.so in <build>/tests/FakePlugins) with the class and letter given at compile time.
// Each reads its behaviour from environment variables named QUILLET_FAKE_SYNC_<letter>_<what>:
//   DEVICE        the device name it serves (default "Fake Player"); MANUFACTURER (default "Fake Maker")
//   INIT          the result of Initialize, hexadecimal (default 0; 80004002 makes the host skip it)
//   TRANSCODE     "pass" (default: output = input), "convert" (copies the input to <input>.converted
//                 and names that), or "fail:<hex code>" (error message "fake transcode failure")
//   SYNC          "copy" (default: copies the input into the first folder of the folder device with
//                 the handler's device name, or answers 80030006 when there is none), or "fail:<hex>"
//                 (error message "fake sync failure")
//   DELAY_MS      each long operation first waits this long, stopping early with E_ABORT on Cancel
// Progress: Begin(100), Progress(50), End; a transcode that passes through reports Begin(0) and End.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "Plugins/Contract/QYText.h"
#include "Plugins/Contract/ServerModule.h"
#include "Plugins/Contract/SyncContract.h"
#include "Plugins/Devices/Device.h"

#ifndef FAKE_LETTER
#error FAKE_LETTER and FAKE_CLSID_DATA1 are given by the build
#endif

namespace {

constexpr QYGUID kClassId = {FAKE_CLSID_DATA1, 0x5EED, 0x4FA4, {0x9A, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

std::string Setting(const char* what, const char* fallback)
{
    std::string name = std::string("QUILLET_FAKE_SYNC_") + FAKE_LETTER + "_" + what;
    const char* value = std::getenv(name.c_str());
    return value && *value ? value : fallback;
}

HRESULT HexCode(const std::string& text) { return static_cast<HRESULT>(std::strtoul(text.c_str(), nullptr, 16)); }

class CFakeHandler final : public IQYSyncHandler, private CQYServerObject {
public:
    static HRESULT CreateInstance(const QYGUID& iid, void** object) { return QYCreateObject<CFakeHandler>(iid, object); }

    HRESULT QueryInterface(const QYGUID& iid, void** object) override
    {
        if (!object)
            return E_INVALIDARG;
        if (iid == IID_IQYUnknown || iid == IID_IQYSyncHandler) {
            *object = static_cast<IQYSyncHandler*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    QY_REFCOUNT_METHODS

    HRESULT Initialize() override { return HexCode(Setting("INIT", "0")); }
    HRESULT Uninitialize() override { return S_OK; }
    HRESULT GetDeviceName(char16_t* buffer, std::int32_t n) override
    {
        return QYCopyToBuffer(QYToUtf16(Setting("DEVICE", "Fake Player")), buffer, n);
    }
    HRESULT GetManufacturer(char16_t* buffer, std::int32_t n) override
    {
        return QYCopyToBuffer(QYToUtf16(Setting("MANUFACTURER", "Fake Maker")), buffer, n);
    }
    HRESULT GetTranscodeInfo(IQYTranscodeInfo** info) override
    {
        if (!info)
            return E_INVALIDARG;
        *info = nullptr;
        return S_OK;
    }
    HRESULT GetSyncInfo(IQYSyncInfo** info) override
    {
        if (!info)
            return E_INVALIDARG;
        *info = nullptr;
        return S_OK;
    }
    HRESULT Cancel() override
    {
        m_cancel = true;
        return S_OK;
    }
    HRESULT Reserved() override { return S_OK; }

    HRESULT Transcode(IQYTranscodeInfo* info, IQYProgress* progress) override
    {
        if (!info)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(m_job);
        m_cancel = false;
        if (!Wait())
            return E_ABORT;
        std::string input;
        HRESULT hr = QYGetTextUtf8([&](char16_t* b, std::int32_t n) { return info->GetInputFileName(b, n); }, input);
        if (QYFailed(hr))
            return hr;
        std::string mode = Setting("TRANSCODE", "pass");
        if (mode.rfind("fail:", 0) == 0) {
            info->SetErrorMessage(u"fake transcode failure");
            return HexCode(mode.substr(5));
        }
        std::string output = input;
        if (mode == "convert") {
            output = input + ".converted";
            std::error_code error;
            std::filesystem::copy_file(input, output, std::filesystem::copy_options::overwrite_existing, error);
            if (error)
                return E_FAIL;
            Report(progress, 100);
        } else {
            Report(progress, 0);
        }
        return info->SetOutputFileName(QYToUtf16(output).c_str());
    }

    HRESULT Synchronize(IQYSyncInfo* info, IQYProgress* progress) override
    {
        if (!info)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(m_job);
        m_cancel = false;
        if (!Wait())
            return E_ABORT;
        std::string mode = Setting("SYNC", "copy");
        if (mode.rfind("fail:", 0) == 0) {
            info->SetErrorMessage(u"fake sync failure");
            return HexCode(mode.substr(5));
        }
        std::shared_ptr<IDevice> device;
        for (auto& candidate : EnumerateDevices())
            if (!device && candidate->GetName() == Setting("DEVICE", "Fake Player"))
                device = candidate;
        if (!device)
            return QY_E_DEVICE_ABSENT;
        std::vector<std::string> folders = device->GetFolders();
        if (folders.empty())
            return QY_E_NO_FOLDER;
        std::string input;
        HRESULT hr = QYGetTextUtf8([&](char16_t* b, std::int32_t n) { return info->GetInputFileName(b, n); }, input);
        if (QYFailed(hr))
            return hr;
        SDeviceSendFile file;
        file.sourcePath = input;
        file.folder = folders.front();
        file.fileName = std::filesystem::path(input).filename().string();
        std::string error;
        hr = device->SendFile(file, nullptr, &error);
        if (QYFailed(hr)) {
            info->SetErrorMessage(QYToUtf16(error).c_str());
            return hr;
        }
        info->SetOutputFileName(QYToUtf16(file.fileName).c_str());
        Report(progress, 100);
        return S_OK;
    }

private:
    bool Wait()
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(Setting("DELAY_MS", "0").c_str()));
        while (std::chrono::steady_clock::now() < until) {
            if (m_cancel)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !m_cancel;
    }
    static void Report(IQYProgress* progress, std::uint32_t total)
    {
        if (!progress)
            return;
        progress->Begin(total);
        if (total)
            progress->Progress(total / 2);
        progress->End();
    }

    std::mutex m_job;
    std::atomic<bool> m_cancel{false};
};

const SQYServerClass kClasses[] = {
    {&kClassId, "Fake sync handler " FAKE_LETTER, "Fake.SyncHandler" FAKE_LETTER ".1", "Fake.SyncHandler" FAKE_LETTER,
     "Free", true, &CFakeHandler::CreateInstance},
};

} // namespace

QY_SERVER_EXPORTS(kClasses)
