/*
 * Maps file extensions to MIME types and back, and MIME types to icon names, using the shared MIME
 * folders and a mime.types file. The constructor reads everything into hash maps, and the lookups
 * are const and touch no files. Folder order matters: aliases and icons keep the first entry
 * found, while globs compare weights and keep the earlier one on a tie. The mime.types file is
 * read last so that it cannot displace a type found in the globs. Lookups by type first replace an
 * alias with its canonical name.
 */
#include "platform/MimeDatabase.h"
#include "platform/AsciiText.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// "*.ext" with no further wildcard gives ".ext" in lower case; anything else gives "".
std::string ExtensionOfGlob(const std::string& glob)
{
    if (glob.size() < 3 || glob[0] != '*' || glob[1] != '.')
        return {};
    // The search starts after the leading star. "*.tar.gz" passes and gives ".tar.gz", while
    // "*.[ch]" is refused because it stands for more than one extension.
    if (glob.find_first_of("*?[", 1) != std::string::npos)
        return {};
    return ToLowerASCII(glob.substr(1));
}

} // namespace

CMimeDatabase::CMimeDatabase(const std::vector<std::string>& mimeFolders, const std::string& mimeTypesFile)
{
    for (const auto& folder : mimeFolders) {
        // The weighted globs2 is preferred and globs is read only when it cannot be opened. Other
        // files need no such test: a stream that failed to open yields no lines, so a missing file
        // adds nothing.
        std::ifstream probe(folder + "/globs2");
        if (probe)
            ReadGlobs(folder + "/globs2", true);
        else
            ReadGlobs(folder + "/globs", false);
        ReadPairs(folder + "/aliases", ' ', m_aliases);
        ReadPairs(folder + "/icons", ':', m_icons);
        ReadPairs(folder + "/generic-icons", ':', m_genericIcons);
    }
    if (!mimeTypesFile.empty())
        ReadMimeTypes(mimeTypesFile);
}

void CMimeDatabase::AddExtensionOfType(const std::string& type, const std::string& extension)
{
    auto& list = m_extensionsOfType[type];
    // The same pair can occur in several folders; the search keeps the list free of duplicates and
    // in the order of reading.
    if (std::find(list.begin(), list.end(), extension) == list.end())
        list.push_back(extension);
}

// globs2 lines are "weight:type:glob[:flags]", older globs lines "type:glob".
void CMimeDatabase::ReadGlobs(const std::string& path, bool weighted)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::stringstream parts(line);
        for (std::string field; std::getline(parts, field, ':');)
            fields.push_back(field);
        size_t first = weighted ? 1 : 0;
        // "50:text/plain:*.txt" has its type at index 1 and needs three fields; "text/plain:*.txt"
        // has it at index 0 and needs two.
        if (fields.size() < first + 2)
            continue;
        // Lines without a weight get 50, the default of the shared MIME-info format, so they
        // compare fairly with weighted ones.
        int weight = weighted ? std::atoi(fields[0].c_str()) : 50;
        const std::string& type = fields[first];
        std::string extension = ExtensionOfGlob(fields[first + 1]);
        if (type.find('/') == std::string::npos || extension.empty())
            continue;
        AddExtensionOfType(type, extension);
        auto found = m_typeOfExtension.find(extension);
        // Only a strictly greater weight replaces an entry, so the earlier folder wins a tie. The
        // type that loses still lists the extension, as it was added above.
        if (found == m_typeOfExtension.end() || found->second.weight < weight)
            m_typeOfExtension[extension] = Glob{type, weight};
    }
}

void CMimeDatabase::ReadPairs(const std::string& path, char separator,
                              std::unordered_map<std::string, std::string>& into)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        auto at = line.find(separator);
        if (at == std::string::npos)
            continue;
        std::string key = TrimBlanks(line.substr(0, at));
        std::string value = TrimBlanks(line.substr(at + 1));
        if (!key.empty() && !value.empty())
            into.emplace(key, value); // an earlier folder wins
    }
}

// mime.types lines are "type ext ext ...", extensions without their dots. It only fills in what
// the globs left unknown.
void CMimeDatabase::ReadMimeTypes(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::stringstream words(line);
        std::string type;
        // Skips lines whose first word is not of the form "major/minor".
        if (!(words >> type) || type.find('/') == std::string::npos)
            continue;
        for (std::string word; words >> word;) {
            std::string extension = "." + ToLowerASCII(word);
            AddExtensionOfType(type, extension);
            // An existing entry stays, as emplace does not overwrite. The type's own list still
            // gains the extension, even if that extension maps to another type.
            m_typeOfExtension.emplace(extension, Glob{type, 0});
        }
    }
}

std::string CMimeDatabase::GetTypeOfExtension(const std::string& extension) const
{
    // The extension must come with its dot, as the keys have it; its case does not matter. An
    // unknown one gives an empty string.
    auto found = m_typeOfExtension.find(ToLowerASCII(extension));
    return found == m_typeOfExtension.end() ? std::string() : found->second.type;
}

std::string CMimeDatabase::GetCanonicalType(const std::string& mimeType) const
{
    // Follows one alias step only; a name that is not an alias is returned as it came, known or
    // not.
    auto found = m_aliases.find(mimeType);
    return found == m_aliases.end() ? mimeType : found->second;
}

std::vector<std::string> CMimeDatabase::GetExtensionsOfType(const std::string& mimeType) const
{
    auto found = m_extensionsOfType.find(GetCanonicalType(mimeType));
    return found == m_extensionsOfType.end() ? std::vector<std::string>() : found->second;
}

std::string CMimeDatabase::GetIconName(const std::string& mimeType) const
{
    std::string type = GetCanonicalType(mimeType);
    // The specific icon goes before the generic one. With neither, the name is built from the
    // type: "text/plain" gives "text-plain".
    if (auto found = m_icons.find(type); found != m_icons.end())
        return found->second;
    if (auto found = m_genericIcons.find(type); found != m_genericIcons.end())
        return found->second;
    std::replace(type.begin(), type.end(), '/', '-');
    return type;
}

const CMimeDatabase& GetSystemMimeDatabase()
{
    // Built on the first call and kept until the program ends, so later changes to the environment
    // or the files are not seen. The initialization of a local static is thread-safe.
    static const CMimeDatabase database = [] {
        // The user's folder is put first, so its aliases, icons and equally weighted globs take
        // precedence over the system's.
        std::vector<std::string> folders;
        const char* home = std::getenv("XDG_DATA_HOME");
        if (home && *home)
            folders.push_back(std::string(home) + "/mime");
        else if (const char* userHome = std::getenv("HOME"); userHome && *userHome)
            folders.push_back(std::string(userHome) + "/.local/share/mime");
        const char* dirs = std::getenv("XDG_DATA_DIRS");
        // An unset or empty variable falls back to the two standard folders. Empty parts, as in
        // "/a::/b", are skipped below.
        std::stringstream list((dirs && *dirs) ? dirs : "/usr/local/share:/usr/share");
        for (std::string dir; std::getline(list, dir, ':');)
            if (!dir.empty())
                folders.push_back(dir + "/mime");
        return CMimeDatabase(folders, "/etc/mime.types");
    }();
    return database;
}
