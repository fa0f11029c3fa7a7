/*
 * Reaches MTP players through libmtp: finds them on the USB buses, reads their names and top-level
 * folders, and sends files to them. EnumerateMtpDevices builds CMtpDevice objects that hold a copy
 * of the raw bus entry, not an open session, so GetFolders and SendFile each open the device, do
 * their work and release it. These methods take MtpLock first and hold it to the end; the helpers
 * in the unnamed namespace take no lock themselves and rely on that. The key from KeyOf ties a
 * stored entry to what is on the bus now.
 */
#include "Plugins/Devices/MtpDevice.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace {

// The mutex is not recursive: code that already holds it must not call a method that locks it
// again, such as IsPresent from within SendFile.
std::mutex& MtpLock()
{
    static std::mutex lock;
    return lock;
}

// Under MtpLock.
void InitMtp()
{
    // A plain flag is enough because the caller holds MtpLock.
    static bool initialised = false;
    if (!initialised) {
        LIBMTP_Init();
        initialised = true;
    }
}

// Takes over a string that libmtp allocated: copies it and frees the original, so the caller must
// not use the pointer afterwards. Null gives an empty string.
std::string TakeString(char* text)
{
    std::string value = text ? text : "";
    std::free(text);
    return value;
}

// The libmtp destroy functions release these fields with free, hence strdup. Empty text becomes
// null, which leaves the tag unset instead of blank.
char* Duplicate(const std::string& text) { return text.empty() ? nullptr : ::strdup(text.c_str()); }

using RawKey = std::tuple<std::uint32_t, std::uint8_t, std::uint16_t, std::uint16_t>;

// The vendor and product ids tell apart two models that get the same bus and device number one
// after the other.
RawKey KeyOf(const LIBMTP_raw_device_t& raw)
{
    return {raw.bus_location, raw.devnum, raw.device_entry.vendor_id, raw.device_entry.product_id};
}

// Under MtpLock: the raw devices on the buses now.
std::vector<LIBMTP_raw_device_t> DetectRaw()
{
    InitMtp();
    LIBMTP_raw_device_t* list = nullptr;
    int count = 0;
    std::vector<LIBMTP_raw_device_t> found;
    // Finding no device is also reported as an error code, so that case ends in an empty vector
    // too.
    if (LIBMTP_Detect_Raw_Devices(&list, &count) == LIBMTP_ERROR_NONE && list)
        found.assign(list, list + count);
    std::free(list);
    return found;
}

// Joins the texts on the device's error stack with "; " and clears the stack, so a later call
// returns only what was raised since.
std::string ErrorText(LIBMTP_mtpdevice_t* device)
{
    std::string text;
    for (LIBMTP_error_t* e = LIBMTP_Get_Errorstack(device); e; e = e->next)
        if (e->error_text)
            text += (text.empty() ? "" : "; ") + std::string(e->error_text);
    LIBMTP_Clear_Errorstack(device);
    return text;
}

// The top-level folder of that name on the storage, or 0.
std::uint32_t FindTopFolder(LIBMTP_mtpdevice_t* device, std::uint32_t storage, const std::string& name,
                            std::vector<std::string>* names)
{
    std::uint32_t id = 0;
    LIBMTP_folder_t* folders = LIBMTP_Get_Folder_List_For_Storage(device, storage);
    // Follows only the sibling links and not the children, which keeps the search at the top
    // level. The first match wins, but the walk goes on so that `names` receives the whole list.
    for (LIBMTP_folder_t* f = folders; f; f = f->sibling) {
        std::string folderName = f->name ? f->name : "";
        if (names)
            names->push_back(folderName);
        if (!id && folderName == name)
            id = f->folder_id;
    }
    if (folders)
        LIBMTP_destroy_folder_t(folders);
    return id;
}

// `data` is the last argument of the send call, here the IDeviceSendProgress pointer. A nonzero
// result makes libmtp cancel the transfer; without a progress object it runs to its end.
int SendProgress(std::uint64_t const sent, std::uint64_t const total, void const* data)
{
    auto* progress = static_cast<IDeviceSendProgress*>(const_cast<void*>(data));
    return progress && !progress->OnSendProgress(sent, total) ? 1 : 0;
}

} // namespace

