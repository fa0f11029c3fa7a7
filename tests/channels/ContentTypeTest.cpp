/*
 * Exercises the table that maps file names, URLs and MIME types to content type records. A lookup
 * tries the records loaded from an XML list first and then the system's MIME database, keeping a
 * record for what it finds there. The table is shared by the whole process, so tests free it
 * before loading a list and again when they are done. Lookups return pointers into the table, and
 * comparing those pointers shows that two names lead to the same record. Further tests cover lists
 * that cannot be read, the program's own list with the download folders chosen through it, and
 * lookups from several threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "channels/ContentType.h"
#include "core/QLTException.h"
#include "core/QLTSettings.h"
#include "support/TestEnvironment.h"

using quillet::test::TempDir;
using quillet::test::WriteFile;

namespace {

// Each entry sets up a rule checked below: an extension in capitals, one without a value, an
// unknown element, two types that claim ".tst2", a perceived type with the wrong case, an entry
// without a type, and a second entry for video/quicktime whose extension joins the first record.
const char* kList = R"(<?xml version="1.0" encoding="UTF-8"?>
<contentTypes>
  <contentType type="video/quicktime">
    <fileExtensions>
      <fileExtension value=".MOV" default="TRUE"/>
      <fileExtension value=".qt" default="true"/>
      <fileExtension default="true"/>
    </fileExtensions>
    <perceivedType>video</perceivedType>
    <preferredViewer>QuickTime</preferredViewer>
    <description>QuickTime movie</description>
    <somethingElse>ignored</somethingElse>
  </contentType>
  <contentType type="audio/x-test">
    <fileExtensions>
      <fileExtension value=".tst1"/>
      <fileExtension value=".tst2"/>
    </fileExtensions>
  </contentType>
  <contentType type="application/x-test">
    <fileExtensions>
      <fileExtension value=".tst2"/>
    </fileExtensions>
    <perceivedType>Video</perceivedType>
  </contentType>
  <contentType>
    <fileExtensions>
      <fileExtension value=".notype"/>
    </fileExtensions>
  </contentType>
  <contentType type="video/quicktime">
    <fileExtensions>
      <fileExtension value=".moov"/>
    </fileExtensions>
  </contentType>
</contentTypes>
)";

// Gives each test a table that holds kList alone. Record pointers obtained in a test end with it,
// since TearDown frees the table.
class ContentTypeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Another test in the same process may have left records, and loading adds to the table,
        // so it is emptied first.
        FreeContentTypes();
        WriteFile(m_dir / "ContentTypes.xml", kList);
        LoadContentTypesFile((m_dir / "ContentTypes.xml").string());
    }
    void TearDown() override { FreeContentTypes(); }

    TempDir m_dir;
};

TEST_F(ContentTypeTest, FindsTypesByFileNameAndUrl)
{
    // For a URL the extension is taken after the query and fragment are dropped, and compared
    // without case: "clip.Mov?x=1.mp3#t" gives ".mov", not ".mp3". In a plain path "#" belongs to
    // the name, so "song#1.mp3" is still an mp3.
    struct Case {
        const char* name;
        const char* mimeType; // null: no record
        int32_t kind;
    } cases[] = {
        {"clip.mov", "video/quicktime", MEDIA_KIND_VIDEO},
        {"CLIP.MOV", "video/quicktime", MEDIA_KIND_VIDEO},
        {"http://h.example/a.b/clip.Mov?x=1.mp3#t", "video/quicktime", MEDIA_KIND_VIDEO},
        {"x.moov", "video/quicktime", MEDIA_KIND_VIDEO}, // merged from the second entry
        {"x.tst1", "audio/x-test", MEDIA_KIND_AUDIO},    // kind from the type's "audio/"
        {"x.tst2", "audio/x-test", MEDIA_KIND_AUDIO},    // the first record to list it keeps it
        // Not in the list: the system's MIME database knows it.
        {"x.mp3?src=rss", "audio/mpeg", MEDIA_KIND_AUDIO},
        {"/home/user/song#1.mp3", "audio/mpeg", MEDIA_KIND_AUDIO},
        {"file.torrent", "application/x-bittorrent", MEDIA_KIND_TORRENT},
        {"http://t.example/get?id=1.torrent&x=.TORRENT", nullptr, 0}, // the extension is in the query
        {"http://t.example/x.TORRENT", "application/x-bittorrent", MEDIA_KIND_TORRENT},
        {"noextension", nullptr, 0},
        {"http://host.example/path", nullptr, 0},
        {"x.zzqunknown", nullptr, 0},
        {"x.notype", nullptr, 0},
    };
    for (const auto& c : cases) {
        const CContentType* record = FindContentType(c.name);
        if (!c.mimeType) {
            EXPECT_EQ(record, nullptr) << c.name;
            // Without a record there is nothing more to check, and the lines below would read
            // through a null pointer.
            continue;
        }
        ASSERT_NE(record, nullptr) << c.name;
        EXPECT_EQ(record->MimeType, c.mimeType) << c.name;
        EXPECT_EQ(record->MediaKind, c.kind) << c.name;
        EXPECT_TRUE(record->SystemChecked) << c.name;
    }

    const CContentType* movie = FindContentType("clip.mov");
    // The extensions are stored in lower case and in list order, with ".moov" added from the
    // second entry. The fileExtension without a value leaves no empty string here.
    EXPECT_EQ(movie->Extensions, (std::vector<std::string>{".mov", ".qt", ".moov"}));
    // Two extensions are marked as default, ".MOV" with "TRUE" and ".qt" with "true"; the first
    // one wins and the mark is read without case.
    EXPECT_EQ(movie->DefaultExtension, ".mov");
    EXPECT_EQ(movie->GetPreferredViewer(), "QuickTime");
    EXPECT_EQ(movie->Description, "QuickTime movie");
    EXPECT_FALSE(movie->SmallIcon.empty()); // an icon name for the views to load

    // The record made for a system type is kept and found again, by name and by type.
    EXPECT_EQ(FindContentType("other.mp3"), FindContentType("x.mp3?src=rss"));
    // Comparing pointers shows that the lookup by type reaches the record that the lookup by name
    // made, instead of adding a second one for audio/mpeg.
    EXPECT_EQ(FindContentTypeByMimeType("audio/mpeg"), FindContentType("x.mp3"));
}

TEST_F(ContentTypeTest, FindsTypesByMimeType)
{
    const CContentType* movie = FindContentTypeByMimeType("video/quicktime");
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie, FindContentType("x.qt"));
    EXPECT_EQ(FindContentTypeByMimeType("VIDEO/QUICKTIME"), nullptr); // types compare with case

    const CContentType* other = FindContentTypeByMimeType("application/x-test");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->MediaKind, MEDIA_KIND_OTHER); // "Video" is not a perceived type
    // This type keeps ".tst2" in its own list, although a lookup of "x.tst2" by name gives
    // audio/x-test, which listed it first.
    EXPECT_EQ(other->Extensions, std::vector<std::string>{".tst2"});

    // A type the list does not hold comes from the system's database; an alias finds its type.
    const CContentType* flac = FindContentTypeByMimeType("audio/flac");
    ASSERT_NE(flac, nullptr);
    EXPECT_EQ(flac->MediaKind, MEDIA_KIND_AUDIO);
    EXPECT_EQ(GetDefaultExtensionForMimeType("audio/flac"), ".flac");
    const CContentType* mp3 = FindContentTypeByMimeType("audio/mp3");
    ASSERT_NE(mp3, nullptr);
    // The record carries the type's real name, not the alias that was asked for.
    EXPECT_EQ(mp3->MimeType, "audio/mpeg");
    EXPECT_EQ(FindContentTypeByMimeType("application/x-bittorrent")->MediaKind, MEDIA_KIND_TORRENT);
    EXPECT_EQ(FindContentTypeByMimeType("application/x-zzq-nothing"), nullptr);

    EXPECT_EQ(GetDefaultExtensionForMimeType("video/quicktime"), ".mov");
    EXPECT_EQ(GetDefaultExtensionForMimeType("audio/x-test"), ".tst1"); // no default: the first
    // A type that nobody knows gives an empty extension, not an error.
    EXPECT_EQ(GetDefaultExtensionForMimeType("application/x-zzq-nothing"), "");
}

TEST(ContentTypeFunctionsTest, FileExtensionComesFromThePathOnly)
{
    struct Case {
        const char* name;
        const char* extension;
    } cases[] = {
        {"x.MP3", ".mp3"},
        {"x.mp3?src=rss", ".mp3"},
        {"http://h.example/dir/x.tar.GZ#frag", ".gz"},
        {"http://h.example/x?name=y.mp3", ""},
        {"http://example.com/feed", ""},
        {"http://example.com", ""},
        {"/tmp/a.b/file", ""},
        {"/tmp/song#1.mp3", ".mp3"},
        {"noextension", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFileExtension(c.name), c.extension) << c.name;
    EXPECT_EQ(GetSystemContentType("http://h.example/a.mp3?x"), "audio/mpeg");
    EXPECT_EQ(GetSystemContentType("noextension"), "");
}

// The three ways to fail are XML that ends too early, a wrong root element and a missing file. All
// must throw the same exception type, with the path in the message so that the user can tell which
// file it was.
TEST_F(ContentTypeTest, BrokenListGivesAClearErrorAndChangesNothing)
{
    struct Case {
        const char* file;
        const char* text; // null: the file is missing
    } cases[] = {
        {"broken.xml", "<contentTypes><contentType type=\"video/x-new\"><fileExtensions>"},
        {"other.xml", "<mediaTypes><contentType type=\"video/x-new\"/></mediaTypes>"},
        {"missing.xml", nullptr},
    };
    for (const auto& c : cases) {
        std::string path = (m_dir / c.file).string();
        if (c.text)
            WriteFile(path, c.text);
        try {
            LoadContentTypesFile(path);
            ADD_FAILURE() << c.file << " was accepted";
        } catch (const CXMLDocException& e) {
            EXPECT_NE(e.GetMessage().find("Unable to read the content types from [" + path + "]"),
                      std::string::npos)
                << e.GetMessage();
        }
    }
    // Both unreadable files name video/x-new, so finding it would mean that part of a refused list
    // was kept. The next line shows that the list loaded by SetUp is still in place.
    EXPECT_EQ(FindContentTypeByMimeType("video/x-new"), nullptr);
    EXPECT_NE(FindContentTypeByMimeType("video/quicktime"), nullptr);
}

TEST(ContentTypeFunctionsTest, ProgramListLoadsAtStartUp)
{
    // This test has no fixture, so it clears the table itself, here and at its end.
    FreeContentTypes();
    // The function returns its error as text; an empty string means that the list was loaded.
    EXPECT_EQ(InitializeContentTypes(), "");
    // The empty string is in the set because a type may name no preferred viewer.
    const char* viewers[] = {"", "WindowsMedia", "QuickTime", "RealPlayer", "ShockwaveFlash"};
    struct Case {
        const char* name;
        int32_t kind;
    } cases[] = {
        {"a.mp4", MEDIA_KIND_VIDEO}, {"a.mov", MEDIA_KIND_VIDEO},     {"a.wmv", MEDIA_KIND_VIDEO},
        {"a.flv", MEDIA_KIND_VIDEO}, {"a.mp3", MEDIA_KIND_AUDIO},     {"a.m4a", MEDIA_KIND_AUDIO},
        {"a.ogg", MEDIA_KIND_AUDIO}, {"a.swf", MEDIA_KIND_ANIMATION}, {"a.torrent", MEDIA_KIND_TORRENT},
    };
    for (const auto& c : cases) {
        const CContentType* record = FindContentType(c.name);
        ASSERT_NE(record, nullptr) << c.name;
        EXPECT_EQ(record->MediaKind, c.kind) << c.name;
        EXPECT_NE(std::find(std::begin(viewers), std::end(viewers), record->PreferredViewer), std::end(viewers))
            << c.name << ": " << record->PreferredViewer;
    }
    EXPECT_EQ(GetDefaultExtensionForMimeType("video/quicktime"), ".mov");
    EXPECT_EQ(FindContentType("a.swf")->MimeType, "application/x-shockwave-flash");

    // The settings choose download folders through the table.
    CQLTSettings settings;
    // Each folder is a different short path, so a result shows which setting was used. The
    // argument may be a MIME type, an alias such as audio/mp3 or a URL; animations and unknown
    // types fall back to the data folder.
    settings.m_videoFolder = "/v";
    settings.m_audioFolder = "/a";
    settings.m_torrentsFolder = "/t";
    settings.m_dataFolder = "/d";
    EXPECT_EQ(settings.GetFolderForContentType("video/quicktime"), "/v");
    EXPECT_EQ(settings.GetFolderForContentType("audio/mp3"), "/a");
    EXPECT_EQ(settings.GetFolderForContentType("http://h.example/x.torrent?y=1"), "/t");
    EXPECT_EQ(settings.GetFolderForContentType("application/x-shockwave-flash"), "/d");
    EXPECT_EQ(settings.GetFolderForContentType("application/x-zzq-nothing"), "/d");
    FreeContentTypes();
}

// Eight threads look up the same names while the records for system types are still being made.
// They must all get the same pointers, which would differ if two threads each added a record for
// one type.
TEST_F(ContentTypeTest, ConcurrentLookupsAgree)
{
    // Names that hit list records, make records from the system's database, or find nothing.
    const std::vector<std::string> names = {"a.mov", "b.MP3", "c.flac?x=1", "d.torrent", "e.wav", "f.ogv",
                                            "g.zzq", "h.tst2", "i.webm", "j.aiff", "k.opus", "noext"};
    const std::vector<std::string> types = {"audio/mp3", "audio/x-wav", "video/mp4", "audio/x-flac", "x/none"};
    const int threadCount = 8;
    // Sized before the threads start, so each thread writes its own element and the outer vector
    // never moves under them.
    std::vector<std::vector<const CContentType*>> seen(threadCount);
    // Holds the threads back until all have been created, so that their first lookups overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            for (int round = 0; round < 200; ++round) {
                std::vector<const CContentType*> results;
                for (size_t i = 0; i < names.size(); ++i) {
                    // Each thread walks the names in its own order.
                    const std::string& name = names[(i + t) % names.size()];
                    const CContentType* record = FindContentType(name);
                    if (record)
                        (void)record->MimeType.size(); // read while others may be adding
                    results.push_back(record);
                }
                for (const auto& type : types)
                    results.push_back(FindContentTypeByMimeType(type));
                // The first round is the one to keep, because the system records are made during
                // it; later rounds mostly find what is already there.
                if (round == 0)
                    seen[t] = results;
            }
        });
    }
    go = true;
    for (auto& thread : threads)
        thread.join();
    // Uses the same shift as the threads, so entry i of thread t is compared with the name it was
    // looked up by. The results for the MIME types follow the names in each vector and are not
    // compared here.
    for (int t = 0; t < threadCount; ++t)
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(seen[t][i], FindContentType(names[(i + t) % names.size()])) << names[(i + t) % names.size()];
    EXPECT_EQ(FindContentType("g.zzq"), nullptr);
    EXPECT_EQ(FindContentTypeByMimeType("audio/mp3"), FindContentType("x.mp3"));
}

} // namespace
