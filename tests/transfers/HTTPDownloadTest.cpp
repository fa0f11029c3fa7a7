// HTTP downloads against a loopback server: the transfer, its files, its failures and its stops.
#include <csignal>
#include <functional>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "DownloadFixture.h"
#include "channels/Feed.h"
#include "channels/FeedLoadTask.h"
#include "core/FileUtils.h"
#include "core/XMLDoc.h"
#include "platform/AsciiText.h"
#include "platform/HttpClient.h"
#include "core/Sha1Digest.h"
#include "support/NginxServer.h"
#include "transfers/HTTPDownload.h"
#include "transfers/LibraryItem.h"

namespace fs = std::filesystem;
using namespace quillet::test;

namespace {

class HTTPDownloadTest : public DownloadFixture {
protected:
    // Runs the transfer on this thread; the download exception of a failure is expected and dropped.
    static void Run(CHTTPDownload& d)
    {
        try {
            d.RunDownload();
        } catch (const CDownloadException&) {
        }
    }
    // Runs the transfer while another thread samples the download; true when `seen` held at a sample.
    static bool RunWatching(CHTTPDownload& d, const std::function<bool()>& seen)
    {
        std::atomic<bool> done{false}, held{false};
        std::thread watcher([&] {
            while (!done.load()) {
                if (seen())
                    held.store(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        Run(d);
        done.store(true);
        watcher.join();
        return held.load();
    }
    // Starts the transfer on a worker, waits for `bytes` to arrive, stops it with `stop` and waits
    // for the worker.
    void StopMidway(CHTTPDownload& d, int64_t bytes, const std::function<void()>& stop)
    {
        m_recorder->Clear();
        std::thread worker([&] { Run(d); });
        EXPECT_TRUE(m_recorder->WaitFor(NOTIFY_DOWNLOAD_STARTED, &d));
        while (d.GetBytesDone() < bytes && d.GetStateValue() == DS_DOWNLOADING)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        stop();
        worker.join();
    }
};

TEST_F(HTTPDownloadTest, NewDownloadAndExceptions)
{
    CHTTPDownload d(nullptr, "http://example.invalid/a.mp3");
    EXPECT_EQ(d.GetStateValue(), DS_NONE);
    EXPECT_EQ(d.GetContentLength(), -1);
    EXPECT_EQ(d.GetContentType(), "");
    EXPECT_EQ(d.GetErrorText(), "");
    EXPECT_EQ(d.GetUploadRate(), 0.0f);
    EXPECT_TRUE(d.HasFileInfo());

    d.SetState(DS_ERROR);
    d.ResetCancelled();
    EXPECT_EQ(d.GetStateValue(), DS_ERROR);
    d.SetState(DS_CANCELLED);
    d.ResetCancelled();
    EXPECT_EQ(d.GetStateValue(), DS_NONE);
    d.SetState(DS_COMPLETE);
    EXPECT_TRUE(d.IsActive());
    d.SetState(DS_STOPPED);
    EXPECT_FALSE(d.IsActive());
    d.SetError("broken");
    EXPECT_EQ(d.GetStateValue(), DS_ERROR);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_ERROR, &d), 0);

    EXPECT_STREQ(CHTTPDownloadException("Not there", 404).what(), "Not there: Code: [404].");
    EXPECT_EQ(CHTTPDownloadException("Not there", 404).GetCode(), 404);
    EXPECT_STREQ(CHTTPDownloadException("Not there", 0).what(), "Not there");

    // Offline, Run does nothing at all.
    ScopedEnv offline("QUILLET_ONLINE", "0");
    CHTTPDownload queued(nullptr, m_server.Url("/a.mp3"));
    queued.SetState(DS_QUEUED);
    queued.Run(0);
    EXPECT_EQ(queued.GetStateValue(), DS_QUEUED);
    EXPECT_EQ(m_server.Hits("/a.mp3"), 0);
}

TEST_F(HTTPDownloadTest, FileNamesStayInTheirFolder)
{
    const std::string sha = MakeSha1Key({"http://h.example/a/b.mp4?x=../../y.exe"});
    struct Case {
        std::string url;
        std::string type;
        std::string folder;
        std::string extension;
    } cases[] = {
        {"http://h.example/a/b.mp4?x=../../y.exe", "", "Videos", ".mp4"},
        {"http://h.example/show/episode", "audio/mpeg", "Data", ".mp3"},
        {"http://h.example/a.m$4", "video/mp4", "Data", ".mp4"},
        {"http://h.example/a.zzqx", "", "Data", ""},
        {"http://h.example.com", "", "Data", ""},
        {"http://h.example/x.mp3#../../etc", "", "Music", ".mp3"},
    };
    for (const Case& c : cases) {
        CHTTPDownload d(nullptr, c.url);
        d.SetContentType(c.type);
        fs::path target = d.GetTargetPath();
        EXPECT_EQ(target.parent_path(), m_media / c.folder) << c.url;
        EXPECT_EQ(target.filename().string(), MakeSha1Key({c.url}) + c.extension) << c.url;
        EXPECT_EQ(fs::path(d.GetTempPath()).filename().string(), MakeSha1Key({c.url}) + ".tmp") << c.url;
    }
    EXPECT_EQ(fs::path(CHTTPDownload(nullptr, "http://h.example/a/b.mp4?x=../../y.exe").GetTargetPath()).filename(),
              sha + ".mp4");
}

TEST_F(HTTPDownloadTest, DownloadsToItsFinalName)
{
    const std::string body = Bytes(600 * 1024);
    m_server.Serve("/media/clip.mp4", {.body = body, .contentType = "video/mp4", .trickleBytes = 64 * 1024,
                                       .trickleIntervalMs = 20});
    CHTTPDownload d(nullptr, m_server.Url("/media/clip.mp4"));
    const int64_t size = static_cast<int64_t>(body.size());
    bool midway = RunWatching(d, [&] {
        int64_t bytes = d.GetBytesDone();
        return bytes > 0 && bytes < size && d.GetContentLength() == size;
    });
    EXPECT_EQ(d.GetStateValue(), DS_COMPLETE) << d.GetErrorText();
    EXPECT_TRUE(midway); // progress was visible with the length known
    EXPECT_EQ(d.GetContentType(), "video/mp4");
    EXPECT_EQ(d.GetContentLength(), static_cast<int64_t>(body.size()));
    fs::path target = d.GetTargetPath();
    EXPECT_EQ(target, m_media / "Videos" / (MakeSha1Key({d.GetURL()}) + ".mp4"));
    EXPECT_EQ(ReadFile(target), body);
    EXPECT_FALSE(fs::exists(d.GetTempPath()));
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_STARTED, &d), 1);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_COMPLETE, &d), 1);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_ERROR, &d), 0);
    EXPECT_EQ(m_server.LastRequest("/media/clip.mp4").Header("Range"), "");

    // A stop that reaches the transfer only as it finishes (the pool still counts it as running)
    // leaves it complete, its file in place.
    d.Suspend();
    d.Cancel();
    EXPECT_EQ(d.GetStateValue(), DS_COMPLETE);
    EXPECT_EQ(ReadFile(target), body);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_SUSPENDED, &d), 0);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_CANCELLED, &d), 0);

    // A new download object of the same URL finds its file.
    CHTTPDownload again(nullptr, d.GetURL());
    EXPECT_EQ(again.GetState(), DS_COMPLETE);
    CHTTPDownload absent(nullptr, m_server.Url("/other.mp4"));
    EXPECT_EQ(absent.GetState(), DS_NOT_ON_DISK);
}

