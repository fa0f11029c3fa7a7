#include "transfers/BitTorrentDownload.h"

#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/torrent_status.hpp>

#include <wx/base64.h>

#include <chrono>
#include <filesystem>

#include "channels/ContentType.h"
#include "core/HttpHelpers.h"
#include "core/MainWindowMessages.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "transfers/BitTorrentSession.h"
#include "transfers/DownloadManager.h"

namespace {

// Longest .torrent file we keep in memory.
constexpr size_t MAX_TORRENT_FILE_SIZE = 64u * 1024 * 1024;
constexpr auto RUN_POLL_INTERVAL = std::chrono::milliseconds(500);

// Thrown inside a run when its .torrent fetch was stopped by Cancel or Suspend.
struct FetchStopped {};

bool IsOnline()
{
    CQLTApp* app = GetQLTApp();
    return app && app->IsOnline();
}

std::string TorrentsFolder()
{
    CQLTApp* app = GetQLTApp();
    return app ? app->GetSettings().m_torrentsFolder : std::string();
}

int Setting(const char* key, int def)
{
    CQLTApp* app = GetQLTApp();
    return app ? app->GetSettings().GetInt(key, def) : def;
}

// The files of the torrent that are written to disk, with their paths inside the torrent.
template <typename Visit>
void ForEachFile(const lt::torrent_info& info, Visit visit)
{
    const lt::file_storage& files = info.files();
    for (lt::file_index_t i : files.file_range()) {
        if (!files.pad_file_at(i))
            visit(files.file_path(i));
    }
}

} // namespace

CBitTorrentDownload::CBitTorrentDownload(CDownloadManager* owner, std::string url) : CDownload(owner, std::move(url))
{
    SetContentType(BITTORRENT_MIME_TYPE);
}

CBitTorrentDownload::~CBitTorrentDownload()
{
    // A run still going on a worker must not outlive its download: it is asked to stop, as a suspend
    // asks, and waited for. The state is left and nothing is announced: the download is going away.
    {
        std::unique_lock<std::mutex> guard(m_runLock);
        if (m_runActive) {
            m_stopRequested = true;
            m_stopState = DS_STOPPED;
            m_cancelFetch.store(true);
            m_runSignal.notify_all();
            m_runSignal.wait(guard, [this] { return !m_runActive; });
        }
    }
    // No download is left to own the torrent.
    try {
        RemoveTorrent();
    } catch (...) {
    }
}

CBitTorrentSession& CBitTorrentDownload::Session() const { return m_owner->GetSession(); }

void CBitTorrentDownload::SetMetainfo(const std::string& bytes)
{
    lt::error_code ec;
    lt::bdecode_node node = lt::bdecode(lt::span<const char>(bytes.data(), static_cast<std::ptrdiff_t>(bytes.size())), ec);
    if (ec)
        throw lt::system_error(ec);
    lt::entry decoded;
    decoded = node;
    std::string encoded;
    lt::bencode(std::back_inserter(encoded), decoded);
    auto info = std::make_shared<const lt::torrent_info>(lt::span<const char>(encoded.data(), static_cast<std::ptrdiff_t>(encoded.size())),
                                                         lt::from_span);
    {
        std::lock_guard<std::mutex> guard(m_dataLock);
        if (m_metainfo == encoded)
            return;
        m_metainfo = std::move(encoded);
        m_info = std::move(info);
    }
    NoteTorrentDataChanged();
}

void CBitTorrentDownload::SetTorrentData(const std::vector<uint8_t>& bytes)
{
    try {
        SetMetainfo(std::string(bytes.begin(), bytes.end()));
    } catch (...) {
        // the metainfo stays as it was
    }
}

bool CBitTorrentDownload::WriteTorrentData(std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    bytes.assign(m_metainfo.begin(), m_metainfo.end());
    return !bytes.empty();
}

std::shared_ptr<const lt::torrent_info> CBitTorrentDownload::GetInfo() const
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_info;
}

lt::torrent_handle CBitTorrentDownload::GetHandle() const
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_handle;
}

std::shared_ptr<const lt::torrent_info> CBitTorrentDownload::LoadTorrentInfo() { return LoadTorrentInfo(nullptr); }

