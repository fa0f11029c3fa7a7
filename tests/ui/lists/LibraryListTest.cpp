// The library list's rules: durations and preview heights, which items get rows, the two-level
// grouping (media type, then date, newest first), status and bold cells, the focus after removals,
// play next and previous, and which commands are enabled.
#include <gtest/gtest.h>
#include <random>

#include "channels/ContentType.h"
#include "core/HTMLDoc.h"
#include "support/FakeDownload.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"
#include "transfers/MediaFileInfo.h"
#include "ui/lists/LibraryList.h"
#include "ui/lists/ReportCells.h"

namespace {

using quillet::test::FakeDownload;

const CTime kNow(2026, 3, 18, 12, 0, 0); // a Wednesday

// Library items and their downloads, owned by the fixture.
class LibraryListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeContentTypes(); }

    CLibraryItem* Item(const std::string& file, int state = DS_COMPLETE, int daysOld = 0,
                       const std::string& title = "Episode", const std::string& description = "")
    {
        CDownload* download = nullptr;
        if (state >= 0) {
            m_downloads.push_back(std::make_unique<FakeDownload>(state));
            download = m_downloads.back().get();
        }
        m_items.push_back(std::make_unique<CLibraryItem>(
            download, "/media/" + file, DEFAULT_LIBRARY_NAME, "http://127.0.0.1/feed", "g-" + file, "", "Shows", title,
            description, "", "", "", kNow - CTimeSpan(daysOld, 0, 0, 0)));
        return m_items.back().get();
    }
    CLibraryList List()
    {
        CLibraryList list;
        list.SetNow(kNow);
        return list;
    }
    static std::vector<CLibraryItem*> ItemsOf(const std::vector<CReportRecord*>& rows)
    {
        std::vector<CLibraryItem*> items;
        for (CReportRecord* row : rows)
            items.push_back(row ? static_cast<CLibraryItemRecord*>(row)->GetItem() : nullptr);
        return items;
    }

    std::vector<std::unique_ptr<FakeDownload>> m_downloads;
    std::vector<std::unique_ptr<CLibraryItem>> m_items;
};

