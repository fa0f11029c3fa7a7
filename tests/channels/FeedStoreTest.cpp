// Parsing and storing channel documents (RSS 0.9x/2.0, RSS 1.0, Atom 0.3) against a real database and
// full-text index, and the channel manager's storage operations on what was stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <set>
#include <filesystem>
#include <thread>

#include "channels/ContentType.h"
#include "channels/FeedManager.h"
#include "channels/FeedStore.h"
#include "channels/FeedUpdateInfo.h"
#include "core/DateTime.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/XMLDoc.h"
#include "support/TestEnvironment.h"

using quillet::test::TempDir;

namespace {

const std::string kData = quillet::test::SourceDir() + "/tests/channels/data/";

CTime Utc(int y, int mo, int d, int h, int mi, int s)
{
    // The W3C parser reads a UTC date-time; use it to name instants in UTC.
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", y, mo, d, h, mi, s);
    return ParseW3CDateTime(text);
}

struct ItemRow {
    bool found = false;
    std::string guid, link, title, author, category, comments, description, content;
    CTime pubDate, lastRefresh, lastViewed;
    int32_t flags = 0, viewedCount = 0, viewedDuration = 0;
};

struct EnclosureRow {
    std::string feedURL, url, type;
    int64_t length = 0, duration = 0;
    int32_t bitRate = 0, flags = 0;
};

struct FeedRow {
    bool found = false;
    std::string link, title, description, language, copyright, editor, webMaster, generator, docs, image, error,
        userID;
    CTime prevRefresh, lastRefresh, pubDate, lastBuild;
    int32_t ttl = 0, refreshInterval = 0, flags = 0;
};

class FeedStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InitDateTables();
        LoadContentTypesFile(quillet::test::SourceDir() + "/res/ContentTypes.xml");
        s_dir = new TempDir;
        s_app = new CQLTApp;
        auto database = std::make_unique<CQLTDatabase>(s_dir->str(), "plovertan");
        database->Open(false);
        s_app->SetDatabaseManager(std::move(database));
    }
    static void TearDownTestSuite()
    {
        s_app->GetDatabaseManager()->Close();
        delete s_app;
        delete s_dir;
    }

    IBPP::Database Db() { return s_app->GetDatabaseManager()->GetDatabase(); }
    CQLTDatabase& Manager() { return *s_app->GetDatabaseManager(); }

    // Loads the fixture as a channel load does (its items left for the store to read one at a time)
    // and stores it as the channel of `url` through the whole load path.
    CFeed* Store(const std::string& file, const std::string& url)
    {
        CXMLDoc doc;
        LoadFeedDocument(doc, CXMLDoc::ReadLocalFile(kData + file), {});
        return StoreDocument(doc, url);
    }
    CFeed* StoreDocument(const CXMLDoc& doc, const std::string& url, const std::string& error = {})
    {
        CFeed* feed = feeds.GetFeed(Db(), url, FEED_KIND_CHANNEL);
        CFeedUpdateInfo info(feed, doc, error, 0);
        feeds.StoreFeedDocument(&info);
        return feed;
    }

    ItemRow Item(const std::string& url, const std::string& guid)
    {
        ItemRow r;
        auto tr = NewReadTransaction(Db());
        tr->Start();
        auto st = NewStatement(Db(), tr);
        st->Prepare("SELECT ItemGUID, Link, Title, Author, Category, Comments, Description, Content, PubDate, "
                    "LastRefreshTime, LastViewedTime, Flags, ViewedCount, ViewedDuration FROM Item WHERE ItemID = ?");
        st->Set(1, MakeItemID(url, guid));
        st->Execute();
        if (!st->Fetch())
            return r;
        r.found = true;
        st->Get(1, r.guid);
        st->Get(2, r.link);
        st->Get(3, r.title);
        st->Get(4, r.author);
        st->Get(5, r.category);
        st->Get(6, r.comments);
        IBPP::Blob blob = IBPP::BlobFactory(Db(), tr);
        if (!st->Get(7, blob))
            ReadBlobString(blob, r.description);
        blob = IBPP::BlobFactory(Db(), tr);
        if (!st->Get(8, blob))
            ReadBlobString(blob, r.content);
        st->Get(9, r.pubDate);
        st->Get(10, r.lastRefresh);
        st->Get(11, r.lastViewed);
        st->Get(12, r.flags);
        st->Get(13, r.viewedCount);
        st->Get(14, r.viewedDuration);
        return r;
    }

    std::vector<std::string> Guids(const std::string& url)
    {
        std::vector<std::string> guids;
        auto tr = NewReadTransaction(Db());
        tr->Start();
        auto st = NewStatement(Db(), tr);
        st->Prepare("SELECT ItemGUID FROM Item WHERE FeedURL = ? ORDER BY ItemGUID");
        st->Set(1, url);
        st->Execute();
        while (st->Fetch()) {
            std::string g;
            st->Get(1, g);
            guids.push_back(g);
        }
        return guids;
    }

    std::vector<EnclosureRow> Enclosures(const std::string& guid)
    {
        std::vector<EnclosureRow> rows;
        auto tr = NewReadTransaction(Db());
        tr->Start();
        auto st = NewStatement(Db(), tr);
        st->Prepare("SELECT FeedURL, EnclosureURL, ContentType, ContentLength, Duration, BitRate, Flags FROM Enclosure "
                    "WHERE ItemGUID = ? ORDER BY EnclosureURL");
        st->Set(1, guid);
        st->Execute();
        while (st->Fetch()) {
            EnclosureRow r;
            st->Get(1, r.feedURL);
            st->Get(2, r.url);
            st->Get(3, r.type);
            st->Get(4, r.length);
            st->Get(5, r.duration);
            st->Get(6, r.bitRate);
            st->Get(7, r.flags);
            rows.push_back(r);
        }
        return rows;
    }

    FeedRow Feed(const std::string& url)
    {
        FeedRow r;
        auto tr = NewReadTransaction(Db());
        tr->Start();
        auto st = NewStatement(Db(), tr);
        st->Prepare("SELECT FeedLink, Title, Description, Language, Copyright, ManagingEditor, WebMaster, "
                    "FeedGenerator, Docs, ImageURL, ErrorMessage, FeedUserID, PrevRefreshTime, LastRefreshTime, PubDate, "
                    "LastBuildDate, TTL, RefreshInterval, Flags FROM Feed WHERE FeedURL = ?");
        st->Set(1, url);
        st->Execute();
        if (!st->Fetch())
            return r;
        r.found = true;
        std::string* texts[] = {&r.link, &r.title, &r.description, &r.language, &r.copyright, &r.editor,
                                &r.webMaster, &r.generator, &r.docs, &r.image, &r.error, &r.userID};
        int column = 1;
        for (std::string* text : texts)
            st->Get(column++, *text);
        st->Get(13, r.prevRefresh);
        st->Get(14, r.lastRefresh);
        st->Get(15, r.pubDate);
        st->Get(16, r.lastBuild);
        st->Get(17, r.ttl);
        st->Get(18, r.refreshInterval);
        st->Get(19, r.flags);
        return r;
    }

    void Exec(const std::string& sql, const std::string& param)
    {
        auto tr = NewWriteTransaction(Db());
        tr->Start();
        auto st = NewStatement(Db(), tr);
        st->Prepare(sql);
        st->Set(1, param);
        st->Execute();
        tr->Commit();
    }

    // The channel's item, unread item, enclosure and unread enclosure counts, counted row by row.
    std::array<int32_t, 4> Recount(const std::string& url)
    {
        std::array<int32_t, 4> n{};
        auto tr = NewReadTransaction(Db());
        tr->Start();
        auto st = NewStatement(Db(), tr);
        st->Prepare("SELECT Flags, (SELECT COUNT(*) FROM Enclosure WHERE Enclosure.ItemGUID = Item.ItemGUID "
                    "AND Enclosure.FeedURL = Item.FeedURL) FROM Item WHERE FeedURL = ?");
        st->Set(1, url);
        st->Execute();
        while (st->Fetch()) {
            int32_t flags = 0, enclosures = 0;
            if (st->Get(1, flags) || (flags & ITEM_REMOVED))
                continue;
            st->Get(2, enclosures);
            const bool unread = !(flags & ITEM_READ);
            n[0] += 1;
            n[1] += unread;
            n[2] += enclosures;
            n[3] += unread ? enclosures : 0;
        }
        return n;
    }

    // Everything stored of the channel, its items and their enclosures, as text. Times near the store's
    // own (those a document left to the refresh) are given from the channel's build date.
    std::string Snapshot(const std::string& url)
    {
        const FeedRow f = Feed(url);
        auto time = [&](const CTime& t) {
            const int64_t seconds = t.GetTime();
            return std::llabs(seconds - f.lastRefresh.GetTime()) < 86400
                       ? "now" + std::to_string(seconds - f.lastBuild.GetTime())
                       : std::to_string(seconds);
        };
        std::string out = f.link + "|" + f.title + "|" + f.description + "|" + f.language + "|" + f.copyright + "|" +
                          f.editor + "|" + f.webMaster + "|" + f.generator + "|" + f.docs + "|" + f.image + "|" +
                          f.error + "|" + time(f.pubDate) + "|" + time(f.lastBuild) + "|" + std::to_string(f.ttl) +
                          "|" + std::to_string(f.refreshInterval) + "|" + std::to_string(f.flags) + "\n";
        const CFeed* feed = feeds.FindFeed(url);
        const auto counts = Recount(url);
        out += "counts " + std::to_string(feed->ItemCount) + " " + std::to_string(feed->UnreadItemCount) + " " +
               std::to_string(feed->EnclosureCount) + " " + std::to_string(feed->UnreadEnclosureCount) + " recount " +
               std::to_string(counts[0]) + " " + std::to_string(counts[1]) + " " + std::to_string(counts[2]) + " " +
               std::to_string(counts[3]) + "\n";
        auto tr = NewReadTransaction(Db());
        tr->Start();
        auto st = NewStatement(Db(), tr);
        st->Prepare("SELECT ItemGUID, Link, Title, Author, Category, Comments, Description, Content, PubDate, Flags "
                    "FROM Item WHERE FeedURL = ? ORDER BY ItemGUID");
        st->Set(1, url);
        st->Execute();
        while (st->Fetch()) {
            std::string text;
            for (int column = 1; column <= 6; ++column) {
                st->Get(column, text);
                out += text + "|";
            }
            for (int column : {7, 8}) {
                IBPP::Blob blob = IBPP::BlobFactory(Db(), tr);
                text.clear();
                if (!st->Get(column, blob))
                    ReadBlobString(blob, text);
                out += text + "|";
            }
            CTime date;
            int32_t flags = 0;
            st->Get(9, date);
            st->Get(10, flags);
            out += time(date) + "|" + std::to_string(flags) + "\n";
        }
        st->Prepare("SELECT ItemGUID, EnclosureURL, ContentType, ContentLength, Duration, BitRate, Flags FROM Enclosure "
                    "WHERE FeedURL = ? ORDER BY ItemGUID, EnclosureURL");
        st->Set(1, url);
        st->Execute();
        while (st->Fetch()) {
            std::string text;
            for (int column = 1; column <= 3; ++column) {
                st->Get(column, text);
                out += text + "|";
            }
            int64_t length = 0, duration = 0;
            int32_t bitRate = 0, flags = 0;
            st->Get(4, length);
            st->Get(5, duration);
            st->Get(6, bitRate);
            st->Get(7, flags);
            out += std::to_string(length) + "|" + std::to_string(duration) + "|" + std::to_string(bitRate) + "|" +
                   std::to_string(flags) + "\n";
        }
        return out;
    }

    static std::string DerivedGUID(const std::string& title, const std::string& text)
    {
        return "urn:sha1:" + MakeSha1Key({title, text});
    }

    static TempDir* s_dir;
    static CQLTApp* s_app;
    CFeedManager feeds{nullptr};
};

