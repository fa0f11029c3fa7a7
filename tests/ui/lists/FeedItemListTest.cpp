// The item list's rules: which rows a channel gives (removed items hidden, enclosure rows, torrent
// file rows after expansion), the status an item row shows, bold unread rows, the focus after a
// delete, the next and previous item to play and the commands enabled.
#include <gtest/gtest.h>

#include <functional>

#include "channels/ContentType.h"
#include "channels/Feed.h"
#include "core/HTMLDoc.h"
#include "core/MainWindowMessages.h"
#include "support/FakeDownload.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"
#include "transfers/MediaFileInfo.h"
#include "ui/lists/FeedItemList.h"
#include "ui/lists/ReportCells.h"

namespace {

using quillet::test::FakeDownload;

// A channel of items; each item's enclosures are the given downloads.
struct Channel {
    // The items and downloads belong to this struct and go out as bare pointers, so a Channel has
    // to outlive the list filled from it. The tests declare it before that list for this reason.
    std::vector<std::unique_ptr<CFeedItem>> items;
    // Held through unique_ptr so that a pointer returned by Download stays good while the vector
    // grows. The tests keep several of these pointers and change state, length or files through
    // them later.
    std::vector<std::unique_ptr<FakeDownload>> downloads;

    // Flags of 0 make an unread, visible item. The day counts from the same base as kNow, and the
    // default of 1 gives items one common date, so the date cannot explain a row order a test
    // sees. The description has markup around the GUID, which the preview tests expect to see
    // stripped.
    CFeedItem* Add(const std::string& guid, uint32_t flags, std::vector<FakeDownload*> enclosures = {}, int day = 1)
    {
        auto item = std::make_unique<CFeedItem>("http://127.0.0.1/feed", "Feed", guid, "", "Title " + guid, "",
                                                "<p>About <b>" + guid + "</b></p>", "",
                                                CTime(1767225600 + day * 86400), flags);
        // The enclosures keep the order given here, which the tests rely on when they ask a row
        // for child 0 or 1. One download may be given to several items. The library item list is
        // left empty, so a test that needs a library file adds its enclosure by hand.
        for (FakeDownload* d : enclosures)
            item->AddEnclosure(std::make_unique<CFeedItemEnclosure>(d, std::vector<CLibraryItem*>{}));
        items.push_back(std::move(item));
        // The local pointer is empty after the move, so the result is taken from the vector.
        return items.back().get();
    }
    // The state and MIME type decide how the list treats the download, while the name only ends
    // its URL: a torrent has to be given BITTORRENT_MIME_TYPE, whatever its name. The length of
    // 1000 is the total that progress and size checks count on, as in 500 of 1000.
    FakeDownload* Download(int state, const std::string& name, const std::string& type = "video/mp4")
    {
        downloads.push_back(std::make_unique<FakeDownload>(state, "http://127.0.0.1/" + name, type));
        downloads.back()->length = 1000;
        return downloads.back().get();
    }
    std::vector<CFeedItem*> Items() const
    {
        std::vector<CFeedItem*> list;
        for (const auto& item : items)
            list.push_back(item.get());
        return list;
    }
};

// A fixed present, 39 days after the default item date (day 40 against day 1), so that nothing a
// row derives from the current time depends on when the test runs.
const CTime kNow(1767225600 + 40 * 86400);

// Gives the item rows in the table's own order, which the sort order does not touch; tests of
// sorting walk Sorted() instead. The cast holds because the top-level rows of this list are item
// rows.
std::vector<std::string> Guids(const CFeedItemList& list)
{
    std::vector<std::string> guids;
    for (CReportRecord* record : list.GetTable().GetRecords())
        guids.push_back(static_cast<CFeedItemRecord*>(record)->GetItem()->ItemGUID);
    return guids;
}

// Takes the row of a torrent enclosure. The cast is unchecked, so passing an item row, whose
// children are enclosure rows, would be undefined behaviour.
std::vector<std::string> FileNames(const CReportRecord& enclosure)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < enclosure.GetChildCount(); ++i)
        names.push_back(static_cast<CFeedItemFileRecord*>(enclosure.GetChild(i))->GetPath());
    return names;
}

} // namespace

