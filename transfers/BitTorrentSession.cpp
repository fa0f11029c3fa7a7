/*
 * Turns the program's settings into a libtorrent session, adds and removes torrents in it, and
 * keeps a copy of their status for other threads to read. Settings flow through ConfigFromSettings
 * into a Config, through MakeSettingsPack into engine settings, and ApplyConfig hands those to the
 * engine. AddTorrent creates a torrent's entry in m_status, ProcessAlerts refreshes it on each
 * pass, GetStatus copies it out and RemoveTorrent drops it. m_mutex guards m_config and m_status
 * and is not held across calls into the engine. Nothing listens until a configuration has been
 * applied.
 */
#include "transfers/BitTorrentSession.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/fingerprint.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session_params.hpp>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>

#include "core/ErrorReport.h"
#include "core/QLTException.h"
#include "core/QLTSettings.h"
#include "platform/AsciiText.h"
#include "platform/HttpClient.h"

namespace fs = std::filesystem;

namespace {

// The dotted form of the host's first IPv4 address, or the name itself when it does not resolve.
std::string ResolveProxyHost(const std::string& host)
{
    // The lookup blocks, and it runs on every ConfigFromSettings call that finds a proxy. A name
    // that now resolves to another address therefore makes the Config differ, and ReapplySettings
    // applies it.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return host;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    // The text is copied into a string before freeaddrinfo releases the list that the address
    // points into.
    std::string result = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) ? text : host;
    freeaddrinfo(found);
    return result;
}

// The proxy of the environment (what the system's configuration means here), when one is set.
void ProxyFromEnvironment(CBitTorrentSession::Config& config)
{
    using Proxy = CBitTorrentSession::Config::Proxy;
    // The first variable that is set and not empty decides. If its value does not parse or has
    // another scheme, the search ends there without a proxy and later names are not tried.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        std::string text = value;
        if (text.find("://") == std::string::npos)
            text = "http://" + text;
        UrlParts parts;
        if (!ParseUrl(text, parts) || parts.host.empty())
            return;
        if (parts.scheme == "http")
            config.proxy = Proxy::Http;
        else if (parts.scheme == "socks5" || parts.scheme == "socks5h")
            config.proxy = Proxy::Socks5;
        else
            return;
        config.proxyHost = ResolveProxyHost(parts.host);
        // Without a port in the URL, HTTP gets 80 and SOCKS5 gets 1080.
        config.proxyPort = parts.port ? parts.port : (config.proxy == Proxy::Http ? 80 : 1080);
        config.proxyUser = parts.user;
        config.proxyPassword = parts.password;
        return;
    }
}

// Compares whole path elements, not characters: with root /a/b, the path /a/b/c is inside, while
// /a/bc/d fails at "b" against "bc". Both paths must already be normalised, because ".." is
// treated as an ordinary element.
bool IsInside(const fs::path& root, const fs::path& path)
{
    auto r = root.begin(), p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == root.end())
            break; // a trailing separator of the root
        if (p == path.end() || *r != *p)
            return false;
    }
    // At least one element must remain below the root, so the root itself does not count as
    // inside.
    return p != path.end();
}

} // namespace

CBitTorrentSession::Config CBitTorrentSession::ConfigFromSettings(const CQLTSettings& settings)
{
    Config config;
    // The rate settings are in KiB per second and the engine takes bytes: the default 512 becomes
    // 524288.
    config.downloadRateLimit = settings.GetInt("BtMaxDownloadRate", 512) * 1024;
    config.uploadRateLimit = settings.GetInt("BtMaxUploadRate", 128) * 1024;
    config.uploadSlots = settings.GetInt("BtMaxUploads", 128);
    config.connectionsLimit = settings.GetInt("BtMaxConnections", 512);
    config.loPort = settings.GetInt("BtLoPort", 6880);
    config.hiPort = settings.GetInt("BtHiPort", 6889);
    switch (settings.GetInt("ProxyType", 0)) {
    case 1: // direct: no proxy, whatever else is set
        break;
    case 3: {
        std::string host = TrimBlanks(settings.GetString("ProxyHost", ""));
        // A blank host leaves the proxy at None, which means a direct connection; the environment
        // is not consulted.
        if (host.empty())
            break;
        config.proxy = Config::Proxy::Http;
        config.proxyHost = ResolveProxyHost(host);
        config.proxyPort = settings.GetInt("ProxyPort", 0);
        config.proxyUser = settings.GetString("ProxyUser", "");
        // A password stored without a user is left out, so changing it alone does not make
        // ReapplySettings see a new configuration.
        if (!config.proxyUser.empty())
            config.proxyPassword = settings.GetString("ProxyPassword", "");
        break;
    }
    // Any ProxyType other than 1 and 3 ends up here, not just 0.
    default:
        ProxyFromEnvironment(config);
        break;
    }
    return config;
}

