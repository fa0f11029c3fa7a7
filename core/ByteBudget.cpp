/*
 * Shares out a byte allowance among threads in the order they ask. Take draws a ticket and waits
 * until that number is served and its bytes fit; Give and SetLimit change the sums under the lock,
 * then wake the waiters to look again. Hold returns a pointer whose deleter calls Give.
 */
#include "core/ByteBudget.h"

#include <algorithm>
#include <chrono>

size_t CByteBudget::GetLimit() const
{
    std::lock_guard lock(m_lock);
    return m_limit;
}

void CByteBudget::SetLimit(size_t limit)
{
    {
        std::lock_guard lock(m_lock);
        m_limit = limit;
    }
    m_changed.notify_all();
}

void CByteBudget::Add(size_t bytes)
{
    m_held += bytes;
    m_peak = std::max(m_peak, m_held);
}

bool CByteBudget::TryTake(size_t bytes)
{
    std::lock_guard lock(m_lock);
    // Unequal counters mean that takers are queued, so a small request cannot overtake them even
    // if it would fit.
    if (m_serving != m_nextTicket || !Fits(bytes))
        return false;
    Add(bytes);
    return true;
}

bool CByteBudget::Take(size_t bytes, const std::atomic<bool>* cancel)
{
    std::unique_lock lock(m_lock);
    const uint64_t ticket = m_nextTicket++;
    // A cancelled taker is not waited for: it is skipped when its turn comes.
    while (m_serving != ticket || !Fits(bytes)) {
        if (cancel && cancel->load()) {
            if (m_serving == ticket)
                ++m_serving;
            else
                m_cancelled.push_back(ticket);
            lock.unlock();
            m_changed.notify_all();
            return false;
        }
        // Setting the cancel flag signals nothing here, so a cancellable wait times out after 100
        // ms to read it again.
        m_changed.wait_for(lock, std::chrono::milliseconds(cancel ? 100 : 1000));
        SkipCancelled();
    }
    Add(bytes);
    ++m_serving;
    SkipCancelled();
    lock.unlock();
    m_changed.notify_all();
    return true;
}

void CByteBudget::SkipCancelled()
{
    // Tickets are stored in the order of giving up, hence the search: with 5 and 4 stored and 4
    // being served, two rounds move the turn to 6.
    for (auto it = std::find(m_cancelled.begin(), m_cancelled.end(), m_serving); it != m_cancelled.end();
         it = std::find(m_cancelled.begin(), m_cancelled.end(), m_serving)) {
        m_cancelled.erase(it);
        ++m_serving;
    }
}

void CByteBudget::Give(size_t bytes)
{
    {
        std::lock_guard lock(m_lock);
        // Clamped so that giving back more than is held ends at 0 instead of wrapping round.
        m_held -= std::min(bytes, m_held);
    }
    m_changed.notify_all();
}

std::shared_ptr<void> CByteBudget::HoldTaken(const std::shared_ptr<CByteBudget>& budget, size_t bytes)
{
    if (!budget)
        return nullptr;
    // The deleter's own copy of `budget` keeps it alive until the last hold goes.
    return std::shared_ptr<void>(budget.get(), [budget, bytes](void*) { budget->Give(bytes); });
}

std::shared_ptr<void> CByteBudget::Hold(const std::shared_ptr<CByteBudget>& budget, size_t bytes,
                                        const std::atomic<bool>* cancel)
{
    if (!budget || !budget->Take(bytes, cancel))
        return nullptr;
    return HoldTaken(budget, bytes);
}

size_t CByteBudget::GetHeld() const
{
    std::lock_guard lock(m_lock);
    return m_held;
}

size_t CByteBudget::GetPeak() const
{
    std::lock_guard lock(m_lock);
    return m_peak;
}

size_t CByteBudget::GetWaiting() const
{
    std::lock_guard lock(m_lock);
    return static_cast<size_t>(m_nextTicket - m_serving) - m_cancelled.size();
}