TEST(FeedItemListTest, RowsOfAChannel)
{
    Channel channel;
    FakeDownload* video = channel.Download(DS_NONE, "a.mp4");
    FakeDownload* torrent = channel.Download(DS_NONE, "b.torrent", BITTORRENT_MIME_TYPE);
    channel.Add("plain", 0);
    // The removed item shares its download with the visible item below, so a row that showed up
    // for it would differ from that one in nothing but the GUID.
    channel.Add("removed", ITEM_REMOVED | ITEM_READ, {video});
    channel.Add("video", ITEM_READ, {video});
    // The torrent comes first and the video second, so the Video icon expected for this item can
    // only come from the later enclosure.
    channel.Add("torrent", 0, {torrent, video});

    CFeedItemList list;
    list.Fill("http://127.0.0.1/feed", channel.Items(), HTMLToText, kNow);
    EXPECT_EQ(list.GetShownURL(), "http://127.0.0.1/feed");
    ASSERT_EQ(Guids(list), (std::vector<std::string>{"plain", "video", "torrent"})) << "removed items are hidden";

    struct Case {
        const char* guid;
        size_t enclosures;
        bool bold;
        EFeedItemIcon icon;
    };
    const Case cases[] = {
        {"plain", 0, true, EFeedItemIcon::Plain},
        {"video", 1, false, EFeedItemIcon::Video},
        {"torrent", 2, true, EFeedItemIcon::Video}, // the last enclosure's kind wins
    };
    for (const Case& c : cases) {
        CFeedItemRecord* row = list.Find("http://127.0.0.1/feed", c.guid);
        ASSERT_NE(row, nullptr) << c.guid;
        EXPECT_EQ(row->GetChildCount(), c.enclosures) << c.guid << ": an expander only with enclosures";
        // Bold follows the unread state across the first four columns, not just the title: the
        // item added with ITEM_READ is normal in each of them.
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(row->GetCell(column).bold, c.bold) << c.guid << " column " << column;
        EXPECT_EQ(row->GetTitleIcon(), c.icon) << c.guid;
    }
    // Only a torrent enclosure gets the placeholder file row that gives it an expander.
    CFeedItemRecord* torrentRow = list.Find("http://127.0.0.1/feed", "torrent");
    EXPECT_EQ(FileNames(*torrentRow->GetChild(0)), std::vector<std::string>{FEED_ITEM_PLACEHOLDER_FILE});
    EXPECT_FALSE(torrentRow->GetChild(1)->HasChildren());
    EXPECT_EQ(list.Find("http://127.0.0.1/other", "video"), nullptr) << "rows are found by channel URL and GUID";

    // The preview line is the description's text, shown only while previews are on.
    CFeedItemRecord* plain = list.Find("http://127.0.0.1/feed", "plain");
    // The row holds its preview text from the fill on, even while previews are off. Only the title
    // cell leaves it out, so switching previews on needs no second fill.
    EXPECT_EQ(plain->GetPreview(), "About plain");
    EXPECT_EQ(plain->GetCell(FEED_ITEM_COLUMN_TITLE).preview, "");
    list.SetPreviewShown(true);
    EXPECT_EQ(plain->GetCell(FEED_ITEM_COLUMN_TITLE).preview, "About plain");

    // Marking an item read turns its row normal at the next drawing.
    plain->GetItem()->Flags |= ITEM_READ;
    // Only the item's flag changed, with no refill and no update of the row, so the cell has to
    // read the flag when it is asked for. The sort keys work differently and wait for an update.
    EXPECT_FALSE(plain->GetCell(FEED_ITEM_COLUMN_TITLE).bold);
}

