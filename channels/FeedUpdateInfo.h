// The record of one channel, search or tag load: the channel, the loaded document (it may have no
// root element when the fetch or the XML load failed), the load's error text and its load mode.
// Made on the heap by its sender; whoever receives it deletes it, which releases the document.
#pragma once

#include <memory>
#include <string>

#include "channels/Feed.h"
#include "channels/PendingFeedLoads.h"
#include "core/XMLDoc.h"

// The HTTP validators of a channel's answer: its ETag and Last-Modified texts, as the server sent them.
struct FeedValidators {
    std::string ETag;
    std::string LastModified;
    bool Empty() const { return ETag.empty() && LastModified.empty(); }
    bool operator==(const FeedValidators&) const = default;
};

class CFeedUpdateInfo {
public:
    CFeedUpdateInfo(CFeed* feed, CXMLDoc document, int loadMode)
        : Feed(feed), Document(std::move(document)), LoadMode(loadMode) {}
    CFeedUpdateInfo(CFeed* feed, CXMLDoc document, std::string errorText, int loadMode)
        : Feed(feed), Document(std::move(document)), ErrorText(std::move(errorText)), LoadMode(loadMode) {}
    virtual ~CFeedUpdateInfo() = default;

    // A copy of the channel's URL; empty without a channel.
    virtual std::string GetFeedURL() const { return Feed ? Feed->FeedURL : std::string(); }

    CFeed* Feed = nullptr; // the channel manager's (or a local search object); not owned
    CXMLDoc Document;      // shares the loaded document
    std::string ErrorText; // empty unless the load failed
    int LoadMode = 0;
    // Of a cancelled load: whether its update still follows (a worker had started it and hands its
    // result on). Otherwise the cancellation is the load's only end.
    bool UpdateFollows = false;
    // Of a channel load: the store counted the channel's items in the transaction that stored them,
    // and the channel object holds those counts.
    bool Counted = false;
    // Of a channel fetch: the server answered 304 to the validators sent (the channel is unchanged; the
    // record has no document), and the validators of the answer (of a 200, or those sent for a 304).
    bool NotModified = false;
    FeedValidators Validators;
    // The validators the fetch sent (those stored with the channel's row when it began).
    FeedValidators SentValidators;
    // Of a channel load handed on: its place among the channel manager's pending loads (may be null).
    // The handler gives it up as it reports the load done (EndPendingLoad): a request for the channel
    // from then on queues a new load.
    std::shared_ptr<CPendingFeedLoads::Ticket> PendingLoad;
    void EndPendingLoad() const
    {
        if (PendingLoad)
            PendingLoad->Leave();
    }
};
