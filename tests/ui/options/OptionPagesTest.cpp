// The option pages against a configuration file and credential file of their own: what each page
// shows with no settings at all, what it stores, and the conversions between the stored values and
// the controls (the refresh box off stores -1, the download count is capped, folders lose their
// trailing separator, the daily time shows as a clock time). A second store over the same file reads
// what the next start of the program would.
#include <gtest/gtest.h>

#include "core/QLTSettings.h"
#include "platform/ConfigStore.h"
#include "platform/CredentialStore.h"
#include "support/TestEnvironment.h"
#include "ui/options/OptionPages.h"

using quillet::test::ReadFile;
using quillet::test::TempDir;

namespace {

class OptionPagesTest : public ::testing::Test {
protected:
    OptionPagesTest() : m_store(ConfigPath()), m_credentials((m_dir / "credentials").string())
    {
        m_credentials.SetBackend(CCredentialStore::Backend::File);
    }
    std::string ConfigPath() const { return (m_dir / "Quillet.conf").string(); }
    // What the next start reads.
    std::optional<int> StoredInt(const std::string& key) const { return CConfigStore(ConfigPath()).ReadInt("Settings", key); }
    std::optional<std::string> StoredString(const std::string& key) const
    {
        return CConfigStore(ConfigPath()).ReadString("Settings", key);
    }

    TempDir m_dir;
    CConfigStore m_store;
    CCredentialStore m_credentials;
    CQLTSettings m_settings{m_store, m_credentials};
};

} // namespace

TEST_F(OptionPagesTest, EveryPageShowsItsDefaultsAndStoresThemBack)
{
    const GeneralOptions general = GeneralOptions::Load(m_settings);
    EXPECT_TRUE(general.refreshOn);
    EXPECT_EQ(general.refreshMinutes, "60");
    EXPECT_FALSE(general.autoResume);
    EXPECT_FALSE(general.autoplayNext);
    EXPECT_TRUE(general.notifyComplete);
    EXPECT_TRUE(general.showWebContent);
    // FeedStatusDisplayFlags defaults to 3: "All items" (3 AND 3 = 3) but not "Media items" (3 AND 5 = 1).
    EXPECT_TRUE(general.countAllItems);
    EXPECT_FALSE(general.countMediaItems);
    EXPECT_EQ(general.mediaStyleSheet + general.contentStyleSheet + general.customScript, "");

    const DownloadOptions download = DownloadOptions::Load(m_settings);
    EXPECT_FALSE(download.daily);
    EXPECT_EQ(download.time.hour, 3);
    EXPECT_EQ(download.time.minute, 0);
    EXPECT_EQ(download.time.second, 0);
    EXPECT_TRUE(download.limitSize);
    EXPECT_EQ(download.maxSizeMb, "100");
    EXPECT_FALSE(download.limitItems);
    EXPECT_EQ(download.itemCount, "2");

    const SearchOptions search = SearchOptions::Load(m_settings);
    EXPECT_FALSE(search.adultContent);
    ASSERT_EQ(search.countChoice, 4);
    EXPECT_EQ(SearchOptions::Choices()[4], "50");

    const NetworkOptions network = NetworkOptions::Load(m_settings);
    EXPECT_EQ(network.maxDownloads, "2");
    EXPECT_EQ(network.proxyType, 0);
    EXPECT_EQ(network.host, "");
    EXPECT_EQ(network.port, "0");
    EXPECT_EQ(network.user + network.password, "");

    const BitTorrentOptions torrent = BitTorrentOptions::Load(m_settings);
    const std::array<std::string, 10> torrentDefaults = {"512", "128", "128", "512", "512",
                                                         "128", "128", "512", "6880", "6889"};
    EXPECT_EQ(torrent.values, torrentDefaults);

    // Stored back unchanged, every page writes exactly its defaults.
    general.Save(m_settings);
    download.Save(m_settings);
    search.Save(m_settings);
    network.Save(m_settings);
    torrent.Save(m_settings);
    const std::pair<const char*, int> stored[] = {
        {"FeedRefreshInterval", 60}, {"AutoResumeDownloadsOnStartup", 0}, {"AutoplayNextMediaItem", 0},
        {"NotifyDownloadComplete", 1}, {"FeedStatusDisplayFlags", 3}, {"ShowWebContent", 1},
        {"ScheduleStrategy", 0}, {"LimitMaxEnclosureSize", 1}, {"MaximumEnclosureSize", 100},
        {"FeedDownloadLimit", -1}, {"SearchAdultContent", 0}, {"SearchResultCount", 50},
        {"MaxDownloads", 2}, {"ProxyType", 0}, {"ProxyPort", 0},
        {"BtMaxDownloadRate", 512}, {"BtMaxUploadRate", 128}, {"BtMaxUploads", 128}, {"BtMaxConnections", 512},
        {"TorrentMaxDownloadRate", 512}, {"TorrentMaxUploadRate", 128}, {"TorrentMaxUploads", 128},
        {"TorrentMaxConnections", 512}, {"BtLoPort", 6880}, {"BtHiPort", 6889},
    };
    for (const auto& [key, value] : stored)
        EXPECT_EQ(StoredInt(key), value) << key;
    EXPECT_EQ(CConfigStore(ConfigPath()).ReadBinary("Settings", "ScheduledDownloadTime")->size(), 8u);
    EXPECT_EQ(m_settings.GetBinary("ScheduledDownloadTime", 0), 10800);
}

