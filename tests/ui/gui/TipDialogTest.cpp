// The tip dialog honours its setting: shown while the setting is absent or 1, never when 0; OK
// stores 0 with the box checked and 1 without; closing otherwise stores nothing.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/timer.h>

#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "ui/gui/controls/HtmlCtrl.h"
#include "ui/gui/frame/TipDialog.h"

namespace {
// Answers the next tip dialog from inside its modal loop: checks the box or not, then presses OK
// (or closes the dialog another way), once its page has loaded, and remembers the page's text.
struct TipAnswer {
    bool check = false;
    int button = wxID_OK;
    bool seen = false;
    std::string pageText;
    int ticks = 0;
    wxTimer timer;

    void Arm()
    {
        timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            for (wxWindow* window : wxTopLevelWindows)
                if (auto* dialog = dynamic_cast<CTipDialog*>(window); dialog && dialog->IsModal()) {
                    pageText = dialog->GetPage()->GetPageText();
                    if (pageText.find("channel") == std::string::npos && ++ticks < 500)
                        break; // the page is still loading
                    seen = true;
                    dialog->GetDontShowBox()->SetValue(check);
                    if (button == wxID_OK) {
                        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
                        ok.SetEventObject(dialog);
                        dialog->ProcessWindowEvent(ok);
                    } else {
                        dialog->EndModal(wxID_CANCEL);
                    }
                    return;
                }
            timer.StartOnce(20);
        });
        timer.StartOnce(20);
    }
};
} // namespace

TEST(TipDialogTest, TheTipSettingIsHonoured)
{
    CQLTApp app;
    CQLTSettings& settings = app.GetSettings();
    EXPECT_TRUE(CTipDialog::IsTipWanted(TIP_CHANNEL_DISCOVERY)) << "no setting at all: shown";

    {
        TipAnswer answer; // OK with the box unchecked: the tip comes again
        answer.Arm();
        EXPECT_TRUE(CTipDialog::ShowTip(TIP_CHANNEL_DISCOVERY, nullptr));
        EXPECT_TRUE(answer.seen);
        EXPECT_NE(answer.pageText.find("does not look like a valid channel URL"), std::string::npos) << answer.pageText;
        EXPECT_EQ(settings.GetInt("224", -1), 1);
    }
    {
        TipAnswer answer; // closed without OK: nothing stored, even with the box checked
        answer.check = true;
        answer.button = wxID_CANCEL;
        answer.Arm();
        EXPECT_TRUE(CTipDialog::ShowTip(TIP_CHANNEL_DISCOVERY, nullptr));
        EXPECT_EQ(settings.GetInt("224", -1), 1);
    }
    {
        TipAnswer answer; // OK with the box checked: never again
        answer.check = true;
        answer.Arm();
        EXPECT_TRUE(CTipDialog::ShowTip(TIP_CHANNEL_DISCOVERY, nullptr));
        EXPECT_EQ(settings.GetInt("224", -1), 0);
    }
    EXPECT_FALSE(CTipDialog::IsTipWanted(TIP_CHANNEL_DISCOVERY));
    EXPECT_FALSE(CTipDialog::ShowTip(TIP_CHANNEL_DISCOVERY, nullptr)) << "a tip set to 0 is never shown";
}
