// Test main for engine tests: isolated folders, wxBase initialised, no display needed.
#include <cstring>
#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>

#include "support/TestEnvironment.h"

int main(int argc, char** argv)
{
    // Test discovery lists the tests without setting anything up (InitGoogleTest consumes the flag).
    bool listOnly = false;
    for (int i = 1; i < argc; ++i)
        listOnly = listOnly || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    ::testing::InitGoogleTest(&argc, argv);
    if (listOnly)
        return RUN_ALL_TESTS();
    quillet::test::SetUpTestProcess();
    int rc;
    {
        wxInitializer wx;
        if (!wx.IsOk())
            return 2;
        delete wxLog::SetActiveTarget(new wxLogStderr);
        rc = RUN_ALL_TESTS();
    }
    quillet::test::TearDownTestProcess();
    return rc;
}