TEST_F(OptionPagesTest, GeneralPageRefreshIntervalAndChannelCounts)
{
    struct Case {
        bool refreshOn;
        std::string minutes;
        int stored;
    } intervals[] = {
        {false, "60", -1}, // the box off: no automatic refresh
        {true, "15", 15},
        {true, "", 0},     // an empty box reads as 0
        {true, "abc", 0},
    };
    for (const Case& c : intervals) {
        GeneralOptions o = GeneralOptions::Load(m_settings);
        o.refreshOn = c.refreshOn;
        o.refreshMinutes = c.minutes;
        o.Save(m_settings);
        EXPECT_EQ(StoredInt("FeedRefreshInterval"), c.stored) << c.minutes;
        // Shown again: the box is on only for an interval above 0, the minutes box then empty.
        const GeneralOptions shown = GeneralOptions::Load(m_settings);
        EXPECT_EQ(shown.refreshOn, c.stored > 0);
        EXPECT_EQ(shown.refreshMinutes, c.stored > 0 ? std::to_string(c.stored) : "");
    }

    struct Flags {
        int stored;
        bool all, media;
        int writtenBack;
    } flags[] = {{3, true, false, 3}, {5, false, true, 5}, {7, true, true, 7}, {1, false, false, 0}, {0, false, false, 0}};
    for (const Flags& f : flags) {
        m_settings.SetInt("FeedStatusDisplayFlags", f.stored);
        const GeneralOptions o = GeneralOptions::Load(m_settings);
        EXPECT_EQ(o.countAllItems, f.all) << f.stored;
        EXPECT_EQ(o.countMediaItems, f.media) << f.stored;
        o.Save(m_settings);
        EXPECT_EQ(StoredInt("FeedStatusDisplayFlags"), f.writtenBack) << f.stored;
    }
}

TEST_F(OptionPagesTest, DownloadPageScheduleAndLimits)
{
    struct Time {
        int64_t stored;
        const char* shown;
        int64_t writtenBack;
    } times[] = {
        {10800, "03:00:00", 10800},
        {0, "00:00:00", 0},
        {86399, "23:59:59", 86399},
        {45296, "12:34:56", 45296},
        {86400 + 3600, "01:00:00", 3600}, // hours are taken modulo 24
    };
    for (const Time& t : times) {
        EXPECT_EQ(FormatScheduleTime(t.stored), t.shown);
        m_settings.SetBinary("ScheduledDownloadTime", t.stored);
        const DownloadOptions o = DownloadOptions::Load(m_settings);
        o.Save(m_settings);
        EXPECT_EQ(m_settings.GetBinary("ScheduledDownloadTime", -1), t.writtenBack) << t.shown;
    }

    DownloadOptions o = DownloadOptions::Load(m_settings);
    o.daily = true;
    o.time = {22, 15, 30};
    o.limitItems = true;
    o.itemCount = "5";
    o.maxSizeMb = "250";
    o.limitSize = false;
    ASSERT_EQ(o.Validate(), "");
    o.Save(m_settings);
    EXPECT_EQ(StoredInt("ScheduleStrategy"), 2);
    EXPECT_EQ(m_settings.GetBinary("ScheduledDownloadTime", 0), (22 * 60 + 15) * 60 + 30);
    EXPECT_EQ(StoredInt("FeedDownloadLimit"), 5);
    EXPECT_EQ(StoredInt("LimitMaxEnclosureSize"), 0);
    EXPECT_EQ(StoredInt("MaximumEnclosureSize"), 250);
    const DownloadOptions shown = DownloadOptions::Load(m_settings);
    EXPECT_TRUE(shown.daily);
    EXPECT_TRUE(shown.limitItems);
    EXPECT_EQ(shown.itemCount, "5");

    // The size box is read even with its check box off: it must hold a number.
    o.maxSizeMb = "";
    EXPECT_EQ(o.Validate(), MSG_ENTER_INTEGER);
    o.maxSizeMb = "100";
    o.limitItems = false;
    o.daily = false;
    o.Save(m_settings);
    EXPECT_EQ(StoredInt("FeedDownloadLimit"), -1);
    EXPECT_EQ(StoredInt("ScheduleStrategy"), 0);
}

