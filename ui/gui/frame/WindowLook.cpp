/*
 * Reads the style codes and desktop colours and puts finished looks on real wx and GTK widgets.
 * StyleCodesOf and CurrentDesktopColours supply the input, while ApplyBarLook, ApplyPaneLook and
 * CreateTabControl take a look that is already worked out and only translate it. A desktop or
 * native look leaves the toolkit's own drawing in place. The simple tab look needs its own art
 * class, which measures and paints a tab with room for its image.
 */
#include "ui/gui/frame/WindowLook.h"

#include <algorithm>
#include <cstdio>

#include <wx/aui/auibook.h>
#include <wx/aui/dockart.h>
#include <wx/aui/framemanager.h>
#include <wx/aui/tabart.h>
#include <wx/control.h>
#include <wx/dc.h>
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
    // Each part has to lie in 0 to 255 to give two digits: 255, 128, 0 becomes #ff8000, seven
    // characters and the ending null.
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
    return text;
}

// The flat tab art with each tab's image before its caption (the toolkit's flat art draws captions
// alone).
class CSimpleImageTabArt : public wxAuiSimpleTabArt {
public:
    // The notebook gives its tab strips clones of the art; without this override they would be
    // plain flat art and lose the images.
    wxAuiTabArt* Clone() override { return new CSimpleImageTabArt(*this); }

    wxSize GetTabSize(wxDC& dc, wxWindow* wnd, const wxString& caption, const wxBitmapBundle& bitmap, bool active,
                      int closeButtonState, int* xExtent) override
    {
        wxSize size = wxAuiSimpleTabArt::GetTabSize(dc, wnd, caption, bitmap, active, closeButtonState, xExtent);
        // An image of 16 by 16 at normal scaling adds 19 to the width and asks for a height of at
        // least 20. If the tab then measures 100 by 20, the next one starts at 100 - 10 - 1 = 89.
        if (bitmap.IsOk()) {
            const wxSize image = bitmap.GetPreferredLogicalSizeFor(wnd);
            size.x += image.x + wnd->FromDIP(kImageGap);
            size.y = std::max(size.y, image.y + wnd->FromDIP(4));
            *xExtent = size.x - size.y / 2 - 1; // the next tab overlaps this one's slanted edge
        }
        return size;
    }

    int GetBestTabCtrlSize(wxWindow* wnd, const wxAuiNotebookPageArray& pages, const wxSize& requiredBmpSize) override
    {
        const int best = wxAuiSimpleTabArt::GetBestTabCtrlSize(wnd, pages, requiredBmpSize);
        // The strip must have room for the height GetTabSize asks for: a 16-pixel image needs at
        // least 16 + 4 + 3 = 23 at normal scaling. With no image the base height stands.
        return requiredBmpSize.y > 0 ? std::max(best, requiredBmpSize.y + wnd->FromDIP(4) + 3) : best;
    }

