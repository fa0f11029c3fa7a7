// The program itself (its application object, its start-up, its signal handling and its end) with a
// driver that acts as a person once the window is up: it opens one menu with the simulated mouse and,
// once the menu shows, writes the menu's entries to a file. Then it waits for what the test does (a
// signal), or, as the tray's Exit or a key does while a menu is open, chooses File > Exit from inside
// the menu's loop.
//
//   QUILLET_DRIVE_MENU   which menu (see Target), or one of the other steps below
//   QUILLET_DRIVE_SHOWN  the file the entries go to, one a line, once the menu shows
//   QUILLET_DRIVE_EXIT   set: File > Exit once the menu shows
//   QUILLET_DRIVE_FEED   the channel whose item list "items" right-clicks
//
// "tray" wants a tray on the display: the window is closed to it, and its icon right-clicked.
//
// The other steps, for the program's end and its tray, each ending with a line or more in the
// QUILLET_DRIVE_SHOWN file:
//   make-library  the channel QUILLET_DRIVE_FEED subscribed and its first item's file downloaded (for
//                 "drag" at a next start)
//   drag          that item's file dragged with the mouse, its button held: the drag's loop runs on
//                 (its entries: "dragging")
//   stall-close   a view of the document whose close takes until the program is killed; it writes
//                 the file QUILLET_DRIVE_CLOSING as its close begins
//   to-tray       the window closed to the tray (wants a tray)
//   tray-dialog   the window closed to the tray, brought back with a click on the icon, Add Channel
//                 opened with a click on the tool bar, then the tray icon right-clicked: the entries
//                 of the tray's menu, then a line "Exit X Y", the screen point of its Exit (wants a
//                 tray)
//   dialog        the dialog QUILLET_DRIVE_DIALOG ("add-channel", opened with a click on the tool bar, or
//                 "options", with the command of Tools > Options...) opened, once the window was closed
//                 to the tray and brought back with a click on the icon when QUILLET_DRIVE_VIA_TRAY is
//                 set (wants a tray). Once the dialog shows and has kept its place and size for half a
//                 second, how it looks (support/DialogInput.h's DialogLook, as lines)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/menu.h>
#include <wx/taskbar.h>
#include <wx/timer.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include "core/QLTDatabase.h"
#include "core/gui/QLTDoc.h"
#include "core/gui/QLTWinApp.h"
#include "support/DialogInput.h"
#include "support/LibraryFiles.h"
#include "support/MenuInput.h"
#include "support/SqlExec.h"
#include "ui/gui/dialogs/ModalLoops.h"
#include "ui/gui/frame/QLTView.h"
#include "ui/gui/frame/MainFrame.h"
#include "ui/gui/frame/SearchCtrl.h"
#include "ui/gui/lists/XTPReportViewEx.h"
#include "ui/gui/tree/ChannelTreeModel.h"
#include "ui/gui/tree/FeedTreeView.h"
#include "ui/gui/tree/ShortcutBarView.h"
#include "ui/tree/ChannelOutline.h"

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The middle of a GTK widget on the screen (ScreenMiddle), or a point `fromRight` pixels left of its
// right edge.
wxPoint NearRightEdge(GtkWidget* widget, int fromRight)
{
    GtkAllocation box;
    gtk_widget_get_allocation(widget, &box);
    const wxPoint middle = quillet::test::ScreenMiddle(widget);
    return {middle.x + box.width / 2 - fromRight, middle.y};
}

// The item of the channel (tests/support/FeedFixture.h's, named "Loopback") whose file is dragged.
const char* const DRAGGED_GUID = "Loopback-item-0";
const char* const DRAGGED_URL = "http://media.example.org/Loopback/0.mp3";

// The entries written to QUILLET_DRIVE_SHOWN at once (through a file renamed into place).
void WriteShown(const std::vector<std::string>& lines)
{
    {
        std::ofstream out(Env("QUILLET_DRIVE_SHOWN") + ".part");
        for (const std::string& line : lines)
            out << line << "\n";
    }
    std::rename((Env("QUILLET_DRIVE_SHOWN") + ".part").c_str(), Env("QUILLET_DRIVE_SHOWN").c_str());
}

