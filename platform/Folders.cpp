/*
 * Works out the user's folders from the environment, with fixed defaults below the home folder,
 * and creates folder trees. The application folders build on the config and data homes, which in
 * turn build on GetHomeFolder. The getters only compute paths and create nothing, so a caller must
 * run CreateFolderTree or EnsureFolder before writing. The first reports an errno value, the
 * second wraps it in a CFileException.
 */
#include "platform/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Exception.h"

namespace {

// An unset, empty or relative value gives the fallback.
std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    // The base-directory convention ignores relative values.
    if (value && value[0] == '/')
        return value;
    return fallback;
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: a line XDG_DOCUMENTS_DIR="$HOME/Documents" or an
// absolute quoted path. Empty when the file or the line is missing.
std::string ReadUserDirsDocuments(const std::string& configHome, const std::string& home)
{
    std::ifstream in(configHome + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    // A line that does not fit is passed over, and the first usable one is returned. With the home
    // /home/u, the value "$HOME/Docs/" gives "/home/u/Docs".
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0)
            continue;
        std::string value = line.substr(start + key.size());
        if (value.size() < 2 || value.front() != '"')
            continue;
        size_t close = value.find('"', 1);
        if (close == std::string::npos)
            continue;
        value = value.substr(1, close - 1);
        std::string unescaped;
        for (size_t i = 0; i < value.size(); ++i) {
            // A backslash is dropped and the character after it is taken literally.
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            unescaped += value[i];
        }
        if (unescaped.rfind("$HOME", 0) == 0)
            unescaped = home + unescaped.substr(5);
        // Only absolute paths are accepted, as for the environment variables.
        if (unescaped.empty() || unescaped[0] != '/')
            continue;
        // Stops at one character, so the root folder "/" survives.
        while (unescaped.size() > 1 && unescaped.back() == '/')
            unescaped.pop_back();
        return unescaped;
    }
    return {};
}

} // namespace

std::string CFolders::GetHomeFolder()
{
    // An empty HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

std::string CFolders::GetConfigHome() { return EnvOr("XDG_CONFIG_HOME", GetHomeFolder() + "/.config"); }

std::string CFolders::GetDataHome() { return EnvOr("XDG_DATA_HOME", GetHomeFolder() + "/.local/share"); }

std::string CFolders::GetCacheHome() { return EnvOr("XDG_CACHE_HOME", GetHomeFolder() + "/.cache"); }

std::string CFolders::GetDocumentsFolder()
{
    if (const char* dir = std::getenv("XDG_DOCUMENTS_DIR"); dir && dir[0] == '/')
        return dir;
    std::string home = GetHomeFolder();
    std::string fromFile = ReadUserDirsDocuments(GetConfigHome(), home);
    if (!fromFile.empty())
        return fromFile;
    return home + "/Documents";
}

std::string CFolders::GetAppConfigFolder() { return GetConfigHome() + "/quillet"; }

// Spelled with a capital, unlike the configuration folder; the two names differ on a
// case-sensitive file system.
std::string CFolders::GetAppDataFolder() { return GetDataHome() + "/Quillet"; }

int CFolders::CreateFolderTree(const std::string& path)
{
    if (path.empty())
        return ENOENT;
    std::string partial;
    size_t pos = 0;
    // Each round cuts the path at the next slash, so parents are made before their children:
    // "/a/b" gives "/a", then "/a/b". The search starts at pos + 1 to step over the slash just
    // handled.
    while (pos != std::string::npos) {
        size_t next = path.find('/', pos + 1);
        partial = path.substr(0, next);
        pos = next;
        if (partial.empty() || partial == "/")
            continue;
        // An existing folder is no error, which also covers another process creating it at the
        // same moment.
        if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST)
            return errno;
    }
    // EEXIST is also reported for a plain file, so the end result is checked: a file at `path`
    // gives ENOTDIR.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

void CFolders::EnsureFolder(const std::string& path)
{
    if (int error = CreateFolderTree(path); error != 0)
        throw CFileException(error, "Cannot create the folder [" + path + "]: " + std::strerror(error) + ".");
}
