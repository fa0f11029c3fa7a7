// Library items taken out of the library in the running program while the player plays one of them
// and the lists show them: Tools > Cleanup of the viewed files while an episode plays, then another
// episode played with a double click, all by the real pointer; and each way the program removes an
// item (clean-up, Delete, Delete All, the transfer's delete, the channel item's delete), after which
// the player, the document, the library list and the channel's items hold the item no more, the
// channel's list shows again and another item plays; and an item deleted while a walk's message
// naming it waits for the window.
#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/aui/auibook.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include "channels/Feed.h"
#include "channels/FeedManager.h"
#include "core/QLTDatabase.h"
#include "core/Sha1Digest.h"
#include "media/gui/MediaPlayerCtrl.h"
#include "media/gui/MediaToolBar.h"
#include "media/gui/MediaView.h"
#include "support/DialogInput.h"
#include "support/GuiPump.h"
#include "support/LibraryFiles.h"
#include "support/MenuInput.h"
#include "support/MessageBoxAnswers.h"
#include "support/NginxServer.h"
#include "support/RunningProgram.h"
#include "support/SqlExec.h"
#include "support/TestMedia.h"
#include "support/WindowShot.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"
#include "ui/gui/dialogs/SmallDialogs.h"
#include "ui/gui/frame/TabbedView.h"
#include "ui/gui/lists/FeedItemListView.h"
#include "ui/gui/lists/LibraryListView.h"

using namespace quillet::test;

