// The system's MIME database: file extensions, MIME types, aliases and icon names as the desktop
// knows them (shared-mime-info's globs2, aliases, icons and generic-icons files under each XDG data
// folder's mime/ folder, and /etc/mime.types). Only simple "*.ext" globs are used, compared without
// regard to letter case. Read once; afterwards the object does not change, so any thread may read it.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

class CMimeDatabase {
public:
    // Reads the mime folders in order of preference (the first folder wins a tie) and then the
    // mime.types file; missing files are skipped.
    CMimeDatabase(const std::vector<std::string>& mimeFolders, const std::string& mimeTypesFile);

    // The MIME type of an extension (with its dot, any case); empty when unknown.
    std::string GetTypeOfExtension(const std::string& extension) const;
    // The type an alias stands for ("audio/mp3" is "audio/mpeg"); the type itself otherwise.
    std::string GetCanonicalType(const std::string& mimeType) const;
    // The extensions of a type (after alias resolution), lower case with their dots, the preferred
    // first; empty when the database lists none.
    std::vector<std::string> GetExtensionsOfType(const std::string& mimeType) const;
    // The icon name of a type: its own icon, else its generic icon, else the type with '/' as '-'.
    std::string GetIconName(const std::string& mimeType) const;

private:
    struct Glob {
        std::string type;
        int weight = 0;
    };
    void ReadGlobs(const std::string& path, bool weighted);
    void ReadPairs(const std::string& path, char separator, std::unordered_map<std::string, std::string>& into);
    void ReadMimeTypes(const std::string& path);
    void AddExtensionOfType(const std::string& type, const std::string& extension);

    std::unordered_map<std::string, Glob> m_typeOfExtension;
    std::unordered_map<std::string, std::vector<std::string>> m_extensionsOfType;
    std::unordered_map<std::string, std::string> m_aliases;
    std::unordered_map<std::string, std::string> m_icons;
    std::unordered_map<std::string, std::string> m_genericIcons;
};

// The database of this system and user: $XDG_DATA_HOME/mime, then each $XDG_DATA_DIRS folder's
// mime (default /usr/local/share:/usr/share), then /etc/mime.types. Read on first use.
const CMimeDatabase& GetSystemMimeDatabase();
