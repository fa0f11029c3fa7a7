/*
 * Uses real processes and real file moves to check how targets are opened, how programs are run
 * under a time limit, and how files go to the trash. A shell script takes the place of the
 * desktop's opener and appends what it received to a log, which the test waits on before it
 * compares. The trash tests accept a file system without a trash, but then require the file to be
 * still in place.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <thread>

#include "platform/Process.h"
#include "platform/Shell.h"
#include "platform/Trash.h"
#include "support/TestEnvironment.h"

using quillet::test::ReadFile;
using quillet::test::TempDir;
using quillet::test::WriteFile;

namespace {

// An opener that records its arguments and working folder, one line each, in `log`.
std::string MakeRecordingOpener(const TempDir& dir, const std::string& log)
{
    std::string script = (dir / "opener").string();
    // A line reads argument count, first argument, working folder. A target that had been split at
    // a blank would show as a count other than 1.
    WriteFile(script, "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$#\" \"$1\" \"$PWD\" >> '" + log + "'\n");
    // The script is started as a program, so it needs its execute bit.
    chmod(script.c_str(), 0755);
    return script;
}

// The last text read is returned whether or not enough lines arrived, so a missing line shows up
// in the caller's own checks, some of which print the log.
std::string WaitForLines(const std::string& log, size_t lines)
{
    std::string text;
    quillet::test::WaitUntil([&] {
        text = ReadFile(log);
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines;
    });
    return text;
}

} // namespace

TEST(ShellTest, OnlyLocalFilesAndWebAndMailAddressesAreOpened)
{
    TempDir dir;
    std::string log = (dir / "log").string();
    CShell::SetOpener(MakeRecordingOpener(dir, log));
    // The leading dash and the blanks are deliberate: the full path must still reach the opener as
    // one argument.
    WriteFile(dir / "sub/-video file.mp4", "x");
    std::string file = (dir / "sub/-video file.mp4").string();

    // These cover other schemes, web and mail addresses with nothing after the scheme, a web
    // address holding a blank, text that looks like an option, and a path with no file behind it.
    const char* refused[] = {
        "ftp://host/file", "javascript:alert(1)", "file:///etc/passwd", "smb://server/share",
        "http://", "http:/host", "https://host/a b", "mailto:", "\"quoted\"", "--help",
        "/no/such/file", "", "x-scheme:whatever",
    };
    for (const char* target : refused)
        EXPECT_FALSE(CShell::Open(target)) << target;

    // The log must show $(id) literally, which proves that no shell expanded the address on its
    // way.
    EXPECT_TRUE(CShell::Open("http://example.test/page?a=1&b=$(id)"));
    EXPECT_TRUE(CShell::Open("HTTPS://example.test"));
    EXPECT_TRUE(CShell::Open("mailto:someone@example.test"));
    EXPECT_TRUE(CShell::Open(file, (dir / "sub").string()));
    std::string text = WaitForLines(log, 4);
    EXPECT_NE(text.find("1|http://example.test/page?a=1&b=$(id)|"), std::string::npos) << text;
    EXPECT_NE(text.find("1|HTTPS://example.test|"), std::string::npos);
    EXPECT_NE(text.find("1|mailto:someone@example.test|"), std::string::npos);
    EXPECT_NE(text.find("1|" + file + "|" + (dir / "sub").string() + "\n"), std::string::npos) << text;

    // An acceptable address still gives false when the opener itself cannot be started.
    CShell::SetOpener((dir / "missing-opener").string());
    EXPECT_FALSE(CShell::Open("http://example.test/"));
    CShell::SetOpener({});
}

TEST(ShellTest, RunWaitsAndKillsAProgramPastItsTime)
{
    EXPECT_EQ(CProcess::Run({CProcess::FindProgram("sh"), "-c", "exit 3"}, quillet::test::ScaledMs(30000)), 3);
    auto start = std::chrono::steady_clock::now();
    // The program would sleep for 30 seconds but has 200 ms, so the result is -1. The elapsed time
    // is checked too, because a Run that waited for the natural end would take far longer than the
    // bound.
    EXPECT_EQ(CProcess::Run({CProcess::FindProgram("sleep"), "30"}, 200), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, quillet::test::Scaled(std::chrono::seconds(5)));
    EXPECT_EQ(CProcess::Run({"relative-name"}, 100), -1);
}

TEST(ShellTest, TrashMovesTheFileOrLeavesIt)
{
    TempDir dir;
    std::string file = (dir / "to-trash.txt").string();
    WriteFile(file, "content");
    std::string error;
    bool trashed = CTrash::MoveToTrash(file, &error);
    if (!trashed) {
        EXPECT_TRUE(std::filesystem::exists(file)) << "a failed trash never deletes";
        GTEST_SKIP() << "this file system has no trash: " << error;
    }
    EXPECT_FALSE(std::filesystem::exists(file));
    bool found = false;
    std::string trash = std::string(getenv("XDG_DATA_HOME")) + "/Trash/files";
    // Entries are matched by content, since a trash may store a file under another name when its
    // own is taken.
    if (std::filesystem::exists(trash))
        for (const auto& entry : std::filesystem::directory_iterator(trash))
            found = found || ReadFile(entry.path()) == "content";
    EXPECT_TRUE(found) << "the file is in the user's trash";
    // The file is already gone, so this second move must fail and fill in the error text.
    EXPECT_FALSE(CTrash::MoveToTrash(file, &error));
    EXPECT_FALSE(error.empty());
}

TEST(ShellTest, TrashOnAFileSystemWithoutTrashKeepsTheFile)
{
    // /dev/shm is a tmpfs where trashing is not supported on most systems.
    std::string file = "/dev/shm/quillet-trash-test-" + std::to_string(getpid());
    if (!std::filesystem::is_directory("/dev/shm"))
        GTEST_SKIP() << "no /dev/shm";
    WriteFile(file, "x");
    // Either outcome passes; what must not happen is a reported failure with the file gone.
    if (!CTrash::MoveToTrash(file)) {
        EXPECT_TRUE(std::filesystem::exists(file));
    }
    std::filesystem::remove(file);
}
