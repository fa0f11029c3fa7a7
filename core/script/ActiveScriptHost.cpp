/*
 * Runs Lua scripts against a host object whose properties and methods are C++ callbacks, and stops
 * a call that exceeds its time limit or meets the program's end. CreateEngine comes first and ties
 * the host to the calling thread; on another thread ParseScriptText, FireEvent and GetGlobalText
 * do nothing. The first two leave a function on the Lua stack for Call, which runs it protected
 * under a time limit and hands a failure to ShowError. While the script runs, the index functions
 * of two metatables lead names to the callbacks, and CallMethod runs the methods. The deadline,
 * limit and stopping flag are shared by the hook and the two clock classes.
 */
#include "core/script/ActiveScriptHost.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>

#include <lua.hpp>

#include "core/ErrorReport.h"
#include "core/MessageBox.h"
#include "core/ProgramEnd.h"

// Lua raises its errors with longjmp (the system's library is built as C): the C functions below
// keep every C++ object in an inner scope that has ended before lua_error is called, and no C++
// exception ever crosses the engine.

namespace {

// Registry key of the host's object.
const char kObjectKey = 0;

// Upvalue 1 of the closures made here is the host pointer that Self reads, so the method's index
// takes the second place.
constexpr int kMethodIndexUpvalue = 2;

// The clock is read every so many instructions of a running script.
constexpr int kInstructionsPerCheck = 1000;

using Clock = std::chrono::steady_clock;

// The limit tests set in place of kCallTimeLimit (0: none set).
std::atomic<long long> g_testLimitMs{0};

// Zero or a negative test value falls back to kCallTimeLimit.
std::chrono::milliseconds CallTimeLimit()
{
    const long long ms = g_testLimitMs.load();
    return ms > 0 ? std::chrono::milliseconds(ms) : CActiveScriptHost::kCallTimeLimit;
}

// Lua keeps a pointer-sized space in front of each state for the program's use. The time hook
// needs it, because a hook has no upvalues from which Self could take the host.
CActiveScriptHost*& HostOf(lua_State* L) { return *static_cast<CActiveScriptHost**>(lua_getextraspace(L)); }

// Pushes exactly one value, nil for an empty one, which the callers rely on when they return a
// count of 1.
void PushValue(lua_State* L, const ScriptValue& value)
{
    if (const bool* b = std::get_if<bool>(&value)) {
        lua_pushboolean(L, *b ? 1 : 0);
    } else if (const double* d = std::get_if<double>(&value)) {
        // Whole numbers go in as Lua integers, so that 3.0 shows as "3" and not "3.0" in the
        // script. The bound lies below 2^53 (about 9.007e15), up to which a double holds each
        // whole number exactly; 2.5 and 1e16 stay floats.
        if (std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9.0e15)
            lua_pushinteger(L, static_cast<lua_Integer>(*d));
        else
            lua_pushnumber(L, *d);
    } else if (const std::string* s = std::get_if<std::string>(&value)) {
        lua_pushlstring(L, s->data(), s->size());
    } else {
        lua_pushnil(L);
    }
}

// The value at `index`; false for a table, function or other value a member cannot take.
bool ReadValue(lua_State* L, int index, ScriptValue& value)
{
    // The actual type decides, not what Lua could convert: the text "12" stays a text, and the
    // number 12 stays a number.
    switch (lua_type(L, index)) {
    // An argument that was not passed reads the same as nil.
    case LUA_TNONE:
    case LUA_TNIL:
        value = std::monostate{};
        return true;
    case LUA_TBOOLEAN:
        value = lua_toboolean(L, index) != 0;
        return true;
    case LUA_TNUMBER:
        // Lua integers become doubles too, so those beyond 2^53 can lose their last digits.
        value = static_cast<double>(lua_tonumber(L, index));
        return true;
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        value = std::string(text, length);
        return true;
    }
    default:
        return false;
    }
}

// The line number at the front of an engine message ("<chunk>:<line>: <text>"), and the text
// without it; -1 when the message names no position.
int SplitPosition(const std::string& message, std::string& text)
{
    for (size_t colon = message.find(':'); colon != std::string::npos; colon = message.find(':', colon + 1)) {
        // Only the first line of the message is searched. Without a line break, find gives npos,
        // which is not below any colon's position.
        if (message.find('\n') < colon)
            break;
        size_t end = colon + 1;
        while (end < message.size() && message[end] >= '0' && message[end] <= '9')
            ++end;
        if (end == colon + 1 || message.compare(end, 2, ": ") != 0)
            continue;
        text = message.substr(end + 2);
        return std::atoi(message.c_str() + colon + 1);
    }
    text = message;
    return -1;
}

} // namespace

