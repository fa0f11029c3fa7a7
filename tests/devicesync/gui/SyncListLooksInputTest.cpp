// How the Synchronization pane's list looks and takes drops, in the started program: every second row
// is shaded light grey (its icons drawn over the shade), a failed task's error text shows in dark red
// under its title, and a link dragged from another window onto the list is offered as a link and,
// dropped, changes nothing. Saves
// the main window as "sync-list.png" with QUILLET_SCREENSHOT_DIR set. Input is simulated, so this file
// runs alone on its display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/panel.h>

#include "devicesync/DeviceSyncTask.h"
#include "devicesync/gui/DeviceSyncListView.h"
#include "devicesync/gui/SubscribedChannel.h"
#include "support/RunningProgram.h"
#include "support/SimulatedDrag.h"
#include "transfers/Download.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/lists/DeviceSyncList.h"

using namespace quillet::test;

namespace {

std::unique_ptr<CDeviceSyncTask> MakeTask(int state, const std::string& title, const std::string& error = {})
{
    auto task = std::make_unique<CDeviceSyncTask>("Spare Player", "The Channel", title, "http://127.0.0.1/" + title,
                                                  "/media/" + title + ".mp3", CTime());
    task->SetDisplayName("Spare Player");
    task->SetState(state);
    if (!error.empty())
        task->SetErrorMessage(error);
    return task;
}

// What the screen shows of a window, as an image (read once: the toolkit reads the screen once per
// process). Saved as `name` with QUILLET_SCREENSHOT_DIR set.
wxImage ScreenImage(wxWindow* window, const std::string& name)
{
    const wxRect rect = window->GetScreenRect();
    wxBitmap bitmap(rect.GetSize());
    {
        wxMemoryDC memory(bitmap);
        wxScreenDC screen;
        memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    }
    if (const char* dir = std::getenv("QUILLET_SCREENSHOT_DIR"))
        bitmap.SaveFile(wxString::FromUTF8(std::string(dir) + "/" + name), wxBITMAP_TYPE_PNG);
    return bitmap.ConvertToImage();
}

wxColour Pixel(const wxImage& image, wxPoint at)
{
    return wxColour(image.GetRed(at.x, at.y), image.GetGreen(at.x, at.y), image.GetBlue(at.x, at.y));
}

// A source window whose press starts a GTK drag of a link that may be copied or linked, as browsers
// offer links; records the action the drop was made with.
struct SLinkSource {
    std::string uriList;
    bool ended = false;
    GdkDragAction dropped = GdkDragAction(0);

    static void OnDataGet(GtkWidget*, GdkDragContext* context, GtkSelectionData* data, guint, guint, SLinkSource* self)
    {
        self->dropped = gdk_drag_context_get_selected_action(context);
        gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                               reinterpret_cast<const guchar*>(self->uriList.data()), int(self->uriList.size()));
    }
    static void OnEnd(GtkWidget*, GdkDragContext*, SLinkSource* self) { self->ended = true; }
};

} // namespace

