// The XML document: one libxml2 document together with the file path or URL it belongs to, with
// loading (file, http/https URL, text), node queries and saving. Every XML document the program
// reads or writes goes through CXMLDoc; the OPML and XML-RPC documents derive from it.
//
//   CXMLDoc doc("https://example.org/feed.xml");
//   doc.Load();                                   // throws CXMLDocException, CHTTPException
//   for (CXMLNode item : doc.SelectNodes("/rss/channel/item"))
//       title = item.SelectSingleNode("title").GetText();
//
// Parsing is safe for documents from the web: no network access, no DTD loading, no entity
// substitution beyond the predefined ones, and a document that declares any entity is refused
// (a declared entity used many times can still expand to gigabytes). Documents over 64 MB are refused.
//
// Encodings: a byte order mark decides first, then the document's encoding declaration, then (for
// fetched documents that declare none) the HTTP charset. ISO-8859-1 is read as windows-1252, and a
// document the parser reads as UTF-8 but that is not valid UTF-8 is read again as windows-1252: one
// that claims UTF-8 or nothing, and one whose declaration the parser does not follow (UTF-16 over
// 8-bit bytes, a declaration it cannot read). Every text that comes out of CXMLDoc and CXMLNode is
// UTF-8.
//
// Queries are XPath 1.0. By default (XPathNames::Local) a name test without a prefix matches elements
// by local name in any namespace, so "/rss/channel/item" finds the items of a document whatever
// default namespace it declares, and "/RDF/item" the items of an RDF document; attribute names
// without a prefix match attributes without a namespace, as in plain XPath. A prefixed name
// ("media:content") matches by namespace, with the prefix registered by RegisterNamespace.
// XPathNames::Exact runs the expression as plain XPath 1.0.
//
// Streamed loads (LoadBytesStreamed) keep a document of many repeated elements - the items of a big
// channel - out of memory: the elements a filter picks are left out of the tree, and ReadStreamed
// parses the kept bytes again and hands them over one at a time, each freed after its turn.
//
// Lifetime of nodes: CXMLNode is a plain, non-owning handle (cheap to copy). A node is valid only
// while its document lives and still holds the node: do not keep a node past the last CXMLDoc that
// shares its document, past a reload of that document (Load, LoadXML, LoadBytes, SetRootElement
// replace the whole tree), or past Remove of the node or of one of its ancestors. A CXMLNodeList
// owns only its query result, not the nodes; the same rule holds for it.
// A document and its nodes are used by one thread at a time; a whole document may be handed on to
// another thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/QLTException.h"

struct _xmlNode;
struct _xmlXPathObject;

// How the name tests of a query match element names.
enum class XPathNames {
    Local, // an unprefixed name matches elements of that local name in any namespace
    Exact, // plain XPath 1.0: an unprefixed name matches elements in no namespace only
};

class CXMLNodeList;

// The charset parameter of the Content-Type header in a raw HTTP header block (quotes removed), for
// CXMLDoc::LoadBytes; empty when none.
std::string CharsetOf(const std::string& rawHeaders);

struct CXMLAttribute {
    std::string name;         // as written, with its prefix
    std::string localName;    // without the prefix
    std::string namespaceURI; // empty for an attribute in no namespace
    std::string value;
};

class CXMLNode {
public:
    CXMLNode() = default;
    explicit CXMLNode(_xmlNode* node);

    bool IsNull() const { return m_node == nullptr; }
    explicit operator bool() const { return m_node != nullptr; }
    bool operator==(const CXMLNode& other) const { return m_node == other.m_node; }

    bool IsElement() const;
    // A text node (CDATA sections are read as text).
    bool IsText() const;
    bool IsAttribute() const;

    // The qualified name ("prefix:local") of an element or attribute; empty for other nodes.
    std::string GetName() const;
    // The name without its prefix; empty for nodes other than elements and attributes.
    std::string GetLocalName() const;
    // The namespace URI of an element or attribute; empty when it has none.
    std::string GetNamespaceURI() const;
    // The text of the node and all its descendants in document order (an attribute's value).
    std::string GetText() const;
    // Replaces the element's children by one text node (no markup is interpreted); an attribute or
    // text node gets the text as its value.
    void SetText(const std::string& text);

    // Attributes of an element, matched by their name as written (an unprefixed name finds an
    // attribute in no namespace). Other nodes have none.
    bool HasAttribute(const std::string& name) const;
    std::string GetAttribute(const std::string& name) const; // empty when absent
    std::vector<CXMLAttribute> GetAttributes() const;         // in document order
    void SetAttribute(const std::string& name, const std::string& value);
    void RemoveAttribute(const std::string& name);