TEST(LibraryListRules, DurationTexts)
{
    const std::pair<int64_t, const char*> cases[] = {
        {0, "--"},         {59, "0:59"},         {61, "1:01"},        {3599, "59:59"},
        {3600, "1:00:00"}, {3661, "1:01:01"},   {86399, "23:59:59"}, {86400, "0:00"}, // whole days are not shown
        {90000, "1:00:00"}, {90061, "1:01:01"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(FormatLibraryDuration(seconds), text) << seconds;
}

TEST(LibraryListRules, PreviewHeights)
{
    struct Case {
        int text, line, thumbnail, height;
    } cases[] = {
        {17, 13, 60, 67}, // (64 - 64 mod 13) + 13 + 2
        {0, 13, 60, 64},  // the thumbnail alone
        {30, 13, 0, 30},  // the text alone
        {80, 13, 60, 80}, // text taller than the thumbnail
        {0, 13, 0, 0},    // neither
    };
    for (const Case& c : cases)
        EXPECT_EQ(LibraryPreviewHeight(c.text, c.line, c.thumbnail), c.height) << c.text << " " << c.thumbnail;
}

TEST(LibraryListRules, DescriptionsBecomePlainText)
{
    EXPECT_EQ(CHTMLDoc::FragmentText("<p>Hello <b>big</b>&nbsp;world</p><script>alert(1)</script><p>Bye</p>"),
              "Hello big world\nBye");
    EXPECT_EQ(CHTMLDoc::FragmentText("  plain   text  "), "plain text");
    EXPECT_EQ(CHTMLDoc::FragmentText(""), "");
}

// A description is read as the UTF-8 text of its channel, as the item list reads it: a character set
// it declares, at its start or part-way, changes nothing in the library's preview.
TEST(LibraryListRules, APreviewReadsTheDescriptionAsTheItemListDoes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"<meta charset=\"windows-1252\"><p>caf\xc3\xa9 na\xc3\xafve</p>", "caf\xc3\xa9 na\xc3\xafve"},
        {"<p>caf\xc3\xa9</p><meta charset=\"iso-8859-1\"><p>na\xc3\xafve</p>", "caf\xc3\xa9\nna\xc3\xafve"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">\xd0\x9f\xd1\x80\xd0\xb8",
         "\xd0\x9f\xd1\x80\xd0\xb8"},
        {"<head><meta charset=utf-16></head>\xe2\x82\xac 5", "\xe2\x82\xac 5"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><p>\xc3\xbc" "ber</p>", "\xc3\xbc" "ber"},
        {"<p>caf\xc3\xa9</p>", "caf\xc3\xa9"},
    };
    for (const auto& [html, text] : cases) {
        EXPECT_EQ(CHTMLDoc::FragmentText(html), text) << html;
        EXPECT_EQ(CHTMLDoc::FragmentText(html), HTMLToText(html)) << html;
    }
}

// The quick test that spares a row the parser never says no where the parser finds text: a "<" that
// opens no tag, a CDATA section, a comment or tag left open, a comment ended early ("--!>"), a script
// or style whose text holds what would be markup elsewhere, a quoted attribute holding what would end
// the tag. Shown on a table of such descriptions, and on many made of the pieces that make up markup.
TEST(LibraryListRules, TheQuickTestNeverMissesTextTheParserFinds)
{
    const struct {
        const char* html;
        bool text;
    } cases[] = {
        {"<3 you", true},
        {"< b", true},
        {"<![CDATA[text]]>", true},
        {"a < b", true},
        {"<p>x</p>", true},
        {"<img src='a.png'>", false},
        {"<p> </p>\n<br/>", false},
        {"<!-- a comment -->", false},
        {"", false},
        // comments: "--!>" ends one too, "<!-->" does not
        {"<!----!>a-->", true},
        {"<!-- x --!> a", true},
        {"<!-->a-->", false},
        {"<!--->a-->", false},
        {"<!-- -- --!x-->", false},
        {"<!--a-->b-->", true},
        // the text of a script or a style is theirs up to their end tag, whatever it holds
        {"<style><!--</style>-->", true},
        {"<script><!--</script>a-->", true},
        {"<STYLE type='text/css'>p { x: '-->' }</Style >-->", true},
        {"<style>p { color: red }</style>", false},
        {"<script>document.write('<p>x</p>')</script>", false},
        {"<style/><!--</style>-->", false},
        {"<style/>a", true},
        {"<style a=b/><!--</style>x-->", true},
        {"<style></stylex><!--</style>text-->", true},
        {"<textarea><!--</textarea>x-->", false},
        // a quoted attribute runs to its quote, a '>' in it included
        {"<a title='<!--'>x-->", true},
        {"<a title=\"a>b\">", false},
        {"<a b'c>text'>", true},
        {"<img src='a.png' alt=\"x\" / >", false},
        // bogus comments and declarations
        {"<!x>", true},
        {"<!DOCTYPE html>", true},
        {"<![CDATA[]]>a", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!CHTMLDoc::FragmentText(c.html).empty(), c.text) << c.html;
        EXPECT_EQ(CHTMLDoc::FragmentMayHaveText(c.html), c.text) << c.html;
    }

    // Markup of every kind, much of it broken, and a little text: many of the fragments give no text,
    // and the quick test must say so of none that does.
    const char* const pieces[] = {
        "<", ">", "</", "/", "/>", "=", "'", "\"", "-", "!", "_", ":", ".", ";", "[", "]", " ", "\n", "\t", "\r", "\f",
        "<!--", "-->", "--!>", "<!-->", "--", "<![CDATA[", "]]>", "<!", "<?", "?>", "<!DOCTYPE", "<p>", "</p>", "<b",
        "<br/>", "<img src=x>", "<a href='", "<a b=c", " d='e'", " f=\"g\"", "<div", "</div>", "<ul><li>", "</li>",
        "<style>", "</style>", "<STYLE ", "</STYLE", "<style/>", "</styles>", "<script>", "</script>", "<script/>",
        "<scripts>", "<title>", "</title>", "<textarea>", "<xmp>", "<plaintext>", "<noscript>", "<iframe>", "<head>",
        "<body>", "</body>", "<html>", "</html>", "<table>", "<tr>", "<td>", "<select>", "<option>", "<pre>", "<frameset>",
        "<meta charset=utf-16>", "a", "x", "3", "&nbsp;", "&", "\x01"};
    std::mt19937 random(20261216);
    std::uniform_int_distribution<size_t> length(1, 12);
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    int noText = 0;
    for (int n = 0; n < 200000; ++n) {
        std::string html;
        for (size_t i = length(random); i > 0; --i)
            html += pieces[pick(random)];
        if (CHTMLDoc::FragmentMayHaveText(html))
            continue;
        ++noText;
        ASSERT_EQ(CHTMLDoc::FragmentText(html), "") << html;
    }
    EXPECT_GT(noText, 10000) << "the fragments did put markup without text in front of the quick test";
}

TEST_F(LibraryListTest, OnlyCompleteItemsGetOneRowEach)
{
    CLibraryList list = List();
    CLibraryItem* done = Item("a.mp4");
    CLibraryItem* running = Item("b.mp4", DS_DOWNLOADING);
    CLibraryItem* orphan = Item("c.mp4", -1);
    EXPECT_EQ(list.AddComplete({done, running, orphan}).size(), 1u);
    EXPECT_TRUE(list.AddComplete({done}).empty()) << "listed once";
    EXPECT_EQ(list.GetTable().GetCount(), 1u);

    // The finished download of the running one: its item is added; a second time refreshes it.
    m_downloads[1]->SetState(DS_COMPLETE);
    bool refreshed = true;
    EXPECT_EQ(list.OnRowsSaved({running}, refreshed).size(), 1u);
    EXPECT_FALSE(refreshed);
    EXPECT_EQ(list.OnRowsSaved({running}, refreshed).size(), 1u);
    EXPECT_TRUE(refreshed);
    EXPECT_EQ(list.GetTable().GetCount(), 2u);
    EXPECT_EQ(list.FindByDownload(m_downloads[1].get()), list.Find(running));
}

TEST_F(LibraryListTest, GroupedByMediaTypeThenDateNewestFirst)
{
    CLibraryList list = List();
    CLibraryItem* videoToday = Item("today.mp4", DS_COMPLETE, 0);
    CLibraryItem* videoOld = Item("old.mp4", DS_COMPLETE, 100);
    CLibraryItem* videoToday2 = Item("today2.mp4", DS_COMPLETE, 0);
    CLibraryItem* audioYesterday = Item("yesterday.mp3", DS_COMPLETE, 1);
    list.AddComplete({videoOld, videoToday, audioYesterday, videoToday2});
    list.GetTable().SetSortOrder(CLibraryList::DefaultSort());

    std::vector<SReportGroup> groups = list.GetTable().Grouped(CLibraryList::DefaultGroups());
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].caption, "Video");
    EXPECT_EQ(groups[0].records.size(), 3u);
    ASSERT_EQ(groups[0].subgroups.size(), 2u);
    EXPECT_EQ(groups[0].subgroups[0].caption, "Today") << "newest group first";
    EXPECT_EQ(groups[0].subgroups[1].caption, "Older");
    EXPECT_EQ(ItemsOf(groups[0].subgroups[0].records), (std::vector<CLibraryItem*>{videoToday, videoToday2}));
    EXPECT_TRUE(groups[0].subgroups[0].subgroups.empty());
    EXPECT_EQ(groups[1].caption, "Audio");
    ASSERT_EQ(groups[1].subgroups.size(), 1u);
    EXPECT_EQ(groups[1].subgroups[0].caption, "Yesterday");

    // The media-type cell carries the list's icon: video 1, audio 2.
    EXPECT_EQ(list.Find(videoToday)->GetCell(LIBRARY_COLUMN_MEDIA_TYPE).icon, LIBRARY_ICON_VIDEO);
    EXPECT_EQ(list.Find(audioYesterday)->GetCell(LIBRARY_COLUMN_MEDIA_TYPE).icon, LIBRARY_ICON_AUDIO);
}

