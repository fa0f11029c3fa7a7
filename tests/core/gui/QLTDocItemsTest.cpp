// The document's item operations in the running program, over its real database and a loopback
// server: listing a channel (its own items and enclosures only, without asking the network), choosing
// an item (plays, downloads and marks read, or asks first), and deleting items (hints once).
#include <algorithm>
#include <deque>

#include <gtest/gtest.h>

#include "channels/Feed.h"
#include "channels/FeedManager.h"
#include "core/MessageBox.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/ResourceStrings.h"
#include "support/GuiPump.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "support/SqlExec.h"
#include "support/TestEnvironment.h"
#include "support/TestMedia.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"

using namespace quillet::test;

namespace {

// Stands in for the user before message boxes: records each text and gives the next scripted answer.
class MessageBoxStandIn : public IMainWindowSink {
public:
    explicit MessageBoxStandIn(std::shared_ptr<IMainWindowSink> inner) : m_inner(std::move(inner)) {}
    bool Post(unsigned message, WPARAM wParam, LPARAM lParam) override { return m_inner->Post(message, wParam, lParam); }
    // Other messages go on to the real sink. A box is recorded and answered at once, so no window
    // waits for a user. With no scripted answer left it gets IDCANCEL, so an unexpected question
    // is not agreed to by accident.
    LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_QLT_MESSAGE_BOX)
            return m_inner->Send(message, wParam, lParam);
        texts.push_back(reinterpret_cast<const MessageBoxRequest*>(lParam)->text);
        int answer = answers.empty() ? IDCANCEL : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return answer;
    }

    std::shared_ptr<IMainWindowSink> m_inner;
    // Answers are used from the front, one per box. A test sets them just before the call that
    // should ask.
    std::deque<int> answers;
    std::vector<std::string> texts;
};

class QLTDocItemsTest : public ::testing::Test {
protected:
    // The recorder view is added between Start and Finish, so it is in place when start-up
    // completes. Its hints therefore include those of start-up, which is why tests clear them
    // before the step they check.
    void SetUp() override
    {
        ASSERT_TRUE(m_program.Start());
        m_view = m_program.AddRecorderView();
        ASSERT_TRUE(m_view);
        ASSERT_TRUE(m_program.Finish());
        m_boxes = std::make_shared<MessageBoxStandIn>(GetMainWindowSink());
        SetMainWindowSink(m_boxes);
    }
    void TearDown() override
    {
        Doc().CancelAllDownloads();
        if (GetMainWindowSink() == m_boxes)
            SetMainWindowSink(m_boxes->m_inner);
        m_program.Stop();
    }

    CQLTDoc& Doc() { return *m_program.Doc(); }
    IBPP::Database Db() { return GetThreadDatabase(); }
    // Reduces the recorded hints to their numbers, in the order they arrived, so a test can
    // compare a whole sequence.
    std::vector<unsigned> Hints() const
    {
        std::vector<unsigned> hints;
        for (const auto& h : m_view->hints)
            hints.push_back(h.number);
        return hints;
    }
    size_t HintCount(unsigned number) const
    {
        const std::vector<unsigned> hints = Hints();
        return static_cast<size_t>(std::count(hints.begin(), hints.end(), number));
    }
    // The feed URL also serves as the link. The channel is stored as subscribed, without any
    // items.
    void AddChannel(const std::string& feed, const std::string& title)
    {
        ExecSql(Db(), "INSERT INTO Feed (FeedURL, FeedLink, Title, Flags) VALUES(?, ?, ?, ?)", feed, feed, title,
                static_cast<int32_t>(FEED_SUBSCRIBED));
    }
    // An item row with its enclosures (stored without a content type when `type` is empty).
    void AddItem(const std::string& feed, const std::string& guid, int32_t flags,
                 const std::vector<std::string>& enclosures, const std::string& type = "")
    {
        // The publication date is the same for every item added here, so tests must not rely on an
        // order by date.
        ExecSql(Db(), "INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, Flags, PubDate) "
                      "VALUES(?, ?, ?, 'l', ?, ?, '2026-01-02 00:00:00')",
                MakeItemID(feed, guid), feed, guid, "Item " + guid, flags);
        // The two statements differ in the ContentType column: with an empty type it is left out,
        // so the row has no type at all instead of an empty text.
        for (const std::string& url : enclosures) {
            if (type.empty())
                ExecSql(Db(), "INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL) VALUES(?, ?, ?, ?)",
                        MakeEnclosureID(guid, url), feed, guid, url);
            else
                ExecSql(Db(), "INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType) "
                              "VALUES(?, ?, ?, ?, ?)",
                        MakeEnclosureID(guid, url), feed, guid, url, type);
        }
    }
    // Reads the flags from the database, not from a listed item, so the checks see what was really
    // stored. The key is made from feed and GUID together, since channels may share GUIDs.
    int32_t ItemFlags(const std::string& feed, const std::string& guid)
    {
        return QueryValue<int32_t>(Db(), "SELECT Flags FROM Item WHERE ItemID = ?", -1, MakeItemID(feed, guid));
    }
    // Looks only in the selected channel, so SelectFeed has to come first. Returns null when no
    // channel is selected or the item is not listed. The pointer still belongs to the channel's
    // list and must not be kept after another channel is selected.
    CFeedItem* Listed(const std::string& guid)
    {
        CFeed* feed = Doc().GetSelectedFeed();
        if (!feed)
            return nullptr;
        for (const auto& item : feed->Items)
            if (item->ItemGUID == guid)
                return item.get();
        return nullptr;
    }