std::shared_ptr<const lt::torrent_info> CBitTorrentDownload::LoadTorrentInfo(const std::atomic<bool>* cancel)
{
    if (auto info = GetInfo(); info || !IsOnline())
        return info;
    SFetchedMetainfo fetched = FetchMetainfo(m_url, cancel);
    if (fetched.stopped)
        throw FetchStopped();
    return KeepMetainfo(fetched);
}

bool CBitTorrentDownload::NeedsMetainfoFetch() const { return !GetInfo() && IsOnline(); }

CBitTorrentDownload::SFetchedMetainfo CBitTorrentDownload::FetchMetainfo(const std::string& url,
                                                                           const std::atomic<bool>* cancel)
{
    SFetchedMetainfo fetched;
    try {
        std::string headers;
        HTTPGet(
            url, headers,
            [&fetched](const char* data, size_t size) {
                if (fetched.bytes.size() + size > MAX_TORRENT_FILE_SIZE)
                    return false;
                fetched.bytes.append(data, size);
                return true;
            },
            nullptr, nullptr, cancel);
        return fetched;
    } catch (const CHTTPException& e) {
        fetched.stopped = cancel && cancel->load();
        fetched.error = "Error retrieving .torrent metadata from tracker: " + e.GetMessage();
    } catch (const CException& e) {
        fetched.error = "Error reading .torrent metadata: " + e.GetMessage();
    } catch (const std::exception& e) {
        fetched.error = "Error reading .torrent metadata: " + std::string(e.what());
    } catch (...) {
        fetched.error = "Error reading .torrent metadata.";
    }
    fetched.bytes.clear();
    return fetched;
}

bool CBitTorrentDownload::KeepFetchedMetainfo(const SFetchedMetainfo& fetched)
{
    if (GetInfo())
        return true; // a run fetched it meanwhile
    if (fetched.stopped)
        return false;
    try {
        return KeepMetainfo(fetched) != nullptr;
    } catch (const CBitTorrentException&) {
        return false; // state 13 with the error text
    }
}

std::shared_ptr<const lt::torrent_info> CBitTorrentDownload::KeepMetainfo(const SFetchedMetainfo& fetched)
{
    std::string text = fetched.error;
    if (text.empty()) {
        try {
            SetMetainfo(fetched.bytes);
            auto info = GetInfo();
            SetContentLength(info->total_size());
            return info;
        } catch (const CException& e) {
            text = "Error reading .torrent metadata: " + e.GetMessage();
        } catch (const std::exception& e) {
            text = "Error reading .torrent metadata: " + std::string(e.what());
        } catch (...) {
            text = "Error reading .torrent metadata.";
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_dataLock);
        m_metainfo.clear();
        m_info.reset();
    }
    NoteTorrentDataChanged();
    SetError(text);
    throw CBitTorrentException(text);
}

bool CBitTorrentDownload::StopRequested() const
{
    std::lock_guard<std::mutex> guard(m_runLock);
    return m_stopRequested;
}

void CBitTorrentDownload::StopRun(int state)
{
    std::unique_lock<std::mutex> guard(m_runLock);
    SetStateUnlessComplete(state);
    if (!m_runActive)
        return;
    m_stopRequested = true;
    m_stopState = state;
    m_cancelFetch.store(true);
    m_runSignal.notify_all();
    m_runSignal.wait(guard, [this] { return !m_runActive; });
}

void CBitTorrentDownload::Cancel()
{
    StopRun(DS_CANCELLED);
    CancelDownload();
}

void CBitTorrentDownload::Suspend()
{
    StopRun(DS_STOPPED);
    SuspendDownload();
}

