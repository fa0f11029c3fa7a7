// The database manager and the storage toolkit every storage routine uses.
//
// All persistent state lives in "Quillet.fdb" in the application-data folder, served by the embedded
// Firebird engine (linked through the system's libfbclient; no server, no engine files beside the
// program). Each thread gets its own attachment on first use (GetDatabase) and keeps it until Close.
//
// A storage routine takes its thread's attachment, makes a transaction of one of the two fixed kinds,
// creates its statements with NewStatement, stores one row by its key with CQLTUpsert, commits, and
// turns the library's exception into CQLTDatabaseException at its boundary. A routine whose writes may
// meet another thread's runs inside RunTransaction, which reruns it on a transient conflict.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/FullTextIndex.h"
#include "core/QLTException.h"
#include "platform/Ibpp.h"

// ---- statements, transactions, blobs ---------------------------------------------------------

// Write: read/write, read committed with record versions, waiting on locks. A writer that locks a
// row (SELECT ... WITH LOCK) waits for the holder and then reads its committed value, so concurrent
// read-modify-writes neither lose updates nor fail; under snapshot isolation they fail with update
// conflicts whenever another writer committed the row after the snapshot began.
IBPP::Transaction NewWriteTransaction(const IBPP::Database& db);
// Read: read-only, snapshot (concurrency) isolation, waiting on locks.
IBPP::Transaction NewReadTransaction(const IBPP::Database& db);
// A statement with empty SQL on that attachment and transaction.
IBPP::Statement NewStatement(const IBPP::Database& db, const IBPP::Transaction& tr);

// The whole blob into `bytes` (emptied first); returns its size.
int64_t ReadBlob(const IBPP::Blob& blob, std::vector<unsigned char>& bytes);
// The whole blob into `text` (emptied first); returns its size.
int64_t ReadBlobString(const IBPP::Blob& blob, std::string& text);
// Creates the blob and writes the bytes in segments of at most 32766 bytes; a count of 0 leaves it empty.
void WriteBlob(const IBPP::Blob& blob, const void* bytes, size_t count);
void WriteBlobString(const IBPP::Blob& blob, const std::string& text);

// Runs a storage routine's work and gives its failures the routine's context: the library's exception
// becomes CQLTDatabaseException "<context>: <library message>", the program's own exceptions pass
// unchanged, anything else becomes CQLTDatabaseException "<context>".
template <class F>
auto GuardStorage(const std::string& context, F&& work) -> decltype(work())
{
    try {
        return work();
    } catch (const IBPP::Exception& e) {
        throw CQLTDatabaseException(context, e);
    } catch (const CException&) {
        throw;
    } catch (...) {
        throw CQLTDatabaseException(context);
    }
}

// ---- upsert and retry ------------------------------------------------------------------------

// Stores one row by its key in the caller's write transaction: the SELECT (ending "FOR UPDATE WITH
// LOCK") runs as the named cursor and locks the row; when a row came back, the UPDATE ("... WHERE
// CURRENT OF <cursor>") rewrites it, otherwise the INSERT adds it. The statements are prepared once,
// so one object can store many rows in a row:
//
//     CQLTUpsert up(db, tr, "DLUPD", "SELECT LastSyncTime FROM Download WHERE DownloadURL = ? FOR UPDATE WITH LOCK",
//                   "UPDATE Download SET ... WHERE CURRENT OF DLUPD", "INSERT INTO Download (...) VALUES(...)");
//     up.Select().Set(1, url);
//     if (up.Find()) up.Select().Get(1, lastSync);
//     IBPP::IStatement& w = up.Write(); w.Set(1, url); ...; up.Execute();
//
// With a statement cache of the attachment (GetThreadStatementCache), the three statements come from
// it, prepared once for every later row of that attachment; the cache's user releases it before its
// transaction ends.
class CQLTStatementCache;
class CQLTUpsert {
public:
    CQLTUpsert(const IBPP::Database& db, const IBPP::Transaction& tr, std::string cursor, std::string selectSql,
               std::string updateSql, std::string insertSql, CQLTStatementCache* cache = nullptr);

    // The select: bind its key before Find, read the kept columns after a successful Find.
    IBPP::IStatement& Select() { return *m_selectStatement; }
    // Runs the select as the named cursor and fetches; true when the row exists (it is now locked).
    bool Find();
    // The update after a successful Find, else the insert (prepared on first use).
    IBPP::IStatement& Write();
    // Executes the write and closes the cursor.
    void Execute();

private:
    IBPP::Database m_db;
    IBPP::Transaction m_tr;
    std::string m_cursor, m_updateSql, m_insertSql;
    CQLTStatementCache* m_cache;
    IBPP::Statement m_select, m_update, m_insert;
    IBPP::IStatement* m_selectStatement = nullptr;
    bool m_found = false;
};