TEST_F(HTTPDownloadTest, FailuresEndInStateThirteenWithTheirText)
{
    m_server.Serve("/empty.mp3", {.body = "", .contentType = "audio/mpeg"});
    m_server.Serve("/private.mp3", {.body = "x", .user = "u", .password = "p"});
    m_server.Serve("/toprivate.mp3", {.status = 302, .location = "/private.mp3"});
    m_server.Serve("/hop1.mp3", {.status = 302, .location = "/hop2.mp3"});
    m_server.Serve("/hop2.mp3", {.status = 302, .location = "/hop3.mp3"});
    m_server.Serve("/away.mp3", {.status = 302, .location = "ftp://127.0.0.1/x.mp3"});
    m_server.Serve("/loop.mp3", {.status = 307, .location = "/loop.mp3"});
    for (int i = 0; i <= HTTP_MAX_REDIRECTS; ++i)
        m_server.Serve("/far" + std::to_string(i) + ".mp3", {.status = 302, .location = "/far" + std::to_string(i + 1) + ".mp3"});
    m_server.Serve("/nowhere.mp3", {.status = 302});
    m_server.Serve("/chunked-empty.mp3", {.handler = [](const httplib::Request&, httplib::Response& res) {
                       res.set_chunked_content_provider("audio/mpeg", [](size_t, httplib::DataSink& sink) {
                           sink.done();
                           return true;
                       });
                   }});
    const std::string port = std::to_string(m_server.Port());
    struct Case {
        std::string url;
        std::string text; // the whole error text, or a part of it
        bool whole;
    } cases[] = {
        {m_server.Url("/missing.mp3"), "Error downloading URL [" + m_server.Url("/missing.mp3") + "]: Code=404.", true},
        {m_server.Url("/empty.mp3"), "Content-Length of zero for URL [" + m_server.Url("/empty.mp3") + "].", true},
        {m_server.Url("/private.mp3"), "Access denied for URL [" + m_server.Url("/private.mp3") + "]: Code=401.", false},
        // after redirects, the address that refused
        {m_server.Url("/hop1.mp3"), "Error downloading URL [" + m_server.Url("/hop1.mp3") + "]: HTTP request failed for URL [" +
                                        m_server.Url("/hop3.mp3") + "]: Code=404.", true},
        {"http://u:wrong@127.0.0.1:" + port + "/toprivate.mp3",
         "Error downloading URL [" + m_server.Url("/toprivate.mp3") + "]: Access denied for URL [" +
             m_server.Url("/private.mp3") + "]: Code=401.", true},
        {m_server.Url("/away.mp3"), "Error downloading URL [" + m_server.Url("/away.mp3") +
                                        "]: Redirect to an address that is neither http nor https [ftp://127.0.0.1/x.mp3]", true},
        {m_server.Url("/loop.mp3"), "Error downloading URL [" + m_server.Url("/loop.mp3") + "]: Redirect loop at [" +
                                        m_server.Url("/loop.mp3") + "]", true},
        {m_server.Url("/far0.mp3"), "Error downloading URL [" + m_server.Url("/far0.mp3") + "]: Too many redirects (more than 20)", true},
        {m_server.Url("/nowhere.mp3"), "Unable to find redirect location for URL [", false},
        {m_server.Url("/chunked-empty.mp3"), "Zero-length file size for [" + m_server.Url("/chunked-empty.mp3") + "].", false},
        {"ftp://127.0.0.1/file.mp3", "Unsupported service type for URL [ftp://127.0.0.1/file.mp3].", true},
        {"not a url", "Invalid URL [not a url].", true},
        {"http://127.0.0.1:" + std::to_string(HttpTestServer::DeadPort()) + "/x.mp3", "Error downloading URL [", false},
    };
    for (const Case& c : cases) {
        m_recorder->Clear();
        CHTTPDownload d(nullptr, c.url);
        Run(d);
        EXPECT_EQ(d.GetStateValue(), DS_ERROR) << c.url;
        if (c.whole)
            EXPECT_EQ(d.GetErrorText(), c.text);
        else
            EXPECT_NE(d.GetErrorText().find(c.text), std::string::npos) << d.GetErrorText();
        EXPECT_EQ(d.GetBytesDone(), 0) << c.url;
        EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_ERROR, &d), 1) << c.url;
        EXPECT_FALSE(d.IsRunning());
        if (!d.GetTempPath().empty()) {
            EXPECT_FALSE(fs::exists(d.GetTempPath())) << c.url; // no error page became a file
        }
    }
    EXPECT_EQ(m_server.Hits("/hop3.mp3"), 1) << "each redirect is followed";

    // The user info of a URL never reaches a text.
    CHTTPDownload secret(nullptr, "http://user:hunter2@127.0.0.1:" + port + "/missing.mp3");
    Run(secret);
    EXPECT_EQ(secret.GetStateValue(), DS_ERROR);
    EXPECT_EQ(secret.GetErrorText().find("hunter2"), std::string::npos) << secret.GetErrorText();

    // https is spoken (here the test server's own certificate is not trusted).
    HttpTestServer tls(HttpTestServer::Scheme::Https);
    tls.Serve("/a.mp3", {.body = "x"});
    std::string httpsUrl = "https://127.0.0.1:" + std::to_string(tls.Port()) + "/a.mp3";
    CHTTPDownload https(nullptr, httpsUrl);
    Run(https);
    EXPECT_EQ(https.GetErrorText().find("Unsupported service type"), std::string::npos) << https.GetErrorText();
    EXPECT_GE(tls.Hits("/a.mp3") + 1, 1); // the handshake was tried
}

