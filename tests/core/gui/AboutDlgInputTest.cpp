// Help > About in the running program: the box names the version, the web address and the address
// the feedback mail goes to, and its OK button closes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/menu.h>
#include <wx/stattext.h>

#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/gui/AboutDlg.h"
#include "support/DialogInput.h"
#include "support/RunningProgram.h"
#include "support/WindowShot.h"

using namespace quillet::test;

TEST(AboutDlgInput, TheAboutBoxShowsVersionWebAddressAndTheFeedbackAddress)
{
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    // Stored before the box opens, because the last line expected below shows this address.
    GetQLTApp()->GetSettings().SetString("FeedbackAddress", "team@quillet.invalid");
    const int about = program.Frame()->GetMenuBar()->FindMenuItem("Help", "About Quillet...");
    // The lookup goes by the menu's words; stopping on wxNOT_FOUND keeps that value from being
    // sent as a command below.
    ASSERT_NE(about, wxNOT_FOUND);

    // Filled while the box is up and checked after it has closed, so they hold copies and not the
    // box's controls.
    std::vector<std::string> lines;
    std::string title;
    bool closed = false;
    {
        // Set up before the command is sent, since a modal box holds its caller until it closes.
        ModalScript<CAboutDlg> script([&](CAboutDlg* box) {
            title = box->GetTitle().utf8_str();
            // Direct children that are static texts are taken in child order, so the comparison
            // below checks the order of the lines too.
            for (wxWindow* child : box->GetChildren())
                if (auto* text = dynamic_cast<wxStaticText*>(child))
                    lines.push_back(std::string(text->GetLabel().utf8_str()));
            PumpFor(500);
            SaveWindowShot(box, "about.png");
            ClickOn(box->FindWindow(wxID_OK), 20);
            closed = true;
        });
        ASSERT_TRUE(program.Frame()->ProcessCommand(about));
        EXPECT_TRUE(script.Ran());
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(title, "About Quillet");
    EXPECT_EQ(lines, (std::vector<std::string>{"Quillet Media Aggregator", "Version " + GetQLTApp()->GetVersion(),
                                               "Copyright (C) The Quillet developers",
                                               "Web: https://www.quillet.invalid", "E-mail: team@quillet.invalid"}));
    program.Stop();
}
