// The Customize sheet in the running program, with the simulated mouse and keyboard: its Commands page
// lists the menu bar's menus, "All Commands", "Built-in Menus" and "New Menu", each command with its
// keyboard shortcut; "Large icons" switched on on its Options page makes the tool bar's images large
// and lasts across a restart, as do the tips without their shortcut keys. The search box is 200 pixels
// wide. The Toolbars page names each button of the bar once, and neither the start nor the sheet
// makes the toolkit complain. Runs alone on its display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <set>

#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include "platform/ConfigStore.h"
#include "support/GtkCriticals.h"
#include "support/GuiPump.h"
#include "support/MenuInput.h"
#include "support/RunningProgram.h"
#include "support/WindowShot.h"
#include "ui/gui/frame/CustomizeSheet.h"
#include "ui/gui/frame/SearchCtrl.h"

using namespace quillet::test;

namespace {

void ClickAt(const wxPoint& screen)
{
    wxUIActionSimulator mouse;
    mouse.MouseMove(screen);
    PumpFor(100);
    mouse.MouseClick();
    PumpFor(100);
}

class CustomizeSheetTest : public ::testing::Test {
protected:
    void Start()
    {
        m_program = std::make_unique<RunningProgram>();
        ASSERT_TRUE(m_program->Start());
        ASSERT_TRUE(m_program->Finish());
        m_program->Frame()->Raise();
        ASSERT_TRUE(PumpUntil([&] { return Bar()->IsShownOnScreen(); }));
    }
    void Stop()
    {
        if (m_program)
            m_program->Stop();
        m_program.reset();
    }
    void TearDown() override { Stop(); }
    wxToolBar* Bar() const { return m_program->Frame()->GetToolBar(); }
    int ImageHeight(int id) const { return Bar()->FindById(id)->GetNormalBitmap().GetHeight(); }

    // Opens the sheet (Customize... from the tool bar's commands) and runs `steps` on it while it is
    // up; `steps` ends it.
    void WithSheet(const std::function<void(CCustomizeSheet&)>& steps)
    {
        bool ran = false;
        m_program->Frame()->CallAfter([&] {
            ASSERT_TRUE(PumpUntil([] {
                auto* sheet = dynamic_cast<CCustomizeSheet*>(wxWindow::FindWindowByName("Customize"));
                return sheet && sheet->IsShownOnScreen();
            }));
            auto* sheet = dynamic_cast<CCustomizeSheet*>(wxWindow::FindWindowByName("Customize"));
            PumpFor(200);
            steps(*sheet);
            ran = true;
            if (sheet->IsModal()) // a failed step: close it all the same
                sheet->EndModal(wxID_CANCEL);
        });
        wxCommandEvent command(wxEVT_MENU, ID_CUSTOMIZE);
        m_program->Frame()->ProcessWindowEvent(command);
        EXPECT_TRUE(ran);
    }
    // A click on the sheet's page tab.
    static void ChoosePage(CCustomizeSheet& sheet, int page)
    {
        GtkNotebook* notebook = GTK_NOTEBOOK(sheet.GetPages()->GetHandle());
        ClickAt(ScreenMiddle(gtk_notebook_get_tab_label(notebook, gtk_notebook_get_nth_page(notebook, page))));
        ASSERT_TRUE(PumpUntil([&] { return sheet.GetPages()->GetSelection() == page; })) << page;
    }
    static void ClickButton(CCustomizeSheet& sheet, int id)
    {
        wxWindow* button = sheet.FindWindow(id);
        ASSERT_NE(button, nullptr);
        ClickAt(button->GetScreenRect().GetPosition() + button->GetSize() / 2);
    }
    static wxCheckBox* CheckBox(CCustomizeSheet& sheet, const char* label)
    {
        return dynamic_cast<wxCheckBox*>(wxWindow::FindWindowByLabel(label, &sheet));
    }

