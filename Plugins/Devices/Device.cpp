/*
 * Joins both device sources into one list: folder devices are filtered by presence here, while MTP
 * devices are taken as their enumeration returns them.
 */
#include "Plugins/Devices/Device.h"

#include "Plugins/Devices/FolderDevice.h"
#include "Plugins/Devices/MtpDevice.h"

std::vector<std::shared_ptr<IDevice>> EnumerateDevices()
{
    std::vector<std::shared_ptr<IDevice>> devices;
    for (auto& device : GetConfiguredFolderDevices())
        if (device->IsPresent())
            devices.push_back(std::move(device));
    for (auto& device : EnumerateMtpDevices())
        devices.push_back(std::move(device));
    return devices;
}
