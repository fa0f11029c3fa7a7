/*
 * Builds the three-page "Customize" sheet from menu definitions, tool buttons and options, and
 * reads the user's choices back from its controls. It applies nothing itself: after ShowModal the
 * caller asks GetHiddenTools and GetOptions while the sheet still exists. Rows stand for
 * positions, row i of the tool list for m_tools[i] and row i of the category list for
 * m_categories[i], so the lists must stay unsorted. MenuDefinitionsOf is the step before: it turns
 * a live menu bar into the definitions that the constructor takes.
 */
#include "ui/gui/frame/CustomizeSheet.h"

#include <algorithm>
#include <functional>

#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "ui/gui/controls/ListColumnWidths.h"

CCustomizeSheet::CCustomizeSheet(wxWindow* parent, const std::vector<SMenuDefinition>& menus,
                                 const std::vector<std::pair<int, std::string>>& tools, const std::vector<int>& hidden,
                                 const SCustomizeOptions& options)
    : wxDialog(parent, wxID_ANY, "Customize", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_categories(CustomizeCategories(menus)), m_tools(tools)
{
    SetName("Customize");
    m_pages = new wxNotebook(this, wxID_ANY);
    const int gap = FromDIP(8);

    // Toolbars: the buttons of the "Standard" bar, checked while shown.
    auto* toolbars = new wxPanel(m_pages);
    auto* toolSizer = new wxBoxSizer(wxVERTICAL);
    toolSizer->Add(new wxStaticText(toolbars, wxID_ANY, "Buttons shown on the Standard toolbar:"), 0, wxALL, gap);
    // Sized as the Commands page's lists: the page is laid out only once the sheet is shown, and
    // until then the list keeps this size (at its own small best size its scroll bars had less
    // room than they need).
    m_toolList = new wxCheckListBox(toolbars, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(320, 260)));
    for (const auto& [id, label] : m_tools) {
        const int index = m_toolList->Append(wxString::FromUTF8(label));
        // A button is checked when its id is not in `hidden`: for ids 10, 20, 30 and hidden {20},
        // rows 0 and 2 are checked. A hidden id that no tool has gets no row, so GetHiddenTools
        // will not give it back.
        m_toolList->Check(index, std::find(hidden.begin(), hidden.end(), id) == hidden.end());
    }
    toolSizer->Add(m_toolList, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
    toolbars->SetSizer(toolSizer);

    // Commands: the categories on the left, the chosen one's commands on the right.
    auto* commands = new wxPanel(m_pages);
    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(new wxStaticText(commands, wxID_ANY, "Categories:"), 0, wxBOTTOM, gap / 2);
    m_categoryList = new wxListBox(commands, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(150, 260)));
    // Appended in the order of m_categories, since ShowCategory uses the selected row as the
    // index.
    for (const SCustomizeCategory& category : m_categories)
        m_categoryList->Append(wxString::FromUTF8(category.name));
    left->Add(m_categoryList, 1, wxEXPAND);
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(new wxStaticText(commands, wxID_ANY, "Commands:"), 0, wxBOTTOM, gap / 2);
    m_commandList = new wxListView(commands, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(320, 260)),
                                   wxLC_REPORT | wxLC_SINGLE_SEL);
    m_commandList->AppendColumn("Command", wxLIST_FORMAT_LEFT, FromDIP(200));
    m_commandList->AppendColumn("Shortcut", wxLIST_FORMAT_LEFT, FromDIP(110));
    // The columns show every category's names and shortcuts whole.
    std::vector<wxString> names, shortcuts;
    // Measured over the whole set of categories at once, because ShowCategory swaps the rows
    // without fitting the columns again.
    for (const SCustomizeCategory& category : m_categories)
        for (const SCustomizeCommand& command : category.commands) {
            names.push_back(wxString::FromUTF8(command.name));
            shortcuts.push_back(wxString::FromUTF8(command.shortcut));
        }
    FitListColumn(m_commandList, 0, names);
    FitListColumn(m_commandList, 1, shortcuts);
    // Comes after both columns have their widths, as the list's own width follows from them.
    FitListWidthToColumns(m_commandList);
    right->Add(m_commandList, 1, wxEXPAND);
    columns->Add(left, 0, wxEXPAND | wxALL, gap);
    columns->Add(right, 1, wxEXPAND | wxTOP | wxRIGHT | wxBOTTOM, gap);
    commands->SetSizer(columns);
    m_categoryList->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& event) { ShowCategory(event.GetSelection()); });
    // SetSelection sends no wxEVT_LISTBOX event, so the first category's commands have to be
    // filled in by the call that follows.
    m_categoryList->SetSelection(0);
    ShowCategory(0);

    // Options: how the tool bar shows its buttons.
    auto* optionsPage = new wxPanel(m_pages);
    auto* optionSizer = new wxBoxSizer(wxVERTICAL);
    auto* other = new wxStaticBoxSizer(wxVERTICAL, optionsPage, "Other");
    m_largeIcons = new wxCheckBox(other->GetStaticBox(), wxID_ANY, "Large icons");
    m_screenTips = new wxCheckBox(other->GetStaticBox(), wxID_ANY, "Show ScreenTips on toolbars");
    m_shortcutsInTips = new wxCheckBox(other->GetStaticBox(), wxID_ANY, "Show shortcut keys in ScreenTips");
    m_largeIcons->SetValue(options.largeIcons);
    m_screenTips->SetValue(options.screenTips);
    m_shortcutsInTips->SetValue(options.shortcutsInTips);
    // The shortcut box can be used just while tips are on, here at the start and through the
    // handler below after each click. Disabling it leaves its tick as it was.
    m_shortcutsInTips->Enable(options.screenTips);
    m_screenTips->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { m_shortcutsInTips->Enable(m_screenTips->GetValue()); });
    other->Add(m_largeIcons, 0, wxALL, gap / 2);
    other->Add(m_screenTips, 0, wxALL, gap / 2);
    other->Add(m_shortcutsInTips, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap / 2);
    optionSizer->Add(other, 0, wxEXPAND | wxALL, gap);
    optionsPage->SetSizer(optionSizer);

    m_pages->AddPage(toolbars, "Toolbars");
    // The last argument makes this the page selected when the sheet opens, though it is the second
    // tab.
    m_pages->AddPage(commands, "Commands", true);
    m_pages->AddPage(optionsPage, "Options");

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_pages, 1, wxEXPAND | wxALL, gap);
    // No handler is bound for OK or Cancel: wxDialog's own handling ends the modal loop with the
    // button's id, and the choices stay in the controls.
    sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
    SetSizerAndFit(sizer);
    CentreOnParent();
}

