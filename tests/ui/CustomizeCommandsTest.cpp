// The Customize sheet's rules: the categories and commands of its Commands page taken from the menu
// bar, and its Options page's choices, kept in the configuration store, and what they make of the
// tool bar's buttons.
#include <gtest/gtest.h>

#include "platform/ConfigStore.h"
#include "support/TestEnvironment.h"
#include "ui/CustomizeCommands.h"

using namespace quillet::test;

namespace {

TEST(CustomizeCommandsTest, MenuTexts)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"&Viewer Mode\tF8", "Viewer Mode", "F8"},
        {"&Add Channel...\tCtrl+Shift+A", "Add Channel...", "Ctrl+Shift+A"},
        {"Send &Feedback...", "Send Feedback...", ""},
        {"Tom && Jerry", "Tom & Jerry", ""},
        {"E&xit\tAlt+X", "Exit", "Alt+X"},
        {"", "", ""},
    };
    for (const auto& [text, name, shortcut] : cases) {
        EXPECT_EQ(MenuTextName(text), name) << text;
        EXPECT_EQ(MenuTextShortcut(text), shortcut) << text;
    }
}

TEST(CustomizeCommandsTest, CategoriesOfTheMenuBar)
{
    const std::vector<SMenuDefinition> menus = {
        {"&File", {{1, "&Import\tCtrl+O"}, {0, ""}, {2, "E&xit\tAlt+X"}}},
        {"&View", {{3, "&Channels"}, {4, "C&ustomize..."}}},
        {"&Tools", {{5, "&Viewer Mode\tF8"}, {3, "&Channels"}, {6, "&About..."}}},
    };
    const std::vector<SCustomizeCategory> categories = CustomizeCategories(menus);
    std::vector<std::string> names;
    for (const SCustomizeCategory& category : categories)
        names.push_back(category.name);
    EXPECT_EQ(names, (std::vector<std::string>{"File", "View", "Tools", "All Commands", "Built-in Menus", "New Menu"}));

    // A menu's commands in menu order, separators left out, with their shortcuts.
    EXPECT_EQ(categories[0].commands,
              (std::vector<SCustomizeCommand>{{1, "Import", "Ctrl+O"}, {2, "Exit", "Alt+X"}}));
    // Every command once, by name.
    std::vector<std::string> all;
    for (const SCustomizeCommand& command : categories[3].commands)
        all.push_back(command.name);
    EXPECT_EQ(all, (std::vector<std::string>{"About...", "Channels", "Customize...", "Exit", "Import", "Viewer Mode"}));
    EXPECT_EQ(categories[3].commands[5], (SCustomizeCommand{5, "Viewer Mode", "F8"}));
    // The menus themselves, and the new menu.
    ASSERT_EQ(categories[4].commands.size(), 3u);
    EXPECT_EQ(categories[4].commands[1], (SCustomizeCommand{0, "View", ""}));
    EXPECT_EQ(categories[5].commands, (std::vector<SCustomizeCommand>{{0, "New Menu", ""}}));

    // No menus: the three categories of their own all the same.
    EXPECT_EQ(CustomizeCategories({}).size(), 3u);
}

TEST(CustomizeCommandsTest, OptionsLastInTheStoreAndShapeTheButtons)
{
    const std::string path = (TestRoot() / "customize.conf").string();
    {
        CConfigStore store(path);
        EXPECT_EQ(SCustomizeOptions::Load(store), SCustomizeOptions()) << "nothing stored: the defaults";
        SCustomizeOptions chosen;
        chosen.largeIcons = true;
        chosen.shortcutsInTips = false;
        ASSERT_TRUE(chosen.Save(store));
    }
    CConfigStore reopened(path);
    SCustomizeOptions loaded = SCustomizeOptions::Load(reopened);
    EXPECT_TRUE(loaded.largeIcons);
    EXPECT_TRUE(loaded.screenTips);
    EXPECT_FALSE(loaded.shortcutsInTips);
    // A value that is no number keeps the default.
    reopened.WriteString("CommandBars", "LargeIcons", "big");
    EXPECT_FALSE(SCustomizeOptions::Load(reopened).largeIcons);

    struct Case {
        bool tips, shortcuts;
        const char* shortcut;
        const char* tip;
    } cases[] = {
        {true, true, "F8", "Viewer mode (F8)"},
        {true, true, "", "Viewer mode"},
        {true, false, "F8", "Viewer mode"},
        {false, true, "F8", ""},
    };
    for (const Case& c : cases) {
        SCustomizeOptions options;
        options.screenTips = c.tips;
        options.shortcutsInTips = c.shortcuts;
        EXPECT_EQ(options.ToolTip("Viewer mode", c.shortcut), c.tip) << c.tips << c.shortcuts << c.shortcut;
    }
    SCustomizeOptions large;
    large.largeIcons = true;
    EXPECT_EQ(large.IconSize(), 24);
    EXPECT_EQ(SCustomizeOptions().IconSize(), 16);
}

} // namespace
