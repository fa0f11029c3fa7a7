// The library list in the running program: it fills the content pane at start-up with its built-in
// layout; a media file downloaded from a loopback server appears in it with its thumbnail once the
// download completes, a click on its status cell plays it and marks it viewed, and a drag from its
// row offers the file under its readable name; the content pane
// changes its view by the kind of content and leaves a closed pane closed.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/uiaction.h>

#include "core/MainWindow.h"
#include "core/MainWindowMessages.h"
#include "core/QLTDatabase.h"
#include "core/Sha1Digest.h"
#include "support/DialogInput.h"
#include "support/GuiPump.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "support/SimulatedDrag.h"
#include "support/SqlExec.h"
#include "support/TestEnvironment.h"
#include "support/TestMedia.h"
#include "support/WindowShot.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"
#include "transfers/LibraryManager.h"
#include "transfers/MediaFileInfo.h"
#include "ui/gui/dialogs/SmallDialogs.h"
#include "ui/gui/lists/LibraryListView.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/gui/lists/ReportRenderers.h"
#include "ui/lists/ReportCells.h"

using namespace quillet::test;

namespace {

// Whether the window, as it draws itself, shows the thumbnail's pixels at their size somewhere (a
// sample of its pixels compared, all of them exactly).
bool ShowsThumbnail(wxWindow* window, const CThumbnail& thumbnail)
{
    GtkWidget* widget = window->GetHandle();
    const int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(widget, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    auto pixel = [&](int x, int y) {
        return *reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride + x * 4) & 0xFFFFFF;
    };
    std::vector<std::pair<int, int>> sample;
    for (int y = 0; y < thumbnail.GetHeight(); y += 7)
        for (int x = 0; x < thumbnail.GetWidth(); x += 9)
            sample.emplace_back(x, y);
    bool found = false;
    for (int oy = 0; !found && oy + thumbnail.GetHeight() <= height; ++oy)
        for (int ox = 0; !found && ox + thumbnail.GetWidth() <= width; ++ox)
            found = std::all_of(sample.begin(), sample.end(), [&](const std::pair<int, int>& p) {
                return pixel(ox + p.first, oy + p.second) == thumbnail.GetPixel(p.first, p.second);
            });
    cairo_surface_destroy(surface);
    return found;
}

class LibraryListViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_program.Start());
        ASSERT_TRUE(m_program.Finish());
    }
    void TearDown() override { m_program.Stop(); }

    CLibraryListView* View() const
    {
        return dynamic_cast<CLibraryListView*>(m_program.Frame()->GetPaneView(PANE_ID_CONTENT));
    }
    wxAuiPaneInfo& ContentPane() { return m_program.Frame()->GetPaneManager().GetPane("pane2042"); }
    CQLTDoc& Doc() { return *m_program.Doc(); }
    // The cell the control would draw for the item's row now.
    SReportCell CellShown(CLibraryItem* item, int column)
    {
        wxVariant value;
        View()->GetModel()->GetValue(value, View()->ItemOfRecord(View()->GetLibraryList().Find(item)),
                                     static_cast<unsigned>(column));
        return static_cast<CReportCellData*>(value.GetData())->GetCell();
    }

    RunningProgram m_program;
    HttpTestServer m_server;
};

TEST_F(LibraryListViewTest, StartsInTheContentPaneWithItsBuiltInLayout)
{
    ASSERT_NE(View(), nullptr) << "the library shows at start-up";
    EXPECT_EQ(ContentPane().caption, "Library");
    const SReportLayout layout = View()->GetCurrentLayout();
    std::vector<int> shown;
    for (const SReportColumnState& column : layout.columns)
        if (column.visible)
            shown.push_back(column.itemIndex);
    EXPECT_EQ(shown, (std::vector<int>{LIBRARY_COLUMN_STATUS, LIBRARY_COLUMN_CHANNEL, LIBRARY_COLUMN_TITLE,
                                       LIBRARY_COLUMN_DATE}));
    EXPECT_EQ(layout.groupsOrder, (std::vector<int>{LIBRARY_COLUMN_MEDIA_TYPE, LIBRARY_COLUMN_DATE}));
    ASSERT_FALSE(layout.sortOrder.empty());
    EXPECT_EQ(layout.sortOrder.front(), (SReportSort{LIBRARY_COLUMN_DATE, false}));
    EXPECT_TRUE(View()->IsShowingPreview());
}

