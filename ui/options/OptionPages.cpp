/*
 * Moves option values between the settings store and the check states and box texts of the pages.
 * Load turns stored numbers into text, Save parses the text back, and both lean on the parsing and
 * time helpers at the top. On the pages that have a Validate, it returns an empty string when the
 * values may be stored and otherwise the message to show. Save doesn't call it and would quietly
 * store 0 for a box without a number, so Validate has to come first.
 */
#include "ui/options/OptionPages.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "core/QLTSettings.h"

// Trims blanks and tabs, then requires the whole rest to be one decimal number that fits an int: "
// 42 " gives 42, while "", "12a" and "4 2" fail. On failure `value` is left untouched.
bool ParseBoxInteger(const std::string& text, int& value)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    const size_t last = text.find_last_not_of(" \t");
    const std::string number = text.substr(first, last - first + 1);
    // strtol sets errno on overflow but never clears it, so an old ERANGE would make a good number
    // fail.
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(number.c_str(), &end, 10);
    // The four tests catch no digits at all, leftover characters, a number too big for long, and
    // one that fits long but not int (possible where long is 64 bits wide).
    if (end == number.c_str() || *end != '\0' || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

int BoxIntegerOrZero(const std::string& text)
{
    int value = 0;
    return ParseBoxInteger(text, value) ? value : 0;
}

std::string RangeMessage(int min, int max)
{
    return "Please enter an integer between " + std::to_string(min) + " and " + std::to_string(max) + ".";
}

// Each unit is what remains after taking out the next larger one. For 93784: 93784 % 60 is 4
// seconds, 1563 minutes less 26 * 60 is 3, and 26 hours less 24 is 2, so 02:03:04. Whole days are
// dropped, so joining the parts again gives 7384, not 93784.
TimeOfDay SplitScheduleTime(int64_t t)
{
    TimeOfDay time;
    time.second = static_cast<int>(t % 60);
    time.minute = static_cast<int>(t / 60 - (t / 3600) * 60);
    time.hour = static_cast<int>(t / 3600 - (t / 86400) * 24);
    return time;
}

int64_t JoinScheduleTime(const TimeOfDay& time)
{
    // The inverse for times within one day: 3:00:00 becomes (3 * 60 + 0) * 60 + 0 = 10800.
    return (int64_t(time.hour) * 60 + time.minute) * 60 + time.second;
}

std::string FormatScheduleTime(int64_t secondsAfterMidnight)
{
    const TimeOfDay time = SplitScheduleTime(secondsAfterMidnight);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
    return text;
}

std::string StripTrailingSeparator(const std::string& folder)
{
    // The size test keeps the root folder "/" from becoming an empty path. Just one separator
    // goes: "/a//" becomes "/a/".
    if (folder.size() > 1 && folder.back() == '/')
        return folder.substr(0, folder.size() - 1);
    return folder;
}

// ---- General

GeneralOptions GeneralOptions::Load(const CQLTSettings& s)
{
    GeneralOptions o;
    const int interval = s.GetInt("FeedRefreshInterval", 60);
    // Zero and negative intervals both mean off, and the box is then left empty.
    o.refreshOn = interval > 0;
    o.refreshMinutes = interval > 0 ? std::to_string(interval) : std::string();
    o.autoResume = s.GetInt("AutoResumeDownloadsOnStartup", 0) != 0;
    o.notifyComplete = s.GetInt("NotifyDownloadComplete", 1) != 0;
    o.autoplayNext = s.GetInt("AutoplayNextMediaItem", 0) != 0;
    o.showWebContent = s.GetInt("ShowWebContent", 1) != 0;
    const int flags = s.GetInt("FeedStatusDisplayFlags", 3);
    // The two masks share bit 1, so each choice must match its whole mask; a plain non-zero test
    // would tick both boxes for either one. The default 3 gives all items only (3 & 5 is 1), 5
    // gives media items only, and 7 gives both.
    o.countAllItems = (flags & 3) == 3;
    o.countMediaItems = (flags & 5) == 5;
    o.mediaStyleSheet = s.GetString("MediaStyleSheet", "");
    o.contentStyleSheet = s.GetString("ContentStyleSheet", "");
    o.customScript = s.GetString("CustomScript", "");
    return o;
}

// Off is stored as -1. On with no number in the box gives 0, which Load reads back as off.
int GeneralOptions::RefreshInterval() const { return refreshOn ? BoxIntegerOrZero(refreshMinutes) : -1; }

// The inverse of the mask tests in Load: both boxes on give 3 | 5 = 7, neither gives 0.
int GeneralOptions::StatusDisplayFlags() const { return (countAllItems ? 3 : 0) | (countMediaItems ? 5 : 0); }

void GeneralOptions::Save(CQLTSettings& s) const
{
    s.SetInt("FeedRefreshInterval", RefreshInterval());
    s.SetInt("AutoResumeDownloadsOnStartup", autoResume ? 1 : 0);
    s.SetInt("NotifyDownloadComplete", notifyComplete ? 1 : 0);
    s.SetInt("AutoplayNextMediaItem", autoplayNext ? 1 : 0);
    s.SetInt("ShowWebContent", showWebContent ? 1 : 0);
    s.SetInt("FeedStatusDisplayFlags", StatusDisplayFlags());
    s.SetString("MediaStyleSheet", mediaStyleSheet);
    s.SetString("ContentStyleSheet", contentStyleSheet);
    s.SetString("CustomScript", customScript);
}

// ---- Download

DownloadOptions DownloadOptions::Load(const CQLTSettings& s)
{
    DownloadOptions o;
    // Strategy 2 is the daily schedule; other stored values show as off, and Save then writes 0
    // over them.
    o.daily = s.GetInt("ScheduleStrategy", 0) == 2;
    o.time = SplitScheduleTime(s.GetBinary("ScheduledDownloadTime", 10800));
    o.limitSize = s.GetInt("LimitMaxEnclosureSize", 1) != 0;
    o.maxSizeMb = std::to_string(s.GetInt("MaximumEnclosureSize", 100));
    const int limit = s.GetInt("FeedDownloadLimit", -1);
    // A limit of 0 is still a limit, to no items; only negative values mean unlimited. The box
    // then shows "2" as a starting value.
    o.limitItems = limit >= 0;
    o.itemCount = limit >= 0 ? std::to_string(limit) : "2";
    return o;
}

std::string DownloadOptions::Validate() const
{
    int value = 0;
    // Checked even while the size limit is off, because Save writes the number in either case. The
    // test is for an integer, not for a range.
    return ParseBoxInteger(maxSizeMb, value) ? std::string() : MSG_ENTER_INTEGER;
}

void DownloadOptions::Save(CQLTSettings& s) const
{
    s.SetInt("ScheduleStrategy", daily ? 2 : 0);
    s.SetBinary("ScheduledDownloadTime", JoinScheduleTime(time));
    s.SetInt("LimitMaxEnclosureSize", limitSize ? 1 : 0);
    s.SetInt("MaximumEnclosureSize", BoxIntegerOrZero(maxSizeMb));
    s.SetInt("FeedDownloadLimit", limitItems ? BoxIntegerOrZero(itemCount) : -1);
}

// ---- Search

const std::vector<std::string>& SearchOptions::Choices()
{
    static const std::vector<std::string> choices = {"10", "20", "30", "40", "50"};
    return choices;
}

SearchOptions SearchOptions::Load(const CQLTSettings& s)
{
    SearchOptions o;
    o.adultContent = s.GetInt("SearchAdultContent", 0) != 0;
    // The first entry that begins with the stored count's digits.
    const std::string count = std::to_string(s.GetInt("SearchResultCount", 50));
    o.countChoice = -1;
    const auto& choices = Choices();
    // rfind with position 0 is a prefix test, and the first match wins: a stored 20 picks entry 1,
    // a stored 5 picks "50", and 100 picks nothing because no entry is that long.
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i].rfind(count, 0) == 0) {
            o.countChoice = static_cast<int>(i);
            break;
        }
    return o;
}

