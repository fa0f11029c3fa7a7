// Memory and time of reading and storing one big channel, as whole processes.
//
// A channel of N small items (a title and a GUID each, an enclosure on every 1000th item, about 57
// bytes an item) is served on 127.0.0.1 by a server in a process of its own. Quillet runs as a child
// process of this benchmark (this executable with --quillet-process): it opens a new database, wires
// the channel-loaded operation with the download policy as the document does, queues the channel's load
// as the Refresh command does (the load task fetches it on a "FeedManager" worker, the handler reads and
// stores it in the database and the full-text index) and waits for its end. The child resets its peak
// resident size once it is ready (after the database and the channel manager have started) and prints
// the peak (VmHWM) reached by the load beyond that baseline. Beside it, as the same kind of whole
// process: a bare libxml2 DOM of the same bytes (xmlReadMemory, then xmlFreeDoc), the floor of any road
// that builds the whole tree; and newsboat reloading the same URL into a fresh cache (its peak resident
// size beyond that of reloading a channel of one item; left out with --no-newsboat or when it is not
// installed).
//
// Goal: peak beyond baseline at most 8 times the document's size. A child that fails, or a load that
// stores other counts than the channel's, makes the benchmark exit non-zero.
//
// QUILLET_BENCH_WRAPPER, when set, is put before each child's command line: a tool such as
// "heaptrack -o /tmp/channel" then shows where the child's memory goes.
//
// Usage: bench_ChannelMemoryBench [--items N ...] (default: 100000 and 1000000)
//                                 [--repeat] also store the same channel a second time (a refresh that
//                                            finds every item stored)
//                                 [--channels N] N copies of the channel refreshed at once (ratio to one
//                                            document's size)
//                                 [--no-newsboat]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <wx/init.h>

#include "bench/BenchProcess.h"
#include "bench/CountingLoadHandler.h"
#include "channels/ContentType.h"
#include "channels/FeedLoadHandler.h"
#include "channels/FeedManager.h"
#include "channels/FeedUpdateInfo.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "platform/HttpClient.h"
#include "support/ChildServer.h"
#include "support/HttpTestServer.h"
#include "support/TestEnvironment.h"
#include "transfers/DownloadManager.h"
#include "transfers/DownloadPolicy.h"
#include "transfers/LibraryManager.h"

using namespace quillet::test;
using Clock = std::chrono::steady_clock;
using quillet::bench::CountingLoadHandler;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A field of /proc/self/status in kB; -1 when absent.
long StatusKB(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    return -1;
}

// Sets the peak resident size (VmHWM) back to the present size; the present size in kB.
long ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    return StatusKB("VmRSS");
}

std::string MakeChannel(int items)
{
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>\n"
                      "<title>Big channel</title><link>http://example.org/big</link>"
                      "<description>A channel of " + std::to_string(items) + " items</description>\n";
    doc.reserve(static_cast<size_t>(items) * 60 + 200);
    for (int i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        doc += "<item><title>Item " + n + "</title><guid>g" + n + "</guid>";
        if (i % 1000 == 0)
            doc += "<enclosure url=\"http://media.example.org/big/" + n + ".mp3\" length=\"1000\" type=\"audio/mpeg\"/>";
        doc += "</item>\n";
    }
    return doc + "</channel></rss>\n";
}

// ---- the children ---------------------------------------------------------------------------------