// The rows a hint names are found through indexes kept with the rows: after a fill, rows leaving
// one by one (as deleted items do), another fill and a clear, each lookup gives what a walk over the
// rows gives - the first row of a channel URL and GUID (a tag lists items of several channels, so a
// GUID may come twice), and every enclosure row of a download (two items may enclose one file).
TEST(FeedItemListTest, RowLookupsFollowTheRows)
{
    Channel channel;
    FakeDownload* shared = channel.Download(DS_NONE, "shared.mp4");
    FakeDownload* own = channel.Download(DS_COMPLETE, "own.mp3", "audio/mpeg");
    FakeDownload* unused = channel.Download(DS_NONE, "unused.mp4");
    channel.Add("a", 0, {shared});
    channel.Add("twice", 0, {own});
    channel.Add("twice", 0, {shared, own});
    // The only item with the unused download is a removed one. It gives no row, so looking up GUID
    // b must give null and the download must have no enclosure rows.
    channel.Add("b", ITEM_REMOVED, {unused});
    Channel other;
    other.Add("c", 0, {other.Download(DS_NONE, "c.mp4")});

    CFeedItemList list;
    const std::string url = "http://127.0.0.1/feed";
    // The reference for Find: the first match in table order, or null. It compares the GUID alone,
    // which is enough because the fills in this test use one URL.
    auto walkFind = [&](const std::string& guid) -> CFeedItemRecord* {
        for (CReportRecord* record : list.GetTable().GetRecords())
            if (auto* row = static_cast<CFeedItemRecord*>(record); row->GetItem()->ItemGUID == guid)
                return row;
        return nullptr;
    };
    // The reference for EnclosuresOf. The vectors are compared whole, so the lookup has to return
    // the same rows in the same order: by item row, then by position within it.
    auto walkEnclosures = [&](const CDownload* download) {
        std::vector<CFeedItemEnclosureRecord*> found;
        for (CReportRecord* record : list.GetTable().GetRecords())
            for (size_t i = 0; i < record->GetChildCount(); ++i)
                if (auto* e = static_cast<CFeedItemEnclosureRecord*>(record->GetChild(i)); e->GetDownload() == download)
                    found.push_back(e);
        return found;
    };
    // A row leaves as the window takes it out: forgotten, then removed from the table.
    auto remove = [&](const std::string& guid) {
        CFeedItemRecord* row = list.Find(url, guid);
        // A failed ASSERT returns from this lambda only, not from the test, and it needs the
        // lambda to return void.
        ASSERT_NE(row, nullptr) << guid;
        list.Forget(row);
        list.GetTable().Remove(row);
    };
    // The steps run in order on one list, each starting from the rows the last one left. The fill
    // gives a, twice, twice, with the shared download in rows 1 and 3 and the own one in rows 2
    // and 3. Removing the first "twice" must move the lookup of that GUID on to row 3 and leave
    // the own download one enclosure row; removing a leaves the shared download just row 3 as
    // well.
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"filled", [&] { list.Fill(url, channel.Items(), nullptr, kNow); }},
        {"the first of two rows of one GUID gone", [&] { remove("twice"); }},
        {"a row of a shared download gone", [&] { remove("a"); }},
        {"filled with another channel", [&] { list.Fill(url, other.Items(), nullptr, kNow); }},
        {"filled again", [&] { list.Fill(url, channel.Items(), nullptr, kNow); }},
        {"cleared", [&] { list.Clear(); }},
    };
    for (const auto& [name, change] : steps) {
        change();
        SCOPED_TRACE(name);
        // The GUIDs include some with no row at a given step: c exists only while the other
        // channel is shown, and "none" never does. For those both the lookup and the walk must
        // give null, which catches an index that still points to rows of an earlier fill.
        for (const char* guid : {"a", "twice", "b", "c", "none"})
            EXPECT_EQ(list.Find(url, guid), walkFind(guid)) << guid;
        EXPECT_EQ(list.Find("http://127.0.0.1/other", "a"), nullptr);
        for (const CDownload* download : {static_cast<CDownload*>(shared), static_cast<CDownload*>(own),
                                          static_cast<CDownload*>(unused)})
            EXPECT_EQ(list.EnclosuresOf(download), walkEnclosures(download)) << download->GetURL();
    }
}

TEST(FeedItemListTest, TorrentFilesListedOnceAfterEachExpansion)
{
    Channel channel;
    FakeDownload* torrent = channel.Download(DS_COMPLETE, "show.torrent", BITTORRENT_MIME_TYPE);
    torrent->files = {"show/one.mp4", "show/two.mp4"};
    FakeDownload* video = channel.Download(DS_NONE, "a.mp4");
    channel.Add("t", 0, {torrent, video});
    CFeedItemList list;
    list.Fill("http://127.0.0.1/feed", channel.Items(), nullptr, kNow);
    // This pointer serves for the whole test, since an expansion replaces the children of the
    // enclosure row and not the row itself.
    CReportRecord* enclosure = list.Find("http://127.0.0.1/feed", "t")->GetChild(0);

    // The first pass starts from the placeholder row and the second from the two real file rows,
    // as when a user collapses and expands the row again. Both must end with the same two names.
    for (int expansion = 1; expansion <= 2; ++expansion) {
        std::vector<std::unique_ptr<CReportRecord>> files;
        ASSERT_TRUE(CFeedItemList::ExpandedFiles(*static_cast<CFeedItemEnclosureRecord*>(enclosure), files));
        // ExpandedFiles only fills the vector; changing the tree is left to the caller. Without
        // this step the first pass would end with three rows, the placeholder and two files, and
        // the second would add the files again.
        enclosure->RemoveChildren();
        for (auto& file : files)
            enclosure->AddChild(std::move(file));
        EXPECT_EQ(FileNames(*enclosure), (std::vector<std::string>{"show/one.mp4", "show/two.mp4"})) << expansion;
    }
    // The file rows of a complete torrent show no status; their item is the grandparent's.
    EXPECT_EQ(enclosure->GetChild(0)->GetCell(FEED_ITEM_COLUMN_STATUS).icon, -1);
    // The item is found by climbing two levels, from file row to enclosure row to item row, while
    // the download is that of the enclosure row in between.
    EXPECT_EQ(CFeedItemList::ItemOf(enclosure->GetChild(1))->ItemGUID, "t");
    EXPECT_EQ(CFeedItemList::RowDownload(enclosure->GetChild(1)), torrent);

    // An HTTP enclosure is not expanded; a torrent whose files cannot be read expands to nothing.
    std::vector<std::unique_ptr<CReportRecord>> none;
    EXPECT_FALSE(CFeedItemList::ExpandedFiles(
        *static_cast<CFeedItemEnclosureRecord*>(list.Find("http://127.0.0.1/feed", "t")->GetChild(1)), none));
    // The return value and the vector say different things: false means that the row is not one to
    // expand, while true with an empty vector means a torrent that has no files to list at
    // present.
    torrent->files.clear();
    EXPECT_TRUE(CFeedItemList::ExpandedFiles(*static_cast<CFeedItemEnclosureRecord*>(enclosure), none));
    EXPECT_TRUE(none.empty());
}