    std::unique_ptr<RunningProgram> m_program;
};

TEST_F(CustomizeSheetTest, CommandsByCategoryAndOptionsThatLastAcrossARestart)
{
    for (const char* value : {"LargeIcons", "ShowScreenTips", "ShowShortcutsInTips"})
        CConfigStore::Instance().DeleteValue("CommandBars", value);
    Start();
    wxWindow* search = Bar()->FindControl(ID_SEARCH_BOX);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->GetSize().x, search->FromDIP(200));
    EXPECT_EQ(ImageHeight(ID_ADD_CHANNEL), 16) << "small icons at first";
    EXPECT_EQ(ImageHeight(ID_SEARCH), 16);
    EXPECT_EQ(Bar()->FindById(ID_VIEWER_MODE)->GetShortHelp(), "Viewer mode (F8)");

    // "Large icons" switched on and the shortcut keys in tips off with the pointer, then OK.
    WithSheet([&](CCustomizeSheet& sheet) {
        ChoosePage(sheet, 2);
        for (const auto& choice : {std::pair{"Large icons", false}, {"Show shortcut keys in ScreenTips", true}}) {
            const char* const label = choice.first;
            const bool was = choice.second; // a variable of its own: the wait below captures it
            wxCheckBox* box = CheckBox(sheet, label);
            ASSERT_NE(box, nullptr) << label;
            ASSERT_EQ(box->GetValue(), was) << label;
            ClickAt(box->GetScreenRect().GetPosition() + wxPoint(box->FromDIP(8), box->GetSize().y / 2));
            ASSERT_TRUE(PumpUntil([&] { return box->GetValue() != was; })) << label;
        }
        ClickButton(sheet, wxID_OK);
    });
    EXPECT_EQ(ImageHeight(ID_ADD_CHANNEL), 24);
    EXPECT_EQ(ImageHeight(ID_HELP_TOPICS), 24);
    EXPECT_EQ(ImageHeight(ID_SEARCH), 24);
    EXPECT_EQ(Bar()->FindById(ID_VIEWER_MODE)->GetShortHelp(), "Viewer mode") << "no shortcut in the tip";
    EXPECT_EQ(CConfigStore::Instance().ReadInt("CommandBars", "LargeIcons"), 1);
    PumpFor(300);
    SaveDrawnShot(Bar(), "toolbar-large-icons.png");

    // The next start: the same choices.
    Stop();
    Start();
    EXPECT_EQ(ImageHeight(ID_ADD_CHANNEL), 24);
    EXPECT_EQ(Bar()->FindById(ID_VIEWER_MODE)->GetShortHelp(), "Viewer mode");
    WithSheet([&](CCustomizeSheet& sheet) {
        EXPECT_EQ(sheet.GetPages()->GetSelection(), 1) << "the Commands page first";
        wxListBox* categories = sheet.GetCategoryList();
        std::vector<std::string> names;
        for (unsigned i = 0; i < categories->GetCount(); ++i)
            names.emplace_back(categories->GetString(i).utf8_str());
        EXPECT_EQ(names, (std::vector<std::string>{"File", "View", "Channels", "Tools", "Help", "All Commands",
                                                    "Built-in Menus", "New Menu"}));
        // The Tools menu's commands, chosen with the keyboard, with their shortcuts.
        categories->SetFocus();
        wxUIActionSimulator keys;
        keys.Char(WXK_HOME);
        for (int i = 0; i < 3; ++i)
            keys.Char(WXK_DOWN);
        ASSERT_TRUE(PumpUntil([&] { return sheet.GetCommandList()->GetItemText(0) == "Viewer Mode"; }));
        wxListView* commands = sheet.GetCommandList();
        EXPECT_EQ(commands->GetItemText(0, 1), "F8");
        EXPECT_EQ(commands->GetItemText(1), "Stop Active Tasks");
        EXPECT_EQ(commands->GetItemText(1, 1), "Esc");
        PumpFor(300);
        SaveDrawnShot(&sheet, "customize-commands.png");

        ChoosePage(sheet, 2);
        EXPECT_TRUE(CheckBox(sheet, "Large icons")->GetValue());
        EXPECT_TRUE(CheckBox(sheet, "Show ScreenTips on toolbars")->GetValue());
        EXPECT_FALSE(CheckBox(sheet, "Show shortcut keys in ScreenTips")->GetValue());
        PumpFor(300);
        SaveDrawnShot(&sheet, "customize-options.png");
        // Small icons again, but the sheet cancelled: nothing changes.
        wxCheckBox* large = CheckBox(sheet, "Large icons");
        ClickAt(large->GetScreenRect().GetPosition() + wxPoint(large->FromDIP(8), large->GetSize().y / 2));
        ASSERT_TRUE(PumpUntil([&] { return !large->GetValue(); }));
        ClickButton(sheet, wxID_CANCEL);
    });
    EXPECT_EQ(ImageHeight(ID_ADD_CHANNEL), 24);
    EXPECT_EQ(CConfigStore::Instance().ReadInt("CommandBars", "LargeIcons"), 1);
}

