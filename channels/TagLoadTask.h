// The load of one tag page on a "FeedManager" pool worker: posts NOTIFY_FEED_LOAD_STARTED and
// NOTIFY_TAG_LOAD_DONE, fetches the tag URL into the load's XML document and hands the result - a
// failed fetch too, with its error text - to the load handler's OnTagLoaded on the same worker.
#pragma once

#include <atomic>
#include <string>

#include "channels/FeedLoadTask.h"

class CTagFeed;

class CTagLoadTask : public CTask {
public:
    // `handler` and `tag` are not owned and outlive the task; `document` is shared with the queueing
    // caller. Auto-delete.
    CTagLoadTask(IFeedLoadHandler* handler, CTagFeed* tag, std::string url, CXMLDoc document, int loadMode,
                 FeedLoadLimits limits = {});

    void Run(uintptr_t param) override;
    // A running tag load is not cancelled: its fetch ends within the network limits. One that has not
    // started yet never starts, and posts NOTIFY_FEED_LOAD_CANCELLED at once (the main window counts
    // a load as running until one of its ending events arrives).
    void Cancel() override;
    void Suspend() override {}

private:
    IFeedLoadHandler* m_handler;
    CTagFeed* m_tag;
    std::string m_url;
    CXMLDoc m_document;
    int m_loadMode;
    FeedLoadLimits m_limits;
    std::atomic<bool> m_claimed{false}; // taken by Run or by a Cancel before it, whichever came first
};