lt::settings_pack CBitTorrentSession::MakeSettingsPack(const Config& config)
{
    lt::settings_pack pack;
    // Negative rates are raised to 0, which the engine takes as unlimited.
    pack.set_int(lt::settings_pack::download_rate_limit, std::max(0, config.downloadRateLimit));
    pack.set_int(lt::settings_pack::upload_rate_limit, std::max(0, config.uploadRateLimit));
    pack.set_int(lt::settings_pack::unchoke_slots_limit, config.uploadSlots);
    pack.set_int(lt::settings_pack::connections_limit, config.connectionsLimit);

    // A high port below the low one collapses the range to the low port, which keeps the retry
    // count below from going negative. With 6880 to 6889, the engine starts at 6880 and may move
    // up 9 times, ending at 6889.
    int lo = config.loPort, hi = std::max(config.loPort, config.hiPort);
    std::string port = std::to_string(lo);
    pack.set_str(lt::settings_pack::listen_interfaces, "0.0.0.0:" + port + ",[::]:" + port);
    pack.set_int(lt::settings_pack::max_retry_port_bind, hi - lo);

    using Proxy = Config::Proxy;
    bool withUser = !config.proxyUser.empty();
    int type = lt::settings_pack::none;
    if (config.proxy == Proxy::Http)
        type = withUser ? lt::settings_pack::http_pw : lt::settings_pack::http;
    else if (config.proxy == Proxy::Socks5)
        type = withUser ? lt::settings_pack::socks5_pw : lt::settings_pack::socks5;
    pack.set_int(lt::settings_pack::proxy_type, type);
    // The proxy fields are written even when they are empty, because apply_settings leaves
    // out-of-pack settings unchanged. Skipping them would keep the old proxy's values after a
    // switch to a direct connection.
    pack.set_str(lt::settings_pack::proxy_hostname, type == lt::settings_pack::none ? "" : config.proxyHost);
    pack.set_int(lt::settings_pack::proxy_port, type == lt::settings_pack::none ? 0 : config.proxyPort);
    pack.set_str(lt::settings_pack::proxy_username, withUser ? config.proxyUser : "");
    pack.set_str(lt::settings_pack::proxy_password, withUser ? config.proxyPassword : "");
    pack.set_bool(lt::settings_pack::proxy_peer_connections, true);
    pack.set_bool(lt::settings_pack::proxy_tracker_connections, true);
    pack.set_bool(lt::settings_pack::proxy_hostnames, true);
    return pack;
}

