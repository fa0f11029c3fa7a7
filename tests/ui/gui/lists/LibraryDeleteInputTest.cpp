// The library list's Delete and Delete All in the running program, with the pointer and the keys as
// a person uses them, while the audio folder cannot be written: the file that cannot go to the trash
// is named in one box with the reason, and its row stays, its item listed, its row in the table and
// its download as they were; Delete All takes the other files with their downloads.
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/uiaction.h>

#include "core/QLTDatabase.h"
#include "support/GuiPump.h"
#include "support/LibraryFiles.h"
#include "support/MenuInput.h"
#include "support/MessageBoxInput.h"
#include "support/RunningProgram.h"
#include "support/SqlExec.h"
#include "support/UnwritableFolder.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"
#include "transfers/LibraryManager.h"
#include "ui/gui/lists/LibraryListView.h"

using namespace quillet::test;

namespace {

const std::string kFeed = "http://shows.example/feed";

class LibraryDeleteTest : public ::testing::Test {
protected:
    void Start()
    {
        m_program = std::make_unique<RunningProgram>();
        ASSERT_TRUE(m_program->Start());
        ASSERT_TRUE(m_program->Finish());
        ASSERT_NE(View(), nullptr) << "the library shows at start-up";
        m_program->SetContentPaneMinHeight(300);
    }
    void Stop()
    {
        if (m_program)
            m_program->Stop();
        m_program.reset();
    }
    void TearDown() override { Stop(); }

    CLibraryListView* View() const
    {
        return dynamic_cast<CLibraryListView*>(m_program->Frame()->GetPaneView(PANE_ID_CONTENT));
    }
    CQLTDoc& Doc() { return *m_program->Doc(); }
    // The row of the file titled `title` as it is shown (after the spaces of its depth); empty when
    // no row shows it.
    std::string RowOf(const std::string& title) const { return LibraryFileRow(*View(), title); }
    CLibraryItem* Item(const std::string& guid)
    {
        std::vector<CLibraryItem*> items;
        Doc().GetFeedItemLibraryItems(kFeed, guid, items);
        return items.size() == 1 ? items[0] : nullptr;
    }
    // Where a click on the row of `title` lands (its date cell), on the screen.
    wxPoint RowPoint(const std::string& title)
    {
        return View()->GetReportCtrl()->GetMainWindow()->ClientToScreen(LibraryRowPoint(*View(), RowOf(title)));
    }

    std::unique_ptr<RunningProgram> m_program;
};

} // namespace

TEST_F(LibraryDeleteTest, AFileThatCannotGoToTheTrashIsNamedAndItsRowStays)
{
    // An episode (audio) and a clip (video), listed at the start.
    Start();
    ExecSql(GetThreadDatabase(), "INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES(?, ?, 'Test Shows')", kFeed,
            kFeed);
    AddLibraryFile(Doc(), kFeed, "talk", "Talk", ".mp3", 3);
    AddLibraryFile(Doc(), kFeed, "clip", "Clip", ".mp4", 4);
    Stop();
    Start();
    IBPP::Database db = GetThreadDatabase();
    ASSERT_FALSE(RowOf("Talk").empty());
    ASSERT_FALSE(RowOf("Clip").empty());
    CLibraryItem* talk = Item("talk");
    CLibraryItem* clip = Item("clip");
    ASSERT_TRUE(talk && clip);
    const std::string talkFile = talk->GetFileName(), talkID = talk->GetItemID();
    const std::string clipFile = clip->GetFileName(), clipID = clip->GetItemID();
    CDownload* talkDownload = talk->GetDownload();
    CDownload* clipDownload = clip->GetDownload();
    ASSERT_TRUE(std::filesystem::exists(talkFile) && std::filesystem::exists(clipFile));
    UnwritableFolder music(std::filesystem::path(talkFile).parent_path().string());
    ASSERT_TRUE(music.Made());
    SCOPED_TRACE("the audio folder has " + music.How());
    // The box names the file and the system's reason (root meets the immutable attribute, a user the
    // folder's mode).
    const std::string kept = KeptFilesText(
        {{talkFile, music.How() == "the immutable attribute" ? std::strerror(EPERM) : std::strerror(EACCES)}});
    const auto boxesAnswered = [](const MessageBoxClicker& boxes) {
        return boxes.Boxes().size() == 2 && !boxes.BoxShown();
    };
    const auto boxesSeen = [](const MessageBoxClicker& boxes) {
        std::string seen;
        for (const MessageBoxClicker::Box& box : boxes.Boxes())
            seen += "[" + box.text + (box.clicked ? "] answered " : "] not answered ");
        return seen;
    };

    // The episode's row selected with a click, the Delete key, Yes; then OK on the box that says why.
    ASSERT_TRUE(SelectLibraryRow(*View(), RowOf("Talk")));
    {
        MessageBoxClicker boxes({GTK_RESPONSE_YES, GTK_RESPONSE_OK}, "library-delete-kept.png", 2);
        wxUIActionSimulator keys;
        keys.Char(WXK_DELETE);
        ASSERT_TRUE(PumpUntil([&] { return boxesAnswered(boxes); }, 60000)) << boxesSeen(boxes);
        EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Send 1 selected media item(s) to Recycle Bin?",
                                                           kept}));
        for (const MessageBoxClicker::Box& box : boxes.Boxes())
            EXPECT_TRUE(box.clicked) << box.text;
    }
    PumpFor(300);
    EXPECT_FALSE(RowOf("Talk").empty()) << "the row stays";
    EXPECT_EQ(Item("talk"), talk) << "and its item";
    EXPECT_TRUE(std::filesystem::exists(talkFile));
    EXPECT_EQ(QueryValue<int32_t>(db, "SELECT Flags FROM Library WHERE ItemID = ?", -1, talkID), 0);
    EXPECT_EQ(talkDownload->GetState(), DS_COMPLETE);

    // Delete All from the row's menu, Yes; the clip goes with its download, the episode stays.
    {
        MessageBoxClicker boxes({GTK_RESPONSE_YES, GTK_RESPONSE_OK}, "library-delete-all-kept.png", 2);
        NextPopupMenu menu("Delete All");
        RightClickAt(RowPoint("Talk"));
        ASSERT_TRUE(PumpUntil([&] { return menu.Done(); })) << "the menu opened";
        ASSERT_TRUE(PumpUntil([&] { return boxesAnswered(boxes); }, 60000)) << boxesSeen(boxes);
        EXPECT_EQ(boxes.Texts(),
                  (std::vector<std::string>{"Send all media items to Recycle Bin?", kept}));
    }
    EXPECT_TRUE(PumpUntil([&] { return RowOf("Clip").empty(); })) << "the clip's row goes";
    EXPECT_FALSE(RowOf("Talk").empty()) << "the episode's row stays";
    EXPECT_EQ(Item("talk"), talk);
    EXPECT_EQ(Item("clip"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(clipFile)) << "in the trash";
    EXPECT_EQ(QueryValue<int32_t>(db, "SELECT Flags FROM Library WHERE ItemID = ?", -1, clipID), LIF_DELETED);
    EXPECT_EQ(clipDownload->GetState(), DS_DELETED);
    EXPECT_EQ(QueryValue<int32_t>(db, "SELECT Flags FROM Library WHERE ItemID = ?", -1, talkID), 0);
    EXPECT_EQ(talkDownload->GetState(), DS_COMPLETE);
}
