// Customising the "Standard" tool bar (the Customize sheet, ui/gui/frame/CustomizeSheet.h): which of
// its buttons are shown, and how (icon size, tips). Hidden buttons keep their place: shown again, each
// comes back where it was. The choice of buttons is kept as the value "HiddenTools" of the
// "CommandBars" section (the command ids, comma-separated).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <wx/bitmap.h>

struct SCustomizeOptions;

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

    // Shows the buttons as the options say: their images at the options' size and their tips, each
    // with the keyboard shortcut of its command (`shortcuts`: command id to shortcut text).
    void ApplyOptions(const SCustomizeOptions& options, const std::map<int, std::string>& shortcuts);

private:
    struct Item {
        int id;
        wxToolBarToolBase* tool; // owned here while removed from the bar
        bool separator;
        bool removed;
        wxBitmap image;    // as the bar was built
        std::string help;  // the tip as the bar was built
    };
    wxToolBar* m_bar;
    std::vector<Item> m_items;
};

// The stored form of a list of command ids ("10030,57612"), and back; what is no number is skipped.
std::string FormatToolIds(const std::vector<int>& ids);
std::vector<int> ParseToolIds(const std::string& text);
