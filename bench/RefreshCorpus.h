// What the refresh benchmarks share: the reference corpus of channels (200 podcast channels of 50
// items with enclosures, about 39 KB each, 7.9 MB in all), served from a process of its own on
// 127.0.0.1 with Last-Modified and ETag, and newsboat's whole process reloading the same channels.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchProcess.h"

namespace quillet::test {
class ChildServer;
class TempDir;
} // namespace quillet::test

namespace quillet::bench {

// Channel `channel` of the corpus: an RSS 2.0 channel of `items` items, newest first, each with a
// title, a link, a GUID unique to the channel, a date, an author, a category, a
// description of a few sentences of escaped HTML (different for every item) and one enclosure. Its
// links and enclosures are under `base` ("http://127.0.0.1:<port>"). The same arguments give the same
// text.
std::string MakeReferenceChannel(int channel, int items, const std::string& base);

struct CorpusOptions {
    int channels = 200;
    int items = 50;
    int delayMs = 0; // added before each answer
};

// The corpus on a loopback HTTP server in a child process. A channel's answer carries Last-Modified and
// an ETag; whether a request that repeats them gets 304 is switched here (off: every answer is whole).
// Other paths (the enclosures) answer 404.
class CorpusServer {
public:
    explicit CorpusServer(const CorpusOptions& options);
    ~CorpusServer();
    CorpusServer(const CorpusServer&) = delete;
    CorpusServer& operator=(const CorpusServer&) = delete;

    bool Running() const { return m_port > 0; }
    // The channels' URLs, "http://127.0.0.1:<port>/channels/cNNNN.xml".
    const std::vector<std::string>& Urls() const { return m_urls; }
    std::string Url(const std::string& path) const;
    // The bytes of all channels together.
    long long Bytes() const;
    // The server's process, to be kept when the strays of a run are ended.
    pid_t Pid() const;

    void AnswerNotModified(bool on);
    bool AnswersNotModified() const;

    struct Answers {
        long long full = 0;        // channel requests answered whole (200)
        long long notModified = 0; // channel requests answered 304
        long long lastNs = 0;      // the steady clock when the last channel answer went out
        long long Channels() const { return full + notModified; }
    };
    Answers Answered() const;

private:
    struct Shared;
    Shared* m_shared = nullptr;
    std::unique_ptr<quillet::test::ChildServer> m_child;
    int m_port = 0;
    std::vector<std::string> m_urls;
};

// The answers between two readings of the server.
CorpusServer::Answers operator-(const CorpusServer::Answers& later, const CorpusServer::Answers& earlier);
// What is wrong with the answers to one refresh of `channels` channels (empty: nothing): each channel
// is asked once, and while the server answers 304 (`notModified`) every request repeats the channel's
// validators, so that none is answered whole; otherwise none is answered 304.
std::string WrongAnswers(const CorpusServer::Answers& answers, long long channels, bool notModified);

// newsboat over a list of URLs, with a folder of its own (its working folder and HOME) that holds the
// list, its configuration and its cache. Each Reload is one whole process: `newsboat -x reload`.
class Newsboat {
public:
    Newsboat(const std::vector<std::string>& urls, int threads);
    ~Newsboat();
    static bool Available();
    // The seconds of one reload as a whole process; -1 when it failed (reported through Fail, with its
    // output).
    double Reload();

private:
    std::unique_ptr<quillet::test::TempDir> m_folder;
};

} // namespace quillet::bench