// An empty value gives an empty text, the same as an empty string does.
std::string ScriptValueText(const ScriptValue& value)
{
    if (const bool* b = std::get_if<bool>(&value))
        return *b ? "true" : "false";
    if (const double* d = std::get_if<double>(&value)) {
        char buffer[64];
        // The same test as in PushValue, so a number reads alike on both sides: 3.0 gives "3", 0.1
        // gives "0.1" and 1e16 gives "1e+16".
        if (std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9.0e15)
            std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(*d));
        else
            std::snprintf(buffer, sizeof buffer, "%.14g", *d);
        return buffer;
    }
    if (const std::string* s = std::get_if<std::string>(&value))
        return *s;
    return {};
}

std::string SScriptError::Format() const
{
    char numbers[96];
    // Only the three numbers go through the fixed buffer, and they fit at their longest. The
    // description and source, of any length, are joined as strings.
    std::snprintf(numbers, sizeof numbers, "\nLine:%d Error:%d Scode:%x", line, code, static_cast<unsigned>(scode));
    return description + "\nSrc: " + source + numbers;
}

// Keeps the time a member of the host takes out of the running call's limit.
class CActiveScriptHost::CHostTime {
public:
    explicit CHostTime(CActiveScriptHost& host) : m_host(host), m_start(Clock::now()) {}
    // Moves the deadline on by the time spent: a member that holds a dialog open for 30 s turns a
    // deadline at 10 s into one at 40 s. As a destructor it also runs when the member throws.
    ~CHostTime() { m_host.m_deadline += Clock::now() - m_start; }
    CHostTime(const CHostTime&) = delete;
    CHostTime& operator=(const CHostTime&) = delete;

private:
    CActiveScriptHost& m_host;
    Clock::time_point m_start;
};

// The time limit of one call into the script (its text, an event handler): set on entry, the outer
// call's given back on the way out (an event raised from inside a member the script called has its
// own).
class CActiveScriptHost::CCallClock {
public:
    // The initialiser list saves the outer call's values before the body overwrites them, so
    // clocks can nest as deep as the calls do.
    CCallClock(CActiveScriptHost& host, lua_State* L)
        : m_host(host), m_L(L), m_deadline(host.m_deadline), m_limit(host.m_limit), m_stopping(host.m_stopping)
    {
        host.m_limit = CallTimeLimit();
        host.m_deadline = Clock::now() + host.m_limit;
        host.m_stopping = false;
        lua_sethook(L, &CActiveScriptHost::TimeHook, LUA_MASKCOUNT, kInstructionsPerCheck);
    }
    ~CCallClock()
    {
        m_host.m_deadline = m_deadline;
        m_host.m_limit = m_limit;
        m_host.m_stopping = m_stopping;
        // A saved limit of zero means no outer call is running, and the hook is removed. An outer
        // call already being stopped gets its hook back at every instruction; with the usual count
        // it could run on for up to 1000 more.
        if (m_limit.count() > 0)
            lua_sethook(m_L, &CActiveScriptHost::TimeHook, LUA_MASKCOUNT, m_stopping ? 1 : kInstructionsPerCheck);
        else
            lua_sethook(m_L, nullptr, 0, 0);
    }
    CCallClock(const CCallClock&) = delete;
    CCallClock& operator=(const CCallClock&) = delete;

private:
    CActiveScriptHost& m_host;
    lua_State* m_L;
    Clock::time_point m_deadline;
    std::chrono::milliseconds m_limit;
    bool m_stopping;
};

// Takes effect for calls that start afterwards; a running call keeps the limit its clock has set.
void CActiveScriptHost::SetCallTimeLimitForTests(std::chrono::milliseconds limit) { g_testLimitMs = limit.count(); }

std::string CActiveScriptHost::TimeLimitText(std::chrono::milliseconds limit)
{
    const long long ms = limit.count();
    // 1000 gives "1 second", 5000 gives "5 seconds" and 1500 gives "1500 ms".
    const std::string amount = ms % 1000 == 0 ? std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds")
                                              : std::to_string(ms) + " ms";
    return "The script ran longer than " + amount + " and was stopped";
}

