// The "Watch Video" tab in the running program: a video downloaded into the library from a loopback
// server plays there with its picture in the player's window, the tool bar's Next button (pressed
// with the real pointer) plays the next library item, and the seconds watched are stored in the
// Library row once - also when the library pane's stop comes first. A clip played to its end stops
// there (or the next item of another file plays, from the library or from a channel's item list) and
// the tool bar says so; a back end that fails after the open is reported and the program goes on.
#include <cmath>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/notebook.h>
#include <wx/uiaction.h>
#include <wx/webview.h>

#include "core/MainWindowMessages.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "core/Sha1Digest.h"
#include "core/ErrorReport.h"
#include "media/GstMediaCtrl.h"
#include "media/MediaBackEnds.h"
#include "media/MediaCtrl.h"
#include "media/MediaToolBarRules.h"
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
#include "ui/gui/lists/FeedItemListView.h"
#include "ui/gui/lists/LibraryListView.h"
#include "ui/gui/lists/ReportDataModel.h"

using namespace quillet::test;

namespace {

class MediaViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_program.Start());
        ASSERT_TRUE(m_program.Finish());
        // The library shows in the content pane, whatever channel an earlier test left chosen.
        Doc().SwitchPane(nullptr, PANE_LIBRARY);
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

    // Channel items of one channel, newest first, each with the enclosure its clip names (a clip of
    // test pattern `seconds` long; items naming the same clip share one download, so their library
    // items point at one file), dated from `newest` a minute apart, downloaded into the library; their
    // library items, in the order given.
    std::vector<CLibraryItem*> DownloadClips(const std::vector<std::string>& clips, int seconds, CTime newest)
    {
        const std::string feed =
            std::string("http://shows.example/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        IBPP::Database db = GetThreadDatabase();
        ExecSql(db, "INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES(?, ?, 'Test Shows')", feed, feed);
        std::set<std::string> made;
        for (size_t i = 0; i < clips.size(); ++i) {
            const std::string& name = clips[i];
            if (made.insert(name).second) {
                const std::string clip = (m_dir / name).string();
                EXPECT_TRUE(MakeTestVideo(clip, seconds));
                m_server.Serve("/media/" + name, {.file = clip, .contentType = "video/mp4"});
            }
            const std::string url = m_server.Url("/media/" + name);
            const std::string guid = "g" + std::to_string(i);
            ExecSql(db, "INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, Description, Flags, PubDate) "
                        "VALUES(?, ?, ?, 'l', ?, 'd', 0, '" + (newest - CTimeSpan(0, 0, int(i), 0)).Format("%Y-%m-%d %H:%M:%S") + "')",
                    MakeItemID(feed, guid), feed, guid, "Episode " + std::to_string(i));
            ExecSql(db, "INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType) "
                        "VALUES(?, ?, ?, ?, 'video/mp4')",
                    MakeEnclosureID(guid, url), feed, guid, url);
        }
        EXPECT_TRUE(Doc().DownloadFeedEnclosures(feed));
        std::vector<CLibraryItem*> items;
        for (size_t i = 0; i < clips.size(); ++i) {
            std::vector<CLibraryItem*> found;
            EXPECT_TRUE(Doc().GetFeedItemLibraryItems(feed, "g" + std::to_string(i), found));
            items.push_back(found.empty() ? nullptr : found.at(0));
        }
        EXPECT_TRUE(PumpUntil([&] {
            for (CLibraryItem* item : items)
                if (!item || !Library()->GetLibraryList().Find(item))
                    return false;
            return true;
        }, 120000)) << "the downloads complete and are listed";
        return items;
    }

    RunningProgram m_program;
    HttpTestServer m_server;
    TempDir m_dir;
};

// Clicks the middle of a window with the real pointer.
void ClickMiddle(wxWindow* window, wxPoint offset = wxPoint(-1, -1))
{
    wxUIActionSimulator sim;
    const wxRect rect = window->GetScreenRect();
    const wxPoint at = offset.x >= 0 ? rect.GetPosition() + offset
                                     : rect.GetPosition() + wxSize(rect.width / 2, rect.height / 2);
    sim.MouseMove(at);
    PumpFor(100);
    sim.MouseClick();
    PumpFor(100);
}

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

