#include "core/QLTDatabase.h"

#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/ErrorReport.h"
#include "core/FileUtils.h"
#include "core/ItemFlags.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kUser = "SYSDBA";
// The page size decides the longest index key (a quarter of the page less 9 bytes): 8192 lets the
// URL, GUID and link columns (2000 bytes) carry their keys and indexes.
constexpr const char* kCreateParams = "PAGE_SIZE=8192 FORCED_WRITES=OFF";
constexpr int kDialect = 3;
constexpr const char* kNewFileSuffix = ".new";

// The engine keeps its lock and temporary files in FIREBIRD_LOCK and FIREBIRD_TMP; its default
// (/tmp/firebird) belongs to root. Point them at a folder of the user's own unless already set.
void PrepareEngineFolders(const std::string& appDataFolder)
{
    if (std::getenv("FIREBIRD_LOCK") && std::getenv("FIREBIRD_TMP"))
        return;
    std::string folder;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        folder = std::string(runtime) + "/quillet-firebird";
    else
        folder = appDataFolder + "/firebird";
    std::error_code ec;
    fs::create_directories(folder, ec);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    setenv("FIREBIRD_LOCK", folder.c_str(), 0);
    setenv("FIREBIRD_TMP", folder.c_str(), 0);
}

} // namespace

// ---- statements, transactions, blobs ---------------------------------------------------------

IBPP::Transaction NewWriteTransaction(const IBPP::Database& db)
{
    return IBPP::TransactionFactory(db, IBPP::amWrite, IBPP::ilReadCommitted, IBPP::lrWait);
}

IBPP::Transaction NewReadTransaction(const IBPP::Database& db)
{
    return IBPP::TransactionFactory(db, IBPP::amRead, IBPP::ilConcurrency, IBPP::lrWait);
}

IBPP::Statement NewStatement(const IBPP::Database& db, const IBPP::Transaction& tr)
{
    return IBPP::StatementFactory(db, tr);
}

namespace {
template <class Buffer>
int64_t ReadWholeBlob(const IBPP::Blob& blob, Buffer& out)
{
    out.clear();
    blob->Open();
    int64_t size = 0;
    blob->Info(&size, nullptr, nullptr);
    if (size > 0) {
        out.resize(static_cast<size_t>(size));
        size_t got = blob->Read(out.data(), out.size());
        out.resize(got);
    }
    blob->Close();
    return size;
}
} // namespace

int64_t ReadBlob(const IBPP::Blob& blob, std::vector<unsigned char>& bytes)
{
    return ReadWholeBlob(blob, bytes);
}

int64_t ReadBlobString(const IBPP::Blob& blob, std::string& text)
{
    return ReadWholeBlob(blob, text);
}

void WriteBlob(const IBPP::Blob& blob, const void* bytes, size_t count)
{
    blob->Create();
    if (count > 0)
        blob->Write(bytes, count); // written in segments of at most 32766 bytes
    blob->Close();
}

void WriteBlobString(const IBPP::Blob& blob, const std::string& text)
{
    WriteBlob(blob, text.data(), text.size());
}

// ---- upsert and retry ------------------------------------------------------------------------

CQLTUpsert::CQLTUpsert(const IBPP::Database& db, const IBPP::Transaction& tr, std::string cursor,
                       std::string selectSql, std::string updateSql, std::string insertSql, CQLTStatementCache* cache)
    : m_db(db), m_tr(tr), m_cursor(std::move(cursor)), m_updateSql(std::move(updateSql)),
      m_insertSql(std::move(insertSql)), m_cache(cache && cache->Database() == db ? cache : nullptr)
{
    if (m_cache) {
        m_selectStatement = &m_cache->Get(m_tr, selectSql);
    } else {
        m_select = NewStatement(m_db, m_tr);
        m_select->Prepare(selectSql);
        m_selectStatement = m_select.get();
    }
}

bool CQLTUpsert::Find()
{
    m_selectStatement->CursorExecute(m_cursor);
    m_found = m_selectStatement->Fetch();
    return m_found;
}

