/*
 * Feeds EscapeBareAmpersands a table of texts: the five named references of XML and well-formed
 * numeric ones must pass unchanged, while other ampersands become "&amp;".
 */
#include <gtest/gtest.h>

#include "core/XMLRepair.h"

TEST(XMLRepairTest, EscapesOnlyBareAmpersands)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a=1&b=2", "a=1&amp;b=2"},
        {"Tom & Jerry", "Tom &amp; Jerry"},
        {"&amp;&lt;&gt;&quot;&apos;", "&amp;&lt;&gt;&quot;&apos;"},
        {"&#38;&#x26;&#X26;", "&#38;&#x26;&amp;#X26;"},
        {"&#;&#x;&#12", "&amp;#;&amp;#x;&amp;#12"},
        {"&nbsp; &copy=2", "&amp;nbsp; &amp;copy=2"},
        {"&", "&amp;"},
        {"end&amp", "end&amp;amp"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeBareAmpersands(c.in), c.out) << c.in;
    // The length 6 keeps the NUL bytes; without it the string would end after "<".
    std::string utf16("<\0a\0&\0", 6);
    EXPECT_EQ(EscapeBareAmpersands(utf16), utf16) << "not an ASCII-compatible text";
}
