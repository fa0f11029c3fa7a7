/*
 * Generates repeatable RSS channels, serves them over loopback HTTP and times newsboat refreshing
 * from a list of URLs. A corpus server builds its documents before it reports its port, then
 * answers each channel either whole or with 304, depending on a switch that can be flipped while
 * it runs. The switch and the answer counters live in one shared memory block, which is how the
 * object controlling the server and the request handlers communicate. Counters only grow, so a run
 * is judged by subtracting a snapshot taken before it from one taken after, then checking the
 * difference.
 */
#include "bench/RefreshCorpus.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <new>
#include <random>

#include "support/ChildServer.h"
#include "support/HttpTestServer.h"
#include "support/TestEnvironment.h"

namespace quillet::bench {

namespace {

// Random draws index this list modulo its length, so adding, removing or reordering a word changes
// the text and size of the generated channels. Timings taken before and after such an edit are not
// comparable.
constexpr const char* kWords[] = {
    "the", "week", "news", "music", "story", "about", "interview", "with", "guest", "talks", "listeners", "letters",
    "show", "notes", "history", "science", "garden", "kitchen", "city", "river", "mountain", "winter", "summer",
    "election", "market", "prices", "football", "season", "final", "album", "concert", "festival", "author", "book",
    "novel", "poetry", "radio", "archive", "recording", "live", "studio", "session", "band", "singer", "film",
    "review", "theatre", "opening", "night", "morning", "evening", "and", "of", "in", "on", "for", "from", "to",
    "a", "we", "our", "their", "new", "old", "long", "short", "first", "last", "best", "strange", "quiet", "loud",
    "journey", "road", "train", "station", "harbour", "island", "village", "school", "teacher", "students",
    "research", "discovery", "space", "planet", "ocean", "weather", "storm", "climate", "energy", "power", "water",
    "food", "bread", "coffee", "wine", "recipe", "dinner", "friends", "family", "children", "parents", "work",
    "office", "money", "bank", "small", "business", "start", "end", "question", "answer", "debate", "panel",
    "experts", "explain", "why", "how", "what", "when", "where", "really", "happened", "looks", "back", "ahead",
    "plans", "year", "month", "day", "hour", "minutes", "episode", "part", "series", "special", "edition",
};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

// Pads with leading zeros and never truncates: Number(7, 4) gives "0007", while Number(12345, 4)
// stays "12345". The comparison comes before the subtraction because that subtraction is unsigned
// and would wrap for a long number.
std::string Number(int n, int width)
{
    std::string text = std::to_string(n);
    return std::string(width > static_cast<int>(text.size()) ? width - text.size() : 0, '0') + text;
}

// Formats in UTC, giving for instance "Mon, 04 Mar 2024 09:00:00 GMT". The same text serves as the
// RSS dates and as the Last-Modified validator, which is later compared as a plain string.
std::string RfcDate(std::time_t when)
{
    std::tm tm{};
    gmtime_r(&when, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

// Takes one draw per word from the caller's generator, so the word count also decides where the
// following draws start.
std::string Sentence(std::mt19937& random, int words)
{
    std::string text;
    for (int w = 0; w < words; ++w) {
        std::string word = kWords[random() % kWordCount];
        if (w == 0)
            word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
        text += (w ? " " : "") + word;
    }
    return text + ".";
}

std::string ChannelName(int channel) { return "c" + Number(channel, 4); }

// 2024-03-04 09:00:00 UTC: the newest item of every channel.
constexpr std::time_t kNewest = 1709542800;

} // namespace

std::string MakeReferenceChannel(int channel, int items, const std::string& base)
{
    // The seed depends on the channel number alone, so repeated calls with the same arguments
    // rebuild the same document while different channels get different text. An extra draw
    // anywhere below shifts everything generated after it.
    std::mt19937 random(static_cast<unsigned>(channel) * 7919u + 17u);
    const std::string name = ChannelName(channel);
    const std::string title = "Channel " + Number(channel, 4);
    const std::string site = base + "/" + name + "/";
    std::string doc;
    doc.reserve(static_cast<size_t>(items) * 900 + 1024);
    doc += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\">\n<channel>\n";
    doc += "<title>" + title + "</title>\n<link>" + site + "</link>\n";
    doc += "<description>" + Sentence(random, 12) + " " + Sentence(random, 9) + "</description>\n";
    doc += "<language>en-us</language>\n<copyright>Copyright 2024 " + title + "</copyright>\n";
    doc += "<managingEditor>editor@" + name + ".example (The Editor)</managingEditor>\n";
    doc += "<lastBuildDate>" + RfcDate(kNewest) + "</lastBuildDate>\n<generator>Bench Generator 1.0</generator>\n";
    doc += "<ttl>60</ttl>\n";
    for (int i = 0; i < items; ++i) {
        const int number = items - i; // newest first
        const std::string n = std::to_string(number);
        // Items lie three days apart, less a jitter of up to 7199 seconds. For i = 2 that is
        // 518400 seconds before kNewest, minus the jitter. As the jitter is far below three days,
        // dates strictly descend in document order.
        const std::time_t published = kNewest - static_cast<std::time_t>(i) * 3 * 86400 - (random() % 7200);
        // Makes one episode in four a video: in channel 1, episode 3 is one because 1 + 3 divides
        // by 4. The file extension and the MIME type below both follow this flag, so they agree.
        const bool video = (channel + number) % 4 == 0;
        doc += "<item>\n<title>Episode " + n + ": " + Sentence(random, 4 + static_cast<int>(random() % 4)) +
               "</title>\n";
        doc += "<link>" + site + "episodes/" + n + "</link>\n";
        doc += "<guid isPermaLink=\"false\">" + name + "-episode-" + n + "</guid>\n";
        doc += "<pubDate>" + RfcDate(published) + "</pubDate>\n";
        doc += "<author>host@" + name + ".example (The Host)</author>\n";
        doc += "<category>" + std::string(kWords[random() % kWordCount]) + "</category>\n";
        // The markup is entity-escaped so that the XML parser sees plain text, and a reader gets
        // HTML only after unescaping it.
        doc += "<description>&lt;p&gt;" + Sentence(random, 14) + " " + Sentence(random, 10) +
               "&lt;/p&gt;&lt;p&gt;&lt;b&gt;" + Sentence(random, 4) + "&lt;/b&gt; Show notes at &lt;a href=&quot;" +
               site + "episodes/" + n + "&quot;&gt;our site&lt;/a&gt;.&lt;/p&gt;</description>\n";
        doc += "<enclosure url=\"" + base + "/media/" + name + "/episode-" + n + (video ? ".mp4" : ".mp3") +
               "\" length=\"" + std::to_string(20000000 + random() % 60000000) + "\" type=\"" +
               (video ? "video/mp4" : "audio/mpeg") + "\"/>\n</item>\n";
    }
    doc += "</channel>\n</rss>\n";
    return doc;
}

// ---- the server

struct CorpusServer::Shared {
    std::atomic<int> notModified{0}; // whether 304 is answered
    std::atomic<long long> full{0}, answeredNotModified{0}, lastNs{0}, bytes{0};
    std::atomic<int> pid{0};
};

namespace {

long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

} // namespace

CorpusServer::CorpusServer(const CorpusOptions& options)
{
    // If the mapping fails, the constructor returns with no server started and no URLs, which is
    // why the accessors below test m_shared.
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    m_shared = new (memory) Shared;
    Shared* shared = m_shared;
    m_child = std::make_unique<quillet::test::ChildServer>([shared, options](const quillet::test::ChildServer::Ready& ready) {
        quillet::test::HttpTestServer server;
        shared->pid = static_cast<int>(getpid());
        const std::string base = server.Url("");
        long long bytes = 0;
        for (int c = 0; c < options.channels; ++c) {
            // Held by shared_ptr so that copies of the handler refer to one document instead of
            // each carrying its own.
            auto body = std::make_shared<const std::string>(MakeReferenceChannel(c, options.items, base));
            bytes += static_cast<long long>(body->size());
            const std::string lastModified = RfcDate(kNewest + 60);
            const std::string etag = "\"" + ChannelName(c) + "-1\"";
            server.Serve("/channels/" + ChannelName(c) + ".xml",
                         {.delayMs = options.delayMs,
                          .handler = [shared, body, lastModified, etag](const httplib::Request& req, httplib::Response& res) {
                              res.set_header("Last-Modified", lastModified);
                              res.set_header("ETag", etag);
                              // Either validator is enough, but it must equal the sent value
                              // character for character; dates are not parsed and ETag lists are
                              // not split. With the switch off, even a matching request gets the
                              // whole document.
                              if (shared->notModified && (req.get_header_value("If-None-Match") == etag ||
                                                          req.get_header_value("If-Modified-Since") == lastModified)) {
                                  res.status = 304;
                                  ++shared->answeredNotModified;
                              } else {
                                  res.set_content(*body, "application/rss+xml");
                                  ++shared->full;
                              }
                              // Marks when the handler has composed its answer, not when the
                              // client has received it.
                              shared->lastNs = NowNs();
                          }});
        }
        // The total counts each document once, however often it is served. It is stored before
        // ready passes on the port.
        shared->bytes = bytes;
        ready(server.Port());
    });
    m_port = m_child->Port();
    // The loop adds nothing unless the port is positive. Paths must be built exactly as in the
    // registration above.
    for (int c = 0; m_port > 0 && c < options.channels; ++c)
        m_urls.push_back(Url("/channels/" + ChannelName(c) + ".xml"));
}

CorpusServer::~CorpusServer()
{
    // The server goes first, since its handlers hold a raw pointer into the block destroyed next.
    m_child.reset();
    if (m_shared) {
        m_shared->~Shared();
        munmap(m_shared, sizeof(Shared));
    }
}

std::string CorpusServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

long long CorpusServer::Bytes() const { return m_shared ? m_shared->bytes.load() : 0; }

pid_t CorpusServer::Pid() const { return m_shared ? static_cast<pid_t>(m_shared->pid.load()) : -1; }

void CorpusServer::AnswerNotModified(bool on)
{
    if (m_shared)
        m_shared->notModified = on ? 1 : 0;
}

bool CorpusServer::AnswersNotModified() const { return m_shared && m_shared->notModified; }

// The fields are loaded one after another, so a snapshot taken while requests are in flight may
// mix states. Take it before or after a run.
CorpusServer::Answers CorpusServer::Answered() const
{
    Answers answers;
    if (m_shared) {
        answers.full = m_shared->full;
        answers.notModified = m_shared->answeredNotModified;
        answers.lastNs = m_shared->lastNs;
    }
    return answers;
}

// Counts are subtracted, but lastNs is a point in time and is kept from the later snapshot.
CorpusServer::Answers operator-(const CorpusServer::Answers& later, const CorpusServer::Answers& earlier)
{
    return {later.full - earlier.full, later.notModified - earlier.notModified, later.lastNs};
}

// An empty string means the run was as expected. With notModified set, a single whole answer is
// enough for a message: 49 answers of 304 and 1 whole do not pass for 50 channels.
std::string WrongAnswers(const CorpusServer::Answers& answers, long long channels, bool notModified)
{
    if (answers.Channels() == channels && (notModified ? answers.full : answers.notModified) == 0)
        return {};
    return "the requests were answered " + std::to_string(answers.full) + " times whole and " +
           std::to_string(answers.notModified) + " times 304, for " + std::to_string(channels) + " channels" +
           (notModified ? " answered 304 when they repeat their validators" : " answered whole");
}

// ---- newsboat

Newsboat::Newsboat(const std::vector<std::string>& urls, int threads)
    : m_folder(std::make_unique<quillet::test::TempDir>())
{
    std::string list;
    for (const std::string& url : urls)
        list += url + "\n";
    quillet::test::WriteFile(m_folder->path() / "urls", list);
    quillet::test::WriteFile(m_folder->path() / "config", "reload-threads " + std::to_string(threads) + "\n");
}

Newsboat::~Newsboat() = default;

// Asks the shell whether the command can be found, without running newsboat.
bool Newsboat::Available() { return std::system("command -v newsboat > /dev/null 2>&1") == 0; }

// Returns the seconds from launch to exit, process startup included, or -1 after reporting a
// failure. The cache stays in the folder between calls, so the first reload starts without one and
// later reloads on the same object find what earlier ones stored.
double Newsboat::Reload()
{
    const auto& folder = m_folder->path();
    const std::vector<std::string> env = EnvironmentFor(folder / "home", folder / "runtime");
    const std::filesystem::path log = folder / "out.txt";
    // Clears the previous run's output, so a failure message quotes this run alone.
    std::filesystem::remove(log);
    const auto start = Clock::now();
    const pid_t pid = SpawnIn(folder,
                              {"newsboat", "-u", (folder / "urls").string(), "-c", (folder / "cache.db").string(), "-C",
                               (folder / "config").string(), "-x", "reload"},
                              &env, log);
    const int rc = WaitForChild(pid);
    const double seconds = Seconds(Clock::now() - start);
    if (rc != 0) {
        Fail("newsboat's reload ended with status " + std::to_string(rc) + ": " + quillet::test::ReadFile(log));
        return -1;
    }
    return seconds;
}

} // namespace quillet::bench
