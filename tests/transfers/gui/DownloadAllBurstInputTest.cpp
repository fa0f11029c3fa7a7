// Download All on a channel of 10,000 small episodes (1,000 bytes each) served by a real nginx on
// 127.0.0.1: the transfers end one after another as fast as the machine goes, and their events pour into
// the window.
// The tool bar's Refresh, then its Download All, clicked with the pointer; meanwhile a person opens the
// File menu and closes it again, from the first second on and again and again. The window must
// answer each time (the menu opens within a short bound), show no more than one completion popup at
// any moment, and end with every file on disk and every item row showing it complete. Input is
// simulated, so this file runs alone on its display.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "channels/Feed.h"
#include "core/QLTDatabase.h"
#include "platform/OnlineState.h"
#include "support/ChildProgram.h"
#include "support/FeedFixture.h"
#include "support/GuiPump.h"
#include "support/MenuInput.h"
#include "support/MessageBoxAnswers.h"
#include "support/NginxServer.h"
#include "support/RunningProgram.h"
#include "support/ScopedProfile.h"
#include "support/SqlExec.h"
#include "support/TestEnvironment.h"
#include "support/WindowShot.h"
#include "transfers/Download.h"
#include "transfers/DownloadManager.h"
#include "ui/gui/lists/FeedItemListView.h"
#include "ui/gui/lists/TransferListView.h"
#include "ui/lists/FeedItemList.h"
#include "ui/lists/ReportCells.h"

using namespace quillet::test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kEpisodes = 10000;
constexpr int kEpisodeBytes = 1000;
// How soon the File menu must open after its click, however busy the transfers keep the window (a
// window that does not take input for longer is frozen to a person).
constexpr int kAnswerMs = 2000;
// Past this with no answer at all the window is taken for hung: the test ends itself with the stacks of
// its threads (the crash handler's), the record of where the window was stuck.
constexpr int kHungMs = 120000;

// The highest number of top-level windows the program had at once, seen before every event the
// application handles (so also between the events of one long burst, when no test code runs).
class TopLevelPeak : public wxEventFilter {
public:
    TopLevelPeak() { wxEvtHandler::AddFilter(this); }
    ~TopLevelPeak() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent&) override
    {
        peak = std::max(peak, wxTopLevelWindows.GetCount());
        return Event_Skip;
    }
    size_t peak = 0;
};

// A person who opens the File menu with a click on its title and closes it with a click outside it,
// again and again until told to stop, from a thread of its own with xdotool: the clicks reach the
// display whatever the window is busy with. Each try is timed from the first click to the menu's
// opening and from the second click to its closing, as the window reports them.
class MenuOpener {
public:
    // `title`: the middle of the menu's title on the screen; `outside`: a point of the window away from
    // the menu (a click there closes it).
    MenuOpener(CMainFrame* frame, wxMenu* file, const wxPoint& title, const wxPoint& outside)
        : m_frame(frame), m_file(file), m_title(title), m_outside(outside)
    {
        m_frame->Bind(wxEVT_MENU_OPEN, &MenuOpener::OnOpen, this);
        m_frame->Bind(wxEVT_MENU_CLOSE, &MenuOpener::OnClose, this);
    }
    ~MenuOpener()
    {
        Stop();
        m_frame->Unbind(wxEVT_MENU_OPEN, &MenuOpener::OnOpen, this);
        m_frame->Unbind(wxEVT_MENU_CLOSE, &MenuOpener::OnClose, this);
    }