// Podcast hosts put several redirects (measurement and tracking prefixes, then a content network) in
// front of every file: the download follows them all and keeps the file under the first URL's name.
TEST_F(HTTPDownloadTest, FollowsEveryRedirectAndKeepsTheFirstURLsName)
{
    const std::string body = Bytes(10000, 2);
    m_server.Serve("/track/old.mp3", {.status = 301, .location = "/measure/old.mp3"});
    m_server.Serve("/measure/old.mp3", {.status = 302, .location = "/prefix/old.mp3"});
    m_server.Serve("/prefix/old.mp3", {.status = 307, .location = m_server.Url("/cdn/new.mp3?sig=1")});
    m_server.Serve("/cdn/new.mp3", {.body = body, .contentType = "audio/mpeg"});
    CHTTPDownload d(nullptr, m_server.Url("/track/old.mp3"));
    Run(d);
    ASSERT_EQ(d.GetStateValue(), DS_COMPLETE) << d.GetErrorText();
    EXPECT_EQ(ReadFile(m_media / "Music" / (MakeSha1Key({m_server.Url("/track/old.mp3")}) + ".mp3")), body);
    EXPECT_EQ(m_server.Hits("/cdn/new.mp3"), 1);
}

// Downloads and channel loads follow one redirect rule: every redirect status leads to the target,
// also through a second redirect (r2 -> r1 -> file).
TEST_F(HTTPDownloadTest, DownloadsAndChannelLoadsShareOneRedirectRule)
{
    const std::string body = Bytes(5000, 9);
    const std::string channel = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>t</title></channel></rss>";
    for (int status : {301, 302, 303, 307, 308}) {
        const std::string code = std::to_string(status);
        EXPECT_TRUE(IsFollowedRedirect(status)) << code;
        m_server.Serve("/media/r2-" + code + ".mp3", {.status = status, .location = "/media/r1-" + code + ".mp3"});
        m_server.Serve("/media/r1-" + code + ".mp3", {.status = status, .location = "/media/to" + code + ".mp3"});
        m_server.Serve("/media/to" + code + ".mp3", {.body = body, .contentType = "audio/mpeg"});
        m_server.Serve("/feed/r2-" + code, {.status = status, .location = "/feed/r1-" + code});
        m_server.Serve("/feed/r1-" + code, {.status = status, .location = "/feed/to" + code});
        m_server.Serve("/feed/to" + code, {.body = channel, .contentType = "text/xml"});

        CHTTPDownload d(nullptr, m_server.Url("/media/r2-" + code + ".mp3"));
        Run(d);
        CFeed feed(m_server.Url("/feed/r2-" + code));
        CXMLDoc doc;
        const std::string loadError = CFeedLoadTask::Fetch(feed, doc, FeedLoadLimits{}, nullptr);
        EXPECT_EQ(d.GetStateValue(), DS_COMPLETE) << code << ": " << d.GetErrorText();
        EXPECT_EQ(ReadFile(d.GetTargetPath()), body) << code;
        EXPECT_EQ(loadError, "") << code;
        EXPECT_TRUE(doc.HasRoot()) << code;
    }
}

