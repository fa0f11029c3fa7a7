// The full-text index of channel items (CLucene), kept in the cache folder. One writer is open from
// Open to Close; additions from any thread are made one at a time under the index lock. Additions are
// kept by the writer and written to the folder together (Commit): before every search, when a burst
// of additions is over (the caller says so), once the oldest uncommitted addition is
// kCommitInterval old, when the library's buffer is full, and at Close - so a refresh of many channels
// writes a few segments, not one per channel. Searches open a searcher of their own and see every
// addition made before them. One document per item:
//   "ItemID"      the item key, stored and indexed as one untouched term
//   "Title"       the item's title, stored, analysed
//   "ItemContent" title + " " + description + " " + content, stored, analysed
// Queries use the library's query syntax with "ItemContent" as the default field ("Title:word" names
// the title). Every library failure is thrown as CQLTDatabaseException.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/QLTException.h"

namespace lucene::analysis::standard {
class StandardAnalyzer;
}
namespace lucene::index {
class IndexWriter;
}
namespace lucene::store {
class Directory;
class FSDirectory;
}
namespace lucene::search {
class Query;
}

// A query text that the library's query parser rejects (the user's text, not a fault of the index).
class CFullTextQueryException : public CQLTDatabaseException {
public:
    using CQLTDatabaseException::CQLTDatabaseException;
};

// One item's texts for the index.
struct CIndexItem {
    std::string itemID, title, description, content;
};

class CFullTextIndex {
public:
    static constexpr const char* FIELD_ITEM_ID = "ItemID";
    static constexpr const char* FIELD_TITLE = "Title";
    static constexpr const char* FIELD_CONTENT = "ItemContent";
    // The longest an addition waits for its commit while more additions keep coming.
    static constexpr std::chrono::seconds kCommitInterval{5};

    CFullTextIndex();
    // Closes the index when still open, without throwing.
    ~CFullTextIndex();
    CFullTextIndex(const CFullTextIndex&) = delete;
    CFullTextIndex& operator=(const CFullTextIndex&) = delete;

    // Opens the index in the folder for appending, or creates the folder and an empty index. A lock
    // left behind by a run that ended without closing the index is removed first.
    void Open(const std::string& folder);
    bool IsOpen() const;
    const std::string& GetFolder() const { return m_folder; }

    // Adds one document for the item (committed as AddItems says). Thread-safe.
    void AddItem(const std::string& itemID, const std::string& title, const std::string& description,
                 const std::string& content);
    // Adds one document for each item, in order, taking the index lock once for all of them. An item
    // the library refuses is left out; returns how many were added. The documents reach the folder
    // with the next commit; until then a run that ends without Close loses them (the database
    // manager adds such items again at its next start). Thread-safe.
    size_t AddItems(const std::vector<CIndexItem>& items);
    // Removes the documents of the items (every document stored under each key), taking the index
    // lock once for all of them: items taken out of the lists leave the search and its count. The
    // removals reach the folder with the next commit, as additions do (before every search, so a
    // search made after this call no longer finds them). Returns how many keys the library took.
    // Thread-safe.
    size_t RemoveItems(const std::vector<std::string>& itemIDs);
    // Writes the documents added (and the removals made) so far to the folder, where every searcher
    // sees them and a run that ends without Close keeps them. Nothing when there are none.
    // Thread-safe.
    void Commit();
    // The number of additions and removals since the last commit.
    size_t PendingCount() const;
    // The item key of every document in the folder (after a commit of what is pending), each once.
    std::unordered_set<std::string> ItemIDs();

    // Number of documents that match the query; throws CFullTextQueryException (with the parser's
    // reason) for a query that does not parse.
    int CountHits(const std::string& query);
    // The item keys of the matching documents, best match first, all of them; throws as CountHits.
    std::vector<std::string> Search(const std::string& query);
    // Number of documents stored under the item key (the key is taken whole, not parsed).
    int CountItem(const std::string& itemID);

    // Optimises the index into one segment and closes it. Does nothing when not open.
    void Close();

private:
    // Commit, under the index lock.
    void CommitLocked();
    // Counts `count` additions or removals as pending (under the index lock); commits at the interval.
    void NoteChanged(size_t count);
    // Runs a search for the query and hands each hit's item key to the visitor (null: count only).
    int RunQuery(lucene::search::Query& query, std::vector<std::string>* keys);
    int RunParsed(const std::string& text, std::vector<std::string>* keys);
    void Release();

    mutable std::mutex m_lock;  // the index lock: additions, commits, open and close
    std::string m_folder;
    lucene::store::FSDirectory* m_directory = nullptr;
    // The writer's view of the folder: the library's own for everything but the files it writes,
    // which go through descriptors of our own (see FullTextIndex.cpp).
    lucene::store::Directory* m_writerDirectory = nullptr;
    // An addition or a write failed since the index was opened: documents may be missing, so Close
    // reports a failure (the next start then adds the stored items that the index lacks).
    bool m_incomplete = false;
    std::unique_ptr<lucene::analysis::standard::StandardAnalyzer> m_analyzer;
    std::unique_ptr<lucene::index::IndexWriter> m_writer;
    size_t m_pending = 0;    // additions and removals not yet committed
    std::chrono::steady_clock::time_point m_pendingSince; // of the oldest of them
    bool m_changed = false;  // documents added or removed since the index was opened
};
