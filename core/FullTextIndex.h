// The full-text index of channel items (CLucene), kept in the cache folder. One writer is open from
// Open to Close; additions from any thread are made one at a time under the index lock. Searches open
// a searcher of their own and see every addition made before them. One document per item:
//   "ItemID"      the item key, stored and indexed as one untouched term
//   "Title"       the item's title, stored, analysed
//   "ItemContent" title + " " + description + " " + content, stored, analysed
// Queries use the library's query syntax with "ItemContent" as the default field ("Title:word" names
// the title). Every library failure is thrown as CQLTDatabaseException.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/QLTException.h"

namespace lucene::analysis::standard {
class StandardAnalyzer;
}
namespace lucene::index {
class IndexWriter;
}
namespace lucene::store {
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

    // Adds one document for the item. Thread-safe.
    void AddItem(const std::string& itemID, const std::string& title, const std::string& description,
                 const std::string& content);
    // Adds one document for each item, in order, taking the index lock once for all of them, and
    // writes them to the folder, so that they stay when the program ends without Close. An item the
    // library refuses is left out; returns how many were added. Thread-safe.
    size_t AddItems(const std::vector<CIndexItem>& items);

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
    // Makes additions so far visible to searchers; called before each search.
    void Commit();
    // Runs a search for the query and hands each hit's item key to the visitor (null: count only).
    int RunQuery(lucene::search::Query& query, std::vector<std::string>* keys);
    int RunParsed(const std::string& text, std::vector<std::string>* keys);
    void Release();

    mutable std::mutex m_lock;  // the index lock: additions, commits, open and close
    std::string m_folder;
    lucene::store::FSDirectory* m_directory = nullptr;
    std::unique_ptr<lucene::analysis::standard::StandardAnalyzer> m_analyzer;
    std::unique_ptr<lucene::index::IndexWriter> m_writer;
    bool m_pending = false;  // additions not yet committed
    bool m_added = false;    // documents added since the index was opened
};
