/*
 * Runs one worker thread per fetch and gathers the results by polling. Start adds a fetch, its
 * worker fills the result and raises `done`, and TakeFinished joins the thread and drops the
 * fetch. Workers never touch m_fetches, so it has no lock, but its methods must all be called from
 * one thread.
 */
#include "ui/lists/TorrentFileFetch.h"

#include <algorithm>

CTorrentFileFetches::~CTorrentFileFetches()
{
    // All are told to stop before any is waited for, so they wind down together.
    for (auto& fetch : m_fetches)
        fetch->cancel.store(true);
    for (auto& fetch : m_fetches)
        if (fetch->thread.joinable())
            fetch->thread.join();
}

void CTorrentFileFetches::Start(CBitTorrentDownload* download)
{
    if (!download || IsFetching(download))
        return;
    auto fetch = std::make_unique<SFetch>();
    fetch->download = download;
    SFetch* state = fetch.get();
    // `state` stays valid when the vector grows, as each SFetch has its own allocation. The URL is
    // copied here so that the worker needs no download.
    fetch->thread = std::thread([state, url = download->GetURL()] {
        state->result = CBitTorrentDownload::FetchMetainfo(url, &state->cancel);
        // Must stay last: whoever sees `done` set may read the result.
        state->done.store(true);
    });
    m_fetches.push_back(std::move(fetch));
}

bool CTorrentFileFetches::IsFetching(const CDownload* download) const
{
    return std::any_of(m_fetches.begin(), m_fetches.end(),
                       [download](const auto& fetch) { return fetch->download == download; });
}

std::vector<std::pair<CBitTorrentDownload*, CBitTorrentDownload::SFetchedMetainfo>> CTorrentFileFetches::TakeFinished()
{
    std::vector<std::pair<CBitTorrentDownload*, CBitTorrentDownload::SFetchedMetainfo>> finished;
    for (auto it = m_fetches.begin(); it != m_fetches.end();) {
        if (!(*it)->done.load()) {
            ++it;
            continue;
        }
        (*it)->thread.join();
        finished.emplace_back((*it)->download, std::move((*it)->result));
        it = m_fetches.erase(it);
    }
    return finished;
}
