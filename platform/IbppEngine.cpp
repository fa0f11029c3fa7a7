// The engine connection of the IBPP layer: errors, text fitting, attachments and transactions.
#include "platform/Ibpp.h"
#include "platform/IbppEngine.h"

#include <ibase.h>
#include <openssl/evp.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <cstring>
#include <sstream>

namespace IBPP {

namespace detail {

// Fetched on the first call and kept for the life of the process. The initialization of a
// function's static is thread-safe, so threads may race to the first call; Util and Provider rely
// on the same.
Firebird::IMaster* Master()
{
    static Firebird::IMaster* master = Firebird::fb_get_master_interface();
    return master;
}

Firebird::IUtil* Util()
{
    static Firebird::IUtil* util = Master()->getUtilInterface();
    return util;
}

Firebird::IProvider* Provider()
{
    static Firebird::IProvider* provider = Master()->getDispatcher();
    return provider;
}

// Sets close-on-exec on the descriptors the engine has opened, so that a program started by this
// process does not inherit the database or lock files. It finds them by their link targets in
// /proc/self/fd, so it must run after the attach that opens them. Where that folder cannot be
// opened, it does nothing.
void KeepEngineFilesFromChildren(const std::string& databasePath)
{
    std::vector<std::string> prefixes;
    std::error_code ec;
    // The links in /proc show resolved absolute paths, so a relative path or one through a
    // symbolic link would not match without this.
    const std::filesystem::path database = std::filesystem::weakly_canonical(databasePath, ec);
    prefixes.push_back(ec ? databasePath : database.string());
    for (const char* variable : {"FIREBIRD_LOCK", "FIREBIRD_TMP"}) {
        const char* value = std::getenv(variable);
        std::filesystem::path folder = value && *value ? value : "/tmp/firebird";
        folder = std::filesystem::weakly_canonical(folder, ec);
        // The final slash limits the match to the folder's contents: /tmp/firebird/x matches,
        // /tmp/firebird2/x does not.
        if (!ec)
            prefixes.push_back(folder.string() + "/");
    }
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return;
    const int own = dirfd(fds);
    while (dirent* entry = readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips the entries "." and "..", which are not numbers, the standard streams 0 to 2, and
        // the descriptor of this directory listing.
        if (*end || end == entry->d_name || fd <= STDERR_FILENO || fd == own)
            continue;
        const int flags = fcntl(static_cast<int>(fd), F_GETFD);
        if (flags < 0 || (flags & FD_CLOEXEC))
            continue;
        char target[4096];
        const ssize_t n = readlinkat(own, entry->d_name, target, sizeof target - 1);
        if (n <= 0)
            continue;
        // readlinkat does not end the text with a zero byte, so the length has to come from its
        // result.
        const std::string_view file(target, static_cast<size_t>(n));
        // The database path has no final slash, so files whose names extend it match as well:
        // /data/a.fdb also covers /data/a.fdb.delta.
        for (const std::string& prefix : prefixes)
            if (file.substr(0, prefix.size()) == prefix) {
                fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
                break;
            }
    }
    closedir(fds);
}

namespace {
// Holds one engine status object for a thread and disposes of it when the thread ends.
struct ThreadStatus {
    Firebird::ThrowStatusWrapper wrapper{Master()->getStatus()};
    ~ThreadStatus() { wrapper.dispose(); }
};
} // namespace

// Each thread reuses its one status for its engine calls, so the pointer must not be handed to
// another thread, and an error has to be read before the next call overwrites it. The wrapper
// turns a reported error into a C++ exception, which is why callers do not test the status.
Firebird::ThrowStatusWrapper* Status()
{
    thread_local ThreadStatus status;
    return &status.wrapper;
}

// Turns a filled engine status into an SQLException: the formatted text joined into one line, the
// gds codes in their order, and the SQL code derived from the same vector.
void ThrowEngineError(const char* origin, Firebird::IStatus* status)
{
    char text[2048];
    unsigned n = Util()->formatStatus(text, sizeof text, status);
    // The length is capped because a text that does not fit must not be read past the buffer's
    // end.
    std::string message(text, n < sizeof text ? n : sizeof text - 1);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    for (char& c : message)
        if (c == '\n')
            c = ' ';

    std::vector<int> codes;
    const intptr_t* v = status->getErrors();
    // The vector is a run of tagged arguments closed by isc_arg_end. The run gds 335544344, string
    // p, gds 335544382, end yields the codes 335544344 and 335544382. Skipping the wrong number of
    // slots would make a later value be read as a tag.
    while (v && *v != isc_arg_end) {
        intptr_t arg = *v++;
        if (arg == isc_arg_gds) {
            codes.push_back(static_cast<int>(*v++));
        } else if (arg == isc_arg_cstring) {
            // A counted string takes two slots, its length and its pointer; the other kinds take
            // one.
            v += 2;
        } else {
            ++v;
        }
    }
    int sqlCode = static_cast<int>(isc_sqlcode(status->getErrors()));
    throw SQLException(origin, message, sqlCode, std::move(codes));
}

void ThrowLogic(const char* origin, const char* message)
{
    throw LogicException(origin, message);
}

} // namespace detail

using detail::Guard;
using detail::Status;

// ---- texts ----------------------------------------------------------------------------------

std::string_view CutText(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // text[end] is the first byte left out, and it exists because the text is longer than
    // maxBytes. For the bytes 61 C3 A9 and a limit of 2, A9 is a continuation byte, so end moves
    // to 1 and only 61 remains.
    size_t end = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the character that would be cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string FitText(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    // In narrower columns two long texts with the same beginning can become equal; only key
    // columns get the digest.
    if (maxBytes < kKeyTextLength)
        return std::string(CutText(text, maxBytes));

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned digestLength = 0;
    EVP_Digest(text.data(), text.size(), digest, &digestLength, EVP_sha1(), nullptr);
    static const char hex[] = "0123456789ABCDEF";
    std::string tag = "#";
    for (unsigned i = 0; i < digestLength; ++i) {
        tag += hex[digest[i] >> 4];
        tag += hex[digest[i] & 15];
    }
    // The tag takes 1 + 40 = 41 bytes, so a column of 2000 keeps at most 1959 bytes of the text.
    // The cut may fall a few bytes earlier to spare a character, so the result can be shorter than
    // the column but not longer.
    std::string result(CutText(text, maxBytes - tag.size()));
    return result + tag;
}

// ---- exceptions -----------------------------------------------------------------------------

Exception::Exception(std::string origin, std::string message)
    : m_origin(std::move(origin)), m_message(std::move(message))
{
    m_what = m_origin.empty() ? m_message : m_origin + ": " + m_message;
}

SQLException::SQLException(std::string origin, std::string message, int sqlCode, std::vector<int> engineCodes)
    : Exception(std::move(origin), std::move(message)), m_sqlCode(sqlCode), m_engineCodes(std::move(engineCodes))
{
    // Only what() gains the codes; ErrorMessage() stays the bare text. The result has the form
    // "origin: message (SQL code -803, engine code 335544665)", with engine code 0 when the vector
    // held none.
    std::ostringstream s;
    s << m_what << " (SQL code " << m_sqlCode << ", engine code " << EngineCode() << ")";
    m_what = s.str();
}

bool SQLException::HasEngineCode(int code) const
{
    // Looks at the whole list, since the code a caller wants may stand behind a more general first
    // one.
    for (int c : m_engineCodes)
        if (c == code)
            return true;
    return false;
}

// ---- database -------------------------------------------------------------------------------

IDatabase::IDatabase(std::string path, std::string user, std::string password, std::string role,
                     std::string charset, std::string createParams)
    : m_path(std::move(path)), m_user(std::move(user)), m_password(std::move(password)),
      m_role(std::move(role)), m_charset(std::move(charset)), m_createParams(std::move(createParams))
{
}

IDatabase::~IDatabase()
{
    // Transactions, statements and blobs each hold a Database pointer, so the detach may come from
    // the last of them and not from the caller's own pointer.
    Disconnect();
}

// Builds the parameter block for createDatabase and attachDatabase. Callers run it inside their
// Guard, so an engine error while building is handled like one from the attach itself.
std::vector<unsigned char> IDatabase::BuildDpb(bool create, int dialect, int verify) const
{
    auto* st = Status();
    Firebird::IXpbBuilder* dpb = detail::Util()->getXpbBuilder(st, Firebird::IXpbBuilder::DPB, nullptr, 0);
    std::vector<unsigned char> bytes;
    try {
        // The embedded engine only: no server is ever contacted.
        dpb->insertString(st, isc_dpb_config, "Providers=Engine12");
        dpb->insertString(st, isc_dpb_user_name, m_user.c_str());
        // Empty settings are left out of the block instead of being sent as empty strings.
        if (!m_password.empty())
            dpb->insertString(st, isc_dpb_password, m_password.c_str());
        if (!m_role.empty())
            dpb->insertString(st, isc_dpb_sql_role_name, m_role.c_str());
        if (!m_charset.empty())
            dpb->insertString(st, isc_dpb_lc_ctype, m_charset.c_str());
        if (verify)
            dpb->insertInt(st, isc_dpb_verify, verify);
        if (create) {
            dpb->insertInt(st, isc_dpb_sql_dialect, dialect);
            std::istringstream params(m_createParams);
            std::string word;
            // Words are separated by blanks, so none may stand around the equals sign.
            // "page_size=8192 forced_writes=off" gives a page size of 8192 and forced writes 0.
            // Case does not matter, other keys are ignored, and any value of FORCED_WRITES but
            // OFF, even a missing one, means on.
            while (params >> word) {
                auto eq = word.find('=');
                std::string key = word.substr(0, eq);
                std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
                for (char& c : key)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                for (char& c : value)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                if (key == "PAGE_SIZE")
                    dpb->insertInt(st, isc_dpb_page_size, std::atoi(value.c_str()));
                else if (key == "FORCED_WRITES")
                    dpb->insertInt(st, isc_dpb_force_write, value == "OFF" ? 0 : 1);
            }
        }
        // The buffer belongs to the builder, so its bytes are copied before dispose.
        const unsigned char* buffer = dpb->getBuffer(st);
        bytes.assign(buffer, buffer + dpb->getBufferLength(st));
    } catch (...) {
        dpb->dispose();
        throw;
    }
    dpb->dispose();
    return bytes;
}

void IDatabase::Create(int dialect)
{
    if (m_attachment)
        detail::ThrowLogic("Database::Create", "Database is already connected.");
    Guard("Database::Create", [&] {
        auto dpb = BuildDpb(true, dialect);
        m_attachment = detail::Provider()->createDatabase(Status(), m_path.c_str(),
                                                          static_cast<unsigned>(dpb.size()), dpb.data());
    });
    detail::KeepEngineFilesFromChildren(m_path);
    // createDatabase leaves an open attachment behind; callers attach with Connect when they want
    // to use the new file.
    Disconnect();
}

void IDatabase::Connect()
{
    // Connecting twice is harmless and keeps the present attachment, whereas Create and Validate
    // throw when one is open.
    if (m_attachment)
        return;
    Guard("Database::Connect", [&] {
        auto dpb = BuildDpb(false, 0);
        m_attachment = detail::Provider()->attachDatabase(Status(), m_path.c_str(),
                                                          static_cast<unsigned>(dpb.size()), dpb.data());
    });
    detail::KeepEngineFilesFromChildren(m_path);
}

void IDatabase::Validate()
{
    if (m_attachment)
        detail::ThrowLogic("Database::Validate", "Database is already connected.");
    Guard("Database::Validate", [&] {
        // The check is requested through the parameter block and runs as part of attaching, so
        // attaching and detaching is all there is to do. A failed attach throws and leaves the
        // object disconnected.
        auto dpb = BuildDpb(false, 0, isc_dpb_pages);
        m_attachment = detail::Provider()->attachDatabase(Status(), m_path.c_str(),
                                                          static_cast<unsigned>(dpb.size()), dpb.data());
    });
    Disconnect();
}

void IDatabase::Disconnect()
{
    detail::ReleaseQuietly(m_attachment, [](Firebird::IAttachment* a) { a->detach(Status()); });
}

void IDatabase::Drop()
{
    if (!m_attachment)
        detail::ThrowLogic("Database::Drop", "Database is not connected.");
    // A successful drop also gives up the attachment, so the pointer is only cleared afterwards,
    // not detached. If the drop fails, the exception skips that line and the database stays
    // connected.
    Guard("Database::Drop", [&] { m_attachment->dropDatabase(Status()); });
    m_attachment = nullptr;
}

// ---- transaction ----------------------------------------------------------------------------

ITransaction::ITransaction(Database db, TAM am, TIL il, TLR lr, int flags)
    : m_db(std::move(db)), m_am(am), m_il(il), m_lr(lr), m_flags(flags)
{
}

ITransaction::~ITransaction()
{
    detail::ReleaseQuietly(m_transaction, [](Firebird::ITransaction* t) { t->rollback(Status()); });
}

void ITransaction::Start()
{
    // Starting again keeps the running transaction and its work; it does not begin a new one.
    if (m_transaction)
        return;
    if (!m_db || !m_db->Connected())
        detail::ThrowLogic("Transaction::Start", "Database is not connected.");
    // The version byte must come first, followed by the options. The factory's defaults give
    // version3, write, concurrency, wait.
    std::vector<unsigned char> tpb{isc_tpb_version3};
    tpb.push_back(m_am == amWrite ? isc_tpb_write : isc_tpb_read);
    switch (m_il) {
    case ilConcurrency: tpb.push_back(isc_tpb_concurrency); break;
    case ilConsistency: tpb.push_back(isc_tpb_consistency); break;
    // The engine has no dirty reads, so both levels become read committed. With rec_version a
    // reader takes the latest committed version of a row instead of stopping at another
    // transaction's uncommitted change.
    case ilReadDirty:
    case ilReadCommitted:
        tpb.push_back(isc_tpb_read_committed);
        tpb.push_back(isc_tpb_rec_version);
        break;
    }
    tpb.push_back(m_lr == lrWait ? isc_tpb_wait : isc_tpb_nowait);
    if (m_flags & tfIgnoreLimbo)
        tpb.push_back(isc_tpb_ignore_limbo);
    if (m_flags & tfAutoCommit)
        tpb.push_back(isc_tpb_autocommit);
    if (m_flags & tfNoAutoUndo)
        tpb.push_back(isc_tpb_no_auto_undo);
    Guard("Transaction::Start", [&] {
        m_transaction = m_db->Handle()->startTransaction(Status(), static_cast<unsigned>(tpb.size()), tpb.data());
    });
}

void ITransaction::Commit()
{
    if (!m_transaction)
        detail::ThrowLogic("Transaction::Commit", "Transaction is not started.");
    // commit gives up the engine's reference when it succeeds. When it throws, m_transaction is
    // kept, so Started() stays true and the caller can still roll back; otherwise the destructor
    // does.
    Guard("Transaction::Commit", [&] { m_transaction->commit(Status()); });
    m_transaction = nullptr;
}

void ITransaction::Rollback()
{
    if (!m_transaction)
        return;
    Firebird::ITransaction* t = m_transaction;
    // Unlike Commit, this clears the pointer first: the object counts as not started even when the
    // rollback fails, and the handler then releases the reference the engine did not take. Start
    // can be called again afterwards.
    m_transaction = nullptr;
    try {
        Guard("Transaction::Rollback", [&] { t->rollback(Status()); });
    } catch (...) {
        t->release();
        throw;
    }
}

// ---- factories ------------------------------------------------------------------------------

Database DatabaseFactory(const std::string& server, const std::string& path, const std::string& user,
                         const std::string& password, const std::string& role, const std::string& charset,
                         const std::string& createParams)
{
    if (!server.empty())
        detail::ThrowLogic("DatabaseFactory", "Only the embedded engine is supported: the server name must be empty.");
    return std::make_shared<IDatabase>(path, user, password, role, charset, createParams);
}

Transaction TransactionFactory(const Database& db, TAM am, TIL il, TLR lr, int flags)
{
    return std::make_shared<ITransaction>(db, am, il, lr, flags);
}

Statement StatementFactory(const Database& db, const Transaction& tr, const std::string& sql)
{
    auto st = std::make_shared<IStatement>(db, tr);
    // Without a text the statement is returned unprepared. If Prepare throws, the shared pointer
    // destroys the new statement.
    if (!sql.empty())
        st->Prepare(sql);
    return st;
}

namespace {

// Atomic because the program sets it on its own threads while the engine reads it on another.
std::atomic<void (*)()> g_onTerminationSignal{nullptr};

// The engine's shutdown confirmation: a shutdown for a signal is declined (non-zero) and handed to the
// program; any other (the process exits, the library unloads) goes ahead.
int DeclineSignalShutdown(const int reason, const int, void*)
{
    if (reason != fb_shutrsn_signal)
        return 0;
    // Read once into a local, so that the test and the call use the same pointer even if it is
    // replaced in between.
    if (void (*onSignal)() = g_onTerminationSignal.load())
        onSignal();
    return 1;
}

} // namespace

void LeaveTerminationSignalsToProgram(void (*onSignal)())
{
    // Stored before the registration, so a signal that comes right after it already finds the
    // function. Being ahead of the early return, it is also what lets a later call replace the
    // function.
    g_onTerminationSignal.store(onSignal);
    static std::mutex lock;
    static bool registered = false;
    std::lock_guard guard(lock);
    if (registered)
        return;
    ISC_STATUS_ARRAY status{};
    // Registered once per process under the lock. If this fails, registered stays false and a
    // later call tries again.
    if (fb_shutdown_callback(status, DeclineSignalShutdown, fb_shut_confirmation, nullptr) != 0) {
        std::vector<int> codes;
        // A status vector begins with the gds tag and its code, so the first code is in status[1];
        // the rest is not collected.
        if (status[0] == isc_arg_gds)
            codes.push_back(static_cast<int>(status[1]));
        throw SQLException("LeaveTerminationSignalsToProgram", "The engine refused the shutdown callback.",
                           static_cast<int>(isc_sqlcode(status)), std::move(codes));
    }
    registered = true;
}

Blob BlobFactory(const Database& db, const Transaction& tr)
{
    return std::make_shared<IBlob>(db, tr);
}

} // namespace IBPP
