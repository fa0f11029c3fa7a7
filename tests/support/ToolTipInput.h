// Tool tips under the simulated pointer, for window tests that run alone on their display: the text of
// the GTK tool tip the screen shows now, and the pointer rested on a point until a tip shows there.
#pragma once

#include <string>

#include <gtk/gtk.h>
#include <wx/uiaction.h>

#include "support/GuiPump.h"

namespace quillet::test {

// The text of the first label in `widget` or under it ("" when there is none).
inline std::string LabelTextUnder(GtkWidget* widget)
{
    if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget))
        return gtk_label_get_text(GTK_LABEL(widget));
    std::string text;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c && text.empty(); c = c->next)
            text = LabelTextUnder(GTK_WIDGET(c->data));
        g_list_free(children);
    }
    return text;
}

// The text of the tool tip shown on the screen now, or "" when none is.
inline std::string ShownToolTip()
{
    std::string text;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && text.empty(); w = w->next) {
        GtkWidget* window = GTK_WIDGET(w->data);
        if (gtk_widget_get_mapped(window) && std::string(G_OBJECT_TYPE_NAME(window)) == "GtkTooltipWindow")
            text = LabelTextUnder(window);
    }
    g_list_free(windows);
    return text;
}

// Moves the pointer in from beside `screen` and rests it there as a person does to read a tip: the
// text of the tip that shows (once it has stayed up a moment), or "" when none shows within `ms`.
inline std::string RestPointerAt(const wxPoint& screen, int ms = 5000)
{
    wxUIActionSimulator mouse;
    mouse.MouseMove(screen + wxPoint(-6, 0));
    PumpFor(100);
    mouse.MouseMove(screen);
    if (!PumpUntil([] { return !ShownToolTip().empty(); }, ms))
        return {};
    PumpFor(300);
    return ShownToolTip();
}

} // namespace quillet::test
