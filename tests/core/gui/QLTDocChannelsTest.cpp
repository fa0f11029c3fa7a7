// The document's channel operations inside a started program: the mode of a single refresh, nothing
// refreshed offline, a removed channel that stays removed, the viewed stamp, and the hints of the
// operations that carry them.
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "channels/Feed.h"
#include "channels/FeedManager.h"
#include "channels/FeedUpdateInfo.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/ErrorReport.h"
#include "core/QLTSettings.h"
#include "core/Sha1Digest.h"
#include "platform/OnlineState.h"
#include "services/QLTWebService.h"
#include "transfers/Download.h"
#include "support/HttpTestServer.h"
#include "support/SqlExec.h"
#include "support/RunningProgram.h"
#include "support/ScopedProfile.h"
#include "ui/gui/frame/MainFrame.h"

using namespace quillet::test;

namespace {

// Passes every message on and notes the channel loads queued (URL and load mode), in order.
class QueuedLoadRecorder : public IMainWindowSink {
public:
    explicit QueuedLoadRecorder(std::shared_ptr<IMainWindowSink> inner) : m_inner(std::move(inner)) {}
    bool Post(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_QLT_TASK_EVENT && wParam == NOTIFY_DOWNLOAD_QUEUED && lParam) {
            std::lock_guard lock(m_lock);
            queuedDownloads.insert(reinterpret_cast<CDownload*>(lParam)->GetURL());
        }
        return m_inner->Post(message, wParam, lParam);
    }
    LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_QLT_TASK_EVENT && wParam == NOTIFY_FEED_LOAD_QUEUED && lParam) {
            auto* info = reinterpret_cast<CFeedUpdateInfo*>(lParam);
            std::lock_guard lock(m_lock);
            queued.emplace_back(info->GetFeedURL(), info->LoadMode);
        }
        return m_inner->Send(message, wParam, lParam);
    }
    std::vector<std::pair<std::string, int>> Take()
    {
        std::lock_guard lock(m_lock);
        return std::exchange(queued, {});
    }

    std::shared_ptr<IMainWindowSink> m_inner;
    std::mutex m_lock;
    std::vector<std::pair<std::string, int>> queued;
    std::multiset<std::string> queuedDownloads; // the URLs of the downloads queued
};

class QLTDocChannelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(program.Start());
        view = program.AddRecorderView();
        ASSERT_TRUE(program.Finish());
        doc = program.Doc();
        recorder = std::make_shared<QueuedLoadRecorder>(GetMainWindowSink());
        SetMainWindowSink(recorder);
    }
    void TearDown() override
    {
        COnlineState::SetOverride(std::nullopt);
        if (recorder)
            SetMainWindowSink(recorder->m_inner);
        program.Stop();
    }

    template <class... Args>
    void Exec(const std::string& sql, const Args&... args)
    {
        ExecSql(GetThreadDatabase(), sql, args...);
    }
    // A channel row of a URL where nothing answers: its loads fail at once.
    std::string AddFeed(const std::string& name, uint32_t flags)
    {
        std::string url = "http://127.0.0.1:" + std::to_string(HttpTestServer::DeadPort()) + "/" + name;
        Exec("INSERT INTO Feed (FeedURL, FeedLink, Title, Flags) VALUES (?, ?, ?, ?)", url, std::string("http://example.org/"), name,
             static_cast<int32_t>(flags));
        return url;
    }
    // The channel whose items a list shows: the web search's own result channel, or a subscribed one.
    std::string AddListedChannel(const std::string& name, const std::string& listURL, bool storedUnderList)
    {
        if (!storedUnderList)
            return AddFeed("own-" + name, FEED_SUBSCRIBED);
        Exec("INSERT INTO Feed (FeedURL, FeedLink, Title, Flags) VALUES (?, ?, ?, ?)", listURL, listURL, name,
             int32_t(FEED_SEARCH));
        return listURL;
    }
    // The stored flags and last-viewed time of a channel.
    std::pair<uint32_t, int64_t> Stored(const std::string& url)
    {
        IBPP::Database db = GetThreadDatabase();
        IBPP::Transaction tr = NewReadTransaction(db);
        tr->Start();
        IBPP::Statement st = NewStatement(db, tr);
        st->Prepare("SELECT Flags, LastViewedTime FROM Feed WHERE FeedURL = ?");
        st->Set(1, url);
        st->Execute();
        int32_t flags = 0;
        CTime viewed;
        if (st->Fetch()) {
            st->Get(1, flags);
            st->Get(2, viewed);
        }
        tr->Commit();
        return {static_cast<uint32_t>(flags), viewed.GetTime()};
    }
    // Pumps the window's events until every channel load queued so far has ended (a channel has one
    // load at a time: a refresh while its load runs joins that load).
    bool LoadsEnded()
    {
        return PumpUntil([&] { return program.Frame()->GetRefreshCount() == 0; });
    }
    std::vector<unsigned> Hints()
    {
        std::vector<unsigned> hints;
        for (const auto& h : view->hints)
            hints.push_back(h.number);
        return hints;
    }

    ScopedProfile profile; // channels, downloads and settings of earlier tests stay with them
    RunningProgram program;
    HintRecorderView* view = nullptr;
    CQLTDoc* doc = nullptr;
    std::shared_ptr<QueuedLoadRecorder> recorder;
};

