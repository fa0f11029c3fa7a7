// The program's persistent settings: named integer, string and binary values of the section
// "Settings" of the program's configuration key (platform/ConfigStore), the program's folders and the
// addresses of the online service. Values are read and written at every call and never cached;
// credentials (QuilletPassword, ProxyPassword, BlogPassword, channel passwords) go to the credential
// store, never into the configuration file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CQLTSettings {
public:
    CQLTSettings();

    int GetInt(const std::string& key, int def) const;
    void SetInt(const std::string& key, int value);
    std::string GetString(const std::string& key, const std::string& def) const;
    void SetString(const std::string& key, const std::string& value);
    // The first 8 bytes of a stored binary value as one 64-bit number, else the default.
    int64_t GetBinary(const std::string& key, int64_t def) const;
    void SetBinary(const std::string& key, int64_t value);

    void SetVideoFolder(const std::string& folder);
    void SetAudioFolder(const std::string& folder);
    void SetTorrentsFolder(const std::string& folder);
    void SetDataFolder(const std::string& folder);

    // The destination folder of a download of that MIME type (or file name or URL).
    std::string GetFolderForContentType(const std::string& type) const;

    std::string GetVersionURL() const { return m_versionURL; }
    std::string GetXmlRpcURL() const;
    std::string GetStatsURL() const;
    std::string GetUserURL() const;
    std::string GetQueueURL() const;
    std::string GetLoginURL() const;

    // Start-up: URL protocols, folders, proxy values, service URLs. Throws CFileException when a
    // folder cannot be found or created.
    void Load();
    // Upgrade clean-up: removes the URL-protocol registrations and every section of the program's key.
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
};

// Registers the program as the handler of a URL scheme ("feed", "quillet").
void RegisterUrlProtocol(const std::string& scheme);
