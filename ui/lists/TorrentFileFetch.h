// The .torrent files of torrent enclosures being expanded in the item list, fetched each on a thread
// of its own so that the window's thread never waits for the network. The window polls for the
// fetches that ended and hands each result to its download on its own thread; a worker never touches
// a download or a window. Destroying the fetches stops the running ones and waits for them.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "transfers/BitTorrentDownload.h"

class CTorrentFileFetches {
public:
    CTorrentFileFetches() = default;
    ~CTorrentFileFetches();
    CTorrentFileFetches(const CTorrentFileFetches&) = delete;
    CTorrentFileFetches& operator=(const CTorrentFileFetches&) = delete;

    // Starts fetching the download's .torrent file unless a fetch of it is under way. The download
    // only names the fetch; it must outlive the call to TakeFinished that returns it.
    void Start(CBitTorrentDownload* download);
    bool IsFetching(const CDownload* download) const;
    bool Empty() const { return m_fetches.empty(); }
    // The fetches that ended since the last call, each with its result, in the order they started.
    std::vector<std::pair<CBitTorrentDownload*, CBitTorrentDownload::SFetchedMetainfo>> TakeFinished();

private:
    struct SFetch {
        CBitTorrentDownload* download = nullptr;
        std::atomic<bool> cancel{false};
        std::atomic<bool> done{false};
        CBitTorrentDownload::SFetchedMetainfo result; // written by the worker before `done`
        std::thread thread;
    };
    std::vector<std::unique_ptr<SFetch>> m_fetches;
};