    RunningProgram m_program;
    HintRecorderView* m_view = nullptr;
    std::shared_ptr<MessageBoxStandIn> m_boxes;
    HttpTestServer m_server;
};

// Two channels use the same simple GUIDs: each lists its own items with its own enclosures. Listing
// asks the network nothing; the type of a new download is learnt when it starts.
TEST_F(QLTDocItemsTest, AChannelListsItsOwnItemsAndEnclosuresWithoutAskingTheNetwork)
{
    // This is the one address with a reply set up. Its URL has no file extension, so the type
    // cannot be read off the name and has to come from the server.
    m_server.Serve("/a/one", {.body = std::string(3000, 'a'), .contentType = "video/mp4"});
    const std::string a = m_server.Url("/feed-a"), b = m_server.Url("/feed-b");
    const std::string a1 = m_server.Url("/a/one"), a3 = m_server.Url("/a/3.mp3"), b1 = m_server.Url("/b/1.mp4");
    AddChannel(a, "Channel A");
    AddChannel(b, "Channel B");
    // GUIDs "1" and "3" exist in both channels with different enclosures, so a lookup by GUID
    // alone would mix them. Item "1" of channel A is stored without a content type, which is the
    // case where listing might be tempted to ask the server.
    AddItem(a, "1", 0, {a1});
    AddItem(a, "2", ITEM_REMOVED, {m_server.Url("/a/2.mp4")});
    AddItem(a, "3", ITEM_READ, {a3, m_server.Url("/a/3b.mp3")}, "audio/mpeg");
    AddItem(a, "4", 0, {});
    AddItem(b, "1", 0, {b1}, "video/mp4");
    AddItem(b, "3", 0, {m_server.Url("/b/3.mp4")}, "video/mp4");

    // Drops the start-up hints, so that the full sequence compared below comes from this one
    // selection.
    m_view->hints.clear();
    Doc().SelectFeed(nullptr, a);
    ASSERT_NE(Doc().GetSelectedFeed(), nullptr);
    EXPECT_EQ(Doc().GetSelectedFeed()->Title, "Channel A");
    std::vector<std::string> guids;
    for (const auto& item : Doc().GetSelectedFeed()->Items)
        guids.push_back(item->ItemGUID);
    // The order of the items is not under test here, only which ones are listed, so they are
    // sorted before comparing.
    std::sort(guids.begin(), guids.end());
    EXPECT_EQ(guids, (std::vector<std::string>{"1", "3", "4"})) << "the removed item is not listed";
    // Works on whichever channel is selected at the time of the call, and the GUID must be listed
    // there. An enclosure without a download gives an empty string, which then fails the
    // comparison.
    auto enclosureURLs = [&](const std::string& guid) {
        std::vector<std::string> urls;
        for (const auto& enclosure : Listed(guid)->Enclosures)
            urls.push_back(enclosure->EnclosureDownload ? enclosure->EnclosureDownload->GetURL() : "");
        return urls; // in the order they were stored
    };
    EXPECT_EQ(enclosureURLs("1"), std::vector<std::string>{a1}) << "not channel B's enclosure of GUID 1";
    EXPECT_EQ(enclosureURLs("3"), (std::vector<std::string>{a3, m_server.Url("/a/3b.mp3")}));
    EXPECT_TRUE(enclosureURLs("4").empty());
    // The whole sequence is compared, so an extra hint or a changed order fails as well.
    EXPECT_EQ(Hints(), (std::vector<unsigned>{HINT_FEED_ITEMS_RELEASING, HINT_SELECT_ITEM, HINT_SELECT_CHANNEL}));
    // The enclosure without a type is listed by now, so a request made to learn its type would
    // have been counted here.
    EXPECT_EQ(m_server.Requests().size(), 0u) << "listing never waits on the network";

    Doc().SelectFeed(nullptr, b);
    // The same GUID now gives channel B's enclosure, since the helper reads the newly selected
    // channel.
    EXPECT_EQ(enclosureURLs("1"), std::vector<std::string>{b1});

    // Started, the download asks for its type first.
    CDownload* download = Doc().GetDownload(a1);
    ASSERT_NE(download, nullptr);
    // Still empty after both channels were listed: nothing has filled in the type yet.
    EXPECT_EQ(download->GetContentType(), "");
    Doc().StartDownload(download);
    ASSERT_TRUE(PumpUntil([&] { return download->GetStateValue() == DS_COMPLETE; }));
    EXPECT_EQ(download->GetContentType(), "video/mp4");
    // Two is a lower limit, so further requests for the same file do not fail the test.
    EXPECT_GE(m_server.Hits("/a/one"), 2) << "the probe, then the transfer";
}

