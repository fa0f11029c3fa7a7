// What a drag over the main window offers and what its drop does, for files from a file manager and
// links from a browser.
#include <gtest/gtest.h>

#include "core/MediaKind.h"
#include "ui/FrameDrop.h"

namespace {

// Media kinds by extension, as the content-type table gives them.
int KindOf(const std::string& name)
{
    auto endsWith = [&](const char* ext) {
        std::string e(ext);
        return name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
    };
    if (endsWith(".mp3"))
        return MEDIA_KIND_AUDIO;
    if (endsWith(".mp4"))
        return MEDIA_KIND_VIDEO;
    if (endsWith(".torrent"))
        return MEDIA_KIND_TORRENT;
    if (endsWith(".swf"))
        return MEDIA_KIND_ANIMATION;
    if (endsWith(".html"))
        return MEDIA_KIND_OTHER;
    return -1;
}

} // namespace

TEST(FrameDropTest, UriListsGiveFilesOrTheFirstUrl)
{
    DroppedData files = ParseDroppedUriList("# from a file manager\r\nfile:///home/me/My%20Song.mp3\r\n"
                                            "http://example.com/ignored.mp3\r\nfile:///tmp/b.mp4\r\n");
    EXPECT_EQ(files.files, (std::vector<std::string>{"/home/me/My Song.mp3", "/tmp/b.mp4"}));
    EXPECT_EQ(files.url, "");

    DroppedData link = ParseDroppedUriList("http://example.com/show.mp3\nhttp://example.com/second\n");
    EXPECT_TRUE(link.files.empty());
    EXPECT_EQ(link.url, "http://example.com/show.mp3");

    DroppedData nothing = ParseDroppedUriList("# only a comment\n\n");
    EXPECT_TRUE(nothing.files.empty());
    EXPECT_EQ(nothing.url, "");
    EXPECT_EQ(DragEnterEffect(nothing), DropEffect::None);
}

TEST(FrameDropTest, LinksToMediaDownloadAndOtherLinksSubscribe)
{
    struct Case {
        const char* url;
        const char* download;
        const char* subscribe;
    } cases[] = {
        {"http://example.com/show.mp3", "http://example.com/show.mp3", ""},
        {"https://example.com/movie.mp4", "https://example.com/movie.mp4", ""},
        {"http://example.com/pack.torrent", "http://example.com/pack.torrent", ""},
        {"http://example.com/page.html", "", "http://example.com/page.html"},
        {"http://example.com/feed", "", "http://example.com/feed"},
        {"http://example.com/anim.swf", "", "http://example.com/anim.swf"},
        {"feed://example.com/feed", "", "feed://example.com/feed"}, // read as the tree reads any link
        {"FEED:https://example.com/feed", "", "FEED:https://example.com/feed"},
        // no link to a channel: passed over, as the channel tree passes it over
        {"mailto:someone@example.com", "", ""},
        {"example.com/feed", "", ""},
        {"about:blank", "", ""},
    };
    for (const Case& c : cases) {
        DroppedData data{{}, c.url};
        EXPECT_EQ(DragEnterEffect(data), DropEffect::Link) << c.url;
        EXPECT_EQ(DragOverEffect(data, KindOf), DropEffect::Link) << c.url;
        DropAction action = DecideDrop(data, KindOf);
        EXPECT_EQ(action.downloads, *c.download ? std::vector<std::string>{c.download} : std::vector<std::string>{}) << c.url;
        EXPECT_EQ(action.subscribe, c.subscribe) << c.url;
    }
}

TEST(FrameDropTest, LocalFilesAreNeverTakenForCopy)
{
    DroppedData local{{"/home/me/song.mp3", "/home/me/movie.mp4"}, ""};
    EXPECT_EQ(DragEnterEffect(local), DropEffect::Copy);
    EXPECT_EQ(DragOverEffect(local, KindOf), DropEffect::None);
    DropAction action = DecideDrop(local, KindOf);
    EXPECT_TRUE(action.downloads.empty());
    EXPECT_EQ(action.subscribe, "");

    // Names that are web addresses of media are downloaded in order; the others are skipped.
    DroppedData names{{"http://example.com/a.mp3", "/tmp/b.mp3", "http://example.com/c.html", "http://example.com/d.torrent"}, ""};
    EXPECT_EQ(DragOverEffect(names, KindOf), DropEffect::Copy);
    EXPECT_EQ(DecideDrop(names, KindOf).downloads,
              (std::vector<std::string>{"http://example.com/a.mp3", "http://example.com/d.torrent"}));
}