TEST_F(QLTDocChannelsTest, SingleRefreshTakesModeThreeForAChannelThatDownloadsItsMediaAndNothingOffline)
{
    const std::string own = AddFeed("own", FEED_SUBSCRIBED | FEED_AUTO_DOWNLOAD);
    const std::string plain = AddFeed("plain", FEED_SUBSCRIBED);
    recorder->Take();

    doc->RefreshFeed(own, 1);
    doc->RefreshFeed(plain, 1);
    ASSERT_TRUE(LoadsEnded());
    doc->RefreshFeed(plain, 2);
    EXPECT_EQ(recorder->Take(), (std::vector<std::pair<std::string, int>>{{own, 3}, {plain, 1}, {plain, 2}}));
    ASSERT_TRUE(LoadsEnded());

    COnlineState::SetOverride(false);
    doc->RefreshFeed(plain, 1);
    doc->RefreshAllFeeds(1);
    doc->RefreshDueFeeds();
    doc->RefreshTag(plain + "/tags/x");
    CSearchFeed search("x");
    doc->RefreshSearch(&search);
    EXPECT_TRUE(recorder->Take().empty()) << "offline nothing is queued";

    COnlineState::SetOverride(true);
    doc->RefreshAllFeeds(0);
    auto all = recorder->Take();
    EXPECT_EQ(all.size(), 2u) << "both subscribed channels";
}

TEST_F(QLTDocChannelsTest, RefreshCommandsOfTheMenuQueueEveryChannelInTheirDownloadMode)
{
    COnlineState::SetOverride(true);
    const std::string url = AddFeed("plain", FEED_SUBSCRIBED);
    CQLTSettings& settings = GetQLTApp()->GetSettings();
    struct Case {
        int command;
        int strategy; // the setting DownloadStrategy; -1: not set (the first case)
        int mode;
    } cases[] = {
        {ID_REFRESH_CHANNELS, -1, 1},
        {ID_REFRESH_CHANNELS, 2, 2},
        {ID_REFRESH_CHANNELS, 3, 3}, // like Download All Channel Media
        {ID_DOWNLOAD_ALL, 0, 3},
    };
    for (const Case& c : cases) {
        if (c.strategy >= 0)
            settings.SetInt("DownloadStrategy", c.strategy);
        ASSERT_TRUE(LoadsEnded());
        recorder->Take();
        wxCommandEvent command(wxEVT_MENU, c.command);
        program.Frame()->ProcessWindowEvent(command);
        EXPECT_EQ(recorder->Take(), (std::vector<std::pair<std::string, int>>{{url, c.mode}}))
            << c.command << " " << c.strategy;
    }
}