// Every command's name and shortcut shows whole ("Export Channels List (OPML)...", not cut short with
// an ellipsis): each category chosen with the keyboard, each column is wider than its widest text in
// the list's font with the list's margins, and the list shows all its columns.
TEST_F(CustomizeSheetTest, EveryCommandNameShowsWhole)
{
    Start();
    WithSheet([&](CCustomizeSheet& sheet) {
        wxListBox* categories = sheet.GetCategoryList();
        wxListView* commands = sheet.GetCommandList();
        categories->SetFocus();
        wxUIActionSimulator keys;
        keys.Char(WXK_HOME);
        ASSERT_TRUE(PumpUntil([&] { return categories->GetSelection() == 0; }));
        bool sawExport = false;
        for (unsigned category = 0; category < categories->GetCount(); ++category) {
            if (category > 0) {
                keys.Char(WXK_DOWN);
                ASSERT_TRUE(PumpUntil([&] { return categories->GetSelection() == int(category); })) << category;
            }
            int columns = 0;
            for (int column = 0; column < commands->GetColumnCount(); ++column) {
                columns += commands->GetColumnWidth(column);
                for (long row = 0; row < commands->GetItemCount(); ++row) {
                    const wxString text = commands->GetItemText(row, column);
                    sawExport |= text.StartsWith("Export Channels List");
                    // The list draws a cell's text 4 pixels in from each side of its column.
                    EXPECT_GE(commands->GetColumnWidth(column), commands->GetTextExtent(text).GetWidth() + 8)
                        << categories->GetString(category) << ": \"" << text << "\" is cut";
                }
            }
            EXPECT_GE(commands->GetClientSize().GetWidth(), columns)
                << categories->GetString(category) << ": the list shows all its columns";
        }
        EXPECT_TRUE(sawExport);
        keys.Char(WXK_HOME);
        ASSERT_TRUE(PumpUntil([&] { return categories->GetSelection() == 0; }));
        PumpFor(300);
        SaveDrawnShot(&sheet, "customize-file-commands.png");
        ClickButton(sheet, wxID_CANCEL);
    });
}

TEST_F(CustomizeSheetTest, TheToolbarsPageNamesEachButtonOnceAndNothingMakesTheToolkitComplain)
{
    GtkCriticals criticals;
    Start();
    WithSheet([&](CCustomizeSheet& sheet) {
        ChoosePage(sheet, 0);
        wxCheckListBox* list = sheet.GetToolList();
        ASSERT_TRUE(PumpUntil([&] { return list->IsShownOnScreen(); }));
        std::vector<std::string> names;
        for (unsigned i = 0; i < list->GetCount(); ++i)
            names.emplace_back(list->GetString(i).utf8_str());
        EXPECT_EQ(names, (std::vector<std::string>{"Add Channel", "Refresh", "Download All", "Feedback", "Stop",
                                                    "Publish", "Viewer Mode", "Help", "Search Box", "Search"}));
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "a name given twice";
        PumpFor(300);
        SaveDrawnShot(&sheet, "customize-toolbars.png");
        ClickButton(sheet, wxID_CANCEL);
    });
    EXPECT_EQ(criticals.Messages(), std::vector<std::string>{}) << "the start and the sheet log no toolkit complaint";
}

} // namespace
