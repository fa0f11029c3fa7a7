// The shared BitTorrent session: what it announces itself as, which proxy it takes, its limits and
// its listen port range, against a tracker and a proxy on 127.0.0.1.
#include <gtest/gtest.h>

#include <libtorrent/ip_filter.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/QLTException.h"
#include "core/QLTSettings.h"
#include "platform/ConfigStore.h"
#include "platform/CredentialStore.h"
#include "support/HttpTestServer.h"
#include "support/TestEnvironment.h"
#include "support/TorrentSeeder.h"
#include "transfers/BitTorrentSession.h"

using namespace quillet::test;

namespace {

// Drives CBitTorrentSession through settings held in a per-test store and reads the outcome back
// from the applied libtorrent settings, the requests recorded by local HTTP servers, and the
// session's own port and status queries. Tests that run a session write their keys before Start,
// and a later change goes through ReapplySettings. Announces and file checks finish in the
// background, so the tests poll for them with WaitFor instead of reading once. Listener occupies
// real TCP ports, both to find a free one for the fixture and to make a whole range unusable.
template <typename Pred>
bool WaitFor(Pred pred, int ms = 30000)
{
    auto deadline = std::chrono::steady_clock::now() + quillet::test::Scaled(std::chrono::milliseconds(ms));
    while (!pred()) {
        // The deadline is looked at only after the condition has failed, so a condition that
        // already holds succeeds whatever the time limit, and it is tested at least once.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A TCP socket listening on a port of all interfaces (0: any); closed by the destructor.
struct Listener {
    // -1 means that no port is held; callers test this instead of catching an exception, and port
    // then stays 0.
    int fd = -1;
    int port = 0;
    explicit Listener(int wanted)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(wanted));
        // The zeroed address stands for all interfaces. If either call fails, the descriptor is
        // closed and reset to -1 here, so that the destructor does not close the same number a
        // second time.
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
            close(fd);
            fd = -1;
            return;
        }
        // With a wanted port of 0 the kernel picks one at bind, so the real number has to be read
        // back from the socket.
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Two consecutive ports held open, so that nothing else can listen there.
std::pair<std::unique_ptr<Listener>, std::unique_ptr<Listener>> HoldTwoPorts()
{
    // The kernel chooses the first port and the second must be its neighbour, which may be taken.
    // If 40000 is given and 40001 is busy, the first listener is released at the end of the pass
    // and another pair is tried.
    for (int attempt = 0; attempt < 50; ++attempt) {
        auto first = std::make_unique<Listener>(0);
        // Port 65535 has no successor to try, so it counts as a failed attempt.
        if (first->fd < 0 || first->port >= 65535)
            continue;
        auto second = std::make_unique<Listener>(first->port + 1);
        if (second->fd >= 0)
            return {std::move(first), std::move(second)};
    }
    // Both pointers are null after fifty failures, so the caller has to check them before use.
    return {};
}

// The members are built in the order they are declared: the folder, the two stores inside it, then
// the settings made from those stores. Destruction runs the other way, so the folder outlives what
// was opened in it; keep that order when adding members.
class BitTorrentSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A free port for the range of the tests that do not look at ports.
        Listener probe(0);
        // The probe closes its socket when SetUp returns, which is what lets a session listen
        // there. The port is not reserved after that, and the tests configure a range starting at
        // it, not this single port.
        port = probe.port;
    }
    // Settings of their own for each test.
    TempDir configDir;
    CConfigStore store{(configDir / "settings.ini").string()};
    CCredentialStore credentials{(configDir / "credentials").string()};
    CQLTSettings settings{store, credentials};
    int port = 0;
};

} // namespace

