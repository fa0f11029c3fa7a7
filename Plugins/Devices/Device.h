// Portable devices as the program and its plug-ins see them: a player reached through MTP
// (MtpDevice.h), or, for tests, a folder that stands in for one (FolderDevice.h). Both answer the
// same interface: names, presence, the top-level folders, and sending a file with progress.
//
// EnumerateDevices() lists the devices present now: the folder devices named by the environment
// variable QUILLET_FOLDER_DEVICES (see FolderDevice.h), then the MTP devices. A device object may
// outlive its presence: IsPresent() then says false and SendFile answers QY_E_DEVICE_ABSENT.
// Objects are safe to use from any thread; one SendFile runs at a time per device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Plugins/Contract/QYResult.h"

// What a device shows of a file (MTP track fields); empty fields are left out.
struct SDeviceMetadata {
    std::string title;
    std::string artist;
    std::string album;
    std::string genre;
    std::string year;
    std::uint32_t track = 0;
    std::uint32_t bitrate = 0;
    std::uint32_t durationMs = 0;
};

// One file to send: `sourcePath` goes into the top-level folder `folder` as `fileName`.
struct SDeviceSendFile {
    std::string sourcePath;
    std::string folder;
    std::string fileName;
    bool isTrack = false; // audio or video with metadata (MTP sends it as a track)
    SDeviceMetadata metadata;
};

// Called during SendFile from the sending thread; answering false stops the send (E_ABORT).
class IDeviceSendProgress {
public:
    virtual bool OnSendProgress(std::uint64_t done, std::uint64_t total) = 0;

protected:
    ~IDeviceSendProgress() = default;
};

class IDevice {
public:
    virtual ~IDevice() = default;

    // The name the device reports (the friendly name, else the model), e.g. "Creative Zen Vision".
    virtual std::string GetName() const = 0;
    virtual std::string GetManufacturer() const = 0;
    // A name that tells this device from every other one, stable while it stays connected
    // ("mtp:<bus>:<device>:<serial>", "folder:<path>").
    virtual std::string GetCanonicalName() const = 0;
    virtual bool IsPresent() const = 0;
    // The names of the top-level folders, in the device's order (empty when absent).
    virtual std::vector<std::string> GetFolders() = 0;
    // Sends the file. S_OK; QY_E_DEVICE_ABSENT when the device is gone; QY_E_NO_FOLDER when the
    // folder does not exist or is no folder; E_ABORT when the progress asked to stop; another failure
    // for an error of the file or the device. `error` tells why for every failure but the first and
    // the stop.
    virtual HRESULT SendFile(const SDeviceSendFile& file, IDeviceSendProgress* progress, std::string* error) = 0;
};

// The devices present now: folder devices first (QUILLET_FOLDER_DEVICES), then MTP devices.
std::vector<std::shared_ptr<IDevice>> EnumerateDevices();
