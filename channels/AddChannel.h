// What the add-channel dialog does, without its window: the user types a channel or web page
// address and presses OK; the address is normalised and fetched, and either accepted at once (it is
// a feed, or the computer is offline) or the feeds its page announces are listed with check boxes,
// the first checked; a second OK on the same address returns the checked ones.
//
//   std::vector<std::string> urls;
//   CAddChannel add(urls);
//   switch (add.OnOK(typedText, host)) { ... }   // the window shows add.GetURL() and add.GetRows()
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "channels/Feed.h"

class CException;

// What the dialog needs from the program and the user.
class IAddChannelHost {
public:
    virtual ~IAddChannelHost() = default;
    virtual bool IsOnline() = 0;
    // channels/FeedDiscovery.h: true when the address is itself a feed, else the announced feeds.
    virtual bool DiscoverFeeds(const std::string& url, std::vector<std::unique_ptr<CFeedType>>& feeds) = 0;
    // The typed text is no http or https address: "Invalid URL." with the refusal.
    virtual void ReportInvalidURL(const CException& refusal) = 0;
    // The address is no feed; its page's feeds are about to be listed (tip 224).
    virtual void ShowDiscoveryTip() = 0;
    // "This does not appear to be a valid feed. Add anyway?"; true for Yes.
    virtual bool AskAddAnyway() = 0;
};

class CAddChannel {
public:
    // What the dialog does after OK.
    enum class Result {
        Invalid,  // the text is no http or https address: reported, and nothing else happened
        Stay,     // stays open (the user declined to add a page without feeds)
        ShowList, // shows (expanded) the listed rows and stays open
        End,      // ends with OK; the accepted addresses are in the result array
    };
    struct Row {
        std::unique_ptr<CFeedType> feed;
        bool checked = false;
    };

    // `results` is the caller's array that receives the accepted addresses; `initialURL` the text
    // the edit starts with.
    explicit CAddChannel(std::vector<std::string>& results, std::string initialURL = {});

    // OK with the edit's text.
    Result OnOK(const std::string& typedText, IAddChannelHost& host);

    // The last address OK processed, normalised (what the edit shows).
    const std::string& GetURL() const { return m_url; }
    const std::vector<Row>& GetRows() const { return m_rows; }
    void SetChecked(size_t row, bool checked);
    bool IsDiscoveryDone() const { return m_discoveryDone; }
    // True once a list was shown (the dialog stays expanded).
    bool IsListShown() const { return m_listShown; }

    // The row's first column: "RSS", "Atom" or empty.
    static std::string TypeLabel(const std::string& type);

private:
    std::vector<std::string>& m_results;
    std::string m_url;
    std::vector<Row> m_rows;
    bool m_discoveryDone = false;
    bool m_listShown = false;
};
