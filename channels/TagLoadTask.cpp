// The tag load task.
#include "channels/TagLoadTask.h"

#include <memory>

#include "channels/Feed.h"
#include "channels/FeedLoadHandler.h"
#include "channels/FeedUpdateInfo.h"
#include "core/MainWindow.h"

CTagLoadTask::CTagLoadTask(IFeedLoadHandler* handler, CTagFeed* tag, std::string url, CXMLDoc document,
                           int loadMode, FeedLoadLimits limits)
    : m_handler(handler), m_tag(tag), m_url(std::move(url)), m_document(std::move(document)), m_loadMode(loadMode),
      m_limits(std::move(limits))
{
    SetAutoDelete(true);
}

void CTagLoadTask::Run(uintptr_t /*param*/)
{
    if (m_claimed.exchange(true))
        return; // cancelled before it started: its ending event is posted already
    PostFeedLoadEvent(NOTIFY_FEED_LOAD_STARTED, m_tag, m_document, m_loadMode);
    PostToMainWindow(WM_QLT_STATUS_EVENT, NOTIFY_TAG_LOAD_DONE, 0);

    // A tag page carries no log-in of its own: fetch the task's URL without one.
    CFeed page(m_url);
    std::string error = CFeedLoadTask::Fetch(page, m_document, m_limits, nullptr);
    if (!m_handler)
        return;
    try {
        // A failed fetch reaches the handler too; the store then fails on the empty document.
        m_handler->OnTagLoaded(std::make_unique<CFeedUpdateInfo>(m_tag, m_document, std::move(error), m_loadMode));
    } catch (...) {
        // Dropped: the handler reports its own failures.
    }
}

void CTagLoadTask::Cancel()
{
    if (!m_claimed.exchange(true))
        PostFeedLoadEvent(NOTIFY_FEED_LOAD_CANCELLED, m_tag, m_document, m_loadMode);
}