TEST_F(MediaViewTest, AClipPlayedToItsEndStopsThereAndTheControlsTellTheTruth)
{
    // With autoplay on: two library items of one file (two channel items with one enclosure), then an
    // item of another file, in this order in the list.
    // They are the oldest items of the library: the last rows of the list.
    GetQLTApp()->GetSettings().SetInt("AutoplayNextMediaItem", 1);
    const std::vector<CLibraryItem*> items =
        DownloadClips({"show.mp4", "show.mp4", "other.mp4"}, 3, CTime(2001, 1, 1, 12, 0, 0));
    ASSERT_TRUE(items[0] && items[1] && items[2]);
    ASSERT_EQ(items[0]->GetFileName(), items[1]->GetFileName());
    CMediaPlayerCtrl* player = MediaView()->GetPlayerCtrl();
    CMediaToolBar* toolBar = player->GetToolBar();

    // The seek thumb stands for the time shown, whenever the two are looked at.
    std::string disagreement;
    auto agree = [&] {
        const int64_t time = toolBar->GetTimeDisplay()->GetPositionMs();
        const int64_t thumb = toolBar->GetSeekSlider()->GetPos();
        if (disagreement.empty() && thumb != SeekThumbForTime(time, toolBar->GetDuration()))
            disagreement = "thumb " + std::to_string(thumb) + " with the time at " + std::to_string(time) + " of " +
                           std::to_string(toolBar->GetDuration()) + " ms";
    };

    // The first one ends: the next item of another file plays, never the one of the same file.
    Doc().PlayLibraryItem(items[0]);
    std::set<CLibraryItem*> played;
    ASSERT_TRUE(PumpUntil([&] {
        agree();
        played.insert(MediaView()->GetPlayingItem());
        return MediaView()->GetPlayingItem() == items[2];
    }, 60000)) << "the item of the other file plays after the end";
    EXPECT_EQ(played.count(items[1]), 0u) << "the item of the same file was passed over";
    EXPECT_EQ(disagreement, "") << "between the clips";

    // The last one ends: playback stops there, the button shows play, the time display the end.
    CMediaCtrl* backEnd = player->GetPlayer().GetCurrent();
    const int64_t duration = player->GetPlayer().GetDuration();
    EXPECT_NEAR(static_cast<double>(duration), 3000.0, 200.0);
    ASSERT_TRUE(PumpUntil([&] {
        agree();
        return backEnd->GetState() == MS_STOPPED;
    }, 30000)) << "the clip ends";
    PumpFor(1500); // nothing plays on
    EXPECT_EQ(MediaView()->GetPlayingItem(), items[2]);
    EXPECT_EQ(backEnd->GetState(), MS_STOPPED);
    EXPECT_EQ(backEnd->GetPosition(), 0) << "resting at the start, not playing again";
    EXPECT_FALSE(toolBar->GetPlayButton()->IsAlternate()) << "the button shows play";
    EXPECT_TRUE(toolBar->GetPlayButton()->IsEnabled());
    // Where the next play begins: the thumb and the time display both at the start.
    EXPECT_EQ(toolBar->GetSeekSlider()->GetPos(), 0) << "the next play starts at the beginning";
    EXPECT_EQ(toolBar->GetTimeDisplay()->GetPositionMs(), 0) << "the time display agrees with the thumb";
    EXPECT_EQ(toolBar->GetTimeDisplay()->GetText(), "00:00");
    EXPECT_EQ(disagreement, "") << "at the end";
    toolBar->Update();
    SaveWindowShot(toolBar, "media-toolbar-after-end.png");

    // Play, then pause, with the pointer on the button: the button and the time follow.
    ClickMiddle(toolBar->GetPlayButton());
    ASSERT_TRUE(PumpUntil([&] {
        const int64_t shown = toolBar->GetTimeDisplay()->GetPositionMs();
        return backEnd->GetState() == MS_PLAYING && shown > 0 && shown < 1500;
    }, 30000)) << "playing again from the start";
    EXPECT_TRUE(toolBar->GetPlayButton()->IsAlternate()) << "the button shows pause";
    ClickMiddle(toolBar->GetPlayButton());
    ASSERT_TRUE(PumpUntil([&] { return backEnd->GetState() == MS_PAUSED; }, 10000));
    EXPECT_FALSE(toolBar->GetPlayButton()->IsAlternate()) << "paused: the button shows play";
    EXPECT_LT(toolBar->GetTimeDisplay()->GetPositionMs(), 2500);

    // A click three quarters along the seek slider while paused: the picture, the thumb and the
    // time display all go there, and the item stays paused.
    CMediaSliderCtrl* seek = toolBar->GetSeekSlider();
    ClickMiddle(seek, wxPoint(seek->GetSize().x * 3 / 4, seek->GetSize().y / 2));
    const double target = 0.75 * static_cast<double>(duration);
    ASSERT_TRUE(PumpUntil([&] { return std::abs(backEnd->GetPosition() - target) < 0.1 * duration; }, 10000))
        << "the picture went there: " << backEnd->GetPosition();
    EXPECT_NEAR(static_cast<double>(toolBar->GetTimeDisplay()->GetPositionMs()), target, 0.1 * duration)
        << "the time display follows the seek";
    EXPECT_NEAR(static_cast<double>(seek->GetPos()), 750.0, 100.0);
    EXPECT_EQ(backEnd->GetState(), MS_PAUSED);
    EXPECT_FALSE(toolBar->GetPlayButton()->IsAlternate());
}

