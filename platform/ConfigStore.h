// The program's configuration store: one file in the user's configuration folder
// (<config home>/quillet/Quillet.conf, mode 0600) holding the program key
// Software/Brackwood/Quillet with its sections ("Settings", "ReportControlLayouts",
// "CommandBars", ...) as groups. Integers and strings are stored as text, binary values as base64.
// Every access takes the store's one lock and every write is flushed at once, so that worker
// threads always read what was last written.
//
// A file damaged by hand or by a crash is read as far as it can be: lines that are not UTF-8 text,
// values without a name or without '=', and the values under a section header without its ']' are
// left out; a section named a second time is joined to its first appearance. The file is then
// rewritten without them, after a copy of it as it was is kept beside it (GetDamagedCopyPath), and
// GetReadReport describes what was left out.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class wxFileConfig;

class CConfigStore {
public:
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

    // Reads the file again (values written by another store object over the same file).
    void Reload();

    // One sentence on what the last reading of the file could not read (the first lines named, the
    // copy kept); empty when the file was read whole.
    std::string GetReadReport() const;
    // <path>.unreadable: where a damaged file is copied before it is rewritten.
    std::string GetDamagedCopyPath() const { return m_path + ".unreadable"; }

private:
    void Open();
    bool Flush();

    std::string m_path;
    mutable std::mutex m_lock;
    std::unique_ptr<wxFileConfig> m_config;
    std::string m_readReport;
    // The damaged file could not be rewritten: its readable values are held in memory only and
    // writes fail.
    bool m_detached = false;
};