TempDir* FeedStoreTest::s_dir = nullptr;
CQLTApp* FeedStoreTest::s_app = nullptr;

TEST_F(FeedStoreTest, Rss2ChannelItemsAndEnclosures)
{
    const std::string url = "http://example.org/rss2.xml";
    CFeed* feed = Store("rss2.xml", url);
    const CTime build = Utc(2004, 1, 1, 12, 0, 0);

    FeedRow f = Feed(url);
    ASSERT_TRUE(f.found);
    EXPECT_EQ(f.title, "Example Radio");
    EXPECT_EQ(f.link, "http://example.org/");
    EXPECT_EQ(f.description, "Shows & more");
    EXPECT_EQ(f.language, "en-us");
    EXPECT_EQ(f.copyright, "Copyright 2004");
    EXPECT_EQ(f.editor, "editor@example.org");
    EXPECT_EQ(f.webMaster, "web@example.org");
    EXPECT_EQ(f.generator, "Handmade");
    EXPECT_EQ(f.docs, "http://blogs.law.harvard.edu/tech/rss");
    EXPECT_EQ(f.image, "http://example.org/logo.png");
    EXPECT_EQ(f.pubDate, Utc(2004, 1, 1, 10, 0, 0));
    EXPECT_EQ(f.lastBuild, build);
    EXPECT_EQ(f.ttl, 60);
    EXPECT_EQ(f.refreshInterval, 60); // the TTL becomes the interval of a channel without one
    EXPECT_EQ(f.flags, static_cast<int32_t>(FEED_SUBSCRIBED));
    EXPECT_EQ(f.prevRefresh, f.lastRefresh); // first store: both the same time
    EXPECT_EQ(feed->Title, "Example Radio");
    EXPECT_EQ(feed->RefreshInterval, 60);

    struct Case {
        std::string guid, title, link;
        uint32_t flags;
        CTime date;
        size_t enclosures;
    };
    const Case cases[] = {
        {"http://example.org/1", "Permalink item", "http://example.org/page1", ITEM_GUID_PERMALINK,
         Utc(2004, 1, 2, 8, 30, 0), 2},
        {"urn:example:2", "Not a permalink", "", 0, Utc(2003, 12, 13, 18, 30, 2), 1}, // Dublin Core date
        {"http://example.org/page3", "Other vocabulary title", "http://example.org/page3", 0,
         build + CTimeSpan(0, 0, 0, 1), 0},                                                  // link as GUID
        {"http://example.org/4.torrent", "Enclosure as GUID", "", 0, build + CTimeSpan(0, 0, 0, 2), 1},
        {DerivedGUID("No key one", "first text"), "No key one", "", 0, build + CTimeSpan(0, 0, 0, 3), 0},
        {DerivedGUID("No key two", "second text"), "No key two", "", 0, ParseRfc822DateTime("not a date"), 0},
    };
    EXPECT_EQ(Guids(url).size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guid);
        ItemRow r = Item(url, c.guid);
        ASSERT_TRUE(r.found);
        EXPECT_EQ(r.title, c.title);
        EXPECT_EQ(r.link, c.link);
        EXPECT_EQ(static_cast<uint32_t>(r.flags), c.flags);
        EXPECT_EQ(r.pubDate, c.date);
        EXPECT_EQ(Enclosures(c.guid).size(), c.enclosures);
    }

    ItemRow first = Item(url, "http://example.org/1");
    EXPECT_EQ(first.author, "host@example.org");
    EXPECT_EQ(first.category, "Talk");
    EXPECT_EQ(first.comments, "http://example.org/1#comments");
    EXPECT_EQ(first.description, "First <b>show</b>");
    EXPECT_EQ(first.content, "<p>Full text</p>");
    EXPECT_EQ(Item(url, "urn:example:2").content, ""); // "encoded" outside the content module

    auto enc = Enclosures("http://example.org/1");
    ASSERT_EQ(enc.size(), 2u);
    EXPECT_EQ(enc[0].url, "http://example.org/1.mp3");
    EXPECT_EQ(enc[0].type, "audio/mpeg");
    EXPECT_EQ(enc[0].length, 1234567);
    EXPECT_EQ(enc[0].flags, 0);
    EXPECT_EQ(enc[1].url, "http://example.org/1.mp4"); // Media RSS
    EXPECT_EQ(enc[1].type, "video/mp4");
    EXPECT_EQ(enc[1].length, 999);
    EXPECT_EQ(enc[1].duration, 61);
    EXPECT_EQ(enc[1].bitRate, 128);
    EXPECT_EQ(enc[1].flags, static_cast<int32_t>(ENCLOSURE_DEFAULT));
    EXPECT_EQ(enc[1].feedURL, url);

    // The type of an untyped enclosure comes from its path, without query or fragment.
    auto second = Enclosures("urn:example:2");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].url, "http://example.org/2.mp3?src=rss#t=1");
    EXPECT_EQ(second[0].type, "audio/mpeg");
    EXPECT_EQ(Enclosures("http://example.org/4.torrent")[0].type, "application/x-bittorrent");

    EXPECT_EQ(feed->ItemCount, 6);
    EXPECT_EQ(feed->UnreadItemCount, 6);
    EXPECT_EQ(feed->EnclosureCount, 4);
    EXPECT_EQ(feed->UnreadEnclosureCount, 4);
}