TEST(FeedItemListTest, StatusDecision)
{
    // Builds one enclosure's state, with an error text only for DS_ERROR. The default length of
    // 1000 allows a bar, and the case with -1 takes it away.
    auto d = [](int state, int64_t done = 0, int64_t length = 1000) {
        return SFeedItemDownload{state, done, length, state == DS_ERROR ? "Server said no." : ""};
    };
    struct Case {
        const char* what;
        std::vector<SFeedItemDownload> enclosures;
        int icon;
        bool bar;
        int64_t barDone;
        std::string caption;
    };
    // A download in progress wins over a complete one, a complete one wins over the rest, and
    // failing both the first enclosure decides. So complete plus downloading at 250 draws a bar at
    // 250, new plus complete shows the complete icon, and stopped plus queued shows stopped. An
    // unknown length loses the bar but keeps the caption, and an icon of -1 means none is drawn.
    const Case cases[] = {
        {"no enclosure", {}, STATUS_ICON_NONE, false, 0, ""},
        {"one new", {d(DS_NONE)}, STATUS_ICON_CLICK_TO_DOWNLOAD, false, 0, "Click to download"},
        {"complete before new", {d(DS_NONE), d(DS_COMPLETE)}, STATUS_ICON_COMPLETE, false, 0, ""},
        {"complete while another is missing", {d(DS_COMPLETE), d(DS_NOT_ON_DISK)}, STATUS_ICON_COMPLETE, false, 0, ""},
        {"first when none complete", {d(DS_STOPPED), d(DS_QUEUED)}, STATUS_ICON_STOPPED, false, 0,
         "Click to resume download"},
        {"downloading shows its own progress", {d(DS_COMPLETE), d(DS_DOWNLOADING, 250)}, -1, true, 250,
         "Downloading..."},
        {"downloading at zero", {d(DS_DOWNLOADING, 0)}, -1, true, 0, "Downloading..."},
        {"unknown length: no bar", {d(DS_DOWNLOADING, 10, -1)}, -1, false, 0, "Downloading..."},
        {"deleted", {d(DS_DELETED)}, STATUS_ICON_DELETED, false, 0, "Download deleted"},
        {"error text", {d(DS_ERROR)}, STATUS_ICON_ERROR, false, 0, "Server said no."},
    };
    for (const Case& c : cases) {
        const SReportCell cell = MakeFeedItemStatusCell(c.enclosures);
        EXPECT_EQ(cell.icon, c.icon) << c.what;
        EXPECT_EQ(cell.progress, c.bar) << c.what;
        // The bar's values are looked at only when the cell has a bar; cases without one expect 0
        // here.
        EXPECT_EQ(c.bar ? cell.bar.done : 0, c.barDone) << c.what;
        EXPECT_EQ(cell.caption, c.caption) << c.what;
    }
    EXPECT_EQ(MakeFeedItemStatusCell({d(DS_DOWNLOADING, 0)}).bar.PercentText(), "0.0%");

    // An item row decides from its enclosure rows' downloads as they are now.
    Channel channel;
    FakeDownload* first = channel.Download(DS_NONE, "1.mp4");
    FakeDownload* second = channel.Download(DS_NONE, "2.mp4");
    channel.Add("g", 0, {first, second});
    CFeedItemList list;
    list.Fill("http://127.0.0.1/feed", channel.Items(), nullptr, kNow);
    CFeedItemRecord* row = list.Find("http://127.0.0.1/feed", "g");
    EXPECT_EQ(CFeedItemList::RowDownload(row), first);
    // No update call follows these state changes, so both the status cell and RowDownload have to
    // look at the downloads as they stand. They also have to agree on the choice: once the second
    // download is complete, both move from the first to it.
    second->SetState(DS_COMPLETE);
    EXPECT_EQ(row->GetCell(FEED_ITEM_COLUMN_STATUS).icon, STATUS_ICON_COMPLETE);
    EXPECT_EQ(CFeedItemList::RowDownload(row), second);
    second->SetState(DS_DOWNLOADING);
    second->done = 500;
    EXPECT_TRUE(row->GetCell(FEED_ITEM_COLUMN_STATUS).progress);
    EXPECT_EQ(row->GetCell(FEED_ITEM_COLUMN_STATUS).bar.done, 500);
}