    // Tries every `every` after a first try at `first`.
    void Start(std::chrono::milliseconds first, std::chrono::milliseconds every)
    {
        m_finished = false;
        m_thread = std::thread([this, first, every] {
            Run(first, every);
            m_finished = true;
        });
    }
    // Ends the tries: the one under way ends with the window's answers, so the window's events are
    // pumped meanwhile.
    void Stop()
    {
        m_stop = true;
        PumpUntil([this] { return m_finished.load(); }, 2 * kHungMs);
        if (m_thread.joinable())
            m_thread.join();
    }
    // A try: its moment after the start, and how long the menu took to open and to close (-1: not
    // within the scaled kAnswerMs).
    struct Try {
        long atMs;
        long openMs;
        long closeMs;
    };
    std::vector<Try> Tries()
    {
        std::lock_guard lock(m_lock);
        return m_tries;
    }

private:
    void OnOpen(wxMenuEvent& event)
    {
        event.Skip();
        if (event.GetMenu() == m_file)
            m_openedAt = Clock::now().time_since_epoch().count();
    }
    void OnClose(wxMenuEvent& event)
    {
        event.Skip();
        if (event.GetMenu() == m_file)
            m_closedAt = Clock::now().time_since_epoch().count();
    }

    // How long after `from` the window reported `at` (set by its handler): -1 when not within the
    // scaled kAnswerMs. Meanwhile `again` (if any) is done once a second, as a person repeats what had
    // no effect. Past the scaled kHungMs the window is taken for hung, and the process ends with the
    // stacks of its threads.
    long Answer(const std::atomic<Clock::rep>& at, Clock::time_point from, const std::string& what,
                const std::function<void()>& again = {})
    {
        const bool answered = WaitUntil([&] { return at != 0; }, std::chrono::milliseconds(kAnswerMs));
        const Clock::time_point hung = Clock::now() + Scaled(std::chrono::milliseconds(kHungMs));
        while (at == 0) {
            if (Clock::now() > hung) {
                std::cerr << "The File menu did not " << what << " within " << ScaledMs(kHungMs)
                          << " ms: the window hangs (" << Tries().size()
                          << " tries before this one). The stacks of the threads follow.\n";
                std::raise(SIGABRT);
            }
            if (again)
                again();
            WaitUntil([&] { return at != 0; }, std::chrono::milliseconds(1000));
        }
        const auto took = Clock::time_point(Clock::duration(at.load())) - from;
        return answered ? static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) : -1;
    }

    void Run(std::chrono::milliseconds first, std::chrono::milliseconds every)
    {
        const Clock::time_point start = Clock::now();
        Clock::time_point next = start + first;
        const std::string title = std::to_string(m_title.x) + " " + std::to_string(m_title.y);
        const std::string outside = std::to_string(m_outside.x) + " " + std::to_string(m_outside.y);
        while (!m_stop) {
            if (Clock::now() < next) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            m_openedAt = 0;
            m_closedAt = 0;
            // The pointer comes in from elsewhere in the window and rests on the title; a click opens
            // the menu, and once it has been up for a moment a click outside it closes it (the toolkit
            // takes a click in a menu's first half second for the end of the one that opened it).
            Xdotool("mousemove " + outside + " mousemove " + title + " sleep 0.05");
            const Clock::time_point clicked = Clock::now();
            Xdotool("click 1");
            Try t{static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(clicked - start).count())};
            t.openMs = Answer(m_openedAt, clicked, "open");
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            if (Tries().size() == 2)
                SaveScreenShot("DownloadAllBurst-FileMenuDuringTheTransfers.png"); // with QUILLET_SCREENSHOT_DIR
            const Clock::time_point closing = Clock::now();
            Xdotool("mousemove " + outside + " click 1");
            t.closeMs = Answer(m_closedAt, closing, "close", [] { Xdotool("click 1"); });
            {
                std::lock_guard lock(m_lock);
                m_tries.push_back(t);
            }
            next = Clock::now() + every;
        }
    }

    CMainFrame* m_frame;
    wxMenu* m_file;
    wxPoint m_title;
    wxPoint m_outside;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{true};
    std::atomic<Clock::rep> m_openedAt{0};
    std::atomic<Clock::rep> m_closedAt{0};
    std::mutex m_lock;
    std::vector<Try> m_tries;
};

class DownloadAllBurstTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_nginx.Running()) << m_nginx.Error();
        const std::string episode(kEpisodeBytes, 'e');
        for (int i = 0; i < kEpisodes; ++i)
            m_nginx.Put("Burst/" + std::to_string(i) + ".mp3", episode);
        m_nginx.Put("feed.xml", MakeRssChannel("Burst", kEpisodes, m_nginx.Url(""), kEpisodeBytes));
        m_feed = m_nginx.Url("/feed.xml");
        COnlineState::SetOverride(true);
        ASSERT_TRUE(m_program.Start());
        ASSERT_TRUE(m_program.Finish());
        m_boxes = std::make_shared<MessageBoxAnswers>(GetMainWindowSink(), IDOK);
        SetMainWindowSink(m_boxes);
    }
    void TearDown() override
    {
        if (m_boxes && GetMainWindowSink() == m_boxes)
            SetMainWindowSink(m_boxes->Inner());
        m_program.Stop();
        COnlineState::SetOverride(std::nullopt);
    }

    CMainFrame* Frame() { return m_program.Frame(); }
    CQLTDoc& Doc() { return *m_program.Doc(); }
    CFeedItemListView* ItemList() { return dynamic_cast<CFeedItemListView*>(Frame()->GetPaneView(PANE_ID_CONTENT)); }
    CTransferListView* Transfers() { return dynamic_cast<CTransferListView*>(Frame()->GetPaneView(PANE_ID_TRANSFERS)); }

    // A click with the pointer on a button of the tool bar.
    void ClickTool(int id)
    {
        GtkWidget* button = ToolBarButton(Frame()->GetToolBar(), id);
        ASSERT_NE(button, nullptr);
        Frame()->Raise();
        ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(button); })) << "the bar shows the button";
        ClickWidget(button);
    }
    int StoredItems()
    {
        return QueryValue<int32_t>(GetThreadDatabase(), "SELECT COUNT(*) FROM Item WHERE FeedURL = ?", -1, m_feed);
    }
    // The episodes whose download is complete, as the download manager has them.
    int Complete()
    {
        std::vector<CDownload*> all;
        Doc().GetDownloadManager().GetAllDownloads(all);
        return static_cast<int>(std::count_if(all.begin(), all.end(), [](CDownload* download) {
            return download->GetStateValue() == DS_COMPLETE;
        }));
    }
    // The channel's transfers the Transfers pane lists.
    int ListedTransfers()
    {
        int listed = 0;
        if (CTransferListView* view = Transfers())
            for (CDownload* download : view->GetShownTransfers())
                listed += download->GetURL().find("/Burst/") != std::string::npos;
        return listed;
    }
    // The item rows of the channel whose status cell shows the download complete.
    int RowsShownComplete()
    {
        CFeedItemListView* list = ItemList();
        if (!list || list->GetItemList().GetShownURL() != m_feed)
            return 0;
        int complete = 0;
        for (int i = 0; i < kEpisodes; ++i)
            if (CFeedItemRecord* row = list->FindItemRow(m_feed, "Burst-item-" + std::to_string(i));
                row && row->GetCell(FEED_ITEM_COLUMN_STATUS).icon == STATUS_ICON_COMPLETE)
                ++complete;
        return complete;
    }
    std::string Record()
    {
        std::ostringstream record;
        record << Complete() << " of " << kEpisodes << " downloads complete, " << RowsShownComplete()
               << " rows shown complete, " << ListedTransfers() << " listed in Transfers, the status bar's count "
               << Frame()->GetTransferCount() << ", " << m_nginx.Requests().size() << " requests answered\n";
        for (const std::string& text : m_boxes->texts)
            record << "box: " << text << "\n";
        return record.str();
    }

    ScopedProfile m_profile;
    NginxServer m_nginx;
    std::string m_feed;
    RunningProgram m_program;
    std::shared_ptr<MessageBoxAnswers> m_boxes;
};

