/*
 * Numbers menu entries by their position in m_commands; Popup turns the chosen id back into the
 * command at that position. Submenu entries go into the same list, so their ids never collide with
 * the main menu's.
 */
#include "ui/gui/controls/CommandMenu.h"

int CCommandMenu::ItemId(int command)
{
    m_commands.push_back(command);
    return wxID_HIGHEST + static_cast<int>(m_commands.size());
}

void CCommandMenu::Add(int command, const std::string& text, bool enabled, wxMenu* submenu)
{
    wxMenu& to = submenu ? *submenu : m_menu;
    to.Append(ItemId(command), wxString::FromUTF8(text))->Enable(enabled);
}

void CCommandMenu::AddCheck(int command, const std::string& text, bool checked, bool enabled)
{
    wxMenuItem* item = m_menu.AppendCheckItem(ItemId(command), wxString::FromUTF8(text));
    item->Check(checked);
    item->Enable(enabled);
}

wxMenu* CCommandMenu::AddSubMenu(const std::string& text)
{
    auto* submenu = new wxMenu;
    m_menu.AppendSubMenu(submenu, wxString::FromUTF8(text));
    return submenu;
}

int CCommandMenu::Popup(wxWindow* window, const wxPoint& point)
{
    const int chosen = window->GetPopupMenuSelectionFromUser(m_menu, point) - wxID_HIGHEST;
    // With nothing chosen the toolkit returns wxID_NONE, which lands below 1 here and gives 0; the
    // first entry added yields 1 and reads index 0.
    return chosen >= 1 && chosen <= static_cast<int>(m_commands.size()) ? m_commands[static_cast<size_t>(chosen - 1)]
                                                                         : 0;
}
