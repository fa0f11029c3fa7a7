// Where the device-sync manager and its tasks get their plug-ins and devices from: in the program the
// component loader (Plugins/Contract/ComponentLoader.h) and the device layer; in tests, fakes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Plugins/Contract/SyncContract.h"

using ISyncHandlerRef = CQYPtr<IQYSyncHandler>;

class ISyncPluginSource {
public:
    virtual ~ISyncPluginSource() = default;
    // The classes of the device-sync handler category, in registration order.
    virtual std::vector<QYGUID> GetHandlerClasses() = 0;
    // Creates an object of the class and asks it for `iid` (handlers and the two information classes).
    virtual HRESULT CreateObject(const QYGUID& clsid, const QYGUID& iid, void** object) = 0;
};

// The program's plug-ins: the process-wide component loader.
ISyncPluginSource& GetProgramPluginSource();

// The devices the program can see besides those its plug-ins name.
class ISyncDeviceSource {
public:
    struct SDevice {
        std::string name;
        std::string manufacturer;
    };
    virtual ~ISyncDeviceSource() = default;
    // The devices connected now.
    virtual std::vector<SDevice> GetDevices() = 0;
    // Calls `arrived` with a device's name whenever one is connected, on a thread of the source's,
    // until StopWatching (which returns once no call runs any more).
    virtual void StartWatching(std::function<void(const std::string& name)> arrived) = 0;
    virtual void StopWatching() = 0;
};

// The program's devices: the device layer's portable players.
ISyncDeviceSource& GetProgramDeviceSource();