// A view of the document whose close takes until the process is killed: a step of the program's end
// that runs long (as a close that waits on a disk or a peer does).
class CStallingView : public CQLTView {
public:
    wxWindow* CreateViewWindow(wxWindow* parent) override { return new wxPanel(parent); }
    void OnClosingDocument() override
    {
        std::ofstream(Env("QUILLET_DRIVE_CLOSING")) << "closing";
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
};

// The shown menu entry labelled `label`, or null.
GtkWidget* ShownMenuItem(const std::string& label)
{
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && !found; w = w->next) {
        GtkWidget* menu = GTK_IS_BIN(w->data) ? gtk_bin_get_child(GTK_BIN(w->data)) : nullptr;
        if (!menu || !GTK_IS_MENU(menu) || !gtk_widget_get_mapped(GTK_WIDGET(w->data)))
            continue;
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList* i = items; i && !found; i = i->next) {
            if (!GTK_IS_MENU_ITEM(i->data) || !gtk_widget_get_mapped(GTK_WIDGET(i->data)))
                continue;
            const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
            std::string shown = text ? text : "";
            shown.erase(std::remove(shown.begin(), shown.end(), '_'), shown.end());
            if (shown == label)
                found = GTK_WIDGET(i->data);
        }
        g_list_free(items);
    }
    g_list_free(windows);
    return found;
}

} // namespace

// The program as it starts, with the driver's steps on its timer.
class CDrivenApp : public CQLTWinApp {
public:
    bool OnInit() override
    {
        if (!CQLTWinApp::OnInit())
            return false;
        m_menu = Env("QUILLET_DRIVE_MENU");
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
        m_timer.Start(50);
        return true;
    }
    int OnExit() override
    {
        m_timer.Stop();
        return CQLTWinApp::OnExit();
    }

private:
    CMainFrame* Frame() const { return CMainFrame::Get(); }
    CShortcutBarView* Bar() const
    {
        return Frame() ? dynamic_cast<CShortcutBarView*>(Frame()->GetPaneView(PANE_ID_CHANNELS)) : nullptr;
    }
    CXTPReportViewEx* List(int paneId) const
    {
        return Frame() ? dynamic_cast<CXTPReportViewEx*>(Frame()->GetPaneView(paneId)) : nullptr;
    }
    // A point inside the list's rows, below its header (the list may be empty).
    static wxPoint InsideList(CXTPReportViewEx* view)
    {
        wxWindow* ctrl = view->GetReportCtrl();
        const wxSize size = ctrl->GetClientSize();
        return ctrl->ClientToScreen(wxPoint(size.x / 2, std::min(size.y - 5, std::max(size.y / 2, 40))));
    }
    static bool OnScreen(wxWindow* window) { return window && window->IsShownOnScreen(); }
    // The tray icon's own window, once the tray shows it.
    static GtkWidget* TrayIconWindow()
    {
        GtkWidget* found = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next)
            if (std::string(G_OBJECT_TYPE_NAME(w->data)) == "GtkTrayIcon" && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
                found = GTK_WIDGET(w->data);
        g_list_free(windows);
        return found;
    }

    // The tool bar's button of the command `id`, once it is on the screen; else null.
    GtkWidget* ToolItem(int id) const
    {
        wxToolBar* bar = Frame()->GetToolBar();
        GtkWidget* item = bar && OnScreen(bar) ? quillet::test::ToolBarButton(bar, id) : nullptr;
        return item && gtk_widget_get_mapped(item) ? item : nullptr;
    }
    // The tray icon's middle on the screen, once the tray shows it.
    static bool TrayIconPoint(wxPoint& at)
    {
        GtkWidget* icon = TrayIconWindow();
        GtkAllocation box;
        if (icon)
            gtk_widget_get_allocation(icon, &box);
        if (!icon || box.width <= 1)
            return false;
        at = quillet::test::ScreenMiddle(icon);
        return true;
    }
    static void Fail(const std::string& why)
    {
        std::fprintf(stderr, "%s\n", why.c_str());
        std::exit(3);
    }
    // The window goes to the tray, as its close box sends it there.
    void CloseToTray()
    {
        if (!wxTaskBarIcon::IsAvailable())
            Fail("no tray on this display");
        Frame()->Close();
    }

