// The document's drags in the started program, with the simulated mouse: a channel item with a video
// and an audio enclosure, both downloaded into the library; dragging the channel item drops both of
// its files (and no other item's) under their readable names, dragging one library item drops its
// file, and every file is back under its stored name afterwards. The mouse is simulated, so this
// file runs alone on its display.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <tuple>

#include <gtest/gtest.h>

#include "core/QLTDatabase.h"
#include "core/Sha1Digest.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "support/SimulatedDrag.h"
#include "support/SqlExec.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

// Gives the path of another file in the same folder: "/lib/a.mp4" with "b.mp4" becomes
// "/lib/b.mp4". The readable names are expected next to the stored files.
std::string Beside(const std::string& path, const std::string& name)
{
    return (fs::path(path).parent_path() / name).string();
}

} // namespace

// The expected paths are worked out from the stored names before any drag. Each drag is then
// checked twice: for what the drop target received, and for the state of the library folder
// afterwards.
TEST(QLTDocDragInput, ChannelItemAndLibraryItemDragsDropReadableFiles)
{
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    CQLTDoc& doc = *program.Doc();

    HttpTestServer server;
    // The three bodies differ in content but have the same length, 11 bytes, so a mix-up of files
    // shows only by reading them, as the checks after each drag do.
    server.Serve("/m/talk.mp4", {.body = "video bytes", .contentType = "video/mp4"});
    server.Serve("/m/talk.mp3", {.body = "audio bytes", .contentType = "audio/mpeg"});
    server.Serve("/m/other.mp3", {.body = "other bytes", .contentType = "audio/mpeg"});
    const std::string feed = "http://shows.example/feed";
    IBPP::Database db = GetThreadDatabase();
    // The colon here and the slash in "Part 1/2" are there on purpose: neither may appear in the
    // readable file name.
    ExecSql(db, "INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES(?, ?, 'Talks: weekly')", feed, feed);
    // The day becomes part of the publication date, which makes g1 (2 January) newer than g2 (1
    // January).
    for (const auto& [guid, title, day] : {std::tuple{"g1", "Part 1/2", 2}, std::tuple{"g2", "Other", 1}})
        ExecSql(db, "INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, PubDate) VALUES(?, ?, ?, 'l', ?, '2026-01-0" +
                        std::to_string(day) + " 00:00:00')",
                MakeItemID(feed, guid), feed, std::string(guid), std::string(title));
    // Item g1 gets two enclosures and g2 one. The g2 file is the control: it must stay out of the
    // drag of g1.
    for (const auto& [guid, path, type] : {std::tuple{"g1", "/m/talk.mp4", "video/mp4"},
                                           std::tuple{"g1", "/m/talk.mp3", "audio/mpeg"},
                                           std::tuple{"g2", "/m/other.mp3", "audio/mpeg"}})
        ExecSql(db, "INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType) VALUES(?, ?, ?, ?, ?)",
                MakeEnclosureID(guid, server.Url(path)), feed, std::string(guid), server.Url(path), std::string(type));

    ASSERT_TRUE(doc.DownloadFeedEnclosures(feed));
    std::vector<CLibraryItem*> first, other;
    ASSERT_TRUE(doc.GetFeedItemLibraryItems(feed, "g1", first));
    ASSERT_TRUE(doc.GetFeedItemLibraryItems(feed, "g2", other));
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(other.size(), 1u);
    // The order in this list, the two files of g1 and then the one of g2, fixes the indexes 0, 1
    // and 2 used for readablePaths below.
    std::vector<CLibraryItem*> all = first;
    all.push_back(other[0]);
    // The files must be complete before their names and contents are used. PumpUntil keeps the
    // program's events running while the downloads finish.
    ASSERT_TRUE(PumpUntil([&] {
        return std::all_of(all.begin(), all.end(),
                           [](CLibraryItem* item) { return item->GetDownload()->GetStateValue() == DS_COMPLETE; });
    }));

    // Builds feed title, " - ", item title and the stored file's own extension. For the video of
    // g1 that gives "Talks weekly - Part 1 2.mp4": the colon is dropped and the slash becomes a
    // space.
    auto readable = [](CLibraryItem* item, const std::string& title) {
        return Beside(item->GetFileName(), "Talks weekly - " + title + fs::path(item->GetFileName()).extension().string());
    };
    // The order in which the library returns the two files is not assumed; the extension tells
    // them apart.
    const std::string video = first[0]->GetFileName().ends_with(".mp4") ? first[0]->GetFileName() : first[1]->GetFileName();
    const std::string audio = first[0]->GetFileName().ends_with(".mp3") ? first[0]->GetFileName() : first[1]->GetFileName();
    // If the first file had neither extension, both lookups would fall through to the second one.
    // This stops the test before it compares a file with itself.
    ASSERT_NE(video, audio);
    std::vector<std::string> readablePaths;
    for (CLibraryItem* item : all)
        readablePaths.push_back(readable(item, item == other[0] ? "Other" : "Part 1 2"));

    // Each drag is stored as a function, because it has to start later, from within the simulated
    // mouse press.
    struct Case {
        const char* what;
        std::function<void()> drag;
        DroppedFiles dropped;
    } cases[] = {
        // The channel item's files come in the library's order.
        {"the channel item's files", [&] { doc.BeginDragFeedItemFiles(feed, "g1"); },
         {{readablePaths[0], true}, {readablePaths[1], true}}},
        {"one library item's file", [&] { doc.BeginDragMediaFile(other[0]); }, {{readablePaths[2], true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The document's drag call runs inside the callback, while the button is held, and the
        // mouse is then released over the target. The window passed to the callback is not needed.
        const SimulatedDragOutcome outcome = DragWithTheMouse([&](wxWindow*) { c.drag(); }, DragEnd::Release);
        // Without a registered press there was no drag, and the comparisons below would say
        // nothing about the document.
        ASSERT_TRUE(outcome.pressed);
        EXPECT_EQ(outcome.dropped, c.dropped);
        // Reading the stored names shows that each file is back in its own place with its own
        // bytes, not merely that some file exists there.
        EXPECT_EQ(ReadFile(video), "video bytes");
        EXPECT_EQ(ReadFile(audio), "audio bytes");
        EXPECT_EQ(ReadFile(other[0]->GetFileName()), "other bytes");
        // The names of all three files are checked in both cases, so a leftover from the first
        // drag would also be seen.
        for (const std::string& name : readablePaths)
            EXPECT_FALSE(fs::exists(name)) << name;
    }
}
