/*
 * Polls the device list on its own thread and turns the difference between two passes into
 * callbacks. Run alternates Pass with a timed wait until Stop sets m_stop and wakes it. m_lock
 * guards the stop flag and the map of present devices, which other threads read through
 * GetPresentDevices.
 */
#include "Plugins/Devices/DeviceWatcher.h"

CDeviceWatcher::CDeviceWatcher(ArrivalCallback onArrival, RemovalCallback onRemoval, std::chrono::milliseconds interval,
                               Lister lister)
    : m_onArrival(std::move(onArrival)), m_onRemoval(std::move(onRemoval)), m_interval(interval),
      m_lister(std::move(lister))
{
}

CDeviceWatcher::~CDeviceWatcher() { Stop(); }

void CDeviceWatcher::Start()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_thread.joinable())
        return;
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
}

void CDeviceWatcher::Stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

std::vector<std::shared_ptr<IDevice>> CDeviceWatcher::GetPresentDevices() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::shared_ptr<IDevice>> devices;
    for (const auto& [name, device] : m_present)
        devices.push_back(device);
    return devices;
}

void CDeviceWatcher::Run()
{
    for (;;) {
        Pass();
        std::unique_lock<std::mutex> lock(m_lock);
        // The predicate is tested before sleeping, so a Stop that came during the pass ends the
        // loop at once although its notification found nobody waiting.
        if (m_wake.wait_for(lock, m_interval, [this] { return m_stop; }))
            return;
    }
}

void CDeviceWatcher::Pass()
{
    std::map<std::string, std::shared_ptr<IDevice>> now;
    // When two devices report the same canonical name, emplace keeps the first one.
    for (auto& device : m_lister())
        if (device)
            now.emplace(device->GetCanonicalName(), device);
    std::vector<std::shared_ptr<IDevice>> arrived;
    std::vector<std::string> removed;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& [name, device] : now)
            if (!m_present.count(name))
                arrived.push_back(device);
        for (const auto& [name, device] : m_present)
            if (!now.count(name))
                removed.push_back(name);
        m_present = now;
    }
    // Callbacks run after m_lock is released, so they can call GetPresentDevices without deadlock,
    // and they already see the new state.
    for (const std::string& name : removed)
        if (m_onRemoval)
            m_onRemoval(name);
    for (const auto& device : arrived)
        if (m_onArrival)
            m_onArrival(device);
}