CMtpDevice::CMtpDevice(const LIBMTP_raw_device_t& raw, std::string name, std::string manufacturer, std::string serial)
    : m_raw(raw), m_name(std::move(name)), m_manufacturer(std::move(manufacturer)), m_serial(std::move(serial))
{
}

std::string CMtpDevice::GetCanonicalName() const
{
    return "mtp:" + std::to_string(m_raw.bus_location) + ":" + std::to_string(m_raw.devnum) + ":" + m_serial;
}

// Detects anew on each call and compares keys without opening the device. A player plugged in
// again under another device number no longer matches this object.
bool CMtpDevice::IsPresent() const
{
    std::lock_guard<std::mutex> guard(MtpLock());
    for (const LIBMTP_raw_device_t& raw : DetectRaw())
        if (KeyOf(raw) == KeyOf(m_raw))
            return true;
    return false;
}

std::vector<std::string> CMtpDevice::GetFolders()
{
    std::vector<std::string> names;
    std::lock_guard<std::mutex> guard(MtpLock());
    InitMtp();
    // libmtp takes a non-const pointer, so it works on a copy and m_raw stays as it was at
    // enumeration.
    LIBMTP_raw_device_t raw = m_raw;
    LIBMTP_mtpdevice_t* device = LIBMTP_Open_Raw_Device_Uncached(&raw);
    if (!device)
        return names;
    // The empty name passed here finds nothing of use; only the collected names count. A device
    // that cannot be opened or has no storage gives an empty list.
    if (LIBMTP_Get_Storage(device, LIBMTP_STORAGE_SORTBY_NOTSORTED) == 0 && device->storage)
        FindTopFolder(device, device->storage->id, {}, &names);
    LIBMTP_Release_Device(device);
    return names;
}

HRESULT CMtpDevice::SendFile(const SDeviceSendFile& file, IDeviceSendProgress* progress, std::string* error)
{
    std::lock_guard<std::mutex> guard(MtpLock());
    InitMtp();
    LIBMTP_raw_device_t raw = m_raw;
    LIBMTP_mtpdevice_t* device = LIBMTP_Open_Raw_Device_Uncached(&raw);
    if (!device)
        return QY_E_DEVICE_ABSENT;
    // From here on failures are kept in `hr` instead of returned at once, so that every path
    // reaches LIBMTP_Release_Device at the end.
    HRESULT hr = S_OK;
    struct stat st {};
    if (::stat(file.sourcePath.c_str(), &st) != 0) {
        // errno is read before the message is built, since the string work could overwrite it.
        hr = QYResultFromErrno(errno);
        if (error)
            *error = "Cannot open [" + file.sourcePath + "]";
    } else if (LIBMTP_Get_Storage(device, LIBMTP_STORAGE_SORTBY_NOTSORTED) != 0 || !device->storage) {
        hr = E_FAIL;
        if (error)
            *error = "The device has no storage.";
    }
    std::uint32_t folder = 0;
    if (QYSucceeded(hr)) {
        folder = FindTopFolder(device, device->storage->id, file.folder, nullptr);
        if (!folder) {
            hr = QY_E_NO_FOLDER;
            if (error)
                *error = "The device has no folder [" + file.folder + "].";
        }
    }
    if (QYSucceeded(hr)) {
        int result;
        if (file.isTrack) {
            LIBMTP_track_t* track = LIBMTP_new_track_t();
            track->filename = Duplicate(file.fileName);
            track->filesize = static_cast<std::uint64_t>(st.st_size);
            track->filetype = MtpFileTypeOf(file.fileName);
            track->parent_id = folder;
            track->storage_id = device->storage->id;
            track->title = Duplicate(file.metadata.title);
            track->artist = Duplicate(file.metadata.artist);
            track->album = Duplicate(file.metadata.album);
            track->genre = Duplicate(file.metadata.genre);
            track->date = Duplicate(file.metadata.year);
            track->tracknumber = static_cast<std::uint16_t>(file.metadata.track);
            track->bitrate = file.metadata.bitrate;
            track->duration = file.metadata.durationMs;
            result = LIBMTP_Send_Track_From_File(device, file.sourcePath.c_str(), track, SendProgress, progress);
            LIBMTP_destroy_track_t(track);
        } else {
            LIBMTP_file_t* data = LIBMTP_new_file_t();
            data->filename = Duplicate(file.fileName);
            data->filesize = static_cast<std::uint64_t>(st.st_size);
            data->filetype = MtpFileTypeOf(file.fileName);
            data->parent_id = folder;
            data->storage_id = device->storage->id;
            result = LIBMTP_Send_File_From_File(device, file.sourcePath.c_str(), data, SendProgress, progress);
            LIBMTP_destroy_file_t(data);
        }
        if (result != 0) {
            std::string text = ErrorText(device);
            // libmtp reports a stopped transfer like any other error, so the text has to tell them
            // apart; "ancel" matches both "Cancel" and "cancel".
            hr = text.find("ancel") != std::string::npos ? E_ABORT : E_FAIL;
            if (error)
                *error = text;
        }
    }
    LIBMTP_Release_Device(device);
    return hr;
}