TEST_F(FeedStoreTest, DeclaredEncodingOfRss091IsHonoured)
{
    const std::string url = "http://example.org/091.xml";
    Store("rss091.xml", url);
    EXPECT_EQ(Feed(url).title, "Caf\xC3\xA9 0.91");
    EXPECT_EQ(Feed(url).description, "Old style \xE2\x80\x9Cquotes\xE2\x80\x9D"); // windows-1252 quotes
    EXPECT_EQ(Item(url, "http://example.org/091/1").title, "Premi\xC3\xA8re");
    EXPECT_EQ(Guids(url).size(), 2u);
}

TEST_F(FeedStoreTest, RdfItemsKeyedByLinkWithMediaLinksAsEnclosures)
{
    const std::string url = "http://example.org/rdf.xml";
    CFeed* feed = Store("rdf.xml", url);
    FeedRow f = Feed(url);
    EXPECT_EQ(f.title, "RDF Channel");
    EXPECT_EQ(f.language, "de"); // dc:language matches by local name

    ItemRow audio = Item(url, "http://example.org/rdf/a.mp3");
    ASSERT_TRUE(audio.found);
    EXPECT_EQ(audio.content, "<p>Encoded</p>");
    EXPECT_EQ(audio.description, "Listen");
    EXPECT_EQ(audio.pubDate, Utc(2004, 2, 3, 4, 5, 6));
    auto enc = Enclosures("http://example.org/rdf/a.mp3");
    ASSERT_EQ(enc.size(), 1u);
    EXPECT_EQ(enc[0].type, "audio/mpeg");
    EXPECT_EQ(enc[0].flags, static_cast<int32_t>(ENCLOSURE_DEFAULT));

    ItemRow page = Item(url, "http://example.org/rdf/page.html");
    ASSERT_TRUE(page.found);
    EXPECT_EQ(page.pubDate, f.lastBuild); // position 1 without a date: the build date itself
    EXPECT_TRUE(Enclosures("http://example.org/rdf/page.html").empty());
    EXPECT_EQ(feed->EnclosureCount, 1);
}

TEST_F(FeedStoreTest, AtomLinksAuthorsAndEntries)
{
    const std::string url = "http://example.org/atom03.xml";
    Store("atom03.xml", url);
    FeedRow f = Feed(url);
    EXPECT_EQ(f.title, "Atom Channel");
    EXPECT_EQ(f.link, "http://example.org/atom"); // the alternate link, not the self link after it
    EXPECT_EQ(f.editor, "Annann@example.org");    // the whole author element's text
    EXPECT_EQ(f.generator, "AtomGen");
    EXPECT_EQ(f.lastBuild, Utc(2004, 3, 4, 5, 6, 7));

    ItemRow one = Item(url, "tag:example.org,2004:1");
    ASSERT_TRUE(one.found);
    EXPECT_EQ(one.link, "http://example.org/atom/1");
    EXPECT_EQ(one.author, "Bob");
    EXPECT_EQ(one.content, "<p>Body one</p>");
    EXPECT_EQ(one.description, "");
    EXPECT_EQ(one.flags, 0);
    EXPECT_EQ(one.pubDate, Utc(2004, 3, 1, 0, 0, 0));

    ItemRow two = Item(url, "tag:example.org,2004:2");
    ASSERT_TRUE(two.found);
    EXPECT_EQ(two.content, "Body two");
    EXPECT_EQ(two.pubDate, f.lastBuild);

    // No id and no alternate link: the last link is the link, and the GUID.
    ItemRow three = Item(url, "http://example.org/via/3");
    ASSERT_TRUE(three.found);
    EXPECT_EQ(three.link, "http://example.org/via/3");
    EXPECT_EQ(three.pubDate, f.lastBuild + CTimeSpan(0, 0, 0, 1));
}

