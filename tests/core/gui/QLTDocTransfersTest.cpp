// The document's transfer and library operations in the running program, over its real database and
// a loopback server: the three answers of a download from outside, a finished download's rows and
// hints (and the item waiting to play it), and deleting library items that share one download.
#include <deque>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include "channels/Feed.h"
#include "core/ErrorReport.h"
#include "core/MessageBox.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "core/Sha1Digest.h"
#include "platform/Folders.h"
#include "core/HttpHelpers.h"
#include "support/MessageBoxAnswers.h"
#include "support/GuiPump.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "support/SqlExec.h"
#include "support/TestEnvironment.h"
#include "support/TestMedia.h"
#include "support/UnwritableFolder.h"
#include "transfers/DownloadManager.h"
#include "transfers/LibraryItem.h"
#include "transfers/LibraryManager.h"

using namespace quillet::test;

namespace {

class QLTDocTransfersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_program.Start());
        m_view = m_program.AddRecorderView();
        ASSERT_TRUE(m_view);
        ASSERT_TRUE(m_program.Finish());
        m_boxes = std::make_shared<MessageBoxAnswers>(GetMainWindowSink(), IDCANCEL);
        SetMainWindowSink(m_boxes);
    }
    void TearDown() override
    {
        if (GetMainWindowSink() == m_boxes)
            SetMainWindowSink(m_boxes->Inner());
        m_program.Stop();
    }

    CQLTDoc& Doc() { return *m_program.Doc(); }
    IBPP::Database Db() { return GetThreadDatabase(); }
    size_t HintCount(unsigned number) const
    {
        return std::count_if(m_view->hints.begin(), m_view->hints.end(),
                             [&](const auto& h) { return h.number == number; });
    }

    // A channel whose items (GUID, publication day) all carry the one enclosure URL.
    void StoreChannel(const std::string& feed, const std::vector<std::pair<std::string, int>>& items,
                      const std::string& enclosure)
    {
        IBPP::Database db = Db();
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        IBPP::Statement st = NewStatement(db, tr);
        st->Prepare("INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES(?, ?, 'Shows')");
        st->Set(1, feed);
        st->Set(2, feed);
        st->Execute();
        for (const auto& [guid, day] : items) {
            st->Prepare("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, PubDate) VALUES(?, ?, ?, 'l', ?, '2026-01-0" +
                        std::to_string(day) + " 00:00:00')");
            st->Set(1, MakeItemID(feed, guid));
            st->Set(2, feed);
            st->Set(3, guid);
            st->Set(4, "Episode " + guid);
            st->Execute();
            st->Prepare("INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType) "
                        "VALUES(?, ?, ?, ?, 'video/mp4')");
            st->Set(1, MakeEnclosureID(guid, enclosure));
            st->Set(2, feed);
            st->Set(3, guid);
            st->Set(4, enclosure);
            st->Execute();
        }
        tr->Commit();
    }

    int StoredFlags(const char* sql, const std::string& key) { return QueryValue<int32_t>(Db(), sql, -1, key); }

    RunningProgram m_program;
    HintRecorderView* m_view = nullptr;
    std::shared_ptr<MessageBoxAnswers> m_boxes;
    HttpTestServer m_server;
};

