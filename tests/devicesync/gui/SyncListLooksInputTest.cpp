// How the Synchronization pane's list looks and takes drops, in the started program: every second row
// is shaded light grey (its icons drawn over the shade), a failed task's error text shows in dark red
// under its title, and a link dragged from another window onto the list is offered as a link and,
// dropped, changes nothing. A failed task's row is as tall as its error text wrapped in the title
// column, and grows and shrinks as the user drags a column's border or the pane's edge. Saves the
// main window as "sync-list.png" and "sync-preview-*.png" with QUILLET_SCREENSHOT_DIR set. Input is
// simulated, so this file runs alone on its display.
#include <algorithm>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include "devicesync/DeviceSyncTask.h"
#include "devicesync/gui/DeviceSyncListView.h"
#include "devicesync/gui/SubscribedChannel.h"
#include "support/RunningProgram.h"
#include "support/SimulatedDrag.h"
#include "support/ToolTipInput.h"
#include "support/WindowShot.h"
#include "transfers/Download.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/lists/DeviceSyncList.h"
#include "ui/lists/ReportPreview.h"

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

wxDataViewColumn* ColumnOf(wxDataViewCtrl* ctrl, int itemIndex)
{
    for (unsigned i = 0; i < ctrl->GetColumnCount(); ++i)
        if (CXTPReportViewEx::ItemIndexOf(ctrl->GetColumn(i)) == itemIndex)
            return ctrl->GetColumn(i);
    return nullptr;
}

// Presses the mouse at `from` (screen), moves it to `to` in steps and lets it go there.
void DragMouse(const wxPoint& from, const wxPoint& to)
{
    wxUIActionSimulator mouse;
    mouse.MouseMove(from);
    PumpFor(100);
    mouse.MouseDown();
    PumpFor(100);
    for (int step = 1; step <= 10; ++step) {
        mouse.MouseMove(from + (to - from) * step / 10);
        PumpFor(30);
    }
    PumpFor(100);
    mouse.MouseUp();
    PumpFor(100);
}

// The screen point on the right edge of a column's header, where a press drags its border.
wxPoint HeaderBorder(wxDataViewCtrl* ctrl, wxDataViewColumn* column)
{
    GtkWidget* button = gtk_tree_view_column_get_button(GTK_TREE_VIEW_COLUMN(column->GetGtkHandle()));
    GtkAllocation allocation;
    gtk_widget_get_allocation(button, &allocation);
    gint x = 0, y = 0;
    gtk_widget_translate_coordinates(button, ctrl->GtkGetTreeView(), allocation.width - 1, allocation.height / 2, &x,
                                     &y);
    return ctrl->GetMainWindow()->ClientToScreen(wxPoint(x, y));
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

// The started program with its Synchronization pane shown.
class SyncListLooksInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(program.Finish());
        frame = program.Frame();
        ASSERT_TRUE(ShowSyncPane(frame));
        view = dynamic_cast<CDeviceSyncListView*>(frame->GetPaneView(PANE_ID_SYNC));
        ASSERT_TRUE(view);
        ctrl = view->GetReportCtrl();
    }

    RunningProgram program{CQLTProgram::Options{.singleInstance = false, .showWindow = true}};
    CMainFrame* frame = nullptr;
    CDeviceSyncListView* view = nullptr;
    CXTPReportControlEx* ctrl = nullptr;
};

} // namespace

