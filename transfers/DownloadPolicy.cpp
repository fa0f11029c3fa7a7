#include "transfers/DownloadPolicy.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "core/ErrorReport.h"
#include "core/MainWindow.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTException.h"
#include "core/QLTSettings.h"
#include "core/StageTimes.h"
#include "transfers/DownloadManager.h"
#include "transfers/LibraryManager.h"

namespace {

// The flags of the enclosure's library row, read with the enclosure: when they say the user removed
// its file, the enclosure is not downloaded again (whichever item names it). Only the first row found
// counts.
#define QLT_LIBRARY_FLAGS "(SELECT FIRST 1 Library.Flags FROM Library WHERE Library.EnclosureURL = Enclosure.EnclosureURL)"

// The channel's enclosures. An enclosure row names its channel, and only the item of that channel is
// joined: a GUID that also occurs in another channel does not bring its rows here. The plan reads the
// channel's enclosures once and finds each item by its GUID; left to itself the engine (whose index
// statistics are those of the empty tables) read the channel's whole range of the item index for
// every enclosure. With each enclosure come its content type and length, which a new download takes,
// and the item's columns that a new library item takes (the description as its blob, read only for a
// new item). The rows are put newest item first once read: the engine's sort of such wide rows costs
// more than the rest of the read.
constexpr const char* kSelectEnclosures =
    "SELECT Item.ItemGUID, Enclosure.EnclosureURL, " QLT_LIBRARY_FLAGS ", Enclosure.ContentType, "
    "Enclosure.ContentLength, Item.Link, Item.Title, Item.Description, Item.Category, Item.Author, Item.PubDate "
    "FROM Item, Enclosure "
    "WHERE Item.ItemGUID = Enclosure.ItemGUID AND Item.FeedURL = Enclosure.FeedURL AND Enclosure.FeedURL = ? "
    "PLAN JOIN (Enclosure INDEX (EnclosureFeedKey), Item INDEX (ItemItemGUIDIndex))";
// What a new library item takes from the channel.
constexpr const char* kSelectFeedFacts = "SELECT Title, Rating FROM Feed WHERE FeedURL = ?";
// The enclosures of a walk that keep their item's facts from the read; those of a bigger channel
// beyond them read their item when a library item is made, so that the walk holds little more than
// the keys of a channel of a million items.
constexpr size_t kEnclosuresWithFacts = 1000;
// One stored item's enclosures: those of its GUID under its own channel.
constexpr const char* kSelectItemEnclosures =
    "SELECT EnclosureURL, " QLT_LIBRARY_FLAGS " FROM Enclosure WHERE ItemGUID = ? AND FeedURL = ?";
#undef QLT_LIBRARY_FLAGS

// The savepoint around one enclosure's writes, prepared once per attachment like the other statements.
constexpr const char* kSavepoint = "SAVEPOINT ENCLOSURE";
constexpr const char* kReleaseSavepoint = "RELEASE SAVEPOINT ENCLOSURE";
constexpr const char* kRollbackToSavepoint = "ROLLBACK TO SAVEPOINT ENCLOSURE";

bool RemovedFromLibrary(IBPP::IStatement& row, int column)
{
    int32_t flags = 0;
    return !row.Get(column, flags) && (flags & LIF_DELETED) != 0;
}

} // namespace

// An enclosure to walk: its item's GUID, its URL, and whether the user removed its library file; for a
// channel's walk also its stored type and length and its item's facts, as read in the transaction
// named.
struct CDownloadPolicy::CEnclosure {
    std::string itemGUID, url;
    bool removed = false;
    std::optional<CDownloadManager::StoredEnclosure> stored;
    std::optional<CLibraryManager::ChannelItemFacts> facts;
    IBPP::Transaction readIn;
    std::optional<CTime> published; // the item's publication date; none sorts as the oldest
};

namespace {

int GetSettingInt(const char* key, int def)
{
    CQLTApp* app = GetQLTApp();
    return app ? app->GetSettings().GetInt(key, def) : def;
}

// Reports the exception being handled with `text` at level 2.
void ReportCurrent(const std::string& text)
{
    RunGuarded(text, 2, "", [] { throw; });
}

} // namespace