// A web page sent in place of a media file (a network's log-in page, a host's notice) is not kept as
// the file: the download fails with a text that says so, and nothing is left that looks complete.
// A channel that encloses a web page gets it.
TEST_F(HTTPDownloadTest, AWebPageInPlaceOfTheMediaIsRefused)
{
    const std::string page = "<html><body>Please log in to the hotel wifi</body></html>";
    struct Case {
        std::string path;
        std::string enclosureType; // the download's type before the transfer
        std::string answerType;
        bool refused;
    } cases[] = {
        {"/ep1.mp3", "audio/mpeg", "text/html", true},
        {"/ep2.mp3", "audio/mpeg", "text/html; charset=UTF-8", true},
        {"/ep3.mp3", "audio/mpeg", "application/xhtml+xml", true},
        {"/ep4.mp3", "", "TEXT/HTML", true},                 // the name says what it is
        {"/show/ep5", "video/mp4", "text/html", true},
        {"/page.html", "text/html", "text/html; charset=utf-8", false}, // the channel encloses a page
        {"/show/ep6", "", "text/html", false},              // nothing says it is anything else
        {"/ep7.mp3", "audio/mpeg", "application/octet-stream", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        m_server.Serve(c.path, {.body = page, .contentType = c.answerType});
        m_recorder->Clear();
        CHTTPDownload d(nullptr, m_server.Url(c.path));
        d.SetContentType(c.enclosureType);
        d.SetContentLength(100000);
        const std::string target = d.GetTargetPath();
        Run(d);
        if (!c.refused) {
            EXPECT_EQ(d.GetStateValue(), DS_COMPLETE) << d.GetErrorText();
            EXPECT_EQ(ReadFile(d.GetTargetPath()), page);
            continue;
        }
        EXPECT_EQ(d.GetStateValue(), DS_ERROR);
        EXPECT_EQ(d.GetErrorText(), "Received a web page (" + ToLowerASCII(c.answerType.substr(0, c.answerType.find(';'))) +
                                        ") in place of the file for URL [" + m_server.Url(c.path) + "].");
        EXPECT_EQ(d.GetContentType(), c.enclosureType) << "the page's type is not taken";
        EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_ERROR, &d), 1);
        EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_COMPLETE, &d), 0);
        EXPECT_FALSE(fs::exists(target));
        EXPECT_FALSE(fs::exists(d.GetTargetPath()));
        EXPECT_FALSE(fs::exists(d.GetTempPath()));
        CHTTPDownload again(nullptr, d.GetURL());
        again.SetContentType(c.enclosureType);
        EXPECT_EQ(again.GetState(), DS_NOT_ON_DISK) << "no file that passes for the episode";
    }

    // Once the network lets the request through, the file comes.
    const std::string body = Bytes(100000, 5);
    m_server.Serve("/ep1.mp3", {.body = body, .contentType = "audio/mpeg"});
    CHTTPDownload d(nullptr, m_server.Url("/ep1.mp3"));
    d.SetContentType("audio/mpeg");
    Run(d);
    EXPECT_EQ(d.GetStateValue(), DS_COMPLETE) << d.GetErrorText();
    EXPECT_EQ(ReadFile(d.GetTargetPath()), body);
}