TEST_F(LibraryListViewTest, ACompletedDownloadAppearsWithItsThumbnail)
{
    // A two-second video served on 127.0.0.1 as a channel item's enclosure.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("library-view-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string clip = (dir / "clip.mp4").string();
    ASSERT_TRUE(MakeTestVideo(clip, 2)) << "ffmpeg made the clip";
    m_server.Serve("/media/clip.mp4", {.file = clip, .contentType = "video/mp4"});
    const std::string url = m_server.Url("/media/clip.mp4");
    const std::string feed = "http://shows.example/feed";
    IBPP::Database db = GetThreadDatabase();
    const CTime today = CTime::GetCurrentTime();
    ExecSql(db, "INSERT INTO Feed (FeedURL, FeedLink, Title) VALUES(?, ?, 'Test Shows')", feed, feed);
    ExecSql(db, "INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, Description, PubDate) "
                "VALUES(?, ?, 'g1', 'l', 'The Pilot', '<p>A <b>first</b> look at the test pattern.</p>', '" +
                    today.Format("%Y-%m-%d %H:%M:%S") + "')",
            MakeItemID(feed, "g1"), feed);
    ExecSql(db, "INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType) "
                "VALUES(?, ?, 'g1', ?, 'video/mp4')",
            MakeEnclosureID("g1", url), feed, url);
    ASSERT_TRUE(Doc().DownloadFeedEnclosures(feed));
    std::vector<CLibraryItem*> items;
    ASSERT_TRUE(Doc().GetFeedItemLibraryItems(feed, "g1", items));
    CLibraryItem* item = items.at(0);
    EXPECT_EQ(View()->GetLibraryList().Find(item), nullptr) << "not listed before it is complete";

    ASSERT_TRUE(PumpUntil([&] { return View()->GetLibraryList().Find(item) != nullptr; }, 120000))
        << "the finished download's file is listed";
    EXPECT_EQ(item->GetDownload()->GetStateValue(), DS_COMPLETE);
    ASSERT_TRUE(PumpUntil([&] { return CellShown(item, LIBRARY_COLUMN_TITLE).thumbnail != nullptr; }, 60000));
    SReportCell title = CellShown(item, LIBRARY_COLUMN_TITLE);
    EXPECT_EQ(title.caption, "The Pilot");
    EXPECT_EQ(PreviewTextOf(title), "A first look at the test pattern.");
    EXPECT_EQ(title.thumbnail->GetWidth(), 80);
    EXPECT_EQ(title.thumbnail->GetHeight(), 60);
    EXPECT_TRUE(title.bold) << "not viewed yet";
    EXPECT_EQ(CellShown(item, LIBRARY_COLUMN_STATUS).icon, STATUS_ICON_COMPLETE);
    EXPECT_EQ(CellShown(item, LIBRARY_COLUMN_DURATION).caption, "0:02");
    EXPECT_EQ(CellShown(item, LIBRARY_COLUMN_CHANNEL).caption, "Test Shows");
    // Under its two headings: Video, then Today.
    const std::vector<CReportRecord*> rows = View()->GetRowsInOrder();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], nullptr);
    EXPECT_EQ(rows[1], nullptr);
    EXPECT_EQ(rows[2], View()->GetLibraryList().Find(item));
    wxVariant heading;
    // Headings show in the title column.
    View()->GetModel()->GetValue(heading, View()->GetModel()->GetItem(0), LIBRARY_COLUMN_TITLE);
    EXPECT_EQ(static_cast<CReportCellData*>(heading.GetData())->GetCell().caption, "Video");

    // The row is drawn as tall as its preview: the thumbnail with room to spare.
    CXTPReportControlEx* ctrl = View()->GetReportCtrl();
    const wxDataViewItem rowItem = View()->ItemOfRecord(rows[2]);
    ctrl->EnsureVisible(rowItem);
    wxRect statusRect;
    ASSERT_TRUE(PumpUntil([&] {
        wxDataViewColumn* status = nullptr;
        for (unsigned i = 0; i < ctrl->GetColumnCount(); ++i)
            if (CXTPReportViewEx::ItemIndexOf(ctrl->GetColumn(i)) == LIBRARY_COLUMN_STATUS)
                status = ctrl->GetColumn(i);
        statusRect = ctrl->GetItemRect(rowItem, status);
        return statusRect.height >= 64;
    }));
    // The thumbnail is kept as stored and decoded only to be drawn: the drawn row shows its pixels.
    const CThumbnail picture = item->GetThumbnail()->Decode();
    ASSERT_FALSE(picture.IsEmpty());
    EXPECT_TRUE(PumpUntil([&] { return ShowsThumbnail(ctrl->GetMainWindow(), picture); }))
        << "the row shows the thumbnail's pixels";
    SaveWindowShot(m_program.Frame(), "LibraryList.png");

    // A click on the status cell plays the complete file and marks it viewed: drawn normal.
    wxUIActionSimulator sim;
    const wxPoint centre = ctrl->GetMainWindow()->ClientToScreen(statusRect.GetPosition() +
                                                                 wxSize(statusRect.width / 2, statusRect.height / 2));
    sim.MouseMove(centre);
    PumpFor(200);
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return (item->GetFlags() & LIF_VIEWED) != 0; }));
    EXPECT_FALSE(CellShown(item, LIBRARY_COLUMN_TITLE).bold);
    EXPECT_EQ(Doc().GetPlayingItem(), item);

    // Dragged from its row to a window that takes files: the drop gets the file under its readable
    // name, and the library's file is back under its stored name afterwards.
    const std::string stored = item->GetFileName();
    const std::string readable =
        (std::filesystem::path(stored).parent_path() / "Test Shows - The Pilot.mp4").string();
    DroppedFiles dropped;
    auto* targetFrame = new wxFrame(m_program.Frame(), wxID_ANY, "drop here", wxPoint(700, 600), wxSize(300, 200),
                                    wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT);
    auto* target = new wxPanel(targetFrame);
    target->SetDropTarget(new RecordingFileTarget(dropped));
    targetFrame->Show();
    targetFrame->Raise();
    ASSERT_TRUE(PumpUntil([&] { return target->IsShownOnScreen(); }));
    PumpFor(300);
    wxRect channelRect;
    for (unsigned i = 0; i < ctrl->GetColumnCount(); ++i)
        if (CXTPReportViewEx::ItemIndexOf(ctrl->GetColumn(i)) == LIBRARY_COLUMN_CHANNEL)
            channelRect = ctrl->GetItemRect(rowItem, ctrl->GetColumn(i));
    const wxPoint from = ctrl->GetMainWindow()->ClientToScreen(channelRect.GetPosition() + wxSize(10, 8));
    DragBetween(from, target->GetScreenRect().GetPosition() + wxSize(150, 100), DragEnd::Release,
                [&] { return !dropped.empty() && std::filesystem::exists(stored); });
    targetFrame->Destroy();
    EXPECT_EQ(dropped, (DroppedFiles{{readable, true}}));
    EXPECT_TRUE(std::filesystem::exists(stored)) << "back under its stored name";
    EXPECT_FALSE(std::filesystem::exists(readable));

    // Save As... with the row selected: the copy-files dialog lists it under its readable name and
    // copies it to the folder chosen there.
    View()->SelectRecord(rows[2]);
    ASSERT_TRUE(View()->IsCommandEnabled(ID_LIBRARY_SAVE_AS));
    TempDir copies;
    std::vector<std::string> names;
    {
        ModalScript<CCopyFilesDialog> script([&](CCopyFilesDialog* dialog) {
            names = dialog->GetNames();
            dialog->SetDestination(copies.str());
            ClickOn(dialog->FindWindow(wxID_OK)); // the real pointer on OK
        });
        View()->DoCommand(ID_LIBRARY_SAVE_AS);
        EXPECT_TRUE(script.Ran()) << "the dialog opened";
    }
    EXPECT_EQ(names, std::vector<std::string>{"Test Shows - The Pilot.mp4"});
    EXPECT_EQ(std::filesystem::file_size(copies / "Test Shows - The Pilot.mp4"), std::filesystem::file_size(stored));
    ctrl->UnselectAll();
    EXPECT_FALSE(View()->IsCommandEnabled(ID_LIBRARY_SAVE_AS)) << "nothing selected";

    // The next start loads the row with its thumbnail's size alone: the row, once drawn, shows the
    // pixels stored in the database.
    m_program.Stop();
    RunningProgram again;
    ASSERT_TRUE(again.Start());
    ASSERT_TRUE(again.Finish());
    ASSERT_NE(View(), nullptr) << "the library shows at start-up";
    std::vector<CLibraryItem*> loaded;
    ASSERT_TRUE(PumpUntil([&] {
        loaded.clear();
        again.Doc()->GetLibraryManager().GetAllItems(loaded);
        return loaded.size() == 1 && View()->GetLibraryList().Find(loaded[0]) != nullptr;
    }));
    CXTPReportControlEx* shown = View()->GetReportCtrl();
    shown->EnsureVisible(View()->ItemOfRecord(View()->GetLibraryList().Find(loaded[0])));
    EXPECT_TRUE(PumpUntil([&] { return ShowsThumbnail(shown->GetMainWindow(), picture); }))
        << "the row loaded at the next start shows the stored thumbnail's pixels";
    again.Stop();

    std::filesystem::remove_all(dir);
}

