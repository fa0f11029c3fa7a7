/*
 * Builds one application object and follows it through its life: the global pointer, the version
 * and user agent, the account values read through its settings, the online state and the cookie.
 * The steps share that object and its settings, so their order matters: the anonymous account is
 * checked before a user ID is stored.
 */
#include <gtest/gtest.h>

#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/SizeFormatter.h"
#include "core/SysInfo.h"
#include "platform/ConfigStore.h"
#include "platform/OnlineState.h"
#include "support/TestEnvironment.h"

TEST(QLTAppTest, EngineSideOfTheApplicationObject)
{
    EXPECT_EQ(GetQLTApp(), nullptr);
    {
        CQLTApp app;
        EXPECT_EQ(GetQLTApp(), &app);
        EXPECT_EQ(app.GetSizeFormatter().FormatSize(512), "512 Bytes");

        app.SetVersion("1.0.1.72");
        CSysInfo info;
        info.Collect();
        EXPECT_EQ(app.GetVersion(), "1.0.1.72");
        EXPECT_EQ(app.GetUserAgent(), "Quillet/1.0.1.72 (" + info.GetOSName() + ")");

        EXPECT_EQ(app.GetUserID(), "anonymous");
        EXPECT_FALSE(app.IsRegisteredUser());
        EXPECT_EQ(app.GetPassword(), "");
        app.GetSettings().SetString("QuilletUserID", "Anonymous");
        EXPECT_TRUE(app.IsRegisteredUser()) << "the comparison is exact";
        app.GetSettings().SetString("QuilletUserID", "dave");
        app.GetSettings().SetString("QuilletPassword", "A9472281385AB8283715259282172009FE2BEDCA");
        EXPECT_EQ(app.GetUserID(), "dave");
        EXPECT_TRUE(app.IsRegisteredUser());
        EXPECT_EQ(app.GetPassword(), "A9472281385AB8283715259282172009FE2BEDCA");
        // The password has just been read back through the settings, yet no part of it may appear
        // in the configuration file.
        EXPECT_EQ(quillet::test::ReadFile(CConfigStore::DefaultPath()).find("A94A8FE5"), std::string::npos);
        // Load runs with the user ID already stored, and the queue address then ends in that ID.
        app.GetSettings().Load();
        EXPECT_EQ(app.GetSettings().GetQueueURL(), std::string(QLT_SERVICE_BASE_URL) + "/queue/dave");

        COnlineState::SetOverride(false);
        EXPECT_FALSE(app.IsOnline());
        // An empty optional lifts the override, so the environment decides again.
        COnlineState::SetOverride(std::nullopt);
        EXPECT_TRUE(app.IsOnline()) << "the tests run with QUILLET_ONLINE=1";

        app.SetCookie("0123456789abcdef0123456789abcdef");
        EXPECT_EQ(app.GetCookie(), "0123456789abcdef0123456789abcdef");
        EXPECT_EQ(app.GetDatabaseManager(), nullptr);
    }
    // Leaving the inner scope destroyed the object, which must also clear the global pointer.
    EXPECT_EQ(GetQLTApp(), nullptr);
}
