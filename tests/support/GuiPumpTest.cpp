#include "support/GuiPump.h"

#include <gtest/gtest.h>

using namespace quillet::test;

// A wait answers with the look that ended it: a condition that held once (a dialog that one listing
// of the screen's windows showed, and the next one missed) is not asked again. A condition that never
// holds is asked until the bound, then the wait says no.
TEST(GuiPumpTest, AWaitAnswersWithTheLookThatEndedIt)
{
    int looks = 0;
    EXPECT_TRUE(PumpUntil([&] { return ++looks == 3; }, 10000));
    EXPECT_EQ(looks, 3);

    looks = 0;
    EXPECT_FALSE(PumpUntil([&] { return ++looks < 0; }, 100));
    EXPECT_GT(looks, 1);
}