// The program's road for `channels` channels at once (copies of the document under URLs of their own),
// `loads` times over the same database.
int QuilletProcess(const std::string& folder, const std::string& url, int loads, int channels)
{
    std::vector<std::string> urls;
    for (int i = 0; i < channels; ++i)
        urls.push_back(channels == 1 ? url : url + "?copy=" + std::to_string(i));
    CQLTApp app;
    app.GetSettings().m_appDataFolder = folder;
    InitializeContentTypes();
    {
        auto database = std::make_unique<CQLTDatabase>(folder, "bench");
        database->Open(false);
        app.SetDatabaseManager(std::move(database));
    }
    IBPP::Database db = app.GetDatabaseManager()->GetDatabase();
    {
        CFeedManager feeds(nullptr);
        CountingLoadHandler handler(feeds);
        feeds.SetLoadHandler(&handler);
        CDownloadManager downloads;
        const std::unique_ptr<CLibraryManager> libraryOwner = NewLibraryManagerOf(downloads);
        CLibraryManager& library = *libraryOwner;
        CDownloadPolicy policy(downloads, library);
        handler.SetDownloadPolicy(&policy);
        feeds.Initialize();
        downloads.Initialize(db);
        library.LoadItems(db, DEFAULT_LIBRARY_NAME);

        for (int load = 1; load <= loads; ++load) {
            const long base = ResetPeak();
            const auto start = Clock::now();
            for (const std::string& u : urls)
                feeds.RefreshFeed(db, u, 1);
            handler.WaitFor(load * channels);
            const double seconds = Seconds(Clock::now() - start);
            const long peak = StatusKB("VmHWM");
            // The fewest items of a channel; the enclosures (whose keys the copies share) of the first.
            int items = INT32_MAX;
            for (const std::string& u : urls)
                items = std::min(items, feeds.FindFeed(u) ? feeds.FindFeed(u)->ItemCount : -1);
            CFeed* feed = feeds.FindFeed(urls[0]);
            std::printf("load %d: base %ld peak %ld seconds %.3f items %d enclosures %d error [%s]\n", load, base,
                        peak, seconds, items, feed ? feed->EnclosureCount : -1, handler.FirstError().c_str());
            std::fflush(stdout);
        }
        feeds.Shutdown();
        downloads.Shutdown(db);
        handler.SetDownloadPolicy(nullptr);
    }
    db.reset();
    app.GetDatabaseManager()->Close();
    return 0;
}

// A bare libxml2 DOM of the file's bytes.
int DomProcess(const std::string& file)
{
    xmlInitParser();
    const long base = ResetPeak();
    const auto start = Clock::now();
    {
        std::string bytes = ReadFile(file);
        xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_HUGE);
        if (!doc)
            return 1;
        xmlFreeDoc(doc);
    }
    std::printf("load 1: base %ld peak %ld seconds %.3f items 0 enclosures 0 error []\n", base, StatusKB("VmHWM"),
                Seconds(Clock::now() - start));
    return 0;
}

// ---- the parent ---------------------------------------------------------------------------------

std::string g_self;

struct Load {
    long base = 0, peak = 0;
    double seconds = 0;
    int items = 0, enclosures = 0;
    std::string error;
};

std::vector<Load> RunChild(const std::string& args)
{
    std::vector<Load> loads;
    const char* wrapper = std::getenv("QUILLET_BENCH_WRAPPER");
    FILE* out = popen(((wrapper ? std::string(wrapper) + " " : std::string()) + "'" + g_self + "' " + args).c_str(), "r");
    if (!out) {
        quillet::bench::Fail("the child process could not be started");
        return loads;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, out)) {
        Load l;
        char error[2048] = {};
        int index = 0;
        if (std::sscanf(line, "load %d: base %ld peak %ld seconds %lf items %d enclosures %d error [%2047[^]]]", &index,
                        &l.base, &l.peak, &l.seconds, &l.items, &l.enclosures, error) >= 6) {
            l.error = error;
            loads.push_back(l);
        } else {
            std::printf("  child: %s", line);
        }
    }
    if (int rc = quillet::bench::ExitStatusOf(pclose(out)); rc != 0)
        quillet::bench::Fail("the child process (" + args.substr(0, args.find(' ')) + ") ended with status " +
                             std::to_string(rc));
    else if (loads.empty())
        quillet::bench::Fail("the child process (" + args.substr(0, args.find(' ')) + ") gave no figures");
    return loads;
}

