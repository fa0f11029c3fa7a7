// The cells that several lists share (transfers, channel items, library, device sync, searches,
// tags): times by their age and their twelve age groups, sizes, rates, peers, media kinds, file
// names, and the status of a download with its icon, caption, progress and sort. Each function
// makes the cell a list puts in its row; the windows draw it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Time.h"
#include "ui/lists/ReportTable.h"

class CDownload;

// Indexes of the transfer-state icon list (GetStatusImageList in the windows); 13 and 14 serve the
// item and library status cells.
inline constexpr int STATUS_ICON_CLICK_TO_DOWNLOAD = 0;
inline constexpr int STATUS_ICON_CONNECTING = 1;
inline constexpr int STATUS_ICON_SCHEDULED = 2;
inline constexpr int STATUS_ICON_QUEUED = 3;
inline constexpr int STATUS_ICON_STOPPED = 4;
inline constexpr int STATUS_ICON_ERROR = 5;
inline constexpr int STATUS_ICON_COMPLETE = 6;
inline constexpr int STATUS_ICON_CANCELLED = 7;
inline constexpr int STATUS_ICON_CHECKING = 8;
inline constexpr int STATUS_ICON_METADATA = 9;
inline constexpr int STATUS_ICON_SEEDING = 10;
inline constexpr int STATUS_ICON_DELETED = 11;
inline constexpr int STATUS_ICON_NONE = 12; // a status cell without a download
inline constexpr int STATUS_ICON_COUNT = 15;
inline constexpr int SYNC_STATUS_ICON_COUNT = 7;

// ---- times --------------------------------------------------------------------------------------

// Whole calendar days from the local date of `time` to the local date of `now` (negative for a
// later date); daylight-saving days count as one day each.
int ReportDayCount(const CTime& time, const CTime& now);
// The time's text by its age: today the time of day ("9:05 AM"), up to six days back (and any later
// date) the weekday and time, 7 to 13 days the weekday and month/day, older month/day/year; a zero
// time as month/day/year.
std::string FormatReportTime(const CTime& time, const CTime& now);
// The age group (0 Today, 1 Yesterday, 2-6 weekdays, 7 Last Week, 8 Two Weeks Ago, 9 Three Weeks
// Ago, 10 Last Month, 11 Older) and its caption.
int ReportTimeGroup(const CTime& time, const CTime& now);
std::string ReportTimeGroupCaption(int group, const CTime& time);
// A time cell: the text, sorted by the time, grouped by age (older groups first when increasing).
SReportCell MakeTimeCell(const CTime& time, const CTime& now);

// ---- texts, sizes, rates, peers, media kinds, file names ----------------------------------------

// A text sorted case-insensitively.
SReportCell MakeTextCell(const std::string& text);
// A size: its text when above 0, else empty; sorted by the length.
SReportCell MakeLengthCell(int64_t length);
// A rate in bytes per second: "<size>/s" when above 0, else "-"; sorted by the rate.
SReportCell MakeRateCell(float rate);
// Peers: "seeds/downloading" of a BitTorrent transfer, "-" for any other; never reorders rows.
SReportCell MakePeersCell(bool bitTorrent, int seeds, int incomplete);
SReportCell MakePeersCell(CDownload* download);
// A media kind: no text; sorted and grouped by the kind ("Video", "Audio", "Other").
SReportCell MakeMediaTypeCell(int32_t mediaKind);
// A file name, path or URL drawn after the icon of its type (by the MIME type, else its extension); a
// URL shows without its user name and password.
SReportCell MakeFileNameCell(const std::string& text, const std::string& mimeType);
// A label followed by a count ("Channels (12)"; no count when `count` < 0).
SReportCell MakeLabelCountCell(const std::string& label, int64_t count);

// ---- download status ----------------------------------------------------------------------------

// What a download's status cell shows: a progress bar while downloading with a known remainder,
// else the state's icon and caption. `fileRowOfItem`: the row is a file row of a channel item,
// where a complete download shows nothing. The caption is also the cell's tip (a failure's error
// text, which seldom fits beside the icon). Sorted by the state number.
SReportCell MakeDownloadStatusCell(int state, int64_t bytesDone, int64_t contentLength, const std::string& errorText,
                                   bool fileRowOfItem = false);
// The same for a download (its state as now, without a status refresh); null: icon 12, sorted first.
SReportCell MakeDownloadStatusCell(CDownload* download, bool fileRowOfItem = false);
// Every caption a download's status cell shows beside its icon (a failure's own text aside).
std::vector<std::string> DownloadStatusCaptions();
