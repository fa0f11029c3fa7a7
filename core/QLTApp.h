// The engine side of the application object: what every subsystem reaches through the one
// application instance (settings, size formatter, version, user agent, cookie, first-run flag,
// online state and the service account). The windowed program owns one CQLTApp for its lifetime;
// tests make their own. Start-up itself (single instance, first run, upgrade) is done by the program.
#pragma once

#include <memory>
#include <string>

class CQLTSettings;
class CSizeFormatter;
class CQLTDatabase;
class CXMLDoc;

class CQLTApp {
public:
    // Becomes the current application object (GetQLTApp) until destroyed.
    CQLTApp();
    virtual ~CQLTApp();
    CQLTApp(const CQLTApp&) = delete;
    CQLTApp& operator=(const CQLTApp&) = delete;

    CQLTSettings& GetSettings() const { return *m_settings; }
    CSizeFormatter& GetSizeFormatter() const { return *m_sizeFormatter; }
    // The database manager, or null before start-up made one.
    CQLTDatabase* GetDatabaseManager() const { return m_database.get(); }
    void SetDatabaseManager(std::unique_ptr<CQLTDatabase> database);
    // The document of "StyleSheet.xml" (core/StyleSheet.h reads it), or null before start-up loaded it.
    CXMLDoc* GetStyleSheet() const { return m_styleSheet.get(); }
    void SetStyleSheet(std::shared_ptr<CXMLDoc> styleSheet) { m_styleSheet = std::move(styleSheet); }

    bool IsFirstRunOrUpgrade() const { return m_firstRunOrUpgrade; }
    void SetFirstRunOrUpgrade(bool value) { m_firstRunOrUpgrade = value; }
    std::string GetCookie() const { return m_cookie; }
    void SetCookie(std::string cookie) { m_cookie = std::move(cookie); }
    std::string GetVersion() const { return m_version; }
    void SetVersion(std::string version);
    // "<product>/<version> (<operating system>)", built from the version and the system information.
    std::string GetUserAgent() const { return m_userAgent; }
    std::string GetCommandLineURL() const { return m_commandLineURL; }
    void SetCommandLineURL(std::string url) { m_commandLineURL = std::move(url); }

    // Setting QuilletUserID, default "anonymous", read at every call.
    std::string GetUserID() const;
    // Setting QuilletPassword (the SHA-1 of the account password), from the credential store.
    std::string GetPassword() const;
    // True when GetUserID differs from "anonymous".
    bool IsRegisteredUser() const;
    // The system's answer to whether the computer is online (platform/OnlineState).
    bool IsOnline() const;

private:
    std::unique_ptr<CQLTSettings> m_settings;
    std::unique_ptr<CSizeFormatter> m_sizeFormatter;
    std::unique_ptr<CQLTDatabase> m_database;
    std::shared_ptr<CXMLDoc> m_styleSheet; // shared: its owner need not see the complete type
    bool m_firstRunOrUpgrade = false;
    std::string m_cookie;
    std::string m_version;
    std::string m_userAgent;
    std::string m_commandLineURL;
};

// The current application object; null when none exists.
CQLTApp* GetQLTApp();

// The product name used in the user agent, the log and the error report.
inline constexpr const char* QUILLET_PRODUCT_NAME = "Quillet";
// The program's web address, shown in the About box (a placeholder under the reserved ".invalid"
// domain, like the service's addresses).
inline constexpr const char* QUILLET_WEB_ADDRESS = "https://www.quillet.invalid";