// Choosing items of a refreshed channel: a complete one plays, a new one downloads, one without any
// known media file asks first; each chosen one is marked read, and a declined one stays unread.
TEST_F(QLTDocItemsTest, ChoosingAnItemPlaysDownloadsOrAsksFirst)
{
    const std::string feed = m_server.Url("/feed.xml");
    // A real clip: choosing the complete item plays it.
    TempDir media;
    // Made-up bytes would do for a download, but this item is played, so the file must be one the
    // player can open.
    ASSERT_TRUE(MakeTestVideo((media / "done.mp4").string(), 1));
    m_server.Serve("/m/done.mp4", {.body = ReadFile(media / "done.mp4"), .contentType = "video/mp4"});
    // The reply is held back for 200 ms, which gives the checks right after choosing the item a
    // download still on its way.
    m_server.Serve("/m/new.mp4", {.body = std::string(4000, 'n'), .contentType = "video/mp4", .delayMs = 200});
    m_server.Serve("/m/odd.bin", {.body = "x", .contentType = "application/octet-stream"});
    // Each name serves as title, GUID and last part of the enclosure URL, so Listed("done.mp4")
    // and the server path "/m/done.mp4" mean the same item. The file odd.bin is declared with a
    // general binary type, both here and by the server, so nothing marks it as media.
    std::string rss = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Shows</title><link>http://l/</link>";
    for (const char* name : {"done.mp4", "new.mp4", "odd.bin"})
        rss += std::string("<item><title>") + name + "</title><guid>" + name + "</guid><enclosure url=\"" +
               m_server.Url(std::string("/m/") + name) + "\" length=\"4000\" type=\"" +
               (std::string(name) == "odd.bin" ? "application/octet-stream" : "video/mp4") + "\"/></item>";
    rss += "</channel></rss>";
    m_server.Serve("/feed.xml", {.body = rss, .contentType = "text/xml"});
    AddChannel(feed, "Shows");
    Doc().RefreshFeed(feed, 1);
    std::vector<CLibraryItem*> files;
    // The refresh runs in the background, so the test waits until all three item rows exist and
    // new.mp4 has its library entry. The condition runs many times, hence the clearing of files at
    // its start.
    ASSERT_TRUE(PumpUntil([&] {
        files.clear();
        return Doc().GetFeedItemLibraryItems(feed, "new.mp4", files) && !files.empty() &&
               QueryValue<int32_t>(Db(), "SELECT COUNT(*) FROM Item WHERE FeedURL = ?", 0, feed) == 3;
    }));
    // Only this file is fetched ahead of time. That makes it the complete item, while the other
    // two are left for the choices below.
    CDownload* done = Doc().GetDownload(m_server.Url("/m/done.mp4"));
    Doc().StartDownload(done);
    ASSERT_TRUE(PumpUntil([&] { return done->GetStateValue() == DS_COMPLETE; }));

    // The channel is selected after the refresh, so its list is built from the stored items.
    Doc().SelectFeed(nullptr, feed);
    ASSERT_NE(Listed("done.mp4"), nullptr);
    ASSERT_EQ(ItemFlags(feed, "odd.bin") & ITEM_READ, 0) << "unread before";
    m_view->hints.clear();
    // The item is complete, so choosing it must lead to a play hint, the read mark and the
    // selection, without a question.
    EXPECT_TRUE(Doc().SelectFeedItem(Listed("done.mp4")));
    EXPECT_EQ(HintCount(HINT_PLAY_LIBRARY_ITEM), 1u) << "a complete item plays";
    EXPECT_EQ(HintCount(HINT_MEDIA_PLAYABLE), 1u);
    EXPECT_EQ(ItemFlags(feed, "done.mp4") & ITEM_READ, ITEM_READ);
    EXPECT_EQ(Doc().GetSelectedItem(), Listed("done.mp4"));
    EXPECT_TRUE(m_boxes->texts.empty());

    m_view->hints.clear();
    // Fetched before the choice, so the state checked afterwards belongs to this same download.
    // Using at(0) makes a missing enclosure throw instead of reading past the end.
    CDownload* fresh = Listed("new.mp4")->Enclosures.at(0)->EnclosureDownload;
    EXPECT_TRUE(Doc().SelectFeedItem(Listed("new.mp4")));
    // The checks rely on the order of the state values: anything above DS_NOT_ON_DISK counts as
    // started, anything up to it as not started.
    EXPECT_GT(fresh->GetStateValue(), DS_NOT_ON_DISK) << "its download started";
    EXPECT_EQ(HintCount(HINT_PLAY_LIBRARY_ITEM), 0u);
    EXPECT_EQ(ItemFlags(feed, "new.mp4") & ITEM_READ, ITEM_READ);
    EXPECT_TRUE(m_boxes->texts.empty());

    // First the user declines. SelectFeedItem must then return false and leave both the read flag
    // and the download as they were.
    m_boxes->answers = {IDNO};
    CDownload* odd = Listed("odd.bin")->Enclosures.at(0)->EnclosureDownload;
    EXPECT_FALSE(Doc().SelectFeedItem(Listed("odd.bin")));
    // The texts are not cleared during this test, so this also shows that the two earlier choices
    // asked nothing.
    EXPECT_EQ(m_boxes->texts, std::vector<std::string>{LoadResourceString(IDS_UNKNOWN_MEDIA_TYPE)});
    EXPECT_EQ(ItemFlags(feed, "odd.bin") & ITEM_READ, 0) << "declined: not marked read";
    EXPECT_LE(odd->GetStateValue(), DS_NOT_ON_DISK) << "declined: not started";

    // The same item is chosen again, now with a yes. Since the first attempt changed nothing, the
    // read flag and the started download can only come from this one.
    m_boxes->answers = {IDYES};
    m_view->hints.clear();
    EXPECT_TRUE(Doc().SelectFeedItem(Listed("odd.bin")));
    EXPECT_GT(odd->GetStateValue(), DS_NOT_ON_DISK);
    EXPECT_EQ(HintCount(HINT_MEDIA_NOT_PLAYABLE), 1u);
    EXPECT_EQ(ItemFlags(feed, "odd.bin") & ITEM_READ, ITEM_READ);
    // Both transfers are allowed to finish, so the test does not end with downloads still running.
    ASSERT_TRUE(PumpUntil([&] { return fresh->GetStateValue() == DS_COMPLETE && odd->GetStateValue() == DS_COMPLETE; }));
}

