// The program's configuration store: one file in the user's configuration folder
// (<config home>/quillet/Quillet.conf, mode 0600) holding the program key
// Software/Brackwood/Quillet with its sections ("Settings", "ReportControlLayouts",
// "CommandBars", ...) as groups. Integers and strings are stored as text, binary values as base64.
// Every access takes the store's one lock and every write is flushed at once, so that worker
// threads always read what was last written.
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

private:
    void Open();
    bool Flush();

    std::string m_path;
    mutable std::mutex m_lock;
    std::unique_ptr<wxFileConfig> m_config;
};
