// The enclosure download policy: after a channel, search or tag was stored, every enclosure of it
// that the user has not removed from the library gets its download and Download row, the media files
// its download already knows become library items, and, by the load's download mode, the download is
// scheduled (2) or queued (3); other modes only record the enclosures.
//
// Runs on channel-load workers (through the load handler's hook) and on the user-interface thread
// ("Download All"), each caller with its own database attachment; it takes no lock of its own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "channels/FeedLoadHandler.h"
#include "platform/Ibpp.h"

class CDownload;
class CDownloadManager;
class CLibraryManager;

// The size limit of automatic downloads: false when LimitMaxEnclosureSize (default 1) is on and the
// download's length is known and greater than MaximumEnclosureSize (default 100) megabytes.
bool IsWithinEnclosureSizeLimit(const CDownload& download);

class CDownloadPolicy : public IDownloadPolicy {
public:
    CDownloadPolicy(CDownloadManager& downloads, CLibraryManager& library)
        : m_downloads(downloads), m_library(library)
    {
    }

    // Walks the channel's enclosures newest item first, at most FeedDownloadLimit (default -1: no
    // limit) of them scheduled or queued. Posts NOTIFY_LIBRARY_ITEMS_ADDED with a new heap
    // std::vector<CLibraryItem*> (the items stay the library's, which may take them out before the
    // window gets there: CLibraryManager::KeepListed) for every enclosure examined. In
    // mode 2 a download over the size limit counts towards the limit but is only recorded, not
    // scheduled. Failures are reported and never leave the call.
    void UpdateLibraryItems(const IBPP::Database& db, const std::string& feedURL, int mode) override;
    // The same walk over the enclosures of the listed items (each read under its own channel), in the
    // items' order.
    void UpdateItemsLibraryItems(const IBPP::Database& db, const std::vector<std::pair<std::string, std::string>>& items,
                                 int mode) override;

private:
    class CWalk;
    struct CEnclosure;
    // The enclosures (item GUID, enclosure URL, whether the user removed its library file, and what
    // else of the enclosure and its item the read gives) that `read` lists in the walk's transaction,
    // then each of them in that order.
    template <class Read>
    void Walk(const IBPP::Database& db, int mode, Read&& read);
    // One enclosure, its writes in the walk's transaction; true when it counts towards the limit.
    bool UpdateEnclosure(CWalk& walk, const CEnclosure& enclosure, int mode);

    CDownloadManager& m_downloads;
    CLibraryManager& m_library;
};
