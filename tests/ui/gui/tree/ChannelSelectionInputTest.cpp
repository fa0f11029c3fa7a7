// Channels that a refresh names for the first time: each one's first title selects it in the channel
// tree, and the content pane lists the channel chosen last. A run of such selections that reaches
// the window while it is busy costs one list load, not one a channel.
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include "channels/FeedUpdateInfo.h"
#include "channels/FeedsDoc.h"
#include "core/MainWindow.h"
#include "platform/Folders.h"
#include "platform/OnlineState.h"
#include "support/FeedFixture.h"
#include "support/HttpTestServer.h"
#include "support/RunningProgram.h"
#include "ui/gui/lists/FeedItemListView.h"
#include "ui/gui/tree/FeedTreeView.h"
#include "ui/gui/tree/ShortcutBarView.h"

using namespace quillet::test;

namespace {

// Passes every message on, noting the channel of each finished load as it is posted.
class LoadNotingSink : public IMainWindowSink {
public:
    explicit LoadNotingSink(std::shared_ptr<IMainWindowSink> inner) : inner(std::move(inner)) {}
    bool Post(unsigned message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_QLT_TASK_EVENT && wParam == NOTIFY_FEED_UPDATED && lParam) {
            std::lock_guard lock(m_lock);
            m_loaded.push_back(reinterpret_cast<CFeedUpdateInfo*>(lParam)->GetFeedURL());
        }
        return inner->Post(message, wParam, lParam);
    }
    LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override { return inner->Send(message, wParam, lParam); }
    std::vector<std::string> Loaded()
    {
        std::lock_guard lock(m_lock);
        return m_loaded;
    }

    const std::shared_ptr<IMainWindowSink> inner;

private:
    std::mutex m_lock;
    std::vector<std::string> m_loaded;
};

class ChannelSelectionInputTest : public ::testing::Test {
protected:
    static constexpr int kChannels = 24;

    void SetUp() override
    {
        COnlineState::SetOverride(true);
        // Every answer takes a while, so the refresh's loads are all queued before any ends.
        for (int i = 0; i < kChannels; ++i) {
            const std::string path = "/c" + std::to_string(i) + ".xml";
            server.Serve(path, {.body = MakeRssChannel("Channel " + std::to_string(100 + i), 3),
                                .contentType = "text/xml",
                                .delayMs = 300});
            urls.push_back(server.Url(path));
        }
        // The channels list names them without titles, as channels added but not loaded yet.
        CFolders::EnsureFolder(CFolders::GetAppDataFolder());
        CFeedsDoc list(CFolders::GetAppDataFolder() + "/" + OPML_CHANNELS_FILE);
        list.CreateDocument();
        for (const std::string& url : urls)
            CFeedsDoc::CreateOutline(list.GetBody(), "", url);
        list.Save();

        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(program.Finish());
        auto* bar = dynamic_cast<CShortcutBarView*>(program.Frame()->GetPaneView(PANE_ID_CHANNELS));
        ASSERT_TRUE(bar && bar->GetFeedTree());
        tree = bar->GetFeedTree();
        recorder = program.AddRecorderView();
        ASSERT_TRUE(recorder);
        sink = std::make_shared<LoadNotingSink>(GetMainWindowSink());
        SetMainWindowSink(sink);
    }
    void TearDown() override
    {
        if (sink)
            SetMainWindowSink(sink->inner);
        program.Stop();
        COnlineState::SetOverride(std::nullopt);
    }

    // The lists loaded for the content pane so far: each selection of a channel tells the views.
    size_t ListLoads() const
    {
        size_t loads = 0;
        for (const HintRecorderView::Hint& hint : recorder->hints)
            loads += hint.number == HINT_SELECT_CHANNEL;
        return loads;
    }
    CFeedItemListView* List() const
    {
        return dynamic_cast<CFeedItemListView*>(program.Frame()->GetPaneView(PANE_ID_CONTENT));
    }
    bool AllNamed() const
    {
        for (int i = 0; i < kChannels; ++i) {
            std::vector<CChannelTreeItem*> items = tree->Outline()->ItemsOf(urls[i]);
            if (items.size() != 1 || items[0]->Label() != "Channel " + std::to_string(100 + i))
                return false;
        }
        return true;
    }