TEST_F(LibraryListTest, OnlyADescriptionWithTextGivesARowPreviewRoom)
{
    // A row is measured before its preview text is made: a description that can give no text (only
    // markup and blanks) must not leave empty preview lines under the title.
    const struct {
        const char* description;
        bool preview;
    } cases[] = {
        {"", false},
        {"<img src=\"cover.jpg\" alt=\"\">", false},
        {" <p>\n\t</p> <br/> ", false},
        {"Plain words", true},
        {"<p>First <i>episode</i></p>", true},
        {"<p>&amp;</p>", true},
    };
    CLibraryList list = List();
    int n = 0;
    for (const auto& c : cases) {
        CLibraryItem* item = Item("file" + std::to_string(n++) + ".mp3", DS_COMPLETE, 0, "Title", c.description);
        list.AddComplete({item});
        EXPECT_EQ(HasPreviewText(list.Find(item)->GetCell(LIBRARY_COLUMN_TITLE)), c.preview) << c.description;
    }
}

TEST_F(LibraryListTest, CellsOfARow)
{
    CLibraryList list = List();
    CLibraryItem* item = Item("show.mp4", DS_COMPLETE, 0, "Pilot", "<p>First <i>episode</i></p>");
    CMediaFileInfo info;
    info.Duration = 3661;
    info.Thumbnail = CThumbnail(80, 45);
    item->SetMediaInfo(info);
    list.AddComplete({item});
    CLibraryItemRecord* row = list.Find(item);

    SReportCell status = row->GetCell(LIBRARY_COLUMN_STATUS);
    EXPECT_EQ(status.icon, STATUS_ICON_COMPLETE);
    EXPECT_EQ(status.caption, "");
    EXPECT_EQ(row->GetCell(LIBRARY_COLUMN_DURATION).caption, "1:01:01");
    EXPECT_EQ(row->GetCell(LIBRARY_COLUMN_FILE_NAME).caption, "show.mp4");
    EXPECT_EQ(row->GetCell(LIBRARY_COLUMN_FILE_NAME).mimeType, "video/mp4");
    EXPECT_EQ(row->GetCell(LIBRARY_COLUMN_RATING).caption, "");
    SReportCell title = row->GetCell(LIBRARY_COLUMN_TITLE);
    EXPECT_EQ(title.caption, "Pilot");
    // The preview text is made when the row is drawn, not when it is measured.
    EXPECT_TRUE(title.preview.empty());
    EXPECT_EQ(title.previewOf, row);
    EXPECT_EQ(PreviewTextOf(title), "First episode");
    EXPECT_EQ(row->GetCell(LIBRARY_COLUMN_TITLE).preview, "First episode") << "once made, kept";
    ASSERT_TRUE(title.thumbnail);
    EXPECT_EQ(title.thumbnail->GetHeight(), 45);

    // Not yet viewed: bold; viewed: normal.
    EXPECT_TRUE(title.bold);
    item->AddFlags(LIF_VIEWED);
    EXPECT_FALSE(row->GetCell(LIBRARY_COLUMN_TITLE).bold);
    EXPECT_FALSE(row->GetCell(LIBRARY_COLUMN_STATUS).bold);

    EXPECT_TRUE(list.AnyRowShowsPreview());

    // Without the preview: neither text nor thumbnail, and rows of one height.
    list.SetShowPreview(false);
    EXPECT_FALSE(HasPreviewText(row->GetCell(LIBRARY_COLUMN_TITLE)));
    EXPECT_FALSE(row->GetCell(LIBRARY_COLUMN_TITLE).thumbnail);
    EXPECT_FALSE(list.AnyRowShowsPreview());

    // New media facts reach the row through Refresh.
    info.Duration = 59;
    item->SetMediaInfo(info);
    EXPECT_EQ(row->GetCell(LIBRARY_COLUMN_DURATION).caption, "1:01:01");
    row->Refresh();
    EXPECT_EQ(row->GetCell(LIBRARY_COLUMN_DURATION).caption, "0:59");
}

