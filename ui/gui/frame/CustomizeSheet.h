// The Customize sheet (View > Customize..., or the tool bar's context menu), modal: its "Toolbars"
// page chooses the tool bar's buttons shown, its "Commands" page lists the commands by category
// (each menu of the menu bar, "All Commands", "Built-in Menus", "New Menu") with their keyboard
// shortcuts, and its "Options" page chooses how the tool bar shows its buttons (large icons, tips
// and the shortcut keys in them). The rules are ui/CustomizeCommands.h's; the main frame applies and
// stores what the sheet ends with at OK.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <wx/dialog.h>

#include "ui/CustomizeCommands.h"

class wxCheckBox;
class wxCheckListBox;
class wxListBox;
class wxListView;
class wxMenuBar;
class wxNotebook;

class CCustomizeSheet : public wxDialog {
public:
    // `tools`: the tool bar's buttons (command id, label) in order, `hidden` those hidden now.
    CCustomizeSheet(wxWindow* parent, const std::vector<SMenuDefinition>& menus,
                    const std::vector<std::pair<int, std::string>>& tools, const std::vector<int>& hidden,
                    const SCustomizeOptions& options);

    // What the user chose.
    std::vector<int> GetHiddenTools() const;
    SCustomizeOptions GetOptions() const;

    wxNotebook* GetPages() const { return m_pages; }
    wxCheckListBox* GetToolList() const { return m_toolList; }
    wxListBox* GetCategoryList() const { return m_categoryList; }
    wxListView* GetCommandList() const { return m_commandList; }

private:
    void ShowCategory(int index);

    std::vector<SCustomizeCategory> m_categories;
    std::vector<std::pair<int, std::string>> m_tools;
    wxNotebook* m_pages = nullptr;
    wxCheckListBox* m_toolList = nullptr;
    wxListBox* m_categoryList = nullptr;
    wxListView* m_commandList = nullptr;
    wxCheckBox* m_largeIcons = nullptr;
    wxCheckBox* m_screenTips = nullptr;
    wxCheckBox* m_shortcutsInTips = nullptr;
};

// The menus of a menu bar as the sheet takes them (items of submenus in their place); the commands
// with ids from `skipFirst` to `skipLast` (the recent files) are left out.
std::vector<SMenuDefinition> MenuDefinitionsOf(const wxMenuBar* bar, int skipFirst = 0, int skipLast = -1);
