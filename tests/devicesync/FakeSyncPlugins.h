// Fake device-sync plug-ins for the host's tests: handlers that follow a script (their device, the
// results of each call, the progress they report, where a copy lands), a plug-in source that hands
// them out by class together with the real information objects, a device source whose arrivals the
// test makes, and a main window that records the tasks' events.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Plugins/Contract/QYText.h"
#include "Plugins/QYSync/InfoObjects.h"
#include "core/MainWindow.h"
#include "devicesync/DeviceSyncTask.h"
#include "devicesync/SyncPlugins.h"
#include "support/TestEnvironment.h"

namespace quillet::test {

// What a fake handler does.
struct FakeHandlerScript {
    std::string deviceName = "Fake Player";
    std::string manufacturer = "Fake Works";
    // Returned after the call is counted, so a failed start still shows in initializes.
    HRESULT initialize = S_OK;
    HRESULT transcode = S_OK;
    std::string transcodeError; // put into the info's error message when the transcode fails
    bool convert = false;       // the transcode writes "<input>.conv" and names it as its output
    // Counts only when the device folder exists; an absent folder is answered first.
    HRESULT synchronize = S_OK;
    std::string syncError;
    std::string deviceFolder;   // a successful copy lands here; absent folder: QY_E_DEVICE_ABSENT
    std::vector<uint32_t> progress = {0, 50, 100}; // Begin(progress[0] == 0 ? 0 : last), Progress(...)
    HRESULT cancel = S_OK;

    // The counters live in the script and not in the handler, so a test can still read them after
    // the handler has deleted itself. They are atomic so that a handler may run on another thread
    // than the test reading them.
    std::atomic<int> initializes{0}, uninitializes{0}, transcodes{0}, synchronizes{0}, cancels{0};
};

// Reads its script anew in each call, so a test can change a result or the device folder between
// two calls. Its life is governed by the reference count alone: the private destructor rules out
// stack objects and a delete from outside.
class FakeHandler final : public IQYSyncHandler {
public:
    explicit FakeHandler(std::shared_ptr<FakeHandlerScript> script) : m_script(std::move(script)) {}

