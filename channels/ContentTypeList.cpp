// Reading the list file of content types ("ContentTypes.xml") into the table, and start-up.
//
//   <contentTypes>
//     <contentType type="video/quicktime">
//       <fileExtensions>
//         <fileExtension value=".mov" default="true"/>
//         <fileExtension value=".qt"/>
//       </fileExtensions>
//       <perceivedType>video</perceivedType>          (video, audio or animation)
//       <preferredViewer>QuickTime</preferredViewer>
//       <description>QuickTime movie</description>
//     </contentType>
//   </contentTypes>
#include "channels/ContentType.h"
#include "channels/ContentTypeTable.h"

#include <memory>
#include <mutex>

#include "core/QLTSettings.h"
#include "core/XMLDoc.h"
#include "platform/AsciiText.h"
#include "platform/ProgramData.h"

namespace {

// Fills the shared content-type table from an XML list and gives the settings code a way to ask it
// for media kinds. At start-up the file is loaded and its root checked, then each contentType
// entry is merged into a record under one exclusive lock. The table owns the records, and its MIME
// and extension maps hold plain pointers to them. A CException while loading becomes a returned
// message, so the rest of start-up still runs.
constexpr const char* kRootName = "contentTypes";

// The media kind of a content type, a file name or a URL, or -1 when the table does not know it.
int ResolveMediaKind(const std::string& text)
{
    // The text is tried as a MIME type first, and as a file name or URL when that finds nothing.
    const CContentType* record = FindContentTypeByMimeType(text);
    if (!record)
        record = FindContentType(text);
    return record ? record->MediaKind : -1;
}

void ReadExtensions(ContentTypeTable& table, const CXMLNode& container, CContentType& record)
{
    for (const CXMLNode& element : container.GetChildElements()) {
        if (element.GetLocalName() != "fileExtension" || !element.HasAttribute("value"))
            continue;
        std::string extension = ToLowerASCII(element.GetAttribute("value"));
        // emplace leaves an existing key alone: if ".mov" already points to another record it
        // stays there, yet this record still lists ".mov" in its own Extensions.
        table.byExtension.emplace(extension, &record); // the first record to list it keeps it
        record.Extensions.push_back(extension);
        if (record.DefaultExtension.empty() && ToLowerASCII(element.GetAttribute("default")) == "true")
            record.DefaultExtension = extension;
    }
}

void ReadContentType(ContentTypeTable& table, const CXMLNode& element)
{
    std::string mimeType = element.GetAttribute("type");
    if (mimeType.empty())
        return; // an entry without its type names nothing
    // A type already in the table is extended in place and keeps its MimeType. The key is
    // case-sensitive, so "Video/mp4" does not find "video/mp4".
    CContentType* record = LookupRecord(table.byMime, mimeType);
    if (!record) {
        record = AddRecord(table, std::make_unique<CContentType>());
        record->MimeType = mimeType;
        table.byMime.emplace(mimeType, record);
    }
    for (const CXMLNode& child : element.GetChildElements()) {
        std::string name = child.GetLocalName();
        if (name == "fileExtensions") {
            ReadExtensions(table, child, *record);
        } else if (name == "perceivedType") {
            std::string kind = child.GetText();
            if (kind == "video")
                record->MediaKind = MEDIA_KIND_VIDEO;
            else if (kind == "audio")
                record->MediaKind = MEDIA_KIND_AUDIO;
            else if (kind == "animation")
                record->MediaKind = MEDIA_KIND_ANIMATION;
        } else if (name == "preferredViewer") {
            record->PreferredViewer = child.GetText();
        } else if (name == "description") {
            record->Description = child.GetText();
        }
    }
    // Runs after the children, so a recognised perceivedType wins. A record still at other takes
    // its kind from the top-level type: "video/quicktime" becomes video, "application/pdf" stays
    // other.
    if (record->MediaKind == MEDIA_KIND_OTHER)
        record->MediaKind = MediaKindOfMimeType(record->MimeType, MEDIA_KIND_OTHER);
}

} // namespace

void LoadContentTypes(const CXMLDoc& document)
{
    if (!document.HasRoot())
        return;
    CXMLNode root = document.GetRoot();
    if (root.GetLocalName() != kRootName)
        return;
    ContentTypeTable& table = GetContentTypeTable();
    // Held for the whole list, because the helpers above change the table without locking.
    // std::shared_mutex is not recursive, so nothing called in this loop may lock the table again.
    std::unique_lock write(table.lock);
    for (const CXMLNode& element : root.GetChildElements())
        if (element.GetLocalName() == "contentType")
            ReadContentType(table, element);
}

void LoadContentTypesFile(const std::string& path)
{
    CXMLDoc document(path);
    try {
        document.LoadLocal();
    } catch (const CException& e) {
        throw CXMLDocException("Unable to read the content types from [" + path + "]: " + e.GetMessage());
    }
    // LoadContentTypes returns silently on a missing or different root, so the check is made here
    // to turn that into an error.
    if (!document.HasRoot() || document.GetRoot().GetLocalName() != kRootName)
        throw CXMLDocException("Unable to read the content types from [" + path + "]: the root element is not " +
                               kRootName + ".");
    LoadContentTypes(document);
}

std::string InitializeContentTypes()
{
    std::string error;
    try {
        LoadContentTypesFile(GetProgramDataFile("ContentTypes.xml"));
    } catch (const CException& e) {
        error = e.GetMessage();
    }
    // The BitTorrent type exists from start-up, listed or not.
    FindContentType("file.torrent");
    // Reached even when the list could not be read.
    CQLTSettings::SetMediaKindResolver(&ResolveMediaKind);
    return error;
}
