#include "platform/ConfigStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/fileconf.h>
#include <wx/log.h>

#include "platform/Folders.h"

namespace {

const char* const PROGRAM_KEY = "/Software/Brackwood/Quillet";

wxString ToWx(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

std::string FromWx(const wxString& text)
{
    wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

wxString SectionPath(const std::string& section) { return wxString(PROGRAM_KEY) + "/" + ToWx(section); }

wxString ValuePath(const std::string& section, const std::string& name)
{
    return SectionPath(section) + "/" + ToWx(name);
}

// Section and value names are single path components: no '/' and not empty, so a name can never
// reach outside its section.
bool ValidName(const std::string& name) { return !name.empty() && name.find('/') == std::string::npos; }

// Makes sure the file exists with mode 0600 before it is written: the configuration writer keeps
// the mode of an existing file when it replaces it, but would create a new one with the umask.
void EnsurePrivateFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        fchmod(fd, 0600);
        ::close(fd);
    }
}

} // namespace

CConfigStore::CConfigStore(std::string path) : m_path(std::move(path)) { Open(); }

CConfigStore::~CConfigStore() = default;

CConfigStore& CConfigStore::Instance()
{
    static CConfigStore store(DefaultPath());
    return store;
}

std::string CConfigStore::DefaultPath() { return CFolders::GetAppConfigFolder() + "/Quillet.conf"; }

void CConfigStore::Open()
{
    size_t slash = m_path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        CFolders::CreateFolderTree(m_path.substr(0, slash));
    EnsurePrivateFile(m_path);
    wxLogNull quiet;
    m_config = std::make_unique<wxFileConfig>(wxString(), wxString(), ToWx(m_path), wxString(),
                                              wxCONFIG_USE_LOCAL_FILE);
    m_config->SetExpandEnvVars(false);
    m_config->SetRecordDefaults(false);
}

void CConfigStore::Reload()
{
    std::lock_guard<std::mutex> guard(m_lock);
    Open();
}

bool CConfigStore::Flush()
{
    EnsurePrivateFile(m_path);
    wxLogNull quiet;
    return m_config->Flush();
}

std::optional<int> CConfigStore::ReadInt(const std::string& section, const std::string& name) const
{
    std::optional<std::string> text = ReadString(section, name);
    if (!text)
        return std::nullopt;
    wxString number = ToWx(*text);
    long value = 0;
    if (!number.Trim().Trim(false).ToLong(&value) || value < INT32_MIN || value > UINT32_MAX)
        return std::nullopt;
    return static_cast<int>(static_cast<int64_t>(value));
}

bool CConfigStore::WriteInt(const std::string& section, const std::string& name, int value)
{
    return WriteString(section, name, std::to_string(value));
}

std::optional<std::string> CConfigStore::ReadString(const std::string& section, const std::string& name) const
{
    if (!ValidName(section) || !ValidName(name))
        return std::nullopt;
    std::lock_guard<std::mutex> guard(m_lock);
    wxString text;
    if (!m_config->Read(ValuePath(section, name), &text))
        return std::nullopt;
    return FromWx(text);
}

bool CConfigStore::WriteString(const std::string& section, const std::string& name, const std::string& value)
{
    if (!ValidName(section) || !ValidName(name))
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    return m_config->Write(ValuePath(section, name), ToWx(value)) && Flush();
}

std::optional<std::vector<uint8_t>> CConfigStore::ReadBinary(const std::string& section, const std::string& name) const
{
    if (!ValidName(section) || !ValidName(name))
        return std::nullopt;
    std::lock_guard<std::mutex> guard(m_lock);
    wxMemoryBuffer buffer;
    wxLogNull quiet;
    if (!m_config->HasEntry(ValuePath(section, name)) || !m_config->Read(ValuePath(section, name), &buffer))
        return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(buffer.GetData());
    return std::vector<uint8_t>(bytes, bytes + buffer.GetDataLen());
}

bool CConfigStore::WriteBinary(const std::string& section, const std::string& name, const std::vector<uint8_t>& value)
{
    if (!ValidName(section) || !ValidName(name))
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    wxMemoryBuffer buffer;
    buffer.AppendData(value.data(), value.size());
    return m_config->Write(ValuePath(section, name), buffer) && Flush();
}

bool CConfigStore::HasValue(const std::string& section, const std::string& name) const
{
    if (!ValidName(section) || !ValidName(name))
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    return m_config->HasEntry(ValuePath(section, name));
}

bool CConfigStore::DeleteValue(const std::string& section, const std::string& name)
{
    if (!ValidName(section) || !ValidName(name))
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_config->HasEntry(ValuePath(section, name)))
        return true;
    return m_config->DeleteEntry(ValuePath(section, name), false) && Flush();
}

bool CConfigStore::DeleteSection(const std::string& section)
{
    if (!ValidName(section))
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_config->HasGroup(SectionPath(section)))
        return true;
    return m_config->DeleteGroup(SectionPath(section)) && Flush();
}

std::vector<std::string> CConfigStore::GetSections() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> names;
    if (!m_config->HasGroup(PROGRAM_KEY))
        return names;
    wxString old = m_config->GetPath();
    m_config->SetPath(PROGRAM_KEY);
    wxString name;
    long cookie = 0;
    for (bool more = m_config->GetFirstGroup(name, cookie); more; more = m_config->GetNextGroup(name, cookie))
        names.push_back(FromWx(name));
    m_config->SetPath(old);
    return names;
}

bool CConfigStore::DeleteAllSections()
{
    std::vector<std::string> sections = GetSections();
    std::lock_guard<std::mutex> guard(m_lock);
    bool ok = true;
    for (const std::string& section : sections)
        ok = m_config->DeleteGroup(SectionPath(section)) && ok;
    return Flush() && ok;
}
