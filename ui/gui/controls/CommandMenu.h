// A popup menu of the program's commands. The toolkit's menu items take ids below 0x7fff only, while
// several commands have larger ids: the items get ids of the menu's own, and Popup answers with the
// command that was chosen.
#pragma once

#include <string>
#include <vector>

#include <wx/menu.h>

class CCommandMenu {
public:
    // An entry of `command` (in `submenu`, when given one of AddSubMenu).
    void Add(int command, const std::string& text, bool enabled = true, wxMenu* submenu = nullptr);
    void AddCheck(int command, const std::string& text, bool checked, bool enabled = true);
    void AddSeparator() { m_menu.AppendSeparator(); }
    // A submenu, for the entries added to it.
    wxMenu* AddSubMenu(const std::string& text);

    // Shows the menu over `window` at `point` (its client coordinates; the pointer's place by default)
    // and returns the chosen command, or 0 when none was chosen.
    int Popup(wxWindow* window, const wxPoint& point = wxDefaultPosition);

private:
    int ItemId(int command);

    wxMenu m_menu;
    std::vector<int> m_commands; // by item id, from wxID_HIGHEST + 1
};
