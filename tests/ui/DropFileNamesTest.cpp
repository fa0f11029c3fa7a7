// Readable names of dragged media files: the cleaning of titles into a file name, the name limit,
// and the moves to the readable names and back on real files, which never replace anything.
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"
#include "transfers/LibraryItem.h"
#include "ui/DropFileNames.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

std::unique_ptr<CLibraryItem> MakeItem(const std::string& file, const std::string& feedTitle, const std::string& itemTitle)
{
    return std::make_unique<CLibraryItem>(nullptr, file, DEFAULT_LIBRARY_NAME, "http://feed.example/rss", "guid-" + itemTitle,
                                          "", feedTitle, itemTitle, "", "", "", "", CTime());
}

bool IsValidUtf8(const std::string& text)
{
    for (size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || at + length > text.size())
            return false;
        for (size_t i = 1; i < length; ++i)
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
                return false;
        at += length;
    }
    return true;
}

} // namespace

TEST(DropFileNamesTest, ReadableNamesFromTitles)
{
    struct Case {
        std::string feed, item, file, name;
    } cases[] = {
        {"Best Channel", "Show: Part 1/2", "/m/Videos/0A1B2C.MP4", "Best Channel - Show Part 1 2.mp4"},
        {"News", "Say \"hi\"", "/m/f.mp3", "News - Say 'hi'.mp3"},
        {"A*B?C", "<x>|y\\z", "/m/f.ogg", "ABC - xyz.ogg"},
        {"Tab\there\x01", "Line\nbreak\x7f", "/m/f.avi", "Tabhere - Linebreak.avi"},
        {"C1\xC2\x85 control", "kept \xC2\xA0 blank", "/m/f.avi", "C1 control - kept \xC2\xA0 blank.avi"},
        // A control byte goes whatever follows it, a stray continuation byte included (which stays).
        {"Bell\x07\x80 ring", "Esc\x1B\xBF\xBF key\x7F\x85", "/m/f.avi", "Bell\x80 ring - Esc\xBF\xBF key\x85.avi"},
        {"C1\xC2\x85\x80 too", "x", "/m/f.avi", "C1\x80 too - x.avi"},
        {std::string("nul\0led", 7), "x", "/m/f.avi", "nulled - x.avi"},
        {"v1.2 Show", "Ep. 3...", "/m/f.webm", "v1.2 Show - Ep. 3....webm"},
        {"  Lead", "trail  ", "/m/f.mp4", "Lead - trail.mp4"},
        {"Café", "Ünïcödé ☃", "/m/f.MKV", "Café - Ünïcödé ☃.mkv"},
        {"No", "extension", "/m/abcdef", "No - extension"},
        // The extension comes from the file's own name: not from a folder, and "#" or "?" in a
        // file name are characters like any other.
        {"Folder", "dot", "/m/dir.v2/abcdef", "Folder - dot"},
        {"Hash", "sign", "/m/Show #1.MP4", "Hash - sign.mp4"},
        {"Query", "mark", "/m/what?.Ogg", "Query - mark.ogg"},
        {"..", "/..", "/m/f.mp4", ".. -  ...mp4"},
        {"", "", "/m/f.mp4", "-.mp4"},
        {std::string(300, ':'), "x", "/m/f.mp4", ""}, // nothing left of the first 259 characters
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeReadableFileName(c.feed, c.item, c.file), c.name) << c.feed << " | " << c.item;
        const std::string path = MakeReadablePath(c.feed, c.item, c.file);
        EXPECT_EQ(path, c.name.empty() ? "" : fs::path(c.file).parent_path().string() + "/" + c.name);
    }
    // A file without a folder gets a name without one.
    EXPECT_EQ(MakeReadablePath("F", "I", "x.mp4"), "F - I.mp4");
}

TEST(DropFileNamesTest, CleaningWithoutDotsForCopies)
{
    EXPECT_EQ(CleanFileName("Best Channel - Show: Part 1/2", false), "Best Channel - Show Part 1 2");
    EXPECT_EQ(CleanFileName("v1.2 \"Live\"...", false), "v12 'Live'");
    EXPECT_EQ(CleanFileName("v1.2", true), "v1.2");
    // At most the first 259 characters are read (characters, not bytes).
    const std::string snowmen = [] {
        std::string s;
        for (int i = 0; i < 300; ++i)
            s += "☃";
        return s;
    }();
    EXPECT_EQ(CleanFileName(snowmen, true).size(), 259u * 3);
    EXPECT_EQ(CleanFileName(std::string(258, 'a') + "?bc", true), std::string(258, 'a'));
}

