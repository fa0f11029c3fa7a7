// The shared cells of the lists: time texts and the twelve age groups (in a zone with daylight
// saving), sizes, rates, peers, media kinds, and the download status decision with its sort.
#include <ctime>

#include <gtest/gtest.h>

#include "support/ScopedTimeZone.h"
#include "transfers/Download.h"
#include "ui/lists/ReportCells.h"

namespace {

class ReportCellsTest : public ::testing::Test {
protected:
    const quillet::test::ScopedTimeZone m_zone{"America/New_York"};
    static CTime At(int y, int mo, int d, int h = 12, int mi = 0) { return CTime(y, mo, d, h, mi, 0); }
};

TEST_F(ReportCellsTest, TimeTextsByAge)
{
    const CTime now = At(2026, 6, 17, 15, 30); // a Wednesday
    struct Case {
        CTime time;
        std::string text;
    } cases[] = {
        {At(2026, 6, 17, 9, 5), "9:05 AM"},       // today: the time only
        {At(2026, 6, 17, 0, 0), "12:00 AM"},
        {At(2026, 6, 11, 21, 40), "Thu 9:40 PM"}, // six days back: weekday and time
        {At(2026, 6, 19, 8, 0), "Fri 8:00 AM"},   // a later date: weekday and time
        {At(2026, 6, 9, 10, 0), "Tue 6/9"},       // eight days back: weekday and month/day
        {At(2026, 6, 4, 10, 0), "Thu 6/4"},       // 13 days
        {At(2026, 6, 3, 10, 0), "6/3/2026"},      // 14 days, same year
        {At(2025, 12, 31, 10, 0), "12/31/2025"},  // an earlier year
        {CTime(0), CTime(0).Format("%-m/%-d/%Y")}, // no time: the last form
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatReportTime(c.time, now), c.text) << c.time.GetTime();
}

TEST_F(ReportCellsTest, DayCountsAreCalendarDaysAcrossDaylightSaving)
{
    // 8 March 2026 has 23 hours in New York: midnight to midnight is not 86400 seconds.
    EXPECT_EQ(ReportDayCount(At(2026, 3, 8, 0, 30), At(2026, 3, 9, 0, 10)), 1);
    EXPECT_EQ(ReportTimeGroup(At(2026, 3, 8, 23, 0), At(2026, 3, 9, 0, 10)), 1) << "yesterday, not today";
    // 1 November 2026 has 25 hours.
    EXPECT_EQ(ReportDayCount(At(2026, 11, 1, 0, 0), At(2026, 11, 2, 23, 59)), 1);
    EXPECT_EQ(ReportDayCount(At(2026, 6, 18), At(2026, 6, 17)), -1);
}

TEST_F(ReportCellsTest, TheTwelveAgeGroupsAndTheirOrder)
{
    const CTime now = At(2026, 6, 17, 15, 30); // Wednesday
    struct Case {
        CTime time;
        int group;
        const char* caption;
    } cases[] = {
        {At(2026, 6, 20), 0, "Today"}, // a future date
        {At(2026, 6, 17, 1, 0), 0, "Today"},
        {At(2026, 6, 16), 1, "Yesterday"},
        {At(2026, 6, 15), 2, "Monday"},
        {At(2026, 6, 14), 3, "Sunday"},
        {At(2026, 6, 13), 4, "Saturday"},
        {At(2026, 6, 12), 5, "Friday"},
        {At(2026, 6, 11), 6, "Thursday"},
        {At(2026, 6, 10), 7, "Last Week"},
        {At(2026, 6, 4), 7, "Last Week"},
        {At(2026, 6, 3), 8, "Two Weeks Ago"},
        {At(2026, 5, 28), 8, "Two Weeks Ago"},
        {At(2026, 5, 27), 9, "Three Weeks Ago"},
        {At(2026, 5, 21), 9, "Three Weeks Ago"},
        {At(2026, 5, 20), 10, "Last Month"},
        {At(2026, 5, 19), 10, "Last Month"},
        {At(2026, 5, 1), 10, "Last Month"},
        {At(2026, 4, 30), 11, "Older"},
        {At(2025, 6, 17), 11, "Older"},
    };
    for (const Case& c : cases) {
        SReportCell cell = MakeTimeCell(c.time, now);
        EXPECT_EQ(cell.group, c.group) << c.caption << " " << c.time.GetTime();
        EXPECT_EQ(cell.groupCaption, c.caption);
    }
    // A date 30 days back in December, seen in January of the next year, is older, not last month.
    EXPECT_EQ(ReportTimeGroup(At(2025, 12, 10), At(2026, 1, 9)), 11);

    // Grouped increasing: older groups first, today last.
    CReportTable table;
    struct TimeRecord : CReportRecord {
        SReportCell cell;
        SReportCell GetCell(int) const override { return cell; }
    };
    for (const Case& c : cases) {
        auto record = std::make_unique<TimeRecord>();
        record->cell = MakeTimeCell(c.time, now);
        table.Add(std::move(record));
    }
    table.SetSortOrder({{0, true}});
    std::vector<std::string> captions;
    for (const SReportGroup& group : table.Grouped(0))
        captions.push_back(group.caption);
    EXPECT_EQ(captions, (std::vector<std::string>{"Older", "Last Month", "Three Weeks Ago", "Two Weeks Ago", "Last Week",
                                                  "Thursday", "Friday", "Saturday", "Sunday", "Monday", "Yesterday",
                                                  "Today"}));
}

TEST_F(ReportCellsTest, SizesRatesPeersAndMediaKinds)
{
    const int64_t G = 1024LL * 1024 * 1024;
    EXPECT_EQ(MakeLengthCell(-1).caption, "");
    EXPECT_EQ(MakeLengthCell(0).caption, "");
    EXPECT_EQ(MakeLengthCell(1536000).caption, "1.46 Mb");
    EXPECT_LT(CompareSortKeys(MakeLengthCell(G).sortKey, MakeLengthCell(3 * G).sortKey), 0) << "3 GB after 1 GB";
    EXPECT_GT(CompareSortKeys(MakeLengthCell(3 * G).sortKey, MakeLengthCell(999).sortKey), 0);

    EXPECT_EQ(MakeRateCell(0).caption, "-");
    EXPECT_EQ(MakeRateCell(-5).caption, "-");
    EXPECT_EQ(MakeRateCell(2048).caption, "2.00 Kb/s");
    EXPECT_LT(CompareSortKeys(MakeRateCell(10).sortKey, MakeRateCell(2048).sortKey), 0);

    EXPECT_EQ(MakePeersCell(true, 3, 12).caption, "3/12");
    EXPECT_EQ(MakePeersCell(false, 3, 12).caption, "-");
    EXPECT_EQ(CompareSortKeys(MakePeersCell(true, 9, 9).sortKey, MakePeersCell(false, 0, 0).sortKey), 0)
        << "peers never reorder rows";

    EXPECT_EQ(MakeMediaTypeCell(1).groupCaption, "Video");
    EXPECT_EQ(MakeMediaTypeCell(2).groupCaption, "Audio");
    EXPECT_EQ(MakeMediaTypeCell(10).groupCaption, "Other");
    EXPECT_EQ(MakeMediaTypeCell(1).caption, "");

    EXPECT_LT(CompareSortKeys(MakeTextCell("apple").sortKey, MakeTextCell("Banana").sortKey), 0) << "case-insensitive";
    EXPECT_EQ(CompareSortKeys(MakeTextCell("ABC").sortKey, MakeTextCell("abc").sortKey), 0);
}

TEST_F(ReportCellsTest, DownloadStatusDecision)
{
    struct Case {
        int state;
        int64_t done, length;
        bool progress;
        int icon;
        const char* caption;
    } cases[] = {
        {DS_NONE, 0, -1, false, 0, "Click to download"},
        {DS_NOT_ON_DISK, 0, 100, false, 0, "Click to download"},
        {DS_DOWNLOADING, 250, 1000, true, -1, "Downloading..."},
        {DS_DOWNLOADING, 250, -1, false, -1, ""}, // unknown length: no bar, nothing
        {DS_DOWNLOADING, 250, 0, false, -1, ""},  // length 0: no bar, never divided by
        {DS_DOWNLOADING, 1000, 1000, false, -1, ""},
        {DS_SEEDING, 0, 0, false, 10, "Seeding BitTorrent file"},
        {DS_CONNECTING, 0, 0, false, 1, "Connecting to server..."},
        {DS_CHECKING, 0, 0, false, 8, "Checking BitTorrent file information..."},
        {DS_METADATA, 0, 0, false, 9, "Retrieving BitTorrent metadata..."},
        {DS_QUEUED, 0, 0, false, 3, "Queued for download"},
        {DS_SCHEDULED, 0, 0, false, 2, "Scheduled for download"},
        {DS_STOPPED, 0, 0, false, 4, "Click to resume download"},
        {DS_COMPLETE, 10, 10, false, 6, ""},
        {DS_CANCELLED, 0, 0, false, 7, "Click to resume download"},
        {DS_DELETED, 0, 0, false, 11, "Download deleted"},
        {DS_ERROR, 0, 0, false, 5, "Connection refused"},
        {14, 0, 0, false, -1, ""},
    };
    for (const Case& c : cases) {
        SReportCell cell = MakeDownloadStatusCell(c.state, c.done, c.length, "Connection refused");
        EXPECT_EQ(cell.kind, EReportCellKind::Status);
        EXPECT_EQ(cell.progress, c.progress) << c.state << " " << c.length;
        EXPECT_EQ(cell.icon, c.icon) << c.state;
        EXPECT_EQ(cell.caption, c.caption) << c.state;
    }
    // A complete file row of a channel item shows nothing at all.
    EXPECT_EQ(MakeDownloadStatusCell(DS_COMPLETE, 1, 1, "", true).icon, -1);

    // 250 of 1000 bytes: 25.0% over a bar a quarter filled.
    SReportCell quarter = MakeDownloadStatusCell(DS_DOWNLOADING, 250, 1000, "");
    EXPECT_EQ(quarter.bar.PercentText(), "25.0%");
    EXPECT_EQ(quarter.bar.FilledPixels(100), 25);
    for (int64_t total : {-1LL, 0LL}) {
        SReportProgress unknown{250, total};
        EXPECT_FALSE(unknown.IsDrawn());
        EXPECT_EQ(unknown.FilledPixels(100), 0);
        EXPECT_EQ(unknown.Fraction(), 0);
        EXPECT_EQ(unknown.PercentText(), "");
    }

    // Sorted by the state number; a cell without a download first.
    EXPECT_LT(CompareSortKeys(MakeDownloadStatusCell(nullptr).sortKey, MakeDownloadStatusCell(DS_NONE, 0, 0, "").sortKey), 0);
    EXPECT_LT(CompareSortKeys(MakeDownloadStatusCell(DS_DOWNLOADING, 1, 10, "").sortKey,
                              MakeDownloadStatusCell(DS_QUEUED, 0, 0, "").sortKey),
              0);
    EXPECT_EQ(MakeDownloadStatusCell(nullptr).icon, STATUS_ICON_NONE);
}

} // namespace
