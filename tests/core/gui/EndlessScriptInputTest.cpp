// The running program with a start-up script whose handler never ends: start-up stops the handler at
// its time limit (shortened by the test) with a script error box, which is read and answered with the
// real pointer; the log has the error, and the window is usable afterwards (a menu opens with the real
// keyboard, and the script's other handlers still run).
#include <filesystem>

#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include "core/script/ActiveScriptHost.h"
#include "platform/Folders.h"
#include "support/MessageBoxInput.h"
#include "support/RunningProgram.h"
#include "support/TestEnvironment.h"

using namespace quillet::test;
namespace fs = std::filesystem;

TEST(EndlessScriptInputTest, AHandlerThatNeverEndsIsStoppedWithAScriptErrorAndTheWindowGoesOn)
{
    const fs::path script = fs::path(CFolders::GetAppDataFolder()) / "Quillet.lua";
    const fs::path log = fs::path(CFolders::GetAppDataFolder()) / "Quillet.log";
    WriteFile(script, "function Quillet_OnAppInitialized() while true do end end\n"
                      "function Quillet_OnTransferComplete(url, file) done = url end\n");
    const std::string logBefore = ReadFile(log);
    const std::chrono::milliseconds limit(1000);
    CActiveScriptHost::SetCallTimeLimitForTests(limit);
    {
        MessageBoxClicker boxes(GTK_RESPONSE_OK, "startup-box.png");
        RunningProgram program;
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(program.Finish());
        ASSERT_TRUE(PumpUntil([&] { return !boxes.Texts().empty() && !boxes.BoxShown(); }, 60000))
            << "the error box was shown and answered";
        EXPECT_TRUE(boxes.Boxes()[0].clicked) << "nothing lay over the box";
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{CActiveScriptHost::TimeLimitText(limit) +
                                                          "\nSrc: Lua runtime error\nLine:1 Error:2 Scode:80004005"});
        EXPECT_FALSE(program.Frame()->IsSplashShown());
        const std::string logged = ReadFile(log).substr(logBefore.size());
        EXPECT_NE(logged.find("Script error [Quillet.lua]: " + CActiveScriptHost::TimeLimitText(limit) +
                              " (Lua runtime error, line 1)"),
                  std::string::npos)
            << logged;

        // The window answers the keyboard.
        bool opened = false;
        program.Frame()->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
            opened = true;
            event.Skip();
        });
        program.Frame()->Raise();
        program.Frame()->SetFocus();
        wxUIActionSimulator input;
        input.Char('v', wxMOD_ALT);
        EXPECT_TRUE(PumpUntil([&] { return opened; }, 20000)) << "a menu opened";
        input.Char(WXK_ESCAPE);
        // The script's other handlers still run.
        EXPECT_TRUE(program.Doc()->GetScriptHost().FireEvent("OnTransferComplete", {"http://h/a.mp4", "/d/a.mp4"}));
        EXPECT_EQ(program.Doc()->GetScriptHost().GetGlobalText("done").value_or(""), "http://h/a.mp4");
        EXPECT_EQ(boxes.Texts().size(), 1u);
    }
    CActiveScriptHost::SetCallTimeLimitForTests(std::chrono::milliseconds(0));
    fs::remove(script);
}
