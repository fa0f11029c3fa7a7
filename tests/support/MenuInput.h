// Menus under the simulated pointer, for window tests that run alone on their display: a right click
// on a point of the screen, the GTK menus shown, and the menu it opens seen from inside the menu's own
// loop, where an entry is clicked with the pointer as a person picks it, or the menu is closed with
// Esc; and an entry of a menu bar's or a button's menu chosen with two clicks.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include "support/GuiPump.h"

namespace quillet::test {

// Where a GTK widget is on the screen (its allocation, in screen pixels).
inline wxRect ScreenBox(GtkWidget* widget)
{
    GtkAllocation box;
    gtk_widget_get_allocation(widget, &box);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    if (!gtk_widget_get_has_window(widget)) {
        x += box.x;
        y += box.y;
    }
    return {x, y, box.width, box.height};
}

// The screen point of a GTK widget's middle.
inline wxPoint ScreenMiddle(GtkWidget* widget)
{
    const wxRect box = ScreenBox(widget);
    return {box.x + box.width / 2, box.y + box.height / 2};
}

// The GTK button of a tool bar's tool `id`.
inline GtkWidget* ToolBarButton(wxToolBar* bar, int id)
{
    GtkWidget* handle = bar->GetHandle(); // the event box around the GTK tool bar
    if (handle && !GTK_IS_TOOLBAR(handle))
        handle = gtk_bin_get_child(GTK_BIN(handle));
    GtkToolItem* item = handle ? gtk_toolbar_get_nth_item(GTK_TOOLBAR(handle), bar->GetToolPos(id)) : nullptr;
    return item ? GTK_WIDGET(item) : nullptr;
}

// The entries of the GTK menus shown now, whoever made them (the toolkit's own, or a GTK widget's
// own such as an entry's edit menu), as their labels without mnemonics; separators left out.
inline std::vector<std::string> ShownMenuLabels()
{
    std::vector<std::string> labels;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWidget* window = GTK_WIDGET(w->data);
        GtkWidget* menu = GTK_IS_BIN(window) ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
        if (!menu || !GTK_IS_MENU(menu) || !gtk_widget_get_mapped(window))
            continue;
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList* i = items; i; i = i->next) {
            if (!GTK_IS_MENU_ITEM(i->data) || GTK_IS_SEPARATOR_MENU_ITEM(i->data) || !gtk_widget_get_visible(GTK_WIDGET(i->data)))
                continue;
            const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
            std::string label = text ? text : "";
            label.erase(std::remove(label.begin(), label.end(), '_'), label.end());
            labels.push_back(label);
        }
        g_list_free(items);
    }
    g_list_free(windows);
    return labels;
}

// The title a person clicks to open the menu `title` of a menu bar; null when the bar has no such menu.
inline GtkWidget* MenuBarTitle(wxMenuBar* bar, const std::string& title)
{
    GtkWidget* shell = bar ? bar->GetHandle() : nullptr;
    if (shell && !GTK_IS_MENU_BAR(shell))
        shell = gtk_bin_get_child(GTK_BIN(shell));
    const int index = bar ? bar->FindMenu(wxString::FromUTF8(title)) : wxNOT_FOUND;
    if (!shell || !GTK_IS_MENU_BAR(shell) || index == wxNOT_FOUND)
        return nullptr;
    GList* titles = gtk_container_get_children(GTK_CONTAINER(shell));
    GList* at = g_list_nth(titles, static_cast<guint>(index));
    GtkWidget* widget = at ? GTK_WIDGET(at->data) : nullptr;
    g_list_free(titles);
    return widget;
}

// A click with the simulated mouse in the middle of a GTK widget on the screen.
inline void ClickWidget(GtkWidget* widget)
{
    wxUIActionSimulator input;
    input.MouseMove(ScreenMiddle(widget));
    PumpFor(100);
    input.MouseClick();
    PumpFor(100);
}

// A menu entry chosen with the simulated mouse as a person chooses it: a click on `opener` (a title in
// the menu bar, a button's arrow) shows the menu, and a click on the entry, once it shows, chooses it.
// True once the entry was clicked.
inline bool ChooseMenuEntry(GtkWidget* opener, wxMenuItem* entry)
{
    bool clicked = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!gtk_widget_get_mapped(entry->GetMenuItem())) {
            timer.StartOnce(50);
            return;
        }
        clicked = true;
        PumpFor(200);
        ClickWidget(entry->GetMenuItem());
    });
    timer.StartOnce(50);
    ClickWidget(opener);
    return PumpUntil([&] { return clicked; });
}

