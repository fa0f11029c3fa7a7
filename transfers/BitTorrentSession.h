// The BitTorrent session that every BitTorrent download of the program shares. The download manager
// owns one: it starts it with the network settings in Initialize, its transfer thread hands it the
// engine's pending alerts once a second (ProcessAlerts), and Shutdown stops it after the downloads.
// The session is posted as lParam of NOTIFY_SESSION_STATS and stays the manager's.
#pragma once

class CQLTSettings;

class CBitTorrentSession {
public:
    CBitTorrentSession();
    ~CBitTorrentSession();
    CBitTorrentSession(const CBitTorrentSession&) = delete;
    CBitTorrentSession& operator=(const CBitTorrentSession&) = delete;

    // Proxy, tracker user agent, rate and connection limits and the listen port range from the
    // settings. Throws CBitTorrentException when the session cannot be set up.
    void Start(const CQLTSettings& settings);
    // On the transfer thread: takes and handles the engine's pending alerts.
    void ProcessAlerts();
    // After every download has stopped.
    void Stop();
};
