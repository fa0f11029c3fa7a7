// Links dropped on the channel tree from other programs, and the look at a dropped URL's headers that
// decides whether it is a channel (an XML answer) or a page to discover channels from. Which dropped
// texts are channels: channels/ChannelURL.h.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channels/ChannelURL.h"

// The address the subscribe bar offers for a URL handed to the tree, without its "user:password@" part.
std::string SubscribeOfferSubject(const std::string& url);

// Fetches the raw response headers of a URL on a thread of its own (the HTTP helpers), so that the
// window's thread never waits for the network; the window polls Done(). The destructor stops the
// request and waits for it to end.
class CHeaderProbe {
public:
    explicit CHeaderProbe(std::string url);
    ~CHeaderProbe();
    CHeaderProbe(const CHeaderProbe&) = delete;
    CHeaderProbe& operator=(const CHeaderProbe&) = delete;

    const std::string& URL() const { return m_url; }
    bool Done() const { return m_state->done.load(); }
    // After Done(): the headers say XML (text/xml or application/xml).
    bool IsXML() const;
    // After Done(): the request failed (its message in Error()).
    bool Failed() const;
    std::string Error() const;

private:
    struct State {
        std::atomic<bool> done{false};
        std::atomic<bool> cancel{false};
        bool failed = false;
        std::string headers;
        std::string error;
    };
    std::string m_url;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
