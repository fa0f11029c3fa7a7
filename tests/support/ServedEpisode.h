// A podcast episode served on 127.0.0.1 as a slow host serves it: a real MP3 of a sine tone (its
// facts, such as the duration, can be read back), given as `audio/mpeg` by its channel and sent with
// its Last-Modified (so a part of it can be resumed), whole or only up to a byte after which the
// answer goes quiet until the server stops: a transfer is caught part-way, at a place the test
// chooses, for the test to stop it or to end the program.
//
//   HttpTestServer server;
//   ServedEpisode episode(server, "/m/one.mp3", 60);   // a minute of tone, served whole
//   episode.StallAfter(256 * 1024);                     // later answers stop after 256 KiB
//   ... episode.Url(), episode.Bytes(), episode.Rss("Loopback Radio", "one", "Episode one") ...
//   episode.ServeWhole();                               // whole again (and Range honoured)
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "support/HttpTestServer.h"
#include "support/TestEnvironment.h"
#include "support/TestMedia.h"

namespace quillet::test {

class ServedEpisode {
public:
    ServedEpisode(HttpTestServer& server, std::string path, int seconds) : m_server(server), m_path(std::move(path))
    {
        const std::string file = (m_folder / "episode.mp3").string();
        EXPECT_TRUE(MakeTestAudio(file, seconds)) << "ffmpeg made the episode";
        m_bytes = ReadFile(file);
        ServeWhole();
    }

    std::string Url() const { return m_server.Url(m_path); }
    const std::string& Path() const { return m_path; }
    const std::string& Bytes() const { return m_bytes; }
    int64_t Length() const { return static_cast<int64_t>(m_bytes.size()); }

    // The file whole, from any byte a Range asks for.
    void ServeWhole() { m_server.Serve(m_path, {.body = m_bytes, .contentType = "audio/mpeg", .lastModified = kModified}); }
    // From now on an answer sends the file up to `bytes` (counted from its start, whatever Range asks)
    // and then nothing more: a transfer under way that only the client ends.
    void StallAfter(int64_t bytes)
    {
        m_server.Serve(m_path,
                       {.body = m_bytes, .contentType = "audio/mpeg", .lastModified = kModified, .stallAfter = bytes});
    }

    // An RSS 2.0 channel whose one item `guid` encloses the episode as `audio/mpeg` with its length.
    std::string Rss(const std::string& channelTitle, const std::string& guid, const std::string& itemTitle) const
    {
        return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + channelTitle +
               "</title><link>http://l/</link><item><title>" + itemTitle + "</title><guid>" + guid +
               "</guid><pubDate>Mon, 05 Jan 2026 10:00:00 GMT</pubDate><enclosure url=\"" + Url() + "\" length=\"" +
               std::to_string(m_bytes.size()) + "\" type=\"audio/mpeg\"/></item></channel></rss>";
    }

private:
    // The file's version, which a transfer keeps with its part to resume it.
    static constexpr const char* kModified = "Mon, 05 Jan 2026 10:00:00 GMT";

    HttpTestServer& m_server;
    std::string m_path;
    TempDir m_folder;
    std::string m_bytes;
};

} // namespace quillet::test