CBitTorrentSession::CBitTorrentSession()
{
    lt::settings_pack pack;
    pack.set_str(lt::settings_pack::peer_fingerprint, lt::generate_fingerprint(BT_FINGERPRINT_NAME, 0, 1, 0, 0));
    pack.set_str(lt::settings_pack::user_agent, BT_TRACKER_USER_AGENT);
    // ProcessAlerts depends on the status category: both the state updates and the removal notices
    // it handles belong to it.
    pack.set_int(lt::settings_pack::alert_mask,
                 lt::alert_category::error | lt::alert_category::status | lt::alert_category::storage);
    // Nothing the program does not ask for: no DHT, local discovery or port mapping; and nothing
    // listens until the settings are applied.
    pack.set_bool(lt::settings_pack::enable_dht, false);
    pack.set_bool(lt::settings_pack::enable_lsd, false);
    pack.set_bool(lt::settings_pack::enable_upnp, false);
    pack.set_bool(lt::settings_pack::enable_natpmp, false);
    pack.set_str(lt::settings_pack::listen_interfaces, "");
    // Peers are spoken to over TCP: trying uTP first costs seconds against peers without it.
    pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
    pack.set_bool(lt::settings_pack::enable_incoming_utp, false);
    m_session = std::make_unique<lt::session>(lt::session_params(std::move(pack)));

    // The session's rate limits hold for every peer, those on the local network included.
    lt::ip_filter everyone;
    // An address rule's value is a bit mask of peer classes, so the class id is turned into its
    // bit. The two rules below cover all of IPv4 and all of IPv6.
    std::uint32_t global = 1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id);
    everyone.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"), global);
    everyone.add_rule(lt::make_address("::"), lt::make_address("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), global);
    m_session->set_peer_class_filter(everyone);
}

CBitTorrentSession::~CBitTorrentSession()
{
    // The callback is replaced first, so that alerts raised while the session shuts down do not
    // call into an owner that may already be going away.
    m_session->set_alert_notify([] {});
    m_session.reset();
}

void CBitTorrentSession::Start(const CQLTSettings& settings)
{
    ApplyConfig(ConfigFromSettings(settings));
}

bool CBitTorrentSession::ReapplySettings(const CQLTSettings& settings)
{
    const Config config = ConfigFromSettings(settings);
    {
        // The lock covers only the comparison. ApplyConfig takes the same non-recursive mutex, so
        // calling it from inside this block would deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (config == m_config)
            return false;
    }
    ApplyConfig(config);
    return true;
}

void CBitTorrentSession::ApplyConfig(const Config& config)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stored before the engine is configured, since IsListenPortInRange below checks the port
        // against m_config.
        m_config = config;
    }
    m_session->apply_settings(MakeSettingsPack(config));
    // Lifts the pause that Stop sets, so a stopped session can be started again.
    m_session->resume();
    // The listen sockets are reopened before the engine answers this. Through a proxy nothing
    // listens: peers come only through the proxy.
    if (config.proxy == Config::Proxy::None && !IsListenPortInRange()) {
        int hi = std::max(config.loPort, config.hiPort);
        ReportError("CBitTorrentSession::Start",
                    "Unable to listen on a port from " + std::to_string(config.loPort) + " to " + std::to_string(hi) +
                        "; listening on port " + std::to_string(GetListenPort()) + ".",
                    2);
    }
}

void CBitTorrentSession::Stop()
{
    m_session->pause();
    // get_torrents returns its own list of handles, so removing torrents during the loop does not
    // disturb it.
    for (const lt::torrent_handle& handle : m_session->get_torrents())
        RemoveTorrent(handle);
}

int CBitTorrentSession::GetListenPort() const
{
    return m_session->is_listening() ? m_session->listen_port() : 0;
}

bool CBitTorrentSession::IsListenPortInRange() const
{
    // The port is read before locking, so no thread waits for the engine while holding m_mutex.
    int port = GetListenPort();
    std::lock_guard<std::mutex> lock(m_mutex);
    return port != 0 && port >= m_config.loPort && port <= std::max(m_config.loPort, m_config.hiPort);
}

void CBitTorrentSession::SetAlertNotify(std::function<void()> notify)
{
    m_session->set_alert_notify(std::move(notify));
}

