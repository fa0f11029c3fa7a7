/*
 * Keeps named secrets in the desktop keyring or in a small text file. Store, Lookup and Erase hold
 * m_lock throughout and ask UseSecretService whether to try the keyring. RunSecretCall turns each
 * asynchronous libsecret call into a wait with a bound. A failure in Automatic mode sets
 * m_serviceDead, which sends later calls straight to the file. The file is read whole into a map,
 * changed there and written back whole, so both steps must stay under one lock.
 */
#include "platform/CredentialStore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include <libsecret/secret.h>
#include <wx/base64.h>

#include "platform/AtomicFile.h"
#include "platform/Folders.h"

namespace {

// ---- Secret Service ---------------------------------------------------------------------------

const SecretSchema* CredentialSchema()
{
    // Static, so that the schema outlives even an abandoned call. With SECRET_SCHEMA_NONE the
    // schema's name takes part in the match, so renaming it would hide the secrets already stored.
    // The null name ends the attribute list.
    static const SecretSchema schema = {
        "Quillet.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Written with each item and matched again by lookup and clear; another value would no longer find
// the stored items.
const char* const APPLICATION = "quillet";

// One asynchronous call on a private main context of the calling thread. The call's state lives
// on the heap: a call that neither finishes nor honours its cancellation is abandoned (its state
// is never freed), so that nothing it might touch later is gone.
struct PendingCall {
    // Set last by OnCallDone, so `result` is valid whenever this is true.
    bool done = false;
    // Holds a reference of its own, which RunSecretCall drops after `finish`.
    GAsyncResult* result = nullptr;
};

// Runs inside IterateUntil on the waiting thread, so the plain fields need no lock.
void OnCallDone(GObject*, GAsyncResult* result, gpointer data)
{
    auto* call = static_cast<PendingCall*>(data);
    // The extra reference keeps the result alive after this callback returns, because `finish`
    // reads it only later.
    call->result = G_ASYNC_RESULT(g_object_ref(result));
    call->done = true;
}

gboolean OnTimer(gpointer data)
{
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

// Iterates `context` until the call is done or `ms` have passed. True when it is done.
bool IterateUntil(GMainContext* context, PendingCall* call, int ms)
{
    // OnTimer writes to this stack variable, so the timer must be destroyed before the function
    // returns.
    bool expired = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(ms));
    g_source_set_callback(timer, OnTimer, &expired, nullptr);
    g_source_attach(timer, context);
    // Each pass sleeps until a source is ready, and the timer ensures that one will be. If the
    // call and the timer fire in the same pass, the call wins, since only `done` is returned.
    while (!call->done && !expired)
        g_main_context_iteration(context, TRUE);
    // Destroying detaches the timer from the context, and the unref drops the reference from its
    // creation.
    g_source_destroy(timer);
    g_source_unref(timer);
    return call->done;
}

// NotFound means that the service answered but holds no such item. It is kept apart from Failed
// because only a failure marks the keyring dead.
enum class CallOutcome { Ok, NotFound, Failed };

// Runs `start(cancellable, callback, call)` and hands the result to `finish`; Failed when the
// service did not answer in time or reported an error.
template <typename Start, typename Finish>
CallOutcome RunSecretCall(int timeoutMs, Start start, Finish finish)
{
    // Without a session bus, do not let the bus library try to launch one.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // With no address set, a socket at the usual place still counts as a bus:
    // XDG_RUNTIME_DIR=/run/user/1000 leads to /run/user/1000/bus.
    if (!bus || !*bus) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        struct stat st {};
        if (!runtime || stat((std::string(runtime) + "/bus").c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
            return CallOutcome::Failed;
    }
    // The context must be pushed before `start`, since an asynchronous call delivers its callback
    // to the context that was the thread's default when it began. Being private, it runs none of
    // the program's other events during the wait.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    auto* call = new PendingCall;
    start(cancellable, OnCallDone, call);
    CallOutcome outcome = CallOutcome::Failed;
    bool done = IterateUntil(context, call, timeoutMs);
    // A cancelled call still reports back, normally at once, and the extra second lets it do so
    // and its state be freed. With a time-out of 3000 ms the longest wait is thus about 4000 ms.
    if (!done) {
        g_cancellable_cancel(cancellable);
        done = IterateUntil(context, call, 1000);
    }
    // Without a result the outcome stays Failed, and `call` is left alone for a late callback to
    // write to.
    if (done) {
        outcome = finish(call->result);
        g_object_unref(call->result);
        delete call;
    }
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return outcome;
}

CallOutcome SecretStore(int timeoutMs, const std::string& name, const std::string& secret)
{
    return RunSecretCall(
        timeoutMs,
        [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
            std::string label = "Quillet: " + name;
            // An item with the same attributes is replaced, so a name has one secret. The label is
            // only for display; searches go by the attributes.
            secret_password_store(CredentialSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), c,
                                  cb, data, "application", APPLICATION, "name", name.c_str(), nullptr);
        },
        [](GAsyncResult* result) {
            GError* error = nullptr;
            gboolean ok = secret_password_store_finish(result, &error);
            if (error)
                g_error_free(error);
            return ok ? CallOutcome::Ok : CallOutcome::Failed;
        });
}

CallOutcome SecretLookup(int timeoutMs, const std::string& name, std::string& secret)
{
    return RunSecretCall(
        timeoutMs,
        [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
            secret_password_lookup(CredentialSchema(), c, cb, data, "application", APPLICATION, "name",
                                   name.c_str(), nullptr);
        },
        [&](GAsyncResult* result) {
            GError* error = nullptr;
            gchar* value = secret_password_lookup_finish(result, &error);
            // A null value alone could mean an error or a missing item, so the error is checked
            // first.
            if (error) {
                g_error_free(error);
                return CallOutcome::Failed;
            }
            if (!value)
                return CallOutcome::NotFound;
            secret = value;
            // Wipes the memory before freeing it, which a plain g_free would not do.
            secret_password_free(value);
            return CallOutcome::Ok;
        });
}

CallOutcome SecretClear(int timeoutMs, const std::string& name)
{
    return RunSecretCall(
        timeoutMs,
        [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
            secret_password_clear(CredentialSchema(), c, cb, data, "application", APPLICATION, "name",
                                  name.c_str(), nullptr);
        },
        [](GAsyncResult* result) {
            GError* error = nullptr;
            gboolean removed = secret_password_clear_finish(result, &error);
            if (error) {
                g_error_free(error);
                return CallOutcome::Failed;
            }
            // False without an error means that nothing matched.
            return removed ? CallOutcome::Ok : CallOutcome::NotFound;
        });
}

// ---- the private file -------------------------------------------------------------------------
// One line per secret: base64 of the name, a blank, base64 of the secret.

std::string Encode(const std::string& text) { return wxBase64Encode(text.data(), text.size()).ToStdString(); }

bool Decode(const std::string& text, std::string& out)
{
    size_t errorPos = 0;
    wxMemoryBuffer buffer = wxBase64Decode(text.c_str(), text.size(), wxBase64DecodeMode_Strict, &errorPos);
    // An empty buffer from non-empty text is a decoding failure; empty text is a valid empty
    // value.
    if (buffer.GetDataLen() == 0 && !text.empty())
        return false;
    out.assign(static_cast<const char*>(buffer.GetData()), buffer.GetDataLen());
    return true;
}

std::map<std::string, std::string> ReadFileEntries(const std::string& path)
{
    std::map<std::string, std::string> entries;
    // The "e" closes the descriptor on exec, so child processes do not inherit it. A file that
    // cannot be opened reads as no entries.
    FILE* f = std::fopen(path.c_str(), "re");
    if (!f)
        return entries;
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, f)) > 0) {
        std::string text(line, static_cast<size_t>(length));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        // Base64 has no blank in its alphabet, so the first one always separates the two fields,
        // even when the name itself contains blanks.
        size_t blank = text.find(' ');
        std::string name, secret;
        if (blank == std::string::npos || !Decode(text.substr(0, blank), name) ||
            !Decode(text.substr(blank + 1), secret))
            continue;
        // When a name occurs twice, the later line wins.
        entries[name] = secret;
    }
    // getline allocates the buffer with malloc and reuses it for each line, so it is freed once,
    // after the loop.
    free(line);
    std::fclose(f);
    return entries;
}

