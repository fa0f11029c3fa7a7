// The channel loads that are queued or running, at most one a channel. The channel manager asks here
// before it queues a load, and each load holds its place (a ticket) until it is reported done (the
// record it hands on carries the ticket), is cancelled, or its task and record are gone. A request for
// a channel whose load is pending joins that load in place of queuing a second fetch of the same
// channel; when it asks for more of the load (a higher load mode: 2 schedules the new media, 3
// downloads them) it raises the pending load's mode as long as that load has not handed its result
// on; after that, such a request is a load of its own.
//
// Any thread may use it; it has its own lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/XMLDoc.h"

class CPendingFeedLoads : public std::enable_shared_from_this<CPendingFeedLoads> {
    struct Load;

public:
    // One load's place among the pending loads; leaving it (or destroying it) ends the load's claim.
    class Ticket {
    public:
        Ticket(std::shared_ptr<CPendingFeedLoads> owner, std::shared_ptr<Load> load);
        ~Ticket() { Leave(); }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

        // The load's mode now (raised by the requests that joined it).
        int Mode() const;
        // The load's mode for its hand-over; from now on no request raises it.
        int TakeMode();
        // The load no longer counts as pending (it ended, or was cancelled): the next request for its
        // channel queues a new load. May be called more than once, from any thread.
        void Leave();

    private:
        std::shared_ptr<CPendingFeedLoads> m_owner;
        std::shared_ptr<Load> m_load;
    };

    // Claims the load of `url`. When a load of it is pending, joins it: puts its document into
    // `document`, raises its mode to `loadMode` when that is higher, and returns null. Otherwise, and
    // when the pending one has handed its result on with a lower mode, records a new pending load with
    // `document` and `loadMode` and returns its ticket: the caller queues that load.
    std::unique_ptr<Ticket> Claim(const std::string& url, CXMLDoc& document, int loadMode);
    // True when Claim would join a pending load now.
    bool Joins(const std::string& url, int loadMode) const;

private:
    struct Load {
        std::string url;
        CXMLDoc document;
        int mode = 0;
        bool handedOn = false; // its result has gone on with `mode`

        // A request with `loadMode` joins it unless it asks for more than the load handed on with.
        bool Joinable(int loadMode) const { return loadMode <= mode || !handedOn; }
    };

    mutable std::mutex m_lock;
    std::unordered_map<std::string, std::shared_ptr<Load>> m_loads; // by channel URL
};
