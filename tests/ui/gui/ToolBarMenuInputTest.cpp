// The tool bar's context menu in the running program, opened with the right button of the simulated
// mouse: on a button, on a separator and on the empty part of the bar it offers Toolbar, Status Bar
// and Customize...; on the search box the entry keeps its own edit menu. Runs alone on its display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include "support/GuiPump.h"
#include "support/MenuInput.h"
#include "support/RunningProgram.h"
#include "support/WindowShot.h"
#include "ui/gui/frame/SearchCtrl.h"

using namespace quillet::test;

namespace {

const std::vector<std::string> kBarMenu{"Toolbar", "Status Bar", "Customize..."};

std::string Joined(const std::vector<std::string>& labels)
{
    std::string text;
    for (const std::string& label : labels)
        text += (text.empty() ? "" : ", ") + label;
    return text.empty() ? "no menu" : text;
}

// What a right click at `screen` opens: the entries of the menu that shows (seen from inside the
// menu's own loop, where there is one), pictured as `shot` and closed again with Esc; empty when no
// menu shows within the wait.
std::vector<std::string> MenuOfRightClickAt(const wxPoint& screen, const std::string& shot)
{
    std::vector<std::string> labels;
    bool closing = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (closing || !(labels = ShownMenuLabels()).empty()) {
            if (!closing) {
                PumpFor(200); // drawn before its picture
                SaveScreenShot(shot);
                closing = true;
                wxUIActionSimulator().Char(WXK_ESCAPE);
            }
        }
    });
    timer.Start(50);
    RightClickAt(screen);
    // No menu within the wait is an answer too (what the empty part of some bars shows); the wait is
    // the usual one, which a busy machine's menu needs.
    PumpUntil([&] { return closing && ShownMenuLabels().empty(); });
    timer.Stop();
    EXPECT_TRUE(ShownMenuLabels().empty()) << "the menu closed: " << Joined(ShownMenuLabels());
    return labels;
}

class ToolBarMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_program.Start());
        ASSERT_TRUE(m_program.Finish());
        m_program.Frame()->Raise();
        ASSERT_TRUE(PumpUntil([&] { return Bar()->IsShownOnScreen(); }));
        PumpFor(300);
    }
    void TearDown() override { m_program.Stop(); }

    wxToolBar* Bar() const { return m_program.Frame()->GetToolBar(); }
    GtkToolbar* GtkBar() const
    {
        GtkWidget* handle = Bar()->GetHandle(); // the event box around the GTK tool bar
        if (!GTK_IS_TOOLBAR(handle))
            handle = gtk_bin_get_child(GTK_BIN(handle));
        return GTK_TOOLBAR(handle);
    }
    GtkWidget* Item(int pos) const { return GTK_WIDGET(gtk_toolbar_get_nth_item(GtkBar(), pos)); }

    RunningProgram m_program;
};

TEST_F(ToolBarMenuTest, TheBarsMenuOnItsButtonsSeparatorsAndEmptyPartTheEntrysOwnOnTheSearchBox)
{
    // The places of the bar: a button, the first separator, the empty part right of its last item.
    int separator = -1;
    for (size_t pos = 0; pos < Bar()->GetToolsCount() && separator < 0; ++pos)
        if (Bar()->GetToolByPos(static_cast<int>(pos))->IsSeparator())
            separator = static_cast<int>(pos);
    ASSERT_GE(separator, 0);
    GtkWidget* last = Item(gtk_toolbar_get_n_items(GtkBar()) - 1);
    GtkAllocation lastBox, barBox;
    gtk_widget_get_allocation(last, &lastBox);
    gtk_widget_get_allocation(GTK_WIDGET(GtkBar()), &barBox);
    ASSERT_TRUE(gtk_widget_get_mapped(last)) << "the bar shows all its items";
    const wxPoint lastMiddle = ScreenMiddle(last);
    const int emptyWidth = barBox.width - (lastBox.x - barBox.x + lastBox.width);
    ASSERT_GT(emptyWidth, 12) << "the bar has an empty part";
    const wxPoint empty(lastMiddle.x + lastBox.width / 2 + emptyWidth / 2, lastMiddle.y);

    const struct {
        const char* where;
        wxPoint point;
        const char* shot;
    } places[] = {
        {"a button", ScreenMiddle(Item(Bar()->GetToolPos(ID_ADD_CHANNEL))), "toolbar-menu-button.png"},
        {"a separator", ScreenMiddle(Item(separator)), "toolbar-menu-separator.png"},
        {"the empty part", empty, "toolbar-menu-empty.png"},
    };
    for (const auto& place : places)
        EXPECT_EQ(MenuOfRightClickAt(place.point, place.shot), kBarMenu) << place.where;

    // The search box's entry: its own edit menu, not the bar's.
    auto* box = dynamic_cast<CSearchCtrl*>(Bar()->FindControl(ID_SEARCH_BOX));
    ASSERT_NE(box, nullptr);
    GtkWidget* entry = gtk_bin_get_child(GTK_BIN(box->GetHandle()));
    ASSERT_TRUE(entry && GTK_IS_ENTRY(entry));
    const std::vector<std::string> edit = MenuOfRightClickAt(ScreenMiddle(entry), "toolbar-menu-search-box.png");
    auto has = [&](const char* label) { return std::find(edit.begin(), edit.end(), label) != edit.end(); };
    EXPECT_TRUE(has("Select All") && has("Paste") && !has("Customize...")) << Joined(edit);
}

// The menu's entries do what they say: Toolbar hides the bar (and shows it again), Customize...
// opens the sheet.
TEST_F(ToolBarMenuTest, ItsEntriesHideTheBarAndOpenTheSheet)
{
    const wxPoint button = ScreenMiddle(Item(Bar()->GetToolPos(ID_ADD_CHANNEL)));
    {
        NextPopupMenu menu("Toolbar");
        RightClickAt(button);
        ASSERT_TRUE(PumpUntil([&] { return menu.Done(); })) << "the bar's menu on a button";
    }
    ASSERT_TRUE(PumpUntil([&] { return !Bar()->IsShown(); })) << "Toolbar hides the bar";
    wxCommandEvent show(wxEVT_MENU, ID_VIEW_TOOLBAR);
    m_program.Frame()->ProcessWindowEvent(show);
    ASSERT_TRUE(PumpUntil([&] { return Bar()->IsShownOnScreen(); }));
    PumpFor(300);

    // The sheet is closed from inside its own loop once it shows.
    bool sheetShown = false;
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        auto* sheet = dynamic_cast<wxDialog*>(wxWindow::FindWindowByName("Customize"));
        if (sheet && sheet->IsShownOnScreen() && sheet->IsModal() && !sheetShown) {
            sheetShown = true;
            sheet->EndModal(wxID_CANCEL);
        }
    });
    closer.Start(50);
    NextPopupMenu menu("Customize...");
    RightClickAt(button);
    EXPECT_TRUE(PumpUntil([&] { return sheetShown; })) << "Customize... opens the sheet";
    closer.Stop();
}

} // namespace
