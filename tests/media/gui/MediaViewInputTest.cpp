// The "Watch Video" tab in the running program: a video downloaded into the library from a loopback
// server plays there with its picture in the player's window, the tool bar's Next button (pressed
// with the real pointer) plays the next library item, and the seconds watched are stored in the
// Library row once - also when the library pane's stop comes first.
#include <filesystem>
#include <set>

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/notebook.h>
#include <wx/uiaction.h>
#include <wx/webview.h>

#include "core/MainWindowMessages.h"
#include "core/QLTDatabase.h"
#include "core/Sha1Digest.h"
#include "media/MediaCtrl.h"
#include "media/gui/MediaPlayerCtrl.h"
#include "media/gui/MediaToolBar.h"
#include "media/gui/MediaView.h"
#include "support/GuiPump.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "support/SqlExec.h"
#include "support/TestEnvironment.h"
#include "support/TestMedia.h"
#include "support/WindowShot.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"
#include "ui/gui/controls/HtmlCtrl.h"
#include "ui/gui/frame/TabbedView.h"
#include "ui/gui/lists/LibraryListView.h"

using namespace quillet::test;

namespace {

class MediaViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_program.Start());
        ASSERT_TRUE(m_program.Finish());
    }
    void TearDown() override { m_program.Stop(); }

    CQLTDoc& Doc() { return *m_program.Doc(); }
    CTabbedView* Tabs() { return dynamic_cast<CTabbedView*>(m_program.Frame()->GetMainView()); }
    CMediaView* MediaView() { return dynamic_cast<CMediaView*>(Tabs()->GetTabView(CTabbedView::TAB_MEDIA)); }
    CLibraryListView* Library()
    {
        return dynamic_cast<CLibraryListView*>(m_program.Frame()->GetPaneView(PANE_ID_CONTENT));
    }
    int StoredSeconds(CLibraryItem* item)
    {
        return QueryValue(GetThreadDatabase(), "SELECT ViewedDuration FROM Library WHERE ItemID = ?", -1,
                          item->GetItemID());
    }

    RunningProgram m_program;
    HttpTestServer m_server;
    TempDir m_dir;
};

// How many different colours the screen shows inside the window (black alone is 1).
size_t ColoursShown(wxWindow* window)
{
    const wxRect rect = window->GetScreenRect();
    wxBitmap bitmap(rect.GetSize());
    {
        wxMemoryDC memory(bitmap);
        wxScreenDC screen;
        memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    }
    const wxImage image = bitmap.ConvertToImage();
    std::set<uint32_t> colours;
    for (int y = 0; y < image.GetHeight(); y += 4)
        for (int x = 0; x < image.GetWidth(); x += 4)
            colours.insert(image.GetRed(x, y) << 16 | image.GetGreen(x, y) << 8 | image.GetBlue(x, y));
    return colours.size();
}

} // namespace

