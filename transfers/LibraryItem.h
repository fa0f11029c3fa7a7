// One media file of the library: the file a download produced, the channel and item texts it came
// from, its media facts and thumbnail, and two flags (viewed, deleted) kept in the Library table.
//
// The library manager owns every item it lists; an item it hands out from a removal belongs to the
// caller. An item points to its download without owning it (the download manager owns downloads).
// Its key, the library item ID, is the SHA-1 of the library name, the item's GUID, the download's URL
// and the file path.
//
// Threads: the texts never change after construction, but for the file path: an item made before its
// download kept its folder is moved by the library manager to the file the download writes (and its
// ID with it), under a small lock of its own. The flags, the viewed duration and the media facts may
// be read and written from any thread (the media facts under a small lock of their own).
#pragma once

#include <atomic>
#include <memory>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/Sha1Digest.h"
#include "platform/Time.h"
#include "transfers/MediaFileInfo.h"

class CDownload;
class CContentType;

inline constexpr int32_t LIF_VIEWED = 2;  // played or clicked
inline constexpr int32_t LIF_DELETED = 4; // removed from the library; its row stays with this flag

// The name of the library the program keeps.
inline constexpr const char* DEFAULT_LIBRARY_NAME = "My Library";

// The library item ID: 40 upper-case hexadecimal digits of the SHA-1 of the four texts joined.
inline std::string MakeLibraryItemID(const std::string& libraryName, const std::string& itemGUID,
                                     const std::string& downloadURL, const std::string& filePath)
{
    return MakeLibraryKey(libraryName, itemGUID, downloadURL, filePath);
}

// Whether the file's name makes it a library file: its content type is video, audio or animation.
bool IsLibraryMediaFile(const std::string& path);

class CLibraryItem {
public:
    // Note the order: the file path comes right after the download.
    CLibraryItem(CDownload* download, std::string fileName, std::string libraryName, std::string feedURL,
                 std::string itemGUID, std::string itemLink, std::string feedTitle, std::string itemTitle,
                 std::string description, std::string category, std::string rating, std::string author,
                 CTime pubDate);
    CLibraryItem(const CLibraryItem&) = delete;
    CLibraryItem& operator=(const CLibraryItem&) = delete;

    CDownload* GetDownload() const { return m_download; }
    // The URL of the item's download (for BitTorrent, of its .torrent file); empty without a download.
    std::string GetDownloadURL() const;

    const std::string& GetLibraryName() const { return m_libraryName; }
    const std::string& GetFeedURL() const { return m_feedURL; }
    const std::string& GetItemGUID() const { return m_itemGUID; }
    const std::string& GetItemLink() const { return m_itemLink; }
    const std::string& GetFeedTitle() const { return m_feedTitle; }
    const std::string& GetItemTitle() const { return m_itemTitle; }
    const std::string& GetDescription() const { return m_description; }
    // The full path of the media file.
    std::string GetFileName() const;
    // The path after its last '/'; the whole path when it has none.
    std::string GetShortFileName() const;
    const std::string& GetCategory() const { return m_category; }
    const std::string& GetRating() const { return m_rating; }
    const std::string& GetAuthor() const { return m_author; }
    CTime GetPubDate() const { return m_pubDate; }
    int32_t GetRepeatCount() const { return m_repeatCount; }

    // The content type of the file's name; null when its extension gives none.
    const CContentType* GetContentType() const;

    std::string GetItemID() const;

    // LIF_VIEWED, LIF_DELETED.
    int32_t GetFlags() const { return m_flags.load(); }
    void SetFlags(int32_t flags) { m_flags.store(flags); }
    void AddFlags(int32_t flags) { m_flags.fetch_or(flags); }

    // Seconds reached in the current playback; the player sets it, the document adds it to the total.
    int32_t GetViewedDuration() const { return m_viewedDuration.load(); }
    void SetViewedDuration(int32_t seconds) { m_viewedDuration.store(seconds); }

    // The media facts (a copy) and their parts.
    CMediaFileInfo GetMediaInfo() const;
    // The thumbnail as stored, shared (never changed: a new one replaces it); null when there is none.
    // Its pixels are decoded only when asked (GetMediaInfo, CStoredThumbnail::Decode).
    std::shared_ptr<const CStoredThumbnail> GetThumbnail() const;
    void SetMediaInfo(const CMediaFileInfo& info);
    int64_t GetDuration() const;
    // Sets the numbers of the media facts as a stored row has them (the thumbnail is kept).
    void SetMediaNumbers(int64_t duration, int32_t sizeX, int32_t sizeY, int32_t bitrate);

    // True when the media file exists; its media facts are then read again from it. Never throws.
    bool IsFilePresent();

    // The thumbnail from a stored bitmap image; bytes that are not one leave the thumbnail empty.
    void SetThumbnail(const uint8_t* bytes, size_t length);
    void SetThumbnail(std::vector<uint8_t> image);
    // A thumbnail as it is (one that reads its image when first asked for, for one).
    void SetThumbnail(std::shared_ptr<const CStoredThumbnail> thumbnail);
    // The stored bitmap image of the thumbnail; empty when there is none. Throws when the thumbnail's
    // image is still where it is stored and cannot be read there.
    std::vector<uint8_t> GetThumbnailBits() const;

private:
    friend class CLibraryManager;
    // The file path as the library manager's index of files views it: read and changed (MoveTo) only
    // under the manager's lock.
    const std::string& FileNameKey() const { return m_fileName; }
    // The item names `path` from now on; `formerID` is the ID its row may still be stored under.
    void MoveTo(std::string path, std::string formerID);
    // The ID the item's row had before the item moved; empty when it never moved.
    std::string GetFormerID() const;

    CDownload* const m_download; // the download manager's
    mutable std::mutex m_fileLock; // m_fileName, m_formerID
    std::string m_fileName;
    std::string m_formerID;
    const std::string m_libraryName, m_feedURL, m_itemGUID, m_itemLink, m_feedTitle, m_itemTitle,
        m_description, m_category, m_rating, m_author;
    const CTime m_pubDate;
    const int32_t m_repeatCount = 1;
    std::atomic<int32_t> m_viewedDuration{0};
    std::atomic<int32_t> m_flags{0};

    mutable std::mutex m_mediaLock;
    CMediaFileInfo m_mediaInfo; // its thumbnail is m_thumbnail
    std::shared_ptr<const CStoredThumbnail> m_thumbnail;
};
