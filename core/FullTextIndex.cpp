#include "core/FullTextIndex.h"
#include "core/FileUtils.h"

#include "core/QLTException.h"
#include "platform/WideText.h"

#include <CLucene.h>
#include <CLucene/document/FieldSelector.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <system_error>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using lucene::analysis::standard::StandardAnalyzer;
using lucene::document::Document;
using lucene::document::Field;
using lucene::index::IndexReader;
using lucene::index::IndexWriter;
using lucene::index::Term;
using lucene::queryParser::QueryParser;
using lucene::search::Hits;
using lucene::search::IndexSearcher;
using lucene::search::Query;
using lucene::search::TermQuery;
using lucene::store::FSDirectory;

namespace {

// New index files are made with this mode; the folder keeps others out of files made before.
constexpr int kIndexFileMode = 0600;

const std::wstring kItemID = Utf8ToWide(CFullTextIndex::FIELD_ITEM_ID);
const std::wstring kTitle = Utf8ToWide(CFullTextIndex::FIELD_TITLE);
const std::wstring kContent = Utf8ToWide(CFullTextIndex::FIELD_CONTENT);

// The library throws CLuceneError, which is no std::exception; every public operation turns it into
// the program's storage exception with the context given.
[[noreturn]] void ThrowIndexError(const std::string& context, CLuceneError& error)
{
    const char* what = error.what();
    throw CQLTDatabaseException(context + ": " + (what ? what : "unknown index error"));
}

// Frees a library object that must not be deleted twice, whatever the outcome.
template <class T> struct LuceneDeleter {
    void operator()(T* p) const { _CLDELETE(p); }
};
template <class T> using LucenePtr = std::unique_ptr<T, LuceneDeleter<T>>;

// The files the writer makes. The library's own file output cannot survive a failed write (a full
// disk): its buffer stays filled, and its base class's destructor then flushes it through a function
// of the part already destroyed ("pure virtual method called", the process ends). This one drops what
// it could not write, reports the failure as the library's I/O error, and never writes from its
// destructor what failed before. A failed file is closed at once: the library does not always delete
// an output whose write failed, and the descriptor of its (deleted) file would hold its disk space.
class CIndexFileOutput : public lucene::store::IndexOutput {
public:
    explicit CIndexFileOutput(std::string path) : m_path(std::move(path))
    {
        m_file = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kIndexFileMode);
        if (m_file < 0)
            Fail("Cannot create");
        m_buffer.reserve(kBufferSize);
    }
    ~CIndexFileOutput() override
    {
        if (m_file < 0)
            return;
        try {
            WriteBuffer();
        } catch (...) {
            // The writer that let go of the file without closing it has failed already.
        }
        ::close(m_file);
    }
    CIndexFileOutput(const CIndexFileOutput&) = delete;
    CIndexFileOutput& operator=(const CIndexFileOutput&) = delete;

    void writeByte(const uint8_t b) override
    {
        CheckUsable();
        if (m_buffer.size() >= kBufferSize)
            WriteBuffer();
        m_buffer.push_back(b);
    }
    void writeBytes(const uint8_t* b, const int32_t length) override
    {
        if (length <= 0)
            return;
        CheckUsable();
        if (m_buffer.size() + static_cast<size_t>(length) > kBufferSize)
            WriteBuffer();
        if (static_cast<size_t>(length) >= kBufferSize) {
            WriteAt(b, static_cast<size_t>(length));
            return;
        }
        m_buffer.insert(m_buffer.end(), b, b + length);
    }
    void close() override
    {
        if (m_file < 0)
            return;
        const int file = m_file;
        try {
            WriteBuffer();
        } catch (...) {
            m_file = -1;
            ::close(file);
            throw;
        }
        m_file = -1;
        if (::close(file) != 0)
            Fail("Cannot write");
    }
    int64_t getFilePointer() const override { return m_position + static_cast<int64_t>(m_buffer.size()); }
    void seek(const int64_t pos) override
    {
        WriteBuffer();
        m_position = pos;
    }
    int64_t length() const override { return std::max(m_length, getFilePointer()); }
    void flush() override { WriteBuffer(); }

private:
    static constexpr size_t kBufferSize = 16384;

