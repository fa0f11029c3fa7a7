// The add-channel steps without their window, against a fake discovery: what each OK does to the
// edit's address, the listed rows, the result array and what the user is asked.
#include "channels/AddChannel.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/Exception.h"

namespace {

// The program and the user as scripted by a test: pages by address (a feed, or the feeds a page
// announces), the online state, the answer to "Add anyway?"; every call is recorded.
struct FakeHost : IAddChannelHost {
    // The two members cover three kinds of page: a feed itself (true, no links), a page that
    // announces feeds (false, with links) and, left at its defaults, a page with neither.
    struct Page {
        bool isFeed = false;
        std::vector<CFeedType> links;
    };
    // An address that is missing here behaves like a page without feeds, so a test need not list
    // the pages that offer nothing.
    std::map<std::string, Page> pages;
    bool online = true;
    bool addAnyway = false;
    std::vector<std::string> fetched;
    int invalidReports = 0;
    int tips = 0;
    int questions = 0;

    bool IsOnline() override { return online; }
    bool DiscoverFeeds(const std::string& url, std::vector<std::unique_ptr<CFeedType>>& feeds) override
    {
        // Recorded before the lookup, so an address that finds nothing still counts as fetched.
        fetched.push_back(url);
        auto it = pages.find(url);
        if (it == pages.end())
            return false;
        // The caller owns what it receives, so each call hands out fresh copies and the scripted
        // page can be discovered again by a later OK.
        for (const CFeedType& link : it->second.links)
            feeds.push_back(std::make_unique<CFeedType>(link));
        return it->second.isFeed;
    }
    void ReportInvalidURL(const CException&) override { ++invalidReports; }
    void ShowDiscoveryTip() override { ++tips; }
    bool AskAddAnyway() override
    {
        ++questions;
        return addAnyway;
    }
};

const CFeedType kRss{"application/rss+xml", "http://site.example/rss.xml", "Posts"};
const CFeedType kAtom{"application/atom+xml", "http://site.example/atom.xml", "Comments"};

std::vector<std::string> RowUrls(const CAddChannel& add)
{
    std::vector<std::string> urls;
    for (const auto& row : add.GetRows())
        urls.push_back(row.feed->URL + (row.checked ? " [x]" : " [ ]"));
    return urls;
}

} // namespace

