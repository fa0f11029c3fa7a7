/*
 * Gathers facts about the machine from system calls, /proc and os-release, and finds the versions
 * of installed shared libraries from their file names. Collect fills the members of a CSysInfo
 * object, which the getters then hand out. The library search needs no object:
 * SystemLibraryFolders lists the folders and GetFileVersionIn looks through them.
 * GetSystemInformationText joins both parts into one text report.
 */
#include "core/SysInfo.h"

#include <glob.h>
#include <grp.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/AsciiText.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxFactLength = 99; // facts of the processor are kept in 100-byte buffers

// A value of os-release: shell-style quoting with backslash escapes.
std::string UnquoteOsReleaseValue(const std::string& raw)
{
    std::string v = TrimBlanks(raw);
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        const bool doubleQuoted = v.front() == '"';
        v = v.substr(1, v.size() - 2);
        if (doubleQuoted) {
            std::string out;
            for (size_t i = 0; i < v.size(); ++i) {
                // Inside double quotes a backslash is dropped only before a double quote, a
                // backslash, a dollar sign or a backquote; before other characters, or at the very
                // end, it stays as text. Stepping over it lets the next line append the escaped
                // character.
                if (v[i] == '\\' && i + 1 < v.size() && std::string("\"\\$`").find(v[i + 1]) != std::string::npos)
                    ++i;
                out += v[i];
            }
            v = out;
        }
    }
    return v;
}

std::string ReadPrettyName()
{
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path);
        if (!in)
            continue;
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("PRETTY_NAME=", 0) == 0)
                return UnquoteOsReleaseValue(line.substr(12));
        }
        // The first file that opens decides: without a PRETTY_NAME line in it the result is empty
        // and the second file is not tried.
        return {};
    }
    return {};
}

// "key\t: value" lines of the first processor of /proc/cpuinfo.
std::map<std::string, std::string> ReadFirstCpuInfo()
{
    std::map<std::string, std::string> values;
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (TrimBlanks(line).empty()) {
            // A blank line ends the first processor's block, but blank lines before any value are
            // passed over.
            if (!values.empty())
                break;
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // emplace keeps the first value when a key comes twice.
        values.emplace(TrimBlanks(line.substr(0, colon)), TrimBlanks(line.substr(colon + 1)));
    }
    return values;
}

// A value of /proc/meminfo in bytes; 0 when absent.
uint64_t ReadMemInfoBytes(const std::string& key)
{
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        // The colon belongs to the match, so a longer key that begins with the same letters is not
        // taken.
        if (line.rfind(key + ":", 0) == 0) {
            unsigned long long kb = 0;
            if (std::sscanf(line.c_str() + key.size() + 1, "%llu", &kb) == 1)
                return static_cast<uint64_t>(kb) * 1024;
        }
    }
    return 0;
}

std::string Cut(std::string s)
{
    if (s.size() > kMaxFactLength)
        s.resize(kMaxFactLength);
    return s;
}

bool InAdministratorsGroup()
{
    // Called with size 0, getgroups only returns the number of groups, which sizes the list for
    // the second call.
    int count = getgroups(0, nullptr);
    if (count < 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count) + 1);
    count = getgroups(count, groups.data());
    if (count < 0)
        return false;
    groups.resize(static_cast<size_t>(count));
    // The effective group need not be in the list from getgroups, so it is added; a duplicate only
    // costs a second lookup.
    groups.push_back(getegid());
    for (gid_t gid : groups) {
        group grp{};
        group* found = nullptr;
        // The texts that grp points to are stored in buf, so the name is copied out while buf
        // still exists. A group whose entry does not fit makes the call fail and is passed over.
        std::vector<char> buf(16384);
        if (getgrgid_r(gid, &grp, buf.data(), buf.size(), &found) == 0 && found) {
            std::string name = found->gr_name;
            if (name == "sudo" || name == "admin" || name == "wheel")
                return true;
        }
    }
    return false;
}

// The numeric dotted suffix after `prefix` ("2.9.14" of "libxml2.so.2.9.14"), at most four parts;
// false when the rest is not made of digits and dots only.
bool ParseVersionSuffix(const std::string& name, const std::string& prefix, std::array<int, 4>& parts)
{
    parts = {0, 0, 0, 0};
    if (name == prefix)
        return true;
    // At least one character must follow the dot, which also makes the front and back tests on
    // rest valid.
    if (name.size() <= prefix.size() + 1 || name.compare(0, prefix.size(), prefix) != 0 || name[prefix.size()] != '.')
        return false;
    std::string rest = name.substr(prefix.size() + 1);
    if (rest.find_first_not_of("0123456789.") != std::string::npos || rest.front() == '.' || rest.back() == '.'
        || rest.find("..") != std::string::npos)
        return false;
    std::istringstream in(rest);
    std::string item;
    // Parts not given stay 0 and a fifth or later one is ignored: "1.2.3.4.5" gives 1.2.3.4. A
    // part of 3000000000 is held at 2147483647.
    for (size_t i = 0; i < parts.size() && std::getline(in, item, '.'); ++i)
        parts[i] = static_cast<int>(std::min(std::stoll(item), 0x7fffffffLL));
    return true;
}

