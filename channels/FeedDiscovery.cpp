#include "channels/FeedDiscovery.h"

#include "channels/ChannelURL.h"
#include "channels/FeedManager.h"
#include "core/HTMLDoc.h"
#include "core/XMLDoc.h"
#include "platform/AsciiText.h"
#include "platform/HttpClient.h"
#include "services/PageDiscovery.h"

bool DiscoverFeeds(const std::string& pageURL, std::vector<std::unique_ptr<CFeedType>>& feeds, ILoginPrompt* prompt)
{
    static const std::string feedScheme = "feed://";
    const std::string url =
        pageURL.compare(0, feedScheme.size(), feedScheme) == 0 ? "http://" + pageURL.substr(feedScheme.size()) : pageURL;
    std::string headers, body, answeredURL;
    if (!FetchDiscoveryPage(url, prompt, headers, body, answeredURL))
        return false;
    try {
        CXMLDoc document;
        document.LoadXML(body);
        if (IsFeedDocument(document))
            return true;
    } catch (const std::exception&) {
        // Not XML: a web page.
    }
    CHTMLDoc page;
    page.Write(body);
    const std::string base = page.GetBaseURL(answeredURL);
    for (const CHTMLLink& link : page.GetLinks()) {
        const std::string type = ToLowerASCII(link.type);
        if (type != "application/rss+xml" && type != "application/atom+xml")
            continue;
        // A link is added as the channel address it names, read as every road reads one: a link
        // written as a channel address ("feed://http://..." too) by that rule as it stands, any
        // other resolved against the page first. Resolved, a link has a scheme: one of another
        // scheme ("x:y@host" is the address of the scheme "x") names no channel.
        const std::string href = NamesWebAddress(link.href) ? link.href : ResolveUrl(base, link.href);
        if (!NamesWebAddress(href))
            continue;
        std::string channel = ChannelURLOf(href);
        if (!channel.empty())
            feeds.push_back(std::make_unique<CFeedType>(type, std::move(channel), link.title));
    }
    return false;
}
