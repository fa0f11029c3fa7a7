// The script host: one embedded Lua 5.4 engine that runs the user's start-up script.
//
// The host names itself to the scripts as the global object "Quillet". Its members (properties and
// methods that a derived class adds) are reached as `Quillet.Member`, as `Quillet:Member(...)`, or
// without the prefix (`RefreshFeed(url)`, `SelectedFeed = url`), as long as the script has not defined
// a global of the same name. Events call the script's global function named "Quillet_" and the event
// name (`function Quillet_OnAppStart() ... end`), when the script defines one.
//
// Every call into the script (its global code, each event handler) has a time limit: a script that
// runs on past it (an endless loop) is stopped there with a script error, and the program goes on.
// Time spent inside the host's own members (a dialog the script shows) does not count.
//
// Once the program's end has been asked for (core/ProgramEnd.h) the script is stopped wherever it
// is, also inside its own pcall: the running call ends in an error that is logged (no box), the
// host's members (ShowDialog among them) refuse to run, and no call into the script starts.
//
// Script errors (syntax and run time, also inside an event handler) are shown to the user as
// "<description>\nSrc: <source>\nLine:<line> Error:<code> Scode:<status>" with the line as the user's
// editor counts it (from 1), and written to the log. The engine is used on the thread that created it
// only: calls from any other thread are refused.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

struct lua_State;

// A value crossing between a script and the program: nil, a boolean, a number or a text (UTF-8).
using ScriptValue = std::variant<std::monostate, bool, double, std::string>;
// The text form of a value: "" for nil, "true"/"false", a whole number without decimals.
std::string ScriptValueText(const ScriptValue& value);

// One script error as the user sees it.
struct SScriptError {
    std::string description; // the engine's message without its position
    std::string source;      // "Lua syntax error" or "Lua runtime error"
    int line = -1;           // counted from 1, as an editor does; -1 when the engine names no line
    int code = 0;            // the engine's status (3 syntax, 2 run time, 4 memory)
    uint32_t scode = 0x80004005u;
    // "%s\nSrc: %s\nLine:%d Error:%d Scode:%x"
    std::string Format() const;
};

class CActiveScriptHost {
public:
    // The name of the host's object in the scripts, and the prefix of the event handlers' names.
    static constexpr const char* kItemName = "Quillet";
    // How long one call into the script may run.
    static constexpr std::chrono::milliseconds kCallTimeLimit{5000};
    // For tests: another limit for every host (zero puts kCallTimeLimit back).
    static void SetCallTimeLimitForTests(std::chrono::milliseconds limit);
    // The description of the error that ends a call at the limit.
    static std::string TimeLimitText(std::chrono::milliseconds limit);
    // The description of the error that stops a script once the program is ending.
    static constexpr const char* kProgramEndingText = "The program is ending: the script was stopped";

    // A member of the host's object. Members are numbered from 1 in the order they were added.
    struct SMember {
        int dispid = 0;
        std::string name;
        bool isProperty = false;
        std::function<ScriptValue()> get;                                  // property
        std::function<void(const ScriptValue&)> set;                       // property
        std::function<ScriptValue(const std::vector<ScriptValue>&)> call; // method
    };

    CActiveScriptHost() = default;
    virtual ~CActiveScriptHost();
    CActiveScriptHost(const CActiveScriptHost&) = delete;
    CActiveScriptHost& operator=(const CActiveScriptHost&) = delete;

    // Makes a new engine on the calling thread with the host's object in it; an earlier engine and
    // its scripts are discarded. False when no engine could be made.
    bool CreateEngine();
    bool HasEngine() const { return m_state != nullptr; }
    // Parses the text and runs its global code at once. A script error is shown (OnScriptError) and
    // gives false; so does a missing engine or a call from another thread.
    bool ParseScriptText(const std::string& text, const std::string& scriptName = "Quillet.lua");
    // Calls the script's handler "Quillet_<event>" with the texts as its arguments. True when a
    // handler ran to its end; false when there is none, it failed (the error is shown), there is no
    // engine, or the call came from another thread.
    bool FireEvent(const std::string& event, const std::vector<std::string>& args);
    // The text of a global variable of the scripts (a string, number or boolean); none otherwise.
    std::optional<std::string> GetGlobalText(const std::string& name);

    const std::vector<SMember>& GetMembers() const { return m_members; }
    const SMember* FindMember(const std::string& name) const;

protected:
    void AddProperty(const std::string& name, std::function<ScriptValue()> get,
                     std::function<void(const ScriptValue&)> set);
    void AddMethod(const std::string& name, std::function<ScriptValue(const std::vector<ScriptValue>&)> call);
    // Writes the error to the log and shows it in a message box (OK button, no icon).
    virtual void OnScriptError(const SScriptError& error);
    // An automation server of the ProgID: there are none on this system, so the result is nil; the
    // reason is logged.
    ScriptValue CreateObject(const std::string& progID);

private:
    bool OnThread() const;
    // Runs the function on top of the stack (below it its `args` arguments) under the error handler;
    // a failure is shown. True on success.
    bool Call(int args);
    void ShowError(int status, const std::string& message, int line);

    static int ErrorHandler(lua_State* L);
    static void TimeHook(lua_State* L, struct lua_Debug* ar);
    // Keeps the time a member of the host takes (a dialog the script shows) out of the call's limit.
    class CHostTime;
    class CCallClock;
    static int ObjectIndex(lua_State* L);
    static int ObjectNewIndex(lua_State* L);
    static int GlobalIndex(lua_State* L);
    static int GlobalNewIndex(lua_State* L);
    static int CallMethod(lua_State* L);
    static CActiveScriptHost* Self(lua_State* L);
    // Pushes the member's value (a property's value, a method as a function); false for no member.
    bool PushMember(lua_State* L, const std::string& name, std::string& error);
    bool SetMember(lua_State* L, const std::string& name, int valueIndex, std::string& error);

    lua_State* m_state = nullptr;
    std::thread::id m_thread;
    std::vector<SMember> m_members;
    int m_errorLine = -1;     // set by the error handler for the error it handled
    std::string m_scriptName = "Quillet.lua"; // the script's file name, for the log
    std::chrono::steady_clock::time_point m_deadline; // of the call that runs
    std::chrono::milliseconds m_limit{0};             // of the call that runs; 0 outside a call
    bool m_stopping = false; // the call that runs is past its limit, or the program is ending
};