void SearchOptions::Save(CQLTSettings& s) const
{
    // With no entry chosen (a stored count that no entry begins with) the stored count stays.
    const auto& choices = Choices();
    if (countChoice >= 0 && countChoice < static_cast<int>(choices.size()))
        s.SetInt("SearchResultCount", BoxIntegerOrZero(choices[static_cast<size_t>(countChoice)]));
    s.SetInt("SearchAdultContent", adultContent ? 1 : 0);
}

// ---- Folders

FolderOptions FolderOptions::Load(const CQLTSettings& s)
{
    // Aggregate initialization goes by position, so this order must follow the members'
    // declaration: video, audio, torrents, data.
    return FolderOptions{s.m_videoFolder, s.m_audioFolder, s.m_torrentsFolder, s.m_dataFolder};
}

void FolderOptions::Save(CQLTSettings& s) const
{
    s.SetVideoFolder(StripTrailingSeparator(video));
    s.SetAudioFolder(StripTrailingSeparator(audio));
    s.SetTorrentsFolder(StripTrailingSeparator(torrents));
    s.SetDataFolder(StripTrailingSeparator(data));
}

// ---- Network

NetworkOptions NetworkOptions::Load(const CQLTSettings& s)
{
    NetworkOptions o;
    o.proxyType = s.GetInt("ProxyType", 0);
    o.maxDownloads = std::to_string(s.GetInt("MaxDownloads", 2));
    o.host = s.GetString("ProxyHost", "");
    o.port = std::to_string(s.GetInt("ProxyPort", 0));
    o.user = s.GetString("ProxyUser", "");
    o.password = s.GetString("ProxyPassword", "");
    return o;
}