TEST_F(QLTDocTransfersTest, DownloadFromOutsideAsksAndTellsWhatIsThere)
{
    m_server.Serve("/ext/clip.mp4", {.body = std::string(5000, 'x'), .contentType = "video/mp4"});
    const std::string url = m_server.Url("/ext/clip.mp4");

    m_boxes->answers = {IDCANCEL};
    EXPECT_FALSE(Doc().DownloadURL(url));
    EXPECT_EQ(m_boxes->texts, std::vector<std::string>{"Download this item and place it in the transfers queue?"});
    std::vector<CDownload*> all;
    Doc().GetAllDownloads(all);
    EXPECT_TRUE(all.empty()) << "declined: no download was made";

    m_boxes->answers = {IDOK};
    EXPECT_TRUE(Doc().DownloadURL(url));
    CDownload* download = Doc().GetDownload(url);
    ASSERT_NE(download, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return download->GetStateValue() == DS_COMPLETE; }));

    m_boxes->texts.clear();
    m_boxes->answers = {IDOK, IDOK};
    EXPECT_FALSE(Doc().DownloadURL(url));
    EXPECT_EQ(m_boxes->texts.back(), "This item already appears to have been transferred successfully.");

    m_server.Serve("/ext/later.mp4", {.body = "y", .contentType = "video/mp4"});
    CDownload* later = Doc().GetDownload(m_server.Url("/ext/later.mp4"));
    ASSERT_NE(later, nullptr);
    ASSERT_TRUE(Doc().GetDownloadManager().ScheduleDownload(later));
    m_boxes->answers = {IDOK, IDOK};
    EXPECT_FALSE(Doc().DownloadURL(later->GetURL()));
    EXPECT_EQ(m_boxes->texts.back(), "This item already appears to be in the transfers queue.");

    // Without its database the download cannot be made: the failure is reported, not taken for success.
    const std::string lost = m_server.Url("/ext/lost.mp4");
    CQLTDatabase* database = GetQLTApp()->GetDatabaseManager();
    const std::filesystem::path file = CFolders::GetAppDataFolder() / std::filesystem::path(CQLTDatabase::kFileName);
    database->Close();
    std::filesystem::rename(file, file.string() + ".away");
    m_boxes->answers = {IDOK};
    EXPECT_FALSE(Doc().DownloadURL(lost));
    std::filesystem::rename(file.string() + ".away", file);
    database->Open(false);
    EXPECT_NE(ReadFile(GetLogFilePath()).find("Exception starting external download [" + lost + "]."),
              std::string::npos);
}

// Two items of a channel carry one enclosure: one download, two library items. Its completion stores
// the rows, plays the item that waited for it and hints the views; deleting one item keeps the
// download and the file the other still shows; deleting the other deletes both.
TEST_F(QLTDocTransfersTest, FinishedSharedDownloadAndDeletingItsLibraryItems)
{
    const std::string feed = "http://shows.example/feed";
    // A real clip: the item is played once its download completes.
    TempDir media;
    ASSERT_TRUE(MakeTestVideo((media / "shared.mp4").string(), 1));
    m_server.Serve("/media/shared.mp4",
                   {.body = ReadFile(media / "shared.mp4"), .contentType = "video/mp4", .delayMs = 200});
    const std::string url = m_server.Url("/media/shared.mp4");
    StoreChannel(feed, {{"g1", 2}, {"g2", 1}}, url);

    EXPECT_TRUE(Doc().DownloadFeedEnclosures(feed));
    std::vector<CLibraryItem*> first, second;
    ASSERT_TRUE(Doc().GetFeedItemLibraryItems(feed, "g1", first));
    ASSERT_TRUE(Doc().GetEnclosureLibraryItems("g2", url, second));
    CLibraryItem* one = first.at(0);
    CLibraryItem* other = second.at(0);
    CDownload* download = one->GetDownload();
    ASSERT_EQ(download, other->GetDownload());
    Doc().StartLibraryItemDownload(one); // it plays once its download is complete

    ASSERT_TRUE(PumpUntil([&] { return HintCount(NOTIFY_DOWNLOAD_COMPLETE) == 1; }));
    EXPECT_EQ(HintCount(HINT_LIBRARY_ROWS_SAVED), 1u);
    EXPECT_EQ(HintCount(HINT_PLAY_LIBRARY_ITEM), 1u);
    EXPECT_EQ(Doc().GetPlayingItem(), one);
    EXPECT_EQ(StoredFlags("SELECT Flags FROM Download WHERE DownloadURL = ?", url), DS_COMPLETE);
    EXPECT_EQ(StoredFlags("SELECT Flags FROM Library WHERE ItemID = ?", one->GetItemID()) & LIF_VIEWED, LIF_VIEWED);
    const std::string file = one->GetFileName();
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string oneID = one->GetItemID();

    m_boxes->answers = {IDNO};
    Doc().DeleteLibraryItems({one});
    EXPECT_EQ(m_boxes->texts, std::vector<std::string>{"Send 1 selected media item(s) to Recycle Bin?"});
    EXPECT_EQ(HintCount(HINT_LIBRARY_ITEMS_REMOVED), 0u) << "declined: nothing removed";

    m_boxes->answers = {IDYES};
    Doc().DeleteLibraryItems({one}); // `one` is deleted now
    EXPECT_EQ(HintCount(HINT_LIBRARY_ITEM_REMOVING), 1u);
    EXPECT_EQ(HintCount(HINT_LIBRARY_ITEMS_REMOVED), 1u);
    EXPECT_EQ(Doc().GetPlayingItem(), nullptr);
    EXPECT_EQ(download->GetStateValue(), DS_COMPLETE) << "the other item still uses the download";
    EXPECT_TRUE(std::filesystem::exists(file)) << "and shows its file";
    EXPECT_EQ(StoredFlags("SELECT Flags FROM Library WHERE ItemID = ?", oneID) & LIF_DELETED, LIF_DELETED);
    std::vector<CLibraryItem*> left;
    EXPECT_FALSE(Doc().GetFeedItemLibraryItems(feed, "g1", left));
    EXPECT_TRUE(Doc().GetFeedItemLibraryItems(feed, "g2", left));

    m_boxes->answers = {IDYES};
    Doc().DeleteLibraryItems({other});
    EXPECT_EQ(download->GetStateValue(), DS_DELETED);
    EXPECT_FALSE(std::filesystem::exists(file));

    // A removed enclosure is not downloaded again.
    PumpFor(100);
    m_view->hints.clear();
    Doc().DownloadFeedEnclosures(feed);
    PumpFor(200);
    EXPECT_EQ(HintCount(NOTIFY_DOWNLOAD_QUEUED), 0u);
}

