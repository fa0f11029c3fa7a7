// The channel-loaded operation as the program has it (CFeedLoadHandler, whose every other part - the
// stored validators that make a refresh's requests conditional, the download policy - it keeps),
// counting the loads that have ended so that a benchmark can wait for them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "channels/FeedLoadHandler.h"

namespace quillet::bench {

class CountingLoadHandler : public CFeedLoadHandler {
public:
    explicit CountingLoadHandler(CFeedManager& manager) : CFeedLoadHandler(manager) {}

    // The program's handling of the load, then the count.
    void OnFeedLoaded(std::unique_ptr<CFeedUpdateInfo> info) override;
    // Waits until `count` loads in all have ended.
    void WaitFor(int count);

    // The loads that ended with an error, and the first error's text.
    int Failures() const { return m_failures.load(); }
    std::string FirstError() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    int m_done = 0;
    std::atomic<int> m_failures{0};
    std::string m_firstError;
};

} // namespace quillet::bench
