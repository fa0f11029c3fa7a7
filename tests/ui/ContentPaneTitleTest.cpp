#include "ui/ContentPaneTitle.h"

#include <gtest/gtest.h>

#include "channels/FeedsDoc.h"
#include "core/MainWindowMessages.h"

TEST(ContentPaneTitleTest, TitlesForEachKindOfContent)
{
    struct Case {
        unsigned code;
        std::optional<std::string> name;
        const char* title;
    } cases[] = {
        {PANE_LIBRARY, std::nullopt, "Library"},
        {PANE_QUEUE, std::nullopt, "Queue"},
        {PANE_CHANNEL, "Morning Show", "Channel: Morning Show"},
        {PANE_CHANNEL, std::nullopt, "Episodes"},
        {PANE_SEARCH, "coffee", "Search: coffee"},
        {PANE_SEARCH, std::nullopt, "Episodes"},
        {PANE_TAG, "music", "Tags: music"},
        {PANE_TAG, std::nullopt, "Episodes"},
        {12345, "x", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContentPaneTitle(c.code, c.name), c.title) << c.code;
}

// A channel goes by the name its outline in the channel list has (a rename changes it there), in any
// category; without an outline, or with an empty text, by its own title.
TEST(ContentPaneTitleTest, AChannelGoesByItsNameInTheChannelList)
{
    CFeedsDoc list;
    list.LoadXML("<opml><head/><body><outline text=\"Morning Show\" xmlUrl=\"http://a/rss\"/>"
                 "<outline text=\"News\"><outline text=\"Late News\" xmlUrl=\"http://b/rss\"/></outline>"
                 "<outline text=\"\" xmlUrl=\"http://c/rss\"/></body></opml>");
    struct Case {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://a/rss", "Morning Show"},
        {"http://b/rss", "Late News"},
        {"http://c/rss", "Own Title"},
        {"http://d/rss", "Own Title"},
        {"http://A/rss", "Own Title"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChannelDisplayName(&list, c.url, "Own Title"), c.name) << c.url;
    EXPECT_EQ(ChannelDisplayName(nullptr, "http://a/rss", "Own Title"), "Own Title");

    // Renamed in the list: the new name.
    for (CXMLNode outline : list.SelectNodes("//outline"))
        if (outline.GetAttribute("xmlUrl") == "http://a/rss")
            outline.SetAttribute("text", "Evening Show");
    EXPECT_EQ(ChannelDisplayName(&list, "http://a/rss", "Own Title"), "Evening Show");
}