// A count that no entry begins with shows no entry and is kept as it is.
TEST_F(OptionPagesTest, SearchPagePicksTheFirstEntryBeginningWithTheCount)
{
    struct Case {
        int stored;
        int choice;
        int writtenBack;
    } cases[] = {{10, 0, 10}, {30, 2, 30}, {50, 4, 50}, {5, 4, 50}, {100, -1, 100}, {7, -1, 7}};
    for (const Case& c : cases) {
        m_settings.SetInt("SearchResultCount", c.stored);
        SearchOptions o = SearchOptions::Load(m_settings);
        EXPECT_EQ(o.countChoice, c.choice) << c.stored;
        o.adultContent = true;
        o.Save(m_settings);
        EXPECT_EQ(StoredInt("SearchResultCount"), c.writtenBack) << c.stored;
        EXPECT_EQ(StoredInt("SearchAdultContent"), 1);
    }
}

TEST_F(OptionPagesTest, FoldersAreStoredWithoutTrailingSeparator)
{
    struct Case {
        std::string typed, stored;
    } cases[] = {{"/media/videos/", "/media/videos"}, {"/media/videos", "/media/videos"}, {"/", "/"}, {"", ""}};
    for (const Case& c : cases) {
        FolderOptions{c.typed, c.typed + "a", c.typed + "t", c.typed}.Save(m_settings);
        EXPECT_EQ(m_settings.m_videoFolder, c.stored) << c.typed;
        EXPECT_EQ(StoredString("VideoFolder"), c.stored);
        EXPECT_EQ(StoredString("AudioFolder"), StripTrailingSeparator(c.typed + "a"));
        EXPECT_EQ(StoredString("DataFolder"), c.stored);
        const FolderOptions shown = FolderOptions::Load(m_settings);
        EXPECT_EQ(shown.video, c.stored);
        EXPECT_EQ(shown.torrents, StripTrailingSeparator(c.typed + "t"));
    }
}

TEST_F(OptionPagesTest, NetworkPageRangeCapAndProxy)
{
    struct Case {
        std::string typed;
        std::string message;
        int stored;
    } counts[] = {
        {"1", "", 1}, {"64", "", 64}, {"100", "", 64}, {"128", "", 64},
        {"0", RangeMessage(1, 128), 0}, {"129", RangeMessage(1, 128), 0}, {"", MSG_ENTER_INTEGER, 0},
        {"x", MSG_ENTER_INTEGER, 0},
    };
    for (const Case& c : counts) {
        m_settings.SetInt("MaxDownloads", 2);
        NetworkOptions o = NetworkOptions::Load(m_settings);
        o.maxDownloads = c.typed;
        EXPECT_EQ(o.Validate(), c.message) << c.typed;
        if (c.message.empty()) {
            o.Save(m_settings);
            EXPECT_EQ(StoredInt("MaxDownloads"), c.stored) << c.typed;
        }
    }

    // "No proxy server" stores 1 and keeps host and port as typed; the password goes to the
    // credential store only.
    NetworkOptions o = NetworkOptions::Load(m_settings);
    o.proxyType = 1;
    o.host = "proxy.example";
    o.port = "3128";
    o.user = "me";
    o.password = "s3cret-pw";
    o.Save(m_settings);
    EXPECT_EQ(StoredInt("ProxyType"), 1);
    EXPECT_EQ(StoredString("ProxyHost"), "proxy.example");
    EXPECT_EQ(StoredInt("ProxyPort"), 3128);
    EXPECT_EQ(StoredString("ProxyUser"), "me");
    EXPECT_FALSE(StoredString("ProxyPassword").has_value());
    EXPECT_EQ(ReadFile(ConfigPath()).find("s3cret-pw"), std::string::npos);
    EXPECT_EQ(m_credentials.Lookup("ProxyPassword"), "s3cret-pw");
    const NetworkOptions shown = NetworkOptions::Load(m_settings);
    EXPECT_EQ(shown.password, "s3cret-pw");
    EXPECT_EQ(shown.proxyType, 1);

    // An empty port box reads as 0; an unknown stored type is written back as auto-detect.
    o.port = "";
    o.proxyType = 2;
    o.Save(m_settings);
    EXPECT_EQ(StoredInt("ProxyPort"), 0);
    EXPECT_EQ(StoredInt("ProxyType"), 0);
}

TEST_F(OptionPagesTest, BitTorrentPageRefusesBoxesWithoutIntegers)
{
    BitTorrentOptions o = BitTorrentOptions::Load(m_settings);
    o.values[0] = "1024";
    o.values[9] = "7000";
    ASSERT_EQ(o.Validate(), "");
    o.Save(m_settings);
    EXPECT_EQ(StoredInt("BtMaxDownloadRate"), 1024);
    EXPECT_EQ(StoredInt("BtHiPort"), 7000);
    for (const char* bad : {"", "12a", " "}) {
        BitTorrentOptions refused = BitTorrentOptions::Load(m_settings);
        refused.values[4] = bad;
        EXPECT_EQ(refused.Validate(), MSG_ENTER_INTEGER) << '"' << bad << '"';
    }
}