    void DrawTab(wxDC& dc, wxWindow* wnd, const wxAuiNotebookPage& page, const wxRect& inRect, int closeButtonState,
                 wxRect* outTabRect, wxRect* outButtonRect, int* xExtent) override
    {
        const wxBitmap image = page.bitmap.IsOk() ? page.bitmap.GetBitmapFor(wnd) : wxBitmap();
        if (!image.IsOk() || closeButtonState != wxAUI_BUTTON_STATE_HIDDEN) { // (no tab control here has close buttons)
            wxAuiSimpleTabArt::DrawTab(dc, wnd, page, inRect, closeButtonState, outTabRect, outButtonRect, xExtent);
            return;
        }
        const wxSize size = GetTabSize(dc, wnd, page.caption, page.bitmap, page.active, closeButtonState, xExtent);
        // The tab stands on the bottom of its area: with the area running from 0 to 24 and a tab
        // height of 20, it begins at 24 + 1 - 20 = 5.
        const wxRect tab(inRect.x, inRect.GetBottom() + 1 - size.y, size.x, size.y);
        wxDCClipper clip(dc, inRect);
        // The tab: a slanted left edge as tall as the tab, a flat top with rounded corners, filled
        // with the selected or the normal colour and outlined in grey.
        const wxPoint outline[] = {{tab.x, tab.GetBottom()},
                                   {tab.x + tab.height - 3, tab.y + 2},
                                   {tab.x + tab.height + 3, tab.y},
                                   {tab.GetRight() - 2, tab.y},
                                   {tab.GetRight(), tab.y + 2},
                                   {tab.GetRight(), tab.GetBottom()},
                                   {tab.x, tab.GetBottom()}};
        dc.SetPen(page.active ? m_selectedBkPen : m_normalBkPen);
        dc.SetBrush(page.active ? m_selectedBkBrush : m_normalBkBrush);
        // DrawPolygon closes the shape itself, so the repeated first point is left out; DrawLines
        // below needs it to draw the bottom edge.
        dc.DrawPolygon(WXSIZEOF(outline) - 1, outline);
        dc.SetPen(*wxGREY_PEN);
        dc.DrawLines(WXSIZEOF(outline), outline);
        // The image after the slanted edge, then the caption, both centred in the tab's height.
        int x = tab.x + tab.height;
        dc.DrawBitmap(image, x, tab.y + (tab.height - image.GetLogicalHeight()) / 2, true);
        x += static_cast<int>(image.GetLogicalWidth()) + wnd->FromDIP(kImageGap);
        dc.SetFont(page.active ? m_selectedFont : m_normalFont);
        const wxColour back = dc.GetBrush().GetColour();
        // The caption has to stand out from whatever colour the look brings: a fill with a
        // luminance below 0.5 gets white text, a lighter one the desktop's button text colour.
        dc.SetTextForeground(back.GetLuminance() < 0.5 ? *wxWHITE : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
        const wxString caption = wxControl::Ellipsize(page.caption, dc, wxELLIPSIZE_END, std::max(0, tab.GetRight() - x - 2));
        dc.DrawText(caption, x, tab.y + (tab.height - dc.GetCharHeight()) / 2 + 1);
        *outTabRect = tab;
    }

private:
    static constexpr int kImageGap = 3;
};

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

// Asked anew on each call, so after a theme change calling again gives the new colours.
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
    // A bar's handle can be a container around the real bar; styling only the container would
    // leave the bar inside it in the theme's colours.
    if (widget && GTK_IS_BIN(widget) && !GTK_IS_TOOLBAR(widget) && !GTK_IS_MENU_BAR(widget))
        if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget)))
            widget = child;
    if (!widget)
        return;
    // The flat case clears the background image too, since an image set by the theme would be
    // painted over the colour.
    std::string css = "* { background-color: " + CssColour(look.top) + "; ";
    if (look.paint == BarPaint::Gradient)
        css += "background-image: linear-gradient(to bottom, " + CssColour(look.top) + ", " + CssColour(look.bottom) + "); ";
    else
        css += "background-image: none; ";
    css += "}";
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    // Added to this widget's own context, the provider styles no other widget, and its priority
    // puts it above the theme. The context keeps its own reference, so the local one is released
    // afterwards.
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
#else
    // Here only one colour is set, so a gradient look shows as its top colour.
    bar->SetBackgroundColour(ToColour(look.top));
#endif
    bar->Refresh();
}

void ApplyPaneLook(wxAuiManager& panes, const SPaneLook& look)
{
    wxAuiDockArt* art = panes.GetArtProvider();
    if (look.desktop || !art)
        return;
    // The art is changed in place and nothing is repainted here; the panes show the new look when
    // they are next painted.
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
    // wxAUI_NB_TOP alone leaves out the default style's flags for closing, moving and splitting
    // tabs.
    auto* tabs = new wxAuiNotebook(parent, id, wxDefaultPosition, wxDefaultSize, wxAUI_NB_TOP);
    wxAuiTabArt* art = look.art == TabArt::Simple ? static_cast<wxAuiTabArt*>(new CSimpleImageTabArt)
                                                  : static_cast<wxAuiTabArt*>(new wxAuiGenericTabArt);
    // The colours go in before SetArtProvider, which takes ownership of the art and from which the
    // strips get their clones.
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
    // There are no settings without a display, and setting a property this GTK does not have would
    // raise a warning, so both are checked first.
    if (settings && g_object_class_find_property(G_OBJECT_GET_CLASS(settings), "gtk-overlay-scrolling"))
        g_object_set(settings, "gtk-overlay-scrolling", FALSE, nullptr);
#endif
}
