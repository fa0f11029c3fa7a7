// Parse-and-store throughput of channel documents: 200 generated RSS 2.0 channels of 50 items, each
// item with an RSS enclosure and a Media RSS one, loaded and stored the way a refresh stores them (one
// transaction per channel on the thread's own connection, new items indexed after the commit).
// Printed beside a bare libxml2 parse of the same files, as a ratio, and the same files through
// quillet-feed-dump. Usage: bench_FeedStoreBench [channels, default 200] [items per channel, default 50]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <libxml/parser.h>
#include <wx/init.h>

#include "bench/BenchProcess.h"
#include "channels/ContentType.h"
#include "channels/FeedManager.h"
#include "channels/FeedUpdateInfo.h"
#include "core/DateTime.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/XMLDoc.h"

namespace fs = std::filesystem;

namespace {

// The steady clock never steps back when the system time is set, so an interval cannot come out
// negative.
double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Builds one channel as text, with no XML library involved. Every item name joins the channel and
// item numbers, so channel 3, item 7 is "3-7" and its guid is urn:example:episode:3-7. No guid,
// link or enclosure address therefore repeats across the run.
std::string MakeChannel(int channel, int items)
{
    const std::string c = std::to_string(channel);
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<rss version=\"2.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                      "xmlns:media=\"http://search.yahoo.com/mrss/\" "
                      "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">\n<channel>\n"
                      "  <title>Channel " + c + "</title>\n  <link>http://example.org/" + c + "/</link>\n"
                      "  <description>Generated channel " + c + "</description>\n  <language>en</language>\n"
                      "  <lastBuildDate>Mon, 05 Mar 2007 14:02:09 GMT</lastBuildDate>\n  <ttl>60</ttl>\n"
                      "  <image><url>http://example.org/" + c + "/logo.png</url></image>\n";
    for (int i = 0; i < items; ++i) {
        const std::string n = c + "-" + std::to_string(i);
        // The title mixes raw UTF-8 bytes with an entity, the description is HTML escaped as text,
        // and the full text sits in a CDATA section, so one item takes the parser through all
        // three forms. Each title also holds the word "Episode", which the index check in main
        // counts on.
        doc += "  <item>\n    <title>Episode " + n + ": caf\xC3\xA9 &amp; more</title>\n"
               "    <link>http://example.org/episodes/" + n + "</link>\n"
               "    <guid isPermaLink=\"false\">urn:example:episode:" + n + "</guid>\n"
               "    <pubDate>Mon, 05 Mar 2007 14:02:09 GMT</pubDate>\n"
               "    <dc:creator>Author " + n + "</dc:creator>\n    <category>News</category>\n"
               "    <comments>http://example.org/episodes/" + n + "#comments</comments>\n"
               "    <description>&lt;p&gt;In this episode we talk about the things that matter, at some length, "
               "with &lt;a href=\"http://example.org/" + n + "\"&gt;links&lt;/a&gt; and &lt;b&gt;markup&lt;/b&gt;. "
               "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut "
               "labore et dolore magna aliqua.&lt;/p&gt;</description>\n"
               "    <content:encoded><![CDATA[<p>Full text of episode " + n + ", with <i>markup</i>.</p>]]></content:encoded>\n"
               "    <enclosure url=\"http://example.org/media/" + n + ".mp3\" length=\"12345678\" type=\"audio/mpeg\"/>\n"
               "    <media:content url=\"http://example.org/media/" + n + ".mp4\" fileSize=\"23456789\" "
               "type=\"video/mp4\" duration=\"1800\" bitrate=\"800\" isDefault=\"true\"/>\n"
               "  </item>\n";
    }
    return doc + "</channel>\n</rss>\n";
}

// Reads in binary, so the parser gets the exact bytes written. A file that cannot be opened gives
// an empty string, not an exception.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

} // namespace

