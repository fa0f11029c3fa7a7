#include "ui/gui/frame/WindowLook.h"

#include <cstdio>

#include <wx/aui/auibook.h>
#include <wx/aui/dockart.h>
#include <wx/aui/framemanager.h>
#include <wx/aui/tabart.h>
#include <wx/notebook.h>
#include <wx/settings.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include "core/QLTApp.h"
#include "core/StyleSheet.h"

namespace {

SLookColour FromColour(const wxColour& colour)
{
    return {colour.Red(), colour.Green(), colour.Blue()};
}

std::string CssColour(const SLookColour& colour)
{
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
    return text;
}

} // namespace

SStyleCodes StyleCodesOf(const CXMLDoc* styleSheet)
{
    if (!styleSheet)
        return {STYLE_THEME_AUTO, STYLE_COMMANDBARS_OFFICE2003, STYLE_TABCOLOR_OFFICE2003};
    return {GetStyleTheme(*styleSheet), GetStyleCommandBarsStyle(*styleSheet), GetStyleTabColorStyle(*styleSheet)};
}

SStyleCodes CurrentStyleCodes()
{
    CQLTApp* app = GetQLTApp();
    return StyleCodesOf(app ? app->GetStyleSheet() : nullptr);
}

SDesktopColours CurrentDesktopColours()
{
    return {FromColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)),
            FromColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)),
            FromColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)),
            FromColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)),
            FromColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT))};
}

wxColour ToColour(const SLookColour& colour)
{
    return wxColour(colour.r, colour.g, colour.b);
}

void ApplyBarLook(wxWindow* bar, const SBarLook& look)
{
    if (!bar || look.paint == BarPaint::Desktop)
        return;
#ifdef __WXGTK__
    // The bar's own style: its background as one colour or as a gradient from top to bottom.
    GtkWidget* widget = bar->GetHandle();
    if (widget && GTK_IS_BIN(widget) && !GTK_IS_TOOLBAR(widget) && !GTK_IS_MENU_BAR(widget))
        if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget)))
            widget = child;
    if (!widget)
        return;
    std::string css = "* { background-color: " + CssColour(look.top) + "; ";
    if (look.paint == BarPaint::Gradient)
        css += "background-image: linear-gradient(to bottom, " + CssColour(look.top) + ", " + CssColour(look.bottom) + "); ";
    else
        css += "background-image: none; ";
    css += "}";
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
#else
    bar->SetBackgroundColour(ToColour(look.top));
#endif
    bar->Refresh();
}

void ApplyPaneLook(wxAuiManager& panes, const SPaneLook& look)
{
    wxAuiDockArt* art = panes.GetArtProvider();
    if (look.desktop || !art)
        return;
    art->SetMetric(wxAUI_DOCKART_GRADIENT_TYPE, look.gradient ? wxAUI_GRADIENT_VERTICAL : wxAUI_GRADIENT_NONE);
    art->SetColour(wxAUI_DOCKART_BACKGROUND_COLOUR, ToColour(look.background));
    art->SetColour(wxAUI_DOCKART_SASH_COLOUR, ToColour(look.sash));
    art->SetColour(wxAUI_DOCKART_BORDER_COLOUR, ToColour(look.border));
    art->SetColour(wxAUI_DOCKART_GRIPPER_COLOUR, ToColour(look.border));
    art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_COLOUR, ToColour(look.activeCaption));
    art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_GRADIENT_COLOUR, ToColour(look.activeCaptionGradient));
    art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_TEXT_COLOUR, ToColour(look.activeCaptionText));
    art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_COLOUR, ToColour(look.inactiveCaption));
    art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_GRADIENT_COLOUR, ToColour(look.inactiveCaptionGradient));
    art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_TEXT_COLOUR, ToColour(look.inactiveCaptionText));
}

wxBookCtrlBase* CreateTabControl(wxWindow* parent, int id, const STabLook& look)
{
    if (look.art == TabArt::Native)
        return new wxNotebook(parent, id, wxDefaultPosition, wxDefaultSize, wxNB_TOP);
    auto* tabs = new wxAuiNotebook(parent, id, wxDefaultPosition, wxDefaultSize, wxAUI_NB_TOP);
    wxAuiTabArt* art = look.art == TabArt::Simple ? static_cast<wxAuiTabArt*>(new wxAuiSimpleTabArt)
                                                  : static_cast<wxAuiTabArt*>(new wxAuiGenericTabArt);
    art->SetColour(ToColour(look.base));
    art->SetActiveColour(ToColour(look.active));
    tabs->SetArtProvider(art);
    return tabs;
}

void UseStayingScrollBars()
{
#ifdef __WXGTK__
    // The fading bars show whenever a list's rows change, and every frame of their fade (a second at
    // the display's rate) repaints the window around the list: each channel chosen kept the window
    // busy a second after its rows were in.
    GtkSettings* settings = gtk_settings_get_default();
    if (settings && g_object_class_find_property(G_OBJECT_GET_CLASS(settings), "gtk-overlay-scrolling"))
        g_object_set(settings, "gtk-overlay-scrolling", FALSE, nullptr);
#endif
}
