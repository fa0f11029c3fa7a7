#include "ui/MediaDescription.h"

#include <gtest/gtest.h>

TEST(MediaDescriptionTest, TitlesAreTextTheDescriptionIsTheChannelsHtml)
{
    const std::string page = BuildMediaDescription("/home/u/MediaDesc.css", "Tom & Jerry <live>", "\"Cartoons\" & co",
                                                   "<p>An <b>episode</b></p>");
    EXPECT_EQ(page, "<html><head><link href=\"/home/u/MediaDesc.css\" rel=\"stylesheet\" type=\"text/css\"></head>"
                    "<body><table class=\"channel_item\"><tr><th>Tom &amp; Jerry &lt;live&gt; (&quot;Cartoons&quot; "
                    "&amp; co)</th></tr><tr><td><p>An <b>episode</b></p></td></tr></table></body></html>");
    EXPECT_EQ(BuildMediaDescription("", "T", "C", "D"),
              "<html><head></head><body><table class=\"channel_item\"><tr><th>T (C)</th></tr><tr><td>D</td></tr>"
              "</table></body></html>");
}

TEST(MediaDescriptionTest, StyleSheetOfTheWorkingFolder)
{
    EXPECT_EQ(MediaDescriptionStyleSheet("/home/u"), "/home/u/MediaDesc.css");
    EXPECT_EQ(MediaDescriptionStyleSheet("/"), "/MediaDesc.css");
    EXPECT_EQ(MediaDescriptionStyleSheet(""), "");
}
