/*
 * Answers content-type lookups by file name, URL or MIME type from a shared table, and adds what
 * the system's MIME database knows on the first request. Both FindContentType functions first look
 * under a shared lock and return a record only when SystemChecked is set. Otherwise they take the
 * exclusive lock, look again, add a record if needed and run CompleteRecord before letting it out.
 * That order is what lets callers read a returned record without a lock.
 */
#include "channels/ContentType.h"
#include "channels/ContentTypeTable.h"

#include <mutex>

#include "platform/AsciiText.h"
#include "platform/MimeDatabase.h"

ContentTypeTable& GetContentTypeTable()
{
    // Built on the first call; the language makes concurrent first calls wait for that one
    // construction.
    static ContentTypeTable table;
    return table;
}

// Takes no lock itself: the caller holds the table's lock, shared or exclusive.
CContentType* LookupRecord(const std::unordered_map<std::string, CContentType*>& map, const std::string& key)
{
    auto found = map.find(key);
    return found == map.end() ? nullptr : found->second;
}

// Needs the exclusive lock. The table owns the record through a unique_ptr, so the returned
// pointer stays valid when the list of records grows. The record is not in either map yet; the
// caller enters it.
CContentType* AddRecord(ContentTypeTable& table, std::unique_ptr<CContentType> record)
{
    table.records.push_back(std::move(record));
    return table.records.back().get();
}

// Only the part before the slash counts: "audio/mpeg" gives MEDIA_KIND_AUDIO, while
// "application/pdf" or a text without a slash gives back the `kind` passed in.
int32_t MediaKindOfMimeType(const std::string& mimeType, int32_t kind)
{
    auto slash = mimeType.find('/');
    if (slash == std::string::npos)
        return kind;
    std::string top = mimeType.substr(0, slash);
    if (top == "video")
        return MEDIA_KIND_VIDEO;
    if (top == "audio")
        return MEDIA_KIND_AUDIO;
    return kind;
}

namespace {

// The system's MIME type of an extension, ".torrent" always being the BitTorrent type.
std::string SystemTypeOfExtension(const std::string& extension)
{
    if (extension.empty())
        return {};
    if (extension == ".torrent")
        return BITTORRENT_MIME_TYPE;
    return GetSystemMimeDatabase().GetTypeOfExtension(extension);
}

// Completes a record from what the system knows of one of its extensions. True when the system
// knows the extension. Called under the table's exclusive lock.
bool FillContentTypeFromSystem(const std::string& extension, CContentType& record)
{
    // Set even when the extension turns out to be unknown, so a record is not taken to the system
    // again on each lookup.
    record.SystemChecked = true;
    const CMimeDatabase& database = GetSystemMimeDatabase();
    // Unlike the general case below, this one overwrites a MIME type and media kind that the list
    // gave.
    if (extension == ".torrent") {
        record.MimeType = BITTORRENT_MIME_TYPE;
        record.MediaKind = MEDIA_KIND_TORRENT;
        if (record.SmallIcon.empty())
            record.SmallIcon = database.GetIconName(BITTORRENT_MIME_TYPE);
        return true;
    }
    std::string systemType = database.GetTypeOfExtension(extension);
    if (systemType.empty())
        return false;
    // The list's own type, when it has one, stays the record's type.
    if (record.MimeType.empty())
        record.MimeType = systemType;
    // Derived from the type the record ended up with, so a type given by the list decides the
    // kind, not the system's type for the extension.
    record.MediaKind = MediaKindOfMimeType(record.MimeType, record.MediaKind);
    if (record.SmallIcon.empty())
        record.SmallIcon = database.GetIconName(record.MimeType);
    if (record.LargeIcon.empty())
        record.LargeIcon = record.SmallIcon;
    return true;
}

void CompleteRecord(CContentType& record)
{
    if (record.SystemChecked)
        return;
    // The first extension the system knows completes the record; later ones are not asked.
    for (const auto& extension : record.Extensions)
        if (FillContentTypeFromSystem(extension, record))
            break;
    // Covers a record without extensions, for which the loop never runs. Left unset, each lookup
    // of it would need the exclusive lock.
    record.SystemChecked = true;
}

// The record of a name's extension as the maps hold it now (nothing added).
CContentType* FindExisting(ContentTypeTable& table, const std::string& extension, const std::string& mimeType)
{
    // The type is tried before the extension, so when the two lead to different records the type's
    // record wins.
    if (!mimeType.empty())
        if (CContentType* record = LookupRecord(table.byMime, mimeType))
            return record;
    return LookupRecord(table.byExtension, extension);
}

} // namespace

CContentType::CContentType(const std::string& extension)
{
    Extensions.push_back(extension);
}