// newsboat reloading `url` into a fresh cache in `folder`, as a whole process: its peak resident size
// in kB (base 0) and its time; nullopt when it failed.
std::optional<Load> RunNewsboat(const std::string& url, const std::string& folder)
{
    WriteFile(folder + "/urls", url + "\n");
    WriteFile(folder + "/config", "");
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("newsboat", "newsboat", "-u", (folder + "/urls").c_str(), "-c", (folder + "/cache.db").c_str(), "-C",
               (folder + "/config").c_str(), "-x", "reload", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    Load l;
    l.peak = usage.ru_maxrss;
    l.seconds = Seconds(Clock::now() - start);
    return l;
}

void Report(const char* name, const Load& l, size_t bytes, int items)
{
    const double extraMB = (l.peak - l.base) / 1024.0;
    const double docMB = bytes / 1048576.0;
    std::printf("  %-28s peak beyond baseline %8.1f MB  ratio %5.2f  %8.2f s", name, extraMB, extraMB / docMB,
                l.seconds);
    if (items > 0)
        std::printf("  %6.1f us/item", l.seconds * 1e6 / items);
    std::printf("\n");
}

// The figures for each size of the channel; failures are reported through Fail.
int Measure(const std::vector<int>& sizes, bool repeat, int channels, bool newsboat)
{
    for (int items : sizes) {
        TempDir work;
        const std::string file = (work / "channel.xml").string();
        const std::string doc = MakeChannel(items);
        WriteFile(file, doc);
        const size_t bytes = doc.size();
        ChildServer server([&](const ChildServer::Ready& ready) {
            HttpTestServer http;
            http.Serve("/big.xml", {.file = file, .contentType = "text/xml"});
            http.Serve("/one.xml", {.body = MakeChannel(1), .contentType = "text/xml"});
            ready(http.Port());
        });
        if (server.Port() == 0)
            throw std::runtime_error("the server did not start");
        const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/big.xml";
        std::printf("%d items, document %.1f MB (%zu bytes)\n", items, bytes / 1048576.0, bytes);

        std::vector<Load> dom = RunChild("--dom-process '" + file + "'");
        if (!dom.empty())
            Report("libxml2 DOM alone", dom[0], bytes, 0);
        TempDir folder;
        std::vector<Load> quillet =
            RunChild("--quillet-process '" + folder.str() + "' '" + url + "' " + (repeat ? "2" : "1") + " " +
                     std::to_string(channels));
        if (newsboat) {
            TempDir base, big;
            const std::string root = "http://127.0.0.1:" + std::to_string(server.Port());
            std::optional<Load> one = RunNewsboat(root + "/one.xml", base.str());
            std::optional<Load> all = RunNewsboat(url, big.str());
            if (one && all) {
                all->base = one->peak;
                Report("newsboat (peer)", *all, bytes, items);
            } else {
                quillet::bench::Fail("newsboat's reload failed");
            }
        }
        for (size_t i = 0; i < quillet.size(); ++i) {
            const Load& l = quillet[i];
            const std::string name = (i == 0 ? "quillet, new channel" : "quillet, stored again") +
                                     (channels > 1 ? " x" + std::to_string(channels) : std::string());
            Report(name.c_str(), l, bytes, items * channels);
            const int enclosures = channels == 1 ? (items + 999) / 1000 : l.enclosures;
            if (!l.error.empty() || l.items != items || l.enclosures != enclosures)
                quillet::bench::Fail(name + ": stored " + std::to_string(l.items) + " items and " +
                                     std::to_string(l.enclosures) + " enclosures (expected " + std::to_string(items) +
                                     " and " + std::to_string(enclosures) + "), error [" + l.error + "]");
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    g_self = argv[0];
    if (argc >= 2 && !std::strcmp(argv[1], "--quillet-process") && argc == 6) {
        // A child: the environment (home, Firebird's lock folder, online) is the parent's.
        wxInitializer wx;
        HttpGlobalInit();
        return QuilletProcess(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    }
    if (argc == 3 && !std::strcmp(argv[1], "--dom-process"))
        return DomProcess(argv[2]);

    std::vector<int> sizes;
    bool repeat = false;
    int channels = 1;
    bool newsboat = std::system("newsboat --version > /dev/null 2>&1") == 0;
    if (!quillet::bench::ReadArguments(
            argc, argv, "[--items N ...] [--repeat] [--channels N] [--no-newsboat]", [&](quillet::bench::BenchArguments& args) {
                while (args.More())
                    if (args.Option("--items"))
                        sizes.push_back(args.Number(1));
                    else if (args.Option("--repeat"))
                        repeat = true;
                    else if (args.Option("--no-newsboat"))
                        newsboat = false;
                    else if (args.Option("--channels"))
                        channels = args.Number(1);
                    else
                        args.Unknown();
            }))
        return 2;
    if (sizes.empty())
        sizes = {100000, 1000000};
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    SetUpTestProcess(); // HOME, XDG folders and Firebird's lock folder in a temporary root
    const int rc = quillet::bench::RunBenchmark([&] { return Measure(sizes, repeat, channels, newsboat); });
    TearDownTestProcess();
    return rc;
}