TEST_F(LibraryListTest, StatusCellsAndTheirOrder)
{
    // A row's status is read from the download at each look: one that runs again shows its bar,
    // without a percentage; unknown length shows no bar.
    CLibraryList list = List();
    CLibraryItem* item = Item("a.mp4");
    list.AddComplete({item});
    m_downloads[0]->SetState(DS_DOWNLOADING);
    m_downloads[0]->length = 1000;
    m_downloads[0]->done = 250;
    SReportCell bar = list.Find(item)->GetCell(LIBRARY_COLUMN_STATUS);
    EXPECT_TRUE(bar.progress);
    EXPECT_FALSE(bar.bar.showPercent);
    m_downloads[0]->length = -1;
    EXPECT_FALSE(list.Find(item)->GetCell(LIBRARY_COLUMN_STATUS).progress);

    // Sorting by status: rows without a download first, then by the state number.
    CLibraryItemRecord none(Item("n.mp4", -1), &list);
    CLibraryItemRecord cancelled(Item("c.mp4", DS_CANCELLED), &list);
    CLibraryItemRecord complete(Item("d.mp4", DS_COMPLETE), &list);
    EXPECT_EQ(none.GetCell(LIBRARY_COLUMN_STATUS).icon, STATUS_ICON_NONE);
    EXPECT_LT(none.Compare(complete, LIBRARY_COLUMN_STATUS), 0);
    EXPECT_GT(complete.Compare(none, LIBRARY_COLUMN_STATUS), 0);
    EXPECT_LT(complete.Compare(cancelled, LIBRARY_COLUMN_STATUS), 0);
    EXPECT_EQ(none.Compare(none, LIBRARY_COLUMN_STATUS), 0);

    // A row sorts by the state its last refresh took: a download that runs again on its worker moves
    // its row only when the window handles its event (and refreshes the row).
    CLibraryItem* again = Item("e.mp4", DS_COMPLETE);
    FakeDownload* download = m_downloads.back().get();
    CLibraryItemRecord running(again, &list);
    EXPECT_LT(running.Compare(cancelled, LIBRARY_COLUMN_STATUS), 0);
    download->SetState(DS_ERROR);
    EXPECT_EQ(running.GetCell(LIBRARY_COLUMN_STATUS).icon, STATUS_ICON_ERROR) << "the cell shows the state as it is";
    EXPECT_LT(running.Compare(cancelled, LIBRARY_COLUMN_STATUS), 0) << "the order as it was";
    running.Refresh();
    EXPECT_GT(running.Compare(cancelled, LIBRARY_COLUMN_STATUS), 0);
}