// Stopping a running transfer deletes its part, and with it the library row that would show it: no
// row points at a file that is not there. The item stays listed, so it can be downloaded again.
TEST_F(QLTDocTransfersTest, AStoppedTransferLeavesNoLibraryRow)
{
    const std::string feed = "http://shows.example/stopped";
    m_server.Serve("/media/long.mp4", {.body = std::string(400000, 'q'), .contentType = "video/mp4",
                                       .trickleBytes = 4000, .trickleIntervalMs = 50});
    const std::string url = m_server.Url("/media/long.mp4");
    StoreChannel(feed, {{"s1", 1}}, url);

    EXPECT_TRUE(Doc().DownloadFeedEnclosures(feed));
    std::vector<CLibraryItem*> items;
    ASSERT_TRUE(Doc().GetFeedItemLibraryItems(feed, "s1", items));
    CDownload* download = items.at(0)->GetDownload();
    ASSERT_TRUE(download);
    ASSERT_TRUE(PumpUntil([&] { return download->GetBytesDone() > 0; }, 60000));
    const std::string itemID = items.at(0)->GetItemID();
    EXPECT_EQ(StoredFlags("SELECT COUNT(*) FROM Library WHERE ItemID = ?", itemID), 1);

    EXPECT_TRUE(Doc().CancelDownload(download));
    ASSERT_TRUE(PumpUntil([&] { return HintCount(NOTIFY_DOWNLOAD_CANCELLED) == 1; }, 60000));
    EXPECT_EQ(StoredFlags("SELECT COUNT(*) FROM Library WHERE ItemID = ?", itemID), 0);
    std::vector<CLibraryItem*> listed;
    EXPECT_TRUE(Doc().GetFeedItemLibraryItems(feed, "s1", listed));
}