TEST_F(FeedStoreTest, ChangedDocumentKeepsTheUsersStateAndIndexesOnlyNewItems)
{
    const std::string url = "http://example.org/changing.xml";
    CFeed* feed = Store("rss2.xml", url);
    // The first refresh an hour ago (times are stored to the second).
    Exec("UPDATE Feed SET LastRefreshTime = DATEADD(-1 HOUR TO LastRefreshTime) WHERE FeedURL = ?", url);
    Exec("UPDATE Item SET LastRefreshTime = DATEADD(-1 HOUR TO LastRefreshTime) WHERE FeedURL = ?", url);
    const ItemRow before = Item(url, "http://example.org/1");
    const CTime firstRefresh = Feed(url).lastRefresh;

    CFeedItem key(url, "http://example.org/1");
    feeds.SetItemViewed(Db(), &key, ITEM_READ, true);
    feeds.SetItemViewedDuration(Db(), url, "http://example.org/1", 42);
    Exec("UPDATE Feed SET FeedUserID = 'ann', RefreshInterval = 15 WHERE FeedURL = ?", url);
    EXPECT_EQ(Manager().CountHits("Fresh"), 0);

    Store("rss2-changed.xml", url);

    ItemRow after = Item(url, "http://example.org/1");
    EXPECT_EQ(after.title, "Permalink item, edited");
    EXPECT_EQ(after.link, "http://example.org/page1-new");
    EXPECT_EQ(after.description, "First show, edited");
    EXPECT_EQ(after.pubDate, before.pubDate);       // the first publication date stays
    EXPECT_EQ(after.lastRefresh, before.lastRefresh); // and the first sighting
    EXPECT_EQ(static_cast<uint32_t>(after.flags), ITEM_READ | ITEM_GUID_PERMALINK);
    EXPECT_EQ(after.viewedCount, 1);
    EXPECT_EQ(after.viewedDuration, 42);
    EXPECT_NE(after.lastViewed.GetTime(), 0);
    auto enc = Enclosures("http://example.org/1");
    ASSERT_EQ(enc.size(), 2u);
    EXPECT_EQ(enc[1].flags, static_cast<int32_t>(ENCLOSURE_DEFAULT)); // kept though "isDefault" went

    FeedRow f = Feed(url);
    EXPECT_EQ(f.title, "Example Radio (renamed)");
    EXPECT_EQ(f.prevRefresh, firstRefresh);
    EXPECT_EQ(f.userID, "ann");
    EXPECT_EQ(f.refreshInterval, 15);
    EXPECT_EQ(feed->FeedUserID, "ann");

    // Items that left the document stay; the counts are recounted.
    EXPECT_EQ(Guids(url).size(), 7u);
    EXPECT_EQ(feed->ItemCount, 7);
    EXPECT_EQ(feed->UnreadItemCount, 6);
    EXPECT_EQ(feed->EnclosureCount, 4);
    EXPECT_EQ(feed->UnreadEnclosureCount, 2);

    // Only the new item went into the index; the edited title did not.
    EXPECT_EQ(Manager().CountHits("Fresh"), 1);
    EXPECT_EQ(Manager().CountHits("edited"), 0);

    // The new-items list: what this refresh added.
    std::vector<std::unique_ptr<CFeedItem>> fresh;
    feeds.UpdateFeed(Db(), url, fresh);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0]->ItemGUID, "urn:example:new");
    EXPECT_EQ(fresh[0]->FeedTitle, "Example Radio (renamed)");
}