int main(int argc, char** argv)
{
    int channels = 200, items = 50;
    if (!quillet::bench::ReadNumbers(argc, argv, {{"channels", 1, &channels}, {"items", 1, &items}}))
        return 2;
    // The process id keeps two runs at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("quillet-feedstore-bench-" + std::to_string(getpid()));
    for (const char* sub : {"files", "db", "firebird", "home", "config", "data"})
        fs::create_directories(root / sub);
    // These must be set before the Firebird client or the program first looks at them. Child
    // processes inherit them, so the feed dump started at the end stays inside the temporary
    // folder too.
    setenv("FIREBIRD_LOCK", (root / "firebird").c_str(), 1);
    setenv("FIREBIRD_TMP", (root / "firebird").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);

    std::vector<std::string> paths;
    size_t bytes = 0;
    for (int c = 0; c < channels; ++c) {
        fs::path path = root / "files" / ("channel" + std::to_string(c) + ".xml");
        std::string doc = MakeChannel(c, items);
        bytes += doc.size();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before anything reads it back.
        std::ofstream(path, std::ios::binary) << doc;
        paths.push_back(path.string());
    }
    const double megabytes = bytes / 1e6;
    const int total = channels * items;
    std::printf("%d RSS 2.0 channels x %d items (2 enclosures each), %.1f MB\n", channels, items, megabytes);

    // A bare libxml2 parse of the same files, read from disk the same way.
    auto start = std::chrono::steady_clock::now();
    for (const std::string& path : paths) {
        std::string text = ReadAll(path);
        // NOCDATA turns CDATA sections into plain text nodes, and NONET forbids fetching anything
        // over the network.
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), path.c_str(), nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOCDATA);
        // Freeing the tree is part of the measured time, just as destroying the CXMLDoc is in the
        // loops below.
        xmlFreeDoc(doc);
    }
    const double raw = Seconds(start);

    // The program's XML load alone (encoding checks, entity guard), without parsing the channel.
    start = std::chrono::steady_clock::now();
    for (const std::string& path : paths) {
        CXMLDoc doc(path);
        doc.LoadBytes(ReadAll(path));
    }
    const double load = Seconds(start);

    wxInitializer wx;
    InitDateTables();
    InitializeContentTypes();
    double passes[2] = {};
    {
        // This scope ends the application, the feed manager and the database handle before the
        // feed dump is timed.
        CQLTApp app;
        auto database = std::make_unique<CQLTDatabase>((root / "db").string(), "plovertan");
        database->Open(false);
        // Ownership of the opened database passes to the app here; the local pointer is empty
        // afterwards, so later code asks the app for it.
        app.SetDatabaseManager(std::move(database));
        CFeedManager manager(nullptr);
        IBPP::Database db = app.GetDatabaseManager()->GetDatabase();
        // Taken by reference, so each round writes its time into passes. Both rounds use the same
        // file addresses: the first meets new channels, the second the ones already stored.
        for (double& pass : passes) {
            start = std::chrono::steady_clock::now();
            for (const std::string& path : paths) {
                CXMLDoc doc(path);
                doc.LoadBytes(ReadAll(path));
                CFeedUpdateInfo info(manager.GetFeed(db, "file://" + path, FEED_KIND_CHANNEL), doc, 0);
                manager.StoreFeedDocument(&info);
            }
            pass = Seconds(start);
        }
        // Two rounds must still leave one indexed entry per item: with the defaults 200 x 50 =
        // 10,000 hits, not 20,000. The word occurs several times in an item, so items are counted,
        // not occurrences.
        const int hits = app.GetDatabaseManager()->CountHits("episode");
        if (hits != total)
            quillet::bench::Fail("the index holds " + std::to_string(hits) + " items, not " + std::to_string(total));
        app.GetDatabaseManager()->Close();
    }

    std::printf("%-40s %9s %11s %9s %8s\n", "", "seconds", "channels/s", "items/s", "ratio");
    // The ratio is time divided by the bare parse time, so the first row shows 1.0. With 200
    // channels of 50 items, 2 s gives 100 channels/s and 5,000 items/s; had the bare parse taken
    // 0.05 s, the ratio would be 40.
    auto line = [&](const char* name, double s) {
        std::printf("%-40s %9.3f %11.1f %9.0f %8.1f\n", name, s, channels / s, total / s, s / raw);
    };
    line("libxml2 parse only", raw);
    line("CXMLDoc load only", load);
    line("parse and store, new channels", passes[0]);
    line("parse and store, same channels again", passes[1]);

    // The developer tool over the same files: one process, its own scratch database.
    fs::path tool = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" / "quillet-feed-dump";
    // The tool is sought two levels up from this executable: build/bench/x leads to build/tools.
    // When it is absent, a notice is printed and the run is not counted as failed.
    if (fs::exists(tool)) {
        std::string command = tool.string();
        for (const std::string& path : paths)
            command += " " + path;
        // Discarding the output keeps terminal speed out of the timing.
        command += " > /dev/null";
        // Unlike the rows above, this time includes starting a shell and the process itself.
        start = std::chrono::steady_clock::now();
        int rc = std::system(command.c_str());
        line("quillet-feed-dump (store and read back)", Seconds(start));
        if (rc != 0)
            quillet::bench::Fail("quillet-feed-dump ended with status " + std::to_string(quillet::bench::ExitStatusOf(rc)));
    } else {
        std::printf("quillet-feed-dump not built at %s\n", tool.c_str());
    }
    std::error_code ec;
    // The error_code overload does not throw when something cannot be removed, so cleaning up
    // cannot change the result of the run.
    fs::remove_all(root, ec);
    return quillet::bench::ExitStatus();
}
