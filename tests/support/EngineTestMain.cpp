// Test main for engine tests: isolated folders, wxBase initialised, no display needed.
#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>

#include "support/TestEnvironment.h"

int main(int argc, char** argv)
{
    if (!quillet::test::InitTestProcess(argc, argv))
        return RUN_ALL_TESTS();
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