TEST_F(QLTDocChannelsTest, RemovedChannelStaysRemovedAndViewedStampsTheTime)
{
    COnlineState::SetOverride(true);
    const std::string gone = AddFeed("gone", FEED_SUBSCRIBED);
    const std::string kept = AddFeed("kept", FEED_SUBSCRIBED);
    ASSERT_NE(doc->GetFeed(gone, true), nullptr);
    ASSERT_NE(doc->GetFeed(kept, true), nullptr);

    doc->RemoveFeed(gone);
    EXPECT_EQ(Stored(gone).first & (FEED_REMOVED | FEED_SUBSCRIBED), FEED_REMOVED);
    EXPECT_EQ(doc->GetFeedFlags(gone) & (FEED_REMOVED | FEED_SUBSCRIBED), FEED_REMOVED);
    // Later flag changes keep it removed, and refresh-all leaves it out.
    doc->SetFeedViewed(gone, FEED_NOTIFY_NEW_ITEMS, true);
    EXPECT_EQ(Stored(gone).first & (FEED_REMOVED | FEED_SUBSCRIBED), FEED_REMOVED);
    recorder->Take();
    doc->RefreshAllFeeds(1);
    for (const auto& [url, mode] : recorder->Take())
        EXPECT_NE(url, gone);

    // Setting the viewed bit stamps the channel's last-viewed time; other bits leave it.
    EXPECT_EQ(Stored(kept).second, 0);
    doc->SetFeedViewed(kept, FEED_NOTIFY_NEW_ITEMS, true);
    EXPECT_EQ(Stored(kept).second, 0);
    const int64_t before = CTime::GetCurrentTime().GetTime();
    doc->SetFeedViewed(kept, FEED_VIEWED, true);
    EXPECT_GE(Stored(kept).second, before);
    EXPECT_TRUE(Stored(kept).first & FEED_VIEWED);
}

TEST_F(QLTDocChannelsTest, ItemFlagsAndSearchRemovalTellTheViews)
{
    const std::string url = AddFeed("items", FEED_SUBSCRIBED);
    Exec("INSERT INTO Search (SearchURL, Query, Flags) VALUES (?, ?, ?)", std::string("search://quill"),
         std::string("quill"), int32_t(0x201));
    view->hints.clear();

    doc->SetFeedItemFlags(url, ITEM_READ, true);
    CSearchFeed search("quill");
    doc->RemoveSearch(&search);
    EXPECT_EQ(Hints(), (std::vector<unsigned>{HINT_FEED_COUNTS, HINT_REMOVE_SEARCH}));

    IBPP::Database db = GetThreadDatabase();
    IBPP::Transaction tr = NewReadTransaction(db);
    tr->Start();
    IBPP::Statement st = NewStatement(db, tr);
    st->Prepare("SELECT COUNT(*) FROM Search");
    st->Execute();
    int32_t rows = -1;
    st->Fetch();
    st->Get(1, rows);
    tr->Commit();
    EXPECT_EQ(rows, 0);

    EXPECT_EQ(doc->GetSearchItemCount(&search), 0) << "nothing indexed matches";
    EXPECT_EQ(doc->GetTagItemCount("http://tags.example/u/tags/none"), 0);
}

