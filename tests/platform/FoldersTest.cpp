#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Exception.h"
#include "platform/Folders.h"
#include "support/TestEnvironment.h"

using quillet::test::ScopedEnv;
using quillet::test::TempDir;
using quillet::test::WriteFile;

TEST(FoldersTest, DocumentsFolderComesFromEnvironmentThenUserDirsThenHome)
{
    TempDir dir;
    ScopedEnv home("HOME", dir.str().c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "cfg").c_str());
    {
        ScopedEnv docs("XDG_DOCUMENTS_DIR", "/somewhere/Docs");
        EXPECT_EQ(CFolders::GetDocumentsFolder(), "/somewhere/Docs");
    }
    ScopedEnv docs("XDG_DOCUMENTS_DIR", nullptr);
    EXPECT_EQ(CFolders::GetDocumentsFolder(), dir.str() + "/Documents");
    WriteFile(dir / "cfg/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                          "XDG_DOCUMENTS_DIR=\"$HOME/My Papers\"\n");
    EXPECT_EQ(CFolders::GetDocumentsFolder(), dir.str() + "/My Papers");
    WriteFile(dir / "cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/data/papers/\"\n");
    EXPECT_EQ(CFolders::GetDocumentsFolder(), "/data/papers");
}

TEST(FoldersTest, BaseFoldersFollowTheEnvironment)
{
    TempDir dir;
    ScopedEnv home("HOME", dir.str().c_str());
    {
        ScopedEnv data("XDG_DATA_HOME", nullptr);
        ScopedEnv config("XDG_CONFIG_HOME", "relative/is/ignored");
        EXPECT_EQ(CFolders::GetDataHome(), dir.str() + "/.local/share");
        EXPECT_EQ(CFolders::GetConfigHome(), dir.str() + "/.config");
    }
    ScopedEnv data("XDG_DATA_HOME", "/x/data");
    EXPECT_EQ(CFolders::GetAppDataFolder(), "/x/data/Quillet");
}

TEST(FoldersTest, FolderTreesAreCreatedAndFailuresThrown)
{
    TempDir dir;
    std::string deep = (dir / "a/b/c/d").string();
    EXPECT_EQ(CFolders::CreateFolderTree(deep), 0);
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_EQ(CFolders::CreateFolderTree(deep), 0) << "an existing folder is fine";

    WriteFile(dir / "file", "x");
    EXPECT_EQ(CFolders::CreateFolderTree((dir / "file").string()), ENOTDIR);
    EXPECT_NE(CFolders::CreateFolderTree((dir / "file/below").string()), 0);
    try {
        CFolders::EnsureFolder((dir / "file/below").string());
        FAIL() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_error, ENOTDIR);
        EXPECT_NE(e.GetMessage().find("file/below"), std::string::npos);
    }
}