// A store has one time, however long it runs: here the clock moves a second at every reading. The
// channel's refresh time is the first sighting of every item the store added, and the next refresh
// lists as new only the item it added.
// Relative links of items, of their comments and of their enclosures are stored resolved against the
// channel's address (without its user name and password), in every format. Keys are made of the links
// as the document writes them: a row stored before from the same document is updated in place.
TEST_F(FeedStoreTest, RelativeLinksAreStoredAbsoluteUnderTheirFormerKeys)
{
    const std::string url = "http://joe:s3cret@127.0.0.1:8080/radio/feed.xml";
    const std::string site = "http://127.0.0.1:8080";
    struct Expected {
        std::string guid, link, comments;
        std::vector<std::pair<std::string, std::string>> enclosures; // as written, as stored
    };
    struct Case {
        const char* name;
        std::string document;
        std::vector<Expected> items;
    } cases[] = {
        {"rss 2.0",
         "<rss version=\"2.0\" xmlns:media=\"http://search.yahoo.com/mrss/\"><channel><title>R</title>"
         "<item><guid>ep3</guid><link>/radio/ep3.html</link><comments>ep3.html#comments</comments>"
         "<enclosure url=\"media/ep3.mp3\" type=\"audio/mpeg\"/>"
         "<media:content url=\"../video/ep3.mp4\" type=\"video/mp4\"/></item>"
         "<item><link>\n  ep4.html\n</link><comments>http://other.example/c</comments></item>"
         "<item><title>t</title><enclosure url=\"ep5.mp3\"/></item>"
         "</channel></rss>",
         {{"ep3", site + "/radio/ep3.html", site + "/radio/ep3.html#comments",
           {{"media/ep3.mp3", site + "/radio/media/ep3.mp3"}, {"../video/ep3.mp4", site + "/video/ep3.mp4"}}},
          {"\n  ep4.html\n", site + "/radio/ep4.html", "http://other.example/c", {}},
          {"ep5.mp3", "", "", {{"ep5.mp3", site + "/radio/ep5.mp3"}}}}},
        {"rss 1.0",
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\">"
         "<channel><title>D</title></channel>"
         "<item rdf:about=\"ep6.mp3\"><title>t</title><link>ep6.mp3</link></item></rdf:RDF>",
         {{"ep6.mp3", site + "/radio/ep6.mp3", "", {{"ep6.mp3", site + "/radio/ep6.mp3"}}}}},
        {"atom",
         "<feed version=\"0.3\" xmlns=\"http://purl.org/atom/ns#\"><title>A</title>"
         "<entry><id>tag:a,1</id><title>t</title><link rel=\"alternate\" href=\"/atom/1\"/></entry>"
         "<entry><title>u</title><link rel=\"alternate\" href=\"./2\"/></entry></feed>",
         {{"tag:a,1", site + "/atom/1", "", {}}, {"./2", site + "/radio/2", "", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CXMLDoc doc;
        doc.LoadXML(c.document);
        // A row as an earlier version stored it, with the enclosure's link as written.
        for (const Expected& e : c.items)
            for (const auto& [written, stored] : e.enclosures) {
                auto tr = NewWriteTransaction(Db());
                tr->Start();
                auto st = NewStatement(Db(), tr);
                st->Prepare("UPDATE OR INSERT INTO Feed (FeedURL, FeedLink) VALUES (?, 'x') MATCHING (FeedURL)");
                st->Set(1, url);
                st->Execute();
                st->Prepare("INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, Flags) "
                            "VALUES (?, ?, ?, ?, 0)");
                st->Set(1, MakeEnclosureID(e.guid, written));
                st->Set(2, url);
                st->Set(3, e.guid);
                st->Set(4, written);
                st->Execute();
                tr->Commit();
            }
        StoreDocument(doc, url);
        for (const Expected& e : c.items) {
            SCOPED_TRACE(e.guid);
            const ItemRow row = Item(url, e.guid);
            ASSERT_TRUE(row.found) << "the item keeps the key of its link as written";
            EXPECT_EQ(row.guid, e.guid);
            EXPECT_EQ(row.link, e.link);
            EXPECT_EQ(row.comments, e.comments);
            std::vector<std::string> stored;
            for (const EnclosureRow& r : Enclosures(e.guid))
                stored.push_back(r.url);
            std::vector<std::string> expected;
            for (const auto& enclosure : e.enclosures)
                expected.push_back(enclosure.second);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(stored, expected) << "one row each, the earlier one updated";
        }
        Exec("DELETE FROM Enclosure WHERE FeedURL = ?", url);
        Exec("DELETE FROM Item WHERE FeedURL = ?", url);
    }
}

TEST_F(FeedStoreTest, AStoreGivesItsChannelAndItsNewItemsOneTime)
{
    std::atomic<int64_t> clock{Utc(2026, 3, 1, 12, 0, 0).GetTime()};
    feeds.SetClock([&] { return CTime(clock.fetch_add(1)); });
    const std::string url = "http://example.org/slow-store.xml";
    Store("rss2.xml", url);
    const FeedRow first = Feed(url);
    EXPECT_EQ(first.prevRefresh, first.lastRefresh);
    const std::vector<std::string> guids = Guids(url);
    ASSERT_GT(guids.size(), 1u);
    for (const std::string& guid : guids)
        EXPECT_EQ(Item(url, guid).lastRefresh, first.lastRefresh) << guid;

    Store("rss2-changed.xml", url);
    const FeedRow second = Feed(url);
    EXPECT_EQ(second.prevRefresh, first.lastRefresh);
    EXPECT_GT(second.lastRefresh, first.lastRefresh);
    EXPECT_EQ(Item(url, "urn:example:new").lastRefresh, second.lastRefresh);
    std::vector<std::unique_ptr<CFeedItem>> fresh;
    feeds.UpdateFeed(Db(), url, fresh);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0]->ItemGUID, "urn:example:new");
    feeds.SetClock({});
}

TEST_F(FeedStoreTest, FailedRefreshShowsOnTheChannelUntilTheNextSuccess)
{
    const std::string url = "http://example.org/flaky.xml";
    Store("rss2.xml", url);
    CFeed* feed = StoreDocument(CXMLDoc(), url, "Access denied for URL [x]: Code=403.");
    FeedRow f = Feed(url);
    EXPECT_EQ(f.flags, static_cast<int32_t>(FEED_SUBSCRIBED | FEED_ERROR));
    EXPECT_EQ(f.error, "Access denied for URL [x]: Code=403.");
    EXPECT_EQ(f.title, "Example Radio"); // nothing else changes
    EXPECT_TRUE(feed->Flags & FEED_ERROR);
    EXPECT_EQ(feed->ErrorMessage, "Access denied for URL [x]: Code=403.");

    Store("rss2.xml", url);
    f = Feed(url);
    EXPECT_EQ(f.flags, static_cast<int32_t>(FEED_SUBSCRIBED));
    EXPECT_EQ(f.error, "");
    EXPECT_FALSE(feed->Flags & FEED_ERROR);
    EXPECT_EQ(feed->ErrorMessage, "");

    // A document without its channel element is an error too, and so is a page that is no channel.
    Store("nochannel.xml", url);
    EXPECT_EQ(Feed(url).error, "XML Error: No RSS channel element found in document.");
    EXPECT_TRUE(Feed(url).flags & FEED_ERROR);
    CXMLDoc page(kData + "notfeed.html");
    page.SetRecover(true);
    page.Load();
    StoreDocument(page, "http://example.org/page.html");
    FeedRow p = Feed("http://example.org/page.html");
    EXPECT_EQ(p.error, "XML Error: The document is not an RSS or Atom channel.");
    EXPECT_EQ(p.flags, static_cast<int32_t>(FEED_SUBSCRIBED | FEED_ERROR));

    // The load's record tells whether the store counted the channel's items (then the window reads
    // the counts from the channel): a read document was counted, a failed load was not.
    CFeedUpdateInfo failed(feed, CXMLDoc(), "Access denied for URL [x]: Code=403.", 0);
    feeds.StoreFeedDocument(&failed);
    EXPECT_FALSE(failed.Counted);
    CXMLDoc doc;
    LoadFeedDocument(doc, CXMLDoc::ReadLocalFile(kData + "rss2.xml"), {});
    CFeedUpdateInfo read(feed, doc, "", 0);
    feeds.StoreFeedDocument(&read);
    EXPECT_TRUE(read.Counted);
    EXPECT_EQ(feed->ItemCount, 6);
}

TEST_F(FeedStoreTest, RootNamesChooseTheParserAndItsChannelPath)
{
    struct Case {
        std::string xml, error;
    };
    const Case cases[] = {
        // Dispatched by the lower-cased root name, but the channel paths match names as written.
        {"<FEED><title>x</title><entry><id>1</id></entry></FEED>", "XML Error: No feed element found in document."},
        {"<RSS><channel><title>x</title><item><guid>1</guid></item></channel></RSS>",
         "XML Error: No RSS channel element found in document."},
        // Items beside a missing channel element are not read.
        {"<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><item><link>http://x/1</link></item>"
         "</rdf:RDF>",
         "XML Error: No RSS channel element found in document."},
        {"<rss><channel><ttl>soon</ttl><item><guid>1</guid></item></channel></rss>", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        const std::string url = "http://example.org/root" + std::to_string(n++) + ".xml";
        CXMLDoc doc;
        doc.LoadXML(c.xml);
        CFeed* feed = StoreDocument(doc, url);
        EXPECT_EQ(Feed(url).error, c.error);
        EXPECT_EQ(Guids(url).size(), c.error.empty() ? 1u : 0u);
        EXPECT_EQ(feed->Flags, FEED_SUBSCRIBED | (c.error.empty() ? 0 : FEED_ERROR));
        EXPECT_EQ(feed->TTL, 0);
    }
}

TEST_F(FeedStoreTest, RemovedChannelStaysRemoved)
{
    const std::string url = "http://example.org/removed.xml";
    CFeed* feed = Store("rss2.xml", url);
    feeds.RemoveFeed(Db(), url);
    FeedRow f = Feed(url);
    EXPECT_EQ(f.flags & FEED_REMOVED, static_cast<int32_t>(FEED_REMOVED));
    EXPECT_EQ(f.flags & FEED_SUBSCRIBED, 0);
    EXPECT_EQ(feed->Flags & FEED_SUBSCRIBED, 0u);

    // A new manager, as at the next start, does not load it.
    CFeedManager next(nullptr);
    next.Initialize();
    EXPECT_EQ(next.FindFeed(url), nullptr);
    next.Shutdown();
}

TEST_F(FeedStoreTest, CleanupReachesOnlyTheItemsOfItsOwnChannel)
{
    const std::string a = "http://example.org/a.xml", b = "http://example.org/b.xml";
    Store("rss2.xml", a);
    Store("rss2.xml", b);
    EXPECT_NE(MakeItemID(a, "urn:example:2"), MakeItemID(b, "urn:example:2"));
    CFeedItem key(a, "urn:example:2");
    feeds.SetItemViewed(Db(), &key, ITEM_READ, true);

    EXPECT_TRUE(feeds.CleanupItems(Db(), false, 0).empty()); // nothing asked: nothing changes
    EXPECT_EQ(Item(a, "urn:example:2").flags & ITEM_REMOVED, 0);

    // It names the channels whose items it removed (each once), for their counts to be made again.
    const std::vector<std::string> cleaned = feeds.CleanupItems(Db(), true, 0);
    EXPECT_EQ(std::count(cleaned.begin(), cleaned.end(), a), 1);
    EXPECT_EQ(std::count(cleaned.begin(), cleaned.end(), b), 0);
    EXPECT_EQ(static_cast<uint32_t>(Item(a, "urn:example:2").flags), ITEM_READ | ITEM_REMOVED);
    EXPECT_EQ(Item(b, "urn:example:2").flags, 0);

    // By age: whole days, strictly more than the maximum. 2003 and 2004 dates are old enough.
    feeds.CleanupItems(Db(), false, 30);
    EXPECT_TRUE(Item(b, "urn:example:2").flags & ITEM_REMOVED);
    feeds.SetFeedItemFlags(Db(), b, ITEM_REMOVED, false);
    EXPECT_EQ(feeds.FindFeed(b)->ItemCount, 6);
}

TEST_F(FeedStoreTest, OnlyCommittedItemsReachTheIndex)
{
    const std::string url = "http://example.org/rolledback.xml";
    CFeed* feed = feeds.GetFeed(Db(), url, FEED_KIND_CHANNEL);
    CXMLDoc doc;
    doc.LoadXML("<rss><channel><title>t</title><item><guid>g1</guid><title>Zanzibarian</title></item></channel></rss>");
    CFeedUpdateInfo info(feed, doc, 0);
    {
        auto tr = NewWriteTransaction(Db());
        tr->Start();
        CFeedStore store(Db(), tr);
        feeds.ParseFeedDocument(store, &info);
        EXPECT_EQ(store.PendingIndexCount(), 1u);
        tr->Rollback();
        store.DropNewItems();
    }
    EXPECT_EQ(Manager().CountHits("Zanzibarian"), 0);
    EXPECT_FALSE(Item(url, "g1").found);

    feeds.StoreFeedDocument(&info);
    EXPECT_EQ(Manager().CountHits("Zanzibarian"), 1);
}

TEST_F(FeedStoreTest, ConcurrentStoresMeetInTheRowLocksAndKeepEveryRow)
{
    // Four workers refresh one channel at once, and each a channel of its own that shares the
    // enclosure keys (item GUID and URL) with it.
    const std::string shared = "http://example.org/shared.xml";
    CFeed* feed = Store("rss2.xml", shared);
    const int viewed = Item(shared, "urn:example:2").viewedCount;
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            try {
                IBPP::Database db = Manager().GetDatabase();
                CFeed* own = feeds.GetFeed(db, "http://example.org/own" + std::to_string(t) + ".xml", FEED_KIND_CHANNEL);
                for (int round = 0; round < 3; ++round) {
                    CXMLDoc doc(kData + "rss2.xml");
                    doc.Load();
                    CFeedUpdateInfo first(feed, doc, 0), second(own, doc, 0);
                    feeds.StoreFeedDocument(&first);
                    feeds.StoreFeedDocument(&second);
                }
            } catch (const std::exception& e) {
                ++failures;
                ADD_FAILURE() << e.what();
            }
        });
    // Meanwhile the user reads and unreads an item of the shared channel.
    workers.emplace_back([&] {
        try {
            IBPP::Database db = Manager().GetDatabase();
            CFeedItem item(shared, "urn:example:2");
            for (int round = 0; round < 20; ++round)
                feeds.SetItemViewed(db, &item, ITEM_READ, round % 2 == 0);
        } catch (const std::exception& e) {
            ++failures;
            ADD_FAILURE() << e.what();
        }
    });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(Guids(shared).size(), 6u);
    EXPECT_EQ(Item(shared, "urn:example:2").viewedCount, viewed + 10); // no viewing lost
    EXPECT_EQ(feed->ItemCount, 6);
    EXPECT_EQ(Guids("http://example.org/own3.xml").size(), 6u);
    EXPECT_EQ(Enclosures("http://example.org/1").size(), 2u); // one row per key, whoever stored it last
}