namespace {

class LibraryItemRemovalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_nginx.Running()) << m_nginx.Error();
        ASSERT_TRUE(m_program.Start());
        ASSERT_TRUE(m_program.Finish());
        m_program.SetContentPaneMinHeight(300);
        // Boxes that ask (Delete's question) are answered Yes.
        m_answers = std::make_shared<MessageBoxAnswers>(GetMainWindowSink(), IDYES);
        SetMainWindowSink(m_answers);
    }
    void TearDown() override
    {
        if (m_answers && GetMainWindowSink() == m_answers)
            SetMainWindowSink(m_answers->Inner());
        m_program.Stop();
    }

    CQLTDoc& Doc() { return *m_program.Doc(); }
    CTabbedView* Tabs() { return dynamic_cast<CTabbedView*>(m_program.Frame()->GetMainView()); }
    CMediaView* MediaView() { return dynamic_cast<CMediaView*>(Tabs()->GetTabView(CTabbedView::TAB_MEDIA)); }
    CLibraryListView* Library() { return dynamic_cast<CLibraryListView*>(m_program.Frame()->GetPaneView(PANE_ID_CONTENT)); }
    CFeedItemListView* Items() { return dynamic_cast<CFeedItemListView*>(m_program.Frame()->GetPaneView(PANE_ID_CONTENT)); }
    // Where the player is in what it plays.
    int64_t PlayedMs() { return MediaView()->GetPlayerCtrl()->GetToolBar()->GetTimeDisplay()->GetPositionMs(); }

    // A channel of this test whose items g0, g1, ... each enclose a clip of their own (`seconds` of test
    // pattern, served by nginx), published a minute apart, newest first, downloaded into the library
    // and listed there; their library items in that order.
    std::vector<CLibraryItem*> DownloadEpisodes(size_t count, int seconds)
    {
        IBPP::Database db = GetThreadDatabase();
        ExecSql(db, "INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES(?, ?, 'Test Shows')", m_feed, m_feed);
        const CTime newest = CTime::GetCurrentTime() - CTimeSpan(0, 1, 0, 0);
        for (size_t i = 0; i < count; ++i) {
            const std::string guid = "g" + std::to_string(i);
            const std::string name = m_name + "-" + guid + ".mp4";
            EXPECT_TRUE(MakeTestVideo((m_nginx.Root() / name).string(), seconds));
            const std::string url = m_nginx.Url("/" + name);
            ExecSql(db, "INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, Description, Flags, PubDate) "
                        "VALUES(?, ?, ?, 'l', ?, 'd', 0, ?)",
                    MakeItemID(m_feed, guid), m_feed, guid, "Episode " + std::to_string(i),
                    newest - CTimeSpan(0, 0, static_cast<int>(i), 0));
            ExecSql(db, "INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType) "
                        "VALUES(?, ?, ?, ?, 'video/mp4')",
                    MakeEnclosureID(guid, url), m_feed, guid, url);
        }
        EXPECT_TRUE(Doc().DownloadFeedEnclosures(m_feed));
        std::vector<CLibraryItem*> items;
        for (size_t i = 0; i < count; ++i) {
            std::vector<CLibraryItem*> found;
            EXPECT_TRUE(Doc().GetFeedItemLibraryItems(m_feed, "g" + std::to_string(i), found));
            items.push_back(found.empty() ? nullptr : found.front());
        }
        Doc().SwitchPane(nullptr, PANE_LIBRARY);
        EXPECT_TRUE(PumpUntil([&] {
            for (CLibraryItem* item : items)
                if (!item || !Library() || !Library()->GetLibraryList().Find(item) ||
                    item->GetDownload()->GetState() != DS_COMPLETE)
                    return false;
            return true;
        }, 120000)) << "the downloads complete and are listed";
        return items;
    }

    // A double click of the real pointer on the item's row in the library list.
    void DoubleClickRow(CLibraryItem* item)
    {
        const std::string row = LibraryFileRow(*Library(), item->GetItemTitle());
        ASSERT_FALSE(row.empty()) << "the item is listed";
        DoubleClickLibraryRow(*Library(), row);
    }

    // A click of the real pointer on the tab of the page.
    void ClickTab(size_t page)
    {
        auto* tabs = dynamic_cast<wxAuiNotebook*>(Tabs()->GetTabControl());
        ASSERT_NE(tabs, nullptr) << "the tabs are drawn by the program";
        wxAuiTabCtrl* bar = nullptr;
        int index = -1;
        ASSERT_TRUE(tabs->FindTab(tabs->GetPage(page), &bar, &index));
        const wxRect tab = bar->GetPage(index).rect;
        wxUIActionSimulator input;
        input.MouseMove(bar->ClientToScreen(tab.GetPosition() + tab.GetSize() / 2));
        PumpFor(100);
        input.MouseClick();
        PumpFor(100);
    }

    // Whether an item of the channel's items in memory (which its list shows again) names the item.
    bool ChannelItemsName(const CLibraryItem* item)
    {
        CFeed* channel = Doc().GetFeedManager().FindFeed(m_feed);
        if (!channel)
            return false;
        std::lock_guard lock(Doc().GetFeedManager().GetLock());
        for (const auto& listed : channel->Items)
            for (const auto& enclosure : listed->Enclosures)
                for (const CLibraryItem* held : enclosure->LibraryItems)
                    if (held == item)
                        return true;
        return false;
    }

    NginxServer m_nginx;
    RunningProgram m_program;
    std::shared_ptr<MessageBoxAnswers> m_answers;
    // The test's name, also for a file (a parameter's name after '-').
    const std::string m_name = [] {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        return name;
    }();
    const std::string m_feed = "http://shows.example/" + m_name;
};

} // namespace