TEST_F(QLTDocChannelsTest, SelectionListsTheStoredItemsAndTellsTheViews)
{
    COnlineState::SetOverride(false); // the enclosures' downloads are made without probing the network
    const std::string a = AddFeed("alpha", FEED_SUBSCRIBED);
    const std::string b = AddFeed("beta", FEED_SUBSCRIBED);
    auto addItem = [&](const std::string& feed, const std::string& guid, const std::string& title, int32_t flags) {
        Exec("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, Flags) VALUES (?, ?, ?, ?, ?, ?)",
             MakeItemID(feed, guid), feed, guid, "http://example.org/" + guid, title, flags);
    };
    addItem(a, "a1", "quill pens", 0);
    addItem(a, "a2", "removed quill", int32_t(ITEM_REMOVED));
    addItem(a, "a3", "ink", 0);
    addItem(b, "b1", "more quill", 0);
    for (const char* media : {"http://127.0.0.1:9/one.mp3", "http://127.0.0.1:9/two.mp3"})
        Exec("INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, Flags) VALUES (?, ?, ?, ?, ?)",
             MakeEnclosureID("a1", media), a, std::string("a1"), std::string(media), int32_t(0));

    // A channel: its items but the removed one, each with its enclosures in order; the asking view
    // gets no selection hint, the others get "no item" and then the channel. Every view hears first
    // that the channel's earlier list goes.
    view->hints.clear();
    doc->SelectFeed(view, a);
    EXPECT_EQ(Hints(), std::vector<unsigned>{HINT_FEED_ITEMS_RELEASING});
    view->hints.clear();
    doc->SelectFeed(nullptr, a);
    EXPECT_EQ(Hints(), (std::vector<unsigned>{HINT_FEED_ITEMS_RELEASING, HINT_SELECT_ITEM, HINT_SELECT_CHANNEL}));
    ASSERT_NE(doc->GetSelectedFeed(), nullptr);
    EXPECT_EQ(doc->GetSelectedFeedURL(), a);
    std::map<std::string, size_t> listed;
    for (const auto& item : doc->GetSelectedFeed()->Items) {
        listed[item->ItemGUID] = item->Enclosures.size();
        EXPECT_EQ(item->FeedTitle, "alpha");
    }
    EXPECT_EQ(listed, (std::map<std::string, size_t>{{"a1", 2}, {"a3", 0}}));

    // A tag: the items its rows name, from any channel, each with its own channel's title.
    const std::string tagURL = "http://tags.example/u/tags/quill";
    for (const auto& [feed, guid] : {std::pair{a, "a1"}, std::pair{b, "b1"}, std::pair{a, "a2"}})
        Exec("INSERT INTO Tag (TagURL, TagLabel, ItemID) VALUES (?, ?, ?)", tagURL, std::string("quill"),
             MakeItemID(feed, guid));
    CTagFeed tag(tagURL);
    view->hints.clear();
    doc->SelectTagFeed(view, &tag);
    EXPECT_EQ(Hints(), (std::vector<unsigned>{HINT_FEED_ITEMS_RELEASING, HINT_SELECT_ITEM, HINT_SELECT_TAG}))
        << "every view, the asking one too";
    ASSERT_NE(doc->GetSelectedTag(), nullptr);
    std::map<std::string, std::string> titles;
    for (const auto& item : doc->GetSelectedTag()->Items)
        titles[item->ItemGUID] = item->FeedTitle;
    EXPECT_EQ(titles, (std::map<std::string, std::string>{{"a1", "alpha"}, {"b1", "beta"}}));

    // A local search: the index's hits that are still stored and not removed, with the query as title.
    CFullTextIndex& index = GetQLTApp()->GetDatabaseManager()->GetIndex();
    index.AddItem(MakeItemID(a, "a1"), "quill pens", "", "");
    index.AddItem(MakeItemID(a, "a2"), "removed quill", "", "");
    index.AddItem(MakeItemID(b, "b1"), "more quill", "", "");
    index.AddItem(MakeItemID(b, "gone"), "quill gone", "", "");
    CSearchFeed search("quill");
    EXPECT_EQ(doc->GetSearchItemCount(&search), 4) << "the count is the hits'";
    view->hints.clear();
    doc->SelectSearchFeed(view, &search);
    EXPECT_EQ(Hints(), (std::vector<unsigned>{HINT_FEED_ITEMS_RELEASING, HINT_SELECT_ITEM, HINT_SELECT_SEARCH}));
    ASSERT_NE(doc->GetSelectedSearch(), nullptr);
    std::set<std::string> found;
    for (const auto& item : doc->GetSelectedSearch()->Items) {
        found.insert(item->ItemGUID);
        EXPECT_EQ(item->FeedTitle, "quill");
        EXPECT_EQ(item->FeedURL, "search://quill");
    }
    EXPECT_EQ(found, (std::set<std::string>{"a1", "b1"}));
}

} // namespace

