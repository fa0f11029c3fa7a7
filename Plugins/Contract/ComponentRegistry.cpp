/*
 * Keeps the list of plug-in classes in a text file and answers queries from it. Nothing is cached:
 * each query parses the file again, so it sees what other processes have written. A change takes
 * the lock, parses the file, edits the list in memory and writes the whole text back. Parse and
 * Format must know the same keys, because a key that Parse skips is lost at the next write.
 * Queries take no lock and rely on the file being replaced whole.
 */
#include "Plugins/Contract/ComponentRegistry.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/Folders.h"

namespace {

// A file that cannot be opened gives an empty list, the same as a registry without classes.
std::vector<SComponentClass> Parse(const std::string& path)
{
    std::vector<SComponentClass> classes;
    std::ifstream in(path);
    std::string line;
    // Points into `classes`. push_back may move the elements, so the pointer is set anew after
    // each one.
    SComponentClass* current = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        // A lone "[" fails the second test, so the line has at least two characters and size() - 2
        // cannot wrap.
        if (line.front() == '[' && line.back() == ']') {
            QYGUID clsid{};
            // Cleared before the CLSID is parsed: the keys under an unreadable heading are then
            // dropped and do not overwrite the class before it.
            current = nullptr;
            if (QYGuidFromString(line.substr(1, line.size() - 2), clsid)) {
                classes.push_back({});
                current = &classes.back();
                current->clsid = clsid;
            }
            continue;
        }
        // The first '=' splits the line, so "Name=a=b" gives the value "a=b". Spaces around it are
        // kept, and "Name =x" matches no key.
        size_t eq = line.find('=');
        if (!current || eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "Name")
            current->name = value;
        else if (key == "ProgID")
            current->progId = value;
        else if (key == "VersionIndependentProgID")
            current->versionIndependentProgId = value;
        else if (key == "ThreadingModel")
            current->threadingModel = value;
        else if (key == "Module")
            current->module = value;
        else if (key == "ImplementedCategories") {
            std::istringstream words(value);
            std::string word;
            QYGUID catid{};
            // An unreadable category is skipped and the ones after it are still read.
            while (words >> word)
                if (QYGuidFromString(word, catid))
                    current->categories.push_back(catid);
        }
    }
    return classes;
}

// Values never hold a line break: it would start a new line of the file.
std::string OneLine(std::string value)
{
    // A name "A\nModule=/x" is written as "A Module=/x" and stays part of the name.
    for (char& c : value)
        if (c == '\n' || c == '\r')
            c = ' ';
    return value;
}

std::string Format(const std::vector<SComponentClass>& classes)
{
    std::string text = "# Quillet component registry: the classes of the program's plug-in modules.\n";
    for (const SComponentClass& c : classes) {
        text += "\n[" + QYGuidToString(c.clsid) + "]\n";
        text += "Name=" + OneLine(c.name) + "\n";
        text += "ProgID=" + OneLine(c.progId) + "\n";
        text += "VersionIndependentProgID=" + OneLine(c.versionIndependentProgId) + "\n";
        text += "ThreadingModel=" + OneLine(c.threadingModel) + "\n";
        text += "Module=" + OneLine(c.module) + "\n";
        std::string categories;
        // The separator goes before each id but the first, which gives the form that Parse splits
        // at spaces.
        for (const QYGUID& catid : c.categories)
            categories += (categories.empty() ? "" : " ") + QYGuidToString(catid);
        text += "ImplementedCategories=" + categories + "\n";
    }
    return text;
}

// Holds the registry's lock file (an exclusive flock) for one read-modify-write.
class CRegistryLock {
public:
    // The lock is on a file of its own because the registry file is replaced at each write, and a
    // lock on the old file would not stop a writer that opens the new one. O_CLOEXEC keeps a
    // started program from inheriting the descriptor and holding the lock on.
    explicit CRegistryLock(const std::string& path)
    {
        m_fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // A signal can interrupt the wait for the lock; the loop then waits again.
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~CRegistryLock()
    {
        // Closing the descriptor also releases the flock.
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd = -1;
};

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

CComponentRegistry::CComponentRegistry(std::string path) : m_path(std::move(path)) {}

std::string CComponentRegistry::DefaultPath() { return CFolders::GetAppConfigFolder() + "/Components.conf"; }

HRESULT CComponentRegistry::RegisterClass(const SComponentClass& entry)
{
    // The folder comes first, since the lock file is created in it.
    if (CFolders::CreateFolderTree(FolderOf(m_path)) != 0)
        return SELFREG_E_CLASS;
    // Taken before Parse and held past the write. Otherwise two writers could start from the same
    // list, and the later one would undo the other's change.
    CRegistryLock lock(m_path);
    std::vector<SComponentClass> classes = Parse(m_path);
    bool replaced = false;
    for (SComponentClass& c : classes)
        if (c.clsid == entry.clsid) {
            // Assigning in place keeps the class's position, and with it the order that queries
            // return.
            c = entry;
            replaced = true;
        }
    if (!replaced)
        classes.push_back(entry);
    return CAtomicFile::Write(m_path, Format(classes), 0600) ? S_OK : SELFREG_E_CLASS;
}

HRESULT CComponentRegistry::UnregisterClass(const QYGUID& clsid)
{
    CRegistryLock lock(m_path);
    std::vector<SComponentClass> classes = Parse(m_path);
    size_t before = classes.size();
    std::erase_if(classes, [&](const SComponentClass& c) { return c.clsid == clsid; });
    // Nothing matched, so the file is not rewritten. S_FALSE counts as success for QYSucceeded.
    if (classes.size() == before)
        return S_FALSE;
    return CAtomicFile::Write(m_path, Format(classes), 0600) ? S_OK : SELFREG_E_CLASS;
}

std::vector<SComponentClass> CComponentRegistry::GetClasses() const { return Parse(m_path); }

std::optional<SComponentClass> CComponentRegistry::FindClass(const QYGUID& clsid) const
{
    // The parsed list lives only for this loop, so the match can be moved out. The first entry
    // wins if a CLSID occurs twice.
    for (SComponentClass& c : Parse(m_path))
        if (c.clsid == clsid)
            return std::move(c);
    return std::nullopt;
}

std::vector<QYGUID> CComponentRegistry::GetClassesOfCategory(const QYGUID& catid) const
{
    std::vector<QYGUID> found;
    for (const SComponentClass& c : Parse(m_path))
        for (const QYGUID& implemented : c.categories)
            if (implemented == catid) {
                found.push_back(c.clsid);
                // A class that lists the category twice is still returned once.
                break;
            }
    return found;
}

std::optional<QYGUID> CComponentRegistry::CLSIDFromProgID(const std::string& progId) const
{
    // A class without a ProgID has empty fields, which an empty `progId` would match if it were
    // not ruled out.
    for (const SComponentClass& c : Parse(m_path))
        if (!progId.empty() && (c.progId == progId || c.versionIndependentProgId == progId))
            return c.clsid;
    return std::nullopt;
}