TEST_F(BitTorrentSessionTest, SettingsMapOntoTheSession)
{
    settings.SetInt("BtMaxDownloadRate", 300);
    settings.SetInt("BtMaxUploadRate", 40);
    settings.SetInt("BtMaxUploads", 7);
    settings.SetInt("BtMaxConnections", 90);
    settings.SetInt("BtLoPort", port);
    // The upper end is inclusive: four ports, from port to port + 3.
    settings.SetInt("BtHiPort", port + 3);
    CBitTorrentSession session;
    session.Start(settings);
    lt::settings_pack applied = session.GetSession().get_settings();
    // The settings hold KiB per second and libtorrent takes bytes per second, so 300 becomes
    // 307200.
    EXPECT_EQ(applied.get_int(lt::settings_pack::download_rate_limit), 300 * 1024);
    EXPECT_EQ(applied.get_int(lt::settings_pack::upload_rate_limit), 40 * 1024);
    EXPECT_EQ(applied.get_int(lt::settings_pack::unchoke_slots_limit), 7);
    EXPECT_EQ(applied.get_int(lt::settings_pack::connections_limit), 90);
    // This counts the tries after the first port: a range from port to port + 3 is one bind and
    // three retries.
    EXPECT_EQ(applied.get_int(lt::settings_pack::max_retry_port_bind), 3);
    EXPECT_EQ(applied.get_str(lt::settings_pack::peer_fingerprint), "-LT0100-");
    EXPECT_EQ(applied.get_str(lt::settings_pack::user_agent), "QY");
    for (auto name : {lt::settings_pack::enable_dht, lt::settings_pack::enable_lsd, lt::settings_pack::enable_upnp,
                      lt::settings_pack::enable_natpmp, lt::settings_pack::enable_outgoing_utp,
                      lt::settings_pack::enable_incoming_utp})
        EXPECT_FALSE(applied.get_bool(name));
    // The session's limits hold for peers on loopback and the local network too.
    lt::ip_filter classes = session.GetSession().get_peer_class_filter();
    // The filter yields a bit mask of peer classes. The value 1 is bit 0 alone, so each of these
    // addresses belongs to the global class and to no separate class for local peers.
    for (const char* address : {"127.0.0.1", "192.168.1.20", "8.8.8.8", "::1"})
        EXPECT_EQ(classes.access(lt::make_address(address)), 1u) << address;
    EXPECT_TRUE(session.IsListenPortInRange());
    EXPECT_GE(session.GetListenPort(), port);
    EXPECT_LE(session.GetListenPort(), port + 3);

    // Defaults of a fresh configuration.
    TempDir freshDir;
    CConfigStore freshStore((freshDir / "settings.ini").string());
    CCredentialStore freshCredentials((freshDir / "credentials").string());
    // No session is started here: the conversion from settings is checked by itself, on a store in
    // which no key has been set.
    CBitTorrentSession::Config defaults =
        CBitTorrentSession::ConfigFromSettings(CQLTSettings(freshStore, freshCredentials));
    EXPECT_EQ(defaults.downloadRateLimit, 512 * 1024);
    EXPECT_EQ(defaults.uploadRateLimit, 128 * 1024);
    EXPECT_EQ(defaults.uploadSlots, 128);
    EXPECT_EQ(defaults.connectionsLimit, 512);
    EXPECT_EQ(defaults.loPort, 6880);
    EXPECT_EQ(defaults.hiPort, 6889);
}

