#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/CredentialStore.h"
#include "support/TestEnvironment.h"

using quillet::test::ReadFile;
using quillet::test::TempDir;
using quillet::test::WriteFile;

TEST(CredentialStoreTest, FileFallbackStoresReadsAndErasesPrivately)
{
    TempDir dir;
    std::string path = (dir / "cfg/credentials").string();
    CCredentialStore store(path);
    store.SetBackend(CCredentialStore::Backend::File);

    const std::string secret = "s3cr\xc3\xa9t with blanks\nand a line";
    ASSERT_TRUE(store.Store("QuilletPassword", secret));
    ASSERT_TRUE(store.Store("FeedPassword http://a.test/feed?x=1 y", "pw2"));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    CCredentialStore again(path);
    again.SetBackend(CCredentialStore::Backend::File);
    EXPECT_EQ(again.Lookup("QuilletPassword"), secret);
    EXPECT_EQ(again.Lookup("FeedPassword http://a.test/feed?x=1 y"), "pw2");
    EXPECT_FALSE(again.Lookup("ProxyPassword"));

    EXPECT_TRUE(again.Store("QuilletPassword", "")) << "an empty secret removes it";
    EXPECT_FALSE(again.Lookup("QuilletPassword"));
    EXPECT_TRUE(again.Erase("FeedPassword http://a.test/feed?x=1 y"));
    EXPECT_FALSE(again.Lookup("FeedPassword http://a.test/feed?x=1 y"));
    EXPECT_TRUE(again.Erase("never stored"));
}

TEST(CredentialStoreTest, DamagedLinesAreSkipped)
{
    TempDir dir;
    std::string path = (dir / "credentials").string();
    // "name" and "secret" in base64, between lines that are not.
    WriteFile(path, "garbage\n!!! ???\nbmFtZQ== c2VjcmV0\n\n");
    CCredentialStore store(path);
    store.SetBackend(CCredentialStore::Backend::File);
    EXPECT_EQ(store.Lookup("name"), "secret");
    ASSERT_TRUE(store.Store("other", "x"));
    EXPECT_EQ(store.Lookup("name"), "secret");
    EXPECT_EQ(ReadFile(path).find("garbage"), std::string::npos);
}

TEST(CredentialStoreTest, WithoutASessionBusTheFileAnswersAtOnce)
{
    TempDir dir;
    std::string bus = getenv("DBUS_SESSION_BUS_ADDRESS") ? getenv("DBUS_SESSION_BUS_ADDRESS") : "";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    CCredentialStore store((dir / "credentials").string());
    store.SetBackend(CCredentialStore::Backend::Automatic);
    EXPECT_TRUE(store.Store("ProxyPassword", "pp"));
    EXPECT_EQ(store.Lookup("ProxyPassword"), "pp");
    EXPECT_FALSE(store.SecretServiceAnswered());
    if (!bus.empty())
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
}
