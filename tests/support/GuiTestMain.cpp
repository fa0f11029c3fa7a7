// Test main for window tests: isolated folders, a real wx application on the virtual display.
// Test discovery (--gtest_list_tests) runs without a display.
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include "support/GuiTestApp.h"
#include "support/PrivateDisplay.h"
#include "support/TestEnvironment.h"

namespace {

std::function<bool()> g_mainLoopExceptionHandler;

class CTestApp : public wxApp {
public:
    bool OnExceptionInMainLoop() override
    {
        return g_mainLoopExceptionHandler ? g_mainLoopExceptionHandler() : wxApp::OnExceptionInMainLoop();
    }
};

void AssertToFailure(const wxString& file, int line, const wxString& func, const wxString& cond,
                     const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion in " << func.utf8_str().data() << ": " << cond.utf8_str().data() << " "
        << msg.utf8_str().data();
}
} // namespace

void quillet::test::SetMainLoopExceptionHandler(std::function<bool()> handler)
{
    g_mainLoopExceptionHandler = std::move(handler);
}

int main(int argc, char** argv)
{
    if (!quillet::test::InitTestProcess(argc, argv))
        return RUN_ALL_TESTS();
    // Tests that take real input (the pointer, the keys, the focus) get a display of their own, so that
    // they can run beside other window tests: QUILLET_TEST_OWN_DISPLAY=1 a bare one, =openbox one with a
    // window manager, for tests of what a desktop does to windows (placement, focus, dialogs).
    std::optional<quillet::test::PrivateDisplay> display;
    const std::string own = std::getenv("QUILLET_TEST_OWN_DISPLAY") ? std::getenv("QUILLET_TEST_OWN_DISPLAY") : "";
    if (own == "1" || own == "openbox") {
        display.emplace(own == "openbox" ? quillet::test::WindowManager::Openbox : quillet::test::WindowManager::None);
        if (display->Name().empty()) {
            fprintf(stderr, "cannot start a display of this test's own: %s\n", display->Error().c_str());
            return 2;
        }
        setenv("DISPLAY", display->Name().c_str(), 1);
    }
    wxApp::SetInstance(new CTestApp);
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "cannot initialise wxWidgets (is there a display?)\n");
        return 2;
    }
    wxTheApp->CallOnInit();
    wxSetAssertHandler(AssertToFailure);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    int rc = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    display.reset();
    quillet::test::TearDownTestProcess();
    return rc;
}