// The named proxy: its host by address when it resolves, else by name; with a user, an
// authenticating proxy.
TEST_F(BitTorrentSessionTest, NamedProxyHostAndUser)
{
    // Type 3 selects the proxy named in the settings; the tests further down use 0 for the
    // system's proxy and 1 for a direct connection.
    settings.SetInt("ProxyType", 3);
    settings.SetInt("ProxyPort", 3128);
    struct Case {
        const char* host;
        const char* user;
        const char* expectedHost;
        int expectedType;
    } cases[] = {
        {" localhost ", "", "127.0.0.1", lt::settings_pack::http},
        {"no-such-host.invalid", "", "no-such-host.invalid", lt::settings_pack::http},
        {"localhost", "bob", "127.0.0.1", lt::settings_pack::http_pw},
    };
    // The settings object is shared by all rows, so each pass writes host, user and password anew
    // and nothing carries over from the row before. The spaces around the first host must be
    // trimmed for it to resolve, and the .invalid domain is reserved so that it never does.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        settings.SetString("ProxyHost", c.host);
        settings.SetString("ProxyUser", c.user);
        settings.SetString("ProxyPassword", "pw");
        lt::settings_pack pack = CBitTorrentSession::MakeSettingsPack(CBitTorrentSession::ConfigFromSettings(settings));
        EXPECT_EQ(pack.get_int(lt::settings_pack::proxy_type), c.expectedType);
        EXPECT_EQ(pack.get_str(lt::settings_pack::proxy_hostname), c.expectedHost);
        EXPECT_EQ(pack.get_int(lt::settings_pack::proxy_port), 3128);
        EXPECT_EQ(pack.get_str(lt::settings_pack::proxy_username), c.user);
        // The password is stored in every row but must reach the pack only together with a user;
        // without one, an empty string is expected.
        EXPECT_EQ(pack.get_str(lt::settings_pack::proxy_password), *c.user ? "pw" : "");
    }
}

TEST_F(BitTorrentSessionTest, BusyPortRangeIsReported)
{
    // The listeners have to live until the checks are done, as destroying them would free the
    // ports the session is meant to find busy.
    auto held = HoldTwoPorts();
    ASSERT_TRUE(held.first && held.second);
    settings.SetInt("BtLoPort", held.first->port);
    settings.SetInt("BtHiPort", held.second->port);
    CBitTorrentSession session;
    // A busy range must not make Start throw; the session tells of it through IsListenPortInRange
    // instead.
    session.Start(settings);
    EXPECT_FALSE(session.IsListenPortInRange());
    EXPECT_NE(session.GetListenPort(), held.first->port);
    EXPECT_NE(session.GetListenPort(), held.second->port);
}

