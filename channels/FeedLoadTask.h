// The load of one channel on a "FeedManager" pool worker: fetches the channel's URL over HTTP (its
// redirects followed as every request follows them, HttpPerform), loads the answer into the load's
// XML document and hands the result to the load handler on the same worker. Every failure travels as
// the error text of the handed-on record; the task itself reports nothing.
//
// Memory: the loads together hold their documents' bytes within one byte budget (the channel
// manager's). A body is held in memory as it arrives while it fits; one that does not fit goes to a
// temporary file instead (the transfer never waits, or the server and the low-speed limit would give
// up) and, once complete, waits there until it fits. The document keeps the bytes with the budget's
// claim until the store has read its items from them one at a time (LoadFeedDocument); the handler
// then lets go of them.
//
// Events to the main window (WM_QLT_TASK_EVENT): NOTIFY_FEED_LOAD_STARTED when a worker takes the
// task, NOTIFY_FEED_LOAD_CANCELLED at the moment of a cancel; NOTIFY_FEED_UPDATED comes from the
// handler. A cancelled running fetch still hands its (failed) result to the handler.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "core/Task.h"
#include "channels/FeedUpdateInfo.h"
#include "channels/PendingFeedLoads.h"
#include "core/XMLDoc.h"

class CByteBudget;
class CFeed;
class IFeedLoadHandler;

// Network limits of a channel fetch.
// The longest a channel fetch may take (its redirects included), however the server sends.
inline constexpr long FEED_FETCH_DEADLINE_MS = 300000;

struct FeedLoadLimits {
    long connectTimeoutMs = 10000;
    // A fetch fails when fewer than lowSpeedBytes per second arrive for lowSpeedSeconds (waiting for
    // the answer included), so a server that stops sending frees the worker.
    long lowSpeedBytes = 1;
    long lowSpeedSeconds = 60;
    // ... and when it has taken this long in all, so that a server that sends a byte now and then
    // frees it too ("Error downloading URL [<url>]: The answer took longer than the limit of ...").
    long timeoutMs = FEED_FETCH_DEADLINE_MS;
    size_t maxBodySize = CXMLDoc::kMaxDocumentSize;
    // Certificates to trust in place of the system's (tests); empty: the system's.
    std::string caFile;
};

// Posts a load event (WM_QLT_TASK_EVENT with `code`) carrying a new CFeedUpdateInfo of (feed, document,
// loadMode) that the main window deletes; `updateFollows` marks a cancellation of a running load, and
// `errorText` the failure that ended a load without an update.
void PostFeedLoadEvent(unsigned code, CFeed* feed, const CXMLDoc& document, int loadMode,
                       bool updateFollows = false, std::string errorText = {});

class CFeedLoadTask : public CTask {
public:
    // `handler` and `feed` are not owned and outlive the task; `document` is shared with the
    // queueing caller. Auto-delete.
    // `feedLock` guards the channel's fields against the threads that change them (the channel
    // manager's lock); the fetch reads its address and log-in under it.
    // `budget` (may be null: none) is the one all channel loads share.
    // `ticket` (may be null: none) is the load's place among the pending loads of the channel manager:
    // the load's mode is the ticket's (requests that joined the load may have raised it until the
    // hand-over). The record handed on carries it (CFeedUpdateInfo::PendingLoad); the load leaves its
    // place when the handler reports it done, when it is cancelled, or at the latest when the task and
    // the record are gone.
    CFeedLoadTask(IFeedLoadHandler* handler, CFeed* feed, CXMLDoc document, int loadMode,
                  FeedLoadLimits limits = {}, std::recursive_mutex* feedLock = nullptr,
                  std::shared_ptr<CByteBudget> budget = nullptr,
                  std::unique_ptr<CPendingFeedLoads::Ticket> ticket = nullptr);

    void Run(uintptr_t param) override;
    // Cancels the fetch (the pending network call fails soon after) and posts
    // NOTIFY_FEED_LOAD_CANCELLED at once. Safe against a Run on another thread.
    void Cancel() override;
    void Suspend() override { Cancel(); }

    // The fetch alone: loads the channel's document into `document` and returns the error text,
    // empty when the document was loaded. Never throws.
    static std::string Fetch(const CFeed& feed, CXMLDoc& document, const FeedLoadLimits& limits,
                             const std::atomic<bool>* cancel);
    // The fetch of a channel load: the same, but the body is held within `budget` (may be null) and the
    // document is loaded as LoadFeedDocument loads it, its items left for the store with the bytes.
    // With `validators` not empty the request is conditional: an answer of 304 leaves the document
    // empty and sets `notModified` (the validators stay). Otherwise `validators` ends with those of the
    // answer (empty when it had none).
    static std::string FetchChannel(const CFeed& feed, CXMLDoc& document, const FeedLoadLimits& limits,
                                    const std::atomic<bool>* cancel, const std::shared_ptr<CByteBudget>& budget);
    static std::string FetchChannel(const CFeed& feed, CXMLDoc& document, const FeedLoadLimits& limits,
                                    const std::atomic<bool>* cancel, const std::shared_ptr<CByteBudget>& budget,
                                    FeedValidators& validators, bool& notModified);

private:
    // The load's mode now.
    int LoadMode() const { return m_ticket ? m_ticket->Mode() : m_loadMode; }

    IFeedLoadHandler* m_handler;
    CFeed* m_feed;
    CXMLDoc m_document;
    int m_loadMode;
    FeedLoadLimits m_limits;
    std::recursive_mutex* m_feedLock;
    std::shared_ptr<CByteBudget> m_budget;
    const std::shared_ptr<CPendingFeedLoads::Ticket> m_ticket;
    std::atomic<bool> m_cancel{false};
    std::mutex m_eventLock; // orders the started and cancelled events of this load
    bool m_started = false;
};