void CBitTorrentSession::ProcessAlerts()
{
    std::vector<lt::alert*> alerts;
    // The alerts belong to the session and stay valid only until the next pop_alerts, so passes
    // must not overlap. What is needed from them is copied into m_status.
    m_session->pop_alerts(&alerts);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (lt::alert* a : alerts) {
            if (auto* update = lt::alert_cast<lt::state_update_alert>(a)) {
                for (const lt::torrent_status& st : update->status) {
                    // Only existing entries are refreshed. An update that was already queued when
                    // RemoveTorrent ran therefore cannot bring the torrent's entry back.
                    auto it = m_status.find(st.handle);
                    if (it != m_status.end())
                        it->second = st;
                }
            } else if (auto* removed = lt::alert_cast<lt::torrent_removed_alert>(a)) {
                m_status.erase(removed->handle);
            }
        }
    }
    // The answer arrives later as a state_update_alert, so a pass stores what an earlier one
    // requested. It lists only torrents whose status changed; the others keep their last entry.
    m_session->post_torrent_updates();
}

lt::torrent_handle CBitTorrentSession::AddTorrent(std::shared_ptr<const lt::torrent_info> info, const std::string& savePath,
                                                  const TorrentLimits& limits)
{
    // Runs before the engine sees the torrent, so a rejected one leaves nothing in the session and
    // no file on disk.
    CheckFilePaths(*info, savePath);
    lt::add_torrent_params params;
    // The engine gets its own copy, because params.ti takes a non-const torrent_info while the
    // caller's is shared and const.
    params.ti = std::make_shared<lt::torrent_info>(*info);
    params.save_path = savePath;
    params.storage_mode = lt::storage_mode_sparse;
    // Both flags are on by default in add_torrent_params, so they have to be cleared explicitly.
    params.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);
    params.download_limit = limits.downloadRateLimit;
    params.upload_limit = limits.uploadRateLimit;
    params.max_uploads = limits.uploadSlots;
    params.max_connections = limits.connectionsLimit;
    lt::torrent_handle handle = m_session->add_torrent(std::move(params));
    // This call waits for the engine, so it is made before locking. The entry must be created here
    // because ProcessAlerts never adds one, and without it GetStatus would keep returning false.
    lt::torrent_status status = handle.status();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status[handle] = std::move(status);
    return handle;
}

void CBitTorrentSession::RemoveTorrent(const lt::torrent_handle& handle)
{
    if (!handle.is_valid())
        return;
    {
        // The entry goes first, so GetStatus returns false at once although the engine finishes
        // the removal later.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_status.erase(handle);
    }
    m_session->remove_torrent(handle);
}

bool CBitTorrentSession::GetStatus(const lt::torrent_handle& handle, lt::torrent_status& status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_status.find(handle);
    if (it == m_status.end())
        return false;
    status = it->second;
    return true;
}

void CBitTorrentSession::CheckFilePaths(const lt::torrent_info& info, const std::string& savePath)
{
    std::error_code ec;
    // Resolves links in the part of the path that exists and normalises the rest as text, so the
    // folder need not exist yet. The file paths below are resolved the same way, which makes the
    // two comparable.
    fs::path root = fs::weakly_canonical(fs::absolute(savePath), ec);
    if (ec)
        root = fs::absolute(savePath).lexically_normal();
    const lt::file_storage& files = info.files();
    for (lt::file_index_t i : files.file_range()) {
        // Pad files are only alignment filler and are not written to disk, so their paths do not
        // matter.
        if (files.pad_file_at(i))
            continue;
        std::string inside = files.file_path(i);
        // With root /t, a path that resolves to /t/a/x passes, while one leading through an
        // existing link to /other/x fails. A path that cannot be resolved is refused as well.
        fs::path path = fs::weakly_canonical(fs::path(files.file_path(i, root.string())), ec);
        bool safe = !ec && IsInside(root, path);
        if (safe && (files.file_flags(i) & lt::file_storage::flag_symlink)) {
            fs::path target = fs::path(files.symlink(i));
            // A relative link target is taken from the save folder, not from the folder holding
            // the link. Unlike a file, a link may point at the save folder itself.
            target = target.is_absolute() ? target : root / target;
            fs::path resolved = fs::weakly_canonical(target, ec);
            safe = !ec && (IsInside(root, resolved) || resolved == root);
        }
        if (!safe)
            throw CBitTorrentException("Unsafe file path in .torrent: [" + inside + "].");
    }
}