TEST(FeedItemListTest, FocusAfterDeleting)
{
    Channel channel;
    FakeDownload* video = channel.Download(DS_NONE, "a.mp4");
    for (const char* guid : {"a", "b", "c", "d", "e"})
        channel.Add(guid, 0, {video});
    CFeedItemList list;
    list.Fill("http://127.0.0.1/feed", channel.Items(), nullptr, kNow);
    // The shown order has enclosure rows between item rows (expanded items).
    std::vector<CReportRecord*> shown;
    // The result alternates item row and enclosure row, ten rows for five items, so a focus chosen
    // as simply the next row would land on an enclosure of a deleted item.
    for (CReportRecord* record : list.GetTable().GetRecords()) {
        shown.push_back(record);
        shown.push_back(record->GetChild(0));
    }
    auto item = [&](const char* guid) { return list.Find("http://127.0.0.1/feed", guid)->GetItem(); };
    struct Case {
        std::vector<const char*> deleted;
        const char* focus; // null: none
    };
    // Take b and c deleted: their rows are at 2 and 4 of the shown order, the last of them is c,
    // and the next item row after it is d at 6. The deleted rows are still in the shown order when
    // the focus is worked out, so the question has to be asked before they are taken out.
    const Case cases[] = {
        {{"b"}, "c"},
        {{"e"}, nullptr},
        {{"b", "c"}, "d"},
        {{"a", "d"}, "e"},     // the last deleted row decides
        {{"d", "a"}, "e"},     // whatever the selection order
        {{"b", "e"}, nullptr}, // nothing follows the last one
    };
    for (const Case& c : cases) {
        std::vector<CFeedItem*> deleted;
        for (const char* guid : c.deleted)
            deleted.push_back(item(guid));
        CFeedItem* focus = CFeedItemList::FocusAfterDelete(shown, deleted);
        EXPECT_EQ(focus, c.focus ? item(c.focus) : nullptr) << c.deleted.size() << " " << c.deleted.front();
    }
}