IBPP::IStatement& CQLTUpsert::Write()
{
    if (m_cache)
        return m_cache->Get(m_tr, m_found ? m_updateSql : m_insertSql);
    IBPP::Statement& st = m_found ? m_update : m_insert;
    if (!st) {
        st = NewStatement(m_db, m_tr);
        st->Prepare(m_found ? m_updateSql : m_insertSql);
    }
    return *st;
}

void CQLTUpsert::Execute()
{
    Write().Execute();
    m_selectStatement->Close();
    m_found = false;
}

// ---- statement cache ------------------------------------------------------------------------

IBPP::IStatement& CQLTStatementCache::Get(const IBPP::Transaction& tr, const std::string& sql)
{
    if (auto it = m_statements.find(sql); it != m_statements.end()) {
        it->second->SetTransaction(tr);
        return *it->second;
    }
    IBPP::Statement st = NewStatement(m_db, tr);
    st->Prepare(sql);
    return *m_statements.emplace(sql, std::move(st)).first->second;
}

void CQLTStatementCache::Release()
{
    for (auto& [sql, st] : m_statements)
        st->SetTransaction(nullptr);
}

CQLTTransactionStatements::CQLTTransactionStatements(IBPP::Database db, IBPP::Transaction tr, bool owner,
                                                     bool useCache)
    : m_db(std::move(db)), m_tr(std::move(tr)), m_cache(useCache ? GetThreadStatementCache(m_db) : nullptr),
      m_owner(owner)
{
}

CQLTTransactionStatements::CQLTTransactionStatements(CQLTStatementCache* cache, IBPP::Database db,
                                                     IBPP::Transaction tr, bool owner)
    : m_db(std::move(db)), m_tr(std::move(tr)), m_cache(cache && cache->Database() == m_db ? cache : nullptr),
      m_owner(owner)
{
}

CQLTTransactionStatements::~CQLTTransactionStatements()
{
    if (m_owner && m_cache)
        m_cache->Release();
}

IBPP::IStatement& CQLTTransactionStatements::Get(const std::string& sql)
{
    if (m_cache)
        return m_cache->Get(m_tr, sql);
    IBPP::Statement& st = m_own[sql];
    if (!st) {
        IBPP::Statement made = NewStatement(m_db, m_tr);
        made->Prepare(sql);
        st = std::move(made);
    } else {
        st->Close();
    }
    return *st;
}

bool IsTransientConflict(const IBPP::SQLException& e)
{
    for (int code : {IBPP::kDeadlock, IBPP::kUpdateConflict, IBPP::kLockConflict, IBPP::kDuplicateValue,
                     IBPP::kUniqueKeyViolation})
        if (e.HasEngineCode(code))
            return true;
    return false;
}

bool IsDuplicateKey(const IBPP::SQLException& e)
{
    return e.HasEngineCode(IBPP::kDuplicateValue) || e.HasEngineCode(IBPP::kUniqueKeyViolation);
}

bool IsUnusableDatabaseFile(const IBPP::SQLException& e)
{
    // Pages that look encrypted: the program never encrypts, so they are damaged (random bytes over
    // a page set its encryption flag as often as not).
    if (e.HasEngineCode(IBPP::kNotADatabase) || e.HasEngineCode(IBPP::kDatabaseCorrupt) ||
        e.HasEngineCode(IBPP::kUnsupportedStructure) || e.HasEngineCode(IBPP::kNoCryptPlugin))
        return true;
    // The engine gives a short read as an I/O error of the read with a text of its own; a file held
    // by another process is an I/O error of the lock with a code of its own, and stays out.
    return e.HasEngineCode(IBPP::kIoError) && e.HasEngineCode(IBPP::kEngineText) &&
           e.ErrorMessage().find("File size is less than expected") != std::string::npos;
}

void WaitBeforeRetry(int attempt)
{
    thread_local std::minstd_rand random(static_cast<unsigned>(
        std::hash<std::thread::id>()(std::this_thread::get_id()) ^
        static_cast<size_t>(std::chrono::steady_clock::now().time_since_epoch().count())));
    int ceiling = std::min(1 << std::min(attempt, 6), 50); // ms
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (ceiling * 1000 + 1)));
}

// ---- the manager -----------------------------------------------------------------------------