bool IsWithinEnclosureSizeLimit(const CDownload& download)
{
    if (GetSettingInt("LimitMaxEnclosureSize", 1) == 0)
        return true;
    const int64_t limit = static_cast<int64_t>(GetSettingInt("MaximumEnclosureSize", 100)) << 20;
    return download.GetContentLength() <= limit;
}

// One policy call's write transaction: the rows of every enclosure of the channel, with a savepoint
// around each enclosure. The transaction is committed (and a new one begun) before a download is
// scheduled or queued, so a transfer never starts on a row that is not stored yet, and at the end.
class CDownloadPolicy::CWalk {
public:
    CWalk(const IBPP::Database& db, CDownloadManager& downloads, CLibraryManager& library)
        : m_db(db), m_downloads(downloads), m_library(library)
    {
        m_downloadRows.KeepUnlookedRows(true); // a refresh that changes nothing writes no row
        Begin();
    }
    ~CWalk()
    {
        // Not committed: the rows are undone, so nothing written here counts as stored.
        if (m_tr && m_tr->Started())
            Undo(0, 0);
    }

    const IBPP::Database& Db() const { return m_db; }
    const IBPP::Transaction& Tr() const
    {
        Open();
        return m_tr;
    }
    CQLTTransactionStatements& Statements()
    {
        Open();
        return *m_statements;
    }
    CDownloadRowWrites& DownloadRows() { return m_downloadRows; }
    std::vector<std::string>& LibraryRows() { return m_libraryRows; }
    // The library items the walk listed, told to the main window together when it ends.
    std::vector<CLibraryItem*>& Added() { return m_added; }
    // The downloads of the walk still waiting for their first look at their files.
    std::vector<CDownload*>& Unsettled() { return m_unsettled; }

    // A savepoint before an enclosure's writes.
    void Mark()
    {
        Execute(kSavepoint);
        m_downloadMark = m_downloadRows.Size();
        m_libraryMark = m_libraryRows.size();
    }
    // The enclosure's writes stay.
    void Keep() { Execute(kReleaseSavepoint); }
    // The enclosure's writes are undone.
    void Abandon()
    {
        try {
            Execute(kRollbackToSavepoint);
        } catch (...) {
        }
        Undo(m_downloadMark, m_libraryMark);
    }
    // Commits what was written so far and begins a new transaction.
    void Commit()
    {
        try {
            Finish();
        } catch (...) {
            Begin();
            throw;
        }
        Begin();
    }
    // The last commit. When it fails, nothing of the transaction counts as stored.
    void Finish()
    {
        m_statements.reset(); // releases the cache's statements
        try {
            m_tr->Commit();
        } catch (...) {
            Undo(0, 0);
            m_tr.reset(); // rolled back
            throw;
        }
        m_downloads.ConfirmRows(m_downloadRows);
        m_downloadRows.Clear();
        m_libraryRows.clear();
    }

private:
    void Begin()
    {
        m_tr = NewWriteTransaction(m_db);
        m_tr->Start();
        m_statements = std::make_unique<CQLTTransactionStatements>(m_db, m_tr, true);
    }
    void Open() const
    {
        if (!m_statements)
            throw CQLTDatabaseException("The transaction is not open.");
    }
    void Execute(const char* sql)
    {
        Open();
        m_statements->Get(sql).Execute();
    }
    // The writes listed after these marks did not reach the database.
    void Undo(size_t downloads, size_t library)
    {
        m_downloadRows.Truncate(downloads);
        if (m_libraryRows.size() > library) {
            m_library.ForgetSavedRows(std::vector<std::string>(m_libraryRows.begin() + library, m_libraryRows.end()));
            m_libraryRows.resize(library);
        }
    }

    IBPP::Database m_db;
    CDownloadManager& m_downloads;
    CLibraryManager& m_library;
    IBPP::Transaction m_tr;
    std::unique_ptr<CQLTTransactionStatements> m_statements;
    CDownloadRowWrites m_downloadRows;
    std::vector<std::string> m_libraryRows;
    size_t m_downloadMark = 0, m_libraryMark = 0;
    std::vector<CLibraryItem*> m_added;
    std::vector<CDownload*> m_unsettled;
};

