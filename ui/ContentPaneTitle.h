// The title of the main window's content pane: what the pane shows (a PANE_* code) and the name of
// the channel, search or tag listed there.
#pragma once

#include <optional>
#include <string>

class CXMLDoc;

// "Library", "Queue", "Channel: <name>", "Search: <name>" or "Tags: <name>"; "Episodes" for a
// channel, search or tag without a name (none is shown). Empty for any other code (the title stays).
std::string ContentPaneTitle(unsigned paneCode, const std::optional<std::string>& name);

// The name a channel goes by: the text the user's channel list (may be null) gives it, which is what
// the channel tree shows and what a rename changes (without the user name and password of an address
// in it, as the tree shows it); else the channel's own title.
std::string ChannelDisplayName(const CXMLDoc* channelList, const std::string& url, const std::string& title);
