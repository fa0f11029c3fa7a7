/*
 * Keeps one shared record per channel URL in a map. Claim joins that record or puts a new one in
 * its place; the ticket it returns points to the same record, so a mode raised by a later request
 * shows through it. Both sides work under the owner's m_lock.
 */
#include "channels/PendingFeedLoads.h"

#include <algorithm>

CPendingFeedLoads::Ticket::Ticket(std::shared_ptr<CPendingFeedLoads> owner, std::shared_ptr<Load> load)
    : m_owner(std::move(owner)), m_load(std::move(load))
{
}

int CPendingFeedLoads::Ticket::Mode() const
{
    std::lock_guard lock(m_owner->m_lock);
    return m_load->mode;
}

int CPendingFeedLoads::Ticket::TakeMode()
{
    std::lock_guard lock(m_owner->m_lock);
    m_load->handedOn = true;
    return m_load->mode;
}

void CPendingFeedLoads::Ticket::Leave()
{
    std::lock_guard lock(m_owner->m_lock);
    // A load that handed its result on may have been followed by a new one of the same channel.
    auto it = m_owner->m_loads.find(m_load->url);
    if (it != m_owner->m_loads.end() && it->second == m_load)
        m_owner->m_loads.erase(it);
}

std::unique_ptr<CPendingFeedLoads::Ticket> CPendingFeedLoads::Claim(const std::string& url, CXMLDoc& document,
                                                                   int loadMode)
{
    std::lock_guard lock(m_lock);
    // An unknown URL gets a null entry here, which counts as nothing pending and is filled below.
    std::shared_ptr<Load>& pending = m_loads[url];
    if (pending && pending->Joinable(loadMode)) {
        pending->mode = std::max(pending->mode, loadMode);
        document = pending->document;
        return nullptr;
    }
    // After a hand-over with mode 1, a request for 3 lands here, while another for 1 still joins.
    pending = std::make_shared<Load>(Load{url, document, loadMode, false});
    return std::make_unique<Ticket>(shared_from_this(), pending);
}

bool CPendingFeedLoads::Joins(const std::string& url, int loadMode) const
{
    std::lock_guard lock(m_lock);
    auto it = m_loads.find(url);
    return it != m_loads.end() && it->second->Joinable(loadMode);
}
