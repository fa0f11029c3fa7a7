#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FileUtils.h"
#include "platform/Shell.h"
#include "support/TestEnvironment.h"

using quillet::test::ReadFile;
using quillet::test::TempDir;
using quillet::test::WriteFile;

TEST(FileUtilsTest, GuidTextsAreNewLowerCaseHex)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string text = NewGuidText();
        ASSERT_EQ(text.size(), 32u);
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(FileUtilsTest, ExistenceAndSize)
{
    TempDir dir;
    WriteFile(dir / "empty", "");
    WriteFile(dir / "five", "12345");
    EXPECT_TRUE(FileExists((dir / "five").string()));
    EXPECT_TRUE(FileExists(dir.str()));
    EXPECT_FALSE(FileExists((dir / "none").string()));
    EXPECT_FALSE(FileExists(""));
    EXPECT_EQ(GetFileSize64((dir / "none").string()), -1);
    EXPECT_EQ(GetFileSize64((dir / "empty").string()), 0);
    EXPECT_EQ(GetFileSize64((dir / "five").string()), 5);
}

TEST(FileUtilsTest, CopyMoveAndDelete)
{
    TempDir dir;
    std::string a = (dir / "a").string(), b = (dir / "b").string(), c = (dir / "sub/c").string();
    WriteFile(a, "alpha");
    chmod(a.c_str(), 0640);
    ASSERT_TRUE(CopyFileNoReplace(a, b));
    EXPECT_EQ(ReadFile(b), "alpha");
    struct stat st {};
    stat(b.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    WriteFile(b, "beta");
    EXPECT_FALSE(CopyFileNoReplace(a, b)) << "an existing target is kept";
    EXPECT_EQ(ReadFile(b), "beta");
    EXPECT_FALSE(CopyFileNoReplace((dir / "missing").string(), c));
    EXPECT_FALSE(FileExists(c));

    std::filesystem::create_directories(dir / "sub");
    WriteFile(c, "old");
    EXPECT_TRUE(MoveFileSilently(a, c)) << "an existing target is replaced";
    EXPECT_EQ(ReadFile(c), "alpha");
    EXPECT_FALSE(FileExists(a));
    EXPECT_FALSE(MoveFileSilently(a, b));

    EXPECT_TRUE(DeleteFilePermanently(b));
    EXPECT_FALSE(FileExists(b));
    EXPECT_FALSE(DeleteFilePermanently(b));
    EXPECT_FALSE(DeleteFilePermanently((dir / "sub").string())) << "folders are not deleted";
    EXPECT_FALSE(DeleteFileToRecycleBin((dir / "sub").string())) << "only files go to the trash";
    EXPECT_FALSE(DeleteFileToRecycleBin((dir / "missing").string()));
}

TEST(FileUtilsTest, MoveWithoutReplacing)
{
    TempDir dir;
    std::string a = (dir / "a").string(), b = (dir / "b").string(), c = (dir / "c").string();
    WriteFile(a, "alpha");
    WriteFile(b, "beta");
    errno = 0;
    EXPECT_FALSE(MoveFileNoReplace(a, b));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFile(a), "alpha");
    EXPECT_EQ(ReadFile(b), "beta");
    // A dangling symbolic link is something at the target too.
    std::filesystem::create_symlink(dir / "nowhere", dir / "link");
    EXPECT_FALSE(MoveFileNoReplace(a, (dir / "link").string()));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));

    EXPECT_TRUE(MoveFileNoReplace(a, c));
    EXPECT_EQ(ReadFile(c), "alpha");
    EXPECT_FALSE(FileExists(a));
    EXPECT_FALSE(MoveFileNoReplace(a, (dir / "d").string())) << "no source";
    EXPECT_NE(errno, EEXIST);
}

TEST(FileUtilsTest, MoveAcrossFileSystems)
{
    // /dev/shm is usually another file system than the test root.
    if (!std::filesystem::is_directory("/dev/shm"))
        GTEST_SKIP() << "no /dev/shm";
    TempDir dir;
    std::string source = "/dev/shm/quillet-move-" + std::to_string(getpid());
    WriteFile(source, "across");
    std::string target = (dir / "moved").string();
    EXPECT_TRUE(MoveFileSilently(source, target));
    EXPECT_EQ(ReadFile(target), "across");
    EXPECT_FALSE(FileExists(source));
    std::filesystem::remove(source);
}