// True for the engine's transient conflicts: deadlock or update conflict (335544336, 335544451),
// lock conflict (335544345) and duplicate key (335544349, 335544665) that a rerun may get past.
bool IsTransientConflict(const IBPP::SQLException& e);
// True for an insert refused because the key exists.
bool IsDuplicateKey(const IBPP::SQLException& e);
// True when an attachment was refused because of what the file holds, which no later try changes: it
// is no database (335544323: another program's file, random bytes), is shorter than its pages say
// (an I/O error of the read with the engine's "File size is less than expected": cut short), its
// pages are damaged (335544335; 335545043, pages that look encrypted), or it has an on-disk structure
// that this engine does not read (335544379). A file held by another process, or one that cannot be
// opened, is not such a file.
bool IsUnusableDatabaseFile(const IBPP::SQLException& e);

inline constexpr int kTransactionAttempts = 12;

// Pause before rerun number `attempt` (1-based): a short random wait growing with the attempt.
void WaitBeforeRetry(int attempt);

// Runs `work` - which makes, uses and commits its own transaction - and reruns it when it fails with a
// transient conflict, up to `attempts` runs in all; the last failure goes to the caller.
template <class F>
auto RunTransaction(F&& work, int attempts = kTransactionAttempts) -> decltype(work())
{
    for (int attempt = 1;; ++attempt) {
        try {
            return work();
        } catch (const IBPP::SQLException& e) {
            if (attempt >= attempts || !IsTransientConflict(e))
                throw;
        }
        WaitBeforeRetry(attempt);
    }
}

// ---- prepared statements kept per attachment --------------------------------------------------

// The statements of one attachment, each prepared once by its SQL text and run again under any later
// transaction of that attachment. Used by the thread that owns the attachment only.
//
//     IBPP::IStatement& st = cache.Get(tr, "SELECT ... WHERE FeedURL = ?");  // prepared on first use
//     st.Set(1, url); st.Execute(); ...
//     cache.Release();   // before the transaction ends: no statement keeps it alive
class CQLTStatementCache {
public:
    explicit CQLTStatementCache(IBPP::Database db) : m_db(std::move(db)) {}
    CQLTStatementCache(const CQLTStatementCache&) = delete;
    CQLTStatementCache& operator=(const CQLTStatementCache&) = delete;

    const IBPP::Database& Database() const { return m_db; }
    // The statement of that text, its cursor closed and bound to `tr` (a started transaction of the
    // cache's attachment). A statement that fails to prepare is not kept.
    IBPP::IStatement& Get(const IBPP::Transaction& tr, const std::string& sql);
    // Whether the statement of that text has been prepared.
    bool Has(const std::string& sql) const { return m_statements.count(sql) != 0; }
    // Closes every cursor and lets go of the transactions the statements were bound to, so that a
    // transaction dropped without a commit is rolled back when its last owner lets it go.
    void Release();
    // Frees every statement (before the attachment is detached).
    void Clear() { m_statements.clear(); }

private:
    IBPP::Database m_db;
    std::unordered_map<std::string, IBPP::Statement> m_statements;
};

// The statements of one transaction, each prepared once: taken from the calling thread's statement
// cache when `db` is its attachment and `useCache` is set (and so prepared once for all its later
// transactions), otherwise prepared here for this object's life. The owner of the transaction makes
// one with `owner` set: its destructor then releases the cache, so that a transaction dropped without
// a commit is rolled back at once (a cached statement keeps the transaction it was last bound to).
class CQLTTransactionStatements {
public:
    CQLTTransactionStatements(IBPP::Database db, IBPP::Transaction tr, bool owner = false, bool useCache = true);
    // The same with the cache given: used when it is of `db`, otherwise the statements are prepared here.
    CQLTTransactionStatements(CQLTStatementCache* cache, IBPP::Database db, IBPP::Transaction tr, bool owner);
    ~CQLTTransactionStatements();
    CQLTTransactionStatements(const CQLTTransactionStatements&) = delete;
    CQLTTransactionStatements& operator=(const CQLTTransactionStatements&) = delete;