void CCustomizeSheet::ShowCategory(int index)
{
    // Cleared before the index is checked, so an index out of range, such as the -1 of an empty
    // selection, leaves an empty list.
    m_commandList->DeleteAllItems();
    if (index < 0 || index >= static_cast<int>(m_categories.size()))
        return;
    long row = 0;
    for (const SCustomizeCommand& command : m_categories[static_cast<size_t>(index)].commands) {
        // InsertItem makes the row and fills its first column; the shortcut can be set in column 1
        // once the row exists.
        m_commandList->InsertItem(row, wxString::FromUTF8(command.name));
        m_commandList->SetItem(row, 1, wxString::FromUTF8(command.shortcut));
        ++row;
    }
}

std::vector<int> CCustomizeSheet::GetHiddenTools() const
{
    // Reads the check boxes as they stand and returns the unchecked ids in the order of m_tools.
    // With ids 10, 20, 30 and rows 0 and 2 checked, the result is {20}.
    std::vector<int> hidden;
    for (size_t i = 0; i < m_tools.size(); ++i)
        if (!m_toolList->IsChecked(static_cast<unsigned>(i)))
            hidden.push_back(m_tools[i].first);
    return hidden;
}

SCustomizeOptions CCustomizeSheet::GetOptions() const
{
    SCustomizeOptions options;
    options.largeIcons = m_largeIcons->GetValue();
    options.screenTips = m_screenTips->GetValue();
    // Read even while the box is disabled, so the user's choice about shortcuts outlasts switching
    // the tips off.
    options.shortcutsInTips = m_shortcutsInTips->GetValue();
    return options;
}

// Leaves out the commands whose ids lie from skipFirst to skipLast, both ends included: with 100
// and 199, ids 100 and 199 are dropped while 99 and 200 stay. A null bar gives an empty result.
std::vector<SMenuDefinition> MenuDefinitionsOf(const wxMenuBar* bar, int skipFirst, int skipLast)
{
    std::vector<SMenuDefinition> menus;
    if (!bar)
        return menus;
    // A std::function, since the lambda has to call itself by name for submenus. It captures by
    // reference, which holds because it is used within this call alone.
    std::function<void(const wxMenu*, SMenuDefinition&)> add = [&](const wxMenu* menu, SMenuDefinition& into) {
        for (const wxMenuItem* item : menu->GetMenuItems()) {
            if (item->IsSubMenu()) {
                // A submenu's commands go into the top-level menu at the place where the submenu
                // stands; the submenu's own label is not kept.
                add(item->GetSubMenu(), into);
            } else if (item->IsSeparator()) {
                // Id 0 with an empty label marks a separator. Separators are handled before the id
                // range is tested, so that range does not remove them.
                into.items.push_back({0, ""});
            } else if (item->GetId() < skipFirst || item->GetId() > skipLast) {
                // GetItemLabel returns the full label, with its "&" mnemonic and the shortcut
                // after the tab, unlike GetItemLabelText, which strips both.
                into.items.push_back({item->GetId(), std::string(item->GetItemLabel().utf8_str())});
            }
        }
    };
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
        SMenuDefinition menu{std::string(bar->GetMenuLabel(i).utf8_str()), {}};
        add(bar->GetMenu(i), menu);
        menus.push_back(std::move(menu));
    }
    return menus;
}