TEST_F(LibraryListViewTest, TheContentPaneChangesItsViewByTheKindOfContent)
{
    CLibraryListView* library = View();
    ASSERT_NE(library, nullptr);
    bool destroyed = false;
    library->GetViewWindow()->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
        destroyed = true;
        event.Skip();
    });

    // The library again keeps the same list.
    Doc().SwitchPane(nullptr, PANE_LIBRARY);
    EXPECT_EQ(View(), library);
    // 10005 is no content: nothing changes.
    SendToMainWindow(WM_QLT_SHOW_CONTENT, 10005, 0);
    EXPECT_EQ(View(), library);
    EXPECT_EQ(ContentPane().caption, "Library");

    // A channel: the library list goes.
    SendToMainWindow(WM_QLT_SHOW_CONTENT, PANE_CHANNEL, 0);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(View(), nullptr);
    EXPECT_EQ(ContentPane().caption, "Episodes");

    // Closed by the user, the pane stays closed when the library comes back; its title changes.
    m_program.Frame()->GetPaneManager().ClosePane(ContentPane());
    m_program.Frame()->GetPaneManager().Update();
    Doc().SwitchPane(nullptr, PANE_LIBRARY);
    EXPECT_FALSE(ContentPane().IsShown());
    EXPECT_EQ(ContentPane().caption, "Library");
    // (The first list is gone: a list there now is a new one, wherever it was made.)
    EXPECT_NE(View(), nullptr) << "a new library list, out of sight";
}

} // namespace
