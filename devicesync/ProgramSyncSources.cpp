// The program's own plug-in and device sources: the component loader over the program's plug-in
// folder, and the device layer (MTP players and the configured folder devices) with its watcher.
#include <memory>
#include <mutex>

#include "Plugins/Contract/ComponentLoader.h"
#include "Plugins/Devices/Device.h"
#include "Plugins/Devices/DeviceWatcher.h"
#include "devicesync/SyncPlugins.h"

namespace {

// Holds no state: both calls go straight to the process-wide loader, so the plug-in classes listed
// are those the loader knows at the time of the call.
class CProgramPluginSource : public ISyncPluginSource {
public:
    std::vector<QYGUID> GetHandlerClasses() override
    {
        return CComponentLoader::Instance().GetClassesOfCategory(DeviceSyncHandlerCategory);
    }
    HRESULT CreateObject(const QYGUID& clsid, const QYGUID& iid, void** object) override
    {
        return CComponentLoader::Instance().CreateInstance(clsid, iid, object);
    }
};

class CProgramDeviceSource : public ISyncDeviceSource {
public:
    std::vector<SDevice> GetDevices() override
    {
        std::vector<SDevice> devices;
        // Only the two strings are copied out, so the result stays usable after the device objects
        // of this enumeration are gone.
        for (const std::shared_ptr<IDevice>& device : EnumerateDevices())
            devices.push_back({device->GetName(), device->GetManufacturer()});
        return devices;
    }
    void StartWatching(std::function<void(const std::string&)> arrived) override
    {
        std::lock_guard guard(m_lock);
        // A second start while a watcher exists returns early: the first callback stays in use and
        // the new one is dropped.
        if (m_watcher)
            return;
        m_watcher = std::make_unique<CDeviceWatcher>(
            [arrived = std::move(arrived)](const std::shared_ptr<IDevice>& device) {
                if (device)
                    arrived(device->GetName());
            },
            [](const std::string&) {});
        m_watcher->Start();
    }
    void StopWatching() override
    {
        // The watcher is moved out under the lock but stopped after the lock is released. Stopping
        // has to wait for running callbacks, and one that called back into this object would
        // otherwise block on m_lock. A second stop finds a null pointer and does nothing.
        std::unique_ptr<CDeviceWatcher> watcher;
        {
            std::lock_guard guard(m_lock);
            watcher = std::move(m_watcher);
        }
        if (watcher)
            watcher->Stop();
    }

private:
    std::mutex m_lock;
    std::unique_ptr<CDeviceWatcher> m_watcher;
};

} // namespace

ISyncPluginSource& GetProgramPluginSource()
{
    // Built on the first call, which C++ makes thread-safe; each caller gets the same object.
    static CProgramPluginSource source;
    return source;
}

ISyncDeviceSource& GetProgramDeviceSource()
{
    static CProgramDeviceSource source;
    return source;
}
