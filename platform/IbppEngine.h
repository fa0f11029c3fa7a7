// Internals shared by the IBPP implementation files: the engine's master interface, a status object
// per thread, and the conversion of the engine's errors into IBPP::SQLException.
#pragma once

#include <firebird/Interface.h>

#include <string>
#include <utility>

namespace IBPP::detail {

Firebird::IMaster* Master();
Firebird::IUtil* Util();
Firebird::IProvider* Provider();
// The calling thread's status wrapper (cleared by every call that takes it).
Firebird::ThrowStatusWrapper* Status();

// The engine opens the database, its lock files and its temporary files without close-on-exec: a
// program started meanwhile (a web view's helper process, a player) would keep them open, and with
// them the database's exclusive lock, after we let go of it, so that the next attachment finds the
// database "already opened". Marks every such open file of the process close-on-exec.
void KeepEngineFilesFromChildren(const std::string& databasePath);

[[noreturn]] void ThrowEngineError(const char* origin, Firebird::IStatus* status);
[[noreturn]] void ThrowLogic(const char* origin, const char* message);

// Runs `f`, turning the engine's exception into IBPP::SQLException with the origin given.
template <class F>
auto Guard(const char* origin, F&& f) -> decltype(f())
{
    try {
        return std::forward<F>(f)();
    } catch (const Firebird::FbException& e) {
        ThrowEngineError(origin, e.getStatus());
    }
}

// Closing and freeing release the object on success only; on failure release it here.
template <class T, class Op>
void ReleaseQuietly(T*& object, Op op)
{
    if (!object)
        return;
    try {
        op(object);
    } catch (...) {
        object->release();
    }
    object = nullptr;
}

} // namespace IBPP::detail
