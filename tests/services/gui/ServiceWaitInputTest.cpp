// A log-in in the running program while the service accepts the request and never answers: the window
// goes on meanwhile (its timers run), a box says what is waited for, a real click on the box's Cancel
// ends the wait at once, and nothing is stored or logged as a failure.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/timer.h>

#include "core/HttpHelpers.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "platform/Folders.h"
#include "services/AccountCommands.h"
#include "services/PageDiscovery.h"
#include "support/DialogInput.h"
#include "support/RunningProgram.h"
#include "support/SilentServer.h"
#include "support/WindowShot.h"
#include "ui/gui/dialogs/BackgroundWaitBox.h"

using namespace quillet::test;

namespace {

class TypedLogin : public ILoginPrompt {
public:
    bool AskLogin(const std::string&, std::string& user, std::string& password) override
    {
        user = "ann";
        password = "secret";
        return true;
    }
};

CBackgroundWaitBox* ShownWaitBox()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* box = dynamic_cast<CBackgroundWaitBox*>(window); box && box->IsShownOnScreen())
            return box;
    return nullptr;
}

} // namespace

TEST(ServiceWaitInputTest, ALogInWaitingForASilentServiceGoesOnAndCanBeCancelled)
{
    SilentServer service;
    // Should the wait not be cancellable, the request still ends, and so does the test.
    SetHttpHelperDeadlineForTests(ScaledMs(60000));
    RunningProgram program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.Finish());
    CQLTSettings& settings = GetQLTApp()->GetSettings();
    settings.m_apiURL = service.Url("/api");
    const std::string userBefore = settings.GetString("QuilletUserID", "");
    const std::string log = (std::filesystem::path(CFolders::GetAppDataFolder()) / "Quillet.log").string();
    const std::string logBefore = ReadFile(log);

    // While the log-in waits: the window's timer ticks, and once the service holds the request and the
    // box is up, the box's Cancel is clicked.
    int ticks = 0;
    int ticksWhileHeld = 0;
    std::string boxText;
    bool clicked = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        ++ticks;
        if (service.Held() == 1)
            ++ticksWhileHeld;
        CBackgroundWaitBox* box = ShownWaitBox();
        if (!clicked && box && service.Held() == 1 && ticksWhileHeld > 5) {
            clicked = true;
            boxText = box->GetText();
            SaveWindowShot(box, "wait-box.png");
            ClickOn(box->GetCancelButton());
        }
    });
    timer.Start(50);
    TypedLogin prompt;
    const LoginResult result = LoginAccount(prompt, settings);
    timer.Stop();

    EXPECT_EQ(result, LoginResult::Cancelled);
    EXPECT_TRUE(clicked) << "the box showed while the service held the request";
    EXPECT_GT(ticksWhileHeld, 5) << "the window's events went on meanwhile";
    EXPECT_EQ(boxText, "Contacting 127.0.0.1...");
    EXPECT_EQ(service.Accepted(), 1);
    EXPECT_NE(service.Received().find("quillet.login_user"), std::string::npos);
    EXPECT_TRUE(PumpUntil([&] { return service.Held() == 0; })) << "the request was dropped";
    EXPECT_EQ(ShownWaitBox(), nullptr);
    EXPECT_EQ(settings.GetString("QuilletUserID", ""), userBefore) << "nothing stored";
    EXPECT_EQ(ReadFile(log).substr(logBefore.size()).find("Unable to login"), std::string::npos);
    program.Stop();
    SetHttpHelperDeadlineForTests(0);
}
