// The started program over a configuration folder that cannot be written (mode 0500 for a user; for
// root, whom the permission bits do not stop, the folder's immutable attribute): a refresh interval
// changed in Tools > Options and confirmed with OK cannot be saved. The person is told in one box that
// names the file and the system's reason, and the program goes on: a second change brings no second
// box, the file stays as it was, each failed save (an OK, however many values it writes; each of the
// exit's two) is one line of the log, and once the folder can be written again the next save stores every
// change. Input is simulated, and a save failure is told once in a run, so this file runs alone.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include "core/ErrorReport.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "platform/ConfigStore.h"
#include "support/DialogInput.h"
#include "support/MessageBoxInput.h"
#include "support/RunningProgram.h"
#include "support/UnwritableFolder.h"
#include "ui/gui/options/OptionsSheet.h"

using namespace quillet::test;

namespace {

// Tools > Options: types `minutes` as the refresh interval and clicks OK.
bool SetRefreshInterval(RunningProgram& program, const std::string& minutes)
{
    const int options = program.Frame()->GetMenuBar()->FindMenuItem("Tools", "Options...");
    ModalScript<COptionsSheet> script([&](COptionsSheet* sheet) {
        TypeInto(dynamic_cast<wxTextCtrl*>(sheet->FindPage("General Settings")->FindWindow(1078)), minutes, 20);
        ClickOn(sheet->FindWindow(wxID_OK), 20);
    });
    return options != wxNOT_FOUND && program.Frame()->ProcessCommand(options) && script.Ran();
}

// The lines of the log that tell of a save that failed.
size_t FailedSavesLogged()
{
    const std::string log = ReadFile(GetLogFilePath());
    size_t lines = 0;
    for (size_t at = log.find("could not be saved to"); at != std::string::npos; at = log.find("could not be saved to", at + 1))
        ++lines;
    return lines;
}

} // namespace

TEST(SettingsNotSavedInput, AFolderThatCannotBeWrittenIsToldOnceAndTheProgramGoesOn)
{
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    CQLTSettings& settings = GetQLTApp()->GetSettings();
    const std::string path = CConfigStore::Instance().GetPath();
    const std::string before = ReadFile(path);

    MessageBoxClicker boxes(GTK_RESPONSE_OK, "SettingsNotSaved.png");
    UnwritableFolder locked(path.substr(0, path.rfind('/')));
    ASSERT_TRUE(locked.Made());
    ASSERT_TRUE(SetRefreshInterval(program, "15"));
    EXPECT_TRUE(PumpUntil([&] { return !boxes.Texts().empty() && !boxes.BoxShown(); }, 20000));
    ASSERT_TRUE(SetRefreshInterval(program, "20"));
    PumpFor(1000);

    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u) << locked.How();
    const std::string reason = geteuid() == 0 ? "Operation not permitted" : "Permission denied";
    EXPECT_NE(shown[0].text.find("The settings could not be saved to [" + path + "]: " + reason + "."), std::string::npos)
        << shown[0].text;
    EXPECT_TRUE(shown[0].clicked) << "the box was in front, and its OK answered it";
    EXPECT_NE(shown[0].owner, nullptr) << "the box belongs to a window of the program";
    EXPECT_NE(program.Frame(), nullptr) << "the program goes on";
    EXPECT_EQ(settings.GetInt("FeedRefreshInterval", -1), 20) << "the change is held";
    EXPECT_EQ(ReadFile(path), before) << "the file stays as it was";
    EXPECT_EQ(FailedSavesLogged(), 2u) << "one line for each OK";

    // The folder can be written again: the next save stores everything changed meanwhile.
    locked.Restore();
    settings.SetInt("MaxDownloads", 4);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    CConfigStore next(path);
    EXPECT_EQ(next.ReadInt("Settings", "FeedRefreshInterval"), 20);
    EXPECT_EQ(next.ReadInt("Settings", "MaxDownloads"), 4);

    // The exit saves the window's layout, bars and place before the document's close, and what the
    // document and its views keep as they close: two saves, a line each.
    UnwritableFolder again(path.substr(0, path.rfind('/')));
    program.Stop();
    EXPECT_EQ(FailedSavesLogged(), 4u);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}