CActiveScriptHost::~CActiveScriptHost()
{
    if (m_state)
        lua_close(m_state);
}

// Also false before CreateEngine has succeeded, so this one check covers a missing engine and a
// wrong thread.
bool CActiveScriptHost::OnThread() const { return m_state && std::this_thread::get_id() == m_thread; }

// Works only in C functions pushed as closures with the host as upvalue 1; in a hook that index
// means nothing.
CActiveScriptHost* CActiveScriptHost::Self(lua_State* L)
{
    return static_cast<CActiveScriptHost*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// A second call closes the old state, and the script's globals go with it, while the members stay
// because m_members is not touched. Returns false when Lua cannot allocate a state; m_state is
// then null and the other entry points refuse to run.
bool CActiveScriptHost::CreateEngine()
{
    if (m_state) {
        lua_close(m_state);
        m_state = nullptr;
    }
    lua_State* L = luaL_newstate();
    if (!L)
        return false;
    luaL_openlibs(L);
    HostOf(L) = this; // copied into every thread the script starts

    // The host's object: a userdata whose metatable reaches the members.
    lua_newuserdatauv(L, 0, 0);
    lua_createtable(L, 0, 3);
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, &CActiveScriptHost::ObjectIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, &CActiveScriptHost::ObjectNewIndex, 1);
    lua_setfield(L, -2, "__newindex");
    lua_pushstring(L, kItemName);
    lua_setfield(L, -2, "__name");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable"); // scripts cannot take the object apart
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    // The registry keeps its own reference, so CallMethod can recognise the object even after a
    // script has assigned something else to the global.
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kObjectKey);
    lua_setglobal(L, kItemName);

    // The object's members without the prefix: globals the script has not defined itself.
    lua_pushglobaltable(L);
    lua_createtable(L, 0, 2);
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, &CActiveScriptHost::GlobalIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, &CActiveScriptHost::GlobalNewIndex, 1);
    lua_setfield(L, -2, "__newindex");
    // Lua turns to these two functions only for names absent from the global table, so the
    // libraries and the script's own globals take precedence over members of the same name.
    lua_setmetatable(L, -2);
    lua_pop(L, 1);

    // The state is published only once it is fully set up; the thread that gets here is the one
    // that must make all later calls.
    m_state = L;
    m_thread = std::this_thread::get_id();
    return true;
}

// Compiles the text and runs its top level at once, which is what defines the handlers FireEvent
// looks for. True means that both steps succeeded.
bool CActiveScriptHost::ParseScriptText(const std::string& text, const std::string& scriptName)
{
    if (!OnThread() || IsProgramEndRequested())
        return false;
    lua_State* L = m_state;
    m_scriptName = scriptName;
    // The "=" makes Lua use the name as it stands in messages, giving "name:12: text", the form
    // SplitPosition takes apart.
    const std::string chunk = "=" + scriptName;
    // Mode "t" accepts source text only; a precompiled chunk is refused as an error.
    const int status = luaL_loadbufferx(L, text.data(), text.size(), chunk.c_str(), "t");
    if (status != LUA_OK) {
        size_t length = 0;
        const char* message = lua_tolstring(L, -1, &length);
        std::string full = message ? std::string(message, length) : std::string("syntax error");
        lua_pop(L, 1);
        std::string rest;
        const int line = SplitPosition(full, rest);
        ShowError(status, rest, line >= 1 ? line : -1);
        return false;
    }
    return Call(0);
}

// False means that the handler did not run to its end. A script without a handler for the event is
// a normal case and shows no error.
bool CActiveScriptHost::FireEvent(const std::string& event, const std::vector<std::string>& args)
{
    if (!OnThread() || IsProgramEndRequested())
        return false;
    lua_State* L = m_state;
    const std::string handler = std::string(kItemName) + "_" + event;
    lua_pushglobaltable(L);
    lua_pushlstring(L, handler.data(), handler.size());
    // The raw read passes over the global metatable, so a missing handler is not looked for among
    // the host's members.
    lua_rawget(L, -2);
    // Call expects the function directly below its arguments, so the global table has to go from
    // under it.
    lua_remove(L, -2);
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        lua_pop(L, 1);
        return false;
    }
    // Room for the arguments and for what Call pushes itself; Lua does not grow its stack on a
    // plain push.
    luaL_checkstack(L, static_cast<int>(args.size()) + 4, nullptr);
    for (const std::string& arg : args)
        lua_pushlstring(L, arg.data(), arg.size());
    return Call(static_cast<int>(args.size()));
}

