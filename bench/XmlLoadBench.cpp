// Load throughput of CXMLDoc against a bare libxml2 parse of the same bytes, on generated RSS
// channels of about 100 KB, 1 MB and 10 MB. Prints MB/s of each way of loading and its ratio to the
// bare parse. Usage: bench_XmlLoadBench [megabytes parsed per measurement, default 200]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include <libxml/parser.h>

#include "bench/BenchProcess.h"
#include "core/XMLDoc.h"

namespace {

// An RSS 2.0 channel with Dublin Core and Media RSS elements, escaped HTML descriptions and some
// non-ASCII text, grown to at least `size` bytes.
std::string MakeChannel(size_t size)
{
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<rss version=\"2.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                      "xmlns:media=\"http://search.yahoo.com/mrss/\" "
                      "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">\n<channel>\n"
                      "  <title>Benchmark channel</title>\n  <link>http://example.org/</link>\n"
                      "  <description>Generated channel</description>\n  <ttl>60</ttl>\n";
    for (int i = 0; doc.size() < size; ++i) {
        std::string n = std::to_string(i);
        doc += "  <item>\n    <title>Episode " + n + ": caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D &amp; more</title>\n"
               "    <link>http://example.org/episodes/" + n + "</link>\n"
               "    <guid isPermaLink=\"false\">urn:example:episode:" + n + "</guid>\n"
               "    <pubDate>Mon, 05 Mar 2007 14:02:09 GMT</pubDate>\n"
               "    <dc:creator>Author " + n + "</dc:creator>\n"
               "    <category>News</category><category>Video</category>\n"
               "    <description>&lt;p&gt;In this episode we talk about the things that matter, at some length, "
               "with &lt;a href=\"http://example.org/" + n + "\"&gt;links&lt;/a&gt; and &lt;b&gt;markup&lt;/b&gt;. "
               "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut "
               "labore et dolore magna aliqua.&lt;/p&gt;</description>\n"
               "    <content:encoded><![CDATA[<p>Full text of episode " + n + ", with <i>markup</i> kept as "
               "it is.</p>]]></content:encoded>\n"
               "    <enclosure url=\"http://example.org/media/" + n + ".mp4\" length=\"12345678\" type=\"video/mp4\"/>\n"
               "    <media:content url=\"http://example.org/media/" + n + ".mp4\" fileSize=\"12345678\" "
               "type=\"video/mp4\" duration=\"1800\" isDefault=\"true\"/>\n"
               "  </item>\n";
    }
    doc += "</channel>\n</rss>\n";
    return doc;
}

// Runs `load` enough times to parse about `budget` bytes; returns MB/s.
double Measure(const std::string& bytes, size_t budget, const std::function<void()>& load)
{
    load(); // warm up
    size_t runs = std::max<size_t>(3, budget / bytes.size());
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < runs; ++i)
        load();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(bytes.size()) * runs / seconds / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    int megabytes = 200;
    if (!quillet::bench::ReadNumbers(argc, argv, {{"megabytes", 1, &megabytes}}))
        return 2;
    const size_t budget = size_t(megabytes) * 1000000;
    auto folder = std::filesystem::temp_directory_path() / ("xmlloadbench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    xmlInitParser();

    std::printf("%-8s %10s %12s %12s %12s %12s\n", "size", "bytes", "raw MB/s", "LoadXML", "LoadBytes",
                "Load(file)");
    for (size_t size : {100000u, 1000000u, 10000000u}) {
        std::string bytes = MakeChannel(size);
        std::string path = (folder / ("channel-" + std::to_string(size) + ".xml")).string();
        std::ofstream(path, std::ios::binary) << bytes;

        // Like CXMLDoc, the bare parse frees the previous tree once the new one is built.
        xmlDocPtr previous = nullptr;
        auto rawLoad = [&] {
            xmlDocPtr parsed = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                             XML_PARSE_NONET | XML_PARSE_NOCDATA);
            if (!parsed)
                std::abort();
            if (previous)
                xmlFreeDoc(previous);
            previous = parsed;
        };
        CXMLDoc doc(path);
        // The ways of loading take turns for several rounds; the best round of each counts, so that
        // other work on the machine disturbs the comparison less.
        double raw = 0, text = 0, raw2 = 0, file = 0;
        const int rounds = 5;
        for (int round = 0; round < rounds; ++round) {
            raw = std::max(raw, Measure(bytes, budget / rounds, rawLoad));
            text = std::max(text, Measure(bytes, budget / rounds, [&] { doc.LoadXML(bytes); }));
            raw2 = std::max(raw2, Measure(bytes, budget / rounds, [&] { doc.LoadBytes(bytes); }));
            file = std::max(file, Measure(bytes, budget / rounds, [&] { doc.Load(); }));
        }
        xmlFreeDoc(previous);
        if (doc.SelectNodes("/rss/channel/item").empty())
            std::abort();
        std::printf("%-8s %10zu %12.1f %6.1f (%3.0f%%) %5.1f (%3.0f%%) %5.1f (%3.0f%%)\n",
                    size >= 1000000 ? (std::to_string(size / 1000000) + " MB").c_str()
                                    : (std::to_string(size / 1000) + " KB").c_str(),
                    bytes.size(), raw, text, 100 * text / raw, raw2, 100 * raw2 / raw, file, 100 * file / raw);
    }
    if (!std::getenv("XMLBENCH_KEEP")) std::filesystem::remove_all(folder);
    return 0;
}