    [[noreturn]] void Fail(const char* what)
    {
        const std::string text = std::string(what) + " index file [" + m_path + "]: " + std::strerror(errno);
        throw CLuceneError(CL_ERR_IO, text.c_str(), false);
    }
    // After a failed write the file takes nothing more.
    void CheckUsable()
    {
        if (m_error) {
            errno = m_error;
            Fail("Cannot write");
        }
    }
    // The buffer goes whether or not its bytes could be written.
    void WriteBuffer()
    {
        CheckUsable();
        if (m_buffer.empty())
            return;
        std::vector<uint8_t> bytes;
        bytes.swap(m_buffer);
        m_buffer.reserve(kBufferSize);
        WriteAt(bytes.data(), bytes.size());
    }
    void WriteAt(const uint8_t* data, size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::pwrite(m_file, data, size, static_cast<off_t>(m_position));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = n == 0 ? ENOSPC : errno;
                ::close(m_file);
                m_file = -1;
                m_buffer.clear();
                errno = m_error;
                Fail("Cannot write");
            }
            data += n;
            size -= static_cast<size_t>(n);
            m_position += n;
        }
        m_length = std::max(m_length, m_position);
    }

    std::string m_path;
    int m_file = -1;
    int m_error = 0; // of a failed write
    std::vector<uint8_t> m_buffer;
    int64_t m_position = 0; // of the buffer's first byte
    int64_t m_length = 0;
};

// The index folder as the writer sees it: the library's folder for reading, listing, renaming,
// deleting and locking, and CIndexFileOutput for the files it writes.
class CIndexDirectory : public lucene::store::Directory {
public:
    explicit CIndexDirectory(FSDirectory* files) : m_files(files) {}

    bool list(std::vector<std::string>* names) const override { return m_files->list(names); }
    bool fileExists(const char* name) const override { return m_files->fileExists(name); }
    int64_t fileModified(const char* name) const override { return m_files->fileModified(name); }
    int64_t fileLength(const char* name) const override { return m_files->fileLength(name); }
    bool openInput(const char* name, lucene::store::IndexInput*& ret, CLuceneError& error,
                   int32_t bufferSize = -1) override
    {
        return m_files->openInput(name, ret, error, bufferSize);
    }
    void touchFile(const char* name) override { m_files->touchFile(name); }
    bool deleteFile(const char* name, const bool throwError = true) override
    {
        return m_files->deleteFile(name, throwError);
    }
    void renameFile(const char* from, const char* to) override { m_files->renameFile(from, to); }
    lucene::store::IndexOutput* createOutput(const char* name) override
    {
        return _CLNEW CIndexFileOutput(std::string(m_files->getDirName()) + "/" + name);
    }
    lucene::store::LuceneLock* makeLock(const char* name) override { return m_files->makeLock(name); }
    void clearLock(const char* name) override { m_files->clearLock(name); }
    std::string getLockID() override { return m_files->getLockID(); }
    void close() override {} // the folder is closed by its owner
    std::string toString() const override { return "CIndexDirectory@" + m_files->toString(); }
    const char* getObjectName() const override { return "CIndexDirectory"; }

protected:
    bool doDeleteFile(const char* name) override { return m_files->deleteFile(name, false); }

private:
    FSDirectory* m_files;
};

constexpr int kKeyField = static_cast<int>(Field::STORE_YES) | Field::INDEX_UNTOKENIZED;
constexpr int kTextField = static_cast<int>(Field::STORE_YES) | Field::INDEX_TOKENIZED;

} // namespace

CFullTextIndex::CFullTextIndex() = default;

CFullTextIndex::~CFullTextIndex()
{
    try {
        Close();
    } catch (...) {
        // Nothing can be reported from a destructor; Close released everything anyway.
    }
}

bool CFullTextIndex::IsOpen() const
{
    std::lock_guard guard(m_lock);
    return m_writer != nullptr;
}

