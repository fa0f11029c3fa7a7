// Links dropped on the channel tree from other programs, and the look at a dropped URL's headers that
// decides whether it is a channel (an XML answer) or a page to discover channels from.
//
// Browsers offer a link as "text/uri-list" (RFC 2483: one URI a line, CRLF, "#" comment lines); a
// file manager's files arrive there as file:// URIs. Only http, https and the feed: forms are channels.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The URIs of a text/uri-list, in order, comments and empty lines left out.
std::vector<std::string> ParseURIList(const std::string& text);
// True when the URI is written as a web address (http, https or a "feed:" form), valid or not.
bool NamesWebAddress(const std::string& uri);
// The channel URL a dropped URI names: http and https as they are, "feed:" forms as http; empty for
// anything else (file:// and other schemes) and for an address that names no host.
std::string ChannelURLOfDrop(const std::string& uri);

// The texts that name a URL handed to the tree, each without the URL's "user:password@" part: the
// address the subscribe bar offers, and the message for a text that names no channel.
std::string SubscribeOfferSubject(const std::string& url);
std::string InvalidURLText(const std::string& text);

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