    // The statement of that text, bound to the transaction, its cursor closed.
    IBPP::IStatement& Get(const std::string& sql);
    // The cache in use, or null.
    CQLTStatementCache* Cache() const { return m_cache; }
    const IBPP::Database& Database() const { return m_db; }
    const IBPP::Transaction& Transaction() const { return m_tr; }

private:
    IBPP::Database m_db;
    IBPP::Transaction m_tr;
    CQLTStatementCache* m_cache;
    bool m_owner;
    std::unordered_map<std::string, IBPP::Statement> m_own;
};

// The calling thread's attachment to the application's database; throws CQLTDatabaseException
// ("The database is not open.") when the application has no open database manager.
IBPP::Database GetThreadDatabase();
// The statement cache of `db` when it is the calling thread's attachment to the application's
// database; otherwise null.
CQLTStatementCache* GetThreadStatementCache(const IBPP::Database& db);

// ---- the manager -----------------------------------------------------------------------------

class CQLTSettings;

class CQLTDatabase {
public:
    static constexpr const char* kFileName = "Quillet.fdb";
    static constexpr const char* kOldFileName = "QuilletOld.fdb";
    // Beside the database file from Open to Close: found at Open, it says the last run ended without
    // closing the database.
    static constexpr const char* kInUseSuffix = ".inuse";

    // `appDataFolder` holds the database; `password` is the DatabasePassword setting (default
    // "plovertan"; the embedded engine does not check it).
    CQLTDatabase(std::string appDataFolder, std::string password);
    // From the settings: the application-data and cache folders and the DatabasePassword setting.
    explicit CQLTDatabase(const CQLTSettings& settings);
    ~CQLTDatabase();
    CQLTDatabase(const CQLTDatabase&) = delete;
    CQLTDatabase& operator=(const CQLTDatabase&) = delete;

    // At start-up, once: on a first run or upgrade moves the old file aside (MoveAsideForUpgrade), opens
    // (or creates) the full-text index in the index folder, then creates the database with its schema
    // when the file is missing, or is there with no bytes (it holds nothing: the new database takes its
    // place). An existing file must be writable (CheckWritable) and a database the engine reads
    // (CheckIsDatabase); one that the last run did not close (it ended without Close: killed, crashed)
    // then has its page structure checked and put right (kInUseSuffix), and its items that the index
    // lacks (committed to the database, not yet to the index) are added to the index, and its removed
    // items taken out of it. A failed creation leaves no file behind and the index closed. Throws
    // CQLTDatabaseException ("Error creating database handle." / "Error creating database.", with ": "
    // and the library's message when the library failed; or the index's own error), and
    // CFileException when the existing file cannot be written or read as a database, which is left as
    // it is; either way nothing stays open.
    void Open(bool firstRunOrUpgrade);
    // Whether Open made a new database where the user's was lost: on a start that is neither a first
    // run nor an upgrade (which put their new database in place on purpose), the file was missing or
    // held no bytes. The channels of the user's list then have nothing stored.
    bool ReplacedLostFile() const { return m_replacedLostFile; }
    // At exit: disconnects every attachment, then optimises and closes the full-text index (throws
    // CQLTDatabaseException when that fails; everything is released all the same, and the next Open
    // treats the run as one that ended without Close). Nothing when not open.
    void Close();
    bool IsOpen() const { return m_open; }

    // The calling thread's connected attachment, made on first use. Never throws: when the connection
    // fails, an unconnected attachment comes back (not kept, so the next call tries again) and the
    // caller's first transaction fails with the library's error.
    IBPP::Database GetDatabase();
    // The statement cache of the calling thread's attachment, when `db` is that attachment; otherwise
    // (another thread's or a private attachment) none.
    CQLTStatementCache* GetStatementCache(const IBPP::Database& db);

    const std::string& GetDatabasePath() const { return m_path; }
    const std::string& GetAppDataFolder() const { return m_folder; }
    // The full-text index folder: "Cache" inside the application-data folder.
    const std::string& GetIndexFolder() const { return m_indexFolder; }