TEST_F(QLTDocChannelsTest, RemovingATagAsksTheServiceThenDeletesItsRowsAndARefusalKeepsThem)
{
    const std::string hash = "2FD4E1C67A2D28FCED849EE1BB76E7391B93EB12";
    HttpTestServer service;
    service.Serve("/api/xmlrpc.php", {.body = "<?xml version=\"1.0\"?><methodResponse><params><param><value>"
                                              "<boolean>1</boolean></value></param></params></methodResponse>"});
    CQLTSettings& settings = GetQLTApp()->GetSettings();
    settings.SetString("APIURL", service.Url("/api"));
    settings.m_apiURL = service.Url("/api");
    settings.SetString("QuilletUserID", "bob");
    settings.SetString("QuilletPassword", hash);

    const std::string tagURL = CQLTWebService::GetTagURL("quill pens");
    const std::string otherURL = CQLTWebService::GetTagURL("ink");
    auto addRows = [&] {
        for (const char* guid : {"a1", "a2"})
            Exec("INSERT INTO Tag (TagURL, TagLabel, ItemID) VALUES (?, ?, ?)", tagURL, std::string("quill pens"),
                 MakeItemID(tagURL, guid));
    };
    auto rows = [&](const std::string& url) {
        return QueryValue<int32_t>(GetThreadDatabase(), "SELECT COUNT(*) FROM Tag WHERE TagURL = ?", -1, url);
    };
    addRows();
    Exec("INSERT INTO Tag (TagURL, TagLabel, ItemID) VALUES (?, ?, ?)", otherURL, std::string("ink"), MakeItemID(otherURL, "a1"));
    view->hints.clear();

    doc->RemoveTag("quill pens");
    ASSERT_EQ(service.Hits("/api/xmlrpc.php"), 1);
    CXMLDoc sent;
    sent.LoadXML(service.LastRequest("/api/xmlrpc.php").body);
    EXPECT_EQ(sent.SelectSingleNode("/methodCall/methodName").GetText(), "quillet.remove_tag_from_all_items");
    std::vector<std::string> params;
    for (CXMLNode param : sent.SelectNodes("/methodCall/params/param"))
        params.push_back(param.GetText());
    EXPECT_EQ(params, (std::vector<std::string>{"bob", hash, "quill pens"}));
    ASSERT_EQ(view->hints.size(), 1u);
    EXPECT_EQ(view->hints[0].number, HINT_REMOVE_TAG);
    EXPECT_EQ(view->hints[0].url, tagURL);
    EXPECT_EQ(rows(tagURL), 0);
    EXPECT_EQ(rows(otherURL), 1) << "another tag's rows stay";

    // The service refuses: the views were already told, the rows stay, the refusal is logged.
    addRows();
    service.Serve("/api/xmlrpc.php", {.body = "<methodResponse><fault><value><struct><member><name>faultString</name>"
                                              "<value><string>Tag is locked</string></value></member></struct></value>"
                                              "</fault></methodResponse>"});
    view->hints.clear();
    doc->RemoveTag("quill pens");
    EXPECT_EQ(service.Hits("/api/xmlrpc.php"), 2);
    ASSERT_EQ(view->hints.size(), 1u);
    EXPECT_EQ(view->hints[0].number, HINT_REMOVE_TAG);
    EXPECT_EQ(rows(tagURL), 2);
    const std::string log = ReadFile(GetLogFilePath());
    EXPECT_NE(log.find("Error removing tag \"quill pens\".: Tag is locked"), std::string::npos) << log;
    EXPECT_EQ(log.find(hash), std::string::npos) << "the password hash is never logged";
}