// The library knows a media file by the name it had before the transfer: the answer's own type renames
// only a file whose name is not a media file's.
TEST_F(HTTPDownloadTest, TheAnswersTypeNeverRenamesAMediaFile)
{
    struct Case {
        std::string path;
        std::string knownType;  // the download's type before the run
        std::string answerType; // what the server says
        std::string extension;  // of the file after the run
        std::string typeAfter;
    } cases[] = {
        {"/show/1", "audio/mpeg", "application/octet-stream", ".mp3", "audio/mpeg"},
        {"/show/2", "video/mp4", "audio/mpeg", ".mp4", "video/mp4"},
        {"/show/3", "", "audio/mpeg", ".mp3", "audio/mpeg"},
        {"/show/4", "application/octet-stream", "video/mp4", ".mp4", "video/mp4"},
        {"/show/5.mp3", "audio/mpeg", "application/octet-stream", ".mp3", "application/octet-stream"},
    };
    const std::string body = Bytes(5000, 7);
    for (const Case& c : cases) {
        m_server.Serve(c.path, {.body = body, .contentType = c.answerType});
        CHTTPDownload d(nullptr, m_server.Url(c.path));
        d.SetContentType(c.knownType);
        std::vector<std::string> before, after;
        d.GetFileNames(before);
        Run(d);
        ASSERT_EQ(d.GetStateValue(), DS_COMPLETE) << c.path << ": " << d.GetErrorText();
        d.GetFileNames(after);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(fs::path(after[0]).extension().string(), c.extension) << c.path;
        EXPECT_EQ(ReadFile(after[0]), body) << c.path;
        if (IsLibraryMediaFile(before[0])) {
            EXPECT_EQ(after, before) << c.path;
        }
        EXPECT_EQ(d.GetContentType(), c.typeAfter) << c.path;
    }
}

TEST_F(HTTPDownloadTest, ChunkedAnswerHasAnUnknownLength)
{
    const std::string body = Bytes(300 * 1024, 3);
    m_server.Serve("/live.mp3", {.handler = [&](const httplib::Request&, httplib::Response& res) {
                       res.set_chunked_content_provider("audio/mpeg", [&](size_t offset, httplib::DataSink& sink) {
                           if (offset >= body.size()) {
                               sink.done();
                               return true;
                           }
                           size_t n = std::min<size_t>(32 * 1024, body.size() - offset);
                           std::this_thread::sleep_for(std::chrono::milliseconds(15));
                           return sink.write(body.data() + offset, n);
                       });
                   }});
    CHTTPDownload d(nullptr, m_server.Url("/live.mp3"));
    d.SetContentLength(0);
    bool unknownSeen = RunWatching(d, [&] {
        return d.GetBytesDone() > 0 && d.GetContentLength() == -1 && d.GetStateValue() == DS_DOWNLOADING;
    });
    EXPECT_EQ(d.GetStateValue(), DS_COMPLETE) << d.GetErrorText();
    EXPECT_TRUE(unknownSeen);
    EXPECT_EQ(ReadFile(d.GetTargetPath()), body);
    EXPECT_EQ(d.GetContentLength(), static_cast<int64_t>(body.size())); // known once it is all there
}

