// The BitTorrent session that every BitTorrent download shares: one libtorrent session with the
// program's client fingerprint ("-LT0100-") and tracker user agent ("QY"), configured from the
// settings (proxy, session rate, upload-slot and connection limits, listen port range).
//
// The download manager owns one and uses it like this:
//
//   CBitTorrentSession session;                    // constructor: nothing listens yet
//   session.SetAlertNotify([&] { wake the transfer thread; });   // optional
//   session.Start(settings);                       // Initialize: proxy, limits, listen ports
//   ... transfer thread, once a second (or when woken): session.ProcessAlerts();
//   session.Stop();                                // Shutdown, after every download has stopped
//
// BitTorrent downloads add and remove their torrents through AddTorrent and RemoveTorrent and read
// their status with GetStatus, which answers from the status the transfer thread collected (so a
// reader never waits for the engine). Every operation is safe from any thread.
#pragma once

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class CQLTSettings;

// Client fingerprint of the program's peer id and the user agent sent to trackers.
inline constexpr const char* BT_FINGERPRINT_NAME = "LT";
inline constexpr const char* BT_TRACKER_USER_AGENT = "QY";

class CBitTorrentSession {
public:
    // The session values that come from the settings (rates in bytes per second, 0 unlimited).
    struct Config {
        int downloadRateLimit = 512 * 1024;
        int uploadRateLimit = 128 * 1024;
        int uploadSlots = 128;
        int connectionsLimit = 512;
        int loPort = 6880;
        int hiPort = 6889;
        // The proxy of ProxyType: none (direct), or an HTTP or SOCKS5 proxy.
        enum class Proxy { None, Http, Socks5 } proxy = Proxy::None;
        std::string proxyHost; // a dotted address when the name resolved, else the name itself
        int proxyPort = 0;
        std::string proxyUser;
        std::string proxyPassword;
        bool operator==(const Config&) const = default;
    };
    // Reads BtMaxDownloadRate, BtMaxUploadRate, BtMaxUploads, BtMaxConnections, BtLoPort,
    // BtHiPort and the proxy settings: ProxyType 1 is direct (no proxy at all), 3 the proxy
    // ProxyHost:ProxyPort (with ProxyUser and ProxyPassword when a user is set), 0 the system's
    // proxy, which is the environment's http_proxy (http or socks5 URL) when one is set.
    static Config ConfigFromSettings(const CQLTSettings& settings);
    // The libtorrent settings of a configuration (what ApplySettings hands to the session).
    static lt::settings_pack MakeSettingsPack(const Config& config);

    CBitTorrentSession();
    ~CBitTorrentSession();
    CBitTorrentSession(const CBitTorrentSession&) = delete;
    CBitTorrentSession& operator=(const CBitTorrentSession&) = delete;

    // Applies the settings (ConfigFromSettings) and starts listening on the first free port of the
    // range on all interfaces. When the whole range is busy the engine takes another port: that is
    // reported in the log, and IsListenPortInRange then says false. With a proxy the session does
    // not listen at all (libtorrent takes peers only through the proxy).
    void Start(const CQLTSettings& settings);
    void ApplyConfig(const Config& config);
    // The settings again, after the user changed them: applied when they differ from the running
    // configuration. True when they were applied.
    bool ReapplySettings(const CQLTSettings& settings);
    // Takes every torrent out of the session and stops its network activity.
    void Stop();
    // The port the session listens on (0 when none) and whether it lies in the configured range.
    int GetListenPort() const;
    bool IsListenPortInRange() const;

    // Called by the engine's thread when alerts are waiting; it must only wake the reader
    // (the transfer thread), never read alerts itself nor call into the session. Set it before
    // alerts can arrive (right after construction).
    void SetAlertNotify(std::function<void()> notify);
    // The transfer thread's pass: takes every pending alert out of the session, keeps the torrents'
    // status from the last update and asks for the next one.
    void ProcessAlerts();

    // Adds a torrent for downloading into `savePath`, started at once (not queued by the engine),
    // without resume data (files already there are checked first), sparse files, with the torrent's
    // own limits (bytes per second, 0 unlimited). Throws CBitTorrentException when a file of the
    // torrent would land outside `savePath` or the engine refuses the torrent.
    struct TorrentLimits {
        int downloadRateLimit = 0;
        int uploadRateLimit = 0;
        int uploadSlots = -1;
        int connectionsLimit = -1;
    };
    lt::torrent_handle AddTorrent(std::shared_ptr<const lt::torrent_info> info, const std::string& savePath,
                                  const TorrentLimits& limits);
    // Takes the torrent out of the session (its files stay). Nothing for an invalid handle.
    void RemoveTorrent(const lt::torrent_handle& handle);
    // The torrent's status as the transfer thread last saw it (as added, before its first pass);
    // false when the torrent is not in the session.
    bool GetStatus(const lt::torrent_handle& handle, lt::torrent_status& status);

    lt::session& GetSession() { return *m_session; }

    // Throws CBitTorrentException unless every file of the torrent, and every link target, ends
    // inside `savePath` (also through links that already exist on disk).
    static void CheckFilePaths(const lt::torrent_info& info, const std::string& savePath);

private:
    std::unique_ptr<lt::session> m_session;
    mutable std::mutex m_mutex;
    Config m_config;
    std::unordered_map<lt::torrent_handle, lt::torrent_status> m_status;
};
