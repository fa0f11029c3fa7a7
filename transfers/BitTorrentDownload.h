// The BitTorrent kind of download: the URL names a .torrent file. A run fetches that file (once; it
// then stays with the download and in the Download table), adds the torrent to the download
// manager's BitTorrent session with its folder as the save path (the torrents folder, kept from then
// on), and waits until the payload is complete; the payload stays where the engine wrote it.
//
// Threads: RunDownload on a pool worker; UpdateStatus and the getters on the transfer thread and the
// user-interface thread (they read the status the transfer thread collected); Cancel and Suspend on
// the cancelling thread, which they block until the run has stopped - also while the run is still
// fetching the .torrent file, so a cancelled download never starts its transfer afterwards.
#pragma once

#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transfers/Download.h"

class CBitTorrentSession;

class CBitTorrentDownload : public CDownload {
public:
    CBitTorrentDownload(CDownloadManager* owner, std::string url);
    // Stops a run still going on a worker and waits for it, then takes the torrent out of the session.
    ~CBitTorrentDownload() override;

    // The stored metainfo (the Download table's TorrentData) of a download loaded at start-up;
    // bytes that do not decode leave the metainfo as it was.
    void SetTorrentData(const std::vector<uint8_t>& bytes);
    // The bencoded metainfo; false when there is none.
    bool WriteTorrentData(std::vector<uint8_t>& bytes) override;

    void Cancel() override;
    void Suspend() override;
    void RunDownload() override;
    // Each file's path inside the torrent without the torrent's top folder (a single-file torrent:
    // its name).
    void GetFileNames(std::vector<std::string>& names) override;
    // "<folder>/<path inside the torrent>" of each file (GetFolder: the kept folder, else the
    // torrents folder).
    void GetFilePaths(std::vector<std::string>& paths) override;
    // The base64 text of the 20-byte info-hash (28 characters); empty without metainfo.
    std::string GetContentID() override;
    void UpdateStatus() override;
    int64_t GetContentLength() const override;
    // -1 while the torrent is not in the session.
    int64_t GetBytesDone() const override;
    float GetDownloadRate() const override;
    float GetUploadRate() const override;
    int GetState() override;
    bool HasFileInfo() override;

    // Seeds connected, and downloading peers the tracker reports; 0 when unknown.
    int GetNumSeeds() const;
    int GetNumIncomplete() const;

    // The torrent information, fetched and decoded when it is not there yet (and the computer is
    // online). Throws CBitTorrentException after setting state 13 and the error text.
    std::shared_ptr<const lt::torrent_info> LoadTorrentInfo();

    // The .torrent fetch split for callers that must not wait for the network (a list expanding a
    // torrent's row). NeedsMetainfoFetch: LoadTorrentInfo would fetch (no metainfo yet, online).
    // FetchMetainfo runs on any thread and touches no download; `cancel` (may be null) stops it.
    // KeepFetchedMetainfo, back on the download, keeps the fetched metainfo, or ends as a failed
    // LoadTorrentInfo does (state 13 and the error text) and returns false; a stopped fetch changes
    // nothing. True as well when the download has its metainfo already.
    struct SFetchedMetainfo {
        std::string bytes;
        std::string error; // the error text of a failed fetch
        bool stopped = false;
    };
    bool NeedsMetainfoFetch() const;
    static SFetchedMetainfo FetchMetainfo(const std::string& url, const std::atomic<bool>* cancel);
    bool KeepFetchedMetainfo(const SFetchedMetainfo& fetched);

    virtual void CompleteDownload();
    virtual void SuspendDownload();
    virtual void CancelDownload();

protected:
    std::string SettingsFolder() const override; // the torrents folder
    // One of its files, by the metainfo it has (nothing is fetched).
    bool HasFilesIn(const std::string& folder) const override;

private:
    // The fetch of a run, which `cancel` stops; null outside a run.
    std::shared_ptr<const lt::torrent_info> LoadTorrentInfo(const std::atomic<bool>* cancel);
    // Keeps a fetch's metainfo and returns it; a failed fetch or bytes that do not decode set state 13
    // and the error text and throw CBitTorrentException.
    std::shared_ptr<const lt::torrent_info> KeepMetainfo(const SFetchedMetainfo& fetched);
    // Keeps the decoded .torrent bytes; throws what decoding throws.
    void SetMetainfo(const std::string& bytes);
    std::shared_ptr<const lt::torrent_info> GetInfo() const;
    lt::torrent_handle GetHandle() const;
    // Takes the torrent out of the session and clears the handle.
    void RemoveTorrent();
    bool GetStatus(lt::torrent_status& status) const;
    CBitTorrentSession& Session() const;
    // Asks a run to stop with the given state and waits until it has.
    void StopRun(int state);
    bool StopRequested() const;

    mutable std::mutex m_dataLock; // m_metainfo, m_info, m_handle
    std::string m_metainfo;        // bencoded
    std::shared_ptr<const lt::torrent_info> m_info;
    lt::torrent_handle m_handle;

    // The run handshake: a run is active from its start to its end; a stop request is answered when
    // the run has left its loop.
    mutable std::mutex m_runLock;
    std::condition_variable m_runSignal;
    bool m_runActive = false;
    bool m_stopRequested = false;
    int m_stopState = DS_NONE;
    std::atomic<bool> m_cancelFetch{false};
};
