// A changed Audio Files Folder in the started program, on a profile of the test's own and a channel
// served on 127.0.0.1: the folder is typed into Tools > Options > Folders and OK clicked with the
// simulated keyboard and mouse, episodes are downloaded and played by double-clicks on their library
// rows, and File > Exit and a new start come in between. An episode is written into the folder the
// setting names when its download begins; whichever order the folder change and the download come in,
// each episode's file is where its library row and its download say, and it plays after the restart.
// Input is simulated, so this file runs alone on its display.
#include <filesystem>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>
#include <wx/filepicker.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "core/ErrorReport.h"
#include "core/MainWindowMessages.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/Sha1Digest.h"
#include "media/MediaCtrl.h"
#include "media/gui/MediaPlayerCtrl.h"
#include "media/gui/MediaView.h"
#include "platform/OnlineState.h"
#include "support/DialogInput.h"
#include "support/GuiPump.h"
#include "support/HttpTestServer.h"
#include "support/MessageBoxAnswers.h"
#include "support/RunningProgram.h"
#include "support/ScopedProfile.h"
#include "support/SqlExec.h"
#include "support/TestEnvironment.h"
#include "support/TestMedia.h"
#include "support/WindowShot.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"
#include "transfers/LibraryManager.h"
#include "ui/gui/frame/TabbedView.h"
#include "ui/gui/lists/FeedItemListView.h"
#include "ui/gui/lists/LibraryListView.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/gui/options/OptionsSheet.h"

namespace fs = std::filesystem;
using namespace quillet::test;