    // A successful query adds a reference that the caller must release. An unknown interface sets
    // the pointer to null, and a null pointer argument is refused before anything is written.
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
    std::uint32_t AddRef() override { return ++m_refs; }
    std::uint32_t Release() override
    {
        // The new count is kept in a local because the member is gone once the object has deleted
        // itself. The atomic decrement lets just one caller see zero.
        const std::uint32_t left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT Initialize() override
    {
        ++m_script->initializes;
        return m_script->initialize;
    }
    HRESULT Uninitialize() override
    {
        ++m_script->uninitializes;
        return S_OK;
    }
    // Progress is reported before the result is decided, so a failing transcode still gives its
    // full set of progress calls. Without convert the output name is the input name and no file is
    // written.
    HRESULT Transcode(IQYTranscodeInfo* info, IQYProgress* progress) override
    {
        ++m_script->transcodes;
        Report(progress);
        std::string input;
        QYGetTextUtf8([&](char16_t* b, std::int32_t n) { return info->GetInputFileName(b, n); }, input);
        if (QYFailed(m_script->transcode)) {
            info->SetErrorMessage(QYToUtf16(m_script->transcodeError).c_str());
            return m_script->transcode;
        }
        std::string output = input;
        if (m_script->convert) {
            output = input + ".conv";
            // Overwriting lets the same input be converted twice; without it copy_file would throw
            // on the existing file.
            std::filesystem::copy_file(input, output, std::filesystem::copy_options::overwrite_existing);
        }
        return info->SetOutputFileName(QYToUtf16(output).c_str());
    }
    // The device check comes before the progress report, so an absent device produces no progress
    // at all, while a copy that fails by script reports all of it first.
    HRESULT Synchronize(IQYSyncInfo* info, IQYProgress* progress) override
    {
        ++m_script->synchronizes;
        if (m_script->deviceFolder.empty() || !std::filesystem::is_directory(m_script->deviceFolder))
            return QY_E_DEVICE_ABSENT;
        Report(progress);
        if (QYFailed(m_script->synchronize)) {
            info->SetErrorMessage(QYToUtf16(m_script->syncError).c_str());
            return m_script->synchronize;
        }
        std::string input;
        QYGetTextUtf8([&](char16_t* b, std::int32_t n) { return info->GetInputFileName(b, n); }, input);
        // Only the last part of the input path is kept, so ".../Music/episode.mp3.conv" lands as
        // "episode.mp3.conv" directly in the device folder.
        const std::filesystem::path target =
            std::filesystem::path(m_script->deviceFolder) / std::filesystem::path(input).filename();
        std::filesystem::copy_file(input, target, std::filesystem::copy_options::overwrite_existing);
        // The output is the bare file name, without the device folder.
        return info->SetOutputFileName(QYToUtf16(target.filename().string()).c_str());
    }
    HRESULT GetDeviceName(char16_t* buffer, std::int32_t n) override
    {
        return QYCopyToBuffer(QYToUtf16(m_script->deviceName), buffer, n);
    }
    HRESULT GetManufacturer(char16_t* buffer, std::int32_t n) override
    {
        return QYCopyToBuffer(QYToUtf16(m_script->manufacturer), buffer, n);
    }
    // Succeeds with a null object: the handler uses the info passed to Transcode and keeps none of
    // its own. GetSyncInfo does the same.
    HRESULT GetTranscodeInfo(IQYTranscodeInfo** info) override
    {
        if (info)
            *info = nullptr;
        return S_OK;
    }
    HRESULT GetSyncInfo(IQYSyncInfo** info) override
    {
        if (info)
            *info = nullptr;
        return S_OK;
    }
    // Counts the request and gives the scripted answer; it does not interrupt a Transcode or
    // Synchronize in progress.
    HRESULT Cancel() override
    {
        ++m_script->cancels;
        return m_script->cancel;
    }
    HRESULT Reserved() override { return S_OK; }

private:
    ~FakeHandler() = default;
    // The last value serves as the total and the first is not reported. The default {0, 50, 100}
    // gives Begin(100), Progress(50), Progress(100) and End, four calls in all.
    void Report(IQYProgress* progress)
    {
        // An empty list has no last value to read, so it reports nothing, not even Begin and End.
        if (!progress || m_script->progress.empty())
            return;
        progress->Begin(m_script->progress.back());
        for (size_t i = 1; i < m_script->progress.size(); ++i)
            progress->Progress(m_script->progress[i]);
        progress->End();
    }

    std::shared_ptr<FakeHandlerScript> m_script;
    // Starts at zero, so whoever creates a handler must add a reference before any Release.
    std::atomic<std::uint32_t> m_refs{0};
};

// Only the first field varies with n, so different numbers give different classes: FakeClass(1)
// begins with 0xFA4E0001.
inline QYGUID FakeClass(std::uint32_t n) { return QYGUID{0xFA4E0000u + n, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}}; }

// Handler classes in registration order; the information classes are QYSync's own objects.
class FakePluginSource : public ISyncPluginSource {
public:
    // Returns the script in use, so a caller can pass none and adjust the default one afterwards.
    // Adding a known class again keeps its place in the order; handlers made earlier go on with
    // their old script.
    std::shared_ptr<FakeHandlerScript> Add(const QYGUID& clsid, std::shared_ptr<FakeHandlerScript> script = nullptr)
    {
        if (!script)
            script = std::make_shared<FakeHandlerScript>();
        std::lock_guard guard(m_lock);
        for (auto& [known, kept] : m_classes)
            if (known == clsid) {
                kept = script; // the class's module now makes this handler
                return script;
            }
        m_classes.emplace_back(clsid, script);
        return script;
    }
    // A registered class whose creation fails with `hr`.
    void AddBroken(const QYGUID& clsid, HRESULT hr)
    {
        std::lock_guard guard(m_lock);
        m_broken[QYGuidToString(clsid)] = hr;
        // The null script keeps the class in the list from GetHandlerClasses, so it looks
        // registered until someone tries to create it.
        m_classes.emplace_back(clsid, nullptr);
    }

