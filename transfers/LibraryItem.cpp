/*
 * Keeps one library entry's texts, file path, media facts and thumbnail, and derives its ID and
 * content type from them on request. The path with its former ID and the media facts with their
 * thumbnail have a mutex each, and no method here holds both. Neither mutex is recursive, so a
 * method holding one must not call a getter that takes it again. Thumbnails are shared pointers to
 * const objects: a setter swaps the pointer, and a reader that copied the old one can go on using
 * it unlocked.
 */
#include "transfers/LibraryItem.h"

#include "channels/ContentType.h"
#include "core/FileUtils.h"
#include "transfers/Download.h"

CLibraryItem::CLibraryItem(CDownload* download, std::string fileName, std::string libraryName, std::string feedURL,
                           std::string itemGUID, std::string itemLink, std::string feedTitle, std::string itemTitle,
                           std::string description, std::string category, std::string rating, std::string author,
                           CTime pubDate)
    : m_download(download),
      m_fileName(std::move(fileName)),
      m_libraryName(std::move(libraryName)),
      m_feedURL(std::move(feedURL)),
      m_itemGUID(std::move(itemGUID)),
      m_itemLink(std::move(itemLink)),
      m_feedTitle(std::move(feedTitle)),
      m_itemTitle(std::move(itemTitle)),
      m_description(std::move(description)),
      m_category(std::move(category)),
      m_rating(std::move(rating)),
      m_author(std::move(author)),
      m_pubDate(pubDate)
{
}

bool IsLibraryMediaFile(const std::string& path)
{
    // A name without a known content type gives null, which counts as not being a media file.
    const CContentType* type = FindContentType(path);
    return type && (type->MediaKind == MEDIA_KIND_VIDEO || type->MediaKind == MEDIA_KIND_AUDIO ||
                    type->MediaKind == MEDIA_KIND_ANIMATION);
}

std::string CLibraryItem::GetDownloadURL() const { return m_download ? m_download->GetURL() : std::string(); }

std::string CLibraryItem::GetFileName() const
{
    std::lock_guard<std::mutex> guard(m_fileLock);
    return m_fileName;
}

void CLibraryItem::MoveTo(std::string path, std::string formerID)
{
    std::lock_guard<std::mutex> guard(m_fileLock);
    m_fileName = std::move(path);
    // Only the first non-empty former ID is kept. After moves from A to B to C it is still A's,
    // the one the stored row may have.
    if (m_formerID.empty())
        m_formerID = std::move(formerID);
}

std::string CLibraryItem::GetFormerID() const
{
    std::lock_guard<std::mutex> guard(m_fileLock);
    return m_formerID;
}

std::string CLibraryItem::GetShortFileName() const
{
    const std::string file = GetFileName();
    // For "/media/a.mp4" the last slash is at 6, so the result starts at 7: "a.mp4". A path ending
    // in a slash gives an empty name.
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

const CContentType* CLibraryItem::GetContentType() const { return FindContentType(GetFileName()); }

std::string CLibraryItem::GetItemID() const
{
    // Computed afresh on each call, so the ID changes once MoveTo has changed the path.
    return MakeLibraryItemID(m_libraryName, m_itemGUID, GetDownloadURL(), GetFileName());
}

CMediaFileInfo CLibraryItem::GetMediaInfo() const
{
    CMediaFileInfo info;
    std::shared_ptr<const CStoredThumbnail> thumbnail;
    {
        std::lock_guard<std::mutex> guard(m_mediaLock);
        info = m_mediaInfo;
        thumbnail = m_thumbnail;
    }
    // Decoding runs after the lock is released, so other threads needn't wait for it.
    if (thumbnail)
        info.Thumbnail = thumbnail->Decode();
    return info;
}

std::shared_ptr<const CStoredThumbnail> CLibraryItem::GetThumbnail() const
{
    std::lock_guard<std::mutex> guard(m_mediaLock);
    return m_thumbnail;
}

void CLibraryItem::SetMediaInfo(const CMediaFileInfo& info)
{
    std::shared_ptr<const CStoredThumbnail> thumbnail = CStoredThumbnail::FromThumbnail(info.Thumbnail);
    std::lock_guard<std::mutex> guard(m_mediaLock);
    m_mediaInfo = info;
    // The pixels are dropped from the facts because m_thumbnail holds the image; GetMediaInfo puts
    // them back into its copy.
    m_mediaInfo.Thumbnail = CThumbnail();
    m_thumbnail = std::move(thumbnail);
}

int64_t CLibraryItem::GetDuration() const
{
    std::lock_guard<std::mutex> guard(m_mediaLock);
    return m_mediaInfo.Duration;
}

void CLibraryItem::SetMediaNumbers(int64_t duration, int32_t sizeX, int32_t sizeY, int32_t bitrate)
{
    std::lock_guard<std::mutex> guard(m_mediaLock);
    m_mediaInfo.Duration = duration;
    m_mediaInfo.SizeX = sizeX;
    m_mediaInfo.SizeY = sizeY;
    m_mediaInfo.Bitrate = bitrate;
}

bool CLibraryItem::IsFilePresent()
{
    try {
        const std::string file = GetFileName();
        if (!FileExists(file))
            return false;
        // Starts from the current facts, then stores the result whole. An exception on the way
        // gives false even if the file exists.
        CMediaFileInfo info = GetMediaInfo();
        CreateMediaThumbnail(file, info);
        SetMediaInfo(info);
        return true;
    } catch (...) {
        return false;
    }
}

void CLibraryItem::SetThumbnail(const uint8_t* bytes, size_t length)
{
    if (bytes)
        SetThumbnail(std::vector<uint8_t>(bytes, bytes + length));
}

void CLibraryItem::SetThumbnail(std::vector<uint8_t> image)
{
    // The size test comes first so that both signature bytes can be read. A rejected image returns
    // before m_thumbnail is touched.
    if (image.size() < 2 || image[0] != 'B' || image[1] != 'M')
        return;
    std::shared_ptr<const CStoredThumbnail> thumbnail = CStoredThumbnail::FromBitmapImage(std::move(image));
    std::lock_guard<std::mutex> guard(m_mediaLock);
    m_thumbnail = std::move(thumbnail);
}

void CLibraryItem::SetThumbnail(std::shared_ptr<const CStoredThumbnail> thumbnail)
{
    std::lock_guard<std::mutex> guard(m_mediaLock);
    m_thumbnail = std::move(thumbnail);
}

std::vector<uint8_t> CLibraryItem::GetThumbnailBits() const
{
    // Read outside the lock: the image may still be where it is stored.
    std::shared_ptr<const CStoredThumbnail> thumbnail = GetThumbnail();
    return thumbnail ? thumbnail->GetImage() : std::vector<uint8_t>();
}