    CXMLNode GetParent() const;
    CXMLNode GetFirstChild() const;
    CXMLNode GetLastChild() const;
    CXMLNode GetNextSibling() const;
    CXMLNode GetPreviousSibling() const;

    // The child nodes in document order: `for (CXMLNode child : node.GetChildren())`.
    class ChildIterator {
    public:
        explicit ChildIterator(_xmlNode* node) : m_node(node) {}
        CXMLNode operator*() const { return CXMLNode(m_node); }
        ChildIterator& operator++();
        bool operator!=(const ChildIterator& other) const { return m_node != other.m_node; }
        bool operator==(const ChildIterator& other) const { return m_node == other.m_node; }

    private:
        _xmlNode* m_node;
    };
    struct ChildRange {
        _xmlNode* first;
        ChildIterator begin() const { return ChildIterator(first); }
        ChildIterator end() const { return ChildIterator(nullptr); }
    };
    ChildRange GetChildren() const;
    // The element children only, in document order.
    std::vector<CXMLNode> GetChildElements() const;

    // Builds children at the end of this element's content; each returns the new node.
    CXMLNode AppendElement(const std::string& name);
    CXMLNode AppendText(const std::string& text);
    // The text as CDATA: one section, or several where the text holds "]]>" (each section then ends
    // before the '>', which opens the next), so that no text can end a section early. Returns the
    // last section.
    CXMLNode AppendCData(const std::string& text);
    // A deep copy of `source` (which may belong to another document) as the last child.
    CXMLNode AppendCopy(const CXMLNode& source);
    // Takes the node out of its document and frees it with its descendants; the handle becomes null
    // and every other handle to the node or its descendants becomes invalid.
    void Remove();

    // Queries relative to this node (see the file comment); a null node selects nothing.
    CXMLNode SelectSingleNode(const std::string& xpath, XPathNames names = XPathNames::Local) const;
    CXMLNodeList SelectNodes(const std::string& xpath, XPathNames names = XPathNames::Local) const;

    // The node serialised as XML (UTF-8, no declaration).
    std::string GetXML() const;

    // The libxml2 node, for code that needs the library directly.
    _xmlNode* GetXmlNode() const { return m_node; }

private:
    _xmlNode* m_node = nullptr;
};

// The nodes an XPath query selected, in document order. Owns the query result; movable, not copyable.
class CXMLNodeList {
public:
    CXMLNodeList() = default;
    explicit CXMLNodeList(_xmlXPathObject* result);
    ~CXMLNodeList();
    CXMLNodeList(CXMLNodeList&& other) noexcept;
    CXMLNodeList& operator=(CXMLNodeList&& other) noexcept;
    CXMLNodeList(const CXMLNodeList&) = delete;
    CXMLNodeList& operator=(const CXMLNodeList&) = delete;

    size_t GetLength() const;
    size_t size() const { return GetLength(); }
    bool empty() const { return GetLength() == 0; }
    CXMLNode operator[](size_t index) const;

    class Iterator {
    public:
        Iterator(const CXMLNodeList* list, size_t index) : m_list(list), m_index(index) {}
        CXMLNode operator*() const { return (*m_list)[m_index]; }
        Iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_index != other.m_index; }
        bool operator==(const Iterator& other) const { return m_index == other.m_index; }

    private:
        const CXMLNodeList* m_list;
        size_t m_index;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, GetLength()); }

private:
    _xmlXPathObject* m_result = nullptr;
};

class CXMLDoc {
public:
    // Largest document accepted, in bytes (files, fetched bodies and texts alike).
    static constexpr size_t kMaxDocumentSize = 64u * 1024 * 1024;

    // A new empty document (XML declaration version 1.0, no root element) with an empty path.
    CXMLDoc();
    // A new empty document that belongs to `path` (a file path or an http/https URL).
    explicit CXMLDoc(std::string path);
    // The same document as `other` (shared, as copies are), belonging to `path`; with its recover
    // mode, and owner's alone when `other` is (SetOwnerOnly).
    CXMLDoc(const CXMLDoc& other, std::string path);
    // Copies share one document: a change made through one is seen through the others.
    CXMLDoc(const CXMLDoc& other) = default;
    CXMLDoc& operator=(const CXMLDoc& other) = default;
    virtual ~CXMLDoc();

