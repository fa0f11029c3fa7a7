// Players reached through MTP (libmtp). A device is opened only for a moment (to read its names,
// its folders, or to send one file) and released again, so the program and its plug-ins can each
// reach it in turn; every libmtp call of the process goes through one lock.
#pragma once

#include <libmtp.h>

#include "Plugins/Devices/Device.h"

class CMtpDevice final : public IDevice {
public:
    CMtpDevice(const LIBMTP_raw_device_t& raw, std::string name, std::string manufacturer, std::string serial);

    std::string GetName() const override { return m_name; }
    std::string GetManufacturer() const override { return m_manufacturer; }
    std::string GetCanonicalName() const override;
    // The raw device is still on its bus.
    bool IsPresent() const override;
    // The top-level folders of the first storage.
    std::vector<std::string> GetFolders() override;
    // Into the top-level folder of that name on the first storage; as a track (with its metadata)
    // when `file.isTrack`, else as a plain file. Progress in bytes as libmtp reports it.
    HRESULT SendFile(const SDeviceSendFile& file, IDeviceSendProgress* progress, std::string* error) override;

private:
    LIBMTP_raw_device_t m_raw;
    std::string m_name;
    std::string m_manufacturer;
    std::string m_serial;
};

// The MTP devices connected now. Names of a device already seen are remembered while it stays on
// its bus, so polling opens only new devices. Without any device this takes well under a millisecond.
std::vector<std::shared_ptr<IDevice>> EnumerateMtpDevices();
// The libmtp file type for a file name's extension (LIBMTP_FILETYPE_UNKNOWN when none fits).
LIBMTP_filetype_t MtpFileTypeOf(const std::string& fileName);
