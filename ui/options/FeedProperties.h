// What the channel properties dialog shows and changes, without windows: the summary page of the
// channel (image, title, description), the "Feed Details" list, and the choices of the dialog's
// controls read from a channel and written back to it at OK.
#pragma once

#include <string>
#include <utility>
#include <vector>

class CFeed;

// The summary page: "<img src=...><h4>title</h4><p>description</p>", the image only for an http or
// https address. Title, description and address are escaped: the channel's texts come from the
// network and never become markup of the page.
std::string MakeFeedSummaryHtml(const CFeed& feed);

// The sixteen "Feed Details" entries (name, text) in their order: "URL", "FeedLink",
// "Last Refresh Time", "Category", "Title", "Language", "Copyright", "ManagingEditor", "WebMaster",
// "PubDate", "LastBuildDate", "FeedGenerator", "Rating", "Docs", "TTL", "ErrorMessage". Times are
// shown in UT ("Sat, 07 Sep 2002 00:00:01 GMT"), empty when unknown. The addresses (URL, FeedLink,
// Docs) are shown without their "user:password@" part.
std::vector<std::pair<std::string, std::string>> GetFeedDetails(const CFeed& feed);

// The dialog's controls.
struct FeedPropertiesChoice {
    bool every = false;                 // "Every" (own interval) rather than "Manually"
    std::string minutes = "60";         // the minutes box
    bool autoDownload = false;          // "Automatically download new media items after refreshing"
    bool alertNewItems = false;         // "Display an alert when new items have arrived"
    bool authenticate = false;          // "Channel authentication"
    std::string user;                   // "User ID"
    std::string password;               // "Password"

    static FeedPropertiesChoice FromFeed(const CFeed& feed);
    // The flags, own interval and log-in of the channel as the choices say: "Manually" clears the
    // own refresh and its interval; without authentication user and password are emptied.
    void ApplyTo(CFeed& feed) const;
};
