// What the pages of the options sheet show and store, without windows: each page's values as its
// controls hold them (check states, the texts of edit boxes), read from the settings when the page
// opens (Load) and written back when the user confirms (Save). The window pages only copy these
// values to and from their controls.
//
// Number boxes follow two rules: a box whose value is checked (the download count, the size limit,
// the BitTorrent numbers) must hold an integer in its range, or Validate names the fault and nothing
// is stored; other boxes (minutes, item count, port) read as 0 when they hold no number.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CQLTSettings;

// The integer a box holds (blanks around it allowed), or nothing.
bool ParseBoxInteger(const std::string& text, int& value);
// The integer a box holds, 0 when it holds none.
int BoxIntegerOrZero(const std::string& text);

// A time of day as the daily download stores it: seconds after midnight.
struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
};
// Splits a stored value (hours taken modulo 24).
TimeOfDay SplitScheduleTime(int64_t secondsAfterMidnight);
int64_t JoinScheduleTime(const TimeOfDay& time);
// "HH:MM:SS" of a stored value: 10800 is "03:00:00".
std::string FormatScheduleTime(int64_t secondsAfterMidnight);

// A folder as the folders page stores it: one trailing separator dropped (a lone "/" stays).
std::string StripTrailingSeparator(const std::string& folder);

// "General Settings".
struct GeneralOptions {
    bool refreshOn = true;                // "Automatically refresh channels every"
    std::string refreshMinutes = "60";    // the minutes box (empty while the box above is off)
    bool autoResume = false;              // "Automatically resume suspended downloads at startup"
    bool autoplayNext = false;            // "Automatically play next media item in list"
    bool notifyComplete = true;           // "Notify me when a download completes"
    bool countAllItems = true;            // "Channel counts": "All items"
    bool countMediaItems = true;          // "Channel counts": "Media items"
    bool showWebContent = true;           // "Show web page content"
    std::string mediaStyleSheet;
    std::string contentStyleSheet;
    std::string customScript;

    static GeneralOptions Load(const CQLTSettings& settings);
    // FeedRefreshInterval is the minutes box's number when the refresh box is on, else -1.
    void Save(CQLTSettings& settings) const;
    int RefreshInterval() const;
    int StatusDisplayFlags() const;
};

// "Download".
struct DownloadOptions {
    bool daily = false;                   // "Download each day at:"
    TimeOfDay time{3, 0, 0};              // the time picker
    bool limitSize = true;                // "Do not download files larger than"
    std::string maxSizeMb = "100";        // its box (always checked: it must hold an integer)
    bool limitItems = false;              // "Download only the"
    std::string itemCount = "2";          // "most recent items from a channel"

    static DownloadOptions Load(const CQLTSettings& settings);
    std::string Validate() const;
    void Save(CQLTSettings& settings) const;
};

// "Search".
struct SearchOptions {
    // The title of the page's group, which holds both boxes of the outside video-search service.
    static constexpr const char* GROUP_TITLE = "Yahoo! Search";

    bool adultContent = false;            // "Allow adult content"
    int countChoice = 4;                  // the selected entry of Choices(), -1 for none

    static const std::vector<std::string>& Choices(); // "10", "20", "30", "40", "50"
    static SearchOptions Load(const CQLTSettings& settings);
    // SearchResultCount is the chosen entry's number; with none chosen the stored count stays.
    void Save(CQLTSettings& settings) const;
};

// "Folders".
struct FolderOptions {
    std::string video, audio, torrents, data;

    static FolderOptions Load(const CQLTSettings& settings);
    // Each folder without its trailing separator, through the settings' folder setters.
    void Save(CQLTSettings& settings) const;
};

// "Connection::Network".
struct NetworkOptions {
    std::string maxDownloads = "2";       // "Simultaneous downloads (Requires restart)"
    int proxyType = 0;                    // 0 auto-detect, 1 no proxy, 3 custom
    std::string host;
    std::string port = "0";
    std::string user;
    std::string password;                 // kept in the credential store only

    static constexpr int MIN_DOWNLOADS = 1;
    static constexpr int MAX_DOWNLOADS_ACCEPTED = 128;
    static constexpr int MAX_DOWNLOADS_STORED = 64;

    static NetworkOptions Load(const CQLTSettings& settings);
    std::string Validate() const;
    void Save(CQLTSettings& settings) const;
};

// "Connection::BitTorrent".
struct BitTorrentOptions {
    struct Field {
        const char* key;
        int defaultValue;
        const char* label;
    };
    // The ten settings in the page's order: the session's four, the per-torrent four, the ports.
    static const std::array<Field, 10>& Fields();
    std::array<std::string, 10> values;

    static BitTorrentOptions Load(const CQLTSettings& settings);
    std::string Validate() const;
    void Save(CQLTSettings& settings) const;
};

// The messages of a box that must hold an integer.
inline constexpr const char* MSG_ENTER_INTEGER = "Please enter an integer.";
// "Please enter an integer between <min> and <max>."
std::string RangeMessage(int min, int max);