// Reads without running script code, so it needs no time limit. Nil, tables and functions give
// nullopt, while an empty text gives an empty string.
std::optional<std::string> CActiveScriptHost::GetGlobalText(const std::string& name)
{
    if (!OnThread())
        return std::nullopt;
    lua_State* L = m_state;
    lua_pushglobaltable(L);
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, -2);
    ScriptValue value;
    const bool plain = lua_type(L, -1) != LUA_TNIL && ReadValue(L, -1, value);
    lua_pop(L, 2);
    if (!plain)
        return std::nullopt;
    return ScriptValueText(value);
}

// Expects the function and then `args` values on top of the stack, and removes them all whether
// the call succeeds or fails. Results of the script function are dropped.
bool CActiveScriptHost::Call(int args)
{
    lua_State* L = m_state;
    // With two arguments and a stack top of 3, the function is at 1. The handler is then inserted
    // there and the function moves up to 2, so from that point the index names the handler.
    const int function = lua_gettop(L) - args;
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, &CActiveScriptHost::ErrorHandler, 1);
    lua_insert(L, function);
    // Lua does not run the handler for some failures, such as lack of memory; without this reset
    // an earlier error's line would be shown.
    m_errorLine = -1;
    int status;
    {
        // The scope ends the time limit before ShowError runs, so an open message box is not
        // counted against the script.
        CCallClock clock(*this, L);
        status = lua_pcall(L, args, 0, function);
    }
    if (status == LUA_OK) {
        lua_remove(L, function);
        return true;
    }
    size_t length = 0;
    const char* message = lua_tolstring(L, -1, &length);
    std::string text = message ? std::string(message, length) : std::string("error");
    lua_pop(L, 2); // the message and the handler
    ShowError(status, text, m_errorLine);
    return false;
}

// Runs between instructions of the script, so a long C++ member is not interrupted; the check
// comes once the script goes on.
void CActiveScriptHost::TimeHook(lua_State* L, lua_Debug*)
{
    CActiveScriptHost* self = HostOf(L);
    if (!self || self->m_limit.count() <= 0)
        return;
    const bool ending = IsProgramEndRequested();
    // Once stopping is set, the clock is not asked again and each further instruction raises the
    // error anew.
    if (!self->m_stopping) {
        if (!ending && Clock::now() < self->m_deadline)
            return;
        // Past the limit, or once the program is ending, the script is stopped at every instruction,
        // so that a pcall of its own cannot keep it running.
        self->m_stopping = true;
        lua_sethook(L, &CActiveScriptHost::TimeHook, LUA_MASKCOUNT, 1);
    }
    {
        const std::string text = ending ? kProgramEndingText : TimeLimitText(self->m_limit);
        lua_pushlstring(L, text.data(), text.size());
    }
    // No position is added to the text, so ErrorHandler takes the line from the stack.
    lua_error(L);
}

// Lua calls this at the point of the error, before the stack unwinds, which is why the failing
// line can still be found. It returns the text without its position and leaves the line in
// m_errorLine for Call.
int CActiveScriptHost::ErrorHandler(lua_State* L)
{
    CActiveScriptHost* self = Self(L);
    {
        std::string message;
        if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) {
            size_t length = 0;
            const char* text = lua_tolstring(L, 1, &length);
            message.assign(text, length);
        } else {
            // A script may raise any value: error({}) gives "error object is a table value".
            message = std::string("error object is a ") + luaL_typename(L, 1) + " value";
        }
        std::string rest;
        int line = SplitPosition(message, rest);
        if (line < 1) {
            // A failure without a position (raised by the program's members): the line of the
            // innermost script function on the stack.
            lua_Debug ar;
            // Level 0 is this handler. C functions have a current line of -1, so the loop passes
            // over them to the nearest script function.
            for (int level = 0; lua_getstack(L, level, &ar); ++level) {
                if (lua_getinfo(L, "l", &ar) && ar.currentline > 0) {
                    line = ar.currentline;
                    break;
                }
            }
        }
        self->m_errorLine = line >= 1 ? line : -1;
        lua_pushlstring(L, rest.data(), rest.size());
    }
    return 1;
}

