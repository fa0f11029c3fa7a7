/*
 * Turns a pane code and an optional name into a title, and separately picks the name a channel is
 * shown under; neither function keeps state or calls the other.
 */
#include "ui/ContentPaneTitle.h"

#include "channels/FeedsDoc.h"
#include "core/MainWindowMessages.h"
#include "platform/HttpClient.h"

std::string ContentPaneTitle(unsigned paneCode, const std::optional<std::string>& name)
{
    const char* kind = nullptr;
    switch (paneCode) {
    case PANE_LIBRARY:
        return "Library";
    case PANE_QUEUE:
        return "Queue";
    case PANE_CHANNEL:
        kind = "Channel";
        break;
    case PANE_SEARCH:
        kind = "Search";
        break;
    case PANE_TAG:
        kind = "Tags";
        break;
    default:
        return {};
    }
    // Only the three cases that set kind get here; a present but empty name still gives "Channel:
    // ".
    return name ? std::string(kind) + ": " + *name : "Episodes";
}

std::string ChannelDisplayName(const CXMLDoc* channelList, const std::string& url, const std::string& title)
{
    if (channelList)
        if (std::optional<std::string> text = CFeedsDoc::FindChannelText(*channelList, url); text && !text->empty())
            return StripUserInfoInText(*text); // as the channel tree labels it
    return title;
}
