/*
 * Turns a channel into the texts its properties dialog shows, and the dialog's choices back into
 * the channel. The summary and the details only read the feed. FromFeed and ApplyTo are a pair
 * working on the same flag bits and fields, so an option added to one needs its counterpart in the
 * other.
 */
#include "ui/options/FeedProperties.h"

#include "channels/Feed.h"
#include "core/DateTime.h"
#include "core/HTMLDoc.h"
#include "platform/AsciiText.h"
#include "platform/HttpClient.h"
#include "ui/options/OptionPages.h"

namespace {

// A time of zero or below counts as unknown and gives an empty text rather than a date around
// 1970.
std::string TimeText(const CTime& time) { return time.GetTime() > 0 ? FormatRfc1123DateTime(time) : std::string(); }

bool IsWebImageAddress(const std::string& url)
{
    for (const std::string_view scheme : {"http://", "https://"})
        if (url.size() > scheme.size() && StartsWithNoCase(url, scheme))
            return true;
    return false;
}

} // namespace

std::string MakeFeedSummaryHtml(const CFeed& feed)
{
    std::string html;
    if (IsWebImageAddress(feed.ImageURL))
        html += "<img src=\"" + EscapeHtml(feed.ImageURL) + "\">";
    html += "<h4>" + EscapeHtml(feed.Title) + "</h4><p>" + EscapeHtml(feed.Description) + "</p>";
    return html;
}

std::vector<std::pair<std::string, std::string>> GetFeedDetails(const CFeed& feed)
{
    return {
        {"URL", StripUrlUserInfo(feed.FeedURL)}, // the log-in stays out of sight (it has its own fields)
        {"FeedLink", StripUrlUserInfo(feed.FeedLink)},
        {"Last Refresh Time", TimeText(feed.LastRefreshTime)},
        {"Category", feed.Category},
        {"Title", feed.Title},
        {"Language", feed.Language},
        {"Copyright", feed.Copyright},
        {"ManagingEditor", feed.ManagingEditor},
        {"WebMaster", feed.WebMaster},
        {"PubDate", TimeText(feed.PubDate)},
        {"LastBuildDate", TimeText(feed.LastBuildDate)},
        {"FeedGenerator", feed.FeedGenerator},
        {"Rating", feed.Rating},
        {"Docs", StripUrlUserInfo(feed.Docs)},
        {"TTL", std::to_string(feed.TTL)},
        {"ErrorMessage", feed.ErrorMessage},
    };
}

FeedPropertiesChoice FeedPropertiesChoice::FromFeed(const CFeed& feed)
{
    FeedPropertiesChoice c;
    c.alertNewItems = (feed.Flags & FEED_NOTIFY_NEW_ITEMS) != 0;
    c.autoDownload = (feed.Flags & FEED_AUTO_DOWNLOAD) != 0;
    c.every = (feed.Flags & FEED_OWN_REFRESH) != 0;
    // With the flag off the box keeps its default "60", whatever interval the feed holds.
    if (c.every)
        c.minutes = std::to_string(feed.RefreshInterval);
    c.authenticate = (feed.Flags & FEED_AUTHENTICATE) != 0;
    if (c.authenticate) {
        c.user = feed.FeedUserID;
        c.password = feed.FeedPassword;
    }
    return c;
}

void FeedPropertiesChoice::ApplyTo(CFeed& feed) const
{
    // Changes one bit and keeps the others, so feed flags that the dialog doesn't show survive OK.
    auto setFlag = [&feed](uint32_t bit, bool on) { feed.Flags = on ? (feed.Flags | bit) : (feed.Flags & ~bit); };
    setFlag(FEED_NOTIFY_NEW_ITEMS, alertNewItems);
    setFlag(FEED_OWN_REFRESH, every);
    // The text isn't validated here: "30" gives 30, an empty or non-numeric box gives 0 with the
    // own-refresh flag still set.
    feed.RefreshInterval = every ? BoxIntegerOrZero(minutes) : 0;
    setFlag(FEED_AUTHENTICATE, authenticate);
    feed.FeedUserID = authenticate ? user : std::string();
    feed.FeedPassword = authenticate ? password : std::string();
    setFlag(FEED_AUTO_DOWNLOAD, autoDownload);
}