// A download that completes as the program ends: the end comes before the window's loop got to the
// completion's event. What the completion stores is stored all the same: the library row has the
// clip's length, as it would have had a moment later.
TEST_F(QLTDocTransfersTest, ADownloadCompletingAsTheProgramEndsKeepsWhatItsFilesTell)
{
    const std::string feed = "http://shows.example/ending";
    TempDir media;
    ASSERT_TRUE(MakeTestVideo((media / "last.mp4").string(), 2));
    m_server.Serve("/media/last.mp4", {.body = ReadFile(media / "last.mp4"), .contentType = "video/mp4"});
    const std::string url = m_server.Url("/media/last.mp4");
    StoreChannel(feed, {{"e1", 1}}, url);
    EXPECT_TRUE(Doc().DownloadFeedEnclosures(feed));
    std::vector<CLibraryItem*> items;
    ASSERT_TRUE(Doc().GetFeedItemLibraryItems(feed, "e1", items));
    CDownload* download = items.at(0)->GetDownload();
    ASSERT_TRUE(download);
    const std::string itemID = items.at(0)->GetItemID();

    // No event is pumped from here on: the completion waits in the window's queue.
    ASSERT_TRUE(WaitUntil([&] { return download->GetStateValue() == DS_COMPLETE; }, std::chrono::seconds(60)));
    EXPECT_EQ(HintCount(NOTIFY_DOWNLOAD_COMPLETE), 0u) << "the window had not got to the completion";
    m_program.Frame()->Exit();
    EXPECT_EQ(CQLTDoc::GetActive(), nullptr) << "the document closed";
    EXPECT_EQ(StoredFlags("SELECT Flags FROM Download WHERE DownloadURL = ?", url), DS_COMPLETE);
    EXPECT_GT(QueryValue<int64_t>(Db(), "SELECT Duration FROM Library WHERE ItemID = ?", -1, itemID), 0)
        << "the library row has the clip's length";
}

} // namespace

namespace {

// The automatic download's size limit: with the defaults exactly 100 MB is scheduled and one byte
// more refused; without the limit any size is; a complete download is left alone.
TEST_F(QLTDocTransfersTest, ScheduledDownloadsKeepToTheSizeLimit)
{
    struct Case {
        int64_t length;
        int limitOn;
        bool result;
        int state;
    };
    const Case cases[] = {
        {104857600, 1, true, DS_SCHEDULED},
        {104857601, 1, false, DS_NONE},
        {104857601, 0, true, DS_SCHEDULED},
        {-1, 1, true, DS_SCHEDULED}, // an unknown length passes
    };
    CQLTSettings& settings = GetQLTApp()->GetSettings();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        settings.SetInt("LimitMaxEnclosureSize", c.limitOn);
        const std::string path = "/size" + std::to_string(n++) + ".mp4";
        m_server.Serve(path, {.body = "x", .contentType = "video/mp4"});
        CDownload* download = Doc().GetDownload(m_server.Url(path));
        ASSERT_NE(download, nullptr);
        download->SetContentLength(c.length);
        EXPECT_EQ(Doc().ScheduleEnclosureDownload(download), c.result);
        EXPECT_EQ(download->GetStateValue(), c.state);
    }

    m_server.Serve("/done.mp4", {.body = "done", .contentType = "video/mp4"});
    m_boxes->answers = {IDOK};
    ASSERT_TRUE(Doc().DownloadURL(m_server.Url("/done.mp4")));
    CDownload* done = Doc().GetDownload(m_server.Url("/done.mp4"));
    ASSERT_TRUE(PumpUntil([&] { return done->GetStateValue() == DS_COMPLETE; }));
    EXPECT_TRUE(Doc().ScheduleEnclosureDownload(done));
    EXPECT_EQ(done->GetStateValue(), DS_COMPLETE);
}