void CFullTextIndex::Open(const std::string& folder)
{
    std::lock_guard guard(m_lock);
    if (m_writer) throw CQLTDatabaseException("The full-text index is already open.");
    const std::string context = "Error opening full-text index [" + folder + "]";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw CQLTDatabaseException(context + ": " + ec.message());
    // The index holds the channels' texts: the user's alone, also when an earlier run left it open
    // to others.
    MakeOwnerOnly(folder);
    m_folder = folder;
    try {
        m_analyzer = std::make_unique<StandardAnalyzer>();
        const bool exists = IndexReader::indexExists(folder.c_str());
        // Only one program instance uses the folder, so a lock found now was left by a run that
        // ended without closing the index.
        if (IndexReader::isLocked(folder.c_str())) IndexReader::unlock(folder.c_str());
        m_directory = FSDirectory::getDirectory(folder.c_str());
        m_directory->setFileMode(kIndexFileMode);
        m_writerDirectory = _CLNEW CIndexDirectory(m_directory);
        m_writer = std::make_unique<IndexWriter>(m_writerDirectory, m_analyzer.get(), !exists, false);
        // Files made before (and the writer's lock, made before the mode was set) as new ones.
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            if (entry.is_regular_file(ec))
                MakeOwnerOnly(entry.path().string());
    } catch (CLuceneError& error) {
        Release();
        ThrowIndexError(context, error);
    } catch (...) {
        Release();
        throw;
    }
}

namespace {

// An item's field texts as the library takes them.
struct WideItem {
    std::wstring key, title, content;
};

WideItem Widen(const std::string& itemID, const std::string& title, const std::string& description,
               const std::string& content)
{
    std::string all;
    all.reserve(title.size() + description.size() + content.size() + 2);
    all.append(title).append(" ").append(description).append(" ").append(content);
    return {Utf8ToWide(itemID), Utf8ToWide(title), Utf8ToWide(all)};
}

void AddDocument(IndexWriter& writer, const WideItem& item)
{
    Document doc;
    doc.add(*_CLNEW Field(kItemID.c_str(), item.key.c_str(), kKeyField));
    doc.add(*_CLNEW Field(kTitle.c_str(), item.title.c_str(), kTextField));
    doc.add(*_CLNEW Field(kContent.c_str(), item.content.c_str(), kTextField));
    writer.addDocument(&doc);
}

} // namespace

void CFullTextIndex::AddItem(const std::string& itemID, const std::string& title,
                             const std::string& description, const std::string& content)
{
    // Build the texts outside the lock; only the writer call is serialised.
    const WideItem item = Widen(itemID, title, description, content);
    std::lock_guard guard(m_lock);
    if (!m_writer) throw CQLTDatabaseException("The full-text index is not open.");
    try {
        AddDocument(*m_writer, item);
    } catch (CLuceneError& error) {
        m_incomplete = true;
        ThrowIndexError("Error adding item [" + itemID + "] to the full-text index", error);
    } catch (...) {
        m_incomplete = true;
        throw CQLTDatabaseException("Error adding item [" + itemID + "] to the full-text index.");
    }
    NoteChanged(1);
}

size_t CFullTextIndex::AddItems(const std::vector<CIndexItem>& items)
{
    if (items.empty()) return 0;
    std::vector<WideItem> wide;
    wide.reserve(items.size());
    for (const CIndexItem& item : items)
        wide.push_back(Widen(item.itemID, item.title, item.description, item.content));
    std::lock_guard guard(m_lock);
    if (!m_writer) throw CQLTDatabaseException("The full-text index is not open.");
    size_t added = 0;
    std::string failure;
    for (const WideItem& item : wide) {
        // An item that fails stays out of the index; the others go on. (The library's writer also
        // throws an exception of its own, no CLuceneError, when a write of its buffer fails.)
        try {
            AddDocument(*m_writer, item);
            ++added;
        } catch (CLuceneError& error) {
            if (failure.empty())
                failure = error.what() ? error.what() : "unknown index error";
        } catch (...) {
            if (failure.empty())
                failure = "unknown index error";
        }
    }
    NoteChanged(added);
    if (!failure.empty()) {
        m_incomplete = true;
        throw CQLTDatabaseException("Error adding " + std::to_string(items.size() - added) + " of " +
                                    std::to_string(items.size()) + " items to the full-text index: " + failure);
    }
    return added;
}

