// Which texts handed to the program name a channel: a link dropped from another program, an address
// handed over on the command line, the xmlUrl of an outline in an imported channels list.
//
// Browsers offer a link as "text/uri-list" (RFC 2483: one URI a line, CRLF, "#" comment lines); a
// file manager's files arrive there as file:// URIs. Only http, https and the feed: forms are channels,
// and only on a server: a web address that names no host is an invalid URL, wherever it comes from.
#pragma once

#include <string>
#include <vector>

// The URIs of a text/uri-list, in order, comments and empty lines left out.
std::vector<std::string> ParseURIList(const std::string& text);
// True when the URI is written as a web address (its scheme http or https, or a "feed:" form), valid
// or not.
bool NamesWebAddress(const std::string& uri);
// The channel URL a dropped URI names: http and https as they are, "feed:" forms as http; empty for
// anything else (file:// and other schemes), for an address that names no host, and for one not
// written "scheme://host" ("http:h/x", "http:\\h", "feed:http:") or holding a blank.
std::string ChannelURLOfDrop(const std::string& uri);
// True for a text written as a web address that is no channel all the same (it names no host): the
// texts that are named to the user as invalid, where other texts that are no channel are passed over.
bool IsInvalidWebAddress(const std::string& uri);
// "Invalid URL [..]." naming the text without its "user:password@" part.
std::string InvalidURLText(const std::string& text);
