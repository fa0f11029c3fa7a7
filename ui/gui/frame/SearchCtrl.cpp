#include "ui/gui/frame/SearchCtrl.h"

#include <wx/menu.h>
#include <wx/toolbar.h>
#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include "channels/Feed.h"
#include "core/gui/QLTDoc.h"
#include "ui/gui/controls/ProgramIcons.h"

namespace {

// The mode commands' menu items: the toolkit's menus take ids below 0x7fff only.
constexpr int kMenuWeb = ID_SEARCH_MODE_WEB - 0x4000;
constexpr int kMenuLocal = ID_SEARCH_MODE_LOCAL - 0x4000;

// The button's icon of each mode.
int ModeIcon(int mode) { return mode == SEARCH_MODE_LOCAL ? 11005 : 11006; }

} // namespace

CSearchCtrl::CSearchCtrl(wxToolBar* bar)
    : wxComboBox(bar, ID_SEARCH_BOX, wxEmptyString, wxDefaultPosition, bar->FromDIP(wxSize(200, -1)), 0, nullptr,
                 wxCB_DROPDOWN | wxTE_PROCESS_ENTER),
      m_bar(bar)
{
    SetHint("Search");
    SetToolTip("Search for media");
    Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { Search(); });
}

CSearchCtrl* CSearchCtrl::AddTo(wxToolBar* bar)
{
    auto* box = new CSearchCtrl(bar);
    // Named apart from the button in the tool bar's customising.
    bar->AddControl(box, "Search Box");
    bar->AddTool(ID_SEARCH, "Search", ProgramIcon(ModeIcon(box->m_mode), box->m_iconSize), "Search for media", wxITEM_DROPDOWN);
    auto* menu = new wxMenu;
    menu->AppendRadioItem(kMenuWeb, "Yahoo! Media Search");
    menu->AppendRadioItem(kMenuLocal, "Local Search");
    bar->SetDropdownMenu(ID_SEARCH, menu);
#ifdef __WXGTK__
    // The button shows its icon only (its name stays for the tool bar's customising), so that it and
    // its mode arrow fit on the bar of a 1280 pixel wide window rather than in the bar's overflow.
    GtkWidget* handle = bar->GetHandle();
    if (handle && !GTK_IS_TOOLBAR(handle))
        handle = gtk_bin_get_child(GTK_BIN(handle));
    if (handle && GTK_IS_TOOLBAR(handle))
        if (GtkToolItem* item = gtk_toolbar_get_nth_item(GTK_TOOLBAR(handle), bar->GetToolPos(ID_SEARCH)))
            gtk_tool_item_set_is_important(item, FALSE);
#endif
    bar->Bind(wxEVT_TOOL, [box](wxCommandEvent&) { box->Search(); }, ID_SEARCH);
    bar->Bind(wxEVT_MENU, [box](wxCommandEvent&) { box->SetMode(SEARCH_MODE_WEB); }, kMenuWeb);
    bar->Bind(wxEVT_MENU, [box](wxCommandEvent&) { box->SetMode(SEARCH_MODE_LOCAL); }, kMenuLocal);
    return box;
}

void CSearchCtrl::SetMode(int mode)
{
    if (mode != SEARCH_MODE_LOCAL && mode != SEARCH_MODE_WEB)
        return;
    m_mode = mode;
    m_bar->SetToolNormalBitmap(ID_SEARCH, ProgramIcon(ModeIcon(mode), m_iconSize));
    if (wxToolBarToolBase* tool = m_bar->FindById(ID_SEARCH))
        if (wxMenu* menu = tool->GetDropdownMenu())
            menu->Check(mode == SEARCH_MODE_LOCAL ? kMenuLocal : kMenuWeb, true);
}

void CSearchCtrl::SetIconSize(int size)
{
    m_iconSize = size;
    SetMode(m_mode);
}

std::string CSearchCtrl::GetSearchText()
{
    const std::string text = m_history.Take(GetValue().utf8_string());
    if (text.empty())
        return text;
    const auto& entries = m_history.GetEntries();
    if (GetCount() < entries.size())
        Append(wxString::FromUTF8(entries.back()));
    // The box keeps showing the text as typed, whichever entry it matched.
    ChangeValue(wxString::FromUTF8(text));
    return text;
}

void CSearchCtrl::Search()
{
    CQLTDoc* doc = CQLTDoc::GetActive();
    std::unique_ptr<CSearchFeed> search = MakeSearch(m_mode, GetSearchText());
    if (doc && search)
        doc->UpdateAllViews(nullptr, HINT_NEW_SEARCH, search.get());
}