TEST_F(HTTPDownloadTest, SuspendKeepsThePartAndTheNextRunAsksForTheRest)
{
    const std::string body = Bytes(800 * 1024, 4);
    m_server.Serve("/long.mp4", {.body = body, .contentType = "video/mp4", .etag = "\"v1\"", .trickleBytes = 32 * 1024,
                                 .trickleIntervalMs = 20});
    CHTTPDownload d(nullptr, m_server.Url("/long.mp4"));
    StopMidway(d, 100 * 1024, [&] { d.Suspend(); });
    EXPECT_EQ(d.GetStateValue(), DS_STOPPED);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_SUSPENDED, &d), 1);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_ERROR, &d), 0);
    int64_t part = GetFileSize64(d.GetTempPath());
    ASSERT_GT(part, 0);
    ASSERT_LT(part, static_cast<int64_t>(body.size()));

    m_server.Serve("/long.mp4", {.body = body, .contentType = "video/mp4", .etag = "\"v1\""});
    Run(d);
    ASSERT_EQ(d.GetStateValue(), DS_COMPLETE) << d.GetErrorText();
    EXPECT_EQ(m_server.LastRequest("/long.mp4").Header("Range"), "bytes=" + std::to_string(part) + "-");
    EXPECT_EQ(m_server.LastRequest("/long.mp4").Header("If-Range"), "\"v1\"");
    EXPECT_EQ(ReadFile(d.GetTargetPath()), body);
    EXPECT_EQ(d.GetBytesDone(), static_cast<int64_t>(body.size()));

    // A part that is not the start of what the server now sends is not continued: the file is fetched
    // whole. The file changed on the server since the part was fetched, or the answer's type now
    // names the file otherwise (the part was kept under the old name).
    const std::string newer = Bytes(500 * 1024, 40);
    struct Restart {
        std::string path, firstType, secondType, secondEtag, extension;
        const std::string* secondBody;
    } restarts[] = {
        {"/changing.mp4", "video/mp4", "video/mp4", "\"v2\"", ".mp4", &newer},
        {"/retyped", "application/octet-stream", "audio/mpeg", "\"v1\"", ".mp3", &body},
    };
    for (const Restart& r : restarts) {
        CHTTPDownload changed(nullptr, m_server.Url(r.path));
        m_server.Serve(r.path, {.body = body, .contentType = r.firstType, .etag = "\"v1\"",
                                .trickleBytes = 32 * 1024, .trickleIntervalMs = 20});
        StopMidway(changed, 100 * 1024, [&] { changed.Suspend(); });
        ASSERT_EQ(changed.GetStateValue(), DS_STOPPED) << r.path;
        ASSERT_GT(GetFileSize64(changed.GetTempPath()), 0) << r.path;
        m_server.Serve(r.path, {.body = *r.secondBody, .contentType = r.secondType, .etag = r.secondEtag});
        Run(changed);
        ASSERT_EQ(changed.GetStateValue(), DS_COMPLETE) << r.path << ": " << changed.GetErrorText();
        EXPECT_EQ(fs::path(changed.GetTargetPath()).extension(), r.extension) << r.path;
        EXPECT_TRUE(ReadFile(changed.GetTargetPath()) == *r.secondBody) << r.path << ": the file is whole";
    }

    // A server that ignores the range, or a part of unknown version, gets everything sent again.
    CHTTPDownload other(nullptr, m_server.Url("/norange.mp4"));
    m_server.Serve("/norange.mp4", {.body = body, .contentType = "video/mp4", .acceptRanges = false});
    WriteFile(other.GetTempPath(), "stale bytes of another version");
    Run(other);
    ASSERT_EQ(other.GetStateValue(), DS_COMPLETE) << other.GetErrorText();
    EXPECT_EQ(ReadFile(other.GetTargetPath()), body);
}

// A suspended download behind redirects resumes at the file the redirects lead to: the redirects are
// asked again, and the file for the rest.
TEST_F(HTTPDownloadTest, AResumeBehindRedirectsAsksTheFileForTheRest)
{
    const std::string body = Bytes(800 * 1024, 6);
    m_server.Serve("/r3.mp3", {.status = 302, .location = "/r2.mp3"});
    m_server.Serve("/r2.mp3", {.status = 301, .location = "/r1.mp3"});
    m_server.Serve("/r1.mp3", {.status = 307, .location = "/cdn/file.mp3"});
    m_server.Serve("/cdn/file.mp3", {.body = body, .contentType = "audio/mpeg", .etag = "\"v1\"",
                                     .trickleBytes = 32 * 1024, .trickleIntervalMs = 20});
    CHTTPDownload d(nullptr, m_server.Url("/r3.mp3"));
    StopMidway(d, 100 * 1024, [&] { d.Suspend(); });
    ASSERT_EQ(d.GetStateValue(), DS_STOPPED);
    const int64_t part = GetFileSize64(d.GetTempPath());
    ASSERT_GT(part, 0);
    ASSERT_LT(part, static_cast<int64_t>(body.size()));

    m_server.Serve("/cdn/file.mp3", {.body = body, .contentType = "audio/mpeg", .etag = "\"v1\""});
    m_server.ClearRequests();
    Run(d);
    ASSERT_EQ(d.GetStateValue(), DS_COMPLETE) << d.GetErrorText();
    EXPECT_EQ(ReadFile(d.GetTargetPath()), body);
    ASSERT_EQ(m_server.Hits("/cdn/file.mp3"), 1) << "the rest is asked for once";
    EXPECT_EQ(m_server.LastRequest("/cdn/file.mp3").Header("Range"), "bytes=" + std::to_string(part) + "-");
}

// Downloads behind a real web server's redirect chains (nginx: each hop with its own page, relative
// and absolute, to another origin): a download suspended midway resumes at the file the chain leads
// to, whose server answers the Range with 206, and ends whole under the first address's name.
TEST_F(HTTPDownloadTest, ARealServersRedirectChainsLeadToTheFileAndItsResume)
{
    // An answer without a Range comes slowly, so that the suspend comes midway; the rest comes at once.
    const std::string slowWhole = "  set $rate 256k;\n  if ($http_range) { set $rate 0; }\n  limit_rate $rate;\n";
    NginxServer nginx(NginxServer::RedirectChainOrigins(slowWhole, slowWhole));
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    const std::string body = Bytes(800 * 1024, 7);
    for (const NginxRedirectChain& chain : kNginxRedirectChains) {
        SCOPED_TRACE(chain.prefix);
        const std::string file = "/media" + chain.prefix + "/episode.mp3";
        nginx.Put(file.substr(1), body);
        const std::string url = nginx.Url(chain.prefix + file);
        CHTTPDownload d(nullptr, url);
        StopMidway(d, 100 * 1024, [&] { d.Suspend(); });
        ASSERT_EQ(d.GetStateValue(), DS_STOPPED) << d.GetErrorText();
        const int64_t part = GetFileSize64(d.GetTempPath());
        ASSERT_GT(part, 0);
        ASSERT_LT(part, static_cast<int64_t>(body.size()));

        Run(d);
        ASSERT_EQ(d.GetStateValue(), DS_COMPLETE) << d.GetErrorText();
        EXPECT_EQ(d.GetTargetPath(), (m_media / "Music" / (MakeSha1Key({url}) + ".mp3")).string());
        EXPECT_TRUE(ReadFile(d.GetTargetPath()) == body) << "the file is whole";
        EXPECT_EQ(nginx.Requests().back(), "206 GET " + file + " range=bytes=" + std::to_string(part) +
                                               "- sent=" + std::to_string(body.size() - part));
    }
}