// Writes the whole file anew: a private temporary file beside it, then a rename over it, so a
// failed write never leaves a half file.
bool WriteFileEntries(const std::string& path, const std::map<std::string, std::string>& entries)
{
    // No folder is created for a bare file name or a file directly under the root.
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && CFolders::CreateFolderTree(path.substr(0, slash)) != 0)
        return false;
    // The name "proxy" with the secret "abc" becomes the line "cHJveHk= YWJj".
    std::string content;
    for (const auto& [name, secret] : entries)
        content += Encode(name) + " " + Encode(secret) + "\n";
    return CAtomicFile::Write(path, content, 0600);
}

} // namespace

// The match is exact: an unset variable or any other text gives Automatic. A later SetBackend
// overrides the choice.
CCredentialStore::CCredentialStore(std::string filePath) : m_filePath(std::move(filePath))
{
    const char* forced = std::getenv("QUILLET_CREDENTIAL_STORE");
    std::string mode = forced ? forced : "";
    if (mode == "file")
        m_backend = Backend::File;
    else if (mode == "secret-service")
        m_backend = Backend::SecretService;
    else
        m_backend = Backend::Automatic;
}

CCredentialStore& CCredentialStore::Instance()
{
    static CCredentialStore store(DefaultFilePath());
    return store;
}

