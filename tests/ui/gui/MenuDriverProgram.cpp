// The program itself (its application object, its start-up, its signal handling and its end) with a
// driver that acts as a person once the window is up: it opens one menu with the simulated mouse and,
// once the menu shows, writes the menu's entries to a file. Then it waits for what the test does (a
// signal), or, as the tray's Exit or a key does while a menu is open, chooses File > Exit from inside
// the menu's loop.
//
//   QUILLET_DRIVE_MENU   which menu (see OpenMenu)
//   QUILLET_DRIVE_SHOWN  the file the entries go to, one a line, once the menu shows
//   QUILLET_DRIVE_EXIT   set: File > Exit once the menu shows
//   QUILLET_DRIVE_FEED   the channel whose item list "items" right-clicks
//
// "tray" wants a tray on the display: the window is closed to it, and its icon right-clicked.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/taskbar.h>
#include <wx/timer.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include "core/gui/QLTDoc.h"
#include "core/gui/QLTWinApp.h"
#include "support/MenuInput.h"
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
        GtkWidget* handle = bar ? bar->GetHandle() : nullptr;
        if (handle && !GTK_IS_TOOLBAR(handle))
            handle = gtk_bin_get_child(GTK_BIN(handle));
        if (m_menu == "toolbar" || m_menu == "dropdown") {
            if (!handle || !OnScreen(bar))
                NOT_YET;
            const int pos = bar->GetToolPos(m_menu == "toolbar" ? int(ID_ADD_CHANNEL) : int(ID_SEARCH));
            GtkWidget* item = GTK_WIDGET(gtk_toolbar_get_nth_item(GTK_TOOLBAR(handle), pos));
            if (!item || !gtk_widget_get_mapped(item))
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
                if (!wxTaskBarIcon::IsAvailable()) {
                    std::fprintf(stderr, "no tray on this display\n");
                    std::exit(3);
                }
                Frame()->Close();
                NOT_YET;
            }
            GtkWidget* icon = TrayIconWindow();
            GtkAllocation box;
            if (icon)
                gtk_widget_get_allocation(icon, &box);
            if (!icon || box.width <= 1)
                NOT_YET;
            at = quillet::test::ScreenMiddle(icon);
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
        // (Without a window manager a window is not maximised: it is given the screen's size.)
        if (!m_sized) {
            if (!Frame()->IsShownOnScreen())
                return;
            m_sized = true;
            Frame()->SetSize(wxGetClientDisplayRect());
            return;
        }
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
        m_done = true;
        {
            std::ofstream out(Env("QUILLET_DRIVE_SHOWN") + ".part");
            for (const std::string& label : labels)
                out << label << "\n";
        }
        std::rename((Env("QUILLET_DRIVE_SHOWN") + ".part").c_str(), Env("QUILLET_DRIVE_SHOWN").c_str());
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
    wxPoint m_at;
    int m_button = wxMOUSE_BTN_RIGHT;
};

wxIMPLEMENT_APP(CDrivenApp);
