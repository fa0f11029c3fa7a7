// Dragging a library file out with the real mouse (simulated on the display): the press on a source
// window starts the drag, the pointer moves onto a window that takes files, and the release drops
// there. The drop receives the file under its readable name while the file carries that name, and
// afterwards the file is back under its stored name; Esc cancels and drops nothing. The mouse is
// simulated, so this file runs alone on its display.
#include <filesystem>

#include <gtest/gtest.h>

#include "support/SimulatedDrag.h"
#include "support/TestEnvironment.h"
#include "transfers/LibraryItem.h"
#include "ui/gui/controls/DropFiles.h"

using namespace quillet::test;
namespace fs = std::filesystem;

TEST(DropFilesInput, TheDropGetsTheReadableFileWhichIsThenBackUnderItsStoredName)
{
    struct Case {
        DragEnd end;
        wxDragResult result;
        bool dropped;
    } cases[] = {{DragEnd::Release, wxDragCopy, true}, {DragEnd::Escape, wxDragCancel, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end == DragEnd::Release ? "released over the target" : "cancelled with Esc");
        TempDir dir;
        const fs::path stored = dir / "9F3C0A77.MP4";
        WriteFile(stored, "the media");
        CLibraryItem item(nullptr, stored.string(), DEFAULT_LIBRARY_NAME, "http://feed.example/rss", "guid-1", "",
                          "Best Channel", "Show: Part 1/2", "", "", "", "", CTime());
        const fs::path readable = dir / "Best Channel - Show Part 1 2.mp4";

        wxDragResult result = wxDragError;
        const SimulatedDragOutcome outcome = DragWithTheMouse(
            [&](wxWindow* source) {
                CDropFiles drag;
                drag.AddItem(&item);
                result = drag.StartDrag(source);
            },
            c.end);
        ASSERT_TRUE(outcome.pressed) << "the press started the drag";
        EXPECT_EQ(result, c.result);
        if (c.dropped)
            EXPECT_EQ(outcome.dropped, (DroppedFiles{{readable.string(), true}}));
        else
            EXPECT_TRUE(outcome.dropped.empty());
        EXPECT_EQ(ReadFile(stored), "the media") << "back under its stored name";
        EXPECT_FALSE(fs::exists(readable));
    }
}
