// The main window's look from the style sheet (ui/MainWindowLook.h) put on its windows: the tool bar
// and menu bar, the docking panes' art and the tabbed view's tab control.
#pragma once

#include <wx/colour.h>

#include "ui/MainWindowLook.h"

class CXMLDoc;
class wxAuiManager;
class wxBookCtrlBase;
class wxWindow;

// The style sheet's three codes (the defaults when there is no style sheet).
struct SStyleCodes {
    int theme;
    int commandBars;
    int tabColor;
};
SStyleCodes StyleCodesOf(const CXMLDoc* styleSheet);
// The codes of the running program's style sheet.
SStyleCodes CurrentStyleCodes();

// The desktop theme's colours as the windows see them now.
SDesktopColours CurrentDesktopColours();
wxColour ToColour(const SLookColour& colour);

// Paints a bar (the tool bar or the menu bar) flat or with a gradient; Desktop leaves it alone.
void ApplyBarLook(wxWindow* bar, const SBarLook& look);
// Sets the pane art's colours and caption gradient; a desktop look leaves the art as it is.
void ApplyPaneLook(wxAuiManager& panes, const SPaneLook& look);
// A tab control for the look: the desktop's own notebook for Native, else an AUI notebook with the
// gradient or simple tab art in the look's colours, each tab's image before its caption. Tabs at the
// top, no close buttons, not movable.
wxBookCtrlBase* CreateTabControl(wxWindow* parent, int id, const STabLook& look);

// Scroll bars that stay beside the lists and the tree, as they do in a report list, in place of the
// toolkit's bars that show over the rows and fade out. Before any window.
void UseStayingScrollBars();
