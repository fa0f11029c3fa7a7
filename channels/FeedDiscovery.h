// Feed autodiscovery: whether a web address is itself a feed, and otherwise which feeds its page
// announces with LINK elements. The add-channel dialog asks this of every address the user types.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "channels/Feed.h"

class ILoginPrompt;

// Fetches the page (a "feed://" address as "http://"; services/PageDiscovery.h: log-in through
// `prompt`, failures shown to the user). True when the page is a feed document (rss, RDF or feed
// root): `feeds` is then left alone. Otherwise appends a CFeedType for every LINK of type
// "application/rss+xml" or "application/atom+xml" (any letter case; rel plays no part), in document
// order, with the channel address it names (ChannelURLOf, channels/ChannelURL.h, the rule of every
// road: "feed://http://h/x" is "http://h/x"); a link in no such form is first resolved by RFC 3986
// against the address that answered with the page (where its redirects led) or the page's BASE.
// Links whose address cannot be resolved, or names no http or https address, are skipped. False
// then, and also when the page could not be had.
bool DiscoverFeeds(const std::string& pageURL, std::vector<std::unique_ptr<CFeedType>>& feeds, ILoginPrompt* prompt);
