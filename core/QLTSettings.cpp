/*
 * Turns typed reads and writes of named settings into calls on two stores: three credential names
 * go to the credential store, the rest to the configuration store. Readers called without a
 * default look it up in a fixed table and pass it on to the reader that takes one. Load fills the
 * folder and address members from which the folder and URL getters answer, so it has to run before
 * they are of use; the folder setters then change member and stored value together. The media kind
 * resolver is shared by all objects of the class and guarded by a lock.
 */
#include "core/QLTSettings.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "core/ErrorReport.h"
#include "core/MainWindow.h"
#include "core/MediaKind.h"
#include "core/MessageBox.h"
#include "core/ProgramEnd.h"
#include "platform/ConfigStore.h"
#include "platform/CredentialStore.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/UrlSchemeHandler.h"

namespace {

std::mutex g_resolverLock;
// Empty until SetMediaKindResolver is called; until then every content type leads to the data
// folder.
CQLTSettings::MediaKindResolver g_resolver;

// Read by IsCredential, which steers reads and writes, and by RemoveUpgradeKeys, which erases the
// secrets, so a name added here is covered in both.
const char* const CREDENTIAL_KEYS[] = {"QuilletPassword", "ProxyPassword", "BlogPassword"};

// The base address ends without a slash, so the path has to begin with one.
std::string ServiceURL(const char* path) { return std::string(QLT_SERVICE_BASE_URL) + path; }

// Whether the person was told of a save that failed: once in a run (the process's one store).
std::atomic<bool> g_unsavedTold{false};

// Every failure of the store goes to the log. The first save that fails while a main window can show
// a box is told to the person too, with the file and the reason; the program goes on, and the later
// failures are only logged (a write that succeeds saves everything held, the changes meanwhile too).
void TellStoreFailure(const std::string& text, CConfigStore::Failure kind)
{
    ReportError("CConfigStore::Flush", text, 2);
    // The exchange stands last so that it runs only when a box can really be shown; a failure
    // before the main window exists does not use up the single telling. It returns the old value,
    // so of two threads failing together just one goes on to the box.
    if (kind != CConfigStore::Failure::NotSaved || !GetMainWindowSink() || IsProgramEndRequested() ||
        g_unsavedTold.exchange(true))
        return;
    ShowMessageBox(text + "\nQuillet goes on: the settings changed are kept while it runs and saved as soon as the "
                          "file can be written again.",
                   MB_OK | MB_ICONWARNING);
}

} // namespace

const std::vector<CQLTSettings::DefaultValue>& CQLTSettings::GetDefaults()
{
    using T = ValueType;
    // Static because the table below keeps only the pointer from c_str(), which must stay valid as
    // long as the table does.
    static const std::string versionURL = ServiceURL("/files/qltwinversion.xml");
    static const std::vector<DefaultValue> defaults = {
        {"Cookie", T::String, 0, ""},
        {"Version", T::String, 0, ""},
        {"QuilletUserID", T::String, 0, "anonymous"},
        {"QuilletPassword", T::String, 0, ""},
        {"ProxyType", T::Integer, 0, nullptr},
        {"ProxyHost", T::String, 0, ""},
        {"ProxyPort", T::Integer, 0, nullptr},
        {"APIURL", T::String, 0, QLT_SERVICE_BASE_URL},
        {"DirectoryURL", T::String, 0, QLT_SERVICE_BASE_URL},
        {"VersionURL", T::String, 0, versionURL.c_str()},
        {"LastSelectedFeedURL", T::String, 0, ""},
        {"CustomScript", T::String, 0, ""},
        {"AutoResumeDownloadsOnStartup", T::Integer, 0, nullptr},
        {"DownloadStrategy", T::Integer, 1, nullptr},
        {"MaxDownloads", T::Integer, 2, nullptr},
        {"AutoplayNextMediaItem", T::Integer, 0, nullptr},
        {"LimitMaxEnclosureSize", T::Integer, 1, nullptr},
        {"MaximumEnclosureSize", T::Integer, 100, nullptr},
        {"FeedDownloadLimit", T::Integer, -1, nullptr},
        {"FeedRefreshInterval", T::Integer, 60, nullptr},
        {"MaxFeedThreads", T::Integer, 8, nullptr},
        {"DatabasePassword", T::String, 0, "plovertan"},
        {"VideoSearchServiceURL", T::String, 0, QLT_DEFAULT_VIDEO_SEARCH_SERVICE_URL},
        {"VideoSearchAppID", T::String, 0, "plumwicket"},
        {"SearchResultCount", T::Integer, 50, nullptr},
        {"SearchAdultContent", T::Integer, 0, nullptr},
        {"ScheduledDownloadTime", T::Binary, 10800, nullptr},
    };
    return defaults;
}

namespace {

// Compares the exact name, letter case included. The entry's type is not checked, so asking for a
// text setting as a number yields its number field, 0.
const CQLTSettings::DefaultValue* FindDefault(const std::string& key)
{
    for (const auto& d : CQLTSettings::GetDefaults())
        if (key == d.key)
            return &d;
    return nullptr;
}

} // namespace

