// Tools > Options in the started program, used with the simulated mouse and keyboard: the sheet
// shows its six pages in a tree ("Network" and "BitTorrent" under "Connection"); a new download
// count and refresh interval typed into it are stored when OK is clicked, and the program applies
// them at once (the main window's settings-changed handling sizes the download pool and tells the
// views). Cancel stores nothing. Input is simulated, so this file runs alone on its display.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/treebook.h>
#include <wx/uiaction.h>

#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/TaskPool.h"
#include "platform/ConfigStore.h"
#include "platform/CredentialStore.h"
#include "support/DialogInput.h"
#include "support/WindowShot.h"
#include "support/RunningProgram.h"
#include "transfers/DownloadManager.h"
#include "ui/gui/options/OptionsSheet.h"

using namespace quillet::test;

namespace {

// The sheet runs scripts from inside its modal loop; its boxes and buttons are clicked 20 pixels in.
using SheetScript = ModalScript<COptionsSheet>;

int CountHints(const HintRecorderView* view, unsigned hint)
{
    int n = 0;
    for (const auto& h : view->hints)
        n += h.number == hint;
    return n;
}

} // namespace

TEST(OptionsInput, OptionsChangedInTheSheetAreStoredAndApplied)
{
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    HintRecorderView* view = program.AddRecorderView();
    ASSERT_NE(view, nullptr);
    CQLTSettings& settings = GetQLTApp()->GetSettings();
    CTaskPool& pool = program.Doc()->GetDownloadManager().GetTaskPool();
    ASSERT_EQ(pool.GetThreadCount(), 2u);
    const int options = program.Frame()->GetMenuBar()->FindMenuItem("Tools", "Options...");
    ASSERT_NE(options, wxNOT_FOUND);

    // The tree, the defaults, and a Cancel that stores nothing.
    std::vector<std::string> titles;
    std::vector<std::string> searchGroups;
    bool connectionHasTwoChildren = false;
    {
        SheetScript script([&](COptionsSheet* sheet) {
            auto* tree = dynamic_cast<wxTreebook*>(sheet->GetBookCtrl());
            if (tree) {
                for (size_t i = 0; i < tree->GetPageCount(); ++i)
                    titles.push_back(std::string(tree->GetPageText(i).utf8_str()));
                connectionHasTwoChildren = tree->GetPageParent(5) == 4 && tree->GetPageParent(6) == 4;
            }
            if (wxWindow* search = sheet->FindPage("Search"))
                for (wxWindow* child : search->GetChildren())
                    if (auto* box = dynamic_cast<wxStaticBox*>(child))
                        searchGroups.push_back(std::string(box->GetLabel().utf8_str()));
            TypeInto(dynamic_cast<wxTextCtrl*>(sheet->FindPage("General Settings")->FindWindow(1078)), "7", 20);
            ClickOn(sheet->FindWindow(wxID_CANCEL), 20);
        });
        ASSERT_TRUE(program.Frame()->ProcessCommand(options));
        EXPECT_TRUE(script.Ran());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"General Settings", "Download", "Search", "Folders", "Connection",
                                                "Network", "BitTorrent"}));
    EXPECT_TRUE(connectionHasTwoChildren);
    EXPECT_EQ(searchGroups, std::vector<std::string>{"Yahoo! Search"}) << "the search page's one group";
    EXPECT_EQ(settings.GetInt("FeedRefreshInterval", -99), -99) << "Cancel stores nothing";
    EXPECT_EQ(CountHints(view, HINT_TRANSFER_SETTINGS), 0);

    // A new refresh interval on the first page, a new download count on the network page, then OK.
    std::string shownDownloads, shownMinutes;
    bool proxyStartedOff = false, proxyOn = false;
    {
        SheetScript script([&](COptionsSheet* sheet) {
            auto* minutes = dynamic_cast<wxTextCtrl*>(sheet->FindPage("General Settings")->FindWindow(1078));
            shownMinutes = std::string(minutes->GetValue().utf8_str());
            TypeInto(minutes, "15", 20);
            COptionsPage* network = sheet->FindPage("Network");
            sheet->SelectPage(network);
            PumpUntil([network] { return network->IsShownOnScreen(); }, 10000);
            auto* downloads = dynamic_cast<wxTextCtrl*>(network->FindWindow(2000));
            shownDownloads = std::string(downloads->GetValue().utf8_str());
            TypeInto(downloads, "5", 20);
            // A proxy of its own, with a log-in.
            auto* autoDetect = dynamic_cast<wxRadioButton*>(network->FindWindow(1067));
            auto* custom = dynamic_cast<wxRadioButton*>(network->FindWindow(1069));
            auto* host = dynamic_cast<wxTextCtrl*>(network->FindWindow(2001));
            proxyStartedOff = autoDetect->GetValue() && !custom->GetValue() && !host->IsEnabled();
            ClickOn(custom, 20);
            proxyOn = PumpUntil([&] { return custom->GetValue() && !autoDetect->GetValue() && host->IsEnabled(); }, 10000);
            TypeInto(host, "127.0.0.1", 20);
            TypeInto(dynamic_cast<wxTextCtrl*>(network->FindWindow(2002)), "3128", 20);
            TypeInto(dynamic_cast<wxTextCtrl*>(network->FindWindow(2003)), "me", 20);
            TypeInto(dynamic_cast<wxTextCtrl*>(network->FindWindow(2004)), "proxy-pw-9", 20);
            SaveWindowShot(sheet, "Options.png");
            ClickOn(sheet->FindWindow(wxID_OK), 20);
        });
        ASSERT_TRUE(program.Frame()->ProcessCommand(options));
        EXPECT_TRUE(script.Ran());
    }
    EXPECT_EQ(shownMinutes, "60");
    EXPECT_EQ(shownDownloads, "2");
    EXPECT_EQ(settings.GetInt("FeedRefreshInterval", -99), 15);
    EXPECT_EQ(settings.GetInt("MaxDownloads", -99), 5);
    // Applied: the download pool has its new size, and the views heard of it once per opened page.
    EXPECT_EQ(pool.GetThreadCount(), 5u);
    EXPECT_EQ(CountHints(view, HINT_TRANSFER_SETTINGS), 2);
    EXPECT_TRUE(proxyStartedOff);
    EXPECT_TRUE(proxyOn) << "one proxy choice at a time; the custom one opens the proxy boxes";
    EXPECT_EQ(settings.GetInt("ProxyType", -99), 3);
    EXPECT_EQ(settings.GetString("ProxyHost", ""), "127.0.0.1");
    EXPECT_EQ(settings.GetInt("ProxyPort", -99), 3128);
    EXPECT_EQ(settings.GetString("ProxyUser", ""), "me");
    EXPECT_EQ(CCredentialStore::Instance().Lookup("ProxyPassword"), "proxy-pw-9");
    EXPECT_EQ(ReadFile(CConfigStore::Instance().GetPath()).find("proxy-pw-9"), std::string::npos)
        << "the password is kept in the credential store only";
    // Pages not opened store nothing.
    EXPECT_EQ(settings.GetInt("BtMaxDownloadRate", -99), -99);
    EXPECT_EQ(settings.GetInt("ScheduleStrategy", -99), -99);
}
