/*
 * Loads two small sync handlers through the component registry and checks that environment
 * variables decide how they start, name themselves and copy. Handler A is pointed at a folder that
 * plays the device, while handler B is told to fail its Initialize. Registration has to come
 * before the loader is asked for classes, and both handlers must be released before their modules
 * can be unloaded.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Plugins/Contract/ComponentLoader.h"
#include "Plugins/Contract/QYText.h"
#include "Plugins/FakeHandler/FakeSyncHandler.h"
#include "Plugins/QYSync/InfoObjects.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using quillet::test::ScopedEnv;
using quillet::test::TempDir;

namespace {

// The fake modules that tests of the program's side use behave as their settings say.
TEST(FakeSyncHandlerTest, ModulesServeTheirConfiguredDevices)
{
    // A registry left by an earlier test could add other classes to the category list compared
    // below.
    fs::remove(CComponentRegistry::DefaultPath());
    ASSERT_EQ(S_OK, RegisterBundledPlugins(FakeSyncPluginFolder()));
    CComponentLoader loader(FakeSyncPluginFolder());
    ASSERT_EQ((std::vector<QYGUID>{CLSID_FakeSyncHandlerA, CLSID_FakeSyncHandlerB}),
              loader.GetClassesOfCategory(DeviceSyncHandlerCategory));

    TempDir root;
    fs::create_directories(root / "player" / "Media");
    std::string devices = "Shared Player=" + (root / "player").string();
    ScopedEnv env("QUILLET_FOLDER_DEVICES", devices.c_str());
    ScopedEnv a("QUILLET_FAKE_SYNC_A_DEVICE", "Shared Player");
    // The digits are read as hexadecimal without a prefix: 80004002 comes back from Initialize as
    // E_NOINTERFACE.
    ScopedEnv b("QUILLET_FAKE_SYNC_B_INIT", "80004002");

    CQYPtr<IQYSyncHandler> first, second;
    ASSERT_EQ(S_OK, loader.CreateInstance(CLSID_FakeSyncHandlerA, IID_IQYSyncHandler, first.ReceiveVoid()));
    ASSERT_EQ(S_OK, loader.CreateInstance(CLSID_FakeSyncHandlerB, IID_IQYSyncHandler, second.ReceiveVoid()));
    EXPECT_EQ(S_OK, first->Initialize());
    EXPECT_EQ(E_NOINTERFACE, second->Initialize());
    char16_t name[64];
    first->GetDeviceName(name, 64);
    EXPECT_EQ(u"Shared Player", std::u16string(name));
    second->GetDeviceName(name, 64);
    EXPECT_EQ(u"Fake Player", std::u16string(name));

    quillet::test::WriteFile(root / "a.mp3", "sound");
    CQYPtr<IQYSyncInfo> info;
    ASSERT_EQ(S_OK, CQYSyncInfo::CreateInstance(IID_IQYSyncInfo, info.ReceiveVoid()));
    info->SetInputFileName(QYToUtf16((root / "a.mp3").string()).c_str());
    EXPECT_EQ(S_OK, first->Synchronize(info.get(), nullptr));
    EXPECT_EQ("sound", quillet::test::ReadFile(root / "player" / "Media" / "a.mp3"));
    // B has no device name configured, so it calls itself "Fake Player", which
    // QUILLET_FOLDER_DEVICES does not list.
    EXPECT_EQ(QY_E_DEVICE_ABSENT, second->Synchronize(info.get(), nullptr));
    {
        // Set after Initialize and still obeyed, so the module reads this setting no earlier than
        // the Synchronize call.
        ScopedEnv fail("QUILLET_FAKE_SYNC_A_SYNC", "fail:80070005");
        EXPECT_EQ(QYCode(0x80070005), first->Synchronize(info.get(), nullptr));
    }
    // A module still in use is not unloaded; the count of 2 below depends on both references being
    // gone.
    first.Reset();
    second.Reset();
    EXPECT_EQ(2u, loader.FreeUnusedLibraries());
    fs::remove(CComponentRegistry::DefaultPath());
}

} // namespace
