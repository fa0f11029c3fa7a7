// The process-wide state behind the content-type functions (channels/ContentType.h), shared by the
// lookups and the list reader. Not for other code.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "channels/ContentType.h"

struct ContentTypeTable {
    std::shared_mutex lock;
    // Owns the records; the maps point into it. A record may be entered in byMime under more than
    // one key (an alias of its type), and in byExtension under each extension it was first to list.
    std::vector<std::unique_ptr<CContentType>> records;
    std::unordered_map<std::string, CContentType*> byMime;      // case-sensitive
    std::unordered_map<std::string, CContentType*> byExtension; // lower case, with the dot
};

ContentTypeTable& GetContentTypeTable();

// Call with the table's lock held (shared for lookups, exclusive for changes).
CContentType* LookupRecord(const std::unordered_map<std::string, CContentType*>& map, const std::string& key);
CContentType* AddRecord(ContentTypeTable& table, std::unique_ptr<CContentType> record);

// The kind a MIME type's top-level type gives: "video" 1, "audio" 2, else `kind` unchanged.
int32_t MediaKindOfMimeType(const std::string& mimeType, int32_t kind);
