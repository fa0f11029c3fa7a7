// The rows of the search list (the saved searches, each with its number of results) and of the tag
// navigator (the user's tags, each with its number of stored items), and the reading of the user's
// tag list.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Ibpp.h"
#include "ui/lists/ReportLayout.h"
#include "ui/lists/ReportTable.h"

class CSearchFeed;
class CTagFeed;
class CXMLDoc;

// Item indexes of both lists' columns.
enum : int {
    SEARCH_TAG_COLUMN_NAME = 0,  // the query, or the tag
    SEARCH_TAG_COLUMN_COUNT = 1, // "(n)"
};

// Commands of the two lists' menus.
enum : int {
    ID_SEARCH_REFRESH = 32910,
    ID_SEARCH_REMOVE = 32911,
    ID_TAG_REFRESH = 32885,
    ID_TAG_REFRESH_ALL = 32887,
    ID_TAG_REMOVE = 32889,
};

// "(n)".
std::string FormatItemCount(int count);

// A row with a name and a count; the count column sorts by number.
class CNamedCountRecord : public CReportRecord {
public:
    void SetCount(int count) { m_count = count; }
    int GetCount() const { return m_count; }
    SReportCell GetCell(int itemIndex) const override;

protected:
    virtual std::string GetName() const = 0;

private:
    int m_count = 0;
};

// A row of one channel, which it owns.
template <class Feed>
class CFeedCountRecord : public CNamedCountRecord {
public:
    using FeedType = Feed;
    Feed* GetFeed() const { return m_feed.get(); }

protected:
    explicit CFeedCountRecord(std::unique_ptr<Feed> feed) : m_feed(std::move(feed)) {}
    ~CFeedCountRecord() override = default;

private:
    std::unique_ptr<Feed> m_feed;
};

// One saved search.
class CSearchItemRecord : public CFeedCountRecord<CSearchFeed> {
public:
    explicit CSearchItemRecord(std::unique_ptr<CSearchFeed> search);
    ~CSearchItemRecord() override;
    CSearchFeed* GetSearch() const { return GetFeed(); }
    bool IsLocal() const;

protected:
    std::string GetName() const override;
};

// One tag, with its tag channel.
class CTagItemRecord : public CFeedCountRecord<CTagFeed> {
public:
    explicit CTagItemRecord(std::unique_ptr<CTagFeed> tag);
    ~CTagItemRecord() override;
    CTagFeed* GetTag() const { return GetFeed(); }

protected:
    std::string GetName() const override;
};

class CSearchTagLists {
public:
    // "Search" (or "Tags") and "Count", sorted by the name, ascending.
    static std::vector<SReportColumnDef> Columns(const std::string& nameTitle);
    static std::vector<SReportSort> DefaultSort();

    // The first row of the kind whose channel has the URL (exact, letter case counts); null when none.
    template <class Row>
    static Row* FindByURL(const CReportTable& table, const std::string& url)
    {
        for (size_t i = 0; i < table.GetCount(); ++i)
            if (auto* row = dynamic_cast<Row*>(table.GetAt(i)); row && row->GetFeed()->FeedURL == url)
                return row;
        return nullptr;
    }
    // The first row whose search has the URL; null when none.
    static CSearchItemRecord* FindSearch(const CReportTable& table, const std::string& url);
    // The first row whose tag has the URL; null when none.
    static CTagItemRecord* FindTagByURL(const CReportTable& table, const std::string& url);
    // The first row whose tag has the label; null when none.
    static CTagItemRecord* FindTagByLabel(const CReportTable& table, const std::string& label);

    // The saved searches (the Search rows) by query. A database failure ends the reading: the
    // searches read until then are returned.
    static std::vector<std::unique_ptr<CSearchFeed>> ReadSearches(const IBPP::Database& db);

    // The tag page URLs of the user's tag list (an OPML document, may be null): the "xmlUrl" of each
    // "outline" that has both "xmlUrl" and "title", in document order. None without a root element.
    static std::vector<std::string> ReadTagList(const CXMLDoc* list);
};