std::string NetworkOptions::Validate() const
{
    int value = 0;
    if (!ParseBoxInteger(maxDownloads, value))
        return MSG_ENTER_INTEGER;
    // Reached only with a parsed integer, so text that isn't a number gets the plain message and 0
    // or 129 gets the one naming the range.
    if (value < MIN_DOWNLOADS || value > MAX_DOWNLOADS_ACCEPTED)
        return RangeMessage(MIN_DOWNLOADS, MAX_DOWNLOADS_ACCEPTED);
    return {};
}

void NetworkOptions::Save(CQLTSettings& s) const
{
    // Validate accepts up to 128 but at most 64 is stored: 100 passes and is saved as 64, which
    // the page shows when it is next loaded.
    s.SetInt("MaxDownloads", std::min(BoxIntegerOrZero(maxDownloads), MAX_DOWNLOADS_STORED));
    // Types other than 1 and 3 are stored as 0, so an unknown value that Load passed through
    // unchanged ends here.
    s.SetInt("ProxyType", proxyType == 1 || proxyType == 3 ? proxyType : 0);
    s.SetString("ProxyHost", host);
    s.SetInt("ProxyPort", BoxIntegerOrZero(port));
    s.SetString("ProxyUser", user);
    s.SetString("ProxyPassword", password); // a credential: the credential store only
}

// ---- BitTorrent

const std::array<BitTorrentOptions::Field, 10>& BitTorrentOptions::Fields()
{
    // The position in this table ties a setting to its entry in `values`: Load, Save and the
    // window's boxes must agree on it. Labels repeat between the two groups of four, so only the
    // key tells such settings apart. A new entry means raising both array sizes.
    static const std::array<Field, 10> fields = {{
        {"BtMaxDownloadRate", 512, "Max Download Rate (Kb/s):"},
        {"BtMaxUploadRate", 128, "Max Upload Rate (Kb/s):"},
        {"BtMaxUploads", 128, "Max Simultaneous Uploads:"},
        {"BtMaxConnections", 512, "Max Connections:"},
        {"TorrentMaxDownloadRate", 512, "Max Download Rate (Kb/s):"},
        {"TorrentMaxUploadRate", 128, "Max Upload Rate (Kb/s):"},
        {"TorrentMaxUploads", 128, "Max Simultaneous Uploads:"},
        {"TorrentMaxConnections", 512, "Max Connections:"},
        {"BtLoPort", 6880, "Default Low Port:"},
        {"BtHiPort", 6889, "Default High Port:"},
    }};
    return fields;
}

BitTorrentOptions BitTorrentOptions::Load(const CQLTSettings& s)
{
    BitTorrentOptions o;
    for (size_t i = 0; i < Fields().size(); ++i)
        o.values[i] = std::to_string(s.GetInt(Fields()[i].key, Fields()[i].defaultValue));
    return o;
}

std::string BitTorrentOptions::Validate() const
{
    int value = 0;
    // One message serves all ten boxes and doesn't say which one failed; ranges aren't tested, nor
    // that the low port is below the high one.
    for (const std::string& text : values)
        if (!ParseBoxInteger(text, value))
            return MSG_ENTER_INTEGER;
    return {};
}

void BitTorrentOptions::Save(CQLTSettings& s) const
{
    for (size_t i = 0; i < Fields().size(); ++i)
        s.SetInt(Fields()[i].key, BoxIntegerOrZero(values[i]));
}
