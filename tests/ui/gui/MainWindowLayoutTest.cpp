// The main window's panes, columns and dialogs fit what they show: ten channels imported from an
// OPML list and served on 127.0.0.1 show whole, with their counts, in the Channels pane as it is
// first laid out; the offer of a handed-over channel keeps both its buttons in view; Channel
// Properties shows each of its labels whole. With
// QUILLET_SCREENSHOT_DIR set, each test saves a picture of what it checked (one a test process).
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <wx/infobar.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/propgrid/propgrid.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include "channels/Feed.h"
#include "channels/FeedManager.h"
#include "platform/OnlineState.h"
#include "support/DialogInput.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "support/TestEnvironment.h"
#include "support/WindowShot.h"
#include "transfers/Download.h"
#include "ui/gui/dialogs/FeedPropertiesDialog.h"
#include "ui/gui/lists/TransferListView.h"
#include "ui/gui/tree/ChannelTreeModel.h"
#include "ui/gui/tree/FeedTreeView.h"
#include "ui/gui/tree/ShortcutBarView.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

// Ten channels of the kinds people subscribe to, with titles of many lengths.
const char* const kTitles[] = {"Morning Bulletin",       "The Long Conversation Hour", "Science Weekly",
                               "Loopback Radio",         "Design Notes",               "History of Everything Podcast",
                               "Kitchen Table",          "Field Recordings",           "Open Source Stories",
                               "Weekend Cinema Reviews"};

std::string Channel(const std::string& title, int items, const std::string& base)
{
    std::string rss = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + title +
                      "</title><link>" + base + "/</link><description>" + title + " on the loopback server.</description>";
    for (int i = 1; i <= items; ++i)
        rss += "<item><title>" + title + ", part " + std::to_string(i) + "</title><guid>" + title + std::to_string(i) +
               "</guid><pubDate>Mon, 0" + std::to_string(1 + i % 9) + " Jun 2026 10:00:00 GMT</pubDate>"
               "<description>Part " + std::to_string(i) + ".</description></item>";
    return rss + "</channel></rss>";
}

class MainWindowLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        COnlineState::SetOverride(true);
        ASSERT_TRUE(m_program.Start());
        ASSERT_TRUE(m_program.Finish());
        auto* bar = dynamic_cast<CShortcutBarView*>(Frame()->GetPaneView(PANE_ID_CHANNELS));
        ASSERT_TRUE(bar && bar->GetFeedTree());
        m_tree = bar->GetFeedTree();
    }
    void TearDown() override
    {
        if (m_program.Doc())
            m_program.Doc()->GetFeedManager().CancelAllTasks();
        m_program.Stop();
        COnlineState::SetOverride(std::nullopt);
    }
    CMainFrame* Frame() { return m_program.Frame(); }

    // The ten channels served, listed in an OPML file and imported through File > Import; true once
    // the tree shows each one's title.
    bool ImportTenChannels()
    {
        std::string opml = "<?xml version=\"1.0\"?><opml version=\"1.1\"><head><title>Mine</title></head><body>";
        for (size_t i = 0; i < std::size(kTitles); ++i) {
            const std::string path = "/feed" + std::to_string(i) + ".xml";
            m_server.Serve(path, {.body = Channel(kTitles[i], 3 + static_cast<int>(i), m_server.Url()),
                                  .contentType = "text/xml"});
            opml += "<outline text=\"\" xmlUrl=\"" + m_server.Url(path) + "\"/>";
            m_urls.push_back(m_server.Url(path));
        }
        WriteFile(m_dir / "channels.opml", opml + "</body></opml>");
        Frame()->SetFileChooser([this](const FileChoice&) { return (m_dir / "channels.opml").string(); });
        const int import = Frame()->GetMenuBar()->FindMenuItem("File", "Import Channels List (OPML)");
        if (import == wxNOT_FOUND || !Frame()->ProcessCommand(import))
            return false;
        return PumpUntil([&] {
            for (size_t i = 0; i < m_urls.size(); ++i) {
                std::vector<CChannelTreeItem*> items = m_tree->Outline()->ItemsOf(m_urls[i]);
                if (items.size() != 1 || items[0]->Label() != kTitles[i] || m_tree->Outline()->CountsText(items[0]).empty())
                    return false;
            }
            return true;
        });
    }

    RunningProgram m_program;
    HttpTestServer m_server;
    TempDir m_dir;
    CFeedTreeView* m_tree = nullptr;
    std::vector<std::string> m_urls;
};

} // namespace