TEST(AddChannelTest, EachFirstOKAsTheUserMeetsIt)
{
    using R = CAddChannel::Result;
    // Each case is one OK on a fresh object. The three numbers at the end of a case are tips,
    // questions and invalid reports in that order, so "0, 1, 0" means that only "Add anyway?" was
    // asked.
    struct Case {
        const char* name;
        std::string typed;
        bool online;
        bool addAnyway;
        R result;
        std::string shown;                 // the edit's address afterwards
        std::vector<std::string> fetched;  // what was fetched
        std::vector<std::string> results;  // the result array
        std::vector<std::string> rows;
        int tips, questions, invalid;
    };
    const Case cases[] = {
        {"a feed is accepted at once", "http://site.example/rss.xml", true, false, R::End,
         "http://site.example/rss.xml", {"http://site.example/rss.xml"}, {"http://site.example/rss.xml"}, {}, 0, 0, 0},
        {"feed:// becomes http://", "feed://site.example:8080/rss.xml?x=1", true, false, R::End,
         "http://site.example:8080/rss.xml?x=1", {"http://site.example:8080/rss.xml?x=1"},
         {"http://site.example:8080/rss.xml?x=1"}, {}, 0, 0, 0},
        {"no scheme gets http://", "  site.example/rss.xml ", true, false, R::End, "http://site.example/rss.xml",
         {"http://site.example/rss.xml"}, {"http://site.example/rss.xml"}, {}, 0, 0, 0},
        {"two links: two rows, the first checked", "http://site.example/", true, false, R::ShowList,
         "http://site.example/", {"http://site.example/"}, {},
         {"http://site.example/rss.xml [x]", "http://site.example/atom.xml [ ]"}, 1, 0, 0},
        {"offline: accepted without a fetch", "http://site.example/", false, false, R::End, "http://site.example/", {},
         {"http://site.example/"}, {}, 0, 0, 0},
        {"no feed, add anyway: yes", "http://plain.example/", true, true, R::End, "http://plain.example/",
         {"http://plain.example/"}, {"http://plain.example/"}, {}, 0, 1, 0},
        {"no feed, add anyway: no", "http://plain.example/", true, false, R::Stay, "http://plain.example/",
         {"http://plain.example/"}, {}, {}, 0, 1, 0},
        {"another scheme: Invalid URL and nothing else", "ftp://site.example/rss.xml", true, true, R::Invalid, "", {}, {},
         {}, 0, 0, 1},
        {"empty: Invalid URL and nothing else", "   ", true, true, R::Invalid, "", {}, {}, {}, 0, 0, 1},
        {"a mail address: Invalid URL and nothing else", "mailto:feeds@site.example", true, true, R::Invalid, "", {},
         {}, {}, 0, 0, 1},
        {"no host: Invalid URL and nothing else", "http://bob:hunter2@:99/x.xml", true, true, R::Invalid, "", {}, {},
         {}, 0, 0, 1},
        {"no host after the log-in", "http://u:p@/nohost.xml", true, true, R::Invalid, "", {}, {}, {}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Host, result array and steps are new for each case, so the counters start from zero and
        // no list from an earlier case can turn this OK into a confirming one.
        FakeHost host;
        host.pages["http://site.example/rss.xml"] = {true, {}};
        host.pages["http://site.example:8080/rss.xml?x=1"] = {true, {}};
        host.pages["http://site.example/"] = {false, {kRss, kAtom}};
        host.online = c.online;
        host.addAnyway = c.addAnyway;
        std::vector<std::string> results;
        // The array is given once, here, and a later OnOK fills it, so it has to be declared
        // before the steps and outlive them.
        CAddChannel add(results);
        EXPECT_EQ(add.OnOK(c.typed, host), c.result);
        EXPECT_EQ(add.GetURL(), c.shown);
        EXPECT_EQ(host.fetched, c.fetched);
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(RowUrls(add), c.rows);
        EXPECT_EQ(host.tips, c.tips);
        EXPECT_EQ(host.questions, c.questions);
        // For the refused texts this is 1 while fetched, tips and questions stay empty or zero,
        // although those cases are online and would answer yes: the check comes before any use of
        // the network.
        EXPECT_EQ(host.invalidReports, c.invalid);
    }
}

// An OK on the address whose list is already shown confirms the checked rows, while an OK on a
// different valid address counts as a first one again. Each block below makes its own steps and
// array but shares the host, whose fetch record grows from block to block.
TEST(AddChannelTest, TheSecondOKReturnsTheCheckedRowsAndAChangedURLStartsOver)
{
    FakeHost host;
    host.pages["http://site.example/"] = {false, {kRss, kAtom}};
    host.pages["http://other.example/"] = {false, {kAtom}};

    {
        SCOPED_TRACE("both checked, in row order");
        std::vector<std::string> results;
        CAddChannel add(results);
        ASSERT_EQ(add.OnOK("http://site.example/", host), CAddChannel::Result::ShowList);
        // Row 0 was checked when the list appeared, so checking row 1 selects both.
        add.SetChecked(1, true);
        EXPECT_EQ(add.OnOK("http://site.example/", host), CAddChannel::Result::End);
        EXPECT_EQ(results, (std::vector<std::string>{kRss.URL, kAtom.URL}));
        // The count of 1 holds because this is the first block to use the shared host; a block
        // placed before it would add its own fetches.
        EXPECT_EQ(host.fetched.size(), 1u) << "the confirming OK fetches nothing";
    }
    {
        SCOPED_TRACE("none checked: an empty array");
        std::vector<std::string> results;
        CAddChannel add(results);
        ASSERT_EQ(add.OnOK("http://site.example/", host), CAddChannel::Result::ShowList);
        // Unchecking the one row that starts checked leaves nothing selected, and the OK still
        // ends the steps instead of staying or asking.
        add.SetChecked(0, false);
        EXPECT_EQ(add.OnOK("http://site.example/", host), CAddChannel::Result::End);
        EXPECT_TRUE(results.empty());
    }
    {
        SCOPED_TRACE("a changed URL clears the list and fetches the new one");
        // The blocks above have already fetched through this host, so their records are dropped
        // before the exact list is compared.
        host.fetched.clear();
        std::vector<std::string> results;
        CAddChannel add(results);
        ASSERT_EQ(add.OnOK("http://site.example/", host), CAddChannel::Result::ShowList);
        EXPECT_EQ(add.OnOK("http://other.example/", host), CAddChannel::Result::ShowList);
        EXPECT_EQ(host.fetched, (std::vector<std::string>{"http://site.example/", "http://other.example/"}));
        // The rows are replaced, not appended to: the two old ones are gone, and the new first row
        // gets the initial check mark.
        EXPECT_EQ(RowUrls(add), (std::vector<std::string>{kAtom.URL + " [x]"}));
        EXPECT_EQ(add.OnOK("http://other.example/", host), CAddChannel::Result::End);
        EXPECT_EQ(results, (std::vector<std::string>{kAtom.URL}));
    }
    {
        SCOPED_TRACE("an invalid text after a list keeps the list and the address");
        std::vector<std::string> results;
        CAddChannel add(results);
        ASSERT_EQ(add.OnOK("http://site.example/", host), CAddChannel::Result::ShowList);
        // The refusal happens before the stored address or the rows are touched. That is why the
        // next OK with the old address still matches its list and ends with the checked first row,
        // without a new list.
        EXPECT_EQ(add.OnOK("ftp://site.example/", host), CAddChannel::Result::Invalid);
        EXPECT_EQ(add.GetURL(), "http://site.example/");
        EXPECT_EQ(add.GetRows().size(), 2u);
        EXPECT_EQ(add.OnOK("http://site.example/", host), CAddChannel::Result::End);
        EXPECT_EQ(results, (std::vector<std::string>{kRss.URL}));
    }
}