TEST(DropFileNamesTest, LongTitlesAreCutAtACharacterWithTheExtensionKept)
{
    std::string title;
    for (int i = 0; i < 200; ++i)
        title += "☃"; // three bytes each
    for (const std::string file : {"/m/f.mp4", "/m/f.torrent", "/m/noext"}) {
        const std::string name = MakeReadableFileName("Chan", title, file);
        const std::string extension = fs::path(file).extension().string();
        EXPECT_LE(name.size(), MAX_FILE_NAME_BYTES) << file;
        EXPECT_GT(name.size(), MAX_FILE_NAME_BYTES - 3) << "only the partial character goes: " << file;
        EXPECT_TRUE(IsValidUtf8(name)) << file;
        EXPECT_EQ(name.substr(0, 7), "Chan - ");
        EXPECT_EQ(name.substr(name.size() - extension.size()), extension);
    }
    // A long ASCII title fills the limit exactly.
    EXPECT_EQ(MakeReadableFileName("C", std::string(400, 'x'), "/m/f.mp4").size(), MAX_FILE_NAME_BYTES);
}

TEST(DropFileNamesTest, FilesMoveToReadableNamesAndBack)
{
    TempDir dir;
    const std::string stored = (dir / "3F2A9C.mp4").string();
    WriteFile(stored, "media");
    auto item = MakeItem(stored, "Best Channel", "Show: Part 1/2");
    const std::string readable = (dir / "Best Channel - Show Part 1 2.mp4").string();
    {
        CReadableFileNames names;
        EXPECT_EQ(names.MoveToReadableNames({item.get()}), std::vector<std::string>{readable});
        EXPECT_FALSE(fs::exists(stored));
        EXPECT_EQ(ReadFile(readable), "media");
        names.Restore();
        EXPECT_EQ(ReadFile(stored), "media");
        EXPECT_FALSE(fs::exists(readable));
        EXPECT_TRUE(names.GetOfferedPaths().empty());
    }
    {
        CReadableFileNames names; // the end of its scope moves the file back
        names.MoveToReadableNames({item.get()});
        EXPECT_TRUE(fs::exists(readable));
    }
    EXPECT_EQ(ReadFile(stored), "media");
    EXPECT_FALSE(fs::exists(readable));
    EXPECT_EQ(fs::path(item->GetFileName()), fs::path(stored)) << "the item's stored path never changes";
}

// Nothing that is already there is ever replaced: such an item, a file that cannot move, and a file
// without a usable readable name are offered under their stored paths; a file shared by two items is
// offered once; a file whose stored name was taken meanwhile keeps its readable name.
TEST(DropFileNamesTest, NothingIsReplaced)
{
    TempDir dir;
    auto path = [&](const char* name) { return (dir / name).string(); };
    WriteFile(path("taken.mp4"), "stored");
    WriteFile(path("A - B.mp4"), "someone else's");
    auto takenItem = MakeItem(path("taken.mp4"), "A", "B");

    WriteFile(path("one.mp3"), "first");
    WriteFile(path("two.mp3"), "second");
    auto first = MakeItem(path("one.mp3"), "Same", "Title");
    auto second = MakeItem(path("two.mp3"), "Same", "Title");
    auto sharing = MakeItem(path("one.mp3"), "Other", "Item of the same file");

    auto missing = MakeItem(path("gone.mp4"), "Gone", "Away");
    WriteFile(path("unnamed.mp4"), "unnamed");
    auto unnamed = MakeItem(path("unnamed.mp4"), std::string(300, '?'), "x");
    auto noFile = MakeItem("", "No", "File");

    CReadableFileNames names;
    const std::vector<std::string> offered =
        names.MoveToReadableNames({takenItem.get(), first.get(), second.get(), sharing.get(), missing.get(), unnamed.get(), noFile.get()});
    EXPECT_EQ(offered, (std::vector<std::string>{path("taken.mp4"), path("Same - Title.mp3"), path("two.mp3"), path("gone.mp4"),
                                                 path("unnamed.mp4")}));
    EXPECT_EQ(ReadFile(path("A - B.mp4")), "someone else's");
    EXPECT_EQ(ReadFile(path("taken.mp4")), "stored");
    EXPECT_EQ(ReadFile(path("Same - Title.mp3")), "first");
    EXPECT_EQ(ReadFile(path("two.mp3")), "second");

    // Something took the first file's stored name during the drag: neither file is lost.
    WriteFile(path("one.mp3"), "newcomer");
    names.Restore();
    EXPECT_EQ(ReadFile(path("one.mp3")), "newcomer");
    EXPECT_EQ(ReadFile(path("Same - Title.mp3")), "first");
    EXPECT_EQ(ReadFile(path("two.mp3")), "second");
    EXPECT_EQ(ReadFile(path("unnamed.mp4")), "unnamed");
}