// At the size the window starts with and in a smaller window: every channel's line, label and
// counts, lies in the part of the tree in sight (a long label gives way to its counts), and the
// offer of a handed-over channel shows its question and both answers inside the Channels pane.
TEST_F(MainWindowLayoutTest, TheChannelsPaneShowsItsChannelsAndItsOfferWhole)
{
    ASSERT_TRUE(ImportTenChannels());
    m_program.Doc()->OpenURL("feed://127.0.0.1:9/a/rather/long/address/of/a/channel/handed/over/feed.xml");
    ASSERT_EQ(m_tree->PendingOffers().size(), 1u);
    wxDataViewCtrl* ctrl = m_tree->Control();
    wxWindow* pane = Frame()->GetPaneHost(PANE_ID_CHANNELS);
    for (const wxSize size : {wxSize(), wxSize(800, 600)}) {
        SCOPED_TRACE(size == wxSize() ? "as started" : "800 x 600");
        if (size != wxSize()) {
            Frame()->Maximize(false);
            Frame()->SetSize(size);
        }
        Frame()->Raise();
        ASSERT_TRUE(PumpUntil([&] { return ctrl->IsShownOnScreen() && ctrl->GetColumn(0)->GetWidth() > 1; }));
        PumpFor(500);
        const int shown = ctrl->GetClientSize().GetWidth();
        EXPECT_LE(ctrl->GetColumn(0)->GetWidth(), shown);
        for (const std::string& url : m_urls) {
            const wxDataViewItem item = CChannelTreeModel::ToItem(m_tree->Outline()->ItemsOf(url)[0]);
            ctrl->EnsureVisible(item);
            wxRect line;
            EXPECT_TRUE(PumpUntil([&] {
                line = ctrl->GetItemRect(item, ctrl->GetColumn(0));
                return line.width > 0;
            })) << url;
            EXPECT_LE(line.GetRight(), shown) << url;
        }
        const wxRect paneRect = pane->GetScreenRect();
        for (int id : {ID_OFFER_SUBSCRIBE, ID_OFFER_IGNORE}) {
            wxWindow* button = wxWindow::FindWindowById(id, pane);
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(button->IsShownOnScreen());
            EXPECT_TRUE(paneRect.Contains(button->GetScreenRect())) << id;
        }
        wxWindow* bar = wxWindow::FindWindowById(ID_OFFER_IGNORE, pane)->GetParent();
        for (wxWindow* child : bar->GetChildren())
            EXPECT_TRUE(bar->GetScreenRect().Contains(child->GetScreenRect())) << "nothing of the offer cut off";
    }
}

// Ten imported channels in the window as it starts, for a person to look at.
TEST_F(MainWindowLayoutTest, TenImportedChannels)
{
    ASSERT_TRUE(ImportTenChannels());
    Frame()->Raise();
    wxDataViewCtrl* ctrl = m_tree->Control();
    ASSERT_TRUE(PumpUntil([&] { return ctrl->IsShownOnScreen() && ctrl->GetColumn(0)->GetWidth() > 1; }));
    PumpFor(500);
    SaveWindowShot(Frame(), "main-window.png");
}