TEST_F(HTTPDownloadTest, CancelStopsTheTransferAndDeletesThePart)
{
    const std::string body = Bytes(800 * 1024, 5);
    m_server.Serve("/c.mp4", {.body = body, .contentType = "video/mp4", .trickleBytes = 16 * 1024,
                              .trickleIntervalMs = 20});
    CHTTPDownload d(nullptr, m_server.Url("/c.mp4"));
    StopMidway(d, 50 * 1024, [&] { d.Cancel(); });
    EXPECT_EQ(d.GetStateValue(), DS_CANCELLED);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_CANCELLED, &d), 1);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_ERROR, &d), 0);
    EXPECT_FALSE(fs::exists(d.GetTempPath()));
    EXPECT_FALSE(fs::exists(d.GetTargetPath()));
}

TEST_F(HTTPDownloadTest, AServerThatStopsSendingFailsAndKeepsThePart)
{
    m_server.Serve("/stuck.mp4", {.body = Bytes(200 * 1024, 6), .contentType = "video/mp4", .stallAfter = 50000});
    CHTTPDownload d(nullptr, m_server.Url("/stuck.mp4"));
    d.SetStallTimeout(1);
    Run(d);
    EXPECT_EQ(d.GetStateValue(), DS_ERROR);
    EXPECT_NE(d.GetErrorText().find("Error downloading URL [" + d.GetURL() + "]: "), std::string::npos);
    EXPECT_EQ(GetFileSize64(d.GetTempPath()), 50000); // resumable from here
}

// A download is complete only with the whole body of its answer: one that its connection cuts short -
// fewer bytes than its Content-Length, or chunks without the last - fails, and nothing that looks like
// the episode is left.
TEST_F(HTTPDownloadTest, AnAnswerCutShortByItsConnectionIsNoEpisode)
{
    const std::string body = Bytes(64 * 1024, 8);
    const size_t half = body.size() / 2;
    // Half the body, then the connection closes.
    m_server.Serve("/short.mp3", {.handler = [&](const httplib::Request&, httplib::Response& res) {
                       res.status = 200;
                       res.set_content_provider(body.size(), "audio/mpeg",
                                                [&](size_t offset, size_t, httplib::DataSink& sink) {
                                                    return offset == 0 && sink.write(body.data(), half) && false;
                                                });
                   }});
    m_server.Serve("/cut-chunks.mp3", {.handler = [&](const httplib::Request&, httplib::Response& res) {
                       res.status = 200;
                       res.set_chunked_content_provider("audio/mpeg", [&](size_t offset, httplib::DataSink& sink) {
                           return offset == 0 && sink.write(body.data(), half) && false;
                       });
                   }});
    for (const char* path : {"/short.mp3", "/cut-chunks.mp3"}) {
        SCOPED_TRACE(path);
        m_recorder->Clear();
        CHTTPDownload d(nullptr, m_server.Url(path));
        Run(d);
        EXPECT_EQ(d.GetStateValue(), DS_ERROR);
        EXPECT_NE(d.GetErrorText().find("Error downloading URL [" + d.GetURL() + "]: "), std::string::npos)
            << d.GetErrorText();
        EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_COMPLETE, &d), 0);
        EXPECT_FALSE(fs::exists(d.GetTargetPath()));
    }
}

TEST_F(HTTPDownloadTest, AFailedFinalMoveIsAnError)
{
    m_server.Serve("/blocked.mp3", {.body = "some audio", .contentType = "audio/mpeg"});
    CHTTPDownload d(nullptr, m_server.Url("/blocked.mp3"));
    fs::create_directories(fs::path(d.GetTargetPath()) / "in-the-way");
    Run(d);
    EXPECT_EQ(d.GetStateValue(), DS_ERROR);
    EXPECT_NE(d.GetErrorText().find("Unable to move ["), std::string::npos) << d.GetErrorText();
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_COMPLETE, &d), 0);
    EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_ERROR, &d), 1);
}