TEST_F(SyncListLooksInput, ShadedRowsDarkRedErrorsAndALinkDropThatChangesNothing)
{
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
    wxDataViewColumn* statusColumn = ColumnOf(ctrl, SYNC_COLUMN_STATUS);
    wxDataViewColumn* deviceColumn = ColumnOf(ctrl, SYNC_COLUMN_DEVICE);
    wxDataViewColumn* titleColumn = ColumnOf(ctrl, SYNC_COLUMN_TITLE);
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

    // Resting the pointer on a failed task's status cell reads its state and why it failed.
    const auto morning = std::find_if(rows.begin(), rows.end(), [](CReportRecord* row) {
        return static_cast<CDeviceSyncItemRecord*>(row)->GetTask()->GetItemTitle() == "Morning News";
    });
    ASSERT_NE(morning, rows.end());
    const wxRect failed = ctrl->GetItemRect(CReportDataModel::ItemOf(*morning), statusColumn);
    EXPECT_EQ(RestPointerAt(rowsWindow->ClientToScreen(wxPoint(failed.x + 8, failed.y + 8))),
              "Error synchronizing with device\nThe player has no room for the file.");
    SaveScreenShot("state-tip-sync.png");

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

TEST_F(SyncListLooksInput, AFailedTasksRowIsAsTallAsItsWrappedErrorAndFollowsTheTitleColumnsWidth)
{
    // Room for every row, however tall.
    frame->GetPaneManager().GetPane("pane2046").MinSize(wxSize(-1, 460));
    frame->GetPaneManager().Update();
    frame->Raise();

    std::string longError = "The player refused the file:";
    for (const char* word : {"its", "folder", "for", "music", "is", "full", "and", "the", "file", "of", "this",
                             "item", "needs", "more", "room", "than", "the", "player", "has", "left;", "delete",
                             "some", "files", "on", "the", "player", "or", "choose", "another", "folder", "for",
                             "this", "channel", "in", "its", "properties", "and", "synchronize", "again."})
        longError += std::string(" ") + word;
    std::string hugeError = "Conversion failed:";
    while (hugeError.size() < 6000)
        hugeError += " the converter wrote more than anybody reads";
    std::vector<std::unique_ptr<CDeviceSyncTask>> tasks;
    tasks.push_back(MakeTask(SYNC_DONE, "Sports"));
    tasks.push_back(MakeTask(SYNC_FAILED, "Morning News", "The player has no room."));
    tasks.push_back(MakeTask(SYNC_FAILED, "Evening News", longError));
    tasks.push_back(MakeTask(SYNC_TRANSCODE_FAILED, "Weather", hugeError));
    for (const auto& task : tasks)
        view->OnHint(task->GetState() == SYNC_DONE ? NOTIFY_SYNC_FINISHED : NOTIFY_SYNC_ERROR, task.get());
    ctrl->UnselectAll();

    const std::vector<CReportRecord*> rows = view->GetRowsInOrder();
    ASSERT_EQ(rows.size(), 4u);
    wxDataViewColumn* title = ColumnOf(ctrl, SYNC_COLUMN_TITLE);
    ASSERT_TRUE(title);
    auto height = [&](size_t row) { return ctrl->GetItemRect(CReportDataModel::ItemOf(rows[row]), title).height; };
    ASSERT_TRUE(PumpUntil([&] { return ctrl->IsShownOnScreen() && height(3) > 0 && title->GetWidth() > 1; }))
        << ctrl->IsShownOnScreen() << " " << height(3) << " " << title->GetWidth();
    PumpFor(300); // laid out and drawn

    // The height of a blank in the preview's font (the list's own, not bold).
    wxFont font = ctrl->GetFont();
    font.SetWeight(wxFONTWEIGHT_NORMAL);
    int blankWidth = 0, blank = 0;
    ctrl->GetTextExtent(" ", &blankWidth, &blank, nullptr, nullptr, &font);
    ASSERT_GT(blank, 0);
    const int indent = REPORT_PREVIEW_INDENT.top + REPORT_PREVIEW_INDENT.bottom;
    // The lines of the long error's preview at the title column's width now.
    auto longLines = [&] {
        const int extra = height(2) - height(0) - indent;
        EXPECT_EQ(extra % blank, 0) << "whole lines: " << extra << " for lines of " << blank;
        return extra / blank;
    };

    const int ordinary = height(0);
    EXPECT_EQ(height(1), ordinary + blank + indent) << "a short error takes one line";
    const int wideLines = longLines();
    EXPECT_GE(wideLines, 2) << "a long error wraps";
    EXPECT_LE(wideLines, REPORT_PREVIEW_MAX_LINES);
    EXPECT_EQ(height(3), ordinary + REPORT_PREVIEW_MAX_LINES * blank + indent) << "a huge error shows its first twelve lines";
    SaveDrawnShot(frame, "sync-preview-wide.png");

    // The pane made narrower, the channel list's edge dragged to the right: the title column, which
    // takes the pane's spare width, narrows, and the long error takes more lines; dragged back, the
    // lines it had.
    const int wideTitle = title->GetWidth();
    // The pane's spare width is not stored as the title's width: after a restart it would keep the
    // title from narrowing with the pane.
    for (const SReportColumnState& column : view->GetCurrentLayout().columns) {
        if (column.itemIndex == SYNC_COLUMN_TITLE) {
            EXPECT_LT(ctrl->FromDIP(column.width), wideTitle - 20) << "stored " << column.width;
        }
    }
    wxWindow* channels = frame->GetPaneManager().GetPane("pane2040").window;
    ASSERT_TRUE(channels && channels->IsShownOnScreen());
    const wxRect channelsRect = channels->GetScreenRect();
    const wxPoint edge(channelsRect.GetRight() + 3, channelsRect.y + channelsRect.height / 2);
    const int paneWidth = ctrl->GetSize().x;
    DragMouse(edge, edge + wxPoint(300, 0));
    ASSERT_TRUE(PumpUntil([&] { return ctrl->GetSize().x < paneWidth - 200; }, 10000))
        << "pane " << paneWidth << " -> " << ctrl->GetSize().x;
    EXPECT_TRUE(PumpUntil([&] { return longLines() > wideLines; }, 10000))
        << wideLines << " lines at " << wideTitle << ", " << longLines() << " at " << title->GetWidth();
    PumpFor(300);
    SaveDrawnShot(frame, "sync-preview-narrow-pane.png");
    DragMouse(edge + wxPoint(300, 0), edge);
    ASSERT_TRUE(PumpUntil([&] { return ctrl->GetSize().x == paneWidth; }, 10000))
        << "pane " << paneWidth << " -> " << ctrl->GetSize().x;
    EXPECT_TRUE(PumpUntil([&] { return longLines() == wideLines; }, 10000))
        << wideLines << " lines at " << wideTitle << ", " << longLines() << " at " << title->GetWidth();

    // The title column's border dragged to the left: the long error takes more lines, the others keep
    // their heights.
    DragMouse(HeaderBorder(ctrl, title), HeaderBorder(ctrl, title) - wxPoint(100, 0));
    ASSERT_TRUE(PumpUntil([&] { return title->GetWidth() < wideTitle - 80; }, 10000))
        << "title " << wideTitle << " -> " << title->GetWidth();
    EXPECT_TRUE(PumpUntil([&] { return longLines() > wideLines; }, 10000))
        << wideLines << " lines at " << wideTitle << ", " << longLines() << " at " << title->GetWidth();
    EXPECT_EQ(height(0), ordinary);
    EXPECT_EQ(height(1), ordinary + blank + indent);
    EXPECT_EQ(height(3), ordinary + REPORT_PREVIEW_MAX_LINES * blank + indent);
    SaveDrawnShot(frame, "sync-preview-narrow-column.png");

    // Dragged back: the lines it had.
    DragMouse(HeaderBorder(ctrl, title), HeaderBorder(ctrl, title) + wxPoint(100, 0));
    ASSERT_TRUE(PumpUntil([&] { return title->GetWidth() > wideTitle - 10; }, 10000))
        << "title " << wideTitle << " -> " << title->GetWidth();
    EXPECT_TRUE(PumpUntil([&] { return longLines() == wideLines; }, 10000))
        << wideLines << " lines at " << wideTitle << ", " << longLines() << " at " << title->GetWidth();

    for (const auto& task : tasks)
        view->OnHint(HINT_SYNC_TASK_DELETING, task.get());
    program.Stop();
}
