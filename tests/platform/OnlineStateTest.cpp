/*
 * Checks the order in which the online state is decided: an override set by the program beats
 * QUILLET_ONLINE, which beats the system's answer when it holds 0 or 1.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/OnlineState.h"

TEST(OnlineStateTest, OverrideThenEnvironmentThenSystem)
{
    setenv("QUILLET_ONLINE", "0", 1);
    EXPECT_FALSE(COnlineState::IsOnline());
    setenv("QUILLET_ONLINE", "1", 1);
    EXPECT_TRUE(COnlineState::IsOnline());
    COnlineState::SetOverride(false);
    EXPECT_FALSE(COnlineState::IsOnline());
    COnlineState::SetOverride(std::nullopt);
    EXPECT_TRUE(COnlineState::IsOnline());
    setenv("QUILLET_ONLINE", "maybe", 1);
    EXPECT_EQ(COnlineState::IsOnline(), COnlineState::SystemIsOnline());
    // The variable outlives this test in the process, so it is put back to a definite value.
    setenv("QUILLET_ONLINE", "1", 1);
}