// A local search and a tag list items of other channels under their own URL (a web search, its own). Reading, the seconds an
// item was viewed, removing and marking the whole list read act on the items' own rows and channel; no
// plain channel object is made for the search's address on the way.
TEST_F(QLTDocChannelsTest, ItemsListedByASearchOrATagActOnTheirStoredRows)
{
    COnlineState::SetOverride(false);
    IBPP::Database db = GetThreadDatabase();
    auto itemFlags = [&](const std::string& feed, const std::string& guid) {
        return static_cast<uint32_t>(
            QueryValue<int32_t>(db, "SELECT Flags FROM Item WHERE ItemID = ?", -1, MakeItemID(feed, guid)));
    };
    auto guidsOf = [](CFeed* list) {
        std::set<std::string> guids;
        for (const auto& item : list->Items)
            guids.insert(item->ItemGUID);
        return guids;
    };
    auto find = [](CFeed* list, const std::string& guid) -> CFeedItem* {
        for (const auto& item : list->Items)
            if (item->ItemGUID == guid)
                return item.get();
        return nullptr;
    };

    struct ListCase {
        const char* name;
        std::function<CFeed*(const std::string& channel)> select; // lists the channel's four items
        std::string listURL;
        bool storedUnderList = false; // a web search's results are stored under its own URL
        std::function<int()> count = {}; // the list's item count, where it is one of its own
    };
    const std::string web = "http://127.0.0.1:" + std::to_string(HttpTestServer::DeadPort()) + "/find?q=plume";
    const std::vector<ListCase> cases = {
        {"search",
         [&](const std::string& channel) -> CFeed* {
             CFullTextIndex& index = GetQLTApp()->GetDatabaseManager()->GetIndex();
             for (const char* guid : {"1", "2", "3", "4"})
                 index.AddItem(MakeItemID(channel, guid), std::string("plume ") + guid, "", "");
             CSearchFeed search("plume");
             doc->SelectSearchFeed(nullptr, &search);
             return doc->GetSelectedSearch();
         },
         "search://plume", false,
         [&] {
             CSearchFeed search("plume");
             return doc->GetSearchItemCount(&search);
         }},
        {"tag",
         [&](const std::string& channel) -> CFeed* {
             for (const char* guid : {"1", "2", "3", "4"})
                 Exec("INSERT INTO Tag (TagURL, TagLabel, ItemID) VALUES (?, ?, ?)",
                      std::string("http://tags.example/u/tags/plume"), std::string("plume"),
                      MakeItemID(channel, guid));
             CTagFeed tag("http://tags.example/u/tags/plume");
             doc->SelectTagFeed(nullptr, &tag);
             return doc->GetSelectedTag();
         },
         "http://tags.example/u/tags/plume"},
        {"web search",
         [&](const std::string&) -> CFeed* {
             CSearchFeed search(web, "plume", 0);
             doc->SelectSearchFeed(nullptr, &search);
             return doc->GetSelectedSearch();
         },
         web, true},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string channel = AddListedChannel(c.name, c.listURL, c.storedUnderList);
        // Guids that other channels use too: only the channel tells the rows apart.
        for (const char* guid : {"1", "2", "3", "4"})
            Exec("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, Flags) VALUES (?, ?, ?, ?, ?, ?)",
                 MakeItemID(channel, guid), channel, std::string(guid), std::string("http://example.org/") + guid,
                 std::string("plume ") + guid, int32_t(0));
        CFeed* list = c.select(channel);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(guidsOf(list), (std::set<std::string>{"1", "2", "3", "4"}));
        CFeedItem* first = find(list, "1");
        EXPECT_EQ(first->FeedURL, c.listURL) << "the list shows its own address";
        EXPECT_EQ(first->GetStoredFeedURL(), channel);

        // Chosen, it is read; the seconds it stayed chosen reach its row when the next one is chosen.
        const CTime chosen = CTime::GetCurrentTime();
        ASSERT_TRUE(doc->SelectFeedItem(first));
        ASSERT_TRUE(WaitUntil([&] { return (CTime::GetCurrentTime() - chosen).GetTotalSeconds() >= 2; }));
        ASSERT_TRUE(doc->SelectFeedItem(find(list, "2")));
        EXPECT_EQ(doc->GetCommentsLink(), "http://example.org/2") << "the chosen item's own link";
        EXPECT_EQ(itemFlags(channel, "1") & ITEM_READ, ITEM_READ);
        EXPECT_EQ(itemFlags(channel, "2") & ITEM_READ, ITEM_READ);
        EXPECT_GE(QueryValue<int32_t>(db, "SELECT ViewedDuration FROM Item WHERE ItemID = ?", -1,
                                      MakeItemID(channel, "1")),
                  1);
        CFeed* own = doc->GetFeed(channel, true);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->UnreadItemCount, 2);

        // Removed, its row is marked removed and the same list no longer shows it, nor counts it.
        if (c.count) {
            EXPECT_EQ(c.count(), 4);
        }
        doc->DeleteFeedItems({find(list, "3")});
        EXPECT_EQ(itemFlags(channel, "3") & ITEM_REMOVED, ITEM_REMOVED);
        if (c.count) {
            EXPECT_EQ(c.count(), 3) << "the removed item leaves the count";
        }
        list = c.select(channel);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(guidsOf(list), (std::set<std::string>{"1", "2", "4"}));

        // "Mark All Items As Read" on the list marks what it lists, and the channel counts it.
        view->hints.clear();
        doc->SetFeedItemFlags(c.listURL, ITEM_READ, true);
        EXPECT_EQ(itemFlags(channel, "4") & ITEM_READ, ITEM_READ);
        EXPECT_EQ(find(list, "4")->Flags & ITEM_READ, ITEM_READ) << "the listed item shows it";
        EXPECT_EQ(own->UnreadItemCount, 0) << "recounted by the operation";
        EXPECT_EQ(itemFlags(channel, "3"), ITEM_REMOVED) << "an item the list does not show is left alone";

        // The list's address names the list object only, never a plain channel.
        CFeed* known = doc->GetFeedManager().FindFeed(c.listURL);
        EXPECT_TRUE(!known || dynamic_cast<CSearchFeed*>(known) || dynamic_cast<CTagFeed*>(known))
            << "a plain channel object for " << c.listURL;
    }
}

