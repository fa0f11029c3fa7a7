// A small C++ client of the embedded Firebird engine, shaped after the classic IBPP library and built
// on the engine's object-oriented API (firebird/Interface.h).
//
// Handles are reference-counted (std::shared_ptr): a statement keeps its attachment and transaction
// alive, so objects can be passed by value and destroyed in any order. Every object is used by one
// thread only; threads each make their own attachment.
//
// Texts are bytes: the database has no character set, so UTF-8 goes in and comes out unchanged. A text
// longer than its column is cut at a UTF-8 character boundary (CutText); in the wide key columns (URLs,
// GUIDs, links: at least kKeyTextLength bytes) the cut text also carries a digest of the whole text, so
// two different long keys never become the same stored key (FitText).
//
// Failures throw IBPP::LogicException (misuse: wrong type, statement not prepared, no current row) or
// IBPP::SQLException (the engine refused; carries the SQL code and the engine's gds codes).
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Time.h"

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
class IBlob;
class IStatus;
} // namespace Firebird

namespace IBPP {

// Transaction access mode, isolation level, lock resolution and flags.
enum TAM { amWrite, amRead };
enum TIL { ilConcurrency, ilReadDirty, ilReadCommitted, ilConsistency };
enum TLR { lrWait, lrNoWait };
enum TFF { tfNone = 0, tfIgnoreLimbo = 1, tfAutoCommit = 2, tfNoAutoUndo = 4 };

// Engine error codes (the gds codes of the engine's status vector) that callers look for.
inline constexpr int kDeadlock = 335544336;          // deadlock / update conflict under wait
inline constexpr int kLockConflict = 335544345;      // lock conflict on no wait transaction
inline constexpr int kDuplicateValue = 335544349;    // attempt to store duplicate value in unique index
inline constexpr int kUpdateConflict = 335544451;    // update conflicts with concurrent update
inline constexpr int kUniqueKeyViolation = 335544665; // violation of PRIMARY or UNIQUE KEY constraint
inline constexpr int kConcurrentTransaction = 335544878;
inline constexpr int kForeignKey = 335544466;         // violation of FOREIGN KEY constraint
inline constexpr int kNotADatabase = 335544323;       // file ... is not a valid database
inline constexpr int kDatabaseCorrupt = 335544335;    // database file appears corrupt
inline constexpr int kIoError = 335544344;            // I/O error during "<operation>" for file ...
inline constexpr int kUnsupportedStructure = 335544379; // unsupported on-disk structure for file ...
inline constexpr int kEngineText = 335544382;         // a text of the engine's own (the secondary of kIoError)
inline constexpr int kNoCryptPlugin = 335545043;      // Missing crypt plugin, but page appears encrypted

// Columns at least this wide hold URLs, GUIDs and links; they serve as keys (see FitText).
inline constexpr unsigned kKeyTextLength = 2000;

// The longest prefix of `text` of at most `maxBytes` bytes that ends on a UTF-8 character boundary.
std::string_view CutText(std::string_view text, size_t maxBytes);
// `text` made to fit a column of `maxBytes` bytes: unchanged when it fits; else cut at a character
// boundary, and for key columns (maxBytes >= kKeyTextLength) ended by "#" and the SHA-1 of the whole
// text in 40 hexadecimal digits, so that distinct long keys stay distinct and the same long key always
// gives the same stored text.
std::string FitText(std::string_view text, size_t maxBytes);

class Exception : public std::exception {
public:
    Exception(std::string origin, std::string message);
    const char* what() const noexcept override { return m_what.c_str(); }
    // Where the failure happened ("Statement::Execute") and the bare message.
    const std::string& Origin() const { return m_origin; }
    const std::string& ErrorMessage() const { return m_message; }

protected:
    std::string m_origin;
    std::string m_message;
    std::string m_what;
};

// Misuse of the library (wrong types, missing preparation, no current row...).
class LogicException : public Exception {
public:
    using Exception::Exception;
};

// An error reported by the engine.
class SQLException : public Exception {
public:
    SQLException(std::string origin, std::string message, int sqlCode, std::vector<int> engineCodes);
    int SqlCode() const { return m_sqlCode; }
    // The first gds code of the status vector (0 when there is none).
    int EngineCode() const { return m_engineCodes.empty() ? 0 : m_engineCodes.front(); }
    const std::vector<int>& EngineCodes() const { return m_engineCodes; }
    bool HasEngineCode(int code) const;

private:
    int m_sqlCode;
    std::vector<int> m_engineCodes;
};

class IDatabase;
class ITransaction;
class IStatement;
class IBlob;
using Database = std::shared_ptr<IDatabase>;
using Transaction = std::shared_ptr<ITransaction>;
using Statement = std::shared_ptr<IStatement>;
using Blob = std::shared_ptr<IBlob>;

// An attachment to one database file through the embedded engine (no server). Server names are not
// supported: the embedded provider reaches files by path.
class IDatabase {
public:
    IDatabase(std::string path, std::string user, std::string password, std::string role,
              std::string charset, std::string createParams);
    ~IDatabase();
    IDatabase(const IDatabase&) = delete;
    IDatabase& operator=(const IDatabase&) = delete;

