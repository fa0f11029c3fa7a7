// The BitTorrent kind of download: the payload that a .torrent file describes, transferred through
// the download manager's BitTorrent session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transfers/Download.h"

class CBitTorrentDownload : public CDownload {
public:
    CBitTorrentDownload(CDownloadManager* owner, std::string url);

    // The stored metainfo (the Download table's TorrentData) of a download loaded at start-up.
    void SetTorrentData(const std::vector<uint8_t>& bytes);
    bool WriteTorrentData(std::vector<uint8_t>& bytes) override;

    void Cancel() override;
    void Suspend() override;
    void RunDownload() override;
    void GetFileNames(std::vector<std::string>& names) override;
    void GetFilePaths(std::vector<std::string>& paths) override;
    std::string GetContentID() override;
    void UpdateStatus() override;
    int64_t GetContentLength() const override;
    int64_t GetBytesDone() const override;
    float GetDownloadRate() const override;
    float GetUploadRate() const override;
    int GetState() override;
    bool HasFileInfo() override;

private:
    std::vector<uint8_t> m_torrentData;
};