TEST_F(FeedStoreTest, StorageOperationsOfTheUsersCommands)
{
    const std::string url = "http://example.org/ops.xml";
    CFeed* feed = Store("rss2.xml", url);

    // Comments link, else the permanent-link GUID, else the link, else the channel.
    EXPECT_EQ(feeds.GetItemLinks(Db(), url, "http://example.org/1"), "http://example.org/1#comments");
    EXPECT_EQ(feeds.GetItemLinks(Db(), url, "http://example.org/page3"), "http://example.org/page3");
    EXPECT_EQ(feeds.GetItemLinks(Db(), url, "urn:example:2"), url);
    EXPECT_EQ(feeds.GetItemLinks(Db(), url, "unknown"), "");
    Exec("UPDATE Item SET Comments = '' WHERE ItemGUID = ?", "http://example.org/1");
    EXPECT_EQ(feeds.GetItemLinks(Db(), url, "http://example.org/1"), "http://example.org/1");

    CFeedItem item;
    feeds.GetItemByGUID(Db(), url, "http://example.org/1", item);
    EXPECT_EQ(item.Title, "Permalink item");
    EXPECT_EQ(item.FeedTitle, "Example Radio");
    EXPECT_EQ(item.Content, "<p>Full text</p>");

    feeds.AddFollowedLink(Db(), "g", "http://x/");
    feeds.AddFollowedLink(Db(), "g", "http://x/");
    {
        auto tr = NewReadTransaction(Db());
        tr->Start();
        auto st = NewStatement(Db(), tr);
        st->Execute("SELECT COUNT(*) FROM FollowedLink");
        ASSERT_TRUE(st->Fetch());
        int32_t n = 0;
        st->Get(1, n);
        EXPECT_EQ(n, 1);
    }

    std::vector<std::string> devices;
    feeds.SetFeedDevices(Db(), url, {"dev1", "dev2"});
    feeds.GetFeedDevices(Db(), url, devices);
    EXPECT_EQ(devices, (std::vector<std::string>{"dev1", "dev2"}));
    feeds.SetFeedDevices(Db(), url, {});
    devices.clear();
    feeds.GetFeedDevices(Db(), url, devices);
    EXPECT_TRUE(devices.empty());

    // Viewed: setting 0x10 stamps the time; clearing keeps it.
    EXPECT_EQ(feeds.SetFeedViewed(Db(), "http://unknown/", FEED_VIEWED, true), 0u);
    EXPECT_EQ(feeds.SetFeedViewed(Db(), url, FEED_VIEWED, true), FEED_SUBSCRIBED | FEED_VIEWED);
    auto viewedTime = [&] {
        auto tr = NewReadTransaction(Db());
        tr->Start();
        auto st = NewStatement(Db(), tr);
        st->Prepare("SELECT LastViewedTime FROM Feed WHERE FeedURL = ?");
        st->Set(1, url);
        st->Execute();
        CTime t;
        if (st->Fetch())
            st->Get(1, t);
        return t;
    };
    const CTime viewed = viewedTime();
    EXPECT_GT(viewed.GetTime(), 0);
    EXPECT_EQ(feed->LastViewedTime, viewed);
    // A refresh keeps the stamp, also one that began before it (its copy of the channel is older).
    feed->LastViewedTime = CTime();
    Store("rss2.xml", url);
    EXPECT_EQ(viewedTime(), viewed);
    feeds.SetFeedItemFlags(Db(), url, ITEM_READ, true);
    EXPECT_EQ(feed->UnreadItemCount, 0);
    EXPECT_EQ(feed->ItemCount, 6);

    // Saving keeps the refresh time and writes the user's settings.
    const CTime refreshed = Feed(url).lastRefresh;
    feed->Title = "My title";
    feed->RefreshInterval = 5;
    feeds.SaveFeed(Db(), feed);
    EXPECT_EQ(Feed(url).title, "My title");
    EXPECT_EQ(Feed(url).refreshInterval, 5);
    EXPECT_EQ(Feed(url).lastRefresh, refreshed);
    CFeed fresh("http://example.org/saved-only.xml");
    feeds.SaveFeed(Db(), &fresh);
    EXPECT_TRUE(Feed(fresh.FeedURL).found);
    EXPECT_EQ(Feed(fresh.FeedURL).lastRefresh.GetTime(), 0);
}