// Channel Properties shows each of its texts whole: every label and choice at least as large as it
// asks to be and inside the dialog, and the details grid with all its rows and each row's label.
TEST_F(MainWindowLayoutTest, ChannelPropertiesShowEachLabelWhole)
{
    ASSERT_TRUE(ImportTenChannels());
    bool ran = false;
    ModalScript<CFeedPropertiesDialog> script([&](CFeedPropertiesDialog* dialog) {
        ran = true;
        PumpFor(500);
        const wxRect inside(wxPoint(), dialog->GetClientSize());
        std::function<void(wxWindow*)> check = [&](wxWindow* window) {
            for (wxWindow* child : window->GetChildren()) {
                if (!child->IsShown())
                    continue;
                if (dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxCheckBox*>(child) ||
                    dynamic_cast<wxRadioButton*>(child) || dynamic_cast<wxButton*>(child)) {
                    const wxString text = child->GetLabel();
                    EXPECT_GE(child->GetSize().GetWidth(), child->GetBestSize().GetWidth()) << text;
                    EXPECT_TRUE(inside.Contains(dialog->ScreenToClient(child->GetScreenPosition())) &&
                                inside.Contains(dialog->ScreenToClient(child->GetScreenRect().GetBottomRight())))
                        << text;
                }
                check(child);
            }
        };
        check(dialog);
        wxPropertyGrid* grid = dialog->GetDetails();
        int rows = 0;
        for (wxPropertyGridIterator it = grid->GetIterator(wxPG_ITERATE_VISIBLE); !it.AtEnd(); ++it) {
            ++rows;
            if ((*it)->IsCategory())
                continue;
            int width = 0;
            grid->GetTextExtent((*it)->GetLabel(), &width, nullptr);
            EXPECT_LE(grid->GetMarginWidth() + width, grid->GetSplitterPosition()) << (*it)->GetLabel();
        }
        EXPECT_GE(grid->GetClientSize().GetHeight(), rows * grid->GetRowHeight()) << "every row in sight";
        SaveWindowShot(dialog, "channel-properties.png");
        dialog->EndModal(wxID_CANCEL);
    });
    m_program.Doc()->ShowFeedProperties(m_urls[5]);
    EXPECT_TRUE(ran);
}

// Transfers under way, waiting and cancelled in the Transfers pane, for a person to look at: each
// status shows whole in its column.
TEST_F(MainWindowLayoutTest, TransfersUnderWayWaitingAndCancelled)
{
    if (!Frame()->GetPaneManager().GetPane("pane2045").IsShown()) {
        wxCommandEvent toggle(wxEVT_MENU, ID_VIEW_TRANSFERS);
        Frame()->GetEventHandler()->ProcessEvent(toggle);
    }
    auto* view = dynamic_cast<CTransferListView*>(Frame()->GetPaneView(PANE_ID_TRANSFERS));
    ASSERT_NE(view, nullptr);
    CQLTDoc& doc = *m_program.Doc();
    std::vector<CDownload*> downloads;
    for (const char* name : {"interview.mp4", "concert.mp4", "lecture.mp3", "trailer.mp4", "bulletin.mp3"}) {
        const std::string path = std::string("/media/") + name;
        // Sent slowly, so that the first two are seen under way and the others wait their turn.
        m_server.Serve(path, {.body = std::string(4 * 1024 * 1024, 'm'), .contentType = "video/mp4",
                              .trickleBytes = 16 * 1024, .trickleIntervalMs = 50});
        downloads.push_back(doc.GetDownload(m_server.Url(path)));
        ASSERT_NE(downloads.back(), nullptr);
    }
    doc.StartDownload(downloads[0]);
    doc.StartDownload(downloads[1]);
    ASSERT_TRUE(PumpUntil([&] {
        return downloads[0]->GetBytesDone() > 0 && downloads[1]->GetBytesDone() > 0;
    }));
    doc.StartDownload(downloads[2]);
    ASSERT_TRUE(doc.ScheduleEnclosureDownload(downloads[3]));
    doc.StartDownload(downloads[4]);
    doc.CancelDownload(downloads[4]);
    ASSERT_TRUE(PumpUntil([&] { return downloads[4]->GetStateValue() == DS_CANCELLED; }));
    view->DoCommand(ID_TRANSFER_SHOW_HISTORY);
    Frame()->Raise();
    ASSERT_TRUE(PumpUntil([&] { return view->GetReportCtrl()->IsShownOnScreen(); }));
    PumpFor(1500);
    SaveWindowShot(Frame(), "transfer-list.png");
    doc.CancelAllDownloads();
}