template <class Read>
void CDownloadPolicy::Walk(const IBPP::Database& db, int mode, Read&& read)
{
    // The items listed by the walk go to the main window in one message (also when the walk fails
    // halfway: those listed stay listed).
    auto added = std::make_unique<std::vector<CLibraryItem*>>();
    try {
        const int limit = GetSettingInt("FeedDownloadLimit", -1);
        CWalk walk(db, m_downloads, m_library);
        struct TakeAdded {
            CWalk& walk;
            std::vector<CLibraryItem*>& into;
            ~TakeAdded() { into = std::move(walk.Added()); }
        } take{walk, *added};
        // The enclosures, with their library flags, read whole before the walk writes.
        std::vector<CEnclosure> enclosures;
        std::optional<CStageTimes::Scope> timed(std::in_place, "policy: read enclosures");
        read(walk.Statements(), enclosures);
        timed.emplace("policy: enclosure rows");
        int started = 0;
        for (const CEnclosure& enclosure : enclosures) {
            if (limit >= 0 && started >= limit)
                break;
            if (enclosure.removed)
                continue;
            bool marked = false;
            try {
                walk.Mark();
                marked = true;
                if (UpdateEnclosure(walk, enclosure, mode))
                    ++started;
                walk.Keep();
            } catch (...) {
                ReportCurrent("Exception adding feed enclosure files [" + enclosure.url + "].");
                if (marked)
                    walk.Abandon();
            }
        }
        timed.emplace("policy: commit");
        walk.Finish();
        // The new downloads' files are looked at now, once their rows are stored: left to the
        // transfer thread's next pass, a refresh's last downloads would keep the process busy up to
        // a second after its last channel was stored.
        timed.emplace("policy: settle downloads");
        m_downloads.SettleNewDownloads(walk.Unsettled());
    } catch (const CException& e) {
        ReportException("QLTDoc::UpdateLibraryItems", e, 2);
    } catch (const std::exception& e) {
        ReportStdException("QLTDoc::UpdateLibraryItems", e, 2);
    } catch (...) {
        ReportLastError("QLTDoc::UpdateLibraryItems", 2);
    }
    if (!added->empty() && PostToMainWindow(WM_QLT_TASK_EVENT, NOTIFY_LIBRARY_ITEMS_ADDED, reinterpret_cast<LPARAM>(added.get())))
        added.release(); // the main window deletes the array
}

void CDownloadPolicy::UpdateLibraryItems(const IBPP::Database& db, const std::string& feedURL, int mode)
{
    Walk(db, mode, [&](CQLTTransactionStatements& statements, std::vector<CEnclosure>& enclosures) {
        std::string feedTitle, rating;
        IBPP::IStatement& feed = statements.Get(kSelectFeedFacts);
        feed.Set(1, feedURL);
        feed.Execute();
        const bool feedFound = feed.Fetch();
        if (feedFound) {
            feed.Get(1, feedTitle);
            feed.Get(2, rating);
        }
        feed.Close();

        IBPP::IStatement& rows = statements.Get(kSelectEnclosures);
        rows.Set(1, feedURL);
        rows.Execute();
        while (rows.Fetch()) {
            CEnclosure enclosure;
            rows.Get(1, enclosure.itemGUID);
            rows.Get(2, enclosure.url);
            enclosure.removed = RemovedFromLibrary(rows, 3);
            CDownloadManager::StoredEnclosure& stored = enclosure.stored.emplace();
            rows.Get(4, stored.contentType);
            int64_t length = -1;
            if (!rows.Get(5, length))
                stored.contentLength = length;
            if (feedFound && enclosures.size() < kEnclosuresWithFacts) {
                CLibraryManager::ChannelItemFacts& facts = enclosure.facts.emplace();
                facts.feedURL = feedURL;
                facts.feedTitle = feedTitle;
                facts.rating = rating;
                rows.Get(6, facts.itemLink);
                rows.Get(7, facts.itemTitle);
                rows.Get(8, facts.description); // stays null for none
                rows.Get(9, facts.category);
                rows.Get(10, facts.author);
            }
            CTime published(0);
            if (!rows.Get(11, published))
                enclosure.published = published;
            if (enclosure.facts)
                enclosure.facts->pubDate = published;
            enclosure.readIn = statements.Transaction();
            enclosures.push_back(std::move(enclosure));
        }
        // Newest item first, as the engine orders a descending date (no date after every date).
        std::stable_sort(enclosures.begin(), enclosures.end(),
                         [](const CEnclosure& a, const CEnclosure& b) { return a.published > b.published; });
    });
}