// The same from the channel's item list: an item double-clicked there plays, and when it ends the next
// item of another file plays, never one that points at the same file.
TEST_F(MediaViewTest, AChannelItemPlayedToItsEndIsFollowedByAnotherFile)
{
    GetQLTApp()->GetSettings().SetInt("AutoplayNextMediaItem", 1);
    const std::vector<CLibraryItem*> items =
        DownloadClips({"show.mp4", "show.mp4", "other.mp4"}, 3, CTime(2003, 1, 1, 12, 0, 0));
    ASSERT_TRUE(items[0] && items[1] && items[2]);
    ASSERT_EQ(items[0]->GetFileName(), items[1]->GetFileName());
    const std::string feed = items[0]->GetFeedURL();
    Doc().SelectFeed(nullptr, feed);
    auto list = [&] { return dynamic_cast<CFeedItemListView*>(m_program.Frame()->GetPaneView(PANE_ID_CONTENT)); };
    ASSERT_TRUE(PumpUntil([&] { return list() && list()->FindItemRow(feed, "g0"); })) << "the items are listed";
    CFeedItemRecord* first = list()->FindItemRow(feed, "g0");

    // A double click with the real pointer on the first item's title.
    CXTPReportControlEx* ctrl = list()->GetReportCtrl();
    m_program.Frame()->Raise();
    ASSERT_TRUE(PumpUntil([&] { return ctrl->IsShownOnScreen() && ctrl->GetColumn(1)->GetWidth() > 1; }));
    const wxRect rect = ctrl->GetItemRect(CReportDataModel::ItemOf(first), ctrl->GetColumn(1));
    wxUIActionSimulator mouse;
    mouse.MouseMove(ctrl->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2)));
    PumpFor(300);
    mouse.MouseDblClick();
    ASSERT_TRUE(PumpUntil([&] { return MediaView()->GetPlayingItem() == items[0]; }, 30000)) << "the item plays";

    std::set<CLibraryItem*> played;
    ASSERT_TRUE(PumpUntil([&] {
        played.insert(MediaView()->GetPlayingItem());
        return MediaView()->GetPlayingItem() == items[2];
    }, 60000)) << "the item of the other file plays after the end";
    EXPECT_EQ(played.count(items[1]), 0u) << "the item of the same file was passed over";
    EXPECT_EQ(Doc().GetSelectedItem()->ItemGUID, "g2");
}

namespace {

// Which calls of the test's back ends fail (their framework refuses the state change) once an item
// is open.
struct SFailures {
    bool play = false, pause = false, stop = false;
} g_failures;

// The program's GStreamer back end, made to fail after a successful open as the switches say.
class CFailingMediaCtrl : public CGstMediaCtrl {
public:
    using CGstMediaCtrl::CGstMediaCtrl;
    void Play() override
    {
        if (g_failures.play)
            throw CMediaPlayerException("CDirectShowCtrl::Play: Play error");
        CGstMediaCtrl::Play();
    }
    void Pause() override
    {
        if (g_failures.pause)
            throw CMediaPlayerException("CDirectShowCtrl::Pause: Pause error");
        CGstMediaCtrl::Pause();
    }
    void Stop() override
    {
        if (g_failures.stop)
            throw CMediaPlayerException("CDirectShowCtrl::Stop: Stop error");
        CGstMediaCtrl::Stop();
    }
};

class FailingBackEndTest : public MediaViewTest {
protected:
    void SetUp() override
    {
        g_failures = {};
        SetMediaBackEndMaker([](const std::string& name) -> std::unique_ptr<CMediaCtrl> {
            EGstFlavor flavor;
            if (!GstFlavorOfName(name, flavor))
                return nullptr;
            return std::make_unique<CFailingMediaCtrl>(flavor);
        });
        MediaViewTest::SetUp();
    }
    void TearDown() override
    {
        MediaViewTest::TearDown();
        SetMediaBackEndMaker(nullptr);
        g_failures = {};
    }
    bool Logged(const std::string& text) { return ReadFile(GetLogFilePath()).find(text) != std::string::npos; }
};

} // namespace