TEST_F(DownloadAllBurstTest, TheWindowAnswersThroughoutWithOnePopupAndEndsWithEveryEpisodeShownComplete)
{
    // The channel subscribed and refreshed with the tool bar's Refresh; its items listed.
    ExecSql(GetThreadDatabase(), "INSERT INTO Feed (FeedURL, FeedLink, Title, Flags) VALUES(?, ?, ?, ?)", m_feed,
            m_feed, std::string("Burst"), static_cast<int32_t>(FEED_SUBSCRIBED));
    ClickTool(ID_REFRESH_CHANNELS);
    ASSERT_TRUE(PumpUntil([&] { return Frame()->GetRefreshCount() == 0 && StoredItems() == kEpisodes; }, 120000))
        << StoredItems() << " items stored";
    Doc().SelectFeed(nullptr, m_feed);
    ASSERT_TRUE(PumpUntil([&] {
        return ItemList() && ItemList()->GetItemList().GetShownURL() == m_feed &&
               ItemList()->FindItemRow(m_feed, "Burst-item-" + std::to_string(kEpisodes - 1));
    }, 60000));

    wxMenuBar* menus = Frame()->GetMenuBar();
    GtkWidget* title = MenuBarTitle(menus, "File");
    ASSERT_NE(title, nullptr);
    wxMenu* file = menus->GetMenu(static_cast<size_t>(menus->FindMenu("File")));
    const size_t windowsBefore = wxTopLevelWindows.GetCount();
    TopLevelPeak peak;
    // Outside the menu: on the status bar's message, where a click does nothing.
    wxStatusBar* status = Frame()->GetStatusBar();
    ASSERT_NE(status, nullptr);
    const wxPoint outside = status->ClientToScreen(wxPoint(40, status->GetClientSize().y / 2));
    MenuOpener person(Frame(), file, ScreenMiddle(title), outside);

    // Download All, and the File menu opened and closed in the first second and every second on.
    ClickTool(ID_DOWNLOAD_ALL);
    person.Start(std::chrono::milliseconds(200), std::chrono::milliseconds(300));
    // Until every transfer is complete and the window has handled the last of their events (the
    // count in the status bar back at 0, the Transfers pane without any of them), and the menu was
    // tried a few times.
    const bool ended = PumpUntil([&] {
        return Complete() == kEpisodes && Frame()->GetTransferCount() == 0 && ListedTransfers() == 0 &&
               RowsShownComplete() == kEpisodes && person.Tries().size() >= 3;
    }, 300000);
    person.Stop();
    ASSERT_TRUE(ended) << Record();

    // The window answered every try, from the first one on.
    const std::vector<MenuOpener::Try> tries = person.Tries();
    for (const MenuOpener::Try& t : tries) {
        EXPECT_GE(t.openMs, 0) << "the File menu clicked " << t.atMs << " ms after Download All opened within "
                               << ScaledMs(kAnswerMs) << " ms";
        EXPECT_GE(t.closeMs, 0) << "the File menu opened " << t.atMs << " ms after Download All closed within "
                                << ScaledMs(kAnswerMs) << " ms";
    }
    // One completion popup at a time (the old ones do not wait for the window's idle time to go).
    EXPECT_LE(peak.peak, windowsBefore + 1) << "top-level windows: " << windowsBefore << " before, " << peak.peak
                                            << " at most during the transfers";

    // Every file on disk, whole; the Transfers pane lists none of them any more.
    std::vector<CDownload*> all;
    Doc().GetDownloadManager().GetAllDownloads(all);
    int whole = 0;
    for (CDownload* download : all) {
        std::vector<std::string> paths;
        download->GetFilePaths(paths);
        std::error_code error;
        if (paths.size() == 1 && fs::file_size(paths[0], error) == static_cast<uintmax_t>(kEpisodeBytes))
            ++whole;
    }
    EXPECT_EQ(whole, kEpisodes);
    EXPECT_TRUE(m_boxes->texts.empty()) << Record();
}

} // namespace