// Deleting three items of two channels: marked removed, one deletion hint, one count hint per channel.
TEST_F(QLTDocItemsTest, DeletingItemsHintsOnce)
{
    // Nothing is served at these URLs; they only act as keys for the rows of the two channels.
    const std::string a = "http://127.0.0.1:9/a", b = "http://127.0.0.1:9/b";
    AddChannel(a, "A");
    AddChannel(b, "B");
    AddItem(a, "1", 0, {});
    AddItem(a, "2", 0, {});
    AddItem(b, "1", 0, {});
    // The items are built by hand from feed and GUID, and no channel is selected, so the deletion
    // has to work from these two values alone.
    CFeedItem a1(a, "1"), a2(a, "2"), b1(b, "1");
    m_view->hints.clear();
    // The items of channel A are deliberately split by the one of B. A count hint at each change
    // of channel would give three (A, B, A); one per channel gives the expected two.
    Doc().DeleteFeedItems({&a1, &b1, &a2});
    EXPECT_EQ(HintCount(HINT_ITEMS_DELETED), 1u);
    EXPECT_EQ(HintCount(HINT_FEED_COUNTS), 2u);
    // Every row is checked, including GUID "1" in both channels, as each must be marked under its
    // own feed.
    for (const auto& [feed, guid] : std::vector<std::pair<std::string, std::string>>{{a, "1"}, {a, "2"}, {b, "1"}})
        EXPECT_EQ(ItemFlags(feed, guid) & ITEM_REMOVED, ITEM_REMOVED) << feed << " " << guid;
    EXPECT_TRUE(m_boxes->texts.empty()) << "no media files: nothing to ask";
}

} // namespace
