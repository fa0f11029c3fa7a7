// Channels > Add Channel in the running program under a window manager (openbox, on this test's own
// display), driven by the keyboard and the mouse, for an address that a real web server (nginx)
// sends on to another origin, where the channel asks for a log-in (as an http address is sent on to
// https): the Login box comes in front, naming the server that asks, and the user name and password
// typed there go to the origin that asked, never to the one that redirected (nginx's log names the
// user each request sent). The channel is found and added by the address typed, without the log-in,
// which served the look at the page only.
// With QUILLET_SCREENSHOT_DIR set, the Login box is saved there as login-box.png.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <functional>

#include "channels/gui/URLDialog.h"
#include "services/gui/AccountDialogs.h"
#include "support/DialogInput.h"
#include "support/MessageBoxInput.h"
#include "support/NginxServer.h"
#include "support/RunningProgram.h"
#include "support/WindowShot.h"

using namespace quillet::test;

namespace {

// Runs `step` every 50 ms from inside whatever modal loop runs, until it returns true.
class Ticker {
public:
    explicit Ticker(std::function<bool()> step) : m_step(std::move(step))
    {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (!m_step())
                m_timer.StartOnce(50);
        });
        m_timer.StartOnce(50);
    }

private:
    std::function<bool()> m_step;
    wxTimer m_timer;
};

template <class T>
T* ModalDialog()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<T*>(window); dialog && dialog->IsModal() && dialog->IsShownOnScreen())
            return dialog;
    return nullptr;
}

// A click with the simulated mouse in the middle of the button.
void ClickButton(wxWindow* button) { ClickOn(button, button->GetSize().x / 2); }

} // namespace

TEST(AddChannelLogInInputTest, ALogInTypedForAServerBehindARedirectGoesToThatServerOnly)
{
    const std::string privateFolder = R"(
        location /private/ { auth_basic "Shows"; auth_basic_user_file {logins}; }
    )";
    NginxServer nginx({privateFolder + "location = /feed.xml { return 301 http://127.0.0.1:{port1}/private/feed.xml; }",
                       privateFolder});
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    nginx.Put("private/feed.xml", "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Members</title>"
                                  "<item><title>One</title><guid>one</guid></item></channel></rss>");
    nginx.AddLogIn("alice", "s3cret");
    const std::string url = nginx.Url("/feed.xml");

    RunningProgram program;
    HintRecorderView* view = nullptr;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(view = program.AddRecorderView());
    ASSERT_TRUE(program.Finish());
    ASSERT_TRUE(PumpUntil([&] { return !program.Frame()->IsSplashShown(); }));
    CMainFrame* frame = program.Frame();
    const int addChannel = frame->GetMenuBar()->FindMenuItem("Channels", "Add Channel...");
    ASSERT_NE(addChannel, wxNOT_FOUND);

    // The Login box, each time it comes: the first time filled in by the keyboard and sent with OK,
    // any later time cancelled.
    int asked = 0;
    std::string asks;
    bool loginSent = false;
    Ticker login([&] {
        CLoginDialog* dialog = ModalDialog<CLoginDialog>();
        if (!dialog)
            return false;
        if (++asked > 1) {
            dialog->EndModal(wxID_CANCEL);
            return false;
        }
        asks = dialog->GetGroupBox()->GetLabel().utf8_string();
        TypeInto(dialog->GetUserNameEdit(), "alice");
        TypeInto(dialog->GetPasswordEdit(), "s3cret");
        SaveWindowShot(dialog, "login-box.png");
        ClickButton(dialog->FindWindow(wxID_OK));
        loginSent = PumpUntil([&] { return !dialog->IsModal(); }, 10000);
        if (!loginSent)
            dialog->EndModal(wxID_CANCEL);
        return false;
    });
    MessageBoxClicker boxes(GTK_RESPONSE_NO);
    bool closedByOK = false;
    ModalScript<CURLDialog> script([&](CURLDialog* dialog) {
        TypeInto(dialog->GetURLEdit(), url);
        ClickButton(dialog->FindWindow(wxID_OK));
        closedByOK = PumpUntil([&] { return !dialog->IsModal(); }, 30000);
        if (!closedByOK)
            dialog->EndModal(wxID_CANCEL);
    });
    ASSERT_TRUE(frame->ProcessCommand(addChannel));
    ASSERT_TRUE(script.Ran());

    EXPECT_EQ(asked, 1) << "the Login box came once";
    EXPECT_EQ(asks, "Enter a username and password for [127.0.0.1:" + std::to_string(nginx.Port(1)) + "]")
        << "the box names the server that asks";
    EXPECT_TRUE(loginSent) << "its OK button took the click";
    EXPECT_TRUE(closedByOK) << "the address was taken as a channel";
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    EXPECT_EQ(view->Urls(), std::vector<std::string>{url});
    std::vector<std::string> withUser;
    for (const std::string& line : nginx.LogIns())
        if (line.find(" - ") == std::string::npos)
            withUser.push_back(line);
    EXPECT_EQ(withUser, std::vector<std::string>{std::to_string(nginx.Port(1)) + " alice /private/feed.xml"});
}