// An episode's file that cannot leave its folder. Deleting its channel item, and the clean-up of
// viewed media, each name the file with the reason and keep what shows it: the channel item stays
// listed and unremoved, the library item listed with its row. Once the folder can be written again,
// the clean-up takes it.
TEST_F(QLTDocTransfersTest, ADeleteOrCleanUpThatCannotReachTheTrashKeepsTheItem)
{
    const std::string feed = "http://shows.example/locked";
    TempDir media;
    ASSERT_TRUE(MakeTestVideo((media / "locked.mp4").string(), 1));
    m_server.Serve("/media/locked.mp4", {.body = ReadFile(media / "locked.mp4"), .contentType = "video/mp4"});
    StoreChannel(feed, {{"k1", 1}}, m_server.Url("/media/locked.mp4"));
    EXPECT_TRUE(Doc().DownloadFeedEnclosures(feed));
    ASSERT_TRUE(PumpUntil([&] { return HintCount(NOTIFY_DOWNLOAD_COMPLETE) == 1; }));
    std::vector<CLibraryItem*> items;
    ASSERT_TRUE(Doc().GetFeedItemLibraryItems(feed, "k1", items));
    const std::string file = items.at(0)->GetFileName(), libraryID = items.at(0)->GetItemID();
    ASSERT_TRUE(std::filesystem::exists(file));
    UnwritableFolder folder(std::filesystem::path(file).parent_path().string());
    ASSERT_TRUE(folder.Made());
    SCOPED_TRACE("the folder has " + folder.How());
    const auto itemFlags = [&] { return StoredFlags("SELECT COALESCE(Flags, 0) FROM Item WHERE ItemID = ?", MakeItemID(feed, "k1")); };
    const auto listed = [&] {
        std::vector<CLibraryItem*> found;
        return Doc().GetFeedItemLibraryItems(feed, "k1", found);
    };

    CFeedItem item(feed, "k1");
    m_view->hints.clear();
    m_boxes->answers = {IDYES, IDOK};
    Doc().DeleteFeedItems({&item});
    ASSERT_EQ(m_boxes->texts.size(), 2u);
    EXPECT_EQ(m_boxes->texts[0], "Send 1 selected media item(s) to Recycle Bin?");
    EXPECT_EQ(m_boxes->texts[1].rfind("Quillet could not move this file to the Trash, so it was not deleted:", 0), 0u)
        << m_boxes->texts[1];
    EXPECT_NE(m_boxes->texts[1].find(file), std::string::npos) << m_boxes->texts[1];
    EXPECT_EQ(HintCount(HINT_ITEMS_DELETED), 0u);
    EXPECT_EQ(itemFlags() & ITEM_REMOVED, 0);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(listed());

    ExecSql(Db(), "UPDATE Library SET Flags = ? WHERE ItemID = ?", int32_t(LIF_VIEWED), libraryID);
    m_boxes->texts.clear();
    m_boxes->answers = {IDOK};
    Doc().CleanupItems(false, true, 0);
    ASSERT_EQ(m_boxes->texts.size(), 1u);
    EXPECT_NE(m_boxes->texts[0].find(file), std::string::npos) << m_boxes->texts[0];
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(StoredFlags("SELECT Flags FROM Library WHERE ItemID = ?", libraryID), LIF_VIEWED);
    EXPECT_TRUE(listed());

    folder.Restore();
    m_boxes->texts.clear();
    Doc().CleanupItems(false, true, 0);
    EXPECT_TRUE(m_boxes->texts.empty());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(StoredFlags("SELECT Flags FROM Library WHERE ItemID = ?", libraryID), LIF_VIEWED | LIF_DELETED);
    EXPECT_FALSE(listed());
}

} // namespace

namespace {

// The toolkit's calls that answer a native dialog (its button's response id) from the main loop.
extern "C" {
using GSourceFunc = int (*)(void*);
unsigned g_idle_add(GSourceFunc function, void* data);
void gtk_dialog_response(void* dialog, int responseId);
}
constexpr int GTK_RESPONSE_CANCEL = -6;
constexpr int GTK_RESPONSE_YES = -8;

// Presses a button of every message box the program shows.
class PressButton : public wxModalDialogHook {
public:
    explicit PressButton(int response) : m_response(response) { Register(); }
    ~PressButton() override { Unregister(); }
    std::vector<wxString> shown;

protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog))
            shown.push_back(box->GetMessage());
        // The native dialog exists once it runs.
        m_pending = std::make_pair(dialog, m_response);
        g_idle_add(
            [](void* data) -> int {
                auto* pending = static_cast<std::pair<wxDialog*, int>*>(data);
                if (!pending->first->GetHandle())
                    return 1; // again
                gtk_dialog_response(pending->first->GetHandle(), pending->second);
                return 0; // once
            },
            &m_pending);
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    int m_response;
    std::pair<wxDialog*, int> m_pending;
};

