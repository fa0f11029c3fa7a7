// The rules of the Customize sheet (View > Customize..., or the tool bar's context menu): which
// categories and commands its Commands page lists, and the choices of its Options page, which are
// kept in the configuration store's section "CommandBars" and say how the tool bar shows its buttons.
//
// Commands page: one category for each menu of the menu bar (its commands, in menu order), then "All
// Commands" (every command of the menus once, by name), "Built-in Menus" (the menus themselves) and
// "New Menu" (an empty menu of that name). A command shows its name without the mnemonic mark and the
// keyboard shortcut its menu item carries.
#pragma once

#include <string>
#include <vector>

class CConfigStore;

// A menu item as the menu bar has it: "&Viewer Mode\tF8" (the text after a tab is its shortcut).
struct SMenuCommand {
    int id = 0;
    std::string text;
    bool operator==(const SMenuCommand&) const = default;
};
// A menu of the menu bar: its title ("&View") and items; a separator is an item with id 0 and no
// text, a submenu's items are listed in its place.
struct SMenuDefinition {
    std::string title;
    std::vector<SMenuCommand> items;
};

// A command as the sheet lists it.
struct SCustomizeCommand {
    int id = 0;          // 0 for a menu (Built-in Menus, New Menu)
    std::string name;    // "Viewer Mode"
    std::string shortcut; // "F8", or "" when it has none
    bool operator==(const SCustomizeCommand&) const = default;
};

struct SCustomizeCategory {
    std::string name;
    std::vector<SCustomizeCommand> commands;
};

inline constexpr const char* CUSTOMIZE_ALL_COMMANDS = "All Commands";
inline constexpr const char* CUSTOMIZE_BUILT_IN_MENUS = "Built-in Menus";
inline constexpr const char* CUSTOMIZE_NEW_MENU = "New Menu";

// A menu text without its mnemonic marks ("&&" stays one "&") and without the shortcut.
std::string MenuTextName(const std::string& text);
// The shortcut of a menu text ("" when it has none).
std::string MenuTextShortcut(const std::string& text);

// The categories of the Commands page, in order.
std::vector<SCustomizeCategory> CustomizeCategories(const std::vector<SMenuDefinition>& menus);

// The choices of the Options page.
struct SCustomizeOptions {
    // "Large icons": the tool bar's buttons at 24 pixels, else 16 (at first: the bar and its
    // 200-pixel search box fit a window 1280 pixels wide).
    bool largeIcons = false;
    bool screenTips = true;        // "Show ScreenTips on toolbars"
    bool shortcutsInTips = true;   // "Show shortcut keys in ScreenTips" (only with tips)
    bool operator==(const SCustomizeOptions&) const = default;

    // The size of the tool bar's button images.
    int IconSize() const { return largeIcons ? 24 : 16; }
    // The tip of a button whose help is `help` and whose command has `shortcut`: "" when tips are
    // off, "help (shortcut)" when shortcuts are shown and it has one.
    std::string ToolTip(const std::string& help, const std::string& shortcut) const;

    // Read from the section "CommandBars" (a value missing or not a number keeps the default).
    static SCustomizeOptions Load(const CConfigStore& store);
    bool Save(CConfigStore& store) const;
};