CQLTDatabase::CQLTDatabase(std::string appDataFolder, std::string password)
    : m_folder(std::move(appDataFolder)), m_password(std::move(password))
{
    m_path = (fs::path(m_folder) / kFileName).string();
    m_indexFolder = (fs::path(m_folder) / "Cache").string();
}

CQLTDatabase::CQLTDatabase(const CQLTSettings& settings)
    : CQLTDatabase(settings.m_appDataFolder, settings.GetString("DatabasePassword", "plovertan"))
{
    if (!settings.m_cacheFolder.empty())
        m_indexFolder = settings.m_cacheFolder;
}

CQLTDatabase::~CQLTDatabase()
{
    try {
        Close();
    } catch (const CQLTDatabaseException&) {
        // The index was released all the same; nothing can be reported from here.
    }
}

IBPP::Database CQLTDatabase::MakeAttachment() const
{
    return IBPP::DatabaseFactory("", m_path, kUser, m_password, "", "", kCreateParams);
}

void CQLTDatabase::Open(bool firstRunOrUpgrade)
{
    if (m_open)
        return;
    PrepareEngineFolders(m_folder);
    if (firstRunOrUpgrade)
        MoveOldDatabase();
    // The full-text index opens first; its failures end the opening.
    m_index.Open(m_indexFolder);
    try {
        bool create = !fs::exists(m_path);
        if (!create) {
            CheckWritable();
            // A file of no bytes holds nothing (its making was cut short before the first page): the
            // new database takes its place.
            std::error_code ec;
            create = fs::file_size(m_path, ec) == 0 && !ec;
        }
        if (create) {
            CreateDatabaseFile();
            m_feedValidators = true;
            m_replacedLostFile = !firstRunOrUpgrade;
        } else {
            CheckIsDatabase();
            if (fs::exists(m_path + kInUseSuffix)) {
                CheckAfterUncleanEnd();
                IndexMissingItems();
            }
            m_feedValidators = UpgradeOpenedFile();
        }
    } catch (...) {
        // Leave nothing open, so that a later Open starts afresh.
        try {
            m_index.Close();
        } catch (const CQLTDatabaseException&) {
        }
        throw;
    }
    // The database holds channel addresses with their log-ins: the user's alone, also when an
    // earlier version made it readable by the group.
    MakeOwnerOnly(m_folder);
    MakeOwnerOnly(m_path);
    try {
        m_keeper = MakeAttachment();
        m_keeper->Connect();
    } catch (const IBPP::Exception& e) {
        // Each user of the database attaches on its own as before.
        WriteLog("CQLTDatabase::Open", "Error attaching to database [" + m_path + "]: " + e.what());
        m_keeper = nullptr;
    }
    m_open = true;
    // Not made: the next start does without the check.
    const int marker = ::open((m_path + kInUseSuffix).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (marker >= 0)
        ::close(marker);
    MakeOwnerOnly(m_path + kInUseSuffix);
}

void CQLTDatabase::CheckWritable() const
{
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    const int error = errno;
    throw CFileException(error, "The database file [" + m_path + "] cannot be opened for writing: " +
                                    std::strerror(error) + ".");
}

void CQLTDatabase::CheckIsDatabase() const
{
    try {
        IBPP::Database db = MakeAttachment();
        db->Connect();
        db->Disconnect();
    } catch (const IBPP::SQLException& e) {
        if (!IsUnusableDatabaseFile(e))
            return; // left to the steps that follow, which log it
        throw CFileException(0, "The database file [" + m_path + "] cannot be read: " + e.ErrorMessage() +
                                    ".\n\nTo start with a new database, move the file out of its folder or "
                                    "rename it: the channels of your channel list are kept. To keep what it "
                                    "held, put a copy of it saved earlier in its place.");
    } catch (const IBPP::Exception&) {
        // Not the engine's answer about the file: left to the steps that follow.
    }
}

bool CQLTDatabase::UpgradeOpenedFile()
{
    try {
        IBPP::Database db = MakeAttachment();
        db->Connect();
        const bool complete = UpgradeSchema(db);
        db->Disconnect();
        return complete;
    } catch (const std::exception& e) {
        WriteLog("CQLTDatabase::Open", "Error upgrading database [" + m_path + "]: " + e.what());
    }
    return false;
}

void CQLTDatabase::CheckAfterUncleanEnd()
{
    try {
        MakeAttachment()->Validate();
    } catch (const std::exception& e) {
        WriteLog("CQLTDatabase::Open", "Error checking database [" + m_path + "]: " + e.what());
    } catch (...) {
        WriteLog("CQLTDatabase::Open", "Error checking database [" + m_path + "].");
    }
}

void CQLTDatabase::CreateDatabaseFile()
{
    // Built under a temporary name and renamed once the schema is committed, so that a failure at
    // any step leaves no file that a later start would take for a complete database.
    const std::string temp = m_path + kNewFileSuffix;
    std::error_code ec;
    fs::remove(temp, ec);

    IBPP::Database db;
    try {
        db = IBPP::DatabaseFactory("", temp, kUser, m_password, "", "", kCreateParams);
    } catch (const IBPP::Exception& e) {
        throw CQLTDatabaseException("Error creating database handle.", e);
    } catch (...) {
        throw CQLTDatabaseException("Error creating database handle.");
    }

    try {
        db->Create(kDialect);
        MakeOwnerOnly(temp); // the engine makes it readable by the group
        db->Connect();
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        CreateSchema(db, tr);
        if (!m_creationFault.empty())
            NewStatement(db, tr)->Execute(m_creationFault);
        tr->Commit();
        db->Disconnect();
        fs::rename(temp, m_path);
    } catch (...) {
        try {
            if (db->Connected())
                db->Drop();
        } catch (...) {
        }
        db->Disconnect();
        fs::remove(temp, ec);
        try {
            throw;
        } catch (const std::exception& e) {
            throw CQLTDatabaseException("Error creating database.", e);
        } catch (...) {
            throw CQLTDatabaseException("Error creating database.");
        }
    }
}

void CQLTDatabase::Close()
{
    if (!m_open)
        return;
    {
        std::lock_guard lock(m_connectionLock);
        for (auto& [id, connection] : m_connections) {
            connection.statements->Clear();
            connection.db->Disconnect();
        }
        m_connections.clear();
        if (m_keeper)
            m_keeper->Disconnect();
        m_keeper = nullptr;
    }
    m_open = false;
    // Optimised and closed after the attachments; throws when that fails, with everything released.
    // The marker goes only once the index holds every addition: until then the next start adds the
    // stored items that the index lacks.
    m_index.Close();
    std::error_code ec;
    fs::remove(m_path + kInUseSuffix, ec);
}

void CQLTDatabase::AddItemsToIndex(const std::vector<CIndexItem>& items)
{
    if (!m_index.IsOpen())
        return; // the items are left out of the local search
    try {
        m_index.AddItems(items);
    } catch (const std::exception& e) {
        LogIndexFailure("CQLTDatabase::AddItemsToIndex", e.what());
    }
}

void CQLTDatabase::RemoveItemsFromIndex(const std::vector<std::string>& itemIDs)
{
    try {
        m_index.RemoveItems(itemIDs);
    } catch (const std::exception& e) {
        WriteLog("CQLTDatabase::RemoveItemsFromIndex", e.what());
    } catch (...) {
        // Not open: there is no index to take them out of.
    }
}

void CQLTDatabase::CommitIndex()
{
    if (!m_index.IsOpen())
        return; // nothing to write
    try {
        m_index.Commit();
        std::lock_guard lock(m_indexLogLock);
        m_indexFailing = false;
    } catch (const std::exception& e) {
        LogIndexFailure("CQLTDatabase::CommitIndex", e.what());
    }
}

void CQLTDatabase::LogIndexFailure(const char* context, const std::string& what)
{
    // A full disk fails every write until there is room again: the first failure is logged, and the
    // next after a commit that succeeded.
    {
        std::lock_guard lock(m_indexLogLock);
        if (std::exchange(m_indexFailing, true))
            return;
    }
    WriteLog(context, what + ". The stored items that the index lacks are added to it at the next start.");
}

void CQLTDatabase::IndexMissingItems()
{
    try {
        const std::unordered_set<std::string> indexed = m_index.ItemIDs();
        IBPP::Database db = MakeAttachment();
        db->Connect();
        {
            IBPP::Transaction tr = NewReadTransaction(db);
            tr->Start();
            IBPP::Statement keys = NewStatement(db, tr);
            keys->Execute("SELECT ItemID, Flags FROM Item");
            std::vector<std::string> missing, removed;
            std::string key;
            while (keys->Fetch()) {
                if (keys->Get(1, key))
                    continue;
                int32_t flags = 0;
                keys->Get(2, flags);
                if (static_cast<uint32_t>(flags) & ITEM_REMOVED)
                    removed.push_back(key); // its removal from the index may not have been written
                else if (!indexed.count(key))
                    missing.push_back(key);
            }
            m_index.RemoveItems(removed);
            if (!missing.empty()) {
                IBPP::Statement texts = NewStatement(db, tr);
                texts->Prepare("SELECT Title, Description, Content FROM Item WHERE ItemID = ?");
                std::vector<CIndexItem> batch;
                for (const std::string& id : missing) {
                    texts->Set(1, id);
                    texts->Execute();
                    if (!texts->Fetch())
                        continue;
                    CIndexItem item{id, {}, {}, {}};
                    texts->Get(1, item.title);
                    IBPP::Blob blob = IBPP::BlobFactory(db, tr);
                    if (!texts->Get(2, blob))
                        ReadBlobString(blob, item.description);
                    blob = IBPP::BlobFactory(db, tr);
                    if (!texts->Get(3, blob))
                        ReadBlobString(blob, item.content);
                    texts->Close();
                    batch.push_back(std::move(item));
                    if (batch.size() >= 500)
                        m_index.AddItems(std::exchange(batch, {}));
                }
                m_index.AddItems(batch);
            }
            m_index.Commit();
            tr->Commit();
        }
        db->Disconnect();
    } catch (const std::exception& e) {
        WriteLog("CQLTDatabase::Open", "Error adding stored items to the full-text index: " + std::string(e.what()));
    } catch (...) {
        WriteLog("CQLTDatabase::Open", "Error adding stored items to the full-text index.");
    }
}

IBPP::Database CQLTDatabase::GetDatabase()
{
    const std::thread::id id = std::this_thread::get_id();
    std::lock_guard lock(m_connectionLock);
    if (auto it = m_connections.find(id); it != m_connections.end())
        return it->second.db;
    IBPP::Database db;
    try {
        db = MakeAttachment();
        db->Connect();
        m_connections.emplace(id, Connection{db, std::make_unique<CQLTStatementCache>(db)});
    } catch (...) {
        // Left to the caller's first use, which fails with the library's own error.
    }
    return db;
}

CQLTStatementCache* CQLTDatabase::GetStatementCache(const IBPP::Database& db)
{
    std::lock_guard lock(m_connectionLock);
    auto it = m_connections.find(std::this_thread::get_id());
    return it != m_connections.end() && db && it->second.db == db ? it->second.statements.get() : nullptr;
}

std::string CQLTDatabase::MoveAsideForUpgrade(const std::string& folder)
{
    const fs::path from = fs::path(folder) / kFileName;
    std::error_code ec;
    if (!fs::exists(from, ec))
        return {};
    for (int n = 1;; ++n) {
        const fs::path to = fs::path(folder) / (n == 1 ? std::string(kOldFileName)
                                                       : "QuilletOld" + std::to_string(n) + ".fdb");
        // Never replaces: an existing target makes the move try the next name.
        if (MoveFileNoReplace(from.string(), to.string()))
            return to.string();
        if (errno == EEXIST)
            continue;
        return {};
    }
}

CQLTStatementCache* GetThreadStatementCache(const IBPP::Database& db)
{
    CQLTApp* app = GetQLTApp();
    CQLTDatabase* database = app ? app->GetDatabaseManager() : nullptr;
    return database ? database->GetStatementCache(db) : nullptr;
}

IBPP::Database GetThreadDatabase()
{
    CQLTApp* app = GetQLTApp();
    CQLTDatabase* database = app ? app->GetDatabaseManager() : nullptr;
    if (!database)
        throw CQLTDatabaseException("The database is not open.");
    return database->GetDatabase();
}