    // The steps other than opening a menu (see the top of the file); false for a menu. Each call is
    // one tick: a step that waits for the program returns and looks again at the next.
    bool OtherStep()
    {
        CQLTDoc* doc = CQLTDoc::GetActive();
        if (m_menu == "make-library") {
            // The channel subscribed; once its first item is stored, that item's file downloaded.
            CFeedTreeView* tree = Bar() ? Bar()->GetFeedTree() : nullptr;
            if (!tree)
                return true;
            const std::string feed = Env("QUILLET_DRIVE_FEED");
            if (!m_added) {
                m_added = true;
                tree->AddChannel(feed);
                return true;
            }
            if (quillet::test::QueryValue<int32_t>(GetThreadDatabase(), "SELECT COUNT(*) FROM Enclosure WHERE ItemGUID = ?",
                                                   0, std::string(DRAGGED_GUID)) == 0)
                return true;
            quillet::test::AddEnclosureFile(*doc, DRAGGED_URL, DRAGGED_GUID);
            Finish({"made"});
            return true;
        }
        if (m_menu == "stall-close") {
            if (!CQLTView::Attach(new CStallingView, doc, Frame()->GetPaneHost(PANE_ID_CHANNELS)))
                Fail("the stalling view could not be attached");
            Finish({"ready"});
            return true;
        }
        if (m_menu == "drag") {
            Drag();
            return true;
        }
        if (m_menu == "to-tray") {
            wxPoint icon;
            if (Frame()->IsShown())
                CloseToTray();
            else if (TrayIconPoint(icon))
                Finish({"in the tray"});
            return true;
        }
        if (m_menu == "tray-dialog") {
            TrayDialog();
            return true;
        }
        if (m_menu == "dialog") {
            OpenDialog();
            return true;
        }
        return false;
    }