size_t CFullTextIndex::RemoveItems(const std::vector<std::string>& itemIDs)
{
    if (itemIDs.empty()) return 0;
    std::vector<std::wstring> keys;
    keys.reserve(itemIDs.size());
    for (const std::string& id : itemIDs)
        keys.push_back(Utf8ToWide(id));
    std::lock_guard guard(m_lock);
    if (!m_writer) throw CQLTDatabaseException("The full-text index is not open.");
    size_t removed = 0;
    for (const std::wstring& key : keys) {
        Term* term = _CLNEW Term(kItemID.c_str(), key.c_str());
        try {
            m_writer->deleteDocuments(term);
            ++removed;
        } catch (CLuceneError&) {
            // This item stays in the index; the others go on.
        }
        _CLDECDELETE(term);
    }
    NoteChanged(removed);
    return removed;
}

void CFullTextIndex::NoteChanged(size_t count)
{
    if (!count) return;
    const auto now = std::chrono::steady_clock::now();
    if (!m_pending) m_pendingSince = now;
    m_pending += count;
    m_changed = true;
    // A long burst commits now and then, so that a search of another process, or a run that ends
    // without Close, does not miss everything it added.
    if (now - m_pendingSince >= kCommitInterval) {
        try {
            CommitLocked();
        } catch (const CQLTDatabaseException&) {
            // Left pending: written with the next commit or at Close.
        }
    }
}

void CFullTextIndex::Commit()
{
    std::lock_guard guard(m_lock);
    CommitLocked();
}

void CFullTextIndex::CommitLocked()
{
    if (!m_writer || !m_pending) return;
    try {
        m_writer->flush();
        m_pending = 0;
    } catch (CLuceneError& error) {
        m_incomplete = true;
        ThrowIndexError("Error writing the full-text index", error);
    } catch (...) {
        m_incomplete = true;
        throw CQLTDatabaseException("Error writing the full-text index.");
    }
}

size_t CFullTextIndex::PendingCount() const
{
    std::lock_guard guard(m_lock);
    return m_pending;
}

std::unordered_set<std::string> CFullTextIndex::ItemIDs()
{
    if (m_folder.empty()) throw CQLTDatabaseException("The full-text index is not open.");
    Commit();
    std::unordered_set<std::string> keys;
    try {
        IndexReader* reader = IndexReader::open(m_folder.c_str());
        lucene::index::TermEnum* terms = nullptr;
        try {
            Term first(kItemID.c_str(), L"");
            terms = reader->terms(&first);
            // Terms come sorted by field, then text: the keys are the run of the key field's terms.
            do {
                Term* term = terms->term(false);
                if (!term || std::wcscmp(term->field(), kItemID.c_str()) != 0) break;
                keys.insert(WideToUtf8(term->text()));
            } while (terms->next());
        } catch (...) {
            if (terms) {
                terms->close();
                _CLDELETE(terms);
            }
            reader->close();
            _CLDELETE(reader);
            throw;
        }
        terms->close();
        _CLDELETE(terms);
        reader->close();
        _CLDELETE(reader);
    } catch (CLuceneError& error) {
        ThrowIndexError("Error reading the keys of the full-text index", error);
    }
    return keys;
}

namespace {

// Counts the matching documents without ranking them.
class CountingCollector : public lucene::search::HitCollector {
public:
    void collect(const int32_t, const float_t) override { ++count; }
    int count = 0;
};

// Gathers every matching document with its score, for ranking them all at once.
class GatheringCollector : public lucene::search::HitCollector {
public:
    void collect(const int32_t doc, const float_t score) override { hits.push_back({score, doc}); }
    struct Hit {
        float_t score;
        int32_t doc;
    };
    std::vector<Hit> hits;
};

// Reads the item key alone: it is the first field of every document, so nothing after it is read.
class KeyFieldSelector : public lucene::document::FieldSelector {
public:
    FieldSelectorResult accept(const TCHAR* fieldName) const override
    {
        return kItemID == fieldName ? LOAD_AND_BREAK : NO_LOAD;
    }
};

} // namespace

