// The real program in a process of its own runs the "Quillet.lua" of its application-data folder at
// start-up: the script's start events run, its ShowDialog shows a loopback page in the program's
// HTML dialog, a real click on the page's OK button closes it and the script goes on.
#include <gtest/gtest.h>

#include "support/ChildProgram.h"
#include "support/HttpTestServer.h"
#include "support/TestEnvironment.h"

using namespace quillet::test;
namespace fs = std::filesystem;

TEST(StartupScriptInputTest, TheProgramRunsTheDataFolderScriptAndItsDialogAtStartUp)
{
    ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
    HttpTestServer server;
    // The page's OK button fills the dialog.
    server.Serve("/page.html", {.body = "<html><body style='margin:0'><button id='ButtonOK' style='position:fixed;"
                                        "left:0;top:0;width:100%;height:100%'>OK</button></body></html>",
                                .contentType = "text/html"});
    ChildUser user;
    const fs::path marker = user.Home() / "script.txt";
    WriteFile(user.AppData() / "Quillet.lua",
              "local function note(text) local f = io.open('" + marker.string() +
                  "', 'a') f:write(text) f:close() end\n"
                  "function Quillet_OnAppStart() note('started; ') end\n"
                  "function Quillet_OnAppInitialized()\n"
                  "  note('first run ' .. tostring(IsFirstTimeRunning) .. '; dialog')\n"
                  "  ShowDialog('" + server.Url("/page.html") + "')\n"
                  "  note('; closed')\n"
                  "end\n");

    pid_t pid = user.Start();
    ASSERT_GT(pid, 0) << "the program started";
    ASSERT_TRUE(PumpUntil([&] { return server.Hits("/page.html") > 0; }, 180000)) << "the dialog asked for its page";
    EXPECT_EQ(ReadFile(marker), "started; first run true; dialog");
    std::string window;
    ASSERT_TRUE(PumpUntil([&] { return !(window = Xdotool("search --onlyvisible --name '^Dialog$'")).empty(); }, 60000))
        << "the dialog is on the screen";

    // A click lands once the page is drawn and listening: click until the script goes on.
    const auto closed = [&] { return ReadFile(marker).find("closed") != std::string::npos; };
    for (int attempt = 0; attempt < 30 && !closed(); ++attempt) {
        Xdotool("mousemove --window " + window + " 60 60 click 1");
        PumpUntil(closed, 3000);
    }
    EXPECT_EQ(ReadFile(marker), "started; first run true; dialog; closed");
    EXPECT_TRUE(Xdotool("search --onlyvisible --name '^Dialog$'").empty()) << "the dialog is gone";

    kill(pid, SIGTERM);
    EXPECT_EQ(WaitForExit(pid, 120000), 0) << "a clean exit";
}