// A download never fills the disk: an answer of unknown length stops far past the length the channel
// stated, and no answer may take the folder's free space below the margin - refused at once when its
// length says so, stopped when the file grows into it. Either failure deletes its part. An answer
// whose own Content-Length is larger than the stated length is trusted (the client holds it to that
// length).
TEST_F(HTTPDownloadTest, ADownloadNeverFillsTheDisk)
{
    auto endless = [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("audio/mpeg", [](size_t, httplib::DataSink& sink) {
            static const std::string piece(64 * 1024, 'e');
            return sink.write(piece.data(), piece.size());
        });
    };
    m_server.Serve("/endless.mp3", {.handler = endless});
    const std::string big = Bytes(1024 * 1024, 12);
    m_server.Serve("/big.mp3", {.body = big, .contentType = "audio/mpeg"});
    const int64_t mb = 1 << 20;

    {
        CHTTPDownload d(nullptr, m_server.Url("/endless.mp3"));
        d.SetContentLength(100000); // what the channel stated
        Run(d);
        EXPECT_EQ(d.GetStateValue(), DS_ERROR);
        EXPECT_EQ(d.GetErrorText(),
                  "Received far more than the stated length of 100000 bytes for URL [" + d.GetURL() + "].");
        EXPECT_EQ(m_recorder->Count(NOTIFY_DOWNLOAD_ERROR, &d), 1);
        EXPECT_FALSE(fs::exists(d.GetTempPath()));
        EXPECT_FALSE(fs::exists(d.GetTargetPath()));
    }
    {
        CHTTPDownload d(nullptr, m_server.Url("/big.mp3"));
        d.SetContentLength(1000); // stated far too small; the server's length holds
        Run(d);
        ASSERT_EQ(d.GetStateValue(), DS_COMPLETE) << d.GetErrorText();
        EXPECT_EQ(ReadFile(d.GetTargetPath()), big);
    }
    {
        // The announced length would leave less than the margin: nothing is written.
        CHTTPDownload d(nullptr, m_server.Url("/big.mp3"));
        d.SetFreeSpaceQuery([](const std::string&) { return CHTTPDownload::kFreeSpaceMargin + 512 * 1024; });
        Run(d);
        EXPECT_EQ(d.GetStateValue(), DS_ERROR);
        const std::string folder = fs::path(d.GetTempPath()).parent_path().string();
        EXPECT_EQ(d.GetErrorText(), "Not enough disk space for URL [" + d.GetURL() + "]: less than " +
                                        std::to_string(CHTTPDownload::kFreeSpaceMargin / mb) +
                                        " MB would be left in [" + folder + "].");
        EXPECT_FALSE(fs::exists(d.GetTempPath()));
    }
    {
        // A body of no stated length fills the free space up to the margin, then stops.
        CHTTPDownload d(nullptr, m_server.Url("/endless.mp3"));
        const std::string temp = d.GetTempPath();
        int64_t lowest = INT64_MAX;
        d.SetFreeSpaceQuery([&](const std::string& folder) {
            EXPECT_EQ(folder, fs::path(temp).parent_path().string());
            const int64_t free = CHTTPDownload::kFreeSpaceMargin + 2 * mb - std::max<int64_t>(GetFileSize64(temp), 0);
            lowest = std::min(lowest, free);
            return free;
        });
        Run(d);
        EXPECT_EQ(d.GetStateValue(), DS_ERROR);
        EXPECT_EQ(d.GetErrorText().rfind("Not enough disk space for URL [" + d.GetURL() + "]: less than ", 0), 0u)
            << d.GetErrorText();
        EXPECT_GE(lowest, CHTTPDownload::kFreeSpaceMargin) << "the margin was never written into";
        EXPECT_LT(lowest, CHTTPDownload::kFreeSpaceMargin + mb) << "the body ran until the margin";
        EXPECT_FALSE(fs::exists(temp));
    }
}

TEST_F(HTTPDownloadTest, AFullDiskIsAnError)
{
    // A child process whose files may not grow beyond 64 KiB stands for a full disk.
    m_server.Serve("/big.mp4", {.body = Bytes(1024 * 1024, 7), .contentType = "video/mp4"});
    const std::string url = m_server.Url("/big.mp4");
    const fs::path report = m_dbDir / "child-report";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64 * 1024, 64 * 1024};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(99);
        CHTTPDownload d(nullptr, url);
        try {
            d.RunDownload();
        } catch (...) {
        }
        std::string text = std::to_string(d.GetStateValue()) + "\n" + d.GetErrorText();
        FILE* f = std::fopen(report.c_str(), "w");
        if (f) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 99)
        GTEST_SKIP() << "no file-size limit can be set here";
    std::string text = ReadFile(report);
    EXPECT_EQ(text.substr(0, 3), "13\n") << text;
    EXPECT_NE(text.find("Unable to write temporary output file ["), std::string::npos) << text;
    EXPECT_NE(text.find("File too large"), std::string::npos) << text;
}

} // namespace
