// Help Topics and Send Feedback in the running program on a desktop where the opener fails (xdg-open
// on the PATH finds no browser or mail program and says so on its standard error only): a message box
// says so, and is read and answered with the real pointer.
#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "platform/Shell.h"
#include "support/MessageBoxInput.h"
#include "support/RunningProgram.h"
#include "support/TestEnvironment.h"

using namespace quillet::test;

TEST(DesktopOpenerInputTest, HelpAndFeedbackSayWhenTheDesktopCannotOpenThem)
{
    // xdg-open as it answers on a desktop with no program for the address.
    TempDir bin;
    WriteFile(bin / "xdg-open", "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    chmod((bin / "xdg-open").c_str(), 0755);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (bin.str() + ":" + path).c_str(), 1);
    CShell::SetOpener({});

    MessageBoxClicker boxes(GTK_RESPONSE_OK);
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    CQLTSettings& settings = GetQLTApp()->GetSettings();
    settings.SetString("HelpURL", "http://127.0.0.1:9/faq.html");
    settings.SetString("FeedbackAddress", "team@quillet.invalid");

    struct Case {
        const char* name;
        std::function<void()> ask;
        std::string box;
    };
    const std::vector<Case> cases = {
        {"F1",
         [&] {
             program.Frame()->Raise();
             program.Frame()->SetFocus();
             wxUIActionSimulator().Char(WXK_F1);
         },
         "The help page [http://127.0.0.1:9/faq.html] could not be opened: the desktop has no web browser for it."},
        {"Send Feedback",
         [&] {
             wxCommandEvent command(wxEVT_MENU, ID_SEND_FEEDBACK);
             program.Frame()->ProcessWindowEvent(command);
         },
         "The feedback mail to [team@quillet.invalid] could not be started: the desktop has no mail program for it."},
    };
    for (const Case& c : cases) {
        const size_t before = boxes.Texts().size();
        c.ask();
        ASSERT_TRUE(PumpUntil([&] { return boxes.Texts().size() == before + 1 && !boxes.BoxShown(); }, 30000))
            << c.name << ": a box was shown and answered";
        EXPECT_EQ(boxes.Texts().back(), c.box) << c.name;
    }
    program.Stop();
    setenv("PATH", path.c_str(), 1);
}
