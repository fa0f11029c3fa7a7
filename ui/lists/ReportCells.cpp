/*
 * Turns raw values (times, texts, byte counts, rates, download states) into SReportCell values for
 * report rows. Each Make function fills the cell's sort key apart from its caption, so that a
 * column can order rows by the number behind a text. Grouping has two patterns: dates, media kinds
 * and states use a number as group and order, while texts and formatted numbers pass their caption
 * through ReportTextGroup. Dates go through whole local days first, and both the format and the
 * age group come from that day count, so rows of one list need the same `now`.
 */
#include "ui/lists/ReportCells.h"
#include "ui/lists/ReportGroupBy.h"

#include <algorithm>
#include <cstdio>

#include "core/MediaKind.h"
#include "core/QLTApp.h"
#include "core/ResourceStrings.h"
#include "core/SizeFormatter.h"
#include "platform/HttpClient.h"
#include "transfers/BitTorrentDownload.h"
#include "transfers/Download.h"

namespace {

// Days since 1 March of year 0 of the proleptic calendar (for differences of local dates).
int64_t DaysFromCivil(int year, int month, int day)
{
    // January and February count as months 10 and 11 of the year before, which puts a leap day at
    // the very end of the counted year: 29 February 2000 gives 730484 and 1 March 2000 gives
    // 730485.
    year -= month <= 2;
    // Integer division rounds towards zero, so negative years are shifted by 399 to round down:
    // year -1 falls in era -1, and the year within the era stays in 0 to 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: for May, m =
    // 2 gives 61, the 31 days of March and 30 of April.
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

// The day number of the time's local date, or 0 when it has no local form. Against a valid `now`
// such a time counts as hundreds of thousands of days old and lands in the oldest group.
int64_t LocalDayNumber(const CTime& time)
{
    std::tm tm{};
    if (!time.GetLocalTm(tm))
        return 0;
    return DaysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

const CSizeFormatter& SizeFormatter()
{
    // Without an application object, a default formatter is used. It is static because a reference
    // to it is returned.
    if (CQLTApp* app = GetQLTApp())
        return app->GetSizeFormatter();
    static const CSizeFormatter formatter;
    return formatter;
}

} // namespace

int ReportDayCount(const CTime& time, const CTime& now)
{
    // Counts midnights passed, not spans of 24 hours: 23:50 yesterday seen at 00:10 is 1 day old.
    // A time on a later date than `now` gives a negative count.
    return static_cast<int>(LocalDayNumber(now) - LocalDayNumber(time));
}

std::string FormatReportTime(const CTime& time, const CTime& now)
{
    // A time of 0 skips the day tests and keeps this format.
    unsigned format = IDS_TIME_OTHER_YEAR;
    if (time.GetTime() != 0) {
        const int days = ReportDayCount(time, now);
        // The day tests come before the year test, so 28 December seen on 5 January, 8 days later,
        // still gets the last-week format although the years differ.
        if (days == 0)
            format = IDS_TIME_TODAY;
        else if (days < 7)
            format = IDS_TIME_THIS_WEEK;
        else if (days < 14)
            format = IDS_TIME_LAST_WEEK;
        else if (time.GetYear() == now.GetYear())
            format = IDS_TIME_THIS_YEAR;
    }
    return time.Format(LoadResourceString(format).c_str());
}

// Groups 0 to 6 are single days, 7 to 9 are blocks of seven days (10 days ago gives 7, 20 days ago
// gives 8), and 10 and 11 depend on the calendar month. Later dates than `now` join today.
// ReportTimeGroupCaption relies on these numbers.
int ReportTimeGroup(const CTime& time, const CTime& now)
{
    const int days = ReportDayCount(time, now);
    if (days < 0)
        return 0;
    if (days <= 6)
        return days;
    if (days <= 13)
        return 7;
    if (days <= 20)
        return 8;
    if (days <= 27)
        return 9;
    // The month before the current one, in the same year (a December date seen in January is older).
    if (time.GetYear() == now.GetYear() && time.GetMonth() == now.GetMonth() - 1)
        return 10;
    return 11;
}

std::string ReportTimeGroupCaption(int group, const CTime& time)
{
    switch (group) {
    case 0:
        return LoadResourceString(IDS_GROUP_TODAY);
    case 1:
        return LoadResourceString(IDS_GROUP_YESTERDAY);
    case 7:
        return LoadResourceString(IDS_GROUP_LAST_WEEK);
    case 8:
        return LoadResourceString(IDS_GROUP_TWO_WEEKS_AGO);
    case 9:
        return LoadResourceString(IDS_GROUP_THREE_WEEKS_AGO);
    case 10:
        return LoadResourceString(IDS_GROUP_LAST_MONTH);
    case 11:
        return LoadResourceString(IDS_GROUP_OLDER);
    default:
        // Groups 2 to 6 hold one date each, so the weekday name taken from any of their rows fits
        // the whole group.
        return time.Format("%A");
    }
}

SReportCell MakeTimeCell(const CTime& time, const CTime& now)
{
    SReportCell cell;
    cell.caption = FormatReportTime(time, now);
    cell.sortKey = SReportSortKey::Number(static_cast<double>(time.GetTime()));
    cell.group = ReportTimeGroup(time, now);
    cell.groupCaption = ReportTimeGroupCaption(static_cast<int>(cell.group), time);
    cell.groupOrder = -cell.group; // older groups first when increasing
    return cell;
}

SReportCell MakeTextCell(const std::string& text)
{
    SReportCell cell;
    cell.caption = text;
    cell.sortKey = SReportSortKey::Text(text);
    cell.groupCaption = text;
    cell.group = ReportTextGroup(text); // rows with the same text (in any case) share a group
    return cell;
}

// Sorts by the exact length but groups by the formatted text, so lengths that differ yet read the
// same share a group. Zero and negative lengths have no caption and therefore fall in one group.
SReportCell MakeLengthCell(int64_t length)
{
    SReportCell cell;
    if (length > 0)
        cell.caption = SizeFormatter().FormatSize(static_cast<double>(length));
    cell.sortKey = SReportSortKey::Number(static_cast<double>(length));
    cell.groupCaption = cell.caption;
    cell.group = ReportTextGroup(cell.caption);
    return cell;
}

SReportCell MakeRateCell(float rate)
{
    SReportCell cell;
    cell.caption = rate > 0.0f ? SizeFormatter().FormatRate(rate) : "-";
    cell.sortKey = SReportSortKey::Number(rate);
    cell.groupCaption = cell.caption;
    cell.group = ReportTextGroup(cell.caption);
    return cell;
}

// The counts go into the caption alone, as in "3/12"; the sort key carries neither of them.
// Without BitTorrent they are ignored.
SReportCell MakePeersCell(bool bitTorrent, int seeds, int incomplete)
{
    SReportCell cell;
    cell.caption = bitTorrent ? std::to_string(seeds) + "/" + std::to_string(incomplete) : "-";
    cell.sortKey = SReportSortKey::Equal();
    cell.groupCaption = cell.caption;
    cell.group = ReportTextGroup(cell.caption);
    return cell;
}

SReportCell MakePeersCell(CDownload* download)
{
    // The cast also yields null for a null download, which then shows "-" like any other transfer.
    if (auto* torrent = dynamic_cast<CBitTorrentDownload*>(download))
        return MakePeersCell(true, torrent->GetNumSeeds(), torrent->GetNumIncomplete());
    return MakePeersCell(false, 0, 0);
}

// Sets a caption for the group heading but none for the cell itself. A kind that is neither video
// nor audio gets the "other" caption and keeps its own number as group and sort key.
SReportCell MakeMediaTypeCell(int32_t mediaKind)
{
    SReportCell cell;
    cell.sortKey = SReportSortKey::Number(mediaKind);
    cell.group = mediaKind;
    cell.groupOrder = mediaKind;
    cell.groupCaption = LoadResourceString(mediaKind == MEDIA_KIND_VIDEO   ? IDS_MEDIA_VIDEO
                                           : mediaKind == MEDIA_KIND_AUDIO ? IDS_MEDIA_AUDIO
                                                                           : IDS_MEDIA_OTHER);
    return cell;
}

SReportCell MakeFileNameCell(const std::string& text, const std::string& mimeType)
{
    // Stripping comes first because the caption, the sort key and the group are all made from this
    // text.
    SReportCell cell = MakeTextCell(StripUrlUserInfo(text));
    cell.kind = EReportCellKind::FileName;
    cell.mimeType = mimeType;
    return cell;
}

SReportCell MakeLabelCountCell(const std::string& label, int64_t count)
{
    // The count is kept beside the label: it affects neither the sort key nor the group.
    SReportCell cell = MakeTextCell(label);
    cell.kind = EReportCellKind::LabelCount;
    cell.count = count;
    return cell;
}

// Sort key and group depend on the state alone, so progress in bytes does not move a row to
// another group. `errorText` is used in the error state only.
SReportCell MakeDownloadStatusCell(int state, int64_t bytesDone, int64_t contentLength, const std::string& errorText,
                                   bool fileRowOfItem)
{
    SReportCell cell;
    cell.kind = EReportCellKind::Status;
    cell.sortKey = SReportSortKey::Number(state);
    cell.group = state;
    cell.groupOrder = state;
    // Downloading with a known remainder: a bar. An unknown length (-1) or 0 never gets one.
    if (state == DS_DOWNLOADING && contentLength > 0 && bytesDone < contentLength) {
        // With 30 of 100 bytes done the bar is {30, 100}. At 100 of 100 the test above fails, and
        // the switch leaves the cell without icon or caption.
        cell.progress = true;
        cell.bar = {bytesDone, contentLength};
        cell.caption = LoadResourceString(IDS_DOWNLOADING);
        cell.groupCaption = cell.caption;
        cell.toolTip = cell.caption;
        return cell;
    }
    switch (state) {
    case DS_NONE:
    case DS_NOT_ON_DISK:
        cell.icon = STATUS_ICON_CLICK_TO_DOWNLOAD;
        cell.caption = LoadResourceString(IDS_CLICK_TO_DOWNLOAD);
        break;
    case DS_SEEDING:
        cell.icon = STATUS_ICON_SEEDING;
        cell.caption = LoadResourceString(IDS_SEEDING);
        break;
    case DS_CONNECTING:
        cell.icon = STATUS_ICON_CONNECTING;
        cell.caption = LoadResourceString(IDS_CONNECTING);
        break;
    case DS_CHECKING:
        cell.icon = STATUS_ICON_CHECKING;
        cell.caption = LoadResourceString(IDS_CHECKING_TORRENT);
        break;
    case DS_METADATA:
        cell.icon = STATUS_ICON_METADATA;
        cell.caption = LoadResourceString(IDS_RETRIEVING_METADATA);
        break;
    case DS_QUEUED:
        cell.icon = STATUS_ICON_QUEUED;
        cell.caption = LoadResourceString(IDS_QUEUED_FOR_DOWNLOAD);
        break;
    case DS_SCHEDULED:
        cell.icon = STATUS_ICON_SCHEDULED;
        cell.caption = LoadResourceString(IDS_SCHEDULED_FOR_DOWNLOAD);
        break;
    case DS_STOPPED:
        cell.icon = STATUS_ICON_STOPPED;
        cell.caption = LoadResourceString(IDS_CLICK_TO_RESUME);
        break;
    case DS_COMPLETE:
        // A complete download has no caption in either case; a file row of an item goes without
        // the icon too.
        if (!fileRowOfItem)
            cell.icon = STATUS_ICON_COMPLETE;
        break;
    case DS_CANCELLED:
        cell.icon = STATUS_ICON_CANCELLED;
        cell.caption = LoadResourceString(IDS_CLICK_TO_RESUME_CANCELLED);
        break;
    case DS_DELETED:
        cell.icon = STATUS_ICON_DELETED;
        cell.caption = LoadResourceString(IDS_DOWNLOAD_DELETED);
        break;
    case DS_ERROR:
        cell.icon = STATUS_ICON_ERROR;
        cell.caption = errorText;
        break;
    default: // downloading without a known remainder, or a state beyond the table: nothing
        break;
    }
    cell.groupCaption = cell.caption;
    cell.toolTip = cell.caption;
    return cell;
}

// Collects the distinct captions by making a cell for every value from DS_NONE to DS_ERROR, so a
// state numbered outside that range would be missed. The length of -1 rules out the progress bar
// and the error text is empty, so downloading, complete and error add nothing. DS_NONE and
// DS_NOT_ON_DISK share a caption, which is listed once.
std::vector<std::string> DownloadStatusCaptions()
{
    std::vector<std::string> captions;
    for (int state = DS_NONE; state <= DS_ERROR; ++state) {
        const SReportCell cell = MakeDownloadStatusCell(state, 0, -1, std::string());
        if (!cell.progress && !cell.caption.empty() &&
            std::find(captions.begin(), captions.end(), cell.caption) == captions.end())
            captions.push_back(cell.caption);
    }
    return captions;
}

SReportCell MakeDownloadStatusCell(CDownload* download, bool fileRowOfItem)
{
    // No download: -1 serves as sort key, group and order, a value of its own beside the states.
    if (!download) {
        SReportCell cell;
        cell.kind = EReportCellKind::Status;
        cell.icon = STATUS_ICON_NONE;
        cell.sortKey = SReportSortKey::Number(-1);
        cell.group = -1;
        cell.groupOrder = -1;
        return cell;
    }
    // The state is read once, so the choice of error text and the cell agree even if the download
    // changes state in between.
    const int state = download->GetStateValue();
    return MakeDownloadStatusCell(state, download->GetBytesDone(), download->GetContentLength(),
                                  state == DS_ERROR ? download->GetErrorText() : std::string(), fileRowOfItem);
}