TEST_F(LibraryListTest, FocusAfterRemoving)
{
    CLibraryList list = List();
    CLibraryItem* a = Item("a.mp4");
    CLibraryItem* b = Item("b.mp4");
    CLibraryItem* c = Item("c.mp3");
    CLibraryItem* d = Item("d.mp3");
    auto rows = [&] {
        // As shown: heading, a, b, heading, c, d (a removed row is left out).
        std::vector<CReportRecord*> shown{nullptr};
        for (CLibraryItem* item : {a, b})
            if (list.Find(item))
                shown.push_back(list.Find(item));
        shown.push_back(nullptr);
        for (CLibraryItem* item : {c, d})
            if (list.Find(item))
                shown.push_back(list.Find(item));
        return shown;
    };
    struct Case {
        std::vector<CLibraryItem*> removed;
        CLibraryItem* focus;
    } cases[] = {
        {{a}, b},       // the next row
        {{b}, c},       // across the group heading
        {{d}, nullptr}, // the last row: no other row
        {{a, b}, c},    // several: below the last removed row, past removed ones
        {{b, d}, nullptr},
        {{a, c}, d},
        {{}, nullptr},
    };
    for (const Case& test : cases) {
        list.RemoveAll();
        list.AddComplete({a, b, c, d});
        std::vector<CReportRecord*> seen;
        EXPECT_EQ(list.Remove(test.removed, rows(), [&](CReportRecord* r) { seen.push_back(r); }), test.focus);
        EXPECT_EQ(seen.size(), test.removed.size());
        EXPECT_EQ(list.GetTable().GetCount(), 4u - test.removed.size());
        for (CLibraryItem* item : test.removed)
            EXPECT_EQ(list.Find(item), nullptr);
    }
    // An item without a row changes nothing.
    list.RemoveAll();
    list.AddComplete({a});
    EXPECT_EQ(list.Remove({b}, rows()), nullptr);
    EXPECT_EQ(list.GetTable().GetCount(), 1u);
}

