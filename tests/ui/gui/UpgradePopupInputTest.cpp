// The upgrade as the user meets it in the running program: a loopback version file offers a newer
// version, its file lands in the private upgrade folder, the popup comes up with the version file's
// texts, and a click on "Install Upgrade" hands the file to the desktop.
#include <gtest/gtest.h>

#include <filesystem>

#include <wx/uiaction.h>

#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/gui/QLTDoc.h"
#include "services/UpgradeManager.h"
#include "support/DialogInput.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "support/WindowShot.h"
#include "ui/gui/controls/NotifyPopups.h"
#include "HtmlTestSupport.h"

using namespace quillet::test;
namespace fs = std::filesystem;

TEST(UpgradePopupInputTest, ALoopbackUpgradeShowsThePopupAndInstallHandsTheFileToTheDesktop)
{
    HttpTestServer server;
    server.Serve("/dl/quillet_9.0_amd64.deb", {.body = "a package", .contentType = "application/vnd.debian.binary-package"});
    server.Serve("/version.xml",
                 {.body = "<?xml version=\"1.0\"?><Quillet><version>9.0</version><status>Released</status>"
                          "<description>Quillet 9.0 refreshes channels twice as fast.</description>"
                          "<comments>Close Quillet before installing.</comments><files><file>" +
                          server.Url("/dl/quillet_9.0_amd64.deb") + "</file></files></Quillet>",
                  .contentType = "text/xml"});

    RunningProgram program;
    ASSERT_TRUE(program.Start());
    // The version file of this test; the check starts with the second half of start-up.
    GetQLTApp()->GetSettings().m_versionURL = server.Url("/version.xml");
    ASSERT_TRUE(program.Finish());

    CUpgradePopupControl& popup = program.Frame()->GetUpgradePopup();
    ASSERT_TRUE(PumpUntil([&] { return popup.GetPopupState() == CPopupControl::State::Shown; }, ScaledMs(60000)))
        << "the upgrade popup comes up";
    EXPECT_EQ(server.Hits("/dl/quillet_9.0_amd64.deb"), 1);

    const std::string file = GetUpgradeFolder() + "/quillet_9.0_amd64.deb";
    EXPECT_EQ(ReadFile(file), "a package");
    EXPECT_EQ(fs::status(GetUpgradeFolder()).permissions() & fs::perms::all, fs::perms::owner_all);

    CURLPopupItem* install = nullptr;
    std::vector<std::string> captions;
    for (size_t i = 0; i < popup.GetItemCount(); ++i) {
        captions.push_back(popup.GetItem(i)->GetCaption());
        if (popup.GetItem(i)->GetID() == ID_POPUP_INSTALL_UPGRADE)
            install = dynamic_cast<CURLPopupItem*>(popup.GetItem(i));
    }
    ASSERT_TRUE(install);
    EXPECT_EQ(install->GetURL(), file);
    EXPECT_NE(std::find(captions.begin(), captions.end(), "Quillet Upgrade"), captions.end());
    EXPECT_NE(std::find(captions.begin(), captions.end(), "Quillet 9.0 refreshes channels twice as fast."), captions.end());
    EXPECT_NE(std::find(captions.begin(), captions.end(), "Close Quillet before installing."), captions.end());
    PumpFor(300);
    SaveWindowShot(popup.GetPopupWindow(), "UpgradePopup.png");

    // A real click on the link: the file goes to the desktop's opener, and the program keeps running.
    RecordingOpener opener;
    const wxRect target = popup.GetTargetRect();
    const wxRect link = install->GetRect();
    wxUIActionSimulator input;
    input.MouseMove(target.x + link.x + link.width / 2, target.y + link.y + link.height / 2);
    PumpFor(200);
    input.MouseClick();
    const std::string log = opener.WaitForLines(1, ScaledMs(30000));
    EXPECT_EQ(log, file + "\n");
    EXPECT_TRUE(PumpUntil([&] { return popup.GetPopupState() == CPopupControl::State::Closed; }, ScaledMs(10000)));
    EXPECT_TRUE(program.Frame() != nullptr);

    // Shown again, the popup closes by its close button (a picture, no text) and hands nothing on.
    ASSERT_TRUE(popup.ShowUpgrade(program.Frame(), program.Doc()->GetVersionManager()));
    ASSERT_TRUE(PumpUntil([&] { return popup.GetPopupState() == CPopupControl::State::Shown; }, ScaledMs(10000)));
    CPopupItem* close = nullptr;
    for (size_t i = 0; i < popup.GetItemCount(); ++i)
        if (popup.GetItem(i)->GetID() == ID_POPUP_CLOSE_UPGRADE)
            close = popup.GetItem(i);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->GetCaption(), "");
    ASSERT_TRUE(close->GetIcon().IsOk());
    EXPECT_EQ(close->GetIcon().GetSize(), wxSize(12, 12));
    const wxRect shown = popup.GetTargetRect();
    input.MouseMove(shown.x + close->GetRect().x + 6, shown.y + close->GetRect().y + 6);
    PumpFor(200);
    input.MouseClick();
    EXPECT_TRUE(PumpUntil([&] { return popup.GetPopupState() == CPopupControl::State::Closed; }, ScaledMs(10000)))
        << "the close button closes the popup";
    PumpFor(300);
    EXPECT_EQ(opener.Log(), file + "\n") << "closing opens nothing";

    // Exit stops the check thread before the document goes.
    program.Stop();
}
