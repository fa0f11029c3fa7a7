// The clean-up dialog's answers and the copy-files dialog's names and copies on real files: a copy
// that fails is reported with its two paths and the others go on; nothing is replaced. The "Blog
// This!" draft of an item.
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"
#include "transfers/LibraryItem.h"
#include "ui/dialogs/SmallDialogs.h"

using namespace quillet::test;
namespace fs = std::filesystem;

TEST(SmallDialogsTest, CleanupAnswers)
{
    struct Case {
        CleanupChoice choice;
        bool read, viewed;
        int days;
    } cases[] = {
        {{}, false, false, 15}, // the defaults: items older than 15 days
        {{.deleteReadItems = true, .olderThan = false}, true, false, 0},
        {{.deleteViewedMedia = true, .olderThan = true, .days = "30"}, false, true, 30},
        {{.olderThan = false, .days = "30"}, false, false, 0},
        {{.olderThan = true, .days = ""}, false, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.choice.deleteReadItems, c.read);
        EXPECT_EQ(c.choice.deleteViewedMedia, c.viewed);
        EXPECT_EQ(c.choice.MaxAgeDays(), c.days) << c.choice.days;
    }
}

TEST(SmallDialogsTest, CopyNamesDropDotsAndTakeTheFilesOwnExtension)
{
    struct Case {
        std::string feed, item, file, name;
    } cases[] = {
        {"Best Channel", "Show: Part 1/2", "/lib/x.MP4", "Best Channel - Show Part 1 2.mp4"},
        {"Say \"hi\"", "v1.2 Final...", "/lib/a.ogg", "Say 'hi' - v12 Final.ogg"},
        {"Folder", "dot", "/lib/dir.v2/file", "Folder - dot"},
        {"Hash", "name", "/lib/Show #2.Mp3", "Hash - name.mp3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeCopyFileName(c.feed, c.item, c.file), c.name) << c.item;
    CLibraryItem item(nullptr, "/lib/x.MP4", DEFAULT_LIBRARY_NAME, "http://127.0.0.1/rss", "g", "", "Best Channel",
                      "Show: Part 1/2", "", "", "", "", CTime());
    EXPECT_EQ(MakeCopyFileName(item), "Best Channel - Show Part 1 2.mp4");
}

TEST(SmallDialogsTest, AFailedCopyIsReportedAndTheOthersGoOn)
{
    TempDir source, target;
    WriteFile(source / "a.mp4", "first");
    WriteFile(source / "b.mp4", "second");
    WriteFile(source / "c.mp4", "third");
    WriteFile(target / "B - b.mp4", "already there");
    const std::vector<CopyFileRow> rows = {
        {"A - a.mp4", (source / "a.mp4").string()},
        {"B - b.mp4", (source / "b.mp4").string()},       // the target exists
        {"Gone - x.mp4", (source / "missing.mp4").string()}, // the source is missing
        {"C - c.mp4", (source / "c.mp4").string()},
    };
    std::vector<std::string> reports;
    const int copied = CopyFilesToFolder(target.str(), rows, [&](const std::string& text) { reports.push_back(text); });
    EXPECT_EQ(copied, 2);
    EXPECT_EQ(ReadFile(target / "A - a.mp4"), "first");
    EXPECT_EQ(ReadFile(target / "C - c.mp4"), "third");
    EXPECT_EQ(ReadFile(target / "B - b.mp4"), "already there") << "nothing is replaced";
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "Unable to copy file [" + (source / "b.mp4").string() + "] to [" +
                               (target / "B - b.mp4").string() + "]: File exists.",
                           "Unable to copy file [" + (source / "missing.mp4").string() + "] to [" +
                               (target / "Gone - x.mp4").string() + "]: No such file or directory.",
                       }));
    EXPECT_FALSE(fs::exists(target / "Gone - x.mp4"));

    // A folder typed with its trailing separator names the same files; without a folder nothing is
    // copied anywhere.
    reports.clear();
    WriteFile(source / "d.mp4", "fourth");
    EXPECT_EQ(CopyFilesToFolder(target.str() + "/", {{"D - d.mp4", (source / "d.mp4").string()}}, nullptr), 1);
    EXPECT_EQ(ReadFile(target / "D - d.mp4"), "fourth");
    EXPECT_EQ(CopyFilesToFolder("", {{"E - e.mp4", (source / "d.mp4").string()}},
                                [&](const std::string& text) { reports.push_back(text); }),
              0);
    EXPECT_EQ(reports.size(), 1u);
}

