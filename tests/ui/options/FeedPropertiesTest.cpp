// The channel properties without windows: the summary page escapes the channel's texts and shows
// only web images, the details list its sixteen fields in order, and the dialog's choices map to
// the channel's flags, own interval and log-in in both directions.
#include <gtest/gtest.h>

#include "channels/Feed.h"
#include "ui/options/FeedProperties.h"

TEST(FeedPropertiesTest, SummaryEscapesTheChannelsTexts)
{
    struct Case {
        std::string image, title, description, html;
    } cases[] = {
        {"", "News", "Daily", "<h4>News</h4><p>Daily</p>"},
        {"http://127.0.0.1/i.png", "News", "Daily", "<img src=\"http://127.0.0.1/i.png\"><h4>News</h4><p>Daily</p>"},
        {"https://x.test/a.png?a=1&b=\"2\"", "T", "D",
         "<img src=\"https://x.test/a.png?a=1&amp;b=&quot;2&quot;\"><h4>T</h4><p>D</p>"},
        {"", "<script>alert(1)</script>", "a < b & 'c' > \"d\"",
         "<h4>&lt;script&gt;alert(1)&lt;/script&gt;</h4><p>a &lt; b &amp; &#39;c&#39; &gt; &quot;d&quot;</p>"},
        {"", "</h4><img src=x onerror=alert(1)>", "", "<h4>&lt;/h4&gt;&lt;img src=x onerror=alert(1)&gt;</h4><p></p>"},
        // Only web images: a script or local address gives no image at all.
        {"javascript:alert(1)", "T", "D", "<h4>T</h4><p>D</p>"},
        {"file:///etc/passwd", "T", "D", "<h4>T</h4><p>D</p>"},
        {"\" onerror=\"alert(1)", "T", "D", "<h4>T</h4><p>D</p>"},
    };
    for (const Case& c : cases) {
        CFeed feed("http://127.0.0.1/feed");
        feed.ImageURL = c.image;
        feed.Title = c.title;
        feed.Description = c.description;
        EXPECT_EQ(MakeFeedSummaryHtml(feed), c.html) << c.title;
    }
}

TEST(FeedPropertiesTest, DetailsListEveryFieldInOrder)
{
    CFeed feed("http://127.0.0.1/feed");
    feed.FeedLink = "http://127.0.0.1/";
    feed.Title = "Title";
    feed.LastRefreshTime = CTime(1031356801); // 2002-09-07 00:00:01 UT
    feed.TTL = 30;
    feed.ErrorMessage = "Boom";
    const auto details = GetFeedDetails(feed);
    const std::vector<std::string> names = {"URL", "FeedLink", "Last Refresh Time", "Category", "Title", "Language",
                                            "Copyright", "ManagingEditor", "WebMaster", "PubDate", "LastBuildDate",
                                            "FeedGenerator", "Rating", "Docs", "TTL", "ErrorMessage"};
    ASSERT_EQ(details.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(details[i].first, names[i]);
    EXPECT_EQ(details[0].second, "http://127.0.0.1/feed");
    EXPECT_EQ(details[2].second, "Sat, 07 Sep 2002 00:00:01 GMT");
    EXPECT_EQ(details[9].second, "") << "an unknown date shows empty";
    EXPECT_EQ(details[14].second, "30");
    EXPECT_EQ(details[15].second, "Boom");

    // The URL row never shows the user name and password the address may carry.
    for (const char* url : {"http://bob:hunter2@127.0.0.1/feed", "http:/bob:hunter2@127.0.0.1/feed"}) {
        CFeed secret(url);
        const std::string shown = GetFeedDetails(secret)[0].second;
        EXPECT_EQ(shown.find("hunter2"), std::string::npos) << shown;
        EXPECT_NE(shown.find("127.0.0.1/feed"), std::string::npos) << shown;
    }
}

TEST(FeedPropertiesTest, ChoicesMapToTheChannel)
{
    struct Case {
        uint32_t flags;
        int interval;
        bool every;
        std::string minutes;
        bool autoDownload, alert, authenticate;
    } shown[] = {
        {0, 0, false, "60", false, false, false},
        {FEED_OWN_REFRESH, 15, true, "15", false, false, false},
        {FEED_AUTO_DOWNLOAD | FEED_NOTIFY_NEW_ITEMS, 0, false, "60", true, true, false},
        {FEED_AUTHENTICATE | FEED_SUBSCRIBED, 0, false, "60", false, false, true},
    };
    for (const Case& c : shown) {
        CFeed feed("http://127.0.0.1/feed");
        feed.Flags = c.flags;
        feed.RefreshInterval = c.interval;
        feed.FeedUserID = "user";
        feed.FeedPassword = "pw";
        const FeedPropertiesChoice choice = FeedPropertiesChoice::FromFeed(feed);
        EXPECT_EQ(choice.every, c.every) << c.flags;
        EXPECT_EQ(choice.minutes, c.minutes) << c.flags;
        EXPECT_EQ(choice.autoDownload, c.autoDownload) << c.flags;
        EXPECT_EQ(choice.alertNewItems, c.alert) << c.flags;
        EXPECT_EQ(choice.authenticate, c.authenticate) << c.flags;
        EXPECT_EQ(choice.user, c.authenticate ? "user" : "") << c.flags;
        // Unchanged choices leave the channel as it was (the log-in of a channel without
        // authentication aside, which is emptied).
        CFeed back = feed;
        choice.ApplyTo(back);
        EXPECT_EQ(back.Flags, feed.Flags);
        EXPECT_EQ(back.RefreshInterval, feed.RefreshInterval);
    }

    // "Every 15 minutes", then back to "Manually": the flag and the interval go.
    CFeed feed("http://127.0.0.1/feed");
    feed.Flags = FEED_SUBSCRIBED | FEED_AUTHENTICATE;
    feed.FeedUserID = "user";
    feed.FeedPassword = "pw";
    FeedPropertiesChoice choice = FeedPropertiesChoice::FromFeed(feed);
    choice.every = true;
    choice.minutes = "15";
    choice.ApplyTo(feed);
    EXPECT_EQ(feed.Flags, FEED_SUBSCRIBED | FEED_AUTHENTICATE | FEED_OWN_REFRESH);
    EXPECT_EQ(feed.RefreshInterval, 15);
    choice.every = false;
    choice.authenticate = false;
    choice.ApplyTo(feed);
    EXPECT_EQ(feed.Flags, FEED_SUBSCRIBED);
    EXPECT_EQ(feed.RefreshInterval, 0);
    EXPECT_EQ(feed.FeedUserID + feed.FeedPassword, "");
    // An empty minutes box with "Every" stores 0 minutes.
    choice.every = true;
    choice.minutes = "";
    choice.ApplyTo(feed);
    EXPECT_EQ(feed.RefreshInterval, 0);
    EXPECT_TRUE(feed.Flags & FEED_OWN_REFRESH);
}