namespace {

class MediaFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string tone = (m_media / "tone.mp3").string();
        ASSERT_TRUE(MakeTestAudio(tone, 3)) << "ffmpeg made the episode";
        for (const char* guid : {"one", "two"})
            m_server.Serve(std::string("/m/") + guid + ".mp3", {.file = tone, .contentType = "audio/mpeg"});
        m_feed = m_server.Url("/feed.xml");
        ServeChannel({"one"});
        COnlineState::SetOverride(true); // the channel and its media are on 127.0.0.1
        StartProgram();
    }
    void TearDown() override
    {
        StopProgram();
        COnlineState::SetOverride(std::nullopt);
    }

    void StartProgram()
    {
        m_program = std::make_unique<RunningProgram>();
        ASSERT_TRUE(m_program->Start());
        ASSERT_TRUE(m_program->Finish());
        m_boxes = std::make_shared<MessageBoxAnswers>(GetMainWindowSink(), IDOK);
        SetMainWindowSink(m_boxes);
        Doc().SwitchPane(nullptr, PANE_LIBRARY);
    }
    // File > Exit.
    void StopProgram()
    {
        if (!m_program)
            return;
        if (m_boxes && GetMainWindowSink() == m_boxes)
            SetMainWindowSink(m_boxes->Inner());
        m_program->Stop();
        m_program.reset();
    }

    CQLTDoc& Doc() { return *m_program->Doc(); }
    CMainFrame* Frame() { return m_program->Frame(); }
    CLibraryListView* Library() { return dynamic_cast<CLibraryListView*>(Frame()->GetPaneView(PANE_ID_CONTENT)); }
    CMediaView* MediaView()
    {
        auto* tabs = dynamic_cast<CTabbedView*>(Frame()->GetMainView());
        return tabs ? dynamic_cast<CMediaView*>(tabs->GetTabView(CTabbedView::TAB_MEDIA)) : nullptr;
    }

    // The channel as the server sends it: an item with an MP3 enclosure for each GUID.
    void ServeChannel(const std::vector<std::string>& guids)
    {
        std::string rss = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Loopback Radio</title>"
                          "<link>http://l/</link>";
        int day = 5;
        for (const std::string& guid : guids)
            rss += "<item><title>Episode " + guid + "</title><guid>" + guid + "</guid><pubDate>Mon, 0" +
                   std::to_string(day--) + " Jan 2026 10:00:00 GMT</pubDate><enclosure url=\"" +
                   m_server.Url("/m/" + guid + ".mp3") + "\" length=\"50000\" type=\"audio/mpeg\"/></item>";
        rss += "</channel></rss>";
        m_server.Serve("/feed.xml", {.body = rss, .contentType = "text/xml"});
    }
    // The channel subscribed (once) and refreshed; true once each GUID has its library item (the
    // library list shows it once it is downloaded).
    bool Refresh(const std::vector<std::string>& guids)
    {
        if (QueryValue<int32_t>(GetThreadDatabase(), "SELECT COUNT(*) FROM Feed WHERE FeedURL = ?", 0, m_feed) == 0)
            ExecSql(GetThreadDatabase(), "INSERT INTO Feed (FeedURL, FeedLink, Title, Flags) VALUES(?, ?, ?, ?)", m_feed,
                    m_feed, std::string("Loopback Radio"), static_cast<int32_t>(FEED_SUBSCRIBED));
        Doc().RefreshFeed(m_feed, 1);
        // Listed once the refresh's end has been handled on the window's thread too (it shows the
        // channel's items again).
        const bool listed = PumpUntil([&] {
            for (const std::string& guid : guids)
                if (Items(guid).empty())
                    return false;
            return Frame()->GetRefreshCount() == 0;
        }, 60000);
        for (const std::string& guid : guids)
            EXPECT_LE(Items(guid).size(), 1u) << guid << ": one library item for the episode";
        return listed;
    }
    // The library items of the episode.
    std::vector<CLibraryItem*> Items(const std::string& guid)
    {
        std::vector<CLibraryItem*> items;
        Doc().GetLibraryManager().GetItemsByEnclosure(guid, m_server.Url("/m/" + guid + ".mp3"), items);
        return items;
    }
    // The library item of the episode; null unless there is exactly one.
    CLibraryItem* Item(const std::string& guid)
    {
        std::vector<CLibraryItem*> items = Items(guid);
        return items.size() == 1 ? items[0] : nullptr;
    }
    // Where the episode's file is when it was downloaded into the folder.
    std::string FileIn(const fs::path& folder, const std::string& guid)
    {
        return (folder / (MakeSha1Key({m_server.Url("/m/" + guid + ".mp3")}) + ".mp3")).string();
    }

    // Tools > Options, Folders: the path typed into Audio Files Folder, then OK, all with the
    // simulated keyboard and mouse.
    void ChooseAudioFolder(const fs::path& folder)
    {
        fs::create_directories(folder);
        const int options = Frame()->GetMenuBar()->FindMenuItem("Tools", "Options...");
        ASSERT_NE(options, wxNOT_FOUND);
        const std::string inUse = GetQLTApp()->GetSettings().m_audioFolder;
        std::string shown;
        ModalScript<COptionsSheet> script([&](COptionsSheet* sheet) {
            // The test raised the main window last: the sheet comes to the front, as a window
            // manager brings a new dialog.
            sheet->Raise();
            PumpUntil([sheet] { return sheet->IsActive(); }, 10000);
            COptionsPage* page = sheet->FindPage("Folders");
            sheet->SelectPage(page);
            auto* audio = dynamic_cast<wxDirPickerCtrl*>(page->FindWindow(2035));
            if (audio && audio->GetTextCtrl()) {
                wxTextCtrl* box = audio->GetTextCtrl();
                PumpUntil([&] { return page->IsShownOnScreen() && box->IsShownOnScreen(); }, 10000);
                PumpFor(300); // drawn where the pointer goes
                shown = std::string(box->GetValue().utf8_str());
                TypeInto(box, folder.string(), 20);
            }
            SaveScreenShot(ShotName("Options"));
            ClickOn(sheet->FindWindow(wxID_OK), 20);
        });
        ASSERT_TRUE(Frame()->ProcessCommand(options));
        ASSERT_TRUE(script.Ran());
        EXPECT_EQ(shown, inUse) << "the page showed the folder in use";
        ASSERT_EQ(GetQLTApp()->GetSettings().m_audioFolder, folder.string());
    }

    // A double click with the real pointer in the middle of the row's title cell.
    bool DoubleClick(CXTPReportViewEx* view, CReportRecord* row)
    {
        if (!view || !row)
            return false;
        CXTPReportControlEx* ctrl = view->GetReportCtrl();
        Frame()->Raise();
        const wxDataViewItem at = view->ItemOfRecord(row);
        ctrl->EnsureVisible(at);
        // The widest column: the title.
        wxDataViewColumn* column = ctrl->GetColumn(0);
        for (unsigned i = 1; i < ctrl->GetColumnCount(); ++i)
            if (ctrl->GetColumn(i)->GetWidth() > column->GetWidth())
                column = ctrl->GetColumn(i);
        wxRect rect;
        if (!PumpUntil([&] {
                rect = ctrl->GetItemRect(at, column);
                return ctrl->IsShownOnScreen() && rect.width > 1 && rect.height > 1;
            })) {
            SaveScreenShot("RowNotShown.png");
            ADD_FAILURE() << "row at " << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height
                          << " shown " << ctrl->IsShownOnScreen();
            return false;
        }
        auto middle = [ctrl](const wxRect& r) {
            return ctrl->GetMainWindow()->ClientToScreen(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
        };
        wxUIActionSimulator mouse;
        mouse.MouseMove(middle(rect));
        // The pointer rests on the row before the click; a list shown again meanwhile (a refresh's
        // end) may have moved the row, and the pointer follows it.
        for (int moves = 0;; ++moves) {
            PumpFor(300);
            const wxRect now = ctrl->GetItemRect(at, column);
            if (now == rect)
                break;
            if (moves == 20) {
                ADD_FAILURE() << "the row never stayed in one place";
                return false;
            }
            rect = now;
            mouse.MouseMove(middle(rect));
        }
        mouse.MouseDblClick();
        return true;
    }
    // Downloaded by a double click on its row in the channel's item list; true once the transfer is
    // complete. The library shows again then.
    bool Download(const std::string& guid)
    {
        CLibraryItem* item = Item(guid);
        if (!item) {
            ADD_FAILURE() << guid << ": no library item";
            return false;
        }
        Doc().SelectFeed(nullptr, m_feed);
        auto list = [&] { return dynamic_cast<CFeedItemListView*>(Frame()->GetPaneView(PANE_ID_CONTENT)); };
        if (!PumpUntil([&] { return list() && list()->FindItemRow(m_feed, guid); }, 30000)) {
            ADD_FAILURE() << guid << ": the channel's item list never showed its row";
            return false;
        }
        if (!DoubleClick(list(), list()->FindItemRow(m_feed, guid)))
            return false;
        // Complete once the program has taken the file in: the transfer's end is handled on the
        // window's thread after the transfer says so (the file's facts are read then).
        const bool complete = PumpUntil(
            [&] {
                return item->GetDownload() && item->GetDownload()->GetStateValue() == DS_COMPLETE &&
                       item->GetDuration() > 0;
            },
            60000);
        if (!complete)
            RecordDownloads(guid, "after its row's double click, the episode's download was not complete and taken "
                                  "in (its duration read)");
        Doc().SwitchPane(nullptr, PANE_LIBRARY);
        return complete;
    }
    // What the program did: the item the double click chose, each episode's download, the requests
    // the server had, the program's log and a screen shot.
    void RecordDownloads(const std::string& guid, const std::string& what)
    {
        std::ostringstream record;
        record << guid << ": " << what << ".\nchosen item: "
               << (Doc().GetSelectedItem() ? Doc().GetSelectedItem()->ItemGUID : std::string("none")) << "\n";
        for (const char* each : {"one", "two"}) {
            CLibraryItem* item = Item(each);
            CDownload* download = item ? item->GetDownload() : nullptr;
            record << each << ": " << (item ? "" : "no library item; ");
            if (download)
                record << "download state " << download->GetStateValue() << ", " << download->GetBytesDone() << " of "
                       << download->GetContentLength() << " bytes, error \"" << download->GetErrorText()
                       << "\", folder " << download->GetFolder() << "\n";
            else
                record << "no download\n";
        }
        for (const auto& request : m_server.Requests())
            record << "request " << request.path << "\n";
        record << "log:\n" << ReadFile(GetLogFilePath());
        SaveScreenShot(ShotName("DownloadNotComplete"));
        ADD_FAILURE() << record.str();
    }
    // Played by a double click on its row: the media view plays it and the position moves on, with no
    // message box.
    void ExpectPlays(const std::string& guid, const char* shot)
    {
        CLibraryItem* item = Item(guid);
        ASSERT_NE(item, nullptr);
        m_boxes->texts.clear();
        ASSERT_TRUE(PumpUntil([&] { return Library() && Library()->GetLibraryList().Find(item); }, 30000))
            << "the library lists the episode";
        ASSERT_TRUE(DoubleClick(Library(), Library()->GetLibraryList().Find(item)));
        ASSERT_TRUE(PumpUntil([&] { return MediaView()->GetPlayingItem() == item; }, 30000)) << "the episode plays";
        CMediaCtrl* backEnd = MediaView()->GetPlayerCtrl()->GetPlayer().GetCurrent();
        ASSERT_NE(backEnd, nullptr);
        EXPECT_TRUE(PumpUntil([&] { return backEnd->GetPosition() >= 500; }, 30000)) << "its position moves on";
        SaveScreenShot(ShotName(shot));
        EXPECT_TRUE(m_boxes->texts.empty()) << m_boxes->texts.front();
    }
    // A screen shot's file name: the test's name and what it shows.
    static std::string ShotName(const std::string& what)
    {
        return std::string("MediaFolder-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
               what + ".png";
    }
    // What the episode's library item, its Library row and its download say its file is, and that
    // the file is there with its media facts read.
    void ExpectFileAt(const std::string& guid, const std::string& file)
    {
        SCOPED_TRACE(guid);
        CLibraryItem* item = Item(guid);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetFileName(), file);
        EXPECT_EQ(QueryValue<std::string>(GetThreadDatabase(), "SELECT FileName FROM Library WHERE ItemID = ?", "",
                                          item->GetItemID()),
                  file);
        EXPECT_EQ(QueryValue<int64_t>(GetThreadDatabase(), "SELECT Duration FROM Library WHERE ItemID = ?", -1,
                                      item->GetItemID()),
                  3);
        std::vector<std::string> paths;
        item->GetDownload()->GetFilePaths(paths);
        EXPECT_EQ(paths, std::vector<std::string>{file});
        EXPECT_EQ(item->GetDownload()->GetState(), DS_COMPLETE);
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }

    ScopedProfile m_profile; // a home of the test's own: a new database, settings and documents folder
    TempDir m_media;
    HttpTestServer m_server;
    std::string m_feed;
    std::unique_ptr<RunningProgram> m_program;
    std::shared_ptr<MessageBoxAnswers> m_boxes;
};