// A refresh writes an item or enclosure row only when the document changes something of it; the
// rows it leaves alone keep everything, and the counts stay those of a recount.
TEST_F(FeedStoreTest, UnchangedRowsAreNotWrittenAgain)
{
    auto ddl = [&](const std::string& sql) {
        auto tr = NewWriteTransaction(Db());
        tr->Start();
        NewStatement(Db(), tr)->Execute(sql);
        tr->Commit();
    };
    ddl("CREATE TABLE RowWrite (RowKey CHAR(40))");
    ddl("CREATE TRIGGER ItemWritten FOR Item AFTER UPDATE AS BEGIN INSERT INTO RowWrite VALUES (NEW.ItemID); END");
    ddl("CREATE TRIGGER EnclosureWritten FOR Enclosure AFTER UPDATE AS BEGIN "
        "INSERT INTO RowWrite VALUES (NEW.EnclosureID); END");
    auto written = [&] {
        std::set<std::string> keys;
        auto tr = NewWriteTransaction(Db());
        tr->Start();
        auto st = NewStatement(Db(), tr);
        st->Execute("SELECT RowKey FROM RowWrite");
        std::string key;
        while (st->Fetch()) {
            st->Get(1, key);
            keys.insert(key);
        }
        NewStatement(Db(), tr)->Execute("DELETE FROM RowWrite");
        tr->Commit();
        return keys;
    };

    struct Doc {
        std::string title = "Title", description = "Text", content = "Body", length = "100";
        bool permalink = false;
        std::string twiceWithTitle; // the item listed once more first, with this title
    };
    auto xml = [](const Doc& d) {
        auto item = [&](const std::string& title) {
            return "<item><title>" + title + "</title><guid isPermaLink=\"" + (d.permalink ? "true" : "false") +
                   "\">g</guid><description>" + d.description + "</description><content:encoded>" + d.content +
                   "</content:encoded><enclosure url=\"http://example.org/g.mp3\" length=\"" + d.length +
                   "\" type=\"audio/mpeg\"/></item>";
        };
        return "<rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"><channel>"
               "<title>Unchanged</title>" +
               (d.twiceWithTitle.empty() ? "" : item(d.twiceWithTitle)) + item(d.title) +
               "<item><title>Other</title><guid>h</guid><enclosure url=\"http://example.org/h.mp3\" length=\"1\"/>"
               "</item></channel></rss>";
    };
    const std::string url = "http://example.org/unchanged.xml";
    const std::string g = MakeItemID(url, "g"), h = MakeItemID(url, "h");
    const std::string ge = MakeEnclosureID("g", "http://example.org/g.mp3");
    auto store = [&](const Doc& d) {
        CXMLDoc doc;
        doc.LoadXML(xml(d));
        return StoreDocument(doc, url);
    };
    CFeed* feed = store(Doc{});
    CFeedItem key(url, "g");
    feeds.SetItemViewed(Db(), &key, ITEM_READ, true);
    feeds.SetItemViewedDuration(Db(), url, "g", 42);
    const ItemRow first = Item(url, "g");
    written();

    const std::string longText(20000, 'x'); // longer than what is compared: always written
    struct Step {
        const char* what;
        Doc doc;
        std::set<std::string> expected;
    };
    const Step steps[] = {
        {"same document", Doc{}, {}},
        {"title", Doc{.title = "New title"}, {g}},
        {"description", Doc{.title = "New title", .description = "New text"}, {g}},
        {"content", Doc{.title = "New title", .description = "New text", .content = "New body"}, {g}},
        {"a new flag bit", Doc{.title = "T", .permalink = true}, {g}},
        {"the bit dropped by the document stays", Doc{.title = "T"}, {}},
        {"enclosure length", Doc{.title = "T", .length = "200"}, {ge}},
        {"listed twice, the last one counts", Doc{.title = "T", .length = "200", .twiceWithTitle = "Z"}, {g}},
        {"long description", Doc{.title = "T", .description = longText, .length = "200"}, {g}},
        {"long description again", Doc{.title = "T", .description = longText, .length = "200"}, {g}},
    };
    for (const Step& step : steps) {
        store(step.doc);
        EXPECT_EQ(written(), step.expected) << step.what;
        ItemRow row = Item(url, "g");
        EXPECT_EQ(row.title, step.doc.title) << step.what;
        EXPECT_EQ(row.description, step.doc.description) << step.what;
        EXPECT_EQ(row.content, step.doc.content) << step.what;
        EXPECT_TRUE(row.flags & ITEM_READ) << step.what;
        EXPECT_EQ(row.viewedDuration, 42) << step.what;
        EXPECT_EQ(row.lastRefresh, first.lastRefresh) << step.what;
        EXPECT_EQ(row.pubDate, first.pubDate) << step.what;
        auto enc = Enclosures("g");
        ASSERT_EQ(enc.size(), 1u) << step.what;
        EXPECT_EQ(enc[0].length, std::stoll(step.doc.length)) << step.what;
        EXPECT_EQ(feed->ItemCount, 2) << step.what;
        EXPECT_EQ(feed->UnreadItemCount, 1) << step.what;
        EXPECT_EQ(feed->EnclosureCount, 2) << step.what;
        EXPECT_EQ(feed->UnreadEnclosureCount, 1) << step.what;
    }
    EXPECT_TRUE(Item(url, "g").flags & ITEM_GUID_PERMALINK);
    EXPECT_EQ(Item(url, "h").title, "Other");

    ddl("DROP TRIGGER ItemWritten");
    ddl("DROP TRIGGER EnclosureWritten");
    ddl("DROP TABLE RowWrite");
}

// The counts of a store are those of a row-by-row recount, whatever the rows' flags and whoever else
// holds the same GUIDs.
TEST_F(FeedStoreTest, CountsMatchARecountOfTheRows)
{
    const std::string url = "http://example.org/counted.xml", other = "http://example.org/counted-other.xml";
    CFeed* feed = Store("rss2.xml", url);
    Store("rss2.xml", other); // the same GUIDs in another channel
    auto recount = [&] { return Recount(url); };
    struct Case {
        const char* what;
        const char* sql; // run on the channel's items before the next store
    };
    const Case cases[] = {
        {"as stored", nullptr},
        {"one read", "UPDATE Item SET Flags = BIN_OR(Flags, 1) WHERE FeedURL = ? AND ItemGUID = 'http://example.org/1'"},
        {"one removed", "UPDATE Item SET Flags = BIN_OR(Flags, 4) WHERE FeedURL = ? AND ItemGUID = 'urn:example:2'"},
        {"all read", "UPDATE Item SET Flags = BIN_OR(Flags, 1) WHERE FeedURL = ?"},
        {"all removed", "UPDATE Item SET Flags = BIN_OR(Flags, 4) WHERE FeedURL = ?"},
        {"none left", "DELETE FROM Item WHERE FeedURL = ?"},
    };
    for (const Case& c : cases) {
        if (c.sql)
            Exec(c.sql, url);
        Store("rss2.xml", url);
        const auto n = recount();
        EXPECT_EQ(feed->ItemCount, n[0]) << c.what;
        EXPECT_EQ(feed->UnreadItemCount, n[1]) << c.what;
        EXPECT_EQ(feed->EnclosureCount, n[2]) << c.what;
        EXPECT_EQ(feed->UnreadEnclosureCount, n[3]) << c.what;
    }
    // The store put back the deleted items: all counted again.
    EXPECT_EQ(feed->ItemCount, 6);
}