// An episode plays; Tools > Cleanup with "Delete all viewed media files" takes it (it was played) out
// of the library; another episode, double-clicked, plays, and the window goes on.
TEST_F(LibraryItemRemovalTest, CleaningUpThePlayingEpisodeLetsAnotherPlay)
{
    const std::vector<CLibraryItem*> episodes = DownloadEpisodes(2, 30);
    ASSERT_TRUE(episodes[0] && episodes[1]);
    CLibraryItem* const played = episodes[0];
    CLibraryItem* const next = episodes[1];
    const std::string playedFile = played->GetFileName();

    // The first one, double-clicked in the library, plays in the Watch Video tab.
    m_program.Frame()->Raise();
    DoubleClickRow(played);
    ASSERT_TRUE(PumpUntil([&] { return MediaView()->GetPlayingItem() == played && PlayedMs() > 0; }, 60000))
        << "the episode plays";

    // Tools > Cleanup, chosen with the pointer; the viewed files' box ticked, the age's box cleared and
    // OK clicked.
    bool answered = false;
    ModalScript<CCleanupDialog> cleanup([&](CCleanupDialog* dialog) {
        auto* viewed = dynamic_cast<wxCheckBox*>(dialog->FindWindow(1015));
        auto* older = dynamic_cast<wxCheckBox*>(dialog->FindWindow(1064));
        ClickOn(viewed);
        ClickOn(older);
        answered = PumpUntil([&] { return viewed->GetValue() && !older->GetValue(); }, 10000);
        ClickOn(dialog->FindWindow(wxID_OK));
        if (!PumpUntil([&] { return !dialog->IsModal(); }, 10000)) {
            ADD_FAILURE() << "OK did not close the dialog";
            dialog->EndModal(wxID_CANCEL);
        }
    });
    wxMenuBar* bar = m_program.Frame()->GetMenuBar();
    wxMenuItem* entry = bar->FindItem(bar->FindMenuItem("Tools", "Cleanup..."));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(ChooseMenuEntry(MenuBarTitle(bar, "Tools"), entry)) << "the Tools menu opened";
    ASSERT_TRUE(PumpUntil([&] { return cleanup.Ran() && !Library()->GetLibraryList().Find(played); }, 60000))
        << "the clean-up took the played episode out of the list";
    EXPECT_TRUE(answered) << "the boxes took the clicks";
    EXPECT_FALSE(std::filesystem::exists(playedFile)) << "its file went to the trash";
    // The item is gone: nothing may hold it now.
    ASSERT_NE(MediaView()->GetPlayingItem(), played) << "the player let go of the episode removed";
    ASSERT_NE(Doc().GetPlayingItem(), played);

    // The other one, double-clicked (back in the library's tab), plays.
    ClickTab(CTabbedView::TAB_CONTENT);
    ASSERT_TRUE(PumpUntil([&] { return Tabs()->GetTabControl()->GetSelection() == CTabbedView::TAB_CONTENT; }));
    DoubleClickRow(next);
    ASSERT_TRUE(PumpUntil([&] { return MediaView()->GetPlayingItem() == next && PlayedMs() > 0; }, 60000))
        << "the other episode plays";
    EXPECT_EQ(Doc().GetPlayingItem(), next);
    SaveWindowShot(m_program.Frame(), "played-after-cleanup.png");
}

namespace {

// A way the program takes library items out, as its command asks the document.
struct RemovalRoad {
    const char* name;
    // Takes out the item and what goes with it (its channel item is `channelItem`, as the channel's
    // list holds it).
    std::function<void(CQLTDoc& doc, CLibraryItem* item, CFeedItem* channelItem)> remove;
    bool othersStay; // the channel's other item stays in the library
};

const RemovalRoad kRemovalRoads[] = {
    // The item was played: it is a viewed file.
    {"CleanupOfViewedFiles", [](CQLTDoc& doc, CLibraryItem*, CFeedItem*) { doc.CleanupItems(false, true, 0); }, true},
    {"DeleteInTheLibrary", [](CQLTDoc& doc, CLibraryItem* item, CFeedItem*) { doc.DeleteLibraryItems({item}); }, true},
    {"DeleteAllInTheLibrary", [](CQLTDoc& doc, CLibraryItem*, CFeedItem*) { doc.RecycleAllLibraryItems(); }, false},
    {"DeleteOfItsTransfer",
     [](CQLTDoc& doc, CLibraryItem* item, CFeedItem*) { doc.DeleteTransfers({item->GetDownload()}); }, true},
    {"DeleteOfItsChannelItem",
     [](CQLTDoc& doc, CLibraryItem*, CFeedItem* channelItem) { doc.DeleteFeedItems({channelItem}); }, true},
};

void PrintTo(const RemovalRoad& road, std::ostream* out) { *out << road.name; }

class RemovalRoadTest : public LibraryItemRemovalTest, public ::testing::WithParamInterface<RemovalRoad> {};

} // namespace

