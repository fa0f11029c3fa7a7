// The document's channel operations inside a started program: the mode of a single refresh, nothing
// refreshed offline, a removed channel that stays removed, the viewed stamp, and the hints of the
// operations that carry them.
#include <mutex>

#include <gtest/gtest.h>

#include "channels/Feed.h"
#include "channels/FeedManager.h"
#include "channels/FeedUpdateInfo.h"
#include "core/QLTDatabase.h"
#include "platform/OnlineState.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"

using namespace quillet::test;

namespace {

// Passes every message on and notes the channel loads queued (URL and load mode), in order.
class QueuedLoadRecorder : public IMainWindowSink {
public:
    explicit QueuedLoadRecorder(std::shared_ptr<IMainWindowSink> inner) : m_inner(std::move(inner)) {}
    bool Post(unsigned message, WPARAM wParam, LPARAM lParam) override { return m_inner->Post(message, wParam, lParam); }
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
        IBPP::Database db = GetThreadDatabase();
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        IBPP::Statement st = NewStatement(db, tr);
        st->Prepare(sql);
        int n = 0;
        (st->Set(++n, args), ...);
        st->Execute();
        tr->Commit();
    }
    // A channel row of a URL where nothing answers: its loads fail at once.
    std::string AddFeed(const std::string& name, uint32_t flags)
    {
        std::string url = "http://127.0.0.1:" + std::to_string(HttpTestServer::DeadPort()) + "/" + name;
        Exec("INSERT INTO Feed (FeedURL, FeedLink, Title, Flags) VALUES (?, ?, ?, ?)", url, std::string("http://example.org/"), name,
             static_cast<int32_t>(flags));
        return url;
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
    std::vector<unsigned> Hints()
    {
        std::vector<unsigned> hints;
        for (const auto& h : view->hints)
            hints.push_back(h.number);
        return hints;
    }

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
    doc->RefreshFeed(plain, 2);
    EXPECT_EQ(recorder->Take(), (std::vector<std::pair<std::string, int>>{{own, 3}, {plain, 1}, {plain, 2}}));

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

} // namespace
