// The program's configuration store: one file in the user's configuration folder
// (<config home>/quillet/Quillet.conf, mode 0600) holding the program key
// Software/Brackwood/Quillet with its sections ("Settings", "ReportControlLayouts",
// "CommandBars", ...) as groups. Integers and strings are stored as text, binary values as base64.
// Every access takes the store's one lock and every write is flushed at once (the whole file written
// anew, completely or not at all), so that worker threads always read what was last written; the
// writes of one save (SaveTogether) are flushed once, after the last. A write
// that cannot be flushed returns false and is told with its reason to the failure sink; the value stays
// held, and the next write tries again to write everything held, the values changed meanwhile with
// it. A value the file cannot hold (a name that could damage its line, a value with a NUL or that is
// not UTF-8, one too long) or that the file locks (a name marked '!') is refused: false, and told.
//
// A file damaged by hand or by a crash is read as far as it can be: lines that are not strict UTF-8
// text, lines longer than kMaxLineBytes, values without a name or without '=', and the values under a
// section header without its ']' or nested deeper than kMaxSectionDepth are left out; a section named
// a second time is joined to its first appearance; of a name given twice in a section, only the line
// whose value the configuration reader takes is kept (the later, unless the first locks it with '!').
// The file is then rewritten without them, after a copy of it as it was is kept beside it
// (GetDamagedCopyPath), and GetReadReport describes what was left out. The file rewritten reads back
// as it was read, at every later opening; a copy kept is never written over.
//
// The reader is given the sections in its own order (it keeps them sorted by name, and would move
// those read before for each section out of order): a file is written in that order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

class wxFileConfig;
class wxString;

class CConfigStore {
public:
    // The longest line read from the file, and the longest value (in bytes, a binary value as base64)
    // written: a longer value is refused, as the file could not give it back.
    static constexpr size_t kMaxLineBytes = 16u << 20;
    static constexpr size_t kMaxValueBytes = 4u << 20;
    // The deepest a section header may nest its section (the program's own sections are 4 deep).
    static constexpr size_t kMaxSectionDepth = 64;

    // The store over `path`, creating its folder and the file (mode 0600) when missing.
    explicit CConfigStore(std::string path);
    ~CConfigStore();
    CConfigStore(const CConfigStore&) = delete;
    CConfigStore& operator=(const CConfigStore&) = delete;

    // The process-wide store over DefaultPath(), opened on first use.
    static CConfigStore& Instance();
    // <config home>/quillet/Quillet.conf.
    static std::string DefaultPath();

    const std::string& GetPath() const { return m_path; }

    std::optional<int> ReadInt(const std::string& section, const std::string& name) const;
    bool WriteInt(const std::string& section, const std::string& name, int value);
    std::optional<std::string> ReadString(const std::string& section, const std::string& name) const;
    bool WriteString(const std::string& section, const std::string& name, const std::string& value);
    std::optional<std::vector<uint8_t>> ReadBinary(const std::string& section, const std::string& name) const;
    bool WriteBinary(const std::string& section, const std::string& name, const std::vector<uint8_t>& value);

    bool HasValue(const std::string& section, const std::string& name) const;
    bool DeleteValue(const std::string& section, const std::string& name);
    bool DeleteSection(const std::string& section);
    // The names of the sections (sub-groups) of the program key.
    std::vector<std::string> GetSections() const;
    // Deletes every section of the program key.
    bool DeleteAllSections();

    // The writes `writes` makes (on this thread) are one save: each is held, and the file is written
    // once after the last, so that a save that fails is told once. False when a write among them was
    // refused or the save failed. Writes of other threads meanwhile save as ever; a SaveTogether inside
    // another is part of it.
    bool SaveTogether(const std::function<void()>& writes);

    // Reads the file again (values written by another store object over the same file).
    void Reload();

    // One sentence on what the last reading of the file could not read (the first lines named, the
    // copy kept); empty when the file was read whole.
    std::string GetReadReport() const;
    // Where the damaged file the last reading met is copied before it is rewritten: <path>.unreadable,
    // or where that holds the copy of an earlier damage, <path>.unreadable.2 (.3, ...).
    std::string GetDamagedCopyPath() const;

    // What a write that returns false met: its value was refused (a name or value the file cannot
    // hold, a value the file locks), or it is held but could not be saved to the file.
    enum class Failure { Refused, NotSaved };
    // Where a refused or failed write is told, one sentence with its reason and the kind of failure.
    using FailureSink = std::function<void(const std::string& text, Failure kind)>;
    void SetFailureSink(FailureSink sink);

private:
    void Open();
    // Writes the whole file (after the damaged file's copy, when that is still to be made).
    bool Flush();
    // Copies the damaged file's `bytes` beside it (GetDamagedCopyPath). False on failure (errno says why).
    bool KeepDamagedCopy(const std::string& bytes);
    // The save of a write: a flush, or only marked to come when the write is one of SaveTogether's.
    bool Save();
    // The lock of a write; what failed is told to the sink once the lock is let go (so that the sink
    // may read settings).
    class CWriting;
    // Keep `text` for the sink as a refused value, or as a failed save; return false.
    bool Refuse(const std::string& text) const;
    bool FailSaving(const std::string& text) const;
    // Writes the value's text (a binary value's as base64) and flushes.
    bool WriteText(const std::string& section, const std::string& name, const wxString& text);
    bool CanWrite(const std::string& section, const std::string& name, size_t valueBytes) const;

    // Long values (see "long values" in ConfigStore.cpp): the text given to the reader with a stand-in
    // for each value line longer than a few lines' worth; the stand-in's value read; the stand-ins
    // replaced by their text in what is written.
    std::string SetAsideLongValues(std::string_view text);
    std::optional<std::string> ReadText(const std::string& section, const std::string& name) const;
    std::string PutBackLongValues(std::string bytes) const;

    std::string m_path;
    mutable std::mutex m_lock;
    // The values, read from the file's text (the reader never writes the file itself).
    std::unique_ptr<wxFileConfig> m_config;
    std::string m_readReport;
    // The damaged file as it was, while its copy could not be made yet: nothing is written over the
    // file before that copy is.
    std::optional<std::string> m_damaged;
    std::string m_damagedCopy;
    // The last flush failed: what is held is not all in the file.
    bool m_unsaved = false;
    struct SAside {
        std::string_view text; // the value's text as it stands in m_read, after '='
    };
    std::string m_read; // the text given to the reader (before its stand-ins), while m_aside stands in it
    std::vector<SAside> m_aside;            // by stand-in number
    std::string m_asideMark;                // a stand-in is the mark and its number
    // The SaveTogether under way on a thread: how deep, and what its writes met.
    struct STogether {
        int depth = 0;
        bool written = false;
        bool refused = false;
    };
    mutable std::map<std::thread::id, STogether> m_together;
    // The end of a SaveTogether: the save, when it is the outermost.
    bool EndTogether();
    FailureSink m_failureSink;
    mutable std::vector<std::pair<std::string, Failure>> m_failures; // not yet told
};
