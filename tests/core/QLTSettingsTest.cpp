/*
 * Runs the settings object against a temporary configuration file and a file-backed credential
 * store, and checks what it returns, what it writes and what a next start would read. Values go in
 * through the setters or straight into the store. They are read back through the same object, or
 * through a second store opened on the same file, so that a value held only in memory cannot pass
 * for a saved one. Load turns stored values and defaults into the folder and address members, so
 * the tests of those members call it first. The last two tests make saving fail and read the log.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

#include "core/ErrorReport.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "platform/ConfigStore.h"
#include "platform/CredentialStore.h"
#include "platform/Exception.h"
#include "platform/UrlSchemeHandler.h"
#include "support/MessageBoxRecorder.h"
#include "support/TestEnvironment.h"
#include "support/UnwritableFolder.h"

using quillet::test::ReadFile;
using quillet::test::ScopedEnv;
using quillet::test::TempDir;
using quillet::test::WriteFile;

namespace {

// Settings over a private configuration file and credential file, with the data and documents
// folders of the start-up under the same temporary folder.
class QLTSettingsTest : public ::testing::Test {
protected:
    QLTSettingsTest()
        : m_data("XDG_DATA_HOME", (m_dir / "data").c_str()), m_docs("XDG_DOCUMENTS_DIR", (m_dir / "docs").c_str()),
          m_store(ConfigPath()), m_credentials((m_dir / "cfg/credentials").string())
    {
        // The file backend puts the credentials in the temporary folder, where a test can look at
        // the file and its permissions.
        m_credentials.SetBackend(CCredentialStore::Backend::File);
    }
    std::string ConfigPath() const { return (m_dir / "cfg/Quillet.conf").string(); }
    std::string Docs(const std::string& rest) const { return (m_dir / "docs").string() + rest; }
    // A second store over the same file: what the next start of the program reads.
    std::optional<std::string> StoredString(const std::string& key) const
    {
        // A missing key gives an empty optional, so a value that was never saved differs from a
        // saved empty string.
        return CConfigStore(ConfigPath()).ReadString("Settings", key);
    }

    // Declaration order is construction order here: the folder comes first because the variables
    // and file paths are built from it, and both stores come before the settings that refer to
    // them. Destruction runs the other way, so the settings go before the stores and the folder
    // goes last.
    TempDir m_dir;
    ScopedEnv m_data, m_docs;
    CConfigStore m_store;
    CCredentialStore m_credentials;
    CQLTSettings m_settings{m_store, m_credentials};
};

} // namespace

TEST_F(QLTSettingsTest, DefaultsOfAFreshConfiguration)
{
    // Each entry is read with the getter of its own type and without a fallback, so the value has
    // to come from the table. Integer and Binary entries both keep their default in number, String
    // entries in text.
    for (const auto& d : CQLTSettings::GetDefaults()) {
        switch (d.type) {
        case CQLTSettings::ValueType::Integer:
            EXPECT_EQ(m_settings.GetInt(d.key), d.number) << d.key;
            break;
        case CQLTSettings::ValueType::String:
            EXPECT_EQ(m_settings.GetString(d.key), d.text) << d.key;
            break;
        case CQLTSettings::ValueType::Binary:
            EXPECT_EQ(m_settings.GetBinary(d.key), d.number) << d.key;
            break;
        }
    }
    // The size is pinned, so adding or removing a default means changing this number too.
    EXPECT_EQ(CQLTSettings::GetDefaults().size(), 27u);
    EXPECT_EQ(m_settings.GetString("QuilletUserID"), "anonymous");
    EXPECT_EQ(m_settings.GetString("DatabasePassword"), "plovertan");
    EXPECT_EQ(m_settings.GetString("VideoSearchAppID"), "plumwicket");
    EXPECT_EQ(m_settings.GetInt("FeedDownloadLimit"), -1);
    EXPECT_EQ(m_settings.GetInt("MaxFeedThreads"), 8);
    EXPECT_EQ(m_settings.GetBinary("ScheduledDownloadTime"), 10800);
    EXPECT_EQ(m_settings.GetString("VersionURL"), std::string(QLT_SERVICE_BASE_URL) + "/files/qltwinversion.xml");
    // A key outside the table gives the caller's fallback.
    EXPECT_EQ(m_settings.GetInt("NotInTheTable", 42), 42);
}

// Six threads write 25 keys each through one settings object, 150 in all, while reading a value
// set beforehand. No write may be lost, and the value being read must stay at 4 throughout.
TEST_F(QLTSettingsTest, ValuesRoundTripThroughTheFileFromManyThreads)
{
    m_settings.SetInt("MaxDownloads", 4);
    m_settings.SetString("LastSelectedFeedURL", "http://example.test/feed.xml");
    // A negative number shows that the sign survives the binary form.
    m_settings.SetBinary("ScheduledDownloadTime", -2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i) {
                // The value tells which thread and step wrote it: thread 3 at step 7 stores 307
                // under T3_7. Steps stay below 100, so no two keys share a value and a mix-up
                // would show.
                m_settings.SetInt("T" + std::to_string(t) + "_" + std::to_string(i), t * 100 + i);
                EXPECT_EQ(m_settings.GetInt("MaxDownloads", 0), 4);
            }
        });
    // All writers must have finished before the file is opened again, or the second store could
    // read it without the last keys.
    for (auto& th : threads)
        th.join();

    CConfigStore reopened(ConfigPath());
    CQLTSettings again(reopened, m_credentials);
    // The fallbacks in these reads differ from the stored values (2 against 4 here), so a key
    // missing from the file fails the check.
    EXPECT_EQ(again.GetInt("MaxDownloads", 2), 4);
    EXPECT_EQ(again.GetString("LastSelectedFeedURL", ""), "http://example.test/feed.xml");
    EXPECT_EQ(again.GetBinary("ScheduledDownloadTime", 10800), -2);
    for (int t = 0; t < 6; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(again.GetInt("T" + std::to_string(t) + "_" + std::to_string(i), -1), t * 100 + i);
}

TEST_F(QLTSettingsTest, BinaryValuesNeedEightBytes)
{
    // Eight different bytes make the order visible: the lowest one, 08, has to come first in the
    // stored form.
    m_settings.SetBinary("When", 0x0102030405060708LL);
    EXPECT_EQ(m_store.ReadBinary("Settings", "When"),
              (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1})) << "stored as 8 little-endian bytes";
    EXPECT_EQ(m_settings.GetBinary("When", 0), 0x0102030405060708LL);
    m_store.WriteBinary("Settings", "Short", {1, 2, 3, 4});
    // Four bytes are too few for a number, so the fallback is returned and not a value made from
    // the part that is there.
    EXPECT_EQ(m_settings.GetBinary("Short", 10800), 10800);
    // Bytes after the eighth are ignored: the first eight give 1, and the two nines do not count.
    m_store.WriteBinary("Settings", "Long", {1, 0, 0, 0, 0, 0, 0, 0, 9, 9});
    EXPECT_EQ(m_settings.GetBinary("Long", 0), 1);
    // A stored text that does not decode to bytes is treated like a missing value.
    m_store.WriteString("Settings", "Text", "not base64 !");
    EXPECT_EQ(m_settings.GetBinary("Text", 5), 5);
}

TEST_F(QLTSettingsTest, CredentialsStayOutOfTheConfigurationFile)
{
    const std::string secret = "0123456789ABCDEF0123456789ABCDEF01234567";
    m_settings.SetString("QuilletPassword", secret);
    m_settings.SetString("ProxyPassword", "proxy-secret");
    m_settings.SetString("QuilletUserID", "alice");
    EXPECT_EQ(m_settings.GetString("QuilletPassword", ""), secret);
    EXPECT_EQ(m_settings.GetString("ProxyPassword", ""), "proxy-secret");

    std::string config = ReadFile(ConfigPath());
    // The user ID is an ordinary setting. Finding it proves that the file was written and read,
    // without which the two searches that find nothing would prove nothing.
    EXPECT_NE(config.find("alice"), std::string::npos);
    EXPECT_EQ(config.find(secret), std::string::npos);
    EXPECT_EQ(config.find("proxy-secret"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(m_credentials.GetFilePath().c_str(), &st), 0);
    // The mask leaves only the permission bits; 0600 lets the owner read and write and gives
    // nobody else access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(ConfigPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A value written in the clear (not through the protected store) reads as plain text, and the
    // next write moves it out of the configuration file.
    m_store.WriteString("Settings", "BlogPassword", "plain");
    EXPECT_EQ(m_settings.GetString("BlogPassword", ""), "plain");
    m_settings.SetString("BlogPassword", "protected");
    EXPECT_FALSE(m_store.HasValue("Settings", "BlogPassword"));
    EXPECT_EQ(m_settings.GetString("BlogPassword", ""), "protected");
    // An empty password counts as no password: the next read gives the fallback "none", not an
    // empty string.
    m_settings.SetString("BlogPassword", "");
    EXPECT_EQ(m_settings.GetString("BlogPassword", "none"), "none");
}

TEST_F(QLTSettingsTest, FirstStartCreatesFoldersAndWritesBackTheStartValues)
{
    m_settings.Load();
    EXPECT_EQ(m_settings.m_appDataFolder, (m_dir / "data/Quillet").string());
    EXPECT_EQ(m_settings.m_cacheFolder, (m_dir / "data/Quillet/Cache").string());
    EXPECT_EQ(m_settings.m_videoFolder, Docs("/Quillet/Videos"));
    EXPECT_EQ(m_settings.m_audioFolder, Docs("/Quillet/Music"));
    EXPECT_EQ(m_settings.m_torrentsFolder, Docs("/Quillet/Torrents"));
    EXPECT_EQ(m_settings.m_dataFolder, Docs("/Quillet/Data"));
    for (const std::string* folder : {&m_settings.m_appDataFolder, &m_settings.m_cacheFolder, &m_settings.m_videoFolder,
                                      &m_settings.m_audioFolder, &m_settings.m_torrentsFolder, &m_settings.m_dataFolder})
        EXPECT_TRUE(std::filesystem::is_directory(*folder)) << *folder;

    // A new store reads the file itself, so these checks see what was written and not what the
    // first store holds in memory.
    CConfigStore next(ConfigPath());
    EXPECT_EQ(next.ReadString("Settings", "VideoFolder"), Docs("/Quillet/Videos"));
    EXPECT_EQ(next.ReadString("Settings", "AudioFolder"), Docs("/Quillet/Music"));
    EXPECT_EQ(next.ReadString("Settings", "TorrentsFolder"), Docs("/Quillet/Torrents"));
    EXPECT_FALSE(next.HasValue("Settings", "DataFolder")) << "the data folder is not written back";
    EXPECT_EQ(next.ReadInt("Settings", "ProxyType"), 0);
    EXPECT_EQ(next.ReadString("Settings", "ProxyHost"), "");
    EXPECT_EQ(next.ReadInt("Settings", "ProxyPort"), 0);
    EXPECT_FALSE(next.HasValue("Settings", "APIURL")) << "the service URLs are not written back";
    EXPECT_FALSE(next.HasValue("Settings", "VersionURL"));

    EXPECT_EQ(m_settings.m_apiURL, QLT_SERVICE_BASE_URL);
    EXPECT_EQ(m_settings.m_directoryURL, QLT_SERVICE_BASE_URL);
    EXPECT_EQ(m_settings.GetVersionURL(), std::string(QLT_SERVICE_BASE_URL) + "/files/qltwinversion.xml");
    // Load also registers the program for its URL schemes; the comparison includes their order.
    EXPECT_EQ(CUrlSchemeHandler::GetRegisteredSchemes(), (std::vector<std::string>{"feed", "quillet"}));

    // Stored folders win over the defaults; the setters write without creating.
    m_settings.SetDataFolder((m_dir / "elsewhere/data").string());
    EXPECT_FALSE(std::filesystem::exists(m_dir / "elsewhere"));
    CQLTSettings second(next, m_credentials);
    // This store was opened before the data folder was set through the other one, so it has to
    // read the file again before the second settings object loads from it.
    next.Reload();
    second.Load();
    EXPECT_EQ(second.m_dataFolder, (m_dir / "elsewhere/data").string());
    EXPECT_TRUE(std::filesystem::is_directory(m_dir / "elsewhere/data"));
}

TEST_F(QLTSettingsTest, ProxyHostAndPortSurviveOnlyForANamedProxy)
{
    // Each case stores the same host and port, and only the proxy type decides what is left. Type
    // 3 keeps proxy.test and 8080; types 1 and 0 turn them into an empty host and port 0.
    struct Case {
        int type;
        const char* host;
        int port;
    } cases[] = {{3, "proxy.test", 8080}, {1, "", 0}, {0, "", 0}};
    for (const auto& c : cases) {
        m_settings.SetInt("ProxyType", c.type);
        m_settings.SetString("ProxyHost", "proxy.test");
        m_settings.SetInt("ProxyPort", 8080);
        // The second Load reads what the first one left behind, so the outcome must be stable over
        // two starts and not just right after one.
        m_settings.Load();
        m_settings.Load();
        EXPECT_EQ(m_settings.GetInt("ProxyType", -1), c.type);
        // The fallbacks "?" and -1 cannot be taken for the cleared values, so an empty host and a
        // port of 0 must really be stored.
        EXPECT_EQ(m_settings.GetString("ProxyHost", "?"), c.host) << c.type;
        EXPECT_EQ(m_settings.GetInt("ProxyPort", -1), c.port) << c.type;
    }
}

TEST_F(QLTSettingsTest, ServiceAddresses)
{
    m_settings.SetString("APIURL", "http://api.test");
    m_settings.SetString("DirectoryURL", "http://dir.test/");
    m_settings.SetString("VersionURL", "http://files.test/v.xml");
    m_settings.SetString("QuilletUserID", "bob");
    m_settings.Load();
    // The API address is the base of the first four addresses and the directory address that of
    // the login page, with the paths appended as they are. The version address is used whole.
    EXPECT_EQ(m_settings.GetXmlRpcURL(), "http://api.test/xmlrpc.php");
    EXPECT_EQ(m_settings.GetStatsURL(), "http://api.test/stats");
    EXPECT_EQ(m_settings.GetUserURL(), "http://api.test/user");
    EXPECT_EQ(m_settings.GetQueueURL(), "http://api.test/queue/bob");
    EXPECT_EQ(m_settings.GetLoginURL(), "http://dir.test//login.php?sha1") << "a trailing slash is kept";
    EXPECT_EQ(m_settings.GetVersionURL(), "http://files.test/v.xml");

    // An old directory page address stands for the service's base, for this run only.
    m_settings.SetString("DirectoryURL", "http://old.test/directory.php?x=1");
    m_settings.Load();
    EXPECT_EQ(m_settings.m_directoryURL, QLT_SERVICE_BASE_URL);
    // The replacement is made in the member alone; the stored address keeps its old text.
    EXPECT_EQ(m_settings.GetString("DirectoryURL", ""), "http://old.test/directory.php?x=1");
}

TEST_F(QLTSettingsTest, FolderForContentTypeFollowsTheMediaKind)
{
    m_settings.Load();
    CQLTSettings::SetMediaKindResolver(nullptr);
    // Without a resolver even a video type goes to the data folder.
    EXPECT_EQ(m_settings.GetFolderForContentType("video/mp4"), m_settings.m_dataFolder);
    // The numbers are the media kinds that choose the folder: 1 video, 2 audio, 10 torrents. Kind
    // 0 and the unknown -1 both end in the data folder. One entry is a file name and not a content
    // type, which shows that the text reaches the resolver as it was given.
    CQLTSettings::SetMediaKindResolver([](const std::string& type) {
        if (type == "video/mp4")
            return 1;
        if (type == "song.mp3")
            return 2;
        if (type == "application/x-bittorrent")
            return 10;
        if (type == "image/png")
            return 0;
        return -1;
    });
    EXPECT_EQ(m_settings.GetFolderForContentType("video/mp4"), m_settings.m_videoFolder);
    EXPECT_EQ(m_settings.GetFolderForContentType("song.mp3"), m_settings.m_audioFolder);
    EXPECT_EQ(m_settings.GetFolderForContentType("application/x-bittorrent"), m_settings.m_torrentsFolder);
    EXPECT_EQ(m_settings.GetFolderForContentType("image/png"), m_settings.m_dataFolder);
    EXPECT_EQ(m_settings.GetFolderForContentType("x/unknown"), m_settings.m_dataFolder);
    // The resolver is static and would outlive this test's settings object, so it is taken out
    // again for the tests that follow.
    CQLTSettings::SetMediaKindResolver(nullptr);
}

TEST_F(QLTSettingsTest, UpgradeCleanUpLeavesADefaultConfiguration)
{
    m_settings.Load();
    m_settings.SetString("Cookie", "0123456789abcdef0123456789abcdef");
    m_settings.SetString("QuilletUserID", "carol");
    m_settings.SetString("QuilletPassword", "HASH");
    // Two sections besides Settings are filled, so an empty section list later shows that the
    // clean-up reaches beyond the settings themselves.
    m_store.WriteString("ReportControlLayouts", "FeedItems", "columns");
    m_store.WriteBinary("CommandBars", "State", {1, 2, 3});
    // The desktop file has to exist at this point, or finding it gone after the clean-up would
    // prove nothing.
    ASSERT_TRUE(std::filesystem::exists(CUrlSchemeHandler::GetDesktopFilePath()));

    m_settings.RemoveUpgradeKeys();
    EXPECT_FALSE(std::filesystem::exists(CUrlSchemeHandler::GetDesktopFilePath()));
    CConfigStore next(ConfigPath());
    EXPECT_TRUE(next.GetSections().empty());
    // The new settings object shares the credential store, so the empty password below shows that
    // the clean-up emptied that store as well as the configuration file.
    CQLTSettings nextStart(next, m_credentials);
    EXPECT_EQ(nextStart.GetString("Cookie"), "");
    EXPECT_EQ(nextStart.GetString("QuilletUserID"), "anonymous");
    EXPECT_EQ(nextStart.GetString("QuilletPassword"), "");
    // Load had written this folder back, so getting the fallback means the stored value is gone.
    EXPECT_EQ(nextStart.GetString("VideoFolder", "default"), "default");
}

TEST_F(QLTSettingsTest, AFolderThatCannotBeCreatedStopsTheStart)
{
    // The documents variable points at this path. With a plain file there, none of the folders
    // below it can be made, and Load must throw instead of going on without them.
    WriteFile(m_dir / "docs", "a file where the documents folder should be");
    EXPECT_THROW(m_settings.Load(), CFileException);
}

// A setting that cannot be saved is logged with its reason; the others are saved.
TEST_F(QLTSettingsTest, ASettingThatCannotBeSavedIsLogged)
{
    CQLTApp app; // the log
    // The application has settings of its own, apart from the ones under test. Setting their data
    // folder by hand puts the log in this test's folder without a Load.
    app.GetSettings().m_appDataFolder = m_dir.str();
    // These four bytes follow the UTF-8 pattern but give U+110000, one past the last code point
    // U+10FFFF, so the text is not valid.
    m_settings.SetString("Title", "x\xF4\x90\x80\x80");
    // A good value after the refused one shows that a refusal does not hold up later saves.
    m_settings.SetInt("MaxDownloads", 7);
    const std::string log = ReadFile(GetLogFilePath());
    EXPECT_NE(log.find("[Settings/Title] was not saved: its value is not UTF-8 text"), std::string::npos) << log;
    EXPECT_FALSE(StoredString("Title"));
    EXPECT_EQ(StoredString("MaxDownloads"), "7");
}

// A configuration folder that cannot be written: every save that fails is logged, and the person is
// told of the first one in the run, once, in a box that names the file and the reason (a refused value
// is only logged). The first save that succeeds then stores everything changed meanwhile.
TEST_F(QLTSettingsTest, ASaveThatFailsIsToldOnceInARunAndALaterSaveStoresEverything)
{
    CQLTApp app; // the log
    app.GetSettings().m_appDataFolder = m_dir.str();
    quillet::test::MessageBoxRecorder boxes;
    // The length is passed because a plain C string would end at the zero byte and leave only "x",
    // which is a valid value.
    m_settings.SetString("Title", std::string("x\0y", 3));
    EXPECT_TRUE(boxes.Texts().empty()) << "a refused value is logged only";

    quillet::test::UnwritableFolder locked((m_dir / "cfg").string());
    // If the folder could still be written, the saves would succeed and the checks after this
    // would have no failure to look at.
    ASSERT_TRUE(locked.Made());
    m_settings.SetInt("FeedRefreshInterval", 15);
    m_settings.SetInt("MaxDownloads", 5);
    m_settings.SetString("ProxyHost", "proxy.example");
    // Ordinary permission bits do not stop root, so the failure has another reason there and the
    // expected text depends on the effective user.
    const std::string reason = geteuid() == 0 ? "Operation not permitted" : "Permission denied";
    const auto shown = boxes.Boxes();
    // Three saves have failed but only one box may appear. The assertion ends the test otherwise,
    // since the first box is read next.
    ASSERT_EQ(shown.size(), 1u) << locked.How();
    EXPECT_NE(shown[0].text.find("[" + ConfigPath() + "]: " + reason), std::string::npos) << shown[0].text;
    EXPECT_EQ(shown[0].style, MB_OK | MB_ICONWARNING);
    const std::string log = ReadFile(GetLogFilePath());
    size_t logged = 0;
    // Counts the matches by searching on from one character past the last hit. The three failed
    // saves give three; the refused title is logged in other words and is not counted.
    for (size_t at = log.find("could not be saved to"); at != std::string::npos; at = log.find("could not be saved to", at + 1))
        ++logged;
    EXPECT_EQ(logged, 3u) << log;

    locked.Restore();
    // Saving a fourth key writes the three earlier ones too, so values whose save failed must have
    // been kept in memory until now.
    m_settings.SetInt("MaxFeedThreads", 3);
    EXPECT_EQ(StoredString("FeedRefreshInterval"), "15");
    EXPECT_EQ(StoredString("MaxDownloads"), "5");
    EXPECT_EQ(StoredString("ProxyHost"), "proxy.example");
    EXPECT_EQ(StoredString("MaxFeedThreads"), "3");

    // A later failure in the same run is logged only.
    quillet::test::UnwritableFolder again((m_dir / "cfg").string());
    m_settings.SetInt("MaxDownloads", 6);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}