TEST(FeedItemListTest, NextAndPreviousItem)
{
    Channel channel;
    FakeDownload* fresh = channel.Download(DS_NONE, "new.mp4");
    FakeDownload* done = channel.Download(DS_COMPLETE, "done.mp4");
    // Items a and c are complete, b and e are new, and d has no enclosure at all, so it can be
    // reached only as a fallback.
    channel.Add("a", 0, {done});
    channel.Add("b", 0, {fresh});
    channel.Add("c", 0, {done});
    channel.Add("d", 0);
    channel.Add("e", 0, {fresh});
    CFeedItemList list;
    list.Fill("http://127.0.0.1/feed", channel.Items(), nullptr, kNow);
    std::vector<CReportRecord*> shown;
    for (CReportRecord* record : list.GetTable().GetRecords()) {
        shown.push_back(record);
        for (size_t i = 0; i < record->GetChildCount(); ++i)
            shown.push_back(record->GetChild(i));
    }
    auto row = [&](const char* guid) -> CReportRecord* { return list.Find("http://127.0.0.1/feed", guid); };
    // Turns a null result into a name of its own, so that the end of the list can be written in
    // the tables like any other answer.
    auto guid = [](CFeedItemRecord* r) { return r ? r->GetItem()->ItemGUID : std::string("none"); };
    struct Case {
        CReportRecord* focused;
        std::string next, previous;
    };
    // The search looks for a complete item in its direction first and takes the nearest item row
    // only if there is none. After c come d and e, neither complete, so d is next; before e the
    // row d is nearer, but c is complete and wins. With nothing focused both directions give
    // nothing.
    const Case cases[] = {
        {row("a"), "c", "none"},           // skips the new item b for the complete c
        {row("a")->GetChild(0), "c", "none"}, // from an enclosure row: its item
        {row("c"), "d", "a"},              // no complete one after c: the next item row
        {row("d"), "e", "c"},
        {row("e"), "none", "c"},
        {nullptr, "none", "none"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(guid(CFeedItemList::NextItem(shown, c.focused)), c.next);
        EXPECT_EQ(guid(CFeedItemList::PreviousItem(shown, c.focused)), c.previous);
    }
}

TEST(FeedItemListTest, AfterAnItemPlayedToItsEndTheNextIsAnotherFile)
{
    // a and b are two items of one file (two channel items with one enclosure); c is another file, d
    // a file not downloaded yet.
    Channel channel;
    FakeDownload* show = channel.Download(DS_COMPLETE, "show.mp4");
    FakeDownload* other = channel.Download(DS_COMPLETE, "other.mp4");
    FakeDownload* fresh = channel.Download(DS_NONE, "new.mp4");
    channel.Add("a", 0, {show});
    channel.Add("b", 0, {show});
    channel.Add("c", 0, {other});
    channel.Add("d", 0, {fresh});
    CFeedItemList list;
    list.Fill("http://127.0.0.1/feed", channel.Items(), nullptr, kNow);
    auto row = [&](const char* guid) -> CReportRecord* { return list.Find("http://127.0.0.1/feed", guid); };
    auto guid = [](CFeedItemRecord* r) { return r ? r->GetItem()->ItemGUID : std::string("none"); };
    // Says which rows to pass over: those whose chosen download is the file that just played. It
    // compares download objects, so two items sharing one enclosure count as one file.
    const CFeedItemList::RowTest playsShow = [&](const CFeedItemRecord& r) {
        return CFeedItemList::RowDownload(&r) == show;
    };
    // The test for rows to pass over applies to the fallback too. With a, b and d shown and
    // show.mp4 ended, b is complete but plays the same file and d is not complete; the fallback
    // must then skip b again and give d. If it did not, the same file would start over.
    struct Case {
        std::vector<CReportRecord*> shown;
        CReportRecord* focused;
        bool forward;
        bool ended; // after show.mp4 played to its end
        std::string chosen;
    } cases[] = {
        {{row("a"), row("b"), row("c")}, row("a"), true, true, "c"},   // b plays the same file: passed over
        {{row("a"), row("b"), row("d")}, row("a"), true, true, "d"},   // no complete one: the next other file
        {{row("a"), row("b")}, row("a"), true, true, "none"},          // nothing else after it: playback stops
        {{row("c"), row("a"), row("b")}, row("b"), false, true, "c"},  // backwards alike
        {{row("a"), row("b"), row("c")}, row("a"), true, false, "b"},  // the Next button: the next complete row
    };
    for (const Case& c : cases) {
        // An empty function passes over nothing, which is the case of the Next button: there b is
        // a proper answer although it plays the same file as a.
        const CFeedItemList::RowTest passOver = c.ended ? playsShow : CFeedItemList::RowTest();
        EXPECT_EQ(guid(c.forward ? CFeedItemList::NextItem(c.shown, c.focused, passOver)
                                 : CFeedItemList::PreviousItem(c.shown, c.focused, passOver)),
                  c.chosen);
    }
}

TEST(FeedItemListTest, CommandsEnabled)
{
    // The states are built by copying an earlier one and changing a field or two, so a change to
    // an early state reaches those derived from it. This one is a filled list with no row focused
    // or selected.
    SFeedItemCommandState none;
    none.hasRows = true;
    SFeedItemCommandState fresh = none;
    fresh.hasFocused = fresh.hasSelection = true;
    fresh.focusedState = DS_NONE;
    SFeedItemCommandState downloading = fresh;
    downloading.focusedState = DS_DOWNLOADING;
    SFeedItemCommandState complete = fresh;
    complete.focusedState = DS_COMPLETE;
    SFeedItemCommandState deleted = fresh;
    deleted.focusedState = DS_DELETED;
    SFeedItemCommandState offline = fresh;
    // Offline differs from fresh in this field alone, so the two columns show what a missing
    // connection turns off: both download commands, and nothing else in the table.
    offline.online = false;
    SFeedItemCommandState file = complete;
    file.focusedIsFile = true;
    SFeedItemCommandState noDownload = fresh;
    // A state of -1 stands for a focused row without a download. Commands on the item itself, such
    // as marking unread or deleting, stay enabled, while preview, download and cancel do not.
    noDownload.focusedState = -1;
    SFeedItemCommandState empty;

    struct Case {
        int id;
        // none, fresh, downloading, complete, deleted, offline, file, noDownload, empty
        std::vector<bool> enabled;
    };
    // The order here is the order of the columns in the table below, matched by index alone. A new
    // state needs a new value in each row of the table, as enabled[i] is read without a bounds
    // check.
    const std::vector<SFeedItemCommandState> states = {none,    fresh, downloading, complete, deleted,
                                                       offline, file,  noDownload,  empty};
    const Case cases[] = {
        {ID_FEED_ITEM_PREVIEW, {0, 1, 1, 1, 0, 1, 0, 0, 0}},
        {ID_FEED_ITEM_DOWNLOAD, {0, 1, 1, 0, 0, 0, 0, 0, 0}},
        {ID_FEED_ITEM_DOWNLOAD_ALL, {1, 1, 1, 1, 1, 0, 1, 1, 1}},
        {ID_FEED_ITEM_MARK_ALL_READ, {1, 1, 1, 1, 1, 1, 1, 1, 0}},
        {ID_FEED_ITEM_MARK_UNREAD, {0, 1, 1, 1, 1, 1, 1, 1, 0}},
        {ID_FEED_ITEM_DELETE, {0, 1, 1, 1, 1, 1, 1, 1, 0}},
        {ID_FEED_ITEM_CANCEL, {0, 0, 1, 1, 0, 0, 1, 0, 0}},
        {ID_FEED_ITEM_CANCEL_ALL, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {ID_FEED_ITEM_TAG_THIS, {0, 1, 1, 1, 1, 1, 1, 1, 0}},
        {ID_FEED_ITEM_BLOG_THIS, {0, 1, 1, 1, 1, 1, 1, 1, 0}},
        {ID_FEED_ITEM_SYNCHRONIZE, {0, 1, 1, 1, 1, 1, 1, 1, 0}}, // rows are selected
    };
    for (const Case& c : cases)
        for (size_t i = 0; i < states.size(); ++i)
            EXPECT_EQ(CFeedItemList::IsCommandEnabled(c.id, states[i]), c.enabled[i]) << c.id << " state " << i;
}

TEST(FeedItemListTest, PreviewText)
{
    struct Case {
        std::string html, text;
    };
    // Runs of white space shrink to one space and block elements part lines, with no break left at
    // the end: two paragraphs give one newline between them. Inline tags vanish without a trace,
    // entities are decoded, script and style lose their contents too, and UTF-8 bytes pass
    // unchanged.
    const Case cases[] = {
        {"Plain   text\n here", "Plain text here"},
        {"<p>One</p><p>Two &amp; <i>three</i></p>", "One\nTwo & three"},
        {"a<br>b<ul><li>c</li><li>d</li></ul>", "a\nb\nc\nd"},
        {"<script>alert(1)</script><style>p{}</style>Kept", "Kept"},
        {"<p>Unclosed <b>bold", "Unclosed bold"},
        {"Caf\xC3\xA9 <b>cr\xC3\xA8me</b>", "Caf\xC3\xA9 cr\xC3\xA8me"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTMLToText(c.html), c.text) << c.html;
    // Two limits cut a preview, each marked by three dots: a fourth line is dropped, and a text of
    // 250 characters keeps its first 200, which makes 203 with the dots.
    EXPECT_EQ(MakeFeedItemPreview("1\n2\n3\n4"), "1\n2\n3...");
    EXPECT_EQ(MakeFeedItemPreview(std::string(250, 'x')), std::string(200, 'x') + "...");
}

// The preview line of an item with a library file: the file's description beside its stored
// thumbnail, while previews are shown; items without a file, or whose file has no thumbnail, show
// the text alone.
TEST(FeedItemListTest, PreviewShowsTheLibraryFilesThumbnail)
{
    Channel channel;
    FakeDownload* clip = channel.Download(DS_COMPLETE, "clip.mp4");
    FakeDownload* tone = channel.Download(DS_COMPLETE, "tone.mp3", "audio/mpeg");
    // The caller owns the library item; the enclosures below get a bare pointer to it, so it has
    // to stay alive as long as the list is used.
    auto libraryItem = [&](CDownload* download, const std::string& file, const std::string& description) {
        return std::make_unique<CLibraryItem>(download, "/media/" + file, DEFAULT_LIBRARY_NAME, "http://127.0.0.1/feed",
                                              file, "", "Feed", "Title", description, "", "", "", kNow);
    };
    auto withPicture = libraryItem(clip, "clip.mp4", "<p>The <i>clip</i></p>");
    CThumbnail picture(80, 60);
    // One byte is set so that the picture differs from a blank one of the same size, and the
    // comparison of pixels at the end cannot pass on an empty image.
    picture.GetBits()[0] = 0x7f;
    const std::vector<uint8_t> stored = picture.ToBitmapImage();
    withPicture->SetThumbnail(stored.data(), stored.size());
    auto withoutPicture = libraryItem(tone, "tone.mp3", "The tone");

    // Added without enclosures, because Add would attach one with no library item. The item's own
    // description reads "About video", so the expected "The clip" shows that the library file's
    // description takes its place.
    CFeedItem* video = channel.Add("video", 0);
    video->AddEnclosure(std::make_unique<CFeedItemEnclosure>(clip, std::vector<CLibraryItem*>{withPicture.get()}));
    CFeedItem* audio = channel.Add("audio", 0);
    audio->AddEnclosure(std::make_unique<CFeedItemEnclosure>(tone, std::vector<CLibraryItem*>{withoutPicture.get()}));
    channel.Add("plain", 0);

    CFeedItemList list;
    list.Fill("http://127.0.0.1/feed", channel.Items(), HTMLToText, kNow);
    EXPECT_EQ(list.Find("http://127.0.0.1/feed", "video")->GetCell(FEED_ITEM_COLUMN_TITLE).thumbnail, nullptr)
        << "no picture while previews are off";
    EXPECT_FALSE(list.AnyRowShowsPreview()) << "rows of one height while previews are off";
    list.SetPreviewShown(true);
    EXPECT_TRUE(list.AnyRowShowsPreview());
    Channel bare;
    // Built directly, since Add gives its items a description and this one must have none. With
    // previews on and nothing to show, the list still has to report that no row shows a preview.
    bare.items.push_back(std::make_unique<CFeedItem>("http://127.0.0.1/bare", "Bare", "b", "", "Bare", "", "", "",
                                                     kNow, 0u));
    CFeedItemList bareList;
    bareList.SetPreviewShown(true);
    bareList.Fill("http://127.0.0.1/bare", bare.Items(), HTMLToText, kNow);
    EXPECT_FALSE(bareList.AnyRowShowsPreview()) << "no row with a description or a picture";
    struct Case {
        const char* guid;
        const char* preview;
        bool thumbnail;
    };
    for (const Case& c : {Case{"video", "The clip", true}, Case{"audio", "The tone", false},
                          Case{"plain", "About plain", false}}) {
        const SReportCell cell = list.Find("http://127.0.0.1/feed", c.guid)->GetCell(FEED_ITEM_COLUMN_TITLE);
        EXPECT_EQ(cell.preview, c.preview) << c.guid;
        ASSERT_EQ(cell.thumbnail != nullptr, c.thumbnail) << c.guid;
        if (cell.thumbnail) {
            EXPECT_EQ(cell.thumbnail->GetWidth(), 80);
            EXPECT_EQ(cell.thumbnail->GetHeight(), 60);
            // The picture went in as a bitmap image and comes back through Decode, so equality
            // here covers the whole way from storing to drawing.
            EXPECT_TRUE(cell.thumbnail->Decode() == picture) << "the stored pixels";
        }
    }
}

// Transfers change state on their workers while the window sorts the list by status: the rows keep
// the order their last update gave them (an order that moved while the control sorted would be no
// order at all), and move once the window hands them their download again.
TEST(FeedItemListTest, RowsSortByStatusAsTheirLastUpdateLeftThem)
{
    Channel channel;
    FakeDownload* a = channel.Download(DS_QUEUED, "a.mp3", "audio/mpeg");
    FakeDownload* b = channel.Download(DS_DOWNLOADING, "b.mp3", "audio/mpeg");
    channel.Add("a", 0, {a});
    channel.Add("b", 0, {b});
    CFeedItemList list;
    list.Fill("http://127.0.0.1/feed", channel.Items(), HTMLToText, kNow);
    list.GetTable().SetSortOrder({{FEED_ITEM_COLUMN_STATUS, true}});
    CFeedItemRecord* rowA = list.Find("http://127.0.0.1/feed", "a");
    CFeedItemRecord* rowB = list.Find("http://127.0.0.1/feed", "b");
    auto* enclosureA = static_cast<CFeedItemEnclosureRecord*>(rowA->GetChild(0));
    auto* enclosureB = static_cast<CFeedItemEnclosureRecord*>(rowB->GetChild(0));
    // The table order is a, b while the sorted order below is b, a, so the expectation cannot be
    // met by a Sorted() that leaves the rows as they are.
    ASSERT_EQ(Guids(list), (std::vector<std::string>{"a", "b"}));
    auto sorted = [&] {
        std::vector<std::string> guids;
        for (CReportRecord* record : list.GetTable().Sorted())
            guids.push_back(static_cast<CFeedItemRecord*>(record)->GetItem()->ItemGUID);
        return guids;
    };
    EXPECT_EQ(sorted(), (std::vector<std::string>{"b", "a"}));
    EXPECT_GT(enclosureA->Compare(*enclosureB, FEED_ITEM_COLUMN_STATUS), 0);

    // The download changes but no row is told. The order has to stay b, a, and the enclosure rows
    // still compare equal in size, at 1000 each, although the download now says 5000.
    b->SetState(DS_COMPLETE);
    b->length = 5000;
    EXPECT_EQ(sorted(), (std::vector<std::string>{"b", "a"})) << "as the rows were last updated";
    EXPECT_GT(enclosureA->Compare(*enclosureB, FEED_ITEM_COLUMN_STATUS), 0);
    EXPECT_EQ(enclosureA->Compare(*enclosureB, FEED_ITEM_COLUMN_SIZE), 0);

    // The window handles b's event.
    enclosureB->UpdateDownload();
    // The item row and its enclosure row each keep their own sort values, so both are updated.
    // After that b is complete and sorts behind the queued a, and its size of 5000 is above a's
    // 1000.
    rowB->UpdateDownload(b);
    EXPECT_EQ(sorted(), (std::vector<std::string>{"a", "b"}));
    EXPECT_LT(enclosureA->Compare(*enclosureB, FEED_ITEM_COLUMN_STATUS), 0);
    EXPECT_LT(enclosureA->Compare(*enclosureB, FEED_ITEM_COLUMN_SIZE), 0);
}