    // Loads from the document's own path: a local file (or file:// URL), or an http/https URL
    // fetched with HTTPGet (credentials, when not empty, for the server). An empty response body
    // leaves the document as it was. Throws CXMLDocException ("Invalid URL [%s]." for an unusable
    // location, the parser's reason for a broken document) or the CHTTPException of the fetch.
    // A failed parse leaves the document empty.
    void Load();
    void Load(const std::string& user, const std::string& password);
    // Loads from the own path as a local file, whatever the path looks like.
    void LoadLocal();
    // The bytes of a local file as Load reads them (at most kMaxDocumentSize). Throws CXMLDocException
    // "Unable to open file [..]: <reason>.", "Unable to read file [..]." or the size refusal.
    static std::string ReadLocalFile(const std::string& path);
    // Parses a UTF-8 text (an encoding named in its declaration is ignored: the text is UTF-8).
    void LoadXML(const std::string& text);
    // Parses bytes as received (from a file or a server): the byte order mark, the encoding
    // declaration and, when the document declares none, `charset` (an HTTP charset, may be empty)
    // decide the encoding.
    void LoadBytes(const std::string& bytes, const std::string& charset = {});

    // Which elements a streamed load leaves out of the tree: called with the local names of an element
    // and of its ancestors, from the root element down (path.back() is the element's own), for every
    // element that is not inside one already left out. The names are those GetLocalName gives: an
    // element with a prefix bound to no namespace is named with its prefix ("x:item").
    using StreamFilter = std::function<bool(const std::vector<std::string>& path)>;
    // Loads bytes as LoadBytes does, except that every element `filter` picks is left out of the tree
    // with its content (and so is blank text beside such elements), and that the bytes are kept for
    // ReadStreamed. `hold` is kept as long as the bytes are: until DropStreamed, the next load or the
    // end of the last copy of the document. Throws as LoadBytes; a failed load keeps nothing.
    void LoadBytesStreamed(std::string bytes, const std::string& charset, StreamFilter filter,
                           std::shared_ptr<void> hold = {});
    // Whether a streamed load's bytes are kept.
    bool HasStreamed() const;
    // The size of the kept bytes; 0 without.
    size_t GetStreamedSize() const;
    // Parses the kept bytes again and calls `visit` with each element the load left out, in document
    // order, from the one after the first `skip` on, until `visit` returns false. A node is valid during
    // its call only: it sits in a tree of its own (its ancestors and the rest of the document, without
    // the other left-out elements) and is freed after the call. What `visit` throws ends the reading and
    // reaches the caller. Returns the number of calls; 0 without kept bytes.
    size_t ReadStreamed(const std::function<bool(const CXMLNode&)>& visit, size_t skip = 0) const;
    // Lets go of the kept bytes and their hold; the tree stays as it is.
    void DropStreamed();

    // Recover mode: a broken document is read as far as it can be (loads then fail only when no
    // root element can be had). Off by default.
    void SetRecover(bool recover) { m_recover = recover; }
    bool GetRecover() const { return m_recover; }

    // (A class that overrides one Save should bring the other in with `using CXMLDoc::Save;`.)
    // Saves to the own path, or to `path`, as UTF-8 with the XML declaration (version 1.0). The file
    // is written beside the target under a temporary name and renamed over it, so a failure never
    // leaves a partial file. What is written is always well-formed: a tree read in recover mode that holds what
    // a well-formed document cannot is written mended (see "writing what reads back" in XMLDoc.cpp),
    // the tree itself left as it is. Throws CXMLDocException "Tried to save an empty document." without
    // a root element, CFileException when the file cannot be written.
    virtual void Save();
    virtual void Save(const std::string& path);
    // The document serialised as UTF-8 text with the XML declaration, as Save writes it.
    std::string GetXML() const;

    bool HasRoot() const;
    CXMLNode GetRoot() const;
    // Makes a new element named `name` the root element, replacing any previous root and all of
    // its content (nodes of the old tree become invalid).
    CXMLNode SetRootElement(const std::string& name);

    // Queries on the whole document (see the file comment). Throw CXMLDocException "Empty
    // document." when the document has no root element, and for an expression that is not valid
    // XPath or selects no nodes.
    CXMLNode SelectSingleNode(const std::string& xpath, XPathNames names = XPathNames::Local) const;
    CXMLNodeList SelectNodes(const std::string& xpath, XPathNames names = XPathNames::Local) const;
    // Binds `prefix` to `uri` for the queries on this document and its nodes.
    void RegisterNamespace(const std::string& prefix, const std::string& uri);

    std::string GetPath() const { return m_path; }
    void SetPath(std::string path) { m_path = std::move(path); }
    // The document's own file (its path) is its owner's alone: Save writes it, and the temporary file
    // beside it, with the mode 0600, or an existing file's mode less the group's and others' bits. A
    // save to another path (an export) is written as any file is. Off by default.
    void SetOwnerOnly(bool ownerOnly) { m_ownerOnly = ownerOnly; }

    struct Document; // the shared libxml2 document with its query state

private:
    void ReplaceDocument(void* parsed);
    void RequireRoot() const;

    std::string m_path;
    std::shared_ptr<Document> m_document;
    bool m_recover = false;
    bool m_ownerOnly = false;
};
