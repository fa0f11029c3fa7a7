// Customising the "Standard" tool bar: the user chooses which of its buttons are shown (View >
// Customize..., or the tool bar's context menu). Hidden buttons keep their place: shown again, each
// comes back where it was. The choice is kept as the value "HiddenTools" of the "CommandBars"
// section (the command ids, comma-separated).
#pragma once

#include <string>
#include <utility>
#include <vector>

class wxToolBar;
class wxToolBarToolBase;
class wxWindow;

class CToolBarCustomizer {
public:
    // Takes the bar's buttons as they are now as the full set, in order.
    explicit CToolBarCustomizer(wxToolBar* bar);
    ~CToolBarCustomizer();
    CToolBarCustomizer(const CToolBarCustomizer&) = delete;
    CToolBarCustomizer& operator=(const CToolBarCustomizer&) = delete;

    // The buttons (command id and label), in the bar's order; separators are not among them.
    std::vector<std::pair<int, std::string>> GetTools() const;
    std::vector<int> GetHiddenTools() const;
    // Hides exactly the buttons named (unknown ids are ignored) and shows the others.
    void SetHiddenTools(const std::vector<int>& ids);

    // Reads and writes the stored choice.
    void Load();
    void Save() const;

    // The "Customize" dialog: a check list of the buttons. On OK the choice is applied and stored;
    // true then.
    bool ShowDialog(wxWindow* parent);

private:
    struct Item {
        int id;
        wxToolBarToolBase* tool; // owned here while removed from the bar
        bool separator;
        bool removed;
    };
    wxToolBar* m_bar;
    std::vector<Item> m_items;
};

// The stored form of a list of command ids ("10030,57612"), and back; what is no number is skipped.
std::string FormatToolIds(const std::vector<int>& ids);
std::vector<int> ParseToolIds(const std::string& text);