    HttpTestServer server;
    std::vector<std::string> urls;
    RunningProgram program;
    CFeedTreeView* tree = nullptr;
    HintRecorderView* recorder = nullptr;
    std::shared_ptr<LoadNotingSink> sink;
};

} // namespace

TEST_F(ChannelSelectionInputTest, ChannelsNamedByARefreshLoadTheListOnceForTheLastOfThem)
{
    CQLTDoc& doc = *program.Doc();
    program.Frame()->Raise();
    program.Frame()->SetFocus();
    wxUIActionSimulator keys;
    keys.Char(WXK_F5);
    ASSERT_TRUE(PumpUntil([&] {
        for (const std::string& url : urls)
            if (!(doc.GetFeedState(url) & (FEED_STATE_QUEUED | FEED_STATE_LOADING)))
                return false;
        return true;
    })) << "F5 refreshes every channel of the list";

    // The window is busy elsewhere (this test pumps no events) while the loads end: their news waits.
    const size_t loadsBefore = ListLoads();
    ASSERT_TRUE(WaitUntil([&] { return static_cast<int>(sink->Loaded().size()) == kChannels; }, std::chrono::seconds(60)));
    const std::string last = sink->Loaded().back();

    // Handled in a row: every channel gets its title and is selected in turn; the list follows once.
    ASSERT_TRUE(PumpUntil([&] { return AllNamed() && List() && List()->GetShownURL() == last; }))
        << "the list shows " << (List() ? List()->GetShownURL() : "nothing") << ", not " << last;
    PumpFor(500); // nothing more comes
    EXPECT_EQ(ListLoads() - loadsBefore, 1u) << "one list load for " << kChannels << " selections";
    EXPECT_EQ(List()->GetShownURL(), last);
    EXPECT_EQ(List()->GetItemList().GetTable().GetCount(), 3u);
    EXPECT_EQ(doc.GetSelectedFeedURL(), last);
    ASSERT_TRUE(tree->GetSelection());
    EXPECT_EQ(tree->GetSelection()->FeedURL(), last) << "the tree shows the channel the list shows";
}

TEST_F(ChannelSelectionInputTest, ARunOfChoicesListsTheLastWithLoadsSpacedApart)
{
    // Choices 20 ms apart while the window handles everything at once (keys held down, channels named
    // one by one): the list follows the last choice, and no list load comes sooner than 150 ms after
    // the one before it.
    CQLTDoc& doc = *program.Doc();
    std::vector<std::chrono::steady_clock::time_point> loads;
    recorder->onHint = [&](const HintRecorderView::Hint& hint) {
        if (hint.number == HINT_SELECT_CHANNEL)
            loads.push_back(std::chrono::steady_clock::now());
    };
    int choices = 0;
    for (int round = 0; round < 3; ++round)
        for (const std::string& url : urls) {
            doc.QueueSelectFeed(nullptr, url);
            ++choices;
            PumpFor(20);
        }
    const std::string last = urls.back();
    ASSERT_TRUE(PumpUntil([&] { return List() && List()->GetShownURL() == last; }))
        << "the list shows " << (List() ? List()->GetShownURL() : "nothing") << ", not " << last;
    PumpFor(300); // nothing more comes
    recorder->onHint = nullptr;
    EXPECT_EQ(doc.GetSelectedFeedURL(), last);
    ASSERT_FALSE(loads.empty());
    EXPECT_LT(static_cast<int>(loads.size()), choices);
    for (size_t i = 1; i < loads.size(); ++i)
        EXPECT_GE(loads[i] - loads[i - 1], std::chrono::milliseconds(150)) << "load " << i;
}