// "Download All" on a local search or a tag queues the media of the items it lists, each read under the
// channel the item is stored in: neither the channel's items that the list leaves out nor another
// channel's item of the same GUID. A web search's results are stored under its own URL, and its
// Download All keeps the channel's way.
TEST_F(QLTDocChannelsTest, DownloadAllOnASearchOrATagQueuesTheMediaOfTheListedItemsOnly)
{
    HttpTestServer media;
    struct ListCase {
        const char* name;
        std::string listURL;
        bool storedUnderList; // a web search's results
        std::function<void(const std::string& channel)> list; // makes the list name items "1" and "2"
        std::function<void()> select;
    };
    const std::string web = "http://127.0.0.1:" + std::to_string(HttpTestServer::DeadPort()) + "/find?q=quill";
    const std::string tagURL = "http://tags.example/u/tags/quill";
    const std::vector<ListCase> cases = {
        {"search", "search://quill", false,
         [&](const std::string& channel) {
             for (const char* guid : {"1", "2"})
                 GetQLTApp()->GetDatabaseManager()->GetIndex().AddItem(MakeItemID(channel, guid), "quill", "", "");
         },
         [&] {
             CSearchFeed search("quill");
             doc->SelectSearchFeed(nullptr, &search);
         }},
        {"tag", tagURL, false,
         [&](const std::string& channel) {
             for (const char* guid : {"1", "2"})
                 Exec("INSERT INTO Tag (TagURL, TagLabel, ItemID) VALUES (?, ?, ?)", tagURL, std::string("quill"),
                      MakeItemID(channel, guid));
         },
         [&] {
             CTagFeed tag(tagURL);
             doc->SelectTagFeed(nullptr, &tag);
         }},
        {"web search", web, true, [](const std::string&) {},
         [&] {
             CSearchFeed search(web, "quill", 0);
             doc->SelectSearchFeed(nullptr, &search);
         }},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prefix = std::string("/") + (c.name[0] == 'w' ? "web" : c.name) + "/";
        auto store = [&](const std::string& channel, const std::string& guid, const std::string& file) {
            const std::string enclosure = media.Url(prefix + file);
            media.Serve(prefix + file, {.body = "media " + file, .contentType = "audio/mpeg"});
            Exec("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, Flags) VALUES (?, ?, ?, ?, ?, ?)",
                 MakeItemID(channel, guid), channel, guid, std::string("http://example.org/") + guid,
                 std::string("quill ") + guid, int32_t(0));
            Exec("INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType) VALUES (?, ?, ?, ?, ?)",
                 MakeEnclosureID(guid, enclosure), channel, guid, enclosure, std::string("audio/mpeg"));
        };
        const std::string channel = AddListedChannel(c.name, c.listURL, c.storedUnderList);
        store(channel, "1", "1.mp3");
        store(channel, "2", "2.mp3");
        if (!c.storedUnderList)
            store(channel, "3", "3.mp3"); // not listed
        store(AddFeed(std::string("other-") + c.name, FEED_SUBSCRIBED), "1", "other-1.mp3");
        c.list(channel);
        c.select();
        {
            std::lock_guard lock(recorder->m_lock);
            recorder->queuedDownloads.clear();
        }

        EXPECT_TRUE(doc->DownloadFeedEnclosures(c.listURL));
        std::lock_guard lock(recorder->m_lock);
        EXPECT_EQ(recorder->queuedDownloads, (std::multiset<std::string>{media.Url(prefix + "1.mp3"), media.Url(prefix + "2.mp3")}));
    }
}