// Without the stand-in the main window itself shows the question and answers with the button.
TEST_F(QLTDocTransfersTest, TheMainWindowShowsMessageBoxes)
{
    SetMainWindowSink(m_boxes->Inner());
    {
        PressButton yes(GTK_RESPONSE_YES);
        EXPECT_EQ(ShowMessageBox("Keep going?", MB_YESNO | MB_ICONQUESTION), IDYES);
        EXPECT_EQ(yes.shown, std::vector<wxString>{"Keep going?"});
    }
    {
        PressButton cancel(GTK_RESPONSE_CANCEL);
        EXPECT_EQ(ShowMessageBox("Download this item and place it in the transfers queue?", MB_OKCANCEL), IDCANCEL);
    }
}

} // namespace

// The library pane lists every library item to the views; the play list moves by hints; a viewing
// of a library item is stored and reported to the service's statistics address.
TEST_F(QLTDocTransfersTest, LibraryPanePlayListHintsAndTheViewingStatistic)
{
    const std::string feed = "http://shows.example/stats-feed";
    m_server.Serve("/media/watched.mp4", {.body = std::string(3000, 'w'), .contentType = "video/mp4"});
    m_server.Serve("/stats", {.body = "ok"});
    const std::string url = m_server.Url("/media/watched.mp4");
    StoreChannel(feed, {{"w1", 1}}, url);
    ASSERT_TRUE(Doc().DownloadFeedEnclosures(feed));
    std::vector<CLibraryItem*> items;
    ASSERT_TRUE(Doc().GetFeedItemLibraryItems(feed, "w1", items));
    ASSERT_EQ(items.size(), 1u);

    // (Start-up showed the library once already.)
    const size_t shown = HintCount(NOTIFY_LIBRARY_ITEMS_ADDED);
    Doc().SwitchPane(nullptr, PANE_LIBRARY);
    EXPECT_EQ(HintCount(NOTIFY_LIBRARY_ITEMS_ADDED), shown + 1);
    Doc().SwitchPane(nullptr, 4242); // not a pane: nothing
    EXPECT_EQ(HintCount(NOTIFY_LIBRARY_ITEMS_ADDED), shown + 1);

    Doc().PlayNextMediaItem();
    Doc().PlayPreviousMediaItem();
    EXPECT_EQ(HintCount(HINT_PLAY_NEXT_ITEM), 1u);
    EXPECT_EQ(HintCount(HINT_PLAY_PREVIOUS_ITEM), 1u);

    GetQLTApp()->GetSettings().m_apiURL = "http://" + m_server.HostPort();
    items[0]->SetViewedDuration(42);
    Doc().PostInboxViewStatistic(items[0]);
    ASSERT_TRUE(PumpUntil([&] { return m_server.Hits("/stats") == 1; })) << "posted in the background";
    const RecordedRequest post = m_server.LastRequest("/stats");
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_NE(post.body.find("&view=inbox&feedurl=" + URLEncode(feed) + "&itemguid=w1&enclosure=" + URLEncode(url) +
                             "&viewedduration=42"),
              std::string::npos)
        << post.body;
    EXPECT_EQ(post.body.rfind("appid=" + URLEncode(GetQLTApp()->GetCookie()) + "&userid=", 0), 0u) << post.body;
    EXPECT_EQ(StoredFlags("SELECT ViewedDuration FROM Library WHERE ItemGUID = ?", "w1"), 42);
}