// A click of the right button at `screen`.
inline void RightClickAt(const wxPoint& screen)
{
    wxUIActionSimulator mouse;
    mouse.MouseMove(screen);
    PumpFor(200);
    mouse.MouseClick(wxMOUSE_BTN_RIGHT);
}

// The next popup menu the program shows: `look` sees it as it opens (its entries enabled or not as
// shown); then the entry whose label is `choose` (mnemonics left out) is clicked with the pointer, or,
// with an empty label or an entry that is not there, the menu is closed with Esc.
class NextPopupMenu {
public:
    explicit NextPopupMenu(std::string choose, std::function<void(wxMenu&)> look = {})
        : m_choose(std::move(choose)), m_look(std::move(look))
    {
        wxTheApp->Bind(wxEVT_MENU_OPEN, &NextPopupMenu::OnOpen, this);
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Act(); });
    }
    ~NextPopupMenu()
    {
        m_timer.Stop();
        wxTheApp->Unbind(wxEVT_MENU_OPEN, &NextPopupMenu::OnOpen, this);
    }
    NextPopupMenu(const NextPopupMenu&) = delete;
    NextPopupMenu& operator=(const NextPopupMenu&) = delete;

    bool Shown() const { return m_shown; }
    // The entry is clicked only once `ready` holds (a person who waits for something to happen with
    // the menu open), or once `ms` (scaled) have passed since the menu opened.
    void ChooseWhen(std::function<bool()> ready, int ms = 20000)
    {
        m_ready = std::move(ready);
        m_readyMs = ms;
    }
    // The entry was clicked, or Esc pressed.
    bool Done() const { return m_done; }
    // Whether the chosen entry was there and enabled when the menu opened.
    bool ChosenWasEnabled() const { return m_chosenEnabled; }

private:
    void OnOpen(wxMenuEvent& event)
    {
        event.Skip();
        wxMenu* menu = event.GetMenu();
        if (m_menu || !menu || !menu->m_popupShown)
            return; // a menu of the menu bar, or the same menu seen a second time
        m_menu = menu;
        m_shown = true;
        if (m_look)
            m_look(*menu);
        const int id = m_choose.empty() ? wxNOT_FOUND : menu->FindItem(wxString::FromUTF8(m_choose));
        m_item = id == wxNOT_FOUND ? nullptr : menu->FindItem(id);
        m_chosenEnabled = m_item && m_item->IsEnabled();
        m_readyEnd = wxGetLocalTimeMillis() + ScaledMs(m_readyMs);
        m_timer.StartOnce(100);
    }
    // From inside the menu's loop, once it is drawn.
    void Act()
    {
        if (m_ready && !m_ready() && wxGetLocalTimeMillis() < m_readyEnd) {
            m_timer.StartOnce(50);
            return;
        }
        wxUIActionSimulator input;
        if (!m_chosenEnabled) {
            input.Char(WXK_ESCAPE);
            m_done = true;
            return;
        }
        GtkWidget* widget = m_item->GetMenuItem();
        GtkAllocation area;
        gtk_widget_get_allocation(widget, &area);
        GdkWindow* window = gtk_widget_get_window(widget);
        if (!gtk_widget_get_mapped(widget) || !window || area.width <= 1 || area.height <= 1) {
            m_timer.StartOnce(50);
            return;
        }
        if (!m_pointed) {
            // Onto the entry first, then the click once the menu has seen the pointer there.
            int x = 0, y = 0;
            gdk_window_get_origin(window, &x, &y);
            input.MouseMove(x + area.x + std::min(area.width / 2, 40), y + area.y + area.height / 2);
            m_pointed = true;
            m_timer.StartOnce(200);
            return;
        }
        input.MouseClick();
        m_done = true;
    }

    std::string m_choose;
    std::function<void(wxMenu&)> m_look;
    std::function<bool()> m_ready;
    int m_readyMs = 0;
    wxLongLong m_readyEnd;
    wxTimer m_timer;
    wxMenu* m_menu = nullptr;
    wxMenuItem* m_item = nullptr;
    bool m_shown = false;
    bool m_pointed = false;
    bool m_done = false;
    bool m_chosenEnabled = false;
};

} // namespace quillet::test