// The tracker sees our fingerprint and user agent, through the proxy the settings choose or directly.
TEST_F(BitTorrentSessionTest, AnnouncesFollowTheProxySetting)
{
    TempDir dir;
    HttpTestServer tracker, proxy;
    // A minimal bencoded tracker answer: an interval of 60 seconds and an empty peer list.
    tracker.Serve("/announce", {.body = "d8:intervali60e5:peers0:e"});
    // The proxy answers in the tracker's place and forwards nothing, so a request seen by the
    // tracker can only have come to it directly.
    proxy.Serve("/", {.handler = [](const httplib::Request&, httplib::Response& res) {
                          res.set_content("d8:intervali60e5:peers0:e", "text/plain");
                      }});
    WriteGeneratedFile((dir / "data/file.bin").string(), 40000, 1);
    std::string bytes = MakeTorrent((dir / "data/file.bin").string(), tracker.Url("/announce"));
    auto info = std::make_shared<lt::torrent_info>(lt::span<const char>(bytes.data(), bytes.size()), lt::from_span);

    struct Case {
        const char* name;
        int proxyType;
        bool environmentProxy;
        bool viaProxy;
    } cases[] = {
        {"direct, though a proxy host is set", 1, true, false},
        {"named proxy", 3, false, true},
        {"system proxy from the environment", 0, true, true},
        {"system without a proxy", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tracker.ClearRequests();
        proxy.ClearRequests();
        settings.SetInt("ProxyType", c.proxyType);
        // The host and port are filled in for every case, so the cases that expect no named proxy
        // show that ProxyType decides and not the mere presence of a host.
        settings.SetString("ProxyHost", "127.0.0.1");
        settings.SetInt("ProxyPort", proxy.Port());
        settings.SetInt("BtLoPort", port);
        settings.SetInt("BtHiPort", port + 9);
        std::string proxyUrl = "http://" + proxy.HostPort();
        // The environment is set before the session starts and, being declared earlier, is
        // restored only after the session is destroyed.
        ScopedEnv env("http_proxy", c.environmentProxy ? proxyUrl.c_str() : nullptr);
        ScopedEnv noProxy("no_proxy", nullptr);
        CBitTorrentSession session;
        session.Start(settings);
        TempDir save;
        lt::torrent_handle handle = session.AddTorrent(info, save.str(), {});
        HttpTestServer& expected = c.viaProxy ? proxy : tracker;
        ASSERT_TRUE(WaitFor([&] { return !expected.Requests().empty(); }));
        RecordedRequest announce = expected.Requests().front();
        EXPECT_EQ(announce.Header("User-Agent"), "QY");
        EXPECT_NE(announce.target.find("peer_id=-LT0100-"), std::string::npos) << announce.target;
        if (c.viaProxy) {
            // A client asks an HTTP proxy for the absolute URL, so the path starts with the
            // tracker's full address. Searching backwards from position 0 makes this a test of the
            // beginning only.
            EXPECT_EQ(announce.path.rfind("http://127.0.0.1:" + std::to_string(tracker.Port()) + "/announce", 0), 0u)
                << announce.path;
        }
        session.RemoveTorrent(handle);
        // Absence cannot be waited for, so a stray request gets a short time to arrive before the
        // other server's count is checked. The torrent is removed first, so a request caused by
        // the removal counts as well.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ((c.viaProxy ? tracker : proxy).Hits(c.viaProxy ? "/announce" : "/"), 0);
    }
}

// Settings the user changes while the program runs reach the running session: a proxy with a log-in
// set in the options carries the tracker's announce, with the proxy's credentials.
TEST_F(BitTorrentSessionTest, ChangedSettingsReachTheRunningSession)
{
    TempDir dir;
    HttpTestServer tracker, proxy;
    tracker.Serve("/announce", {.body = "d8:intervali60e5:peers0:e"});
    proxy.Serve("/", {.handler = [](const httplib::Request&, httplib::Response& res) {
                          res.set_content("d8:intervali60e5:peers0:e", "text/plain");
                      }});
    WriteGeneratedFile((dir / "data/file.bin").string(), 40000, 1);
    std::string bytes = MakeTorrent((dir / "data/file.bin").string(), tracker.Url("/announce"));
    auto info = std::make_shared<lt::torrent_info>(lt::span<const char>(bytes.data(), bytes.size()), lt::from_span);
    settings.SetInt("ProxyType", 1);
    settings.SetInt("BtLoPort", port);
    settings.SetInt("BtHiPort", port + 9);
    CBitTorrentSession session;
    session.Start(settings);
    // The return value tells whether anything was applied; the same settings again must give
    // false.
    EXPECT_FALSE(session.ReapplySettings(settings)) << "nothing changed";

    settings.SetInt("ProxyType", 3);
    settings.SetString("ProxyHost", "127.0.0.1");
    settings.SetInt("ProxyPort", proxy.Port());
    settings.SetString("ProxyUser", "me");
    settings.SetString("ProxyPassword", "pw");
    settings.SetInt("BtMaxUploadRate", 64);
    EXPECT_TRUE(session.ReapplySettings(settings));
    lt::settings_pack applied = session.GetSession().get_settings();
    // The type becomes the authenticating one because a user is now set, although ProxyType itself
    // is just 3.
    EXPECT_EQ(applied.get_int(lt::settings_pack::proxy_type), lt::settings_pack::http_pw);
    EXPECT_EQ(applied.get_int(lt::settings_pack::upload_rate_limit), 64 * 1024);
    // The call before must have remembered the new values, otherwise every later call would report
    // a change.
    EXPECT_FALSE(session.ReapplySettings(settings));

    TempDir save;
    // Added only after the change, so that the very first announce already has to take the new
    // proxy.
    lt::torrent_handle handle = session.AddTorrent(info, save.str(), {});
    ASSERT_TRUE(WaitFor([&] { return !proxy.Requests().empty(); }));
    // The first recorded request must carry the credentials, without the proxy having asked for
    // them.
    EXPECT_EQ(proxy.Requests().front().Header("Proxy-Authorization"), "Basic bWU6cHc="); // me:pw
    session.RemoveTorrent(handle);
    EXPECT_EQ(tracker.Hits("/announce"), 0);
}

TEST_F(BitTorrentSessionTest, StatusComesFromTheTransferThreadsPass)
{
    TempDir dir;
    // The payload lies in a folder named like the torrent, and the torrent is later added with the
    // parent folder as its save path, so libtorrent finds the file where it expects it.
    WriteGeneratedFile((dir / "Show/a.bin").string(), 200000, 2);
    std::string bytes = MakeTorrent((dir / "Show").string());
    auto info = std::make_shared<lt::torrent_info>(lt::span<const char>(bytes.data(), bytes.size()), lt::from_span);
    settings.SetInt("BtLoPort", port);
    settings.SetInt("BtHiPort", port + 9);
    // Made before the session: its threads may call the notification until the session is gone.
    std::atomic<int> wakes{0};
    CBitTorrentSession session;
    // Set before Start so that the first alerts are notified too. The callback can run on the
    // session's threads, hence the atomic counter.
    session.SetAlertNotify([&] { ++wakes; });
    session.Start(settings);
    // The payload is already there: the check finds it complete.
    lt::torrent_handle handle = session.AddTorrent(info, dir.str(), {});
    lt::torrent_status status;
    // Alerts are processed on every poll, before the status is asked for. GetStatus may return
    // false at first, and the && keeps the status from being read until it has been filled in.
    ASSERT_TRUE(WaitFor([&] {
        session.ProcessAlerts();
        return session.GetStatus(handle, status) && status.is_seeding;
    }));
    EXPECT_EQ(status.total_wanted_done, 200000);
    EXPECT_GT(wakes.load(), 0);
    session.RemoveTorrent(handle);
    // After removal the session must no longer answer for the handle, even though the caller still
    // holds it.
    EXPECT_FALSE(session.GetStatus(handle, status));
}

TEST_F(BitTorrentSessionTest, FilesThatWouldLeaveTheFolderAreRefused)
{
    TempDir root;
    std::string torrents = (root / "Torrents").string();
    std::filesystem::create_directories(torrents);
    std::filesystem::create_directories(root / "outside");
    // Parses the raw bytes into a torrent_info, so CheckFilePaths sees the names as libtorrent has
    // adjusted them and not as they were written.
    auto load = [](const std::string& bytes) {
        return lt::torrent_info(lt::span<const char>(bytes.data(), bytes.size()), lt::from_span);
    };
    // libtorrent itself keeps "..", absolute and empty parts inside the folder.
    for (const auto& path : std::vector<std::vector<std::string>>{{"..", "x"}, {"/etc", "x"}, {"..", "..", "y"}})
        EXPECT_NO_THROW(CBitTorrentSession::CheckFilePaths(load(MakeRawTorrent("Show", {path})), torrents));
    EXPECT_NO_THROW(CBitTorrentSession::CheckFilePaths(load(MakeRawTorrent("..", {{"x"}})), torrents));
    // A link already in the folder must not carry the files out of it.
    std::filesystem::create_directory_symlink(root / "outside", root / "Torrents/Show");
    // Torrents/Show now points to the folder outside, so Show/a.avi would be written to
    // outside/a.avi. The link is made only at this point because the checks above use the name
    // Show and expect no exception.
    EXPECT_THROW(CBitTorrentSession::CheckFilePaths(load(MakeRawTorrent("Show", {{"a.avi"}})), torrents),
                 CBitTorrentException);
    // The link affects only what is stored beneath it: another torrent name in the same folder is
    // still accepted.
    EXPECT_NO_THROW(CBitTorrentSession::CheckFilePaths(load(MakeRawTorrent("Other", {{"a.avi"}})), torrents));
}