void ReadLdConfig(const std::string& path, std::vector<fs::path>& folders, int depth)
{
    // Files can include one another, so the depth limit ends a circle of includes.
    if (depth > 8)
        return;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        line = TrimBlanks(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        // The blank after the word is required, so that a longer word beginning with "include" is
        // not taken for the directive.
        if (line.rfind("include", 0) == 0 && line.size() > 7 && (line[7] == ' ' || line[7] == '\t')) {
            glob_t g{};
            if (glob(TrimBlanks(line.substr(8)).c_str(), 0, nullptr, &g) == 0) {
                for (size_t i = 0; i < g.gl_pathc; ++i)
                    ReadLdConfig(g.gl_pathv[i], folders, depth + 1);
            }
            globfree(&g);
        } else if (line.front() == '/') {
            // The folder ends at the first blank, tab or equals sign: "/usr/lib=libc6" gives
            // "/usr/lib".
            folders.emplace_back(line.substr(0, line.find_first_of(" \t=")));
        }
    }
}

} // namespace

std::vector<fs::path> CSysInfo::SystemLibraryFolders()
{
    std::vector<fs::path> candidates;
    ReadLdConfig("/etc/ld.so.conf", candidates, 0);
    for (const char* dir : {"/lib", "/usr/lib", "/lib64", "/usr/lib64"})
        candidates.emplace_back(dir);
    std::vector<fs::path> folders;
    std::set<fs::path> seen;
    for (const fs::path& dir : candidates) {
        std::error_code ec;
        // Folders are compared by their real path, so where /lib is a link to /usr/lib only the
        // first of the two is kept. A missing folder fails here and is left out.
        fs::path real = fs::canonical(dir, ec);
        if (ec || !fs::is_directory(real, ec) || !seen.insert(real).second)
            continue;
        // The folder is kept as it was spelled, not as its resolved path; the order is that of the
        // configuration, then the fixed folders.
        folders.push_back(dir);
    }
    return folders;
}

bool CSysInfo::GetFileVersionIn(const std::vector<fs::path>& folders, const std::string& fileName, int& major,
                                int& minor, int& build, int& revision, uint32_t& size)
{
    // The results are cleared first, so a caller that ignores the return value reads zeros when
    // nothing matches.
    major = minor = build = revision = 0;
    size = 0;
    bool found = false;
    std::array<int, 4> best{};
    for (const fs::path& folder : folders) {
        std::error_code ec;
        // With the error code, a folder that cannot be opened or read further ends its own loop
        // without an exception, and the search goes on with the next folder.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::array<int, 4> parts{};
            if (name.rfind(fileName, 0) != 0 || !ParseVersionSuffix(name, fileName, parts))
                continue;
            std::error_code ec2;
            // Resolving the link also drops links that lead nowhere.
            fs::path real = fs::canonical(it->path(), ec2);
            if (ec2 || !fs::is_regular_file(real, ec2))
                continue;
            // The real file names the full version (libxml2.so.2 -> libxml2.so.2.9.14).
            std::array<int, 4> realParts{};
            // When the real file has a name of another form, the numbers from the link's own name
            // stay in use.
            if (ParseVersionSuffix(real.filename().string(), fileName, realParts))
                parts = realParts;
            if (found && parts <= best)
                continue;
            uintmax_t bytes = fs::file_size(real, ec2);
            found = true;
            best = parts;
            // Only the low 32 bits of the size are kept; a size that cannot be read becomes 0.
            size = ec2 ? 0 : static_cast<uint32_t>(bytes & 0xffffffffu);
        }
    }
    if (found) {
        major = best[0];
        minor = best[1];
        build = best[2];
        revision = best[3];
    }
    return found;
}

bool CSysInfo::GetSystemFileVersion(const std::string& fileName, int& major, int& minor, int& build, int& revision,
                                    uint32_t& size)
{
    // The folder list is built anew on each call. To look up several libraries, build it once and
    // call GetFileVersionIn, as GetSystemInformationText does.
    return GetFileVersionIn(SystemLibraryFolders(), fileName, major, minor, build, revision, size);
}