    // The dialog that runs its loop now, once it shows.
    static wxDialog* ShownModalDialog()
    {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(window);
            GdkWindow* gdk = dialog && dialog->IsModal() ? gtk_widget_get_window(dialog->GetHandle()) : nullptr;
            if (gdk && gdk_window_is_viewable(gdk))
                return dialog;
        }
        return nullptr;
    }
    // Opens the dialog of the "dialog" step (after the tray when asked) and tells of it once it
    // stays as it is.
    void OpenDialog()
    {
        ++m_ticksInStep;
        if (m_ticksInStep == 1200)
            Fail("the dialog: no progress at step " + std::to_string(m_step) + StateText());
        const std::string which = Env("QUILLET_DRIVE_DIALOG");
        wxPoint at;
        switch (m_step) {
        case 0: // to the tray, when asked
            if (Env("QUILLET_DRIVE_VIA_TRAY").empty()) {
                m_step = 2;
                m_ticksInStep = 0;
            } else if (Frame()->IsShown()) {
                CloseToTray();
            } else if (TrayIconPoint(at)) {
                PointAt(at);
            }
            break;
        case 1: // back with a click on the icon
            ClickAfterRest(wxMOUSE_BTN_LEFT);
            break;
        case 2: // the dialog, once the window is on the screen
            if (!gtk_widget_get_mapped(Frame()->GetHandle()))
                break;
            if (which == "options") {
                wxQueueEvent(Frame(), new wxCommandEvent(wxEVT_MENU, ID_OPTIONS));
                m_step = 4;
                m_ticksInStep = 0;
            } else if (const std::optional<wxPoint> tool = AddChannelTool()) {
                PointAt(*tool);
            }
            break;
        case 3:
            ClickAfterRest(wxMOUSE_BTN_LEFT, [this] { return AddChannelTool(); });
            break;
        case 4: { // the dialog's loop runs the ticks from here on
            wxDialog* dialog = ShownModalDialog();
            if (!dialog)
                break;
            const std::vector<std::string> lines = quillet::test::DialogLook::Of(dialog).Lines();
            if (lines != m_dialogLines) {
                m_dialogLines = lines;
                m_ticksSinceMove = 0;
            } else if (++m_ticksSinceMove == 10) {
                Finish(lines);
            }
            break;
        }
        }
    }

    // Drags the file of the item that "make-library" downloaded, as the item list's drag does (the
    // document's drag of an item's files): from a press of the mouse on a window of the driver's own,
    // the pointer then moved away with its button held, a step a tick; the drag's loop then runs the
    // ticks.
    void Drag()
    {
        ++m_ticksInStep;
        if (m_step == 0) {
            auto* frame = new wxFrame(Frame(), wxID_ANY, "drag source", wxPoint(300, 300), wxSize(300, 200),
                                      wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT);
            m_dragSource = new wxPanel(frame);
            m_dragSource->Bind(wxEVT_LEFT_DOWN, [](wxMouseEvent&) {
                if (CQLTDoc* doc = CQLTDoc::GetActive())
                    doc->BeginDragFeedItemFiles(Env("QUILLET_DRIVE_FEED"), DRAGGED_GUID);
            });
            frame->Show();
            frame->Raise();
            NextStep();
        } else if (m_step == 1) {
            if (!OnScreen(m_dragSource))
                return;
            m_at = m_dragSource->ClientToScreen(wxPoint(150, 100));
            PointAt(m_at);
        } else if (m_step == 2 && m_ticksInStep >= 4) {
            wxUIActionSimulator().MouseDown();
            NextStep();
        } else if (m_step == 3) {
            if (InDragLoop()) {
                Finish({"dragging"});
                return;
            }
            if (m_ticksInStep > 40)
                Fail("the press and the moves started no drag");
            if (m_ticksInStep <= 12)
                wxUIActionSimulator().MouseMove(m_at + wxSize(25 * m_ticksInStep, 8 * m_ticksInStep));
        }
    }
    // True inside a loop that runs in a step of the main loop and is no dialog's: here, the drag's.
    static bool InDragLoop() { return CModalLoops::InNestedLoop() && CModalLoops::Depth() == 0; }

    // Closes the window to the tray, brings it back with a click on the icon, opens Add Channel with a
    // click on the tool bar and, with the dialog open, right-clicks the tray icon.
    void TrayDialog()
    {
        ++m_ticksInStep;
        if (m_ticksInStep == 1200)
            Fail("the tray and the dialog: no progress at step " + std::to_string(m_step) + StateText());
        wxPoint at;
        switch (m_step) {
        case 0: // to the tray
            if (Frame()->IsShown())
                CloseToTray();
            else if (TrayIconPoint(at))
                PointAt(at);
            break;
        case 1: // back with a click on the icon
            ClickAfterRest(wxMOUSE_BTN_LEFT);
            break;
        case 2: // Add Channel, once the window is back
            if (const std::optional<wxPoint> tool = AddChannelTool())
                PointAt(*tool);
            break;
        case 3:
            ClickAfterRest(wxMOUSE_BTN_LEFT, [this] { return AddChannelTool(); });
            break;
        case 4: // the dialog runs its loop, which runs the ticks from here on
            if (CModalLoops::Depth() > 0 && TrayIconPoint(at) && m_ticksInStep >= 10)
                PointAt(at);
            break;
        case 5:
            ClickAfterRest(wxMOUSE_BTN_RIGHT);
            break;
        case 6: // the tray's menu over the dialog
            if (GtkWidget* exit = ShownMenuItem("Exit")) {
                GtkAllocation box;
                gtk_widget_get_allocation(exit, &box);
                if (box.width <= 1)
                    break;
                std::vector<std::string> lines = quillet::test::ShownMenuLabels();
                const wxPoint middle = quillet::test::ScreenMiddle(exit);
                lines.push_back("Exit " + std::to_string(middle.x) + " " + std::to_string(middle.y));
                Finish(lines);
            }
            break;
        }
    }
    // The click, once the pointer has rested a few ticks where PointAt put it. With `target`, the
    // place is looked up again first: where it has moved since (a window manager that frames a window
    // just shown moves it by its frame's title), the pointer goes there and rests again.
    void ClickAfterRest(int button, const std::function<std::optional<wxPoint>()>& target = {})
    {
        if (m_ticksInStep < 4)
            return;
        if (target) {
            const std::optional<wxPoint> now = target();
            if (!now)
                return;
            if (*now != m_pointedAt) {
                wxUIActionSimulator().MouseMove(*now);
                m_pointedAt = *now;
                m_ticksInStep = 0;
                return;
            }
        }
        wxUIActionSimulator().MouseClick(button);
        NextStep();
    }
    // The middle of the tool bar's Add Channel, once it is on the screen.
    std::optional<wxPoint> AddChannelTool() const
    {
        GtkWidget* item = OnScreen(Frame()) ? ToolItem(ID_ADD_CHANNEL) : nullptr;
        return item ? std::optional<wxPoint>(quillet::test::ScreenMiddle(item)) : std::nullopt;
    }
    void PointAt(const wxPoint& at)
    {
        wxUIActionSimulator().MouseMove(at);
        m_pointedAt = at;
        NextStep();
    }
    // For a step's failure: where the pointer was sent last and where it is, the window and the
    // tool bar's Add Channel on the screen, the dialogs' loops that run, and the tray icon.
    std::string StateText() const
    {
        auto text = [](const wxRect& r) {
            return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
                   std::to_string(r.height);
        };
        GtkWidget* frame = Frame()->GetHandle();
        GdkWindow* gdk = gtk_widget_get_window(frame);
        GtkWidget* add = Frame()->GetToolBar() ? quillet::test::ToolBarButton(Frame()->GetToolBar(), ID_ADD_CHANNEL)
                                               : nullptr;
        wxPoint icon;
        const wxPoint pointer = wxGetMousePosition();
        return "; the pointer sent to " + std::to_string(m_pointedAt.x) + "," + std::to_string(m_pointedAt.y) +
               ", now at " + std::to_string(pointer.x) + "," + std::to_string(pointer.y) + "; the window " +
               (gtk_widget_get_mapped(frame) ? "mapped" : "not mapped") + " at " +
               (gdk ? text(quillet::test::ScreenBox(frame)) : std::string("-")) + ", state " +
               std::to_string(gdk ? int(gdk_window_get_state(gdk)) : -1) + "; Add Channel at " +
               (add && gtk_widget_get_mapped(add) ? text(quillet::test::ScreenBox(add)) : std::string("-")) +
               "; dialogs' loops " + std::to_string(CModalLoops::Depth()) + "; the tray icon " +
               (TrayIconPoint(icon) ? "at " + std::to_string(icon.x) + "," + std::to_string(icon.y) : "not shown");
    }
    void NextStep()
    {
        ++m_step;
        m_ticksInStep = 0;
    }
    void Finish(const std::vector<std::string>& lines)
    {
        m_done = true;
        WriteShown(lines);
    }

    // Where the pointer goes and which button it clicks, once the menu's window is ready; false while
    // it is not ready yet (each call may take a step towards it), with the line it waits at.
    bool Target(wxPoint& at, int& button)
    {
#define NOT_YET                                                                                                        \
    do {                                                                                                               \
        m_waitingAt = __LINE__;                                                                                        \
        return false;                                                                                                  \
    } while (0)
        button = wxMOUSE_BTN_RIGHT;
        if (m_menu == "tree") {
            CFeedTreeView* tree = Bar() ? Bar()->GetFeedTree() : nullptr;
            if (!tree || !OnScreen(tree->Control()))
                NOT_YET;
            const wxRect rect = tree->Control()->GetItemRect(CChannelTreeModel::ToItem(tree->Outline()->ChannelsItem()),
                                                            tree->Control()->GetColumn(0));
            if (rect.height <= 0)
                NOT_YET;
            at = tree->Control()->ClientToScreen(wxPoint(rect.x + std::min(rect.width / 2, 40), rect.y + rect.height / 2));
            return true;
        }
        if (m_menu == "items") {
            CFeedTreeView* tree = Bar() ? Bar()->GetFeedTree() : nullptr;
            if (!tree)
                NOT_YET;
            const std::string feed = Env("QUILLET_DRIVE_FEED");
            auto items = tree->Outline()->ItemsOf(feed);
            if (items.empty() && !m_added) { // subscribed by an earlier run, or now
                m_added = true;
                tree->AddChannel(feed);
                NOT_YET;
            }
            if (items.size() != 1)
                NOT_YET;
            if (tree->GetSelection() != items[0]) {
                tree->SelectAsUser(items[0]);
                NOT_YET;
            }
            CXTPReportViewEx* list = List(PANE_ID_CONTENT);
            if (!list || !OnScreen(list->GetReportCtrl()))
                NOT_YET;
            const std::vector<CReportRecord*> rows = list->GetRowsInOrder();
            CReportRecord* row = nullptr;
            for (CReportRecord* r : rows)
                if (r && !row)
                    row = r;
            if (!row)
                NOT_YET;
            CXTPReportControlEx* ctrl = list->GetReportCtrl();
            const wxRect rect = ctrl->GetItemRect(list->ItemOfRecord(row), ctrl->GetColumn(0));
            if (rect.height <= 0)
                NOT_YET;
            at = ctrl->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
            return true;
        }
        if (m_menu == "library" || m_menu == "header") {
            CXTPReportViewEx* list = List(PANE_ID_CONTENT);
            if (!list || !OnScreen(list->GetReportCtrl()))
                NOT_YET;
            if (m_menu == "library") {
                at = InsideList(list);
                return true;
            }
            CXTPReportControlEx* ctrl = list->GetReportCtrl();
            GtkWidget* header = gtk_tree_view_column_get_button(GTK_TREE_VIEW_COLUMN(ctrl->GetColumn(0)->GetGtkHandle()));
            if (!header || !gtk_widget_get_mapped(header))
                NOT_YET;
            at = quillet::test::ScreenMiddle(header);
            return true;
        }
        if (m_menu == "transfers" || m_menu == "sync") {
            const int pane = m_menu == "transfers" ? PANE_ID_TRANSFERS : PANE_ID_SYNC;
            if (!Frame()->GetPaneManager().GetPane(wxString::Format("pane%d", pane)).IsShown()) {
                wxCommandEvent toggle(wxEVT_MENU, m_menu == "transfers" ? int(ID_VIEW_TRANSFERS) : int(ID_VIEW_SYNC));
                Frame()->GetEventHandler()->ProcessEvent(toggle);
                NOT_YET;
            }
            CXTPReportViewEx* list = List(pane);
            if (!list || !OnScreen(list->GetReportCtrl()))
                NOT_YET;
            at = InsideList(list);
            return true;
        }
        if (m_menu == "search" || m_menu == "tags") {
            const int id = m_menu == "search" ? ID_SHORTCUT_SEARCH : ID_SHORTCUT_TAGS;
            if (!Bar())
                NOT_YET;
            if (Bar()->GetSelectedItem() != id) {
                Bar()->SelectItem(id);
                NOT_YET;
            }
            auto* list = dynamic_cast<CXTPReportViewEx*>(Bar()->GetItemView(id));
            if (!list || !OnScreen(list->GetReportCtrl()))
                NOT_YET;
            at = InsideList(list);
            return true;
        }
        wxToolBar* bar = Frame()->GetToolBar();
        if (m_menu == "toolbar" || m_menu == "dropdown") {
            GtkWidget* item = ToolItem(m_menu == "toolbar" ? int(ID_ADD_CHANNEL) : int(ID_SEARCH));
            if (!item)
                NOT_YET;
            if (m_menu == "toolbar") {
                at = quillet::test::ScreenMiddle(item);
            } else {
                // The drop-down arrow at the button's right end.
                at = NearRightEdge(item, 6);
                button = wxMOUSE_BTN_LEFT;
            }
            return true;
        }
        if (m_menu == "searchbox") {
            auto* box = bar ? dynamic_cast<CSearchCtrl*>(bar->FindControl(ID_SEARCH_BOX)) : nullptr;
            GtkWidget* entry = box ? gtk_bin_get_child(GTK_BIN(box->GetHandle())) : nullptr;
            if (!entry || !gtk_widget_get_mapped(entry))
                NOT_YET;
            at = quillet::test::ScreenMiddle(entry);
            return true;
        }
        if (m_menu == "menubar") {
            wxMenuBar* menus = Frame()->GetMenuBar();
            GtkWidget* shell = menus ? menus->GetHandle() : nullptr;
            if (shell && !GTK_IS_MENU_BAR(shell))
                shell = gtk_bin_get_child(GTK_BIN(shell));
            if (!shell || !GTK_IS_MENU_BAR(shell))
                NOT_YET;
            GList* items = gtk_container_get_children(GTK_CONTAINER(shell));
            GtkWidget* file = items ? GTK_WIDGET(items->data) : nullptr;
            g_list_free(items);
            if (!file || !gtk_widget_get_mapped(file))
                NOT_YET;
            at = quillet::test::ScreenMiddle(file);
            button = wxMOUSE_BTN_LEFT;
            return true;
        }
        if (m_menu == "tray") {
            // Closed, the window goes to the tray (it goes on there), as its close box does.
            if (Frame()->IsShown()) {
                CloseToTray();
                NOT_YET;
            }
            if (!TrayIconPoint(at))
                NOT_YET;
            return true;
        }
        NOT_YET;
#undef NOT_YET
    }

    void Tick()
    {
        if (m_done || !Frame() || !CQLTDoc::GetActive() || !CQLTDoc::GetActive()->IsStartupDone())
            return;
        // The window as wide as the screen, as after a first start: every tool on the bar shows.
        // (Without a window manager a window is not maximised: it is given the screen's size.) A
        // maximised window is left so, and so is the window of the "dialog" step (as it was kept).
        if (!m_sized) {
            if (!Frame()->IsShownOnScreen())
                return;
            m_sized = true;
            if (Frame()->IsMaximized() || m_menu == "dialog")
                return;
            wxRect area = wxGetClientDisplayRect();
            if (m_menu == "tray-dialog") { // the tray's strip at the top stays in view
                area.y += 40;
                area.height -= 40;
            }
            Frame()->SetSize(area);
            return;
        }
        if (OtherStep())
            return;
        // The pointer moves first and rests a moment; the click follows on a later tick.
        if (!m_moved) {
            if (!Target(m_at, m_button)) {
                if (++m_ticksWaiting == 1200) { // a minute: the menu's window never came
                    std::fprintf(stderr, "no place to open the %s menu: waited at line %d of %s\n", m_menu.c_str(),
                                 m_waitingAt, __FILE__);
                    std::exit(3);
                }
                return;
            }
            wxUIActionSimulator().MouseMove(m_at);
            m_moved = true;
            m_ticksSinceMove = 0;
            return;
        }
        if (!m_clicked) {
            if (++m_ticksSinceMove < 4)
                return;
            // The window may still have been laying itself out: the place is looked up again, and
            // the pointer rests there before the click.
            wxPoint at;
            if (!Target(at, m_button) || at != m_at) {
                m_moved = false;
                return;
            }
            wxUIActionSimulator().MouseClick(m_button);
            m_clicked = true;
            return;
        }
        // From here on the ticks come from inside the menu's loop, where it has one.
        const std::vector<std::string> labels = quillet::test::ShownMenuLabels();
        if (labels.empty())
            return;
        Finish(labels);
        if (!Env("QUILLET_DRIVE_EXIT").empty())
            wxQueueEvent(Frame(), new wxCommandEvent(wxEVT_MENU, ID_APP_EXIT_QLT));
    }

    std::string m_menu;
    wxTimer m_timer;
    bool m_sized = false;
    bool m_added = false;
    bool m_moved = false;
    bool m_clicked = false;
    bool m_done = false;
    int m_ticksSinceMove = 0;
    int m_ticksWaiting = 0;
    int m_waitingAt = 0;
    wxPanel* m_dragSource = nullptr;
    std::vector<std::string> m_dialogLines; // the "dialog" step's last look at the dialog
    int m_step = 0; // of OtherStep's steps
    int m_ticksInStep = 0;
    wxPoint m_at;
    wxPoint m_pointedAt; // where PointAt sent the pointer last
    int m_button = wxMOUSE_BTN_RIGHT;
};

wxIMPLEMENT_APP(CDrivenApp);