TEST_F(FailingBackEndTest, PlayPauseAndStopFailingAfterTheOpenAreReportedAndTheProgramGoesOn)
{
    GetQLTApp()->GetSettings().SetInt("AutoplayNextMediaItem", 0);
    const std::vector<CLibraryItem*> items = DownloadClips({"clip.mp4"}, 6, CTime(2002, 1, 1, 12, 0, 0));
    ASSERT_TRUE(items[0]);
    const std::string file = items[0]->GetFileName();
    CMediaPlayerCtrl* player = MediaView()->GetPlayerCtrl();
    CMediaToolBar* toolBar = player->GetToolBar();
    CTimerControl* time = toolBar->GetTimeDisplay();
    Doc().PlayLibraryItem(items[0]);
    CMediaCtrl* backEnd = player->GetPlayer().GetCurrent();
    ASSERT_NE(dynamic_cast<CFailingMediaCtrl*>(backEnd), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return backEnd->GetState() == MS_PLAYING && time->GetPositionMs() > 200; }, 30000));

    // The pause button, pressed while the back end cannot pause: reported, the item plays on, the
    // button shows pause again.
    g_failures.pause = true;
    ClickMiddle(toolBar->GetPlayButton());
    EXPECT_TRUE(Logged("CMediaPlayerCtrl::PlayPause: Error playing media file [" + file +
                       "]: CDirectShowCtrl::Pause: Pause error."));
    EXPECT_EQ(backEnd->GetState(), MS_PLAYING);
    EXPECT_TRUE(toolBar->GetPlayButton()->IsAlternate());
    const int64_t before = time->GetPositionMs();
    EXPECT_TRUE(PumpUntil([&] { return time->GetPositionMs() > before + 300; }, 10000)) << "the time moves on";

    // Paused, then the play button while the back end cannot play: reported, the button shows play.
    g_failures.pause = false;
    ClickMiddle(toolBar->GetPlayButton());
    ASSERT_TRUE(PumpUntil([&] { return backEnd->GetState() == MS_PAUSED; }, 10000));
    g_failures.play = true;
    ClickMiddle(toolBar->GetPlayButton());
    EXPECT_TRUE(Logged("CMediaPlayerCtrl::PlayPause: Error playing media file [" + file +
                       "]: CDirectShowCtrl::Play: Play error."));
    EXPECT_EQ(backEnd->GetState(), MS_PAUSED);
    EXPECT_FALSE(toolBar->GetPlayButton()->IsAlternate()) << "it does not play: the button shows play";
    EXPECT_TRUE(toolBar->GetPlayButton()->IsEnabled());

    // Played to the end while the back end cannot stop: the end comes from the bus, the failure is
    // reported, and the program goes on: the item plays again from the button.
    g_failures.play = false;
    g_failures.stop = true;
    ClickMiddle(toolBar->GetPlayButton());
    ASSERT_TRUE(PumpUntil([&] { return Logged("Error playing media file [" + file +
                                              "]: CDirectShowCtrl::Stop: Stop error."); }, 30000))
        << "the end was reached and the failed stop reported";
    PumpUntil([&] { return backEnd->GetState() != MS_PLAYING; });
    EXPECT_FALSE(toolBar->GetPlayButton()->IsAlternate());
    g_failures.stop = false;
    ClickMiddle(toolBar->GetPlayButton());
    EXPECT_TRUE(PumpUntil([&] {
        return backEnd->GetState() == MS_PLAYING && time->GetPositionMs() > 0 && time->GetPositionMs() < 3000;
    }, 30000)) << "it plays again";
}