TEST(FileUtilsTest, UrlServiceTypes)
{
    struct Case {
        const char* text;
        int type;
    } cases[] = {
        {"http://host/path", URL_SERVICE_HTTP},
        {"HTTP://host", URL_SERVICE_HTTP},
        {"https://host:8443/x?y", URL_SERVICE_HTTPS},
        {"ftp://files.test/a", URL_SERVICE_FTP},
        {"file:///home/user/a.opml", URL_SERVICE_FILE},
        {"mailto:someone@example.test", URL_SERVICE_MAILTO},
        {"feed://host/rss", URL_SERVICE_UNKNOWN},
        {"/home/user/a.opml", -1},
        {"a.opml", -1},
        {"www.example.test/feed", -1},
        {"http:/host", -1},
        {"http://", -1},
        {"http:///path", -1},
        {"", -1},
        {":nothing", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetUrlServiceType(c.text), c.type) << c.text;
}

TEST(FileUtilsTest, ShellOpenIsRestricted)
{
    TempDir dir;
    std::string log = (dir / "log").string();
    std::string opener = (dir / "opener").string();
    WriteFile(opener, "#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$PWD\" >> '" + log + "'\n");
    chmod(opener.c_str(), 0755);
    CShell::SetOpener(opener);
    std::string file = (dir / "media/clip.ogv").string();
    WriteFile(file, "x");

    EXPECT_FALSE(OpenWithShell("ftp://host/x"));
    EXPECT_FALSE(OpenWithShellInFolder((dir / "media/none.ogv").string()));
    EXPECT_TRUE(OpenWithShellInFolder(file));
    quillet::test::WaitUntil([&] { return !ReadFile(log).empty(); });
    EXPECT_EQ(ReadFile(log), file + "|" + (dir / "media").string() + "\n");
    CShell::SetOpener({});
}

TEST(FileUtilsTest, RecycleBinTrashesOrDeletesWhereThereIsNoTrash)
{
    TempDir dir;
    std::string file = (dir / "old.mp3").string();
    WriteFile(file, "recycled");
    EXPECT_TRUE(DeleteFileToRecycleBin(file));
    EXPECT_FALSE(FileExists(file));
    bool inTrash = false;
    std::string trash = std::string(getenv("XDG_DATA_HOME")) + "/Trash/files";
    if (std::filesystem::exists(trash))
        for (const auto& entry : std::filesystem::directory_iterator(trash))
            inTrash = inTrash || ReadFile(entry.path()) == "recycled";
    EXPECT_TRUE(inTrash) << "a file on a disk with a trash goes there";

    // tmpfs keeps no trash: the file is deleted, as a recycle bin does with what it cannot hold.
    if (!std::filesystem::is_directory("/dev/shm"))
        GTEST_SKIP() << "no /dev/shm";
    std::string shm = "/dev/shm/quillet-recycle-" + std::to_string(getpid());
    WriteFile(shm, "x");
    EXPECT_TRUE(DeleteFileToRecycleBin(shm));
    EXPECT_FALSE(FileExists(shm));
}

// The group's and others' permissions (and a file's execute and special bits) are taken away; the
// owner's are never added.
TEST(FileUtilsTest, MakeOwnerOnlyOnlyTakesPermissionsAway)
{
    TempDir dir;
    const struct {
        bool folder;
        mode_t before, after;
    } cases[] = {
        {false, 0644, 0600}, {false, 0666, 0600}, {false, 0600, 0600}, {false, 0400, 0400}, {false, 0444, 0400},
        {false, 0200, 0200}, {false, 0000, 0000}, {false, 04755, 0600}, {true, 0755, 0700}, {true, 0777, 0700},
        {true, 0500, 0500},  {true, 0700, 0700},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = (dir / std::to_string(n++)).string();
        if (c.folder)
            std::filesystem::create_directory(path);
        else
            WriteFile(path, "x");
        ASSERT_EQ(chmod(path.c_str(), c.before), 0);
        EXPECT_TRUE(MakeOwnerOnly(path)) << std::oct << c.before;
        struct stat st {};
        stat(path.c_str(), &st);
        EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << (c.folder ? "folder " : "file ") << c.before;
        chmod(path.c_str(), 0700); // removable again
    }
    EXPECT_FALSE(MakeOwnerOnly((dir / "missing").string()));
}

// A web view's folders as an earlier run left them, open to others at every depth: all of it becomes
// the owner's alone, and nothing a link inside leads to is changed.
TEST(FileUtilsTest, MakeTreeOwnerOnlyTakesEveryDepthAndLeavesWhatLinksLeadTo)
{
    namespace fs = std::filesystem;
    TempDir dir;
    const fs::path top = dir / "quillet";
    const fs::path outside = dir / "Music";
    fs::create_directories(top / "WebKitCache" / "Version 17" / "Records" / "abc");
    fs::create_directories(outside);
    WriteFile(top / "hsts-storage.sqlite", "x");
    WriteFile(top / "WebKitCache" / "Version 17" / "Records" / "abc" / "Resource", "http://user:s3cret@h/p");
    WriteFile(outside / "song.mp3", "x");
    fs::create_directory_symlink(outside, top / "WebKitCache" / "music");
    fs::create_symlink(outside / "song.mp3", top / "song.mp3");
    for (const fs::path& path : {top, top / "WebKitCache", top / "WebKitCache" / "Version 17",
                                 top / "WebKitCache" / "Version 17" / "Records",
                                 top / "WebKitCache" / "Version 17" / "Records" / "abc", outside})
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    for (const fs::path& path : {top / "hsts-storage.sqlite", top / "WebKitCache" / "Version 17" / "Records" / "abc" / "Resource",
                                 outside / "song.mp3"})
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);

    EXPECT_TRUE(MakeTreeOwnerOnly(top.string()));
    auto mode = [](const fs::path& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
    };
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_symlink())
            continue;
        EXPECT_EQ(mode(it->path()), it->is_directory() ? 0700u : 0600u) << it->path();
    }
    EXPECT_EQ(mode(top), 0700u);
    EXPECT_EQ(mode(outside), 0755u) << "a linked folder is not the web view's";
    EXPECT_EQ(mode(outside / "song.mp3"), 0644u) << "a linked file is not the web view's";
    EXPECT_FALSE(MakeTreeOwnerOnly((dir / "missing").string()));
}