void CDownloadPolicy::UpdateItemsLibraryItems(const IBPP::Database& db,
                                              const std::vector<std::pair<std::string, std::string>>& items, int mode)
{
    Walk(db, mode, [&](CQLTTransactionStatements& statements, std::vector<CEnclosure>& enclosures) {
        IBPP::IStatement& rows = statements.Get(kSelectItemEnclosures);
        for (const auto& [feedURL, itemGUID] : items) {
            rows.Set(1, itemGUID);
            rows.Set(2, feedURL);
            rows.Execute();
            while (rows.Fetch()) {
                CEnclosure enclosure;
                enclosure.itemGUID = itemGUID;
                rows.Get(1, enclosure.url);
                enclosure.removed = RemovedFromLibrary(rows, 2);
                enclosures.push_back(std::move(enclosure));
            }
        }
    });
}

bool CDownloadPolicy::UpdateEnclosure(CWalk& walk, const CEnclosure& enclosure, int mode)
{
    const IBPP::Database& db = walk.Db();
    const std::string& itemGUID = enclosure.itemGUID;
    const std::string& url = enclosure.url;
    // What the walk read goes with the transaction it was read in (a scheduled or queued download
    // commits and begins a new one: then the rows are read again).
    const bool current = enclosure.readIn && enclosure.readIn == walk.Tr();
    // The download and its row.
    CDownload* download = nullptr;
    std::optional<CStageTimes::Scope> timed(std::in_place, "policy: download row");
    try {
        download = m_downloads.GetDownload(db, walk.Tr(), url, true, &walk.DownloadRows(), true,
                                           current && enclosure.stored ? &*enclosure.stored : nullptr);
    } catch (...) {
        ReportCurrent("Exception checking download info [" + url + "].");
    }
    if (!download)
        return false;
    try {
        download->HasFileInfo(); // a BitTorrent download learns its files here
    } catch (...) {
        ReportCurrent("Exception checking download info [" + url + "].");
    }
    try {
        m_downloads.SaveDownload(db, walk.Tr(), download, &walk.DownloadRows());
    } catch (...) {
        ReportCurrent("Exception updating download info [" + url + "].");
    }
    if (download->GetStateValue() == DS_NONE)
        walk.Unsettled().push_back(download);

    // Its library items, then the schedule or the queue.
    bool counts = false;
    timed.emplace("policy: library rows");
    try {
        std::vector<CLibraryItem*> items;
        m_library.AddDownloadedFiles(db, walk.Tr(), itemGUID, download, items, &walk.LibraryRows(),
                                     current && enclosure.facts ? &*enclosure.facts : nullptr);
        if ((mode == 2 || mode == 3) && download->GetState() != DS_COMPLETE) {
            // The rows so far are stored before the transfer can start.
            walk.Keep();
            walk.Commit();
            walk.Mark();
            if (mode == 2) {
                // Counted in any case; automatic downloads keep to the size limit, so what is over it
                // is only recorded.
                if (IsWithinEnclosureSizeLimit(*download))
                    m_downloads.ScheduleDownload(download);
            } else {
                m_downloads.QueueDownload(download);
            }
            counts = true;
        }
        walk.Added().insert(walk.Added().end(), items.begin(), items.end());
    } catch (...) {
        ReportCurrent("Exception adding feed enclosure files [" + url + "].");
    }
    return counts;
}