TEST_F(LibraryListTest, PlayNextAndPrevious)
{
    CLibraryList list = List();
    CLibraryItem* a = Item("a.mp4");
    CLibraryItem* b = Item("b.mp4", DS_COMPLETE);
    CLibraryItem* c = Item("c.mp4", DS_COMPLETE);
    CLibraryItem* d = Item("d.mp4", DS_COMPLETE);
    list.AddComplete({a, b, c, d});
    CReportRecord* A = list.Find(a);
    CReportRecord* B = list.Find(b);
    CReportRecord* C = list.Find(c);
    CReportRecord* D = list.Find(d);
    const std::vector<CReportRecord*> shown{nullptr, A, nullptr, B, C, nullptr, D};
    // c's download runs again: next from b prefers the complete d over c.
    m_downloads[2]->SetState(DS_STOPPED);
    struct Case {
        CReportRecord* focused;
        bool forward;
        CReportRecord* chosen;
    } cases[] = {
        {A, true, B},         // a heading right after the focused row is passed over
        {B, true, D},         // the complete one first
        {C, true, D},
        {D, true, nullptr},   // the last row
        {D, false, B},        // backwards, the complete one first
        {B, false, A},
        {A, false, nullptr},
        {nullptr, true, nullptr},
    };
    for (const Case& test : cases)
        EXPECT_EQ(CLibraryList::ChooseNext(shown, test.focused, test.forward), test.chosen);
    // With every following row incomplete, the first following row that holds an item.
    m_downloads[3]->SetState(DS_CANCELLED);
    EXPECT_EQ(CLibraryList::ChooseNext(shown, B, true), C);
}

TEST_F(LibraryListTest, AfterAnItemPlayedToItsEndTheNextIsAnotherFile)
{
    // a and b are two items of one file (two channel items with one enclosure); c is another file.
    CLibraryList list = List();
    CLibraryItem* a = Item("show.mp4");
    CLibraryItem* b = Item("show.mp4");
    CLibraryItem* c = Item("other.mp4");
    list.AddComplete({a, b, c});
    CReportRecord* A = list.Find(a);
    CReportRecord* B = list.Find(b);
    CReportRecord* C = list.Find(c);
    ASSERT_TRUE(A && B && C);
    const std::string show = a->GetFileName();
    struct Case {
        std::vector<CReportRecord*> rows;
        CReportRecord* focused;
        bool forward;
        std::string ended;
        CReportRecord* chosen;
    } cases[] = {
        {{A, B, C}, A, true, show, C},          // b plays the same file: passed over
        {{A, B}, A, true, show, nullptr},        // nothing else after it: playback stops
        {{C, A, B}, B, false, show, C},          // backwards alike
        {{A, B, C}, A, true, "", B},             // the Next button: the next row, whatever its file
        {{A, nullptr, B, C}, A, true, show, C},  // across a heading
    };
    for (const Case& test : cases)
        EXPECT_EQ(CLibraryList::ChooseNext(test.rows, test.focused, test.forward, test.ended), test.chosen);
}

TEST_F(LibraryListTest, CommandsAndTheirTargets)
{
    using S = CLibraryList::SCommandState;
    const S none{};
    const S focused{true, 1, 3, true, false};
    const S offline{true, 1, 3, false, false};
    const S listed{false, 0, 3, true, true};
    struct Case {
        int id;
        bool none, focused, offline, listed;
    } cases[] = {
        {ID_LIBRARY_PREVIEW, false, true, false, false},
        {ID_LIBRARY_TAG_THIS, false, true, false, false}, // as Preview: the service is reached online
        {ID_LIBRARY_BLOG_THIS, false, false, false, false}, // needs a blog address too (below)
        {ID_LIBRARY_SYNCHRONIZE, false, true, true, false}, // items are selected
        {ID_LIBRARY_SHOW_ITEM, false, true, true, false},
        {ID_LIBRARY_DELETE, false, true, true, false},
        {ID_LIBRARY_DOWNLOAD, false, true, true, false},
        {ID_LIBRARY_SAVE_AS, false, true, true, false},
        {ID_LIBRARY_DELETE_ALL, false, true, true, true},
        {ID_LIBRARY_DOWNLOAD_ALL, false, true, true, true},
        {ID_LIBRARY_CLEAR_CANCELLED, true, true, true, true},
        {ID_LIBRARY_SHOW_DESCRIPTIONS, true, true, true, true},
        {ID_LIBRARY_COLLAPSE_ALL, true, true, true, true},
        {32901, false, false, false, false}, // the filters: no handler here
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CLibraryList::IsCommandEnabled(c.id, none), c.none) << c.id;
        EXPECT_EQ(CLibraryList::IsCommandEnabled(c.id, focused), c.focused) << c.id;
        EXPECT_EQ(CLibraryList::IsCommandEnabled(c.id, offline), c.offline) << c.id;
        EXPECT_EQ(CLibraryList::IsCommandEnabled(c.id, listed), c.listed) << c.id;
    }

    std::vector<CLibraryItem*> items;
    for (int state = 0; state <= 13; ++state)
        items.push_back(Item(std::to_string(state) + ".mp4", state));
    items.push_back(Item("none.mp4", -1));
    std::vector<int> download, cancelled;
    for (CLibraryItem* item : CLibraryList::DownloadTargets(items))
        download.push_back(item->GetDownload()->GetStateValue());
    for (CLibraryItem* item : CLibraryList::CancelledItems(items))
        cancelled.push_back(item->GetDownload()->GetStateValue());
    EXPECT_EQ(download, (std::vector<int>{0, 1, 8, 9, 13}));
    EXPECT_EQ(cancelled, (std::vector<int>{11}));
    EXPECT_TRUE(CLibraryList::CancelledItems({}).empty());

    // Clicks: the status cell (or a double click anywhere) plays a complete item, else downloads.
    using E = CLibraryList::EClick;
    EXPECT_EQ(CLibraryList::ClickAction(items[DS_COMPLETE], LIBRARY_COLUMN_STATUS, false), E::Play);
    EXPECT_EQ(CLibraryList::ClickAction(items[DS_STOPPED], LIBRARY_COLUMN_STATUS, false), E::Download);
    EXPECT_EQ(CLibraryList::ClickAction(items[DS_STOPPED], LIBRARY_COLUMN_TITLE, false), E::Nothing);
    EXPECT_EQ(CLibraryList::ClickAction(items[DS_COMPLETE], LIBRARY_COLUMN_TITLE, true), E::Play);
    EXPECT_EQ(CLibraryList::ClickAction(nullptr, LIBRARY_COLUMN_STATUS, true), E::Nothing);
    EXPECT_TRUE(CLibraryList::IsCommandEnabled(ID_LIBRARY_BLOG_THIS, S{true, 1, 3, true, true}));
}

} // namespace

