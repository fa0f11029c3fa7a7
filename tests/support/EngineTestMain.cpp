// Test main for engine tests: isolated folders, wxBase initialised, no display needed.
#include <cstring>
#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>

#include "support/TestEnvironment.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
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