void CSysInfo::Collect()
{
    utsname uts{};
    const bool haveUname = uname(&uts) == 0;
    if (haveUname) {
        unsigned a = 0, b = 0, c = 0;
        // Reading stops at the first text that does not fit: "6.8.0-45-generic" gives 6, 8 and 0.
        // Numbers that are absent stay 0.
        std::sscanf(uts.release, "%u.%u.%u", &a, &b, &c);
        m_osMajor = a;
        m_osMinor = b;
        m_osBuild = c;
    }
    m_osName = ReadPrettyName();
    if (m_osName.empty() && haveUname)
        m_osName = uts.sysname;

    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    m_processors = cpus > 0 ? static_cast<int>(cpus) : 0;
    auto cpu = ReadFirstCpuInfo();
    // Looks up without inserting; an absent key gives an empty text, which the lines below turn
    // into an empty fact or a speed of 0.
    auto value = [&cpu](const char* key) {
        auto it = cpu.find(key);
        return it == cpu.end() ? std::string() : it->second;
    };
    std::string machine = haveUname ? uts.machine : "";
    // Some processors' entries have no "cpu family" line; the machine name then stands alone
    // instead of a text with gaps.
    if (!value("cpu family").empty())
        m_cpuIdentifier = Cut(machine + " Family " + value("cpu family") + " Model " + value("model") + " Stepping "
                              + value("stepping"));
    else
        m_cpuIdentifier = Cut(machine);
    m_cpuVendor = Cut(value("vendor_id"));
    m_cpuName = Cut(value("model name"));
    m_cpuMHz = static_cast<int>(std::atof(value("cpu MHz").c_str()));

    struct sysinfo si {};
    if (sysinfo(&si) == 0) {
        // The counts are in units of mem_unit bytes; widening before the multiplication keeps
        // large sizes from overflowing where the fields are 32 bits wide.
        m_totalMemory = static_cast<uint64_t>(si.totalram) * si.mem_unit;
        m_availableMemory = static_cast<uint64_t>(si.freeram + si.bufferram) * si.mem_unit;
    }
    // MemAvailable also counts cache that the kernel can give back, so it replaces the sum of free
    // and buffer memory whenever it is present and not 0.
    if (uint64_t available = ReadMemInfoBytes("MemAvailable"))
        m_availableMemory = available;

    // Group membership is enough for 1; the process need not be running as root.
    m_adminRights = (geteuid() == 0 || InAdministratorsGroup()) ? 1 : 0;
}

// Appends to text, keeping what it already holds. Each line of the report ends in a carriage
// return alone.
void GetSystemInformationText(std::string& text)
{
    auto append = [&text](const char* format, auto... args) {
        // snprintf cuts a longer line to 1023 characters, which would also take off its ending.
        char line[1024];
        std::snprintf(line, sizeof line, format, args...);
        text += line;
    };
    CSysInfo info;
    info.Collect();
    text += "System Information:\r";
    append("%s Build %d\r", info.GetOSName().c_str(), static_cast<int>(info.GetOSBuildNumber()));
    append("WinMajor=%d WinMinor=%d\r", static_cast<int>(info.GetOSMajorVersion()),
           static_cast<int>(info.GetOSMinorVersion()));
    append("CPUs: %d Speed=%d\r", info.GetProcessorCount(), info.GetProcessorSpeed());
    append("%s %s %s\r", info.GetProcessorIdentifier().c_str(), info.GetProcessorVendor().c_str(),
           info.GetProcessorName().c_str());
    // Whole mebibytes, rounded down: 17179869184 bytes give 16384M.
    append("Total size of physical memory=%dM\r", static_cast<int>(info.GetTotalPhysicalMemory() / 1048576));
    append("Size of physical memory available=%dM\r", static_cast<int>(info.GetAvailablePhysicalMemory() / 1048576));
    const int* ie = info.GetBrowserVersion();
    append("IE version: %d.%d.%d.%d\r", ie[0], ie[1], ie[2], ie[3]);
    append("Admin rights=%d\r", info.GetAdminRights());
    const std::vector<fs::path> folders = CSysInfo::SystemLibraryFolders();
    for (const char* lib : {"libxml2.so", "libcurl.so", "libfbclient.so", "libclucene-core.so",
                            "libtorrent-rasterbar.so", "libwx_baseu-3.2.so", "libgstreamer-1.0.so"}) {
        int major = 0, minor = 0, build = 0, revision = 0;
        uint32_t size = 0;
        CSysInfo::GetFileVersionIn(folders, lib, major, minor, build, revision, size);
        append("%s %d.%d.%d.%d size=%d\r", lib, major, minor, build, revision, static_cast<int>(size));
    }
}