std::vector<std::shared_ptr<IDevice>> EnumerateMtpDevices()
{
    struct SNames {
        std::string name, manufacturer, serial;
    };
    // Shared by all calls, so it is read and replaced only under MtpLock.
    static std::map<RawKey, SNames> known;
    std::vector<std::shared_ptr<IDevice>> devices;
    std::lock_guard<std::mutex> guard(MtpLock());
    std::vector<LIBMTP_raw_device_t> raws = DetectRaw();
    std::map<RawKey, SNames> seen;
    for (LIBMTP_raw_device_t& raw : raws) {
        RawKey key = KeyOf(raw);
        auto it = known.find(key);
        SNames names;
        if (it != known.end()) {
            names = it->second;
        } else {
            LIBMTP_mtpdevice_t* device = LIBMTP_Open_Raw_Device_Uncached(&raw);
            // A device that does not open is left out of `seen` as well, so the next call tries it
            // again.
            if (!device)
                continue;
            names.name = TakeString(LIBMTP_Get_Friendlyname(device));
            if (names.name.empty())
                names.name = TakeString(LIBMTP_Get_Modelname(device));
            names.manufacturer = TakeString(LIBMTP_Get_Manufacturername(device));
            names.serial = TakeString(LIBMTP_Get_Serialnumber(device));
            LIBMTP_Release_Device(device);
        }
        seen[key] = names;
        devices.push_back(std::make_shared<CMtpDevice>(raw, names.name, names.manufacturer, names.serial));
    }
    // Replacing the map instead of merging forgets devices that have left. If A and B were known
    // and only B is found, just B remains, and A's names are read afresh when it returns.
    known = std::move(seen);
    return devices;
}

LIBMTP_filetype_t MtpFileTypeOf(const std::string& fileName)
{
    static const std::pair<const char*, LIBMTP_filetype_t> kTypes[] = {
        {".mp3", LIBMTP_FILETYPE_MP3}, {".wma", LIBMTP_FILETYPE_WMA},   {".wmv", LIBMTP_FILETYPE_WMV},
        {".asf", LIBMTP_FILETYPE_ASF}, {".mp4", LIBMTP_FILETYPE_MP4},   {".m4a", LIBMTP_FILETYPE_M4A},
        {".avi", LIBMTP_FILETYPE_AVI}, {".mpg", LIBMTP_FILETYPE_MPEG},  {".mpeg", LIBMTP_FILETYPE_MPEG},
        {".wav", LIBMTP_FILETYPE_WAV}, {".ogg", LIBMTP_FILETYPE_OGG},   {".jpg", LIBMTP_FILETYPE_JPEG},
    };
    // The last dot counts and case does not: "Song.Live.MP3" gives ".mp3". A name without a dot
    // has no type.
    size_t dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return LIBMTP_FILETYPE_UNKNOWN;
    std::string extension = fileName.substr(dot);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [ext, type] : kTypes)
        if (extension == ext)
            return type;
    return LIBMTP_FILETYPE_UNKNOWN;
}