void CBitTorrentDownload::RunDownload()
{
    {
        std::lock_guard<std::mutex> guard(m_runLock);
        // Stopped between the pool's call and here: stays as the stopping side left it.
        int state = GetStateValue();
        if (state == DS_STOPPED || state == DS_CANCELLED || state == DS_DELETED)
            return;
        m_runActive = true;
        m_stopRequested = false;
        m_cancelFetch.store(false);
    }
    struct RunEnd {
        CBitTorrentDownload* self;
        ~RunEnd()
        {
            std::lock_guard<std::mutex> guard(self->m_runLock);
            self->m_runActive = false;
            self->m_runSignal.notify_all();
        }
    };

    std::string text;
    {
        RunEnd end{this};
        MarkStarted();
        SetState(DS_CONNECTING);
        Notify(NOTIFY_DOWNLOAD_STARTED);
        try {
            std::shared_ptr<const lt::torrent_info> info = LoadTorrentInfo(&m_cancelFetch);
            if (!info)
                throw CBitTorrentException("Error downloading .torrent");
            CBitTorrentSession::TorrentLimits limits;
            limits.downloadRateLimit = Setting("TorrentMaxDownloadRate", 512) * 1024;
            limits.uploadRateLimit = Setting("TorrentMaxUploadRate", 128) * 1024;
            limits.uploadSlots = Setting("TorrentMaxUploads", 128);
            limits.connectionsLimit = Setting("TorrentMaxConnections", 512);
            {
                // A stop asked for during the fetch ends the run before anything is added.
                std::lock_guard<std::mutex> guard(m_runLock);
                if (m_stopRequested)
                    return;
            }
            // Its save path is its folder from here on.
            KeepFolderToWrite();
            lt::torrent_handle handle = Session().AddTorrent(info, GetFolder(), limits);
            {
                std::lock_guard<std::mutex> guard(m_dataLock);
                m_handle = handle;
            }
            for (;;) {
                lt::torrent_status status = handle.status(lt::torrent_handle::query_name);
                if (status.is_seeding) {
                    CompleteDownload();
                    break;
                }
                if (status.errc)
                    throw CBitTorrentException("Error downloading .torrent: " + status.errc.message());
                std::unique_lock<std::mutex> guard(m_runLock);
                if (m_runSignal.wait_for(guard, RUN_POLL_INTERVAL, [this] { return m_stopRequested; })) {
                    if (m_stopState == DS_STOPPED)
                        handle.pause();
                    break;
                }
            }
            return;
        } catch (const FetchStopped&) {
            return;
        } catch (const CBitTorrentException& e) {
            text = e.GetMessage();
        } catch (const CException& e) {
            text = "Error downloading .torrent: " + e.GetMessage();
        } catch (const std::exception& e) {
            text = "Error downloading .torrent: " + std::string(e.what());
        } catch (...) {
            text = "Error downloading .torrent";
        }
        SetError(text);
        RemoveTorrent();
        Notify(NOTIFY_DOWNLOAD_ERROR); // before the run ends: the download may be deleted right after
    }
    throw CBitTorrentException(text);
}

void CBitTorrentDownload::RemoveTorrent()
{
    lt::torrent_handle handle;
    {
        std::lock_guard<std::mutex> guard(m_dataLock);
        handle = m_handle;
        m_handle = lt::torrent_handle();
    }
    if (handle.is_valid())
        Session().RemoveTorrent(handle);
}

void CBitTorrentDownload::CompleteDownload()
{
    MarkCompleted();
    SetState(DS_COMPLETE);
    RemoveTorrent();
    Notify(NOTIFY_DOWNLOAD_COMPLETE);
}

void CBitTorrentDownload::SuspendDownload()
{
    if (!SetStateUnlessComplete(DS_STOPPED))
        return; // the run completed as it was stopped
    RemoveTorrent();
    Notify(NOTIFY_DOWNLOAD_SUSPENDED);
}

void CBitTorrentDownload::CancelDownload()
{
    if (!SetStateUnlessComplete(DS_CANCELLED))
        return; // the run completed as it was cancelled
    RemoveTorrent();
    Notify(NOTIFY_DOWNLOAD_CANCELLED);
}

void CBitTorrentDownload::GetFileNames(std::vector<std::string>& names)
{
    try {
        auto info = LoadTorrentInfo();
        if (!info)
            return;
        std::string name = info->name();
        ForEachFile(*info, [&](const std::string& path) {
            names.push_back(path != name && path.size() > name.size() ? path.substr(name.size() + 1) : path);
        });
    } catch (const CBitTorrentException& e) {
        SetError(e.GetMessage());
    } catch (const std::exception& e) {
        SetError("Error reading .torrent file list: " + std::string(e.what()));
    } catch (...) {
        SetError("Error reading .torrent file list.");
    }
}