// A channel stored for the first time has no rows to compare with, yet its document may list an item
// twice, or an enclosure that another channel stored already (the enclosure key leaves the channel
// out): each such row is written once, and the counts are those of a recount.
TEST_F(FeedStoreTest, NewChannelWritesRepeatedAndSharedRowsOnce)
{
    const std::string older = "http://example.org/first-owner.xml", url = "http://example.org/newcomer.xml";
    auto doc = [](const std::string& items) {
        CXMLDoc d;
        d.LoadXML("<rss version=\"2.0\"><channel><title>c</title>" + items + "</channel></rss>");
        return d;
    };
    auto item = [](const std::string& guid, const std::string& title, const std::string& permalink,
                   const std::string& enclosures) {
        std::string xml = "<item><title>" + title + "</title><guid isPermaLink=\"" + permalink + "\">" + guid + "</guid>";
        for (char name : enclosures)
            xml += "<enclosure url=\"http://example.org/" + std::string(1, name) + ".mp3\" length=\"5\" type=\"audio/mpeg\"/>";
        return xml + "</item>";
    };
    StoreDocument(doc(item("shared", "Theirs", "false", "s")), older);
    ASSERT_EQ(Enclosures("shared").at(0).feedURL, older);

    struct Case {
        const char* what;
        std::string items;
        std::vector<std::string> guids;
    };
    const Case cases[] = {
        {"an item listed twice, its enclosure too",
         item("twice", "First", "true", "t") + item("twice", "Second", "false", "tu"), {"twice"}},
        {"an enclosure another channel stored", item("shared", "Ours", "false", "s"), {"shared"}},
        {"both, and an item without enclosures",
         item("shared", "Ours", "false", "s") + item("twice", "A", "true", "t") + item("twice", "B", "false", "t") +
             item("bare", "Bare", "false", ""),
         {"bare", "shared", "twice"}},
        {"GUIDs apart only by a trailing blank", item("pad", "P", "false", "p") + item("pad ", "Q", "false", ""),
         {"pad", "pad "}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string channel = url + std::to_string(n++);
        CFeed* feed = StoreDocument(doc(c.items), channel);
        auto guids = Guids(channel);
        std::sort(guids.begin(), guids.end()); // the engine orders "pad" and "pad " as equals
        EXPECT_EQ(guids, c.guids) << c.what;
        const auto counts = Recount(channel);
        EXPECT_EQ((std::array<int32_t, 4>{feed->ItemCount, feed->UnreadItemCount, feed->EnclosureCount,
                                          feed->UnreadEnclosureCount}),
                  counts) << c.what;
        EXPECT_EQ(counts[0], static_cast<int32_t>(c.guids.size())) << c.what;
    }
    const ItemRow twice = Item(url + "0", "twice");
    EXPECT_EQ(twice.title, "Second");
    EXPECT_TRUE(twice.flags & ITEM_GUID_PERMALINK) << "the bit of the first listing stays";
    const auto twiceEnclosures = Enclosures("twice");
    ASSERT_EQ(twiceEnclosures.size(), 2u) << "t.mp3 and u.mp3, once each";
    EXPECT_EQ(twiceEnclosures[0].feedURL, url + "2") << "moved to the last channel that stored it";
    const auto shared = Enclosures("shared");
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].feedURL, url + "2");
}

// A channel load keeps its document's items out of the tree, and the store reads them from the kept
// bytes: the first ones before it writes, the others one at a time as it writes them. What it stores is
// what the whole document stores: every field of every item and enclosure, the order of the items (the
// dates of undated ones follow it), repeated GUIDs, the counts and the index.
TEST_F(FeedStoreTest, ChannelLoadsStoreWhatTheWholeDocumentStores)
{
    // A big channel: undated fillers (a GUID of the first ones repeated at the end, an enclosure now and
    // then), then the fixture's items, so that these are read while the store writes.
    std::string big = quillet::test::ReadFile(kData + "rss2.xml");
    std::string fillers;
    constexpr int kFillers = 10500;
    for (int i = 0; i < kFillers; ++i) {
        const std::string n = std::to_string(i);
        fillers += "<item><title>Filler " + n + "</title><guid isPermaLink=\"" + (i < 100 ? "true" : "false") + "\">f" +
                   std::to_string(i % (kFillers - 100)) + "</guid>";
        if (i % 7 == 0)
            fillers += "<enclosure url=\"http://example.org/f" + n + ".mp3\" length=\"" + n + "\" type=\"audio/mpeg\"/>";
        fillers += "</item>\n";
    }
    big.insert(big.find("<item>"), fillers);

    struct Case {
        std::string name, bytes;
    } cases[] = {
        {"rss2.xml", quillet::test::ReadFile(kData + "rss2.xml")},
        {"rdf.xml", quillet::test::ReadFile(kData + "rdf.xml")},
        {"atom03.xml", quillet::test::ReadFile(kData + "atom03.xml")},
        {"rss091.xml", quillet::test::ReadFile(kData + "rss091.xml")},
        {"nochannel.xml", quillet::test::ReadFile(kData + "nochannel.xml")},
        {"notfeed.html", quillet::test::ReadFile(kData + "notfeed.html")},
        {"big", big},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = "http://example.org/whole/" + c.name, streamed = "http://example.org/streamed/" + c.name;
        CXMLDoc wholeDoc;
        wholeDoc.LoadBytes(c.bytes);
        StoreDocument(wholeDoc, whole);
        const std::string expected = Snapshot(whole); // before the enclosures move to the other channel
        CXMLDoc streamedDoc;
        LoadFeedDocument(streamedDoc, c.bytes, {});
        ASSERT_TRUE(streamedDoc.HasStreamed());
        StoreDocument(streamedDoc, streamed);
        EXPECT_EQ(Snapshot(streamed), expected);
    }

    const std::string url = "http://example.org/streamed/big";
    EXPECT_EQ(Guids(url).size(), static_cast<size_t>(kFillers - 100 + 6));
    const ItemRow repeated = Item(url, "f5");
    EXPECT_EQ(repeated.title, "Filler " + std::to_string(kFillers - 100 + 5)) << "the last listing's texts";
    EXPECT_EQ(static_cast<uint32_t>(repeated.flags), ITEM_GUID_PERMALINK) << "the first listing's bit stays";
    // Undated items follow the document's order, across the items read ahead and those read later.
    const CTime build = Utc(2004, 1, 1, 12, 0, 0);
    for (int i : {998, 999, 1000, 1001, 5000})
        EXPECT_EQ(Item(url, "f" + std::to_string(i)).pubDate.GetTime(), build.GetTime() + i - 1) << i;
    EXPECT_EQ(Item(url, "http://example.org/1").content, "<p>Full text</p>");
    for (const std::string guid : {"f0", "f9000", "http://example.org/1"})
        EXPECT_EQ(Manager().GetIndex().CountItem(MakeItemID(url, guid)), 1) << guid;
}

TEST_F(FeedStoreTest, StatementsPreparedAheadServeTheStore)
{
    const std::string url = "http://example.org/prepared.xml";
    std::thread worker([&] { // a thread of its own: a fresh attachment with an empty statement cache
        CQLTStatementCache* cache = Manager().GetStatementCache(Db());
        ASSERT_NE(cache, nullptr);
        EXPECT_FALSE(CFeedStore::HasStatements(*cache));
        CFeedManager::PrepareStore();
        EXPECT_TRUE(CFeedStore::HasStatements(*cache));
        CFeed* feed = Store("rss2.xml", url);
        EXPECT_EQ(feed->ItemCount, 6);
        Store("rss2.xml", url); // and again, now updating what it stored
        EXPECT_EQ(feed->ItemCount, 6);
    });
    worker.join();
    EXPECT_EQ(Guids(url).size(), 6u);
}

TEST_F(FeedStoreTest, DocumentQueries)
{
    struct Case {
        std::string file;
        bool feed;
        std::string title, description;
    };
    const Case cases[] = {
        {"rss2.xml", true, "Example Radio", "Shows & more"},
        {"rdf.xml", true, "RDF Channel", "An RSS 1.0 channel"},
        {"atom03.xml", true, "Atom Channel", ""},
    };
    for (const Case& c : cases) {
        CXMLDoc doc(kData + c.file);
        doc.Load();
        // A channel load's document, whose items are out of its tree, answers the same.
        CXMLDoc loaded;
        LoadFeedDocument(loaded, CXMLDoc::ReadLocalFile(kData + c.file), {});
        for (const CXMLDoc* d : {&doc, &loaded}) {
            EXPECT_EQ(IsFeedDocument(*d), c.feed) << c.file;
            EXPECT_EQ(GetFeedTitle(*d), c.title) << c.file;
            EXPECT_EQ(GetFeedDescription(*d), c.description) << c.file;
        }
    }
    CXMLDoc upper;
    upper.LoadXML("<RSS><channel><title>x</title></channel></RSS>");
    EXPECT_FALSE(IsFeedDocument(upper));
    EXPECT_THROW(IsFeedDocument(CXMLDoc()), CXMLDocException);
}

} // namespace