    std::vector<QYGUID> GetHandlerClasses() override
    {
        std::lock_guard guard(m_lock);
        std::vector<QYGUID> classes;
        for (auto& [clsid, script] : m_classes)
            classes.push_back(clsid);
        return classes;
    }
    // The two information classes are answered first with real objects. After them a broken class
    // returns its stored code, a scripted one gets a new handler, and an unknown class is reported
    // as not registered.
    HRESULT CreateObject(const QYGUID& clsid, const QYGUID& iid, void** object) override
    {
        if (clsid == CLSID_QYTranscodeInfo)
            return CQYTranscodeInfo::CreateInstance(iid, object);
        if (clsid == CLSID_QYSyncInfo)
            return CQYSyncInfo::CreateInstance(iid, object);
        std::lock_guard guard(m_lock);
        auto broken = m_broken.find(QYGuidToString(clsid));
        if (broken != m_broken.end())
            return broken->second;
        for (auto& [known, script] : m_classes)
            if (known == clsid && script) {
                auto* handler = new FakeHandler(script);
                // A reference is held during the query. On success the count goes 0, 1, 2 and back
                // to 1, which is the caller's; if the interface is refused it goes 0, 1, 0 and the
                // Release deletes the handler.
                handler->AddRef();
                const HRESULT hr = handler->QueryInterface(iid, object);
                handler->Release();
                return hr;
            }
        return REGDB_E_CLASSNOTREG;
    }

private:
    std::mutex m_lock;
    // A vector, since GetHandlerClasses has to return the classes in the order they were added.
    std::vector<std::pair<QYGUID, std::shared_ptr<FakeHandlerScript>>> m_classes;
    std::map<std::string, HRESULT> m_broken;
};

// Devices the test plugs in: Arrive calls the manager's arrival handler on the calling thread.
class FakeDeviceSource : public ISyncDeviceSource {
public:
    std::vector<SDevice> GetDevices() override
    {
        std::lock_guard guard(m_lock);
        return m_present;
    }
    // Keeps the handler for later arrivals only; devices already present are not announced and
    // have to be read with GetDevices.
    void StartWatching(std::function<void(const std::string&)> arrived) override
    {
        std::lock_guard guard(m_lock);
        m_arrived = std::move(arrived);
    }
    void StopWatching() override
    {
        std::lock_guard guard(m_lock);
        m_arrived = nullptr;
        ++stops;
    }
    // The device is listed before the handler runs, so a handler that calls GetDevices finds it.
    // The handler is copied under the lock and called after it is released, because GetDevices
    // takes the same mutex and would otherwise deadlock. With no handler set, the device is just
    // listed.
    void Arrive(const std::string& name, const std::string& manufacturer = "Maker")
    {
        std::function<void(const std::string&)> arrived;
        {
            std::lock_guard guard(m_lock);
            m_present.push_back({name, manufacturer});
            arrived = m_arrived;
        }
        if (arrived)
            arrived(name);
    }
    int stops = 0;

private:
    std::mutex m_lock;
    std::vector<SDevice> m_present;
    std::function<void(const std::string&)> m_arrived;
};

// The main window: records the tasks' events (message, code, task) in order; any send is counted.
class SyncEventRecorder : public IMainWindowSink {
public:
    struct Event {
        unsigned message;
        unsigned code;
        const void* task;
        bool operator==(const Event&) const = default;
    };
    // Messages other than the two task events are accepted and dropped. For those two, wParam
    // carries the event code and lParam the task's address.
    bool Post(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_QLT_TRANSCODE_EVENT && message != WM_QLT_SYNC_EVENT)
            return true;
        std::lock_guard guard(m_lock);
        m_events.push_back({message, static_cast<unsigned>(wParam), reinterpret_cast<const void*>(lParam)});
        m_signal.notify_all();
        return true;
    }
    // Counts just the two task messages and records nothing, so a sent event does not show up in
    // Codes or Count.
    LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_QLT_TRANSCODE_EVENT || message == WM_QLT_SYNC_EVENT)
            ++sends;
        return 0;
    }
    // The address is compared and not followed, so the events of a destroyed task can still be
    // asked for.
    std::vector<unsigned> Codes(const void* task) const
    {
        std::lock_guard guard(m_lock);
        std::vector<unsigned> codes;
        for (const Event& e : m_events)
            if (e.task == task)
                codes.push_back(e.code);
        return codes;
    }
    // A null task counts the code over all tasks.
    int Count(unsigned code, const void* task = nullptr) const
    {
        std::lock_guard guard(m_lock);
        return static_cast<int>(std::count_if(m_events.begin(), m_events.end(), [&](const Event& e) {
            return e.code == code && (!task || e.task == task);
        }));
    }
    // Searches everything recorded since the last Clear, so an event posted before the call
    // satisfies it at once. Returns false when the time runs out.
    bool WaitFor(unsigned code, const void* task, int seconds = 30)
    {
        std::unique_lock guard(m_lock);
        return m_signal.wait_for(guard, Scaled(std::chrono::seconds(seconds)), [&] {
            return std::any_of(m_events.begin(), m_events.end(),
                               [&](const Event& e) { return e.code == code && e.task == task; });
        });
    }
    // Leaves sends alone, so a test that clears between cases can still check the total at its
    // end.
    void Clear()
    {
        std::lock_guard guard(m_lock);
        m_events.clear();
    }
    std::atomic<int> sends{0};

private:
    mutable std::mutex m_lock;
    std::condition_variable m_signal;
    std::vector<Event> m_events;
};

inline void WriteFile(const std::string& path, const std::string& bytes = "media bytes")
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before the function returns. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace quillet::test