int CFullTextIndex::RunQuery(Query& query, std::vector<std::string>* keys)
{
    // The searcher reads the folder as last committed; it needs no index lock.
    IndexSearcher searcher(m_folder.c_str());
    int count = 0;
    try {
        if (!keys) {
            CountingCollector counter;
            searcher._search(&query, nullptr, &counter);
            count = counter.count;
        } else {
            // Every hit is listed, so they are ranked once here (best first; equal scores in index
            // order, as the library's own hit list has them) rather than through the library's
            // growing top-n lists, and each hit reads only its key, in index order.
            GatheringCollector gathered;
            searcher._search(&query, nullptr, &gathered);
            auto& hits = gathered.hits;
            std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
                return a.score != b.score ? a.score > b.score : a.doc < b.doc;
            });
            count = static_cast<int>(hits.size());
            std::vector<int32_t> byDoc(hits.size());
            for (size_t i = 0; i < hits.size(); ++i)
                byDoc[i] = static_cast<int32_t>(i);
            std::sort(byDoc.begin(), byDoc.end(), [&](int32_t a, int32_t b) { return hits[a].doc < hits[b].doc; });
            keys->assign(hits.size(), std::string());
            IndexReader* reader = searcher.getReader();
            KeyFieldSelector selector;
            for (int32_t rank : byDoc) {
                Document doc;
                if (!reader->document(hits[rank].doc, doc, &selector))
                    continue;
                if (const TCHAR* key = doc.get(kItemID.c_str()))
                    (*keys)[rank] = WideToUtf8(key);
            }
        }
    } catch (...) {
        searcher.close();
        throw;
    }
    searcher.close();
    return count;
}

int CFullTextIndex::RunParsed(const std::string& text, std::vector<std::string>* keys)
{
    if (m_folder.empty()) throw CQLTDatabaseException("The full-text index is not open.");
    Commit();
    try {
        StandardAnalyzer analyzer;
        const std::wstring wtext = Utf8ToWide(text);
        LucenePtr<Query> query;
        try {
            query.reset(QueryParser::parse(wtext.c_str(), kContent.c_str(), &analyzer));
        } catch (CLuceneError& error) {
            const char* what = error.what();
            throw CFullTextQueryException(what ? what : "The query cannot be parsed.");
        }
        return RunQuery(*query, keys);
    } catch (CLuceneError& error) {
        ThrowIndexError("Error searching the full-text index for [" + text + "]", error);
    }
}

int CFullTextIndex::CountHits(const std::string& query)
{
    return RunParsed(query, nullptr);
}

std::vector<std::string> CFullTextIndex::Search(const std::string& query)
{
    std::vector<std::string> keys;
    RunParsed(query, &keys);
    return keys;
}

int CFullTextIndex::CountItem(const std::string& itemID)
{
    if (m_folder.empty()) throw CQLTDatabaseException("The full-text index is not open.");
    Commit();
    try {
        const std::wstring key = Utf8ToWide(itemID);
        Term* term = _CLNEW Term(kItemID.c_str(), key.c_str());
        TermQuery query(term);
        _CLDECDELETE(term);
        return RunQuery(query, nullptr);
    } catch (CLuceneError& error) {
        ThrowIndexError("Error looking up item [" + itemID + "] in the full-text index", error);
    }
}

void CFullTextIndex::Close()
{
    std::lock_guard guard(m_lock);
    if (!m_writer) return;
    // Optimise (when documents were added or removed since the index was opened: an index left as
    // it was needs no new merge) and close; whatever fails, the writer, the directory and the lock
    // are released.
    std::string failure;
    try {
        if (m_changed)
            m_writer->optimize();
    } catch (CLuceneError& error) {
        failure = error.what() ? error.what() : "unknown index error";
    } catch (...) {
        failure = "unknown index error";
    }
    try {
        m_writer->close();
    } catch (CLuceneError& error) {
        if (failure.empty()) failure = error.what() ? error.what() : "unknown index error";
    } catch (...) {
        if (failure.empty()) failure = "unknown index error";
    }
    if (failure.empty() && m_incomplete)
        failure = "documents were left out after an earlier error";
    Release();
    if (!failure.empty())
        throw CQLTDatabaseException("Error closing full-text index [" + m_folder + "]: " + failure);
}

void CFullTextIndex::Release()
{
    m_writer.reset();
    if (m_writerDirectory)
        _CLDECDELETE(m_writerDirectory);
    if (m_directory) {
        m_directory->close();
        _CLDECDELETE(m_directory);
    }
    m_analyzer.reset();
    m_pending = 0;
    m_changed = false;
    m_incomplete = false;
}