// The audio folder changes after the first episode is listed and before anything is downloaded; the
// second episode is listed after the change. Both are downloaded into the new folder (nothing of the
// first was written before the change), their library rows name the files there, the program exits
// and starts again, and both play from the new folder; nothing is left in the folder of the listing.
TEST_F(MediaFolderTest, TheAudioFolderChangedBeforeTheDownloadsAndTheEpisodesPlayAfterARestart)
{
    ASSERT_TRUE(Refresh({"one"}));
    const fs::path listedIn = GetQLTApp()->GetSettings().m_audioFolder;
    const fs::path chosen = m_profile.Home() / "Podcasts" / "Audio";
    ChooseAudioFolder(chosen);
    ServeChannel({"two", "one"});
    ASSERT_TRUE(Refresh({"one", "two"}));
    ASSERT_TRUE(Download("two"));
    ASSERT_TRUE(Download("one"));
    ExpectFileAt("one", FileIn(chosen, "one"));
    ExpectFileAt("two", FileIn(chosen, "two"));

    StopProgram();
    StartProgram();
    EXPECT_EQ(GetQLTApp()->GetSettings().m_audioFolder, chosen.string()) << "the chosen folder was stored";
    ASSERT_TRUE(PumpUntil([&] { return Item("one") && Item("two") && Library(); }, 60000));
    ExpectFileAt("one", FileIn(chosen, "one"));
    ExpectFileAt("two", FileIn(chosen, "two"));
    EXPECT_EQ(QueryValue<int32_t>(GetThreadDatabase(), "SELECT COUNT(*) FROM Library", -1), 2) << "a row each";
    EXPECT_FALSE(fs::exists(FileIn(listedIn, "one")));
    ExpectPlays("two", "PlaysFromTheNewFolder");
    ExpectPlays("one", "PlaysFromTheNewFolderThoughListedBefore");
}

// An episode downloaded, then the audio folder changed: after a restart the episode is still where it
// was written, complete, and plays.
TEST_F(MediaFolderTest, AnEpisodeDownloadedBeforeTheAudioFolderChangesPlaysAfterARestart)
{
    ASSERT_TRUE(Refresh({"one"}));
    const fs::path writtenIn = GetQLTApp()->GetSettings().m_audioFolder;
    ASSERT_TRUE(Download("one"));
    ExpectFileAt("one", FileIn(writtenIn, "one"));
    const fs::path chosen = m_profile.Home() / "Podcasts" / "Audio";
    ChooseAudioFolder(chosen);
    ExpectFileAt("one", FileIn(writtenIn, "one"));

    StopProgram();
    StartProgram();
    ASSERT_TRUE(PumpUntil([&] { return Item("one") && Library(); }, 60000));
    ExpectFileAt("one", FileIn(writtenIn, "one"));
    ExpectPlays("one", "PlaysFromTheFolderItWasWrittenIn");
}

} // namespace
