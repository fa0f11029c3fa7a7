// The search box's rules: the text searched for and its drop-down history, and the search each mode
// makes of a text, stored as a real search load stores it.
#include "ui/search/SearchBox.h"

#include <gtest/gtest.h>

#include "channels/ChannelTestDatabase.h"
#include "channels/FeedLoadHandler.h"
#include "channels/FeedManager.h"
#include "channels/LoadEventSink.h"

using namespace quillet::test;

TEST(SearchBoxTest, TypedTextsAreTrimmedAddedOnceAndChooseTheirEntry)
{
    // Typed one after the other into the same box.
    struct Step {
        const char* typed;
        const char* searched;
        std::vector<std::string> entries;
        int chosen;
    } steps[] = {
        {"  cats ", "cats", {"cats"}, 0},
        {"cats", "cats", {"cats"}, 0},
        {"CATS", "CATS", {"cats"}, 0}, // the existing entry is chosen; the search is for the text typed
        {"\tdogs\n", "dogs", {"cats", "dogs"}, 1},
        {"   ", "", {"cats", "dogs"}, -1},
        {"Cats", "Cats", {"cats", "dogs"}, 0},
        {"caf\xC3\xA9 news", "caf\xC3\xA9 news", {"cats", "dogs", "caf\xC3\xA9 news"}, 2},
    };
    CSearchHistory history;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.typed);
        EXPECT_EQ(history.Take(step.typed), step.searched);
        EXPECT_EQ(history.GetEntries(), step.entries);
        EXPECT_EQ(history.GetChosen(), step.chosen);
    }
}

TEST(SearchBoxTest, EachModeMakesItsSearchAndTheStoredRowFollows)
{
    ChannelTestDatabase data;
    auto sink = LoadEventSink::Install();
    CFeedManager manager{nullptr};
    CFeedLoadHandler handler{manager};
    manager.Initialize();
    manager.SetLoadHandler(&handler);
    const std::string web = data.app.GetSettings().GetString("VideoSearchServiceURL") + "?appid=plumwicket";

    struct Case {
        int mode;
        const char* text;
        std::string url;
        const char* query;
        uint32_t flags;
    } cases[] = {
        {SEARCH_MODE_LOCAL, "news", "search://news", "news", 513},
        {SEARCH_MODE_LOCAL, "cats & dogs", "search://cats & dogs", "cats & dogs", 513},
        {SEARCH_MODE_WEB, "cats & dogs", web + "&query=cats+%26+dogs&results=50&adult_ok=0", "cats & dogs", 1},
        {SEARCH_MODE_WEB, "a=b?c", web + "&query=a%3db%3fc&results=50&adult_ok=0", "a=b?c", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<CSearchFeed> search = MakeSearch(c.mode, c.text);
        ASSERT_NE(search, nullptr);
        EXPECT_EQ(search->FeedURL, c.url);
        EXPECT_EQ(search->Query, c.query);
        EXPECT_EQ(search->Flags, c.flags);
    }
    EXPECT_EQ(MakeSearch(SEARCH_MODE_LOCAL, ""), nullptr);
    EXPECT_EQ(MakeSearch(7, "news"), nullptr);

    // A local search's load fetches nothing and stores its row.
    manager.RefreshSearch(data.Db(), *MakeSearch(SEARCH_MODE_LOCAL, "news"));
    ASSERT_TRUE(sink->WaitFor(WM_QLT_TASK_EVENT, NOTIFY_SEARCH_FEED_UPDATED, 1));
    EXPECT_EQ(QueryColumn(data.Db(), "SELECT Query FROM Search WHERE SearchURL = ?", std::string("search://news")),
              std::vector<std::string>{"news"});
    EXPECT_EQ(QueryValue<int32_t>(data.Db(), "SELECT Flags FROM Search WHERE SearchURL = ?", -1,
                                  std::string("search://news")),
              513);
    manager.Shutdown();
    LoadEventSink::Uninstall();
}