void CBitTorrentDownload::GetFilePaths(std::vector<std::string>& paths)
{
    try {
        auto info = LoadTorrentInfo();
        if (!info)
            return;
        std::string folder = GetFolder();
        ForEachFile(*info, [&](const std::string& path) { paths.push_back(folder + "/" + path); });
    } catch (const CBitTorrentException& e) {
        SetError(e.GetMessage());
    } catch (const std::exception& e) {
        SetError("Error reading .torrent file lis: " + std::string(e.what()));
    } catch (...) {
        SetError("Error reading .torrent file list.");
    }
}

std::string CBitTorrentDownload::SettingsFolder() const { return TorrentsFolder(); }

bool CBitTorrentDownload::HasFilesIn(const std::string& folder) const
{
    const std::shared_ptr<const lt::torrent_info> info = GetInfo();
    if (!info)
        return false;
    bool found = false;
    std::error_code ec;
    ForEachFile(*info, [&](const std::string& path) {
        found = found || std::filesystem::is_regular_file(folder + "/" + path, ec);
    });
    return found;
}

std::string CBitTorrentDownload::GetContentID()
{
    auto info = LoadTorrentInfo();
    if (!info)
        return {};
    lt::sha1_hash hash = info->info_hashes().v1;
    return wxBase64Encode(hash.data(), hash.size()).ToStdString();
}

bool CBitTorrentDownload::HasFileInfo() { return LoadTorrentInfo() != nullptr; }

bool CBitTorrentDownload::GetStatus(lt::torrent_status& status) const
{
    lt::torrent_handle handle = GetHandle();
    return handle.is_valid() && Session().GetStatus(handle, status);
}

void CBitTorrentDownload::UpdateStatus()
{
    const int seen = GetStateValue();
    if (seen == DS_COMPLETE || StopRequested())
        return; // a stopping run keeps the state its stopper set
    // The run may complete or be stopped while the engine is asked: the state found is written only
    // over the state seen before, never over what the run or its stopper set meanwhile.
    auto update = [this, seen](int state) {
        int expected = seen;
        ReplaceState(expected, state);
    };
    try {
        lt::torrent_status status;
        if (!GetStatus(status))
            return;
        if (status.flags & lt::torrent_flags::paused) {
            update(DS_STOPPED);
            return;
        }
        switch (status.state) {
        case lt::torrent_status::checking_files:
        case lt::torrent_status::checking_resume_data:
            update(DS_CHECKING);
            break;
        case lt::torrent_status::downloading_metadata:
            update(DS_METADATA);
            break;
        case lt::torrent_status::downloading:
            update(DS_DOWNLOADING);
            break;
        case lt::torrent_status::seeding:
            update(DS_SEEDING);
            break;
        default: // finished: left as it is
            break;
        }
    } catch (...) {
        update(DS_ERROR);
    }
}

int CBitTorrentDownload::GetState()
{
    UpdateStatus();
    return GetStateValue();
}

int64_t CBitTorrentDownload::GetContentLength() const { return GetContentLengthValue(); }

int64_t CBitTorrentDownload::GetBytesDone() const
{
    lt::torrent_status status;
    return GetStatus(status) ? status.total_done : -1;
}

float CBitTorrentDownload::GetDownloadRate() const
{
    lt::torrent_status status;
    return GetStatus(status) ? static_cast<float>(status.download_payload_rate) : 0.0f;
}

float CBitTorrentDownload::GetUploadRate() const
{
    lt::torrent_status status;
    return GetStatus(status) ? static_cast<float>(status.upload_payload_rate) : 0.0f;
}

int CBitTorrentDownload::GetNumSeeds() const
{
    lt::torrent_status status;
    return GetStatus(status) ? status.num_seeds : 0;
}

int CBitTorrentDownload::GetNumIncomplete() const
{
    lt::torrent_status status;
    return GetStatus(status) ? std::max(0, status.num_incomplete) : 0;
}
