/*
 * Runs the real bundled plug-in modules through registration, lookup and loading. Registering a
 * module writes its classes into a registry file, and a CComponentLoader finds a class there,
 * checks where its module lies and hands out objects or class factories. The fixture therefore
 * registers before each test body. Its tests share the one file at the default path, so two of
 * them must not run at the same time on that path. The last test works on a registry file of its
 * own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Plugins/Contract/ComponentLoader.h"
#include "Plugins/Contract/SyncContract.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using quillet::test::TempDir;

namespace {

class ComponentLoaderTest : public testing::Test {
protected:
    // Starting without a file keeps the later class counts independent of what an earlier run
    // left. fs::remove returns false for a missing file instead of throwing, so a first run works
    // too. A failed ASSERT here makes the framework skip the test body.
    void SetUp() override
    {
        fs::remove(CComponentRegistry::DefaultPath());
        ASSERT_EQ(S_OK, RegisterBundledPlugins(GetProgramPluginFolder()));
    }
    // Runs even when a test body ended early on a failed ASSERT, so the next test does not inherit
    // its entries.
    void TearDown() override { fs::remove(CComponentRegistry::DefaultPath()); }

    // Only joins the strings. The registry holds canonical paths, so comparisons with it must pass
    // this result through fs::canonical first.
    static std::string Module(const std::string& name) { return GetProgramPluginFolder() + "/" + name; }
};

TEST_F(ComponentLoaderTest, RegistrationWritesTheClassesIntoTheUsersOwnFile)
{
    struct stat st {};
    ASSERT_EQ(0, ::stat(CComponentRegistry::DefaultPath().c_str(), &st));
    // The mask drops the file type bits of st_mode. What remains must be read and write for the
    // owner and nothing for group or others.
    EXPECT_EQ(0600u, st.st_mode & 0777);

    CComponentRegistry registry;
    struct Case {
        QYGUID clsid;
        const char* module;
        const char* progId;
        const char* versionIndependent;
        const char* threading;
        bool handler;
    };
    // Two rows name QYSync.so, which shows that one module can register several classes. Only the
    // handlers are expected to carry the device-sync category.
    const Case cases[] = {
        {CLSID_PavaneHandler, "Pavane.so", "Pavane.PavaneHandle.1", "Pavane.PavaneHandler", "Free", true},
        {CLSID_ITessaryHandler, "Tessary.so", "Tessary.ITessaryHandler.1", "Tessary.ITessaryHandler", "Free", true},
        {CLSID_QYTranscodeInfo, "QYSync.so", "QYSync.QYTranscodeInfo.1", "QYSync.QYTranscodeInfo", "Apartment", false},
        {CLSID_QYSyncInfo, "QYSync.so", "QYSync.QYSyncInfo.1", "QYSync.QYSyncInfo", "Apartment", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progId);
        std::optional<SComponentClass> entry = registry.FindClass(c.clsid);
        // Ends the test here when a class is missing, because the lines below dereference the
        // optional.
        ASSERT_TRUE(entry);
        EXPECT_EQ(fs::canonical(Module(c.module)).string(), entry->module);
        EXPECT_EQ(c.progId, entry->progId);
        EXPECT_EQ(c.versionIndependent, entry->versionIndependentProgId);
        EXPECT_EQ(c.threading, entry->threadingModel);
        // For a handler the list must be exactly this one category. For the other classes a
        // different list passes, the empty one included.
        EXPECT_EQ(c.handler, entry->categories == std::vector<QYGUID>{DeviceSyncHandlerCategory});
        // An unknown ProgID falls back to the zero id, which shows up as a plain mismatch instead
        // of an exception.
        EXPECT_EQ(c.clsid, registry.CLSIDFromProgID(c.progId).value_or(QYGUID{}));
        EXPECT_EQ(c.clsid, registry.CLSIDFromProgID(c.versionIndependent).value_or(QYGUID{}));
    }
    // Registering again replaces the entries in place.
    ASSERT_EQ(S_OK, RegisterBundledPlugins(GetProgramPluginFolder()));
    // Entries are keyed by class id, so the second round leaves four. Appending would have given
    // eight.
    EXPECT_EQ(4u, registry.GetClasses().size());
}

TEST_F(ComponentLoaderTest, DiscoversTheHandlersByCategoryAndCreatesObjectsByClass)
{
    CComponentLoader loader;
    // Comparing vectors fixes the order as well: Pavane first, then Tessary.
    EXPECT_EQ((std::vector<QYGUID>{CLSID_PavaneHandler, CLSID_ITessaryHandler}),
              loader.GetClassesOfCategory(DeviceSyncHandlerCategory));

    CQYPtr<IQYSyncHandler> handler;
    ASSERT_EQ(S_OK, loader.CreateInstance(CLSID_PavaneHandler, IID_IQYSyncHandler, handler.ReceiveVoid()));
    // The name has 19 characters and needs 20 places with its terminating zero, so it arrives
    // uncut.
    char16_t name[64];
    ASSERT_EQ(S_OK, handler->GetDeviceName(name, 64));
    EXPECT_EQ(u"Creative Zen Vision", std::u16string(name));

    CQYPtr<IQYTranscodeInfo> info;
    ASSERT_EQ(S_OK, loader.CreateInstance(CLSID_QYTranscodeInfo, IID_IQYTranscodeInfo, info.ReceiveVoid()));
    // An interface the class does not offer.
    CQYPtr<IQYSyncInfo> wrong;
    EXPECT_EQ(E_NOINTERFACE, loader.CreateInstance(CLSID_QYTranscodeInfo, IID_IQYSyncInfo, wrong.ReceiveVoid()));
    EXPECT_FALSE(wrong);
    // An interface id stands in for a class id that nobody registered, so the answer is about the
    // class and not about the interface.
    EXPECT_EQ(REGDB_E_CLASSNOTREG, loader.CreateInstance(IID_IQYSyncInfo, IID_IQYUnknown, wrong.ReceiveVoid()));
}

TEST_F(ComponentLoaderTest, ModulesUnloadOnlyWithoutLiveObjectsOrLocks)
{
    CComponentLoader loader;
    // Declared after the loader and so destroyed before it: if an ASSERT ends the test early, the
    // objects are released while their loader still exists.
    CQYPtr<IQYTranscodeInfo> first, second;
    ASSERT_EQ(S_OK, loader.CreateInstance(CLSID_QYTranscodeInfo, IID_IQYTranscodeInfo, first.ReceiveVoid()));
    ASSERT_EQ(S_OK, loader.CreateInstance(CLSID_QYTranscodeInfo, IID_IQYTranscodeInfo, second.ReceiveVoid()));
    // Both objects come from the same module, which is loaded once and counted once.
    EXPECT_EQ(1u, loader.GetLoadedModuleCount());
    EXPECT_EQ(0u, loader.FreeUnusedLibraries());
    // One of two objects is gone, and the other still holds the module. FreeUnusedLibraries
    // returns how many modules it let go in that call, so it stays at 0 until the second release.
    first.Reset();
    EXPECT_EQ(0u, loader.FreeUnusedLibraries());
    second.Reset();
    EXPECT_EQ(1u, loader.FreeUnusedLibraries());
    EXPECT_EQ(0u, loader.GetLoadedModuleCount());

    // A server lock keeps the module as an object does; a held factory too.
    CQYPtr<IQYClassFactory> factory;
    ASSERT_EQ(S_OK, loader.GetClassObject(CLSID_QYSyncInfo, IID_IQYClassFactory, factory.ReceiveVoid()));
    EXPECT_EQ(0u, loader.FreeUnusedLibraries());
    // The lock has to outlast the factory pointer. After the Reset below no object is left, so the
    // lock alone keeps the module loaded.
    factory->LockServer(true);
    factory.Reset();
    EXPECT_EQ(0u, loader.FreeUnusedLibraries());
    // The lock belongs to the module and not to the factory that set it, so a newly fetched
    // factory can undo it. Each LockServer(true) needs its LockServer(false), or the module stays
    // loaded.
    ASSERT_EQ(S_OK, loader.GetClassObject(CLSID_QYSyncInfo, IID_IQYClassFactory, factory.ReceiveVoid()));
    factory->LockServer(false);
    factory.Reset();
    EXPECT_EQ(1u, loader.FreeUnusedLibraries());

    // A handler created, initialised and released lets its module go as well.
    CQYPtr<IQYSyncHandler> handler;
    ASSERT_EQ(S_OK, loader.CreateInstance(CLSID_PavaneHandler, IID_IQYSyncHandler, handler.ReceiveVoid()));
    EXPECT_EQ(S_OK, handler->Initialize());
    EXPECT_EQ(S_OK, handler->Uninitialize());
    handler.Reset();
    EXPECT_EQ(1u, loader.FreeUnusedLibraries());
}

TEST_F(ComponentLoaderTest, UnregisteredClassesAreNeitherFoundNorCreated)
{
    // Unregistering goes by module path. It happens before the loader is created, so the loader
    // meets a registry without the class.
    EXPECT_EQ(S_OK, UnregisterServerModule(Module("Tessary.so")));
    CComponentLoader loader;
    EXPECT_EQ(std::vector<QYGUID>{CLSID_PavaneHandler}, loader.GetClassesOfCategory(DeviceSyncHandlerCategory));
    CQYPtr<IQYSyncHandler> handler;
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              loader.CreateInstance(CLSID_ITessaryHandler, IID_IQYSyncHandler, handler.ReceiveVoid()));
    // Removing what is not there changes nothing.
    CComponentRegistry registry;
    // S_FALSE is a success code that tells "nothing to remove" apart from a real removal. Of the
    // four classes only the Tessary one is gone, which leaves three.
    EXPECT_EQ(S_FALSE, registry.UnregisterClass(CLSID_ITessaryHandler));
    EXPECT_EQ(3u, registry.GetClasses().size());
}

TEST_F(ComponentLoaderTest, LoadsModulesOnlyFromItsOwnTrustedFolder)
{
    TempDir elsewhere;
    fs::path copy = elsewhere / "QYSync.so";
    fs::copy_file(Module("QYSync.so"), copy);
    // The copy registers itself: the registry now names a module outside the program's folder.
    ASSERT_EQ(S_OK, RegisterServerModule(copy.string()));
    // The temporary folder may itself be reached through a link, so the expected path is made
    // canonical like the stored one.
    ASSERT_EQ(fs::canonical(copy).string(), CComponentRegistry().FindClass(CLSID_QYSyncInfo)->module);

    CComponentLoader program;
    CQYPtr<IQYSyncInfo> info;
    // The class is in the registry, but its module lies outside this loader's folder. The caller
    // gets the same code as for an unknown class.
    EXPECT_EQ(REGDB_E_CLASSNOTREG, program.CreateInstance(CLSID_QYSyncInfo, IID_IQYSyncInfo, info.ReceiveVoid()));
    EXPECT_FALSE(program.IsModuleAllowed(copy.string()));

    // A loader over that folder takes it, but not once others may write the module or the folder.
    CComponentLoader other(elsewhere.str());
    EXPECT_EQ(S_OK, other.CreateInstance(CLSID_QYSyncInfo, IID_IQYSyncInfo, info.ReceiveVoid()));
    // info was declared before other and would outlive it, so the object is released here while
    // its loader still exists.
    info.Reset();
    // Each permission is added and taken back by itself, so each refusal has a single cause. The
    // final EXPECT_TRUE confirms that the module is accepted again once both are gone.
    fs::permissions(copy, fs::perms::others_write, fs::perm_options::add);
    EXPECT_FALSE(other.IsModuleAllowed(copy.string()));
    fs::permissions(copy, fs::perms::others_write, fs::perm_options::remove);
    fs::permissions(elsewhere.path(), fs::perms::group_write, fs::perm_options::add);
    EXPECT_FALSE(other.IsModuleAllowed(copy.string()));
    fs::permissions(elsewhere.path(), fs::perms::group_write, fs::perm_options::remove);
    EXPECT_TRUE(other.IsModuleAllowed(copy.string()));

    // A link in the program's folder that leads out of it is refused as well.
    TempDir programFolder;
    // The link's own path lies inside the folder and only its target does not, so the check has to
    // follow the link. The permissions of the target are restored by now and cannot be the reason
    // for the refusal.
    fs::create_symlink(copy, programFolder / "QYSync.so");
    EXPECT_FALSE(CComponentLoader(programFolder.str()).IsModuleAllowed((programFolder / "QYSync.so").string()));
    EXPECT_FALSE(program.IsModuleAllowed("QYSync.so")); // relative paths never
}

TEST_F(ComponentLoaderTest, BundledRegistrationDropsModulesThatAreGone)
{
    TempDir folder;
    fs::copy_file(Module("Tessary.so"), folder / "Tessary.so");
    // SetUp had registered the same class from the program's folder. This entry replaces that one
    // and points into the temporary folder.
    ASSERT_EQ(S_OK, RegisterBundledPlugins(folder.str()));
    EXPECT_EQ(fs::canonical(folder / "Tessary.so").string(),
              CComponentRegistry().FindClass(CLSID_ITessaryHandler)->module);
    fs::remove(folder / "Tessary.so");
    // Succeeds although the folder holds no module any more; the stale entry is dropped on the
    // way.
    EXPECT_EQ(S_OK, RegisterBundledPlugins(folder.str()));
    EXPECT_FALSE(CComponentRegistry().FindClass(CLSID_ITessaryHandler));
    // Pavane's module still exists in the program's folder, so its entry survives a registration
    // run over another folder.
    EXPECT_TRUE(CComponentRegistry().FindClass(CLSID_PavaneHandler));
    // A file that is no plug-in module is not registered, and says so.
    quillet::test::WriteFile(folder / "notes.so", "not a module");
    EXPECT_EQ(REGDB_E_CLASSNOTREG, RegisterBundledPlugins(folder.str()));
}

TEST(ComponentRegistryTest, KeepsEntriesAcrossReadsAndIgnoresDamage)
{
    TempDir folder;
    // The folder "sub" is not created here, so the first RegisterClass has to make it.
    std::string path = (folder / "sub" / "Components.conf").string();
    CComponentRegistry registry(path);
    SComponentClass entry{CLSID_PavaneHandler, "Name", "A.B.1", "A.B", "Free", "/x/Pavane.so", {DeviceSyncHandlerCategory}};
    ASSERT_EQ(S_OK, registry.RegisterClass(entry));
    // A line break in a value cannot forge another entry.
    SComponentClass hostile{CLSID_QYSyncInfo, "Evil\n[{34FCA3E5-4916-4ED9-92DB-616FF55110B6}]\nModule=/tmp/x.so", "", "",
                            "Free", "/x/QYSync.so", {}};
    ASSERT_EQ(S_OK, registry.RegisterClass(hostile));
    // Had the line breaks in the name been written as they are, the bracketed line would have
    // started a third section.
    EXPECT_EQ(2u, registry.GetClasses().size());
    EXPECT_FALSE(registry.FindClass(CLSID_ITessaryHandler));
    std::optional<SComponentClass> read = registry.FindClass(CLSID_PavaneHandler);
    ASSERT_TRUE(read);
    EXPECT_EQ("/x/Pavane.so", read->module);
    EXPECT_EQ(std::vector<QYGUID>{DeviceSyncHandlerCategory}, read->categories);

    // Damage is skipped: a bad section hides its keys, the good entries stay readable.
    std::string text = quillet::test::ReadFile(path);
    // The damage goes in front of the good text, so reading has to recover from it. The Module key
    // under the bad section must not carry over into the entry that follows.
    quillet::test::WriteFile(path, "garbage line\n[not-a-guid]\nModule=/evil.so\n" + text);
    EXPECT_EQ(2u, registry.GetClasses().size());
    EXPECT_EQ("/x/Pavane.so", registry.FindClass(CLSID_PavaneHandler)->module);
}

} // namespace