std::string GetFileExtension(const std::string& nameOrURL)
{
    std::string path = nameOrURL;
    // A local path keeps every character; anything else is a URL (reference), whose query and
    // fragment are not part of its path.
    if (path.empty() || path[0] != '/') {
        // The cut comes before the search for the last slash and dot, so those in a query are
        // ignored: "a/b.MP3?x=c.d" becomes "a/b.MP3" and yields ".mp3".
        auto end = path.find_first_of("?#");
        if (end != std::string::npos)
            path.erase(end);
        auto scheme = path.find("://");
        if (scheme != std::string::npos) {
            auto pathStart = path.find('/', scheme + 3);
            // A URL with a host and no path becomes empty, so the end of a host name is not taken
            // for an extension.
            path = pathStart == std::string::npos ? std::string() : path.substr(pathStart);
        }
    }
    auto slash = path.rfind('/');
    std::string segment = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last dot counts: "x.tar.gz" gives ".gz". Dots in directory names were dropped with
    // the segment cut.
    auto dot = segment.rfind('.');
    if (dot == std::string::npos)
        return {};
    return ToLowerASCII(segment.substr(dot));
}

std::string GetSystemContentType(const std::string& nameOrURL)
{
    std::string extension = GetFileExtension(nameOrURL);
    return extension.empty() ? std::string() : GetSystemMimeDatabase().GetTypeOfExtension(extension);
}

const CContentType* FindContentType(const std::string& nameOrURL)
{
    std::string extension = GetFileExtension(nameOrURL);
    if (extension.empty())
        return nullptr;
    // Asked before locking, so this database query holds up no other thread.
    std::string mimeType = SystemTypeOfExtension(extension);
    ContentTypeTable& table = GetContentTypeTable();
    {
        std::shared_lock read(table.lock);
        CContentType* record = FindExisting(table, extension, mimeType);
        // An incomplete record is about to be written to, so it must not be returned from under
        // the shared lock.
        if (record && record->SystemChecked)
            return record;
    }
    std::unique_lock write(table.lock);
    // Looked up again because another thread may have added or completed the record between the
    // two locks.
    CContentType* record = FindExisting(table, extension, mimeType);
    if (!record) {
        if (mimeType.empty())
            return nullptr;
        // Known to the system, not to the list: a record of its own, found by its type from now on.
        record = AddRecord(table, std::make_unique<CContentType>(extension));
        // The extension is not entered in byExtension: a later lookup gets the same type from the
        // system and finds the record here. Other extensions of that type share it too.
        table.byMime.emplace(mimeType, record);
    }
    CompleteRecord(*record);
    return record;
}

const CContentType* FindContentTypeByMimeType(const std::string& mimeType)
{
    ContentTypeTable& table = GetContentTypeTable();
    {
        std::shared_lock read(table.lock);
        CContentType* record = LookupRecord(table.byMime, mimeType);
        if (record && record->SystemChecked)
            return record;
    }
    std::unique_lock write(table.lock);
    CContentType* record = LookupRecord(table.byMime, mimeType);
    if (!record) {
        // Not in the list: what the system's database knows of the type.
        const CMimeDatabase& database = GetSystemMimeDatabase();
        // An alias is resolved to the system's main name for the type, so both names lead to one
        // record.
        std::string canonical = database.GetCanonicalType(mimeType);
        record = LookupRecord(table.byMime, canonical);
        if (!record) {
            std::vector<std::string> extensions = database.GetExtensionsOfType(canonical);
            // Nothing is stored for an unknown type, so asking for it again repeats the whole
            // search.
            if (extensions.empty())
                return nullptr;
            // A record that already lists the type's first extension is reused and keeps its own
            // MimeType.
            record = LookupRecord(table.byExtension, extensions.front());
            if (!record) {
                auto made = std::make_unique<CContentType>();
                made->MimeType = canonical;
                made->Extensions = extensions;
                made->MediaKind = MediaKindOfMimeType(canonical, MEDIA_KIND_OTHER);
                record = AddRecord(table, std::move(made));
                table.byMime.emplace(canonical, record);
            }
        }
        // Enters the name that was asked for, so the next lookup of an alias ends under the shared
        // lock. When it equals the canonical name entered above, emplace changes nothing.
        table.byMime.emplace(mimeType, record);
    }
    CompleteRecord(*record);
    return record;
}

std::string GetDefaultExtensionForMimeType(const std::string& mimeType)
{
    // The pointer can be read here without a lock because the lookup returns completed records
    // only.
    const CContentType* record = FindContentTypeByMimeType(mimeType);
    if (!record)
        return {};
    if (!record->DefaultExtension.empty())
        return record->DefaultExtension;
    return record->Extensions.empty() ? std::string() : record->Extensions.front();
}

// Pointers from earlier lookups dangle after this call, so no thread may still be using one.
void FreeContentTypes()
{
    ContentTypeTable& table = GetContentTypeTable();
    std::unique_lock write(table.lock);
    // The maps hold plain pointers into records, so they are emptied before their targets are
    // destroyed.
    table.byExtension.clear();
    table.byMime.clear();
    table.records.clear();
}
