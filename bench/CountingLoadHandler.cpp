/*
 * Counts a load, failed or not, only once the base class's handling of it has returned, then wakes
 * the waiters.
 */
#include "bench/CountingLoadHandler.h"

#include "channels/FeedUpdateInfo.h"

namespace quillet::bench {

void CountingLoadHandler::OnFeedLoaded(std::unique_ptr<CFeedUpdateInfo> info)
{
    // Must come before the move below, which leaves info null.
    if (!info->ErrorText.empty()) {
        std::lock_guard lock(m_lock);
        if (m_failures++ == 0)
            m_firstError = info->ErrorText;
    }
    CFeedLoadHandler::OnFeedLoaded(std::move(info));
    std::lock_guard lock(m_lock);
    ++m_done;
    m_changed.notify_all();
}

void CountingLoadHandler::WaitFor(int count)
{
    std::unique_lock lock(m_lock);
    // m_done is never reset: after WaitFor(10), five more loads need WaitFor(15).
    m_changed.wait(lock, [&] { return m_done >= count; });
}

std::string CountingLoadHandler::FirstError() const
{
    std::lock_guard lock(m_lock);
    return m_firstError;
}

} // namespace quillet::bench