    // Adds newly stored (committed) items to the full-text index, from any thread, under one taking of
    // the index lock. Never throws: an item that cannot be added is left out of the index. The
    // documents reach the index folder with its next commit (CFullTextIndex); should the run end
    // without Close before that, the next Open adds the items again (see Open).
    void AddItemsToIndex(const std::vector<CIndexItem>& items);
    // Takes the items out of the full-text index, from any thread, under one taking of the index lock:
    // called once items are removed from the lists (flagged ITEM_REMOVED and committed), so that local
    // searches neither count nor find them. Never throws: what fails is logged, and the next start
    // after a run that ended without Close removes them again (see Open).
    void RemoveItemsFromIndex(const std::vector<std::string>& itemIDs);
    // Writes the documents added so far to the index folder: called when a burst of additions (a
    // refresh) is over. Never throws; what fails stays pending for the next commit.
    void CommitIndex();
    // The number of indexed items that match the query (default field "ItemContent"). Throws
    // CQLTDatabaseException, among others for a query that does not parse.
    int CountHits(const std::string& query) { return m_index.CountHits(query); }
    // The index itself, for searches that list the matching item keys.
    CFullTextIndex& GetIndex() { return m_index; }

    // Moves "Quillet.fdb" of `folder` aside to "QuilletOld.fdb" - or, when that exists already, to the
    // first free "QuilletOld<n>.fdb" - so no earlier copy is ever overwritten. Returns the new path, or
    // an empty text when there was nothing to move or the move failed (not reported).
    static std::string MoveAsideForUpgrade(const std::string& folder);
    void MoveOldDatabase() { MoveAsideForUpgrade(m_folder); }

    // The schema of a new database (tables, keys, indexes), run in the creating transaction.
    static void CreateSchema(const IBPP::Database& db, const IBPP::Transaction& tr);
    // The schema's statements in creation order.
    static const std::vector<std::string>& SchemaStatements();

    // Adds to an older file the columns that the schema gained since (each in a transaction of its own,
    // committed before any other use). Never throws: a column that cannot be added is logged. True when
    // the file has every column afterwards.
    static bool UpgradeSchema(const IBPP::Database& db);
    // Whether the file has the channels' HTTP validator columns (Feed.ETag, Feed.LastModified): true for
    // a new file and for an older one that took them at Open. Without them channels are always fetched
    // whole.
    bool HasFeedValidators() const { return m_feedValidators; }

    // Tests only: a statement run after the schema in the creating transaction, to make a creation
    // fail at its last step.
    void SetCreationFaultForTests(std::string sql) { m_creationFault = std::move(sql); }

private:
    IBPP::Database MakeAttachment() const;
    void CreateDatabaseFile();
    // After a run that ended without Close: the engine's check of the file, which puts right the page
    // lists that the killed process left behind (rows it committed are otherwise missing from
    // every query that reads a table whole). Never throws; a file that cannot be checked is used as
    // it is.
    void CheckAfterUncleanEnd();
    // An existing file must open for writing: the engine attaches to a file it can only read, and then
    // fails every later attachment with a message that does not name the cause. Throws CFileException
    // "The database file [<path>] cannot be opened for writing: <system's reason>." (its errno kept).
    void CheckWritable() const;
    // An existing file must be a database that the engine can read (IsUnusableDatabaseFile): without
    // this the start would go on with every later attachment failing, and what the user stored
    // afterwards would be lost without a word. Attaches once and lets go at once; a refusal of
    // another kind (the file held by another process) is left to the steps after it, as before.
    // Throws CFileException (errno 0) "The database file [<path>] cannot be read: <engine's
    // reason>." followed by what the user can do. Reads only: the file stays as it is.
    void CheckIsDatabase() const;
    // An existing file: UpgradeSchema on an attachment of its own. Never throws.
    bool UpgradeOpenedFile();
    // Logs a failed index write, once until a commit succeeds again.
    void LogIndexFailure(const char* context, const std::string& what);
    // After a run that ended without Close: adds to the index every stored item whose key it lacks,
    // and takes the removed items out of it again (their removal may not have reached the folder).
    // Never throws; what fails is logged and left out.
    void IndexMissingItems();

    std::string m_folder;
    std::string m_password;
    std::string m_path;
    std::string m_indexFolder;
    bool m_open = false;
    // Attached from Open to Close: the engine keeps the file open in between (opened once, before
    // the program starts any other process) instead of closing it whenever no other attachment is
    // left and opening it again.
    IBPP::Database m_keeper;
    bool m_feedValidators = false;
    bool m_replacedLostFile = false;
    std::string m_creationFault;

    // Open from Open to Close; additions go through its own index lock.
    CFullTextIndex m_index;
    std::mutex m_indexLogLock;
    bool m_indexFailing = false; // a failure was logged since the last commit that succeeded

    std::mutex m_connectionLock;
    struct Connection {
        IBPP::Database db;
        std::unique_ptr<CQLTStatementCache> statements;
    };
    std::map<std::thread::id, Connection> m_connections;
};
