// The real program in a process of its own keeps its web view's cache and website data the user's
// alone: folders an earlier run left open to others are closed at the start, and what the web view
// writes afterwards (a loopback page's cache record, its security records) is the owner's only, while
// the program's own shared folders (the media folders) keep the modes the user's umask gives.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChildProgram.h"
#include "support/HttpTestServer.h"
#include "support/TestEnvironment.h"

using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

mode_t ModeOf(const fs::path& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// Every folder and file under `top` (itself included) whose mode is not 0700 for a folder or 0600 for
// a file, with its mode; symbolic links left out.
std::vector<std::string> OpenToOthers(const fs::path& top)
{
    std::vector<std::string> open;
    auto look = [&](const fs::path& path, bool folder) {
        const mode_t mode = ModeOf(path);
        if (mode != (folder ? 0700u : 0600u)) {
            char text[16];
            std::snprintf(text, sizeof text, "%04o ", static_cast<unsigned>(mode));
            open.push_back(text + path.string());
        }
    };
    look(top, true);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (!it->is_symlink(ec))
            look(it->path(), it->is_directory(ec));
    return open;
}

// The files under `top` whose name is not in `known`.
std::vector<fs::path> FilesBut(const fs::path& top, const std::vector<std::string>& known)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec) && std::find(known.begin(), known.end(), it->path().filename()) == known.end())
            files.push_back(it->path());
    return files;
}

// The "Umask:" line of a process's status, or "".
std::string UmaskOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0)
            return line;
    return {};
}

// The child of `parent` whose command name begins with `name`, or 0.
pid_t ChildNamed(pid_t parent, const std::string& name)
{
    for (const std::string& line : CommandLines("pgrep -P " + std::to_string(parent))) {
        std::ifstream comm("/proc/" + line + "/comm");
        std::string command;
        std::getline(comm, command);
        if (command.rfind(name, 0) == 0)
            return static_cast<pid_t>(std::stol(line));
    }
    return 0;
}

} // namespace

TEST(WebViewFoldersProcessTest, TheWebViewsCacheAndDataAreTheUsersAlone)
{
    ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
    HttpTestServer server;
    server.Serve("/page.html", {.body = "<html><body><p>Members' notes</p></body></html>",
                                .contentType = "text/html",
                                .headers = {{"Cache-Control", "max-age=3600"}}});
    ChildUser user;
    const fs::path cache = user.Home() / ".cache/quillet";
    const fs::path data = user.Home() / ".local/share/quillet";
    // As an earlier run left them: open to others at every depth, a record naming a log-in.
    const fs::path records = cache / "WebKitCache/Version 17/Records";
    fs::create_directories(records / "old");
    WriteFile(records / "old/Resource", "http://user:s3cret@127.0.0.1/a/page-3.html");
    fs::create_directories(data / "localstorage");
    WriteFile(data / "localstorage/http_127.0.0.1_80.localstorage", "");
    WriteFile(data / "hsts-storage.sqlite", "");
    for (const fs::path& folder : {cache, cache / "WebKitCache", cache / "WebKitCache/Version 17", records,
                                   records / "old", data, data / "localstorage"})
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    for (const fs::path& file :
         {records / "old/Resource", data / "localstorage/http_127.0.0.1_80.localstorage", data / "hsts-storage.sqlite"})
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    // The start-up script shows a loopback page in the program's HTML dialog: the web view fetches
    // it, and its cache keeps a record of it, after the start.
    WriteFile(user.AppData() / "Quillet.lua",
              "function Quillet_OnAppInitialized() ShowDialog('" + server.Url("/page.html") + "') end\n");

    // The program starts with the umask most users have.
    const mode_t previous = umask(022);
    const pid_t pid = user.Start();
    umask(previous);
    ASSERT_GT(pid, 0) << "the program started";
    ASSERT_TRUE(PumpUntil([&] { return server.Hits("/page.html") > 0; }, 180000)) << "the dialog asked for its page";
    EXPECT_TRUE(PumpUntil([&] { return !FilesBut(records, {"Resource"}).empty(); }, 60000))
        << "the web view's cache kept a record of the page";
    const pid_t network = ChildNamed(pid, "WebKitNetwork");
    EXPECT_NE(network, 0) << "the web view's network process runs";
    const std::string networkUmask = UmaskOf(network);
    const std::string programUmask = UmaskOf(pid);
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitForExit(pid, 120000), 0) << "a clean exit";

    EXPECT_EQ(OpenToOthers(cache), std::vector<std::string>{});
    EXPECT_EQ(OpenToOthers(data), std::vector<std::string>{});
    EXPECT_FALSE(FilesBut(records, {"Resource"}).empty()) << "the record made after the start was looked at";
    // The web view's network process writes with the owner's bits alone; the program's own files go
    // on with the user's umask: the media folders stay readable as the user keeps them.
    EXPECT_EQ(networkUmask, "Umask:\t0077");
    EXPECT_EQ(programUmask, "Umask:\t0022");
    EXPECT_EQ(ModeOf(user.Home() / "Documents/Quillet/Music"), 0755u);
}
