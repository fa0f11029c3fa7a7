// A device backed by a folder, for tests and for a player mounted as a folder: its top-level
// sub-folders are the device's folders, sending copies the file into one of them.
//
// QUILLET_FOLDER_DEVICES lists such devices, separated by ';' (or new lines), each
//   Name=/path/to/root            or            Name|Manufacturer=/path/to/root
// A device is present while its root folder exists, so creating or removing the folder stands for
// plugging or unplugging the player.
#pragma once

#include <mutex>

#include "Plugins/Devices/Device.h"

// The environment variable that lists the folder devices (the format above).
inline constexpr const char* FOLDER_DEVICES_VARIABLE = "QUILLET_FOLDER_DEVICES";

class CFolderDevice final : public IDevice {
public:
    CFolderDevice(std::string name, std::string manufacturer, std::string root);

    std::string GetName() const override { return m_name; }
    std::string GetManufacturer() const override { return m_manufacturer; }
    std::string GetCanonicalName() const override { return "folder:" + m_root; }
    bool IsPresent() const override;
    std::vector<std::string> GetFolders() override;
    // Copies through "<name>.part" beside the target and renames it over the target at the end; a
    // stopped or failed copy leaves nothing behind. Progress in bytes, every 256 KiB and at the end.
    HRESULT SendFile(const SDeviceSendFile& file, IDeviceSendProgress* progress, std::string* error) override;

    const std::string& GetRoot() const { return m_root; }

private:
    std::string m_name;
    std::string m_manufacturer;
    std::string m_root;
    std::mutex m_sendLock;
};

// The folder devices that QUILLET_FOLDER_DEVICES names, present or not.
std::vector<std::shared_ptr<CFolderDevice>> GetConfiguredFolderDevices();
