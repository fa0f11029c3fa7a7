// A thread that watches devices come and go: every interval it lists the devices present
// (EnumerateDevices, or the lister given) and calls `onArrival` for each canonical name it had not
// seen before and `onRemoval` for each one that is gone. The devices present when Start runs count
// as arrivals too. Callbacks run on the watcher's thread, one at a time; they must not call Stop.
//
// Host use: the manager starts one watcher at start-up, and on arrival looks up the device's name
// in its plug-in map and queues the tasks waiting for it. Stop (or the destructor) ends the thread
// within one interval.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Plugins/Devices/Device.h"

class CDeviceWatcher {
public:
    using Lister = std::function<std::vector<std::shared_ptr<IDevice>>()>;
    using ArrivalCallback = std::function<void(const std::shared_ptr<IDevice>&)>;
    using RemovalCallback = std::function<void(const std::string& canonicalName)>;

    CDeviceWatcher(ArrivalCallback onArrival, RemovalCallback onRemoval,
                   std::chrono::milliseconds interval = std::chrono::milliseconds(1000),
                   Lister lister = &EnumerateDevices);
    ~CDeviceWatcher();
    CDeviceWatcher(const CDeviceWatcher&) = delete;
    CDeviceWatcher& operator=(const CDeviceWatcher&) = delete;

    // Starts the thread (nothing when it runs already).
    void Start();
    // Ends the thread and waits for it.
    void Stop();
    // The devices present at the last pass.
    std::vector<std::shared_ptr<IDevice>> GetPresentDevices() const;

private:
    void Run();
    void Pass();

    ArrivalCallback m_onArrival;
    RemovalCallback m_onRemoval;
    std::chrono::milliseconds m_interval;
    Lister m_lister;
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::map<std::string, std::shared_ptr<IDevice>> m_present;
};
