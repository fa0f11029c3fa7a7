// Generated channel documents for the refresh tests and benchmarks.
#pragma once

#include <string>

namespace quillet::test {

// An RSS 2.0 channel titled `name` with `items` items, each with a GUID unique to the channel
// ("<name>-item-<i>") and one enclosure "<mediaBase>/<name>/<i>.mp3" of `enclosureLength` bytes.
inline std::string MakeRssChannel(const std::string& name, int items,
                                  const std::string& mediaBase = "http://media.example.org",
                                  long long enclosureLength = 12345678)
{
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>\n"
                      "<title>" + name + "</title><link>http://example.org/" + name + "</link>"
                      "<description>Channel " + name + "</description>\n";
    for (int i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        doc += "<item><title>Episode " + n + " of " + name + "</title>"
               "<link>http://example.org/" + name + "/" + n + "</link>"
               "<guid isPermaLink=\"false\">" + name + "-item-" + n + "</guid>"
               "<pubDate>Mon, 05 Mar 2007 14:02:09 GMT</pubDate>"
               "<description>&lt;p&gt;Episode " + n + " talks about things that matter, at some length, "
               "with &lt;b&gt;markup&lt;/b&gt;.&lt;/p&gt;</description>"
               "<enclosure url=\"" + mediaBase + "/" + name + "/" + n + ".mp3\" length=\"" +
               std::to_string(enclosureLength) + "\" type=\"audio/mpeg\"/></item>\n";
    }
    doc += "</channel></rss>\n";
    return doc;
}

} // namespace quillet::test