CQLTSettings::CQLTSettings() : CQLTSettings(CConfigStore::Instance(), CCredentialStore::Instance()) {}

CQLTSettings::CQLTSettings(CConfigStore& store, CCredentialStore& credentials)
    : m_store(store), m_credentials(credentials)
{
    // The sink is a free function, so it does not depend on this object's lifetime.
    m_store.SetFailureSink(TellStoreFailure);
}

bool CQLTSettings::IsCredential(const std::string& key)
{
    for (const char* name : CREDENTIAL_KEYS)
        if (key == name)
            return true;
    return false;
}

int CQLTSettings::GetInt(const std::string& key, int def) const
{
    return m_store.ReadInt(QLT_SETTINGS_SECTION, key).value_or(def);
}

void CQLTSettings::SetInt(const std::string& key, int value) { m_store.WriteInt(QLT_SETTINGS_SECTION, key, value); }

// For a credential the protected store is asked first, then the configuration file, then the
// default is used.
std::string CQLTSettings::GetString(const std::string& key, const std::string& def) const
{
    if (IsCredential(key)) {
        if (auto secret = m_credentials.Lookup(key))
            return *secret;
        // A value that is not in the protected store is taken as the plain text.
    }
    return m_store.ReadString(QLT_SETTINGS_SECTION, key).value_or(def);
}

void CQLTSettings::SetString(const std::string& key, const std::string& value)
{
    if (IsCredential(key)) {
        // A failed store loses the value, as any failed write does; it never falls back to the
        // configuration file, and no plain copy stays there.
        m_credentials.Store(key, value);
        // Without this, GetString could later find an outdated plain value whenever the protected
        // store has none.
        m_store.DeleteValue(QLT_SETTINGS_SECTION, key);
        return;
    }
    m_store.WriteString(QLT_SETTINGS_SECTION, key, value);
}

void CQLTSettings::SaveTogether(const std::function<void()>& writes) { m_store.SaveTogether(writes); }

int64_t CQLTSettings::GetBinary(const std::string& key, int64_t def) const
{
    auto bytes = m_store.ReadBinary(QLT_SETTINGS_SECTION, key);
    // Fewer than 8 bytes count as no value; bytes after the eighth are ignored.
    if (!bytes || bytes->size() < 8)
        return def;
    uint64_t value = 0;
    // The lowest byte is stored first, so the loop starts at the highest: 30 2A and six zero bytes
    // (hexadecimal) give 0x2A30, which is 10800. The sum is unsigned, so that shifting is well
    // defined for negative numbers too.
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | (*bytes)[static_cast<size_t>(i)];
    return static_cast<int64_t>(value);
}

