// Facts about the computer: the operating system's name and version, the processors, the physical
// memory, the embedded browser's version, administrator rights and the versions of the shared libraries
// the program stands on. Used for the user agent and for the system-information text of an error
// report. Each use builds its own short-lived instance; nothing is shared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class CSysInfo {
public:
    CSysInfo() = default;
    virtual ~CSysInfo() = default;

    // Fills every fact; a source that cannot be read leaves its fact at 0 or empty. Never fails.
    void Collect();

    // Looks the shared library up among the system's library folders by its link name ("libxml2.so"),
    // following symbolic links to the real file: the version is the real file's numeric suffix
    // ("libxml2.so.2.9.14" gives 2.9.14.0), the size its byte count (low 32 bits). Every out value is 0
    // when the library is missing. Returns true when it was found.
    static bool GetSystemFileVersion(const std::string& fileName, int& major, int& minor, int& build,
                                     int& revision, uint32_t& size);
    // The same over the given folders.
    static bool GetFileVersionIn(const std::vector<std::filesystem::path>& folders, const std::string& fileName,
                                 int& major, int& minor, int& build, int& revision, uint32_t& size);
    // The folders of the dynamic linker's configuration (/etc/ld.so.conf and what it includes) and the
    // standard library folders, existing ones only, without repeats.
    static std::vector<std::filesystem::path> SystemLibraryFolders();

    // Kernel release numbers ("6.1.0-18-amd64": major 6, minor 1, build 0).
    uint32_t GetOSMajorVersion() const { return m_osMajor; }
    uint32_t GetOSMinorVersion() const { return m_osMinor; }
    uint32_t GetOSBuildNumber() const { return m_osBuild; }
    // The distribution's name ("Debian GNU/Linux 12 (bookworm)"), else the kernel's name.
    const std::string& GetOSName() const { return m_osName; }

    int GetProcessorCount() const { return m_processors; }
    // "<machine> Family <f> Model <m> Stepping <s>", vendor and model name, each at most 99 bytes.
    const std::string& GetProcessorIdentifier() const { return m_cpuIdentifier; }
    const std::string& GetProcessorVendor() const { return m_cpuVendor; }
    const std::string& GetProcessorName() const { return m_cpuName; }
    int GetProcessorSpeed() const { return m_cpuMHz; } // MHz

    uint64_t GetTotalPhysicalMemory() const { return m_totalMemory; }
    uint64_t GetAvailablePhysicalMemory() const { return m_availableMemory; }

    // The embedded browser engine's version; 0.0.0.0 when unknown.
    const int* GetBrowserVersion() const { return m_browserVersion; }

    // 1 when the process runs as root or the user belongs to an administrators' group (sudo, admin,
    // wheel), else 0.
    int GetAdminRights() const { return m_adminRights; }

private:
    uint32_t m_osMajor = 0;
    uint32_t m_osMinor = 0;
    uint32_t m_osBuild = 0;
    std::string m_osName;
    int m_processors = 0;
    std::string m_cpuIdentifier;
    std::string m_cpuVendor;
    std::string m_cpuName;
    int m_cpuMHz = 0;
    uint64_t m_totalMemory = 0;
    uint64_t m_availableMemory = 0;
    int m_browserVersion[4] = {0, 0, 0, 0};
    int m_adminRights = 0;
};

// Appends the plain-text system-information report (lines ending in a carriage return alone).
void GetSystemInformationText(std::string& text);