// Rows sort by a column as its cells' sort keys order them, also where a row compares without
// making its cells (texts without regard to case, dates, durations, media kinds).
TEST_F(LibraryListTest, RowsSortAsTheirCellsSortKeysSay)
{
    CLibraryList list = List();
    auto item = [&](const std::string& file, const std::string& channel, const std::string& title,
                    const std::string& category, const std::string& author, int daysOld, int64_t seconds) {
        m_downloads.push_back(std::make_unique<FakeDownload>(DS_COMPLETE));
        m_items.push_back(std::make_unique<CLibraryItem>(m_downloads.back().get(), "/media/" + file,
                                                         DEFAULT_LIBRARY_NAME, "http://127.0.0.1/feed", "g-" + file, "",
                                                         channel, title, "", category, "", author,
                                                         kNow - CTimeSpan(daysOld, 0, 0, 0)));
        m_items.back()->SetMediaNumbers(seconds, 0, 0, 0);
        return m_items.back().get();
    };
    const std::vector<CLibraryItem*> items{
        item("a.mp4", "Shows", "alpha", "Talk", "Ann", 3, 60),  item("b.mp3", "shows", "Alpha", "talk", "bob", 1, 3600),
        item("c.mp4", "Zebra", "beta", "", "Ann", 3, 59),       item("d.ogg", "apple", "", "News", "", 200, 0),
        item("e.mp4", "Shows", "Beta 2", "Talk", "ann", 0, 61),
    };
    std::vector<std::unique_ptr<CLibraryItemRecord>> rows;
    for (CLibraryItem* i : items)
        rows.push_back(std::make_unique<CLibraryItemRecord>(i, &list));
    for (int column : {LIBRARY_COLUMN_STATUS, LIBRARY_COLUMN_MEDIA_TYPE, LIBRARY_COLUMN_CHANNEL, LIBRARY_COLUMN_TITLE,
                       LIBRARY_COLUMN_FILE_NAME, LIBRARY_COLUMN_DATE, LIBRARY_COLUMN_CONTENT_TYPE,
                       LIBRARY_COLUMN_CATEGORY, LIBRARY_COLUMN_AUTHOR, LIBRARY_COLUMN_DURATION})
        for (const auto& a : rows)
            for (const auto& b : rows) {
                auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
                const int byKeys = CompareSortKeys(a->GetCell(column).sortKey, b->GetCell(column).sortKey);
                EXPECT_EQ(sign(a->Compare(*b, column)), sign(byKeys))
                    << "column " << column << ": " << a->GetItem()->GetFileName() << " / " << b->GetItem()->GetFileName();
            }
}
