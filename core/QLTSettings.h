// The program's persistent settings: named integer, string and binary values of the section
// "Settings" of the program's configuration key (platform/ConfigStore), the program's folders and the
// addresses of the online service. Values are read and written at every call and never cached;
// credentials (QuilletPassword, ProxyPassword, BlogPassword, channel passwords) go to the credential
// store, never into the configuration file. A setting the file cannot hold is refused and logged; a
// save that fails is logged, and the first one in a run is told to the person in a box (through the
// main window) with the file and the reason.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CConfigStore;
class CCredentialStore;

// The base URL of the online service (the default of APIURL and DirectoryURL, and the host of the
// default VersionURL), and the default RSS endpoint of the outside video-search service. Both
// hosts are placeholders under the reserved ".invalid" domain: a real deployment sets the
// settings APIURL, DirectoryURL, VersionURL and VideoSearchServiceURL.
inline constexpr const char* QLT_SERVICE_BASE_URL = "https://service.quillet.invalid";
inline constexpr const char* QLT_DEFAULT_VIDEO_SEARCH_SERVICE_URL =
    "https://videosearch.quillet.invalid/VideoSearchService/rss/videoSearch.xml";
// The section of the program's key that holds the settings.
inline constexpr const char* QLT_SETTINGS_SECTION = "Settings";

class CQLTSettings {
public:
    // Over the process-wide configuration and credential stores.
    CQLTSettings();
    // Over the given stores (tests, tools).
    CQLTSettings(CConfigStore& store, CCredentialStore& credentials);

    enum class ValueType { Integer, String, Binary };
    // One setting with a fixed default: every reader passes that default.
    struct DefaultValue {
        const char* key;
        ValueType type;
        int64_t number;   // Integer and Binary
        const char* text; // String
    };
    // Every setting with a fixed default (the folders' defaults depend on the documents folder
    // and are set by Load).
    static const std::vector<DefaultValue>& GetDefaults();
    // The value, or its default from GetDefaults (0 or empty for a key not listed there).
    int GetInt(const std::string& key) const;
    std::string GetString(const std::string& key) const;
    int64_t GetBinary(const std::string& key) const;

    // True for the settings that are credentials (QuilletPassword, ProxyPassword, BlogPassword):
    // they are kept in the credential store under their own name, never in the configuration file.
    static bool IsCredential(const std::string& key);

    int GetInt(const std::string& key, int def) const;
    void SetInt(const std::string& key, int value);
    std::string GetString(const std::string& key, const std::string& def) const;
    void SetString(const std::string& key, const std::string& value);
    // The settings `writes` sets are one save: the file is written once, after the last, and a
    // failure is told once (CConfigStore::SaveTogether).
    void SaveTogether(const std::function<void()>& writes);
    // The first 8 bytes of a stored binary value as one 64-bit number, else the default.
    int64_t GetBinary(const std::string& key, int64_t def) const;
    void SetBinary(const std::string& key, int64_t value);

    void SetVideoFolder(const std::string& folder);
    void SetAudioFolder(const std::string& folder);
    void SetTorrentsFolder(const std::string& folder);
    void SetDataFolder(const std::string& folder);

    // The destination folder of a download of that MIME type (or file name or URL).
    std::string GetFolderForContentType(const std::string& type) const;
    // Every folder downloads are written in now (video, audio, torrents, data), each once.
    std::vector<std::string> GetMediaFolders() const;

    std::string GetVersionURL() const { return m_versionURL; }
    std::string GetXmlRpcURL() const;
    std::string GetStatsURL() const;
    std::string GetUserURL() const;
    std::string GetQueueURL() const;
    std::string GetLoginURL() const;

    // Start-up: URL protocols, folders, proxy values, service URLs; logs (once) what the
    // configuration file held that could not be read. Throws CFileException when a folder cannot be
    // found or created.
    void Load();
    // Upgrade clean-up: removes the URL-protocol registration, every section of the program's key
    // and the credential settings, so that every setting reads as its default again.
    void RemoveUpgradeKeys();

    // Media kind of a MIME type, file name or URL as the content-type table knows it, or -1 when the
    // table does not know it. The channel engine installs this once its table is loaded.
    using MediaKindResolver = std::function<int(const std::string&)>;
    static void SetMediaKindResolver(MediaKindResolver resolver);

    // Folders and service addresses, set by Load (and the folder setters); read directly.
    std::string m_appDataFolder;   // <XDG data home>/Quillet: database, log, channel lists
    std::string m_cacheFolder;     // <application data>/Cache: full-text index
    std::string m_videoFolder;
    std::string m_audioFolder;
    std::string m_torrentsFolder;
    std::string m_dataFolder;
    std::string m_directoryURL;
    std::string m_versionURL;
    std::string m_apiURL;

private:
    CConfigStore& m_store;
    CCredentialStore& m_credentials;
};

// Registers the program as the handler of a URL scheme ("feed", "quillet").
void RegisterUrlProtocol(const std::string& scheme);