void CQLTSettings::SetBinary(const std::string& key, int64_t value)
{
    std::vector<uint8_t> bytes(8);
    auto v = static_cast<uint64_t>(value);
    // Shifting fixes the byte order whatever the machine's own is, and mirrors GetBinary: -1
    // becomes eight bytes FF.
    for (size_t i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    m_store.WriteBinary(QLT_SETTINGS_SECTION, key, bytes);
}

int CQLTSettings::GetInt(const std::string& key) const
{
    const DefaultValue* d = FindDefault(key);
    return GetInt(key, d ? static_cast<int>(d->number) : 0);
}

std::string CQLTSettings::GetString(const std::string& key) const
{
    const DefaultValue* d = FindDefault(key);
    // Integer and binary entries have a null text, from which no string may be built.
    return GetString(key, d && d->text ? d->text : "");
}

int64_t CQLTSettings::GetBinary(const std::string& key) const
{
    const DefaultValue* d = FindDefault(key);
    return GetBinary(key, d ? d->number : 0);
}

// Changes where later downloads go at once, but does not create the folder; in this class only
// Load does that.
void CQLTSettings::SetVideoFolder(const std::string& folder)
{
    m_videoFolder = folder;
    SetString("VideoFolder", folder);
}

void CQLTSettings::SetAudioFolder(const std::string& folder)
{
    m_audioFolder = folder;
    SetString("AudioFolder", folder);
}

void CQLTSettings::SetTorrentsFolder(const std::string& folder)
{
    m_torrentsFolder = folder;
    SetString("TorrentsFolder", folder);
}

void CQLTSettings::SetDataFolder(const std::string& folder)
{
    m_dataFolder = folder;
    SetString("DataFolder", folder);
}

void CQLTSettings::SetMediaKindResolver(MediaKindResolver resolver)
{
    std::lock_guard<std::mutex> guard(g_resolverLock);
    g_resolver = std::move(resolver);
}

std::string CQLTSettings::GetFolderForContentType(const std::string& type) const
{
    MediaKindResolver resolver;
    {
        // Copied under the lock and called after it is released, so that a slow resolver holds up
        // nobody and one that calls SetMediaKindResolver cannot deadlock.
        std::lock_guard<std::mutex> guard(g_resolverLock);
        resolver = g_resolver;
    }
    int kind = resolver ? resolver(type) : -1;
    switch (kind) {
    case MEDIA_KIND_VIDEO:
        return m_videoFolder;
    case MEDIA_KIND_AUDIO:
        return m_audioFolder;
    case MEDIA_KIND_TORRENT:
        return m_torrentsFolder;
    // Takes the unknown kind -1 as well as any kind without a folder of its own.
    default:
        return m_dataFolder;
    }
}

std::vector<std::string> CQLTSettings::GetMediaFolders() const
{
    std::vector<std::string> folders;
    // Equality is by text: "/m" set for both video and audio is listed once, but "/m" and "/m/"
    // count as two.
    for (const std::string* folder : {&m_videoFolder, &m_audioFolder, &m_torrentsFolder, &m_dataFolder})
        if (!folder->empty() && std::find(folders.begin(), folders.end(), *folder) == folders.end())
            folders.push_back(*folder);
    return folders;
}

std::string CQLTSettings::GetXmlRpcURL() const { return m_apiURL + "/xmlrpc.php"; }

std::string CQLTSettings::GetStatsURL() const { return m_apiURL + "/stats"; }

std::string CQLTSettings::GetUserURL() const { return m_apiURL + "/user"; }

// Reads the user id at each call, so a change of user shows without another Load; with none stored
// the address ends in "/queue/anonymous".
std::string CQLTSettings::GetQueueURL() const
{
    // The current user id, as the application object reads it.
    return m_apiURL + "/queue/" + GetString("QuilletUserID");
}

std::string CQLTSettings::GetLoginURL() const { return m_directoryURL + "/login.php?sha1"; }

// The order counts: the application folder has to exist before anything is logged, and an
// exception from a folder step leaves the members after it unset.
void CQLTSettings::Load()
{
    RegisterUrlProtocol("feed");
    RegisterUrlProtocol("quillet");

    std::string dataHome = CFolders::GetDataHome();
    CFolders::EnsureFolder(dataHome);
    m_appDataFolder = CFolders::GetAppDataFolder();
    CFolders::EnsureFolder(m_appDataFolder);
    // What the configuration file held that could not be read, once, now that the log has its folder.
    if (std::string report = m_store.GetReadReport(); !report.empty())
        ReportError("CQLTSettings::Load", report, 2);
    m_cacheFolder = m_appDataFolder + "/Cache";
    CFolders::EnsureFolder(m_cacheFolder);

    std::string documents = CFolders::GetDocumentsFolder();
    m_videoFolder = GetString("VideoFolder", documents + "/Quillet/Videos");
    CFolders::EnsureFolder(m_videoFolder);
    m_audioFolder = GetString("AudioFolder", documents + "/Quillet/Music");
    CFolders::EnsureFolder(m_audioFolder);
    m_torrentsFolder = GetString("TorrentsFolder", documents + "/Quillet/Torrents");
    CFolders::EnsureFolder(m_torrentsFolder);
    m_dataFolder = GetString("DataFolder", documents + "/Quillet/Data");
    CFolders::EnsureFolder(m_dataFolder);

    int proxyType = GetInt("ProxyType", 0);
    std::string proxyHost;
    int proxyPort = 0;
    // Only type 3 keeps a host and port. For any other type the empty host and port 0 are written
    // back below, so a stored "proxy" and 8080 are lost.
    if (proxyType == 3) {
        proxyHost = GetString("ProxyHost", "");
        proxyPort = GetInt("ProxyPort", 0);
    }

    // Stores the folders in use, so a default taken from the documents folder becomes a fixed
    // setting at the first start.
    SetString("VideoFolder", m_videoFolder);
    SetString("AudioFolder", m_audioFolder);
    SetString("TorrentsFolder", m_torrentsFolder);
    SetInt("ProxyType", proxyType);
    SetString("ProxyHost", proxyHost);
    SetInt("ProxyPort", proxyPort);

    m_apiURL = GetString("APIURL");
    m_directoryURL = GetString("DirectoryURL");
    // Such an address names a page, while GetLoginURL appends its own path to a base. Only the
    // member is replaced; the stored setting stays.
    if (m_directoryURL.find("directory.php") != std::string::npos)
        m_directoryURL = QLT_SERVICE_BASE_URL;
    m_versionURL = GetString("VersionURL");
}

void CQLTSettings::RemoveUpgradeKeys()
{
    CUrlSchemeHandler::Unregister();
    m_store.DeleteAllSections();
    // The secrets live outside the configuration store, so deleting its sections does not reach
    // them. Members filled by Load keep their values until it runs again.
    for (const char* key : CREDENTIAL_KEYS)
        m_credentials.Erase(key);
}

void RegisterUrlProtocol(const std::string& scheme)
{
    std::string executable = CProcess::GetExecutablePath();
    // Without a path there is no program to register for the scheme.
    if (executable.empty())
        return;
    // A failed registration leaves the previous entry as it was and is otherwise silent.
    CUrlSchemeHandler::Register(scheme, executable);
}