TEST_F(MediaViewTest, ALibraryVideoPlaysInTheWatchVideoTabNextPlaysTheNextAndTheSecondsAreStored)
{
    ASSERT_NE(MediaView(), nullptr) << "the Watch Video tab holds the media view";
    CMediaPlayerCtrl* player = MediaView()->GetPlayerCtrl();
    CMediaToolBar* toolBar = player->GetToolBar();
    EXPECT_FALSE(toolBar->GetPlayButton()->IsEnabled()) << "nothing to play yet";

    // Two eight-second clips of test pattern and tone, enclosures of two items of one channel.
    const std::string feed = "http://shows.example/feed";
    IBPP::Database db = GetThreadDatabase();
    ExecSql(db, "INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES(?, ?, 'Test Shows')", feed, feed);
    const CTime now = CTime::GetCurrentTime();
    std::vector<CLibraryItem*> items;
    for (int i = 1; i <= 2; ++i) {
        const std::string name = "clip" + std::to_string(i) + ".mp4";
        const std::string clip = (m_dir / name).string();
        ASSERT_TRUE(MakeMedia({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                               "sine=frequency=440", "-t", "8", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset",
                               "ultrafast", "-c:a", "aac", clip}));
        m_server.Serve("/media/" + name, {.file = clip, .contentType = "video/mp4"});
        const std::string url = m_server.Url("/media/" + name);
        const std::string guid = "g" + std::to_string(i);
        ExecSql(db, "INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, Description, PubDate) "
                    "VALUES(?, ?, ?, 'l', ?, '<p>Episode <b>" + std::to_string(i) +
                        "</b></p><script>document.title = \"ran\"</script>', '" +
                        (now - CTimeSpan(0, 0, i, 0)).Format("%Y-%m-%d %H:%M:%S") + "')",
                MakeItemID(feed, guid), feed, guid, "Episode <" + std::to_string(i) + "> & more");
        ExecSql(db, "INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType) "
                    "VALUES(?, ?, ?, ?, 'video/mp4')",
                MakeEnclosureID(guid, url), feed, guid, url);
    }
    ASSERT_TRUE(Doc().DownloadFeedEnclosures(feed));
    for (const char* guid : {"g1", "g2"}) {
        std::vector<CLibraryItem*> found;
        ASSERT_TRUE(Doc().GetFeedItemLibraryItems(feed, guid, found));
        items.push_back(found.at(0));
    }
    ASSERT_TRUE(PumpUntil(
        [&] {
            return Library()->GetLibraryList().Find(items[0]) && Library()->GetLibraryList().Find(items[1]);
        },
        120000))
        << "both downloads complete and are listed";

    // Played from the library: the media tab comes forward and the picture shows.
    Tabs()->GetTabControl()->ChangeSelection(CTabbedView::TAB_CONTENT);
    Doc().PlayLibraryItem(items[0]);
    EXPECT_EQ(Tabs()->GetTabControl()->GetSelection(), CTabbedView::TAB_MEDIA);
    EXPECT_EQ(MediaView()->GetPlayingItem(), items[0]);
    CMediaCtrl* backEnd = player->GetPlayer().GetCurrent();
    ASSERT_NE(backEnd, nullptr);
    EXPECT_EQ(backEnd->GetName(), "QuickTime") << "MPEG-4 prefers the QuickTime back end";
    ASSERT_TRUE(PumpUntil([&] { return toolBar->GetTimeDisplay()->GetPositionMs() >= 1500; }, 60000))
        << "the position moves on";
    EXPECT_EQ(backEnd->GetState(), MS_PLAYING);
    EXPECT_TRUE(toolBar->GetPlayButton()->IsAlternate()) << "the play button shows pause";
    EXPECT_GT(toolBar->GetSeekSlider()->GetPos(), 0);
    wxWindow* video = player->GetVideoWindow(backEnd);
    ASSERT_TRUE(video && video->IsShownOnScreen());
    const bool pictureShown = PumpUntil([&] { return ColoursShown(video) > 8; }, 30000);
    SaveWindowShot(m_program.Frame(), "MediaTab.png");
    ASSERT_TRUE(pictureShown) << "a frame of the test pattern is drawn";
    // The heading is the item's title as text; the channel's script did not run.
    EXPECT_NE(MediaView()->GetDescriptionHtml().find("Episode &lt;1&gt; &amp; more (Test Shows)"), std::string::npos);
    ASSERT_TRUE(PumpUntil([&] { return MediaView()->GetDescriptionCtrl()->GetPageText().find("Episode 1") !=
                                       std::string::npos; },
                          60000));
    EXPECT_NE(MediaView()->GetDescriptionCtrl()->GetWebView()->GetCurrentTitle(), "ran");

    // Next, pressed with the pointer: the other library item plays and the first one's seconds are
    // stored in its Library row.
    const int watched = items[0]->GetViewedDuration();
    EXPECT_GE(watched, 1);
    wxUIActionSimulator sim;
    wxWindow* next = toolBar->GetNextButton();
    sim.MouseMove(next->GetScreenRect().GetPosition() + wxSize(next->GetSize().x / 2, next->GetSize().y / 2));
    PumpFor(200);
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return MediaView()->GetPlayingItem() == items[1]; }));
    EXPECT_EQ(Doc().GetPlayingItem(), items[1]);
    const int stored = StoredSeconds(items[0]);
    EXPECT_GE(stored, watched);
    EXPECT_LE(stored, watched + 1);
    ASSERT_TRUE(PumpUntil([&] { return items[1]->GetViewedDuration() >= 1; }, 60000));

    // The library pane's stop stores the second item's seconds; the next play adds nothing twice.
    Doc().UpdateAllViews(nullptr, PANE_LIBRARY, nullptr);
    EXPECT_EQ(player->GetPlayer().GetCurrent()->GetState(), MS_STOPPED);
    const int second = StoredSeconds(items[1]);
    EXPECT_GE(second, 1);
    Doc().PlayLibraryItem(items[0]);
    EXPECT_EQ(StoredSeconds(items[1]), second) << "the stopped item's seconds were stored once";
    EXPECT_EQ(StoredSeconds(items[0]), stored);

    // Deleting the playing item lets go of it.
    Doc().UpdateAllViews(nullptr, HINT_LIBRARY_ITEM_REMOVING, items[0]);
    EXPECT_EQ(MediaView()->GetPlayingItem(), nullptr);
}
