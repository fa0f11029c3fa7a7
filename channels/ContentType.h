// The content-type table: for a file name, a URL or a MIME type, what kind of media it is, which
// player back end plays it, how a downloaded file of that type is named and which icon shows it.
//
// One process-wide table of CContentType records in two maps, by MIME type (case-sensitive) and by
// extension (lower case, with the dot). It is filled at start-up from the program's
// "ContentTypes.xml" and completed from the system's MIME database (platform/MimeDatabase.h) the
// first time a record, or an extension or MIME type the list does not know, is looked up.
//
// Any thread may look types up; a lookup may add or complete a record under the table's lock. A
// record returned by a lookup is complete and no longer changes (unless the list file is loaded
// again), so callers read its fields without a lock. Records stay owned by the table.
// Icons are kept as icon names or paths only: the user interface loads them on its own thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/MediaKind.h" // MEDIA_KIND_*

class CXMLDoc;

inline constexpr const char* BITTORRENT_MIME_TYPE = "application/x-bittorrent";

class CContentType {
public:
    CContentType() = default;
    // A record of one extension (appended to Extensions), its MIME type not yet known.
    explicit CContentType(const std::string& extension);

    std::string GetPreferredViewer() const { return PreferredViewer; }

    std::string MimeType;        // e.g. "application/x-bittorrent"
    std::string SmallIcon;       // icon name or path for 16 x 16; empty when none
    std::string LargeIcon;       // icon name or path for the large icon; empty when none
    int32_t MediaKind = MEDIA_KIND_OTHER;
    std::string PreferredViewer; // player back end: "WindowsMedia", "QuickTime", "RealPlayer",
                                 // "ShockwaveFlash"; empty or unknown means the default one
    bool SystemChecked = false;  // the system's MIME database has completed the record
    std::string Description;
    std::vector<std::string> Extensions; // lower case with the dot, in the order read
    std::string DefaultExtension;        // names downloaded files; empty when none is marked
};

// Loads the program's "ContentTypes.xml" from its data folder (LoadContentTypesFile), makes sure the
// BitTorrent type exists, and installs the media-kind resolver of the settings. A list file that
// cannot be read leaves the table without its entries (lookups still work from the system's
// database); the error text is returned for the caller to report. Returns "" on success.
std::string InitializeContentTypes();

// Adds the entries of a loaded list ("contentTypes/contentType") to the table; a document without
// root element, or with another root, adds nothing.
void LoadContentTypes(const CXMLDoc& document);
// Loads a list file and adds its entries. Throws CXMLDocException when the file is missing, is not
// well-formed XML, or is not a content-type list; the table is then unchanged.
void LoadContentTypesFile(const std::string& path);

// The record of a file's type by the extension of a file name or URL: the system's MIME type for
// the extension (".torrent" is always "application/x-bittorrent") looked up by MIME type, else the
// record that lists the extension; a record is made for an extension the system knows and the table
// does not. Null when the name has no extension or nobody knows it.
const CContentType* FindContentType(const std::string& nameOrURL);
// The record of a MIME type (case-sensitive). A type the list does not hold is looked up in the
// system's database (aliases such as "audio/mp3" lead to their type's record); null when unknown.
const CContentType* FindContentTypeByMimeType(const std::string& mimeType);
// The default extension of the type's record, else its first extension, else "".
std::string GetDefaultExtensionForMimeType(const std::string& mimeType);
// The extension of a file name or URL: from the last "." of the last path segment, dot included,
// lower case; a URL's query and fragment are not part of its path. "" when there is none.
std::string GetFileExtension(const std::string& nameOrURL);
// The system's MIME type for the extension of a file name or URL; "" when unknown.
std::string GetSystemContentType(const std::string& nameOrURL);

// Deletes every record and empties both maps.
void FreeContentTypes();
