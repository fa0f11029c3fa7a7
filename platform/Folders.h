// The user's folders as the XDG base-directory and user-directory conventions name them, and
// creation of folders with all their parents.
#pragma once

#include <string>

class CFolders {
public:
    // $HOME, else the home folder of the password database.
    static std::string GetHomeFolder();
    // $XDG_CONFIG_HOME, else ~/.config.
    static std::string GetConfigHome();
    // $XDG_DATA_HOME, else ~/.local/share.
    static std::string GetDataHome();
    // $XDG_CACHE_HOME, else ~/.cache.
    static std::string GetCacheHome();
    // $XDG_DOCUMENTS_DIR, else XDG_DOCUMENTS_DIR of <config home>/user-dirs.dirs, else ~/Documents.
    static std::string GetDocumentsFolder();
    // <config home>/quillet: the configuration file and the credential file.
    static std::string GetAppConfigFolder();
    // <data home>/Quillet: database, log, channel lists.
    static std::string GetAppDataFolder();

    // Creates the folder and every missing parent (new folders get 0777 less the umask).
    // Returns 0 on success, also when it already exists, else the errno value.
    static int CreateFolderTree(const std::string& path);
    // The same, throwing CFileException "Cannot create the folder [<path>]: <reason>." on failure.
    static void EnsureFolder(const std::string& path);
};
