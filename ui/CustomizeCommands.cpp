/*
 * Turns menu definitions into the category lists of the Customize sheet, and keeps the sheet's
 * three switches in the configuration store. Item texts are split at their first tab, and
 * CustomizeCategories copies the pieces, so its result does not depend on the menus staying alive.
 * The switches are independent of the lists: Load and Save share only the section and key names
 * above them.
 */
#include "ui/CustomizeCommands.h"

#include <algorithm>
#include <set>

#include "platform/ConfigStore.h"
#include "ui/lists/ReportTable.h"

namespace {

const char* const BARS_SECTION = "CommandBars";
const char* const LARGE_ICONS = "LargeIcons";
const char* const SCREEN_TIPS = "ShowScreenTips";
const char* const SHORTCUTS_IN_TIPS = "ShowShortcutsInTips";

SCustomizeCommand CommandOf(const SMenuCommand& item)
{
    return {item.id, MenuTextName(item.text), MenuTextShortcut(item.text)};
}

} // namespace

std::string MenuTextName(const std::string& text)
{
    const std::string label = text.substr(0, text.find('\t'));
    std::string name;
    for (size_t i = 0; i < label.size(); ++i) {
        // Skipping the second mark of a pair keeps it from being read as a new mnemonic: "Save &&
        // E&xit" becomes "Save & Exit". A single mark at the very end is dropped.
        if (label[i] == '&') {
            if (i + 1 < label.size() && label[i + 1] == '&')
                name += label[++i];
            continue;
        }
        name += label[i];
    }
    return name;
}

std::string MenuTextShortcut(const std::string& text)
{
    const size_t tab = text.find('\t');
    return tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

std::vector<SCustomizeCategory> CustomizeCategories(const std::vector<SMenuDefinition>& menus)
{
    std::vector<SCustomizeCategory> categories;
    std::vector<SCustomizeCommand> all;
    std::set<int> listed;
    SCustomizeCategory builtIn{CUSTOMIZE_BUILT_IN_MENUS, {}};
    for (const SMenuDefinition& menu : menus) {
        SCustomizeCategory category{MenuTextName(menu.title), {}};
        for (const SMenuCommand& item : menu.items) {
            if (item.id == 0 || MenuTextName(item.text).empty())
                continue; // a separator
            category.commands.push_back(CommandOf(item));
            // The id decides what is a duplicate: a command found in two menus stays in both
            // categories but enters the full list once, with the text of its first appearance.
            if (listed.insert(item.id).second)
                all.push_back(category.commands.back());
        }
        // This has to come before the move below, which takes the name out of category.
        builtIn.commands.push_back({0, category.name, {}});
        categories.push_back(std::move(category));
    }
    // The stable sort keeps commands whose names compare equal in menu order.
    std::stable_sort(all.begin(), all.end(), [](const SCustomizeCommand& a, const SCustomizeCommand& b) {
        return CompareSortTexts(a.name, b.name) < 0;
    });
    categories.push_back({CUSTOMIZE_ALL_COMMANDS, std::move(all)});
    categories.push_back(std::move(builtIn));
    categories.push_back({CUSTOMIZE_NEW_MENU, {{0, CUSTOMIZE_NEW_MENU, {}}}});
    return categories;
}

std::string SCustomizeOptions::ToolTip(const std::string& help, const std::string& shortcut) const
{
    if (!screenTips)
        return {};
    if (shortcutsInTips && !shortcut.empty())
        return help + " (" + shortcut + ")";
    return help;
}

SCustomizeOptions SCustomizeOptions::Load(const CConfigStore& store)
{
    SCustomizeOptions options;
    auto read = [&](const char* name, bool& value) {
        if (auto stored = store.ReadInt(BARS_SECTION, name))
            value = *stored != 0;
    };
    read(LARGE_ICONS, options.largeIcons);
    read(SCREEN_TIPS, options.screenTips);
    read(SHORTCUTS_IN_TIPS, options.shortcutsInTips);
    return options;
}

bool SCustomizeOptions::Save(CConfigStore& store) const
{
    // The chain stops at the first failed write: earlier switches stay written and later ones are
    // not attempted.
    return store.WriteInt(BARS_SECTION, LARGE_ICONS, largeIcons ? 1 : 0) &&
           store.WriteInt(BARS_SECTION, SCREEN_TIPS, screenTips ? 1 : 0) &&
           store.WriteInt(BARS_SECTION, SHORTCUTS_IN_TIPS, shortcutsInTips ? 1 : 0);
}