// The error goes to the log first and to OnScriptError after that, so it is recorded even when
// nothing can be shown. Any status but a syntax error counts as a runtime error, lack of memory
// included.
void CActiveScriptHost::ShowError(int status, const std::string& message, int line)
{
    SScriptError error;
    error.description = message;
    error.source = status == LUA_ERRSYNTAX ? "Lua syntax error" : "Lua runtime error";
    error.line = line;
    error.code = status;
    ReportError("Script error [" + m_scriptName + "]",
                message + " (" + error.source + (line >= 1 ? ", line " + std::to_string(line) : std::string()) + ")", 2);
    // A script stopped by the program's end is only logged: a box would hold the end.
    if (IsProgramEndRequested())
        return;
    try {
        // An override may throw; the failure ends here so that it does not reach the caller of the
        // script.
        OnScriptError(error);
    } catch (...) {
    }
}

void CActiveScriptHost::OnScriptError(const SScriptError& error) { ShowMessageBox(error.Format(), MB_OK); }

// Names are compared exactly, case included, and of two members with one name the first added is
// found.
const CActiveScriptHost::SMember* CActiveScriptHost::FindMember(const std::string& name) const
{
    for (const SMember& member : m_members)
        if (member.name == name)
            return &member;
    return nullptr;
}

// Either function may be empty: without `get` the property reads as nil, and without `set` an
// assignment is accepted and changes nothing.
void CActiveScriptHost::AddProperty(const std::string& name, std::function<ScriptValue()> get,
                                    std::function<void(const ScriptValue&)> set)
{
    SMember member;
    // The number is the member's position plus one, and PushMember turns it back into an index.
    // Members must therefore not be removed or reordered while a script may hold a method.
    member.dispid = static_cast<int>(m_members.size()) + 1;
    member.name = name;
    member.isProperty = true;
    member.get = std::move(get);
    member.set = std::move(set);
    m_members.push_back(std::move(member));
}

void CActiveScriptHost::AddMethod(const std::string& name,
                                  std::function<ScriptValue(const std::vector<ScriptValue>&)> call)
{
    SMember member;
    member.dispid = static_cast<int>(m_members.size()) + 1;
    member.name = name;
    member.call = std::move(call);
    m_members.push_back(std::move(member));
}

ScriptValue CActiveScriptHost::CreateObject(const std::string& progID)
{
    ReportError("CActiveScriptHost::CreateObject",
                "No automation server [" + progID + "]: this system has none, so the script gets nil.", 2);
    return std::monostate{};
}

// True means one value was pushed. False pushes nothing: with `error` empty the name is unknown,
// with a text the property's getter failed. Callers tell the two apart by that text.
bool CActiveScriptHost::PushMember(lua_State* L, const std::string& name, std::string& error)
{
    const SMember* member = FindMember(name);
    if (!member)
        return false;
    if (member->isProperty) {
        ScriptValue value;
        try {
            CHostTime hostTime(*this);
            value = member->get ? member->get() : ScriptValue{};
        } catch (const std::exception& e) {
            error = name + ": " + e.what();
            return false;
        } catch (...) {
            error = name + " could not be read";
            return false;
        }
        PushValue(L, value);
        return true;
    }
    lua_pushlightuserdata(L, this);
    // The first member has number 1 and index 0.
    lua_pushinteger(L, member->dispid - 1);
    lua_pushcclosure(L, &CActiveScriptHost::CallMethod, 2);
    return true;
}

// Each false return comes with a text in `error`, which the callers raise in the script. Methods
// cannot be replaced this way.
bool CActiveScriptHost::SetMember(lua_State* L, const std::string& name, int valueIndex, std::string& error)
{
    const SMember* member = FindMember(name);
    if (!member || !member->isProperty) {
        error = "'" + name + "' is not a property of " + kItemName;
        return false;
    }
    ScriptValue value;
    if (!ReadValue(L, valueIndex, value)) {
        error = name + " takes a text, a number or a boolean";
        return false;
    }
    try {
        CHostTime hostTime(*this);
        if (member->set)
            member->set(value);
        return true;
    } catch (const std::exception& e) {
        error = name + ": " + e.what();
    } catch (...) {
        error = name + " could not be set";
    }
    return false;
}

