// The load of one saved search on a "FeedManager" pool worker. A web search fetches its query URL
// (an RSS 2.0 document) into the load's XML document; a local search fetches nothing, its results
// come from the full-text index when it is shown. The result goes to the load handler's
// OnSearchLoaded on the same worker; a failed fetch is reported and ends the load there, with
// NOTIFY_FEED_LOAD_CANCELLED carrying the fetch's error (ErrorText): the main window counts a load as
// running until one of its ending events arrives.
#pragma once

#include <atomic>
#include <string>

#include "channels/FeedLoadTask.h"

class CSearchFeed;

// The query URL of a web search for `query`: the setting VideoSearchServiceURL with "?appid=" and
// VideoSearchAppID, then "&query=<query, URL-encoded>&results=<SearchResultCount>&adult_ok=
// <SearchAdultContent>". The settings are read on every call.
std::string MakeWebSearchURL(const std::string& query);

class CSearchLoadTask : public CTask {
public:
    // `handler` and `search` are not owned and outlive the task; `document` is shared with the
    // queueing caller (unused for a local search). Auto-delete. Search loads carry load mode 1.
    CSearchLoadTask(IFeedLoadHandler* handler, CSearchFeed* search, CXMLDoc document, FeedLoadLimits limits = {});

    void Run(uintptr_t param) override;
    // A running search load is not cancelled: its fetch ends within the network limits. One that has
    // not started yet never starts, and posts NOTIFY_FEED_LOAD_CANCELLED at once.
    void Cancel() override;
    void Suspend() override {}

private:
    IFeedLoadHandler* m_handler;
    CSearchFeed* m_search;
    CXMLDoc m_document;
    FeedLoadLimits m_limits;
    std::atomic<bool> m_claimed{false}; // taken by Run or by a Cancel before it, whichever came first
};
