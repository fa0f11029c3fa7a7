// Which texts handed to the program name a channel: a link dropped from another program, an address
// handed over on the command line, the xmlUrl of an outline in an imported channels list, an address
// typed in Add Channel. Each is read by ChannelURLOf: the same text is the same address, or the same
// refusal ("Invalid URL [..]."), on every road.
//
// Browsers offer a link as "text/uri-list" (RFC 2483: one URI a line, CRLF, "#" comment lines); a
// file manager's files arrive there as file:// URIs, which are no channels.
#pragma once

#include <string>
#include <vector>

// The URIs of a text/uri-list, in order, comments and empty lines left out.
std::vector<std::string> ParseURIList(const std::string& text);
// True when the URI is written as a link to a channel, valid or not: its scheme is http, https, feed
// or quillet (any letter case). What a drop takes as a link: other URIs (a file, a mail address) and
// texts without a scheme are no links to a channel and are passed over.
bool NamesWebAddress(const std::string& uri);
// The channel address the text names (NormalizeHTTPURL, core/HttpHelpers.h: the one reading of every
// road that adds a channel); empty when the text is refused.
std::string ChannelURLOf(const std::string& text);
// "Invalid URL [..]." naming the text without the blanks around it and the "user:password@" part an
// address read from it holds (StripUserInfoOfAddressText: also at the start of a text without a
// scheme, which the address rule reads as an http address).
std::string InvalidURLText(const std::string& text);
