// Channel lists in OPML: the channels list "Quillet.opml" and the favourites "Favorites.opml" in the
// application-data folder, and the user's tag list from the online service. CFeedsDoc is the XML
// document of one list; COutlineNode the in-memory record of one outline element, which the channel
// tree keeps as the data of each tree item.
//
// What is written (names exactly so, nothing else):
//   <opml><head><title>Quillet Feeds</title><dateModified>RFC 1123 time</dateModified></head>
//   <body><outline text=".." xmlUrl=".." htmlUrl=".." description=".." lastUpdate=".."/>...</body></opml>
// with the outline attributes in that order; xmlUrl, htmlUrl and description only when given (an
// empty value counts as given). Outlines nest to any depth: a nested outline belongs to the category
// outline that holds it.
//
// What is read: the outlines are the element children named "outline" (by local name) of
// "opml/body" and of each category outline; of an outline only text, xmlUrl, htmlUrl and description
// count. An outline with a non-empty xmlUrl is a channel, any other a category. A list whose root is
// not "opml", or that has no body, shows no outlines and is no error. For refreshing, for a channel's
// name and for the import's check of addresses, every "outline" element anywhere counts
// (GetAllOutlines), also one inside elements that are no outlines.
//
// Real-world OPML is often not well-formed (a bare "&" in a URL or a title): a CFeedsDoc reads in
// recover mode, and LoadFile repairs bare ampersands before the parser's own recovery could drop them.
// Saving goes through CXMLDoc::Save: a temporary file renamed over the list, never a partial file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/XMLDoc.h"

// File names of the two lists, in the application-data folder.
inline constexpr const char* OPML_CHANNELS_FILE = "Quillet.opml";
inline constexpr const char* OPML_FAVORITES_FILE = "Favorites.opml";
// The head title of every list written.
inline constexpr const char* OPML_TITLE = "Quillet Feeds";

// Kinds of outline nodes (COutlineNode::Kind).
inline constexpr int32_t OUTLINE_LIBRARY = 1;  // the channel tree's fixed "Library" item
inline constexpr int32_t OUTLINE_QUEUE = 2;    // the fixed "Queue" item
inline constexpr int32_t OUTLINE_CATEGORY = 4; // a category, and the fixed "Channels" item
inline constexpr int32_t OUTLINE_FEED = 8;     // a channel

class CFeedsDoc : public CXMLDoc {
public:
    // A new empty document (no root element) that belongs to `path`; recover mode on.
    explicit CFeedsDoc(std::string path = {});
    // The same document as `doc` (shared), belonging to `path`; recover mode on.
    CFeedsDoc(const CXMLDoc& doc, std::string path);
    using CXMLDoc::Save;

    // Loads the OPML file at the own path. A document that is not well-formed is read with its bare
    // ampersands escaped, and when it is still broken, in recover mode as far as it goes (a repair
    // that may have lost content is logged at level 2). Throws CXMLDocException when no root element
    // can be had: "Unable to open file [..]" for a missing or unreadable file (the document stays as
    // it was), else "The OPML document [..] could not be read: <reason>." (the document is then empty).
    // `keepBrokenCopy`, for the lists the program saves over: a file read only in part, or not at all,
    // is first copied to "<path>.broken" (or the first free "<path>.broken-<n>") so that the next
    // save loses nothing of it, once: a copy that holds the same bytes already (a start that ended
    // before the list was saved) is kept as it is. The log line or the exception names the copy.
    void LoadFile(bool keepBrokenCopy = false);
    // Loads the OPML file at the own path whole, as an import takes it: a file that is well-formed as
    // it is, or once its bare ampersands are escaped (nothing is lost), and nothing of any other.
    // Throws CXMLDocException naming the file and the reason: "Unable to open file [..]: <reason>."
    // (or the other refusals of CXMLDoc::ReadLocalFile), "The OPML document [..] is not well-formed:
    // <reason>."; the document is then empty.
    void LoadWhole();

    // Turns `doc` into an empty list: a new "opml" root (replacing any previous root and all its
    // content) with "head" ("title" OPML_TITLE, "dateModified" now) and an empty "body".
    static void CreateDocument(CXMLDoc& doc);
    void CreateDocument() { CreateDocument(*this); }
    // The node "opml/body", or a null node (no root, another root, no body).
    static CXMLNode GetBody(const CXMLDoc& doc);
    CXMLNode GetBody() const { return GetBody(*this); }
    // Appends a new outline element to `parent` (the body or a category outline) and returns it:
    // "text" always, then xmlUrl, htmlUrl and description when given, then "lastUpdate" (now).
    static CXMLNode CreateOutline(CXMLNode parent, const std::string& text,
                                  const std::optional<std::string>& xmlUrl = std::nullopt,
                                  const std::optional<std::string>& htmlUrl = std::nullopt,
                                  const std::optional<std::string>& description = std::nullopt);
    // The outline element children of the body or of a category outline, in document order.
    static std::vector<CXMLNode> GetOutlines(const CXMLNode& parent);
    // Every "outline" element (by local name) at and below `node`, whatever elements stand between,
    // in document order.
    static std::vector<CXMLNode> GetAllOutlines(const CXMLNode& node);
    // Appends every distinct non-empty xmlUrl of all "outline" elements at any depth (exact compare;
    // URLs already in `urls` are not added again).
    static void GetFeedURLs(const CXMLDoc& doc, std::vector<std::string>& urls);
    void GetFeedURLs(std::vector<std::string>& urls) const { GetFeedURLs(*this, urls); }
    // The "text" of the first "outline" element anywhere whose xmlUrl is `url` (exact compare): the
    // name the list gives the channel. Nothing when no outline has that URL.
    static std::optional<std::string> FindChannelText(const CXMLDoc& doc, const std::string& url);
    // Appends copies of every child node of `other`'s body, in document order, to the end of this
    // document's body; nothing when either has no body. The xmlUrl of every outline copied, at any
    // depth (GetAllOutlines), is read as every road that adds a channel reads an address (ChannelURLOf,
    // channels/ChannelURL.h): the copy holds the address it names ("feed://h/x" as "http://h/x",
    // blanks around dropped); an outline whose xmlUrl names none is left out with all it holds, and
    // its xmlUrl added to `refused` (each text once, in document order); an xmlUrl of blanks only
    // names nothing, as an empty one (a category). `other` itself is not changed.
    void AppendOutlines(const CXMLDoc& other, std::vector<std::string>* refused = nullptr);

private:
    // Loads the bytes when they are well-formed as they are, or once their bare ampersands are escaped
    // (those bytes into `repaired`); false with the parser's reason otherwise.
    bool LoadWellFormed(const std::string& bytes, std::string& repaired, std::string& reason);
};

// One outline element as the channel tree holds it.
class COutlineNode {
public:
    // From an outline element: its four attributes (absent ones empty); OUTLINE_FEED when XmlUrl is
    // not empty, else OUTLINE_CATEGORY.
    explicit COutlineNode(const CXMLNode& outline);
    // New categories ("New Category") and the tree's fixed items.
    COutlineNode(std::string text, int32_t kind);
    virtual ~COutlineNode() = default;

    bool IsCategory() const { return Kind == OUTLINE_CATEGORY; }

    std::string Text;
    std::string Description;
    std::string XmlUrl;
    std::string HtmlUrl;
    int32_t Kind = OUTLINE_CATEGORY; // OUTLINE_*
    int32_t UnreadItemCount = 0;     // as the channel tree last showed them
    int32_t EnclosureCount = 0;
};
