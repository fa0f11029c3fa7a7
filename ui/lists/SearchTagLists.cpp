/*
 * Makes the cells of the search and tag rows, finds rows in a table and reads the user's searches
 * and tag URLs. CNamedCountRecord builds the cells of both columns and gets the name from the
 * derived row, which reads it from the channel it owns. The lookups walk the table's top-level
 * rows in order and pass over rows of another kind by dynamic_cast. The two readers only return
 * data and leave making rows to their caller.
 */
#include "ui/lists/SearchTagLists.h"

#include "channels/Feed.h"
#include "channels/FeedsDoc.h"
#include "core/QLTDatabase.h"
#include "core/XMLDoc.h"
#include "ui/lists/ReportCells.h"

std::string FormatItemCount(int count) { return "(" + std::to_string(count) + ")"; }

SReportCell CNamedCountRecord::GetCell(int itemIndex) const
{
    if (itemIndex == SEARCH_TAG_COLUMN_COUNT) {
        SReportCell cell = MakeTextCell(FormatItemCount(m_count));
        // As texts, "(10)" would sort before "(9)"; the number key puts 9 before 10.
        cell.sortKey = SReportSortKey::Number(m_count);
        return cell;
    }
    // Every item index other than the count column's gets the name.
    return MakeTextCell(GetName());
}

CSearchItemRecord::CSearchItemRecord(std::unique_ptr<CSearchFeed> search) : CFeedCountRecord(std::move(search)) {}
// Defined here, where Feed.h is included: the header only declares the channel class, and the
// unique_ptr needs the full type to delete it.
CSearchItemRecord::~CSearchItemRecord() = default;
bool CSearchItemRecord::IsLocal() const { return GetSearch() && (GetSearch()->Flags & FEED_LOCAL_SEARCH); }
std::string CSearchItemRecord::GetName() const { return GetSearch() ? GetSearch()->Query : std::string(); }

CTagItemRecord::CTagItemRecord(std::unique_ptr<CTagFeed> tag) : CFeedCountRecord(std::move(tag)) {}
CTagItemRecord::~CTagItemRecord() = default;
std::string CTagItemRecord::GetName() const { return GetTag() ? GetTag()->TagLabel : std::string(); }

std::vector<SReportColumnDef> CSearchTagLists::Columns(const std::string& nameTitle)
{
    SReportColumnDef name{.itemIndex = SEARCH_TAG_COLUMN_NAME, .title = nameTitle, .width = 150, .autoSize = true};
    SReportColumnDef count{.itemIndex = SEARCH_TAG_COLUMN_COUNT, .title = "Count", .width = 60, .autoSize = true,
                           .align = EReportAlign::Right};
    return {name, count};
}

std::vector<SReportSort> CSearchTagLists::DefaultSort() { return {{SEARCH_TAG_COLUMN_NAME, true}}; }

CSearchItemRecord* CSearchTagLists::FindSearch(const CReportTable& table, const std::string& url)
{
    return FindByURL<CSearchItemRecord>(table, url);
}

CTagItemRecord* CSearchTagLists::FindTagByURL(const CReportTable& table, const std::string& url)
{
    return FindByURL<CTagItemRecord>(table, url);
}

CTagItemRecord* CSearchTagLists::FindTagByLabel(const CReportTable& table, const std::string& label)
{
    // The label is read without a null test, so each tag row in the table must own a channel.
    // Letter case counts.
    for (size_t i = 0; i < table.GetCount(); ++i)
        if (auto* row = dynamic_cast<CTagItemRecord*>(table.GetAt(i)); row && row->GetTag()->TagLabel == label)
            return row;
    return nullptr;
}

std::vector<std::string> CSearchTagLists::ReadTagList(const CXMLDoc* list)
{
    std::vector<std::string> urls;
    if (!list || !list->HasRoot())
        return urls;
    // The title only has to be present; its text is not used. A URL listed twice is returned
    // twice.
    for (const CXMLNode& outline : CFeedsDoc::GetAllOutlines(list->GetRoot()))
        if (outline.HasAttribute("xmlUrl") && outline.HasAttribute("title"))
            urls.push_back(outline.GetAttribute("xmlUrl"));
    return urls;
}

std::vector<std::unique_ptr<CSearchFeed>> CSearchTagLists::ReadSearches(const IBPP::Database& db)
{
    std::vector<std::unique_ptr<CSearchFeed>> searches;
    try {
        IBPP::Transaction tr = NewReadTransaction(db);
        tr->Start();
        IBPP::Statement st = NewStatement(db, tr);
        st->Execute("SELECT SearchURL, Query, Flags FROM Search ORDER BY Query");
        std::string url, query;
        while (st->Fetch()) {
            // Declared inside the loop so that each row starts from 0, not from the flags of the
            // row before.
            int32_t flags = 0;
            st->Get(1, url);
            st->Get(2, query);
            st->Get(3, flags);
            // The column is read as signed; the cast keeps its bits, so -1 becomes 0xFFFFFFFF.
            searches.push_back(std::make_unique<CSearchFeed>(url, query, static_cast<uint32_t>(flags)));
        }
        // Nothing was written, so there is nothing to commit.
        tr->Rollback();
    } catch (const IBPP::Exception&) {
        // What was read stays.
    }
    return searches;
}