TEST(SyncListLooksInput, ShadedRowsDarkRedErrorsAndALinkDropThatChangesNothing)
{
    RunningProgram program(CQLTProgram::Options{.singleInstance = false, .showWindow = true});
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    CMainFrame* frame = program.Frame();
    ASSERT_TRUE(ShowSyncPane(frame));
    auto* view = dynamic_cast<CDeviceSyncListView*>(frame->GetPaneView(PANE_ID_SYNC));
    ASSERT_TRUE(view);
    CXTPReportControlEx* ctrl = view->GetReportCtrl();
    frame->Raise();

    std::vector<std::unique_ptr<CDeviceSyncTask>> tasks;
    tasks.push_back(MakeTask(SYNC_FAILED, "Morning News", "The player has no room for the file."));
    tasks.push_back(MakeTask(SYNC_DONE, "Evening News"));
    tasks.push_back(MakeTask(SYNC_TRANSCODE_FAILED, "Weather", "No converter takes this file."));
    tasks.push_back(MakeTask(SYNC_DONE, "Sports"));
    for (const auto& task : tasks)
        view->OnHint(task->GetState() == SYNC_DONE ? NOTIFY_SYNC_FINISHED : NOTIFY_SYNC_ERROR, task.get());
    ctrl->UnselectAll();

    const std::vector<CReportRecord*> rows = view->GetRowsInOrder();
    ASSERT_EQ(rows.size(), 4u);
    wxDataViewColumn* statusColumn = nullptr;
    wxDataViewColumn* deviceColumn = nullptr;
    wxDataViewColumn* titleColumn = nullptr;
    for (unsigned i = 0; i < ctrl->GetColumnCount(); ++i) {
        const int index = CXTPReportViewEx::ItemIndexOf(ctrl->GetColumn(i));
        (index == SYNC_COLUMN_STATUS ? statusColumn : index == SYNC_COLUMN_DEVICE ? deviceColumn
                                                    : index == SYNC_COLUMN_TITLE  ? titleColumn
                                                                                  : statusColumn) = ctrl->GetColumn(i);
    }
    ASSERT_TRUE(statusColumn && deviceColumn && titleColumn);
    ASSERT_TRUE(PumpUntil([&] {
        return ctrl->IsShownOnScreen() &&
               ctrl->GetItemRect(CReportDataModel::ItemOf(rows.back()), titleColumn).height > 0;
    }));
    PumpFor(500); // drawn

    wxWindow* rowsWindow = ctrl->GetMainWindow();
    const wxImage image = ScreenImage(frame, "sync-list.png");
    const wxPoint origin = rowsWindow->GetScreenPosition() - frame->GetScreenPosition();
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const auto* row = static_cast<CDeviceSyncItemRecord*>(rows[i]);
        // The device cell's right end holds no text: the row's own background.
        const wxRect device = ctrl->GetItemRect(CReportDataModel::ItemOf(row), deviceColumn);
        const wxColour background = Pixel(image, origin + wxPoint(device.GetRight() - 4, device.y + 2));
        if (i % 2 == 1) {
            EXPECT_EQ(background, wxColour(245, 245, 245)) << background.GetAsString();
        } else {
            EXPECT_NE(background, wxColour(245, 245, 245));
        }
        // The status icon shows on shaded rows too: its 16 pixels at the cell's left hold colours
        // other than the background.
        const wxRect status = ctrl->GetItemRect(CReportDataModel::ItemOf(row), statusColumn);
        int drawn = 0;
        for (int y = status.y; y < status.y + 16 && y < status.GetBottom(); ++y)
            for (int x = status.x + 1; x < status.x + 17; ++x) {
                const wxColour c = Pixel(image, origin + wxPoint(x, y));
                drawn += c != background && c != wxColour(255, 255, 255);
            }
        EXPECT_GT(drawn, 10) << "the status icon";
        // The error text under the title: its darkest pixels are dark red.
        const wxRect title = ctrl->GetItemRect(CReportDataModel::ItemOf(row), titleColumn);
        int darkRed = 0, grey = 0;
        for (int y = title.y + title.height / 2; y < title.GetBottom(); ++y)
            for (int x = title.x; x < title.GetRight(); ++x) {
                const wxColour c = Pixel(image, origin + wxPoint(x, y));
                darkRed += c.Red() >= 54 && c.Red() <= 74 && c.Green() < 12 && c.Blue() < 12;
                grey += c.Red() == c.Green() && c.Green() == c.Blue() && c.Red() < 160;
            }
        if (row->GetErrorPreview().empty()) {
            EXPECT_EQ(darkRed, 0);
        } else {
            EXPECT_GT(darkRed, 10) << "grey pixels " << grey;
        }
    }

    // A link from another window: offered as a link over the list, taken, and nothing changes.
    auto* source = new wxFrame(nullptr, wxID_ANY, "browser", wxPoint(900, 40), wxSize(240, 200));
    auto* panel = new wxPanel(source);
    source->Show();
    source->Raise();
    ASSERT_TRUE(PumpUntil([&] { return panel->IsShownOnScreen(); }));
    PumpFor(200);
    SLinkSource link;
    link.uriList = "http://127.0.0.1:1/episode.mp4\r\n";
    GtkWidget* widget = static_cast<GtkWidget*>(panel->GetHandle());
    g_signal_connect(widget, "drag-data-get", G_CALLBACK(SLinkSource::OnDataGet), &link);
    g_signal_connect(widget, "drag-end", G_CALLBACK(SLinkSource::OnEnd), &link);
    panel->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent&) {
        GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add(targets, gdk_atom_intern_static_string("text/uri-list"), 0, 0);
        gtk_drag_begin_with_coordinates(widget, targets, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK), 1, nullptr,
                                        -1, -1);
        gtk_target_list_unref(targets);
    });
    const size_t rowCount = view->GetSyncList().GetTable().GetCount();
    const wxRect second = ctrl->GetItemRect(CReportDataModel::ItemOf(rows[1]), titleColumn);
    DragBetween(panel->ClientToScreen(wxPoint(120, 100)),
                rowsWindow->ClientToScreen(wxPoint(second.x + 20, second.y + second.height / 2)), DragEnd::Release,
                [&] { return link.ended; });
    EXPECT_TRUE(PumpUntil([&] { return link.ended; }));
    EXPECT_EQ(link.dropped, GDK_ACTION_LINK) << "dropped as a link";
    EXPECT_EQ(view->GetSyncList().GetTable().GetCount(), rowCount);
    std::vector<CDownload*> downloads;
    program.Doc()->GetAllDownloads(downloads);
    EXPECT_TRUE(downloads.empty()) << "the dropped link is not downloaded";
    g_signal_handlers_disconnect_by_data(widget, &link);
    source->Destroy();

    for (const auto& task : tasks)
        view->OnHint(HINT_SYNC_TASK_DELETING, task.get());
    program.Stop();
}
