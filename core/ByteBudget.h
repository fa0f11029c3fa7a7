// A shared allowance of bytes that several threads hold parts of, such as the channel documents the
// refresh workers hold in memory: a taker that does not fit waits, in the order of arrival, until
// enough has been given back. A taker larger than the whole allowance gets it when nobody holds any,
// so that it is never refused, only served alone.
//
//   auto budget = std::make_shared<CByteBudget>(64 << 20);
//   std::shared_ptr<void> hold = CByteBudget::Hold(budget, size, &cancel); // null: cancelled while waiting
//   ...                                                                  // given back when `hold` goes
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CByteBudget {
public:
    explicit CByteBudget(size_t limit) : m_limit(limit) {}
    CByteBudget(const CByteBudget&) = delete;
    CByteBudget& operator=(const CByteBudget&) = delete;

    size_t GetLimit() const;
    // A new allowance; takers waiting are looked at again.
    void SetLimit(size_t limit);

    // Takes `bytes` when they fit now and nobody is waiting; false otherwise (nothing is taken).
    bool TryTake(size_t bytes);
    // Takes `bytes`, waiting until they fit and every taker that came before has been served. False,
    // with nothing taken, when `cancel` (may be null) turns true while waiting.
    bool Take(size_t bytes, const std::atomic<bool>* cancel = nullptr);
    void Give(size_t bytes);

    // Take, with the bytes given back when the last copy of the result goes; null when cancelled.
    static std::shared_ptr<void> Hold(const std::shared_ptr<CByteBudget>& budget, size_t bytes,
                                      const std::atomic<bool>* cancel = nullptr);
    // A hold of bytes already taken (TryTake or Take): they are given back when it goes.
    static std::shared_ptr<void> HoldTaken(const std::shared_ptr<CByteBudget>& budget, size_t bytes);

    // The bytes held now, and the most held at once so far.
    size_t GetHeld() const;
    size_t GetPeak() const;
    // The takers waiting now.
    size_t GetWaiting() const;

private:
    bool Fits(size_t bytes) const { return m_held == 0 || bytes <= m_limit - std::min(m_held, m_limit); }
    void Add(size_t bytes);
    // Passes the turn over the takers that gave up waiting.
    void SkipCancelled();

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    size_t m_limit;
    size_t m_held = 0;
    size_t m_peak = 0;
    uint64_t m_nextTicket = 0; // tickets of the takers waiting, served in order
    uint64_t m_serving = 0;
    std::vector<uint64_t> m_cancelled; // tickets whose takers gave up before their turn
};