    // Creates the database file (SQL dialect given; create parameters "PAGE_SIZE=n" and
    // "FORCED_WRITES=OFF|ON" understood) and leaves the attachment disconnected.
    void Create(int dialect);
    void Connect();
    bool Connected() const { return m_attachment != nullptr; }
    // Detaches. An attachment whose detach the engine refuses (open transactions) is released anyway.
    void Disconnect();
    // Deletes the database file; the attachment must be connected.
    void Drop();
    // Attaches alone with the engine's check of the file's page structure, which also puts right what
    // it can (such as a data page that its table's page list marks empty while it holds rows, which a
    // process killed while writing may leave behind), then detaches. Needs the file to itself: the
    // attachment must be disconnected and no other may be open.
    void Validate();

    const std::string& DatabaseName() const { return m_path; }
    Firebird::IAttachment* Handle() const { return m_attachment; }

private:
    // `verify`: the engine's check flags (isc_dpb_verify), none when 0.
    std::vector<unsigned char> BuildDpb(bool create, int dialect, int verify = 0) const;

    std::string m_path, m_user, m_password, m_role, m_charset, m_createParams;
    Firebird::IAttachment* m_attachment = nullptr;
};

class ITransaction {
public:
    ITransaction(Database db, TAM am, TIL il, TLR lr, int flags);
    // A transaction still started when released is rolled back.
    ~ITransaction();
    ITransaction(const ITransaction&) = delete;
    ITransaction& operator=(const ITransaction&) = delete;

    void Start();
    void Commit();
    void Rollback();
    bool Started() const { return m_transaction != nullptr; }

    Database DatabasePtr() const { return m_db; }
    Firebird::ITransaction* Handle() const { return m_transaction; }

private:
    Database m_db;
    TAM m_am;
    TIL m_il;
    TLR m_lr;
    int m_flags;
    Firebird::ITransaction* m_transaction = nullptr;
};

// One SQL statement with one input and one output message buffer. Parameters and columns count from
// 1. Every Get returns true when the value is NULL.
class IStatement {
public:
    IStatement(Database db, Transaction tr);
    ~IStatement();
    IStatement(const IStatement&) = delete;
    IStatement& operator=(const IStatement&) = delete;

    void Prepare(const std::string& sql);
    // Executes the prepared statement, or prepares `sql` first when given. A SELECT opens its cursor:
    // read the rows with Fetch.
    void Execute(const std::string& sql = {});
    // As Execute, with the cursor named so that "UPDATE ... WHERE CURRENT OF <cursor>" reaches the
    // current row.
    void CursorExecute(const std::string& cursor, const std::string& sql = {});
    void ExecuteImmediate(const std::string& sql);
    // Next row of the open cursor; false (and the cursor closed) when there is none.
    bool Fetch();
    // Closes the cursor, if any.
    void Close();
    // Moves the prepared statement to another transaction of the same attachment, or to none (which
    // releases the transaction it held); an open cursor is closed first. The engine keeps a prepared
    // statement across transactions, so it runs under the new one without being prepared again.
    void SetTransaction(Transaction tr);

    const std::string& Sql() const { return m_sql; }
    int Parameters() const;
    int Columns() const;
    // The column's alias (or name), as the engine reports it (unquoted names are upper case).
    std::string ColumnAlias(int column) const;
    // The number of the column with that alias or name (case-insensitive); throws when none.
    int ColumnNum(const std::string& name) const;
    // The column's declared size in bytes (for a text column, the longest value it stores).
    int ColumnSize(int column) const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int AffectedRows();

