// The upgrade manager: once an hour a low-priority thread reads the version file (setting VersionURL),
// and when it offers a version newer than the running program it downloads every file the version
// file lists into the program's private upgrade folder and tells the main window once per finished
// file (WM_QLT_SHOW_POPUP, NOTIFY_UPGRADE_READY, the manager). Nothing downloaded is ever run by the
// program: the popup hands the file to the desktop.
//
// The version file:
//   <Quillet>
//     <version>1.2.0.3</version> <status>...</status>
//     <description>...</description> <comments>...</comments>
//     <files><file>https://host/dl/quillet_1.2.0.3_amd64.deb</file> ...</files>
//   </Quillet>
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CXMLDoc;

// What a version file offers.
struct SVersionFile {
    std::string version;
    std::string status = "Unknown";
    std::string description;
    std::string comments;
    std::vector<std::string> files; // URLs, in the file's order
};

// Reads the version file's elements (names compared case-sensitively, any order, others ignored;
// "files" replaces the list with its "file" children). False when the root element is not "Quillet".
bool ReadVersionFile(const CXMLDoc& doc, SVersionFile& out);

// True only when `offered` is a well-formed version greater than the well-formed `current`: a version
// text that cannot be read (CompareVersions -21 or -22) never counts as an upgrade.
bool IsNewerVersion(const std::string& current, const std::string& offered);

// The program's version as the upgrade check compares it: the built version, where an unset one
// ("0.0.0.0", or empty) reads as "9.9.9.9" so that no offered version is ever newer.
std::string GetProgramFileVersion(const std::string& builtVersion);
// The same for the running program (the application object's version).
std::string GetProgramFileVersion();

// The name an upgrade file is saved under inside the upgrade folder: the last segment of the URL's
// path (query and fragment dropped, %XX decoded), reduced to a plain file name. A name that would
// leave the folder or is empty ("..", ".", "", one with a slash or a control character) becomes
// "upgrade". Empty when the text is no URL.
std::string UpgradeFileName(const std::string& url);

// <user cache folder>/quillet/upgrades: the private folder of the upgrade files (mode 0700).
std::string GetUpgradeFolder();

class CVersionManager {
public:
    // Settings a test (or a tool) may give before Start; empty values take the program's own.
    struct Options {
        std::string versionURL;     // default: the setting VersionURL, read at each check
        std::string folder;         // default: GetUpgradeFolder()
        std::string currentVersion; // default: GetProgramFileVersion()
        std::chrono::milliseconds interval{std::chrono::hours(1)};
    };

    CVersionManager();
    // Stops the check thread (and waits for it) first.
    ~CVersionManager();
    CVersionManager(const CVersionManager&) = delete;
    CVersionManager& operator=(const CVersionManager&) = delete;

    void SetOptions(Options options);

    // Reads the running version and starts the check thread (first check at once, then every
    // interval). A second Start while running does nothing.
    void Start();
    // Wakes the check thread, cancels a fetch or download under way and waits for the thread to end.
    // Returns within about a second whatever the network does. Safe to call more than once.
    void Stop();
    bool IsRunning() const;

    std::string GetCurrentVersion();
    // Appends the files of the current upgrade that are complete, in order of completion.
    void GetLocalFiles(std::vector<std::string>& files) const;
    std::string GetDescription() const;
    std::string GetComments() const;
    // How many checks have ended (read or failed); for tests and the log.
    int GetCheckCount() const;

    // One check: reads the version file; true when it offers a newer version. Its texts and file
    // list become the manager's. A check that offers nothing newer drops the earlier upgrade's files.
    bool CheckForUpgrade();
    // Downloads the listed files. The list of complete files is replaced, not appended to: a file
    // fetched by an earlier check for the same URL and still on disk is kept without fetching it again
    // (and without a second popup); files of older upgrades leave the folder.
    void StartDownloads();

private:
    void ThreadProc();
    bool DownloadFile(const std::string& url, const std::string& path);
    std::string Folder() const;
    void RemoveFilesOtherThan(const std::vector<std::string>& keep);
    bool Stopping() const { return m_cancel.load(); }

    mutable std::mutex m_lock; // the texts, the file lists, the options
    Options m_options;
    std::string m_currentVersion;
    std::string m_status = "Unknown";
    std::string m_description;
    std::string m_comments;
    std::vector<std::string> m_upgradeFiles;
    std::vector<std::string> m_localFiles;
    std::map<std::string, std::string> m_fetched; // URL -> complete local file, of the last downloads
    int m_checks = 0;

    std::mutex m_threadLock; // Start and Stop
    std::thread m_thread;
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    std::atomic<bool> m_cancel{false};
    bool m_running = false;
};
