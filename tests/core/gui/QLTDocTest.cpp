// The document's handling of a handed-over or command-line URL.
#include <gtest/gtest.h>

#include "core/gui/QLTDoc.h"

TEST(QLTDocTest, HandedOverURLsBecomeWebAddresses)
{
    struct Case {
        const char* given;
        const char* offered;
    } cases[] = {
        {"feed://example.org/rss", "http://example.org/rss"},
        {"feed:https://example.org/rss", "https://example.org/rss"}, // not "http:https:..."
        {"feed:http://example.org/rss", "http:http://example.org/rss"}, // as the rule has always read it
        {"quillet://example.org/x", "http://example.org/x"},
        {"http://example.org/rss", "http://example.org/rss"},
        {"/home/user/channels.opml", "/home/user/channels.opml"},
        {"FEED://example.org/rss", "FEED://example.org/rss"}, // the prefixes are case-sensitive
        {"http://example.org/?u=feed://a", "http://example.org/?u=http://a"}, // every occurrence
    };
    for (const Case& c : cases)
        EXPECT_EQ(CQLTDoc::NormaliseHandedOverURL(c.given), c.offered) << c.given;
}
