// Transitional: the BitTorrent kind without its engine. It keeps its metainfo for the Download table
// and refuses to run with a clear error; the BitTorrent code replaces this file.
#include "transfers/BitTorrentDownload.h"

#include "channels/ContentType.h"
#include "core/MainWindowMessages.h"

CBitTorrentDownload::CBitTorrentDownload(CDownloadManager* owner, std::string url)
    : CDownload(owner, std::move(url))
{
    m_contentType = BITTORRENT_MIME_TYPE;
}

void CBitTorrentDownload::SetTorrentData(const std::vector<uint8_t>& bytes) { m_torrentData = bytes; }

bool CBitTorrentDownload::WriteTorrentData(std::vector<uint8_t>& bytes)
{
    bytes = m_torrentData;
    return !bytes.empty();
}

void CBitTorrentDownload::Cancel()
{
    SetState(DS_CANCELLED);
    Notify(NOTIFY_DOWNLOAD_CANCELLED);
}

void CBitTorrentDownload::Suspend()
{
    SetState(DS_STOPPED);
    Notify(NOTIFY_DOWNLOAD_SUSPENDED);
}

void CBitTorrentDownload::RunDownload()
{
    std::string text = "BitTorrent downloads are not available in this build [" + m_url + "].";
    SetError(text);
    Notify(NOTIFY_DOWNLOAD_ERROR);
    throw CBitTorrentException(text);
}

void CBitTorrentDownload::GetFileNames(std::vector<std::string>&) {}
void CBitTorrentDownload::GetFilePaths(std::vector<std::string>&) {}
std::string CBitTorrentDownload::GetContentID() { return m_url; }
void CBitTorrentDownload::UpdateStatus() {}
int64_t CBitTorrentDownload::GetContentLength() const { return m_contentLength.load(); }
int64_t CBitTorrentDownload::GetBytesDone() const { return 0; }
float CBitTorrentDownload::GetDownloadRate() const { return 0.0f; }
float CBitTorrentDownload::GetUploadRate() const { return 0.0f; }
int CBitTorrentDownload::GetState() { return GetStateValue(); }
bool CBitTorrentDownload::HasFileInfo() { return false; }