// An unknown name or a key that is not a text reads as nil, so a script can test whether a member
// exists; only a failing getter raises an error.
int CActiveScriptHost::ObjectIndex(lua_State* L)
{
    bool failed = false;
    {
        std::string error;
        if (lua_type(L, 2) == LUA_TSTRING) {
            const std::string name = lua_tostring(L, 2);
            if (!Self(L)->PushMember(L, name, error)) {
                if (error.empty())
                    lua_pushnil(L);
                else
                    failed = true;
            }
        } else {
            lua_pushnil(L);
        }
        if (failed)
            lua_pushlstring(L, error.data(), error.size());
    }
    if (failed)
        return lua_error(L);
    return 1;
}

int CActiveScriptHost::ObjectNewIndex(lua_State* L)
{
    bool failed = false;
    {
        // This text stands for a key of the wrong type; when SetMember is reached and fails, it
        // puts its own in its place.
        std::string error = std::string("members of ") + kItemName + " are named by texts";
        failed = lua_type(L, 2) != LUA_TSTRING || !Self(L)->SetMember(L, lua_tostring(L, 2), 3, error);
        if (failed)
            lua_pushlstring(L, error.data(), error.size());
    }
    if (failed)
        return lua_error(L);
    return 0;
}

int CActiveScriptHost::GlobalIndex(lua_State* L)
{
    bool failed = false;
    {
        std::string error;
        // The branch is empty because PushMember has already left the value on the stack.
        if (lua_type(L, 2) == LUA_TSTRING && Self(L)->PushMember(L, lua_tostring(L, 2), error)) {
        } else if (!error.empty()) {
            failed = true;
            lua_pushlstring(L, error.data(), error.size());
        } else {
            lua_pushnil(L);
        }
    }
    if (failed)
        return lua_error(L);
    return 1;
}

// Reached only for names the global table does not hold yet. Assigning to a method's name makes an
// ordinary global, which hides the method from then on; a property's name goes to its setter and
// is not stored.
int CActiveScriptHost::GlobalNewIndex(lua_State* L)
{
    bool failed = false;
    {
        CActiveScriptHost* self = Self(L);
        const SMember* member = lua_type(L, 2) == LUA_TSTRING ? self->FindMember(lua_tostring(L, 2)) : nullptr;
        if (member && member->isProperty) {
            std::string error;
            failed = !self->SetMember(L, member->name, 3, error);
            if (failed)
                lua_pushlstring(L, error.data(), error.size());
        } else {
            lua_settop(L, 3);
            // A plain set would call this function again without end.
            lua_rawset(L, 1); // an ordinary global of the script's own
        }
    }
    if (failed)
        return lua_error(L);
    return 0;
}

int CActiveScriptHost::CallMethod(lua_State* L)
{
    // Stays -1 until a result has been pushed, which marks failure for the check after the scope.
    int results = -1;
    {
        CActiveScriptHost* self = Self(L);
        const auto index = static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(kMethodIndexUpvalue)));
        const SMember& member = self->m_members.at(index);
        // Quillet:Method(...) passes the object first.
        int first = 1;
        lua_rawgetp(L, LUA_REGISTRYINDEX, &kObjectKey);
        // The object was just pushed, so a top above 1 means that at least one argument was
        // passed. Called with a dot there is no object in front, and the arguments start at 1.
        if (lua_gettop(L) > 1 && lua_rawequal(L, 1, -1))
            first = 2;
        lua_pop(L, 1);
        std::string error;
        std::vector<ScriptValue> args;
        for (int i = first; i <= lua_gettop(L); ++i) {
            ScriptValue value;
            if (!ReadValue(L, i, value)) {
                // Numbered as the script's writer counts: in a colon call the second argument lies
                // at index 3, and 3 - 2 + 1 gives 2.
                error = "argument " + std::to_string(i - first + 1) + " of " + member.name +
                        " must be a text, a number or a boolean";
                break;
            }
            args.push_back(std::move(value));
        }
        ScriptValue result;
        // Once the program is ending a member opens nothing more (a dialog would hold the end).
        if (error.empty() && IsProgramEndRequested())
            error = kProgramEndingText;
        if (error.empty()) {
            try {
                // The member's time is kept out of the limit, and its exceptions become error
                // texts that the script can catch with pcall.
                CHostTime hostTime(*self);
                result = member.call(args);
            } catch (const std::exception& e) {
                error = member.name + ": " + e.what();
            } catch (...) {
                error = member.name + " failed";
            }
        }
        if (error.empty()) {
            PushValue(L, result);
            results = 1;
        } else {
            lua_pushlstring(L, error.data(), error.size());
        }
    }
    if (results < 0)
        return lua_error(L);
    return results;
}