// A destination folder that is not there yet is made (with its parents) and the files go into it; one
// that cannot be made is reported with the system's reason, and nothing is copied.
TEST(SmallDialogsTest, CopyMakesAMissingFolderOrSaysWhyItCannot)
{
    TempDir source, target;
    WriteFile(source / "a.mp4", "first");
    const std::vector<CopyFileRow> rows = {{"A - a.mp4", (source / "a.mp4").string()}};
    std::vector<std::string> reports;
    auto record = [&](const std::string& text) { reports.push_back(text); };

    const fs::path made = target / "new" / "deeper";
    EXPECT_EQ(CopyFilesToFolder(made.string(), rows, record), 1);
    EXPECT_EQ(ReadFile(made / "A - a.mp4"), "first");
    EXPECT_TRUE(reports.empty()) << reports.front();

    WriteFile(target / "plain", "a file, not a folder");
    const fs::path impossible = target / "plain" / "inside";
    EXPECT_EQ(CopyFilesToFolder(impossible.string(), rows, record), 0);
    EXPECT_EQ(reports, std::vector<std::string>{"Cannot create the folder [" + impossible.string() +
                                                "]: Not a directory."});
    EXPECT_FALSE(fs::exists(impossible));
}

// The draft links the item's page; a title or link holding HTML's own characters stays text, and no
// address in it carries a log-in, though the channel's addresses do.
TEST(SmallDialogsTest, BlogThisDraftLinksThePageWithoutALogIn)
{
    struct Case {
        std::string title, link, draftTitle, content;
    } cases[] = {
        {"Episode 3", "http://127.0.0.1/ep3.html", "Episode 3", "<a href=\"http://127.0.0.1/ep3.html\">Episode 3</a>"},
        {"Tom & Jerry <live> \"now\"", "http://127.0.0.1/p?a=1&b=\"2\"<x>", "Tom & Jerry <live> \"now\"",
         "<a href=\"http://127.0.0.1/p?a=1&amp;b=&quot;2&quot;&lt;x&gt;\">Tom &amp; Jerry &lt;live&gt; &quot;now&quot;</a>"},
        {"", "https://127.0.0.1/a&b", "", "<a href=\"https://127.0.0.1/a&amp;b\">https://127.0.0.1/a&amp;b</a>"},
        {"<script>x</script>", "https://127.0.0.1/\"><script>y</script>", "<script>x</script>",
         "<a href=\"https://127.0.0.1/&quot;&gt;&lt;script&gt;y&lt;/script&gt;\">&lt;script&gt;x&lt;/script&gt;</a>"},
        // the log-in a channel's addresses carry: in the link, inside its query, in the title
        {"Sec Two", "http://user:s3cret@127.0.0.1:18300/a/page-3.html", "Sec Two",
         "<a href=\"http://127.0.0.1:18300/a/page-3.html\">Sec Two</a>"},
        {"", "http://bob:hunter2@127.0.0.1/ep3.html", "", "<a href=\"http://127.0.0.1/ep3.html\">http://127.0.0.1/ep3.html</a>"},
        {"Ep", "https://bob@127.0.0.1/r?to=http://bob:hunter2@127.0.0.1/ep.mp3&b=1", "Ep",
         "<a href=\"https://127.0.0.1/r?to=http://127.0.0.1/ep.mp3&amp;b=1\">Ep</a>"},
        {"Mirror of http://bob:hunter2@127.0.0.1/x", "http://127.0.0.1/m", "Mirror of http://127.0.0.1/x",
         "<a href=\"http://127.0.0.1/m\">Mirror of http://127.0.0.1/x</a>"},
        {"Talk:/Me@Home", "http://127.0.0.1/t", "Talk:/Me@Home", "<a href=\"http://127.0.0.1/t\">Talk:/Me@Home</a>"},
        // no page to link: the title alone
        {"No page", "javascript:alert(1)", "No page", ""},
        {"No page", "", "No page", ""},
        {"Login at ftp://bob:hunter2@h/", "", "Login at ftp://h/", ""},
    };
    for (const Case& c : cases) {
        const SBlogThisDraft draft = MakeBlogThisDraft(c.title, c.link);
        EXPECT_EQ(draft.title, c.draftTitle) << c.title;
        EXPECT_EQ(draft.content, c.content) << c.title;
    }
}