std::string CCredentialStore::DefaultFilePath() { return CFolders::GetAppConfigFolder() + "/credentials"; }

void CCredentialStore::SetBackend(Backend backend)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_backend = backend;
    // Forgets an earlier failure, so Automatic asks the keyring again.
    m_serviceDead = false;
}

void CCredentialStore::SetTimeout(int milliseconds)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_timeoutMs = milliseconds;
}

bool CCredentialStore::SecretServiceAnswered() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_serviceAnswered;
}

// The caller must hold m_lock. A forced SecretService ignores m_serviceDead and asks every time.
bool CCredentialStore::UseSecretService() const
{
    if (m_backend == Backend::File)
        return false;
    return m_backend == Backend::SecretService || !m_serviceDead;
}

void CCredentialStore::MarkSecretServiceDead()
{
    m_serviceAnswered = false;
    // A keyring that failed once is not asked again in this run: a time-out per call would make
    // every credential read slow.
    if (m_backend == Backend::Automatic)
        m_serviceDead = true;
}

bool CCredentialStore::Store(const std::string& name, const std::string& secret)
{
    if (name.empty())
        return false;
    // Must come before the lock is taken: Erase locks m_lock itself, and a std::mutex cannot be
    // locked twice by one thread.
    if (secret.empty())
        return Erase(name);
    std::lock_guard<std::mutex> guard(m_lock);
    if (UseSecretService()) {
        if (SecretStore(m_timeoutMs, name, secret) == CallOutcome::Ok) {
            m_serviceAnswered = true;
            // No stale copy stays in the file.
            auto entries = ReadFileEntries(m_filePath);
            if (entries.erase(name))
                WriteFileEntries(m_filePath, entries);
            return true;
        }
        MarkSecretServiceDead();
        // A forced keyring never falls back to the file.
        if (m_backend == Backend::SecretService)
            return false;
    }
    auto entries = ReadFileEntries(m_filePath);
    entries[name] = secret;
    return WriteFileEntries(m_filePath, entries);
}

std::optional<std::string> CCredentialStore::Lookup(const std::string& name)
{
    if (name.empty())
        return std::nullopt;
    std::lock_guard<std::mutex> guard(m_lock);
    if (UseSecretService()) {
        std::string secret;
        CallOutcome outcome = SecretLookup(m_timeoutMs, name, secret);
        if (outcome == CallOutcome::Ok) {
            m_serviceAnswered = true;
            return secret;
        }
        // NotFound is still an answer, so it leaves the keyring in use.
        if (outcome == CallOutcome::Failed)
            MarkSecretServiceDead();
        else
            m_serviceAnswered = true;
        if (m_backend == Backend::SecretService)
            return std::nullopt;
    }
    // Also reached when the keyring has no such item, since the secret may have been stored while
    // the keyring was failing.
    auto entries = ReadFileEntries(m_filePath);
    if (auto it = entries.find(name); it != entries.end())
        return it->second;
    return std::nullopt;
}

bool CCredentialStore::Erase(const std::string& name)
{
    if (name.empty())
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    bool ok = true;
    if (UseSecretService()) {
        if (SecretClear(m_timeoutMs, name) == CallOutcome::Failed) {
            MarkSecretServiceDead();
            ok = m_backend != Backend::SecretService;
        } else {
            m_serviceAnswered = true;
        }
    }
    // The file is cleared under every backend, whatever the keyring answered.
    auto entries = ReadFileEntries(m_filePath);
    // The write stands before `&& ok`, so it happens even when the keyring part has failed. A name
    // that is not in the file causes no write.
    if (entries.erase(name))
        ok = WriteFileEntries(m_filePath, entries) && ok;
    return ok;
}