// An item of a channel shown before plays; the road takes it out. Then nothing holds it: the player,
// the document, the library list and the channel's items have let go; the channel's list shows
// again from its items, and the other item plays.
TEST_P(RemovalRoadTest, TheItemPlayingIsLetGoOfBeforeItGoes)
{
    const RemovalRoad& road = GetParam();
    const std::vector<CLibraryItem*> episodes = DownloadEpisodes(2, 30);
    ASSERT_TRUE(episodes[0] && episodes[1]);
    // The channel shown: its items hold their library files; then the library again.
    Doc().SelectFeed(nullptr, m_feed);
    ASSERT_TRUE(PumpUntil([&] { return Items() && Items()->FindItemRow(m_feed, "g0"); })) << "the channel is listed";
    ASSERT_TRUE(ChannelItemsName(episodes[0]));
    CFeedItem* channelItem = Items()->FindItemRow(m_feed, "g0")->GetItem();
    Doc().SwitchPane(nullptr, PANE_LIBRARY);
    ASSERT_TRUE(PumpUntil([&] { return Library() && Library()->GetLibraryList().Find(episodes[0]); }));
    Doc().PlayLibraryItem(episodes[0]);
    ASSERT_TRUE(PumpUntil([&] { return MediaView()->GetPlayingItem() == episodes[0] && PlayedMs() > 0; }, 60000))
        << "the episode plays";

    road.remove(Doc(), episodes[0], channelItem);
    std::vector<CLibraryItem*> gone = {episodes[0]};
    if (!road.othersStay)
        gone.push_back(episodes[1]);
    for (CLibraryItem* item : gone) {
        EXPECT_TRUE(PumpUntil([&] { return !Library()->GetLibraryList().Find(item); })) << "its row goes";
        EXPECT_NE(MediaView()->GetPlayingItem(), item) << "the player let go";
        EXPECT_NE(Doc().GetPlayingItem(), item);
        EXPECT_FALSE(ChannelItemsName(item)) << "the channel's items let go";
    }
    if (HasFailure())
        return; // what follows would use an item that went

    // The channel's list made again from the items it holds, then the other item played.
    Doc().SwitchPane(nullptr, PANE_CHANNEL);
    ASSERT_TRUE(PumpUntil([&] { return Items() && Items()->FindItemRow(m_feed, "g1"); })) << "the channel shows again";
    if (!road.othersStay)
        return;
    Doc().PlayLibraryItem(episodes[1]);
    EXPECT_TRUE(PumpUntil([&] { return MediaView()->GetPlayingItem() == episodes[1] && PlayedMs() > 0; }, 60000))
        << "the other episode plays";
}

INSTANTIATE_TEST_SUITE_P(Roads, RemovalRoadTest, ::testing::ValuesIn(kRemovalRoads),
                         [](const ::testing::TestParamInfo<RemovalRoad>& info) { return std::string(info.param.name); });

// Download All lists the channel's library items to the window again; before the window gets to
// them, one is deleted: it is not listed again, and the other one is.
TEST_F(LibraryItemRemovalTest, AnItemDeletedBeforeTheWindowHearsOfItIsNotListedAgain)
{
    const std::vector<CLibraryItem*> episodes = DownloadEpisodes(2, 2);
    ASSERT_TRUE(episodes[0] && episodes[1]);
    HintRecorderView* hints = m_program.AddRecorderView();
    ASSERT_NE(hints, nullptr);
    auto listedToTheViews = [&] {
        return std::count_if(hints->hints.begin(), hints->hints.end(),
                             [](const HintRecorderView::Hint& hint) { return hint.number == NOTIFY_LIBRARY_ITEMS_ADDED; });
    };
    // Nothing is pumped between the two: the walk's message waits for the window.
    ASSERT_TRUE(Doc().DownloadFeedEnclosures(m_feed));
    Doc().DeleteLibraryItems({episodes[0]});
    ASSERT_TRUE(PumpUntil([&] { return listedToTheViews() > 0; })) << "the window hears of the walk's items";
    EXPECT_EQ(Library()->GetLibraryList().Find(episodes[0]), nullptr) << "the item deleted is not listed again";
    EXPECT_NE(Library()->GetLibraryList().Find(episodes[1]), nullptr);
}