    void SetNull(int param);
    void Set(int param, bool value);
    void Set(int param, int16_t value);
    void Set(int param, int32_t value);
    void Set(int param, int64_t value);
    void Set(int param, double value);
    // A text (UTF-8 bytes) into a CHAR or VARCHAR parameter, made to fit with FitText; a CHAR is
    // padded with blanks.
    void Set(int param, std::string_view value);
    void Set(int param, const std::string& value) { Set(param, std::string_view(value)); }
    void Set(int param, const char* value) { Set(param, std::string_view(value)); }
    // A time as a TIMESTAMP of its local calendar fields (to the second).
    void Set(int param, const CTime& value);
    // A blob written and closed on the same attachment and transaction.
    void Set(int param, const Blob& value);

    bool IsNull(int column) const;
    bool IsNull(const std::string& name) const { return IsNull(ColumnNum(name)); }
    bool Get(int column, bool& value) const;
    bool Get(int column, int16_t& value) const;
    bool Get(int column, int32_t& value) const;
    bool Get(int column, int64_t& value) const;
    bool Get(int column, double& value) const;
    // CHAR: the whole declared width; VARCHAR: the stored bytes. NULL leaves `value` unchanged.
    bool Get(int column, std::string& value) const;
    // NULL and dates before 1900 give the time 0.
    bool Get(int column, CTime& value) const;
    // Points `value` at the column's blob (it must be made on the same attachment and transaction).
    bool Get(int column, Blob& value) const;
    template <class T>
    bool Get(const std::string& name, T& value) const { return Get(ColumnNum(name), value); }

private:
    struct Field;
    const unsigned char* ColumnData(int column, const char* origin, unsigned& type, int& scale,
                                    unsigned& length, bool& isNull) const;
    unsigned char* ParamData(int param, const char* origin, unsigned& type, int& scale, unsigned& length);
    void SetInteger(int param, int64_t value, const char* origin);
    void StoreInteger(int param, int64_t value, const char* origin);
    bool GetInteger(int column, int64_t& value, const char* origin) const;
    void ReleaseStatement();
    void OpenOrExecute(const char* origin);

    Database m_db;
    Transaction m_tr;
    std::string m_sql;
    std::string m_cursorName;
    Firebird::IStatement* m_statement = nullptr;
    Firebird::IResultSet* m_cursor = nullptr;
    Firebird::IMessageMetadata* m_inMeta = nullptr;
    Firebird::IMessageMetadata* m_outMeta = nullptr;
    std::vector<Field> m_inFields, m_outFields;
    std::vector<unsigned char> m_inBuffer, m_outBuffer;
    std::vector<bool> m_paramSet;
    std::vector<std::string> m_columnNames; // upper-case aliases
    unsigned m_type = 0;
    bool m_rowValid = false;
};

// A BLOB: created and written, or opened and read, within one transaction.
class IBlob {
public:
    IBlob(Database db, Transaction tr);
    ~IBlob();
    IBlob(const IBlob&) = delete;
    IBlob& operator=(const IBlob&) = delete;

    void Create();
    void Open();
    void Close();
    void Cancel();
    // Writes one segment (at most 65535 bytes; callers write pieces of at most 32766).
    void Write(const void* data, size_t size);
    // Reads up to `size` bytes of the next segment(s); 0 at the end.
    size_t Read(void* data, size_t size);
    // Total size, largest segment and segment count of an open blob.
    void Info(int64_t* size, int* largestSegment, int* segments);

    bool HasId() const { return m_hasId; }
    const unsigned char* Id() const { return m_id; }
    void SetId(const unsigned char* id);

private:
    Database m_db;
    Transaction m_tr;
    Firebird::IBlob* m_blob = nullptr;
    unsigned char m_id[8] = {};
    bool m_hasId = false;
};

Database DatabaseFactory(const std::string& server, const std::string& path, const std::string& user,
                         const std::string& password, const std::string& role = {},
                         const std::string& charset = {}, const std::string& createParams = {});
Transaction TransactionFactory(const Database& db, TAM am = amWrite, TIL il = ilConcurrency,
                               TLR lr = lrWait, int flags = tfNone);
Statement StatementFactory(const Database& db, const Transaction& tr, const std::string& sql = {});
Blob BlobFactory(const Database& db, const Transaction& tr);

// SIGINT and SIGTERM belong to the program. Left alone, the engine catches them itself (from its first
// attachment on) and shuts every attachment of the process down at once, so that whatever the program
// still stores on its way out fails with "connection shutdown". After this call the engine declines
// that shutdown (its documented shutdown confirmation) and calls `onSignal` instead, on a thread of the
// engine's (not inside the signal handler): the program ends in its own order. A later call replaces
// `onSignal`; null leaves the signal to the program's own handler. Throws SQLException when the engine
// refuses the registration.
void LeaveTerminationSignalsToProgram(void (*onSignal)());

} // namespace IBPP
