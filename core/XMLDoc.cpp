#include "core/XMLDoc.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <exception>
#include <functional>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <utility>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/uri.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "core/HttpHelpers.h"
#include "platform/AsciiText.h"
#include "platform/AtomicFile.h"
#include "platform/HttpClient.h"
#include "platform/WideText.h"

namespace {

const int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA;

void InitLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

inline const xmlChar* X(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }
inline std::string S(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : std::string(); }

// Takes ownership of a string the library allocated.
std::string Take(xmlChar* text)
{
    std::string result = S(text);
    xmlFree(text);
    return result;
}

bool EqualsNoCase(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// ---- encodings ----

bool IsWindows1252Name(const std::string& name)
{
    static const char* const names[] = {"iso-8859-1", "iso8859-1", "iso_8859-1", "iso_8859-1:1987", "latin1",
                                        "latin-1", "l1", "cp819", "ibm819", "csisolatin1", "windows-1252",
                                        "cp1252", "x-cp1252"};
    for (const char* n : names)
        if (EqualsNoCase(name, n))
            return true;
    return false;
}

bool IsUtf8Name(const std::string& name) { return EqualsNoCase(name, "utf-8") || EqualsNoCase(name, "utf8"); }

bool IsUtf16Or32Name(const std::string& name)
{
    return StartsWithNoCase(name, "utf-16") || StartsWithNoCase(name, "utf16") || StartsWithNoCase(name, "utf-32") ||
           StartsWithNoCase(name, "ucs");
}

bool IsKnownEncoding(const std::string& name)
{
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(name.c_str());
    if (!handler)
        return false;
    xmlCharEncCloseFunc(handler); // frees a converter made for this call, leaves built-in ones
    return true;
}

// Windows-1252 bytes as UTF-8. The five bytes the code page leaves undefined become the C1
// controls of the same value, as ISO-8859-1 has them.
std::string Windows1252ToUtf8(const std::string& bytes)
{
    static const uint16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        unsigned code = c < 0xA0 ? high[c - 0x80] : c;
        if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// What the first bytes of a document say about its encoding.
struct EncodingSniff {
    bool bom = false;          // a UTF-8, UTF-16 or UTF-32 byte order mark
    const char* utf16 = nullptr; // "UTF-16LE"/"UTF-16BE" for UTF-16 without a byte order mark
    std::string declared;      // the encoding named by the XML declaration
};

EncodingSniff SniffEncoding(const std::string& bytes)
{
    EncodingSniff sniff;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    if ((n >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE))) ||
        (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF)) {
        sniff.bom = true;
        return sniff;
    }
    if (n >= 4 && b[0] == '<' && b[1] == 0 && b[2] != 0) {
        sniff.utf16 = "UTF-16LE";
        return sniff;
    }
    if (n >= 4 && b[0] == 0 && b[1] == '<' && b[2] == 0) {
        sniff.utf16 = "UTF-16BE";
        return sniff;
    }
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        sniff.bom = true;
        return sniff;
    }
    if (bytes.compare(0, 5, "<?xml") != 0)
        return sniff;
    std::string decl = bytes.substr(0, 1024);
    size_t close = decl.find("?>");
    if (close == std::string::npos)
        return sniff;
    decl.resize(close);
    size_t pos = decl.find("encoding");
    if (pos == std::string::npos)
        return sniff;
    pos += 8;
    auto skipSpace = [&] {
        while (pos < decl.size() && (decl[pos] == ' ' || decl[pos] == '\t' || decl[pos] == '\r' || decl[pos] == '\n'))
            ++pos;
    };
    skipSpace();
    if (pos >= decl.size() || decl[pos] != '=')
        return sniff;
    ++pos;
    skipSpace();
    if (pos >= decl.size() || (decl[pos] != '"' && decl[pos] != '\''))
        return sniff;
    char quote = decl[pos++];
    size_t end = decl.find(quote, pos);
    if (end != std::string::npos)
        sniff.declared = decl.substr(pos, end - pos);
    return sniff;
}

// ---- parsing ----

struct ParseState {
    int code = 0;            // the first error's code
    std::string reason;      // the first error's text
    bool entityDeclared = false;
    // The parser met bytes that are not UTF-8 where it read UTF-8 (no declaration, a UTF-8 one, or one
    // it did not follow) and took them on as they were: the tree may hold them as they are.
    bool rawBytes = false;
};

void RecordError(ParseState& state, const xmlError* error)
{
    if (!error || error->level < XML_ERR_ERROR)
        return;
    if (state.code != 0)
        return;
    state.code = error->code;
    std::string text = S(reinterpret_cast<const xmlChar*>(error->message));
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (error->line > 0)
        text += " (line " + std::to_string(error->line) + ")";
    state.reason = text;
}

void OnParserError(void* userData, xmlErrorPtr error)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    RecordError(*static_cast<ParseState*>(ctxt->_private), error);
}

void OnOtherError(void* userData, xmlErrorPtr error) { RecordError(*static_cast<ParseState*>(userData), error); }

void RefuseEntity(void* userData)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    static_cast<ParseState*>(ctxt->_private)->entityDeclared = true;
    xmlStopParser(ctxt);
}

void OnEntityDecl(void* userData, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*)
{
    RefuseEntity(userData);
}

void OnUnparsedEntityDecl(void* userData, const xmlChar*, const xmlChar*, const xmlChar*, const xmlChar*)
{
    RefuseEntity(userData);
}

// Sends the errors the library raises outside the parser context (encoding conversion) to `state`
// for the life of the object, on this thread.
class ErrorRedirect {
public:
    explicit ErrorRedirect(ParseState& state)
        : m_previous(xmlStructuredError), m_previousContext(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(&state, OnOtherError);
    }
    ~ErrorRedirect() { xmlSetStructuredErrorFunc(m_previousContext, m_previous); }

private:
    xmlStructuredErrorFunc m_previous;
    void* m_previousContext;
};

// ---- streamed parsing ----

// A parse that leaves the elements its filter picks out of the tree: each is handed to `visit` (when
// set) once it is complete, then unlinked and freed, so that only one of them is in memory at a time.
// Blank text directly inside an element that has had picked children is dropped, and other text there
// is added by hand: the library's own text handler grows the last text node of its parent in place by
// lengths it keeps for itself, which unlinking a child behind its back would make wrong.
struct StreamRun : ParseState {
    const CXMLDoc::StreamFilter* filter = nullptr;
    std::function<bool(xmlNodePtr)> visit; // false: stop the parse
    size_t skip = 0;                       // picked elements passed over before the first visit

    size_t picked = 0;  // picked elements completed
    size_t visited = 0; // calls of visit
    bool stopped = false;
    std::exception_ptr failure; // what the filter or visit threw

    std::vector<std::string> path;    // local names of the open elements
    xmlNodePtr open = nullptr;        // the picked element being built
    size_t openDepth = 0;
    std::vector<xmlNodePtr> parents;  // elements that have had picked children
    xmlStructuredErrorFunc outerError = nullptr; // the thread's error handler around the parse
    void* outerErrorContext = nullptr;

    // Back to the start, for a second parse of the same bytes.
    void Restart()
    {
        static_cast<ParseState&>(*this) = ParseState();
        picked = visited = 0;
        stopped = false;
        failure = nullptr;
        path.clear();
        open = nullptr;
        openDepth = 0;
        parents.clear();
    }
};

StreamRun& RunOf(xmlParserCtxtPtr ctxt) { return static_cast<StreamRun&>(*static_cast<ParseState*>(ctxt->_private)); }

void StopParse(xmlParserCtxtPtr ctxt, StreamRun& run)
{
    run.stopped = true;
    if (ctxt)
        xmlStopParser(ctxt);
}

// The picked element is complete: visit it (unless it is one to pass over), then free it.
void FinishPicked(xmlParserCtxtPtr ctxt, StreamRun& run)
{
    xmlNodePtr node = std::exchange(run.open, nullptr);
    run.openDepth = 0;
    if (run.visit && !run.stopped && run.picked++ >= run.skip) {
        bool more = false;
        // The visitor's own use of the library reports to whoever listened before the parse.
        xmlSetStructuredErrorFunc(run.outerErrorContext, run.outerError);
        try {
            ++run.visited;
            more = run.visit(node);
        } catch (...) {
            run.failure = std::current_exception();
        }
        xmlSetStructuredErrorFunc(static_cast<ParseState*>(&run), OnOtherError);
        if (!more)
            StopParse(ctxt, run);
    }
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

void OnStreamStart(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int namespaceCount,
                   const xmlChar** namespaces, int attributeCount, int defaultedCount, const xmlChar** attributes)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    StreamRun& run = RunOf(ctxt);
    xmlNodePtr parent = ctxt->node;
    xmlSAX2StartElementNs(ctx, localname, prefix, uri, namespaceCount, namespaces, attributeCount, defaultedCount,
                          attributes);
    const bool built = ctxt->node && ctxt->node != parent;
    try {
        // The name as the tree has it: an element whose prefix is bound to no namespace keeps its whole
        // name ("x:item"), as the whole tree's queries and GetLocalName see it.
        run.path.emplace_back(S(built ? ctxt->node->name : localname));
        if (run.open || !built || !(*run.filter)(run.path))
            return;
    } catch (...) {
        run.failure = std::current_exception();
        StopParse(ctxt, run);
        return;
    }
    run.open = ctxt->node;
    run.openDepth = run.path.size();
    if (parent && std::find(run.parents.begin(), run.parents.end(), parent) == run.parents.end())
        run.parents.push_back(parent);
}

void OnStreamEnd(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    StreamRun& run = RunOf(ctxt);
    xmlSAX2EndElementNs(ctx, localname, prefix, uri);
    const size_t depth = run.path.size();
    if (!run.path.empty())
        run.path.pop_back();
    if (run.open && depth == run.openDepth)
        FinishPicked(ctxt, run);
}

bool IsBlank(const xmlChar* text, int length)
{
    for (int i = 0; i < length; ++i)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n')
            return false;
    return true;
}

void OnStreamCharacters(void* ctx, const xmlChar* text, int length)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    StreamRun& run = RunOf(ctxt);
    xmlNodePtr parent = ctxt->node;
    if (!parent || std::find(run.parents.begin(), run.parents.end(), parent) == run.parents.end()) {
        xmlSAX2Characters(ctx, text, length);
        return;
    }
    if (IsBlank(text, length))
        return;
    xmlNodePtr node = xmlNewDocTextLen(ctxt->myDoc, text, length);
    if (node && xmlAddChild(parent, node) == nullptr)
        xmlFreeNode(node);
}

// ---- parsing ----

// The bytes a parse reads, handed to the parser a piece at a time: given the whole at once, the parser
// copies it first.
struct ByteReader {
    const std::string& bytes;
    size_t offset = 0;

    static int Read(void* context, char* buffer, int length)
    {
        auto* self = static_cast<ByteReader*>(context);
        const size_t n = std::min(static_cast<size_t>(length), self->bytes.size() - self->offset);
        std::memcpy(buffer, self->bytes.data() + self->offset, n);
        self->offset += n;
        return static_cast<int>(n);
    }
};

// Parses once. With `run` (which is `state`), the elements its filter picks are streamed as above.
xmlDocPtr ParseOnce(const std::string& bytes, const char* encoding, int options, ParseState& state,
                    StreamRun* run = nullptr)
{
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt)
        throw CXMLDocException("Unable to create document, Code=-1");
    ctxt->_private = &state;
    ctxt->sax->entityDecl = OnEntityDecl;
    ctxt->sax->unparsedEntityDecl = OnUnparsedEntityDecl;
    ctxt->sax->serror = OnParserError;
    if (run) {
        ctxt->sax->startElementNs = OnStreamStart;
        ctxt->sax->endElementNs = OnStreamEnd;
        ctxt->sax->characters = OnStreamCharacters;
        ctxt->sax->ignorableWhitespace = OnStreamCharacters;
        run->outerError = xmlStructuredError;
        run->outerErrorContext = xmlStructuredErrorContext;
    }
    xmlDocPtr doc;
    {
        ErrorRedirect redirect(state);
        ByteReader reader{bytes};
        doc = xmlCtxtReadIO(ctxt, ByteReader::Read, nullptr, &reader, nullptr, encoding, options);
        // A picked element left open by a recovered parse is complete as far as it goes.
        if (run && run->open && doc && !run->stopped)
            FinishPicked(nullptr, *run);
    }
    // Where it reads UTF-8, the parser takes every byte on as it is from the first one that is not
    // UTF-8 on, and marks that by reading one byte a character.
    state.rawBytes = ctxt->charset != XML_CHAR_ENCODING_UTF8;
    xmlFreeParserCtxt(ctxt);
    if (doc && (state.entityDeclared || !xmlDocGetRootElement(doc))) {
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    return doc;
}

// How a document's bytes were read: the encoding forced on the parser (empty: none), the options, and
// whether the bytes were first converted from windows-1252 (ParseDocument then hands the converted
// bytes back).
struct ParsedAs {
    std::string encoding;
    int options = 0;
    bool converted = false;
};

// Parses a document and returns it with a root element, or throws CXMLDocException. `utf8Text`:
// the bytes are UTF-8 whatever their declaration says; otherwise the encoding is found as described
// in the header, `charset` being the HTTP charset. With `run`, the elements its filter picks are
// streamed. With `as`, how the bytes were read in the end, and in `converted` the bytes the parser read
// when they were converted.
xmlDocPtr ParseDocument(const std::string& bytes, const std::string& charset, bool utf8Text, bool recover,
                        StreamRun* run = nullptr, ParsedAs* as = nullptr, std::string* converted = nullptr)
{
    InitLibrary();
    if (bytes.size() > CXMLDoc::kMaxDocumentSize)
        throw CXMLDocException("The document is larger than 64 MB.");
    int options = kParseOptions | (recover ? XML_PARSE_RECOVER : 0);

    std::string encoding;
    bool windows1252 = false;
    if (utf8Text) {
        options |= XML_PARSE_IGNORE_ENC;
    } else {
        EncodingSniff sniff = SniffEncoding(bytes);
        if (sniff.utf16) {
            encoding = sniff.utf16;
        } else if (!sniff.bom) {
            const std::string& named = sniff.declared.empty() ? charset : sniff.declared;
            if (IsWindows1252Name(named))
                windows1252 = true;
            else if (sniff.declared.empty() && !named.empty() && !IsUtf8Name(named) && !IsUtf16Or32Name(named) &&
                     IsKnownEncoding(named))
                encoding = named; // an HTTP charset; a declared encoding is the parser's to follow
        }
    }

    ParseState plain;
    ParseState& state = run ? static_cast<ParseState&>(*run) : plain;
    xmlDocPtr doc = nullptr;
    if (!windows1252) {
        doc = ParseOnce(bytes, encoding.empty() ? nullptr : encoding.c_str(), options, state, run);
        // A document read as UTF-8 that is not UTF-8, whatever it declares: read it again as
        // windows-1252 below. (In recover mode the parser would otherwise have kept the stray bytes in
        // the tree.)
        if (state.rawBytes && !state.entityDeclared && !IsValidUtf8(bytes)) {
            if (doc)
                xmlFreeDoc(doc);
            doc = nullptr;
            windows1252 = true;
        }
    }
    if (windows1252) {
        if (run)
            run->Restart();
        else
            state = ParseState();
        encoding.clear();
        options |= XML_PARSE_IGNORE_ENC;
        std::string utf8 = Windows1252ToUtf8(bytes);
        doc = ParseOnce(utf8, nullptr, options, state, run);
        if (converted)
            *converted = std::move(utf8);
    }
    if (run && run->failure && !state.entityDeclared) {
        if (doc)
            xmlFreeDoc(doc);
        std::rethrow_exception(run->failure);
    }
    if (state.entityDeclared)
        throw CXMLDocException("The document declares an entity; documents with entity declarations are refused.");
    if (!doc)
        throw CXMLDocException(state.reason.empty() ? std::string("Document is empty.") : state.reason);
    if (as)
        *as = ParsedAs{encoding, options, windows1252};
    return doc;
}

xmlDocPtr NewEmptyDocument()
{
    InitLibrary();
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    if (!doc)
        throw CXMLDocException("Unable to create document, Code=-1");
    return doc;
}

// ---- queries ----

bool IsNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || std::isdigit(c) || c == '.' || c == '-'; }

// Rewrites every unprefixed element name test of an XPath 1.0 expression as a test of the local
// name: "item" becomes "*[local-name()='item']". Attribute and namespace name tests, prefixed names,
// function names, node types, axis names, operators, literals, numbers and variables are kept. The
// token rules are those of the XPath 1.0 lexical structure.
std::string ToLocalNameXPath(const std::string& xpath)
{
    enum class Prev { None, OperatorLike, Other };
    std::string out;
    out.reserve(xpath.size() * 2);
    Prev prev = Prev::None;
    bool keepNextName = false; // after "@", "attribute::" or "namespace::"
    size_t i = 0, n = xpath.size();
    auto peekNonSpace = [&](size_t from) {
        while (from < n && std::isspace(static_cast<unsigned char>(xpath[from])))
            ++from;
        return from;
    };
    while (i < n) {
        unsigned char c = xpath[i];
        bool operatorContext = prev != Prev::Other; // "*" is a name test and a name is not an operator
        if (std::isspace(c)) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            size_t end = xpath.find(static_cast<char>(c), i + 1);
            end = end == std::string::npos ? n : end + 1;
            out.append(xpath, i, end - i);
            i = end;
            prev = Prev::Other;
            continue;
        }
        if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(xpath[i + 1])))) {
            size_t start = i;
            while (i < n && (std::isdigit(static_cast<unsigned char>(xpath[i])) || xpath[i] == '.'))
                ++i;
            out.append(xpath, start, i - start);
            prev = Prev::Other;
            continue;
        }
        if (c == '$') {
            size_t start = i++;
            while (i < n && (IsNameChar(xpath[i]) || xpath[i] == ':'))
                ++i;
            out.append(xpath, start, i - start);
            prev = Prev::Other;
            continue;
        }
        if (c == '*') {
            out += '*';
            ++i;
            if (operatorContext) {
                keepNextName = false;
                prev = Prev::Other; // a name test
            } else {
                prev = Prev::OperatorLike; // multiplication
            }
            continue;
        }
        if (IsNameStart(c)) {
            size_t start = i;
            while (i < n && IsNameChar(xpath[i]))
                ++i;
            bool prefixed = false;
            if (i + 1 < n && xpath[i] == ':' && xpath[i + 1] != ':') {
                prefixed = true;
                ++i;
                if (i < n && xpath[i] == '*')
                    ++i;
                else
                    while (i < n && IsNameChar(xpath[i]))
                        ++i;
            }
            std::string name = xpath.substr(start, i - start);
            size_t next = peekNonSpace(i);
            if (!operatorContext && (name == "and" || name == "or" || name == "mod" || name == "div")) {
                out += name;
                prev = Prev::OperatorLike;
            } else if (next < n && xpath[next] == '(') {
                out += name; // a function name or a node type
                prev = Prev::Other;
            } else if (next + 1 < n && xpath[next] == ':' && xpath[next + 1] == ':') {
                out += name; // an axis name
                keepNextName = name == "attribute" || name == "namespace";
                prev = Prev::Other;
            } else {
                if (prefixed || keepNextName)
                    out += name;
                else
                    out += "*[local-name()='" + name + "']";
                keepNextName = false;
                prev = Prev::Other;
            }
            continue;
        }
        // Punctuation and operators.
        if (c == '@') {
            keepNextName = true;
            out += '@';
            ++i;
            prev = Prev::OperatorLike;
        } else if (c == ':' && i + 1 < n && xpath[i + 1] == ':') {
            out += "::";
            i += 2;
            prev = Prev::OperatorLike;
        } else if (c == '.' ) {
            bool twoDots = i + 1 < n && xpath[i + 1] == '.';
            out += twoDots ? ".." : ".";
            i += twoDots ? 2 : 1;
            prev = Prev::Other;
        } else if (c == ')' || c == ']') {
            out += static_cast<char>(c);
            ++i;
            prev = Prev::Other;
        } else {
            // ( [ , / // | + - = != < <= > >= : all leave an operator context behind them.
            out += static_cast<char>(c);
            ++i;
            prev = Prev::OperatorLike;
        }
    }
    return out;
}

} // namespace

// ---- the shared document ----

namespace {

// The bytes a streamed load keeps for reading its left-out elements, and how they are parsed again.
struct StreamSource {
    std::string bytes; // as the parser read them (converted, when they were read as windows-1252)
    ParsedAs as;
    CXMLDoc::StreamFilter filter;
    std::shared_ptr<void> hold;
};

} // namespace

struct CXMLDoc::Document {
    xmlDocPtr doc = nullptr;
    xmlXPathContextPtr xpath = nullptr;
    std::vector<std::pair<std::string, std::string>> namespaces;
    std::string xpathError;
    std::unique_ptr<StreamSource> streamed;

    explicit Document(xmlDocPtr d) { Set(d); }
    ~Document() { Clear(); }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    void Set(xmlDocPtr d)
    {
        Clear();
        streamed.reset();
        doc = d;
        doc->_private = this;
    }
    // Lets go of the document without freeing it (a tree that belongs to a parser).
    void Detach()
    {
        if (xpath)
            xmlXPathFreeContext(xpath);
        xpath = nullptr;
        doc = nullptr;
    }
    void Clear()
    {
        if (xpath)
            xmlXPathFreeContext(xpath);
        xpath = nullptr;
        if (doc)
            xmlFreeDoc(doc);
        doc = nullptr;
    }

    static void OnXPathError(void* userData, xmlErrorPtr error)
    {
        auto* self = static_cast<Document*>(userData);
        if (self->xpathError.empty() && error && error->message) {
            self->xpathError = error->message;
            while (!self->xpathError.empty() && self->xpathError.back() == '\n')
                self->xpathError.pop_back();
        }
    }

    xmlXPathContextPtr Context()
    {
        if (!xpath) {
            xpath = xmlXPathNewContext(doc);
            if (!xpath)
                throw CXMLDocException("Unable to create an XPath context.");
            xpath->error = OnXPathError;
            xpath->userData = this;
            for (const auto& [prefix, uri] : namespaces)
                xmlXPathRegisterNs(xpath, X(prefix), X(uri));
        }
        return xpath;
    }

    // Runs `expression` with `node` as context node; the result is a node set (possibly empty).
    xmlXPathObjectPtr Evaluate(xmlNodePtr node, const std::string& expression, XPathNames names)
    {
        xmlXPathContextPtr context = Context();
        std::string text = names == XPathNames::Local ? ToLocalNameXPath(expression) : expression;
        context->node = node;
        xpathError.clear();
        xmlXPathObjectPtr result = xmlXPathEvalExpression(X(text), context);
        context->node = nullptr;
        if (!result)
            throw CXMLDocException("Invalid XPath expression [" + expression + "]" +
                                   (xpathError.empty() ? std::string(".") : ": " + xpathError + "."));
        if (result->type != XPATH_NODESET) {
            xmlXPathFreeObject(result);
            throw CXMLDocException("The XPath expression [" + expression + "] does not select nodes.");
        }
        return result;
    }

    static Document* Of(xmlNodePtr node)
    {
        return node && node->doc ? static_cast<Document*>(node->doc->_private) : nullptr;
    }
};

namespace {

[[noreturn]] void ThrowMissingNode() { throw CXMLDocException("Missing XML node."); }

bool CanHaveChildren(xmlNodePtr node)
{
    return node && (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE);
}

// The attribute of `element` named `name` as written ("local" in no namespace, or "prefix:local").
xmlAttrPtr FindAttribute(xmlNodePtr element, const std::string& name)
{
    if (!element || element->type != XML_ELEMENT_NODE)
        return nullptr;
    size_t colon = name.find(':');
    for (xmlAttrPtr attr = element->properties; attr; attr = attr->next) {
        if (colon == std::string::npos) {
            if (!attr->ns && name == S(attr->name))
                return attr;
        } else if (attr->ns && attr->ns->prefix && name.compare(0, colon, S(attr->ns->prefix)) == 0 &&
                   name.compare(colon + 1, std::string::npos, S(attr->name)) == 0) {
            return attr;
        }
    }
    return nullptr;
}

std::string QualifiedName(const xmlChar* name, xmlNsPtr ns)
{
    if (ns && ns->prefix)
        return S(ns->prefix) + ":" + S(name);
    return S(name);
}

// ---- writing what reads back ------------------------------------------------------------------
// A tree read in recover mode may hold what no well-formed document holds, and the writer writes it
// as it stands, so that the file would not read back (or only in part): an attribute named twice on
// one element (the first is the one read), a processing instruction named "xml" (a declaration in the
// middle of a document), a comment holding "--" or ending in '-', and a namespace name holding '<'
// (which the writer leaves unescaped). Before writing, such a tree is copied and mended: the later
// attributes and the processing instruction go, the comment's dashes are parted by a space, and the
// namespace name's '<' (with tab and line ends, which a reader turns into spaces) is written as the
// URI escape %3C (%09, %0A, %0D) that a namespace name, being a URI, may hold.
// The declaration's version is written as the writer writes: the writer writes XML 1.0 and the parser
// reads every document by its rules, so a tree read from a declaration of another version ("2.0",
// which the parser reads only in recover mode, or "1.1") is written as version 1.0.
// The document type declaration is written from the declarations the parser kept, and that text may
// not read back: a declaration read in recover mode may be incomplete (an attribute's default without
// its value, no name at all), a comment or processing instruction in it is kept as read, an attribute's
// default is written without the escapes it was read with ("&lt;" as '<'), and a parameter-entity
// reference ("%p;", which names no entity: a document that declares one is refused) is not kept, though
// it let the parser take references to undeclared entities. So the document type declaration is
// written whole only where its text reads back; else with its name and external identifiers alone, or
// not at all where those do not read back either. A reference to an undeclared entity (which gives no
// text) is left out where the declaration written does not let it read back.

bool IsXmlTarget(const xmlChar* name)
{
    return name && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' && (name[2] | 0x20) == 'l' && name[3] == 0;
}

bool SameAttribute(xmlAttrPtr a, xmlAttrPtr b)
{
    if ((a->ns == nullptr) != (b->ns == nullptr))
        return false;
    if (a->ns && !xmlStrEqual(a->ns->href, b->ns->href))
        return false;
    return xmlStrEqual(a->name, b->name);
}

std::string MendedComment(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '-' && !out.empty() && out.back() == '-')
            out += ' ';
        out += c;
    }
    if (!out.empty() && out.back() == '-')
        out += ' ';
    return out;
}

std::string MendedNamespaceName(const std::string& href)
{
    std::string out;
    for (char c : href) {
        switch (c) {
        case '<': out += "%3C"; break;
        case '\t': out += "%09"; break;
        case '\n': out += "%0A"; break;
        case '\r': out += "%0D"; break;
        default: out += c;
        }
    }
    return out;
}

// The text the writer writes of the document type declaration.
std::string DtdText(xmlDtdPtr dtd)
{
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer)
        throw CXMLDocException("Unable to serialise the document.");
    xmlNodeDump(buffer, dtd->doc, reinterpret_cast<xmlNodePtr>(dtd), 0, 0);
    std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    return text;
}

// Whether a document written with the declaration of `doc`, the document type declaration `dtdText`
// and a root element (holding a reference to an undeclared entity with `reference`) reads back whole.
bool PrologReadsBack(xmlDocPtr doc, const std::string& dtdText, bool reference)
{
    const std::string text = std::string("<?xml version=\"1.0\"") + (doc->standalone == 1 ? " standalone=\"yes\"" : "") +
                             "?>" + dtdText + (reference ? "<x>&x;</x>" : "<x/>");
    ParseState state;
    xmlDocPtr read = ParseOnce(text, nullptr, kParseOptions, state);
    if (!read)
        return false;
    xmlFreeDoc(read);
    return true;
}

// Replaces the document type declaration by one of its name and external identifiers alone, in its
// place among the document's children.
void KeepBareDtd(xmlDocPtr doc, xmlDtdPtr dtd)
{
    xmlDtdPtr bare = xmlNewDtd(nullptr, dtd->name, dtd->ExternalID, dtd->SystemID);
    if (!bare)
        throw CXMLDocException("Unable to serialise the document.");
    xmlNodePtr old = reinterpret_cast<xmlNodePtr>(dtd);
    xmlNodePtr node = reinterpret_cast<xmlNodePtr>(bare);
    node->doc = doc;
    node->parent = reinterpret_cast<xmlNodePtr>(doc);
    node->prev = old->prev;
    node->next = old->next;
    (old->prev ? old->prev->next : doc->children) = node;
    (old->next ? old->next->prev : doc->last) = node;
    old->prev = old->next = old->parent = nullptr;
    doc->intSubset = bare;
    xmlFreeDtd(dtd);
}

// Whether the tree holds anything the writer would not write back as it reads; with `mend`, mends it.
bool MendForWriting(xmlDocPtr doc, bool mend)
{
    bool found = false;
    if (!xmlStrEqual(doc->version, BAD_CAST "1.0")) {
        found = true;
        if (!mend)
            return true;
        xmlFree(const_cast<xmlChar*>(doc->version));
        doc->version = xmlStrdup(BAD_CAST "1.0");
    }
    std::string dtdText;
    if (xmlDtdPtr dtd = xmlGetIntSubset(doc)) {
        dtdText = DtdText(dtd);
        if (!PrologReadsBack(doc, dtdText, false)) {
            found = true;
            if (!mend)
                return true;
            KeepBareDtd(doc, dtd);
            dtd = xmlGetIntSubset(doc);
            dtdText = DtdText(dtd);
            if (!PrologReadsBack(doc, dtdText, false)) {
                xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(dtd));
                xmlFreeDtd(dtd);
                dtdText.clear();
            }
        }
    }
    // Whether a reference to an undeclared entity reads back: asked at the first one met.
    std::optional<bool> referencesReadBack;
    auto referenceReadsBack = [&] {
        if (!referencesReadBack)
            referencesReadBack = PrologReadsBack(doc, dtdText, true);
        return *referencesReadBack;
    };
    xmlNodePtr node = doc->children;
    while (node) {
        xmlNodePtr visited = node;
        // The next node in document order, found before the visited one may go.
        if (node->type == XML_ELEMENT_NODE && node->children) {
            node = node->children;
        } else {
            while (node && !node->next && node->parent && node->parent != reinterpret_cast<xmlNodePtr>(doc))
                node = node->parent;
            node = node ? node->next : nullptr;
        }

        if (visited->type == XML_ENTITY_REF_NODE && !referenceReadsBack()) {
            found = true;
            if (mend) {
                xmlUnlinkNode(visited);
                xmlFreeNode(visited);
            }
        } else if (visited->type == XML_PI_NODE && IsXmlTarget(visited->name)) {
            found = true;
            if (mend) {
                xmlUnlinkNode(visited);
                xmlFreeNode(visited);
            }
        } else if (visited->type == XML_COMMENT_NODE && visited->content) {
            const std::string text = S(visited->content);
            const std::string mended = MendedComment(text);
            if (mended != text) {
                found = true;
                if (mend)
                    xmlNodeSetContent(visited, X(mended));
            }
        } else if (visited->type == XML_ELEMENT_NODE) {
            for (xmlNsPtr ns = visited->nsDef; ns; ns = ns->next) {
                if (!ns->href)
                    continue;
                const std::string href = S(ns->href);
                const std::string mended = MendedNamespaceName(href);
                if (mended != href) {
                    found = true;
                    if (mend) {
                        xmlFree(const_cast<xmlChar*>(ns->href));
                        ns->href = xmlStrdup(X(mended));
                    }
                }
            }
            for (xmlAttrPtr attr = visited->properties; attr;) {
                xmlAttrPtr next = attr->next;
                for (xmlAttrPtr earlier = visited->properties; earlier != attr; earlier = earlier->next) {
                    if (SameAttribute(earlier, attr)) {
                        found = true;
                        if (mend)
                            xmlRemoveProp(attr);
                        break;
                    }
                }
                attr = next;
            }
        }
        if (found && !mend)
            return true;
    }
    return found;
}

// Points every part of an element declaration's content model at the part that holds it. The copy
// libxml2 makes of a model (xmlCopyDocElementContent) points the first part of each later member of a
// sequence or choice at the model's top, so that freeing the copy left that part and all below it in
// memory ("(a,(b|c)+)").
void MendContentParents(xmlElementContentPtr content)
{
    for (xmlElementContentPtr part : {content->c1, content->c2}) {
        if (part) {
            part->parent = content;
            MendContentParents(part);
        }
    }
}

// A copy of the document, to be mended.
xmlDocPtr CopyForMending(xmlDocPtr doc)
{
    xmlDocPtr copy = xmlCopyDoc(doc, 1);
    if (!copy)
        throw CXMLDocException("Unable to serialise the document.");
    if (copy->intSubset)
        for (xmlNodePtr node = copy->intSubset->children; node; node = node->next)
            if (node->type == XML_ELEMENT_DECL && reinterpret_cast<xmlElementPtr>(node)->content)
                MendContentParents(reinterpret_cast<xmlElementPtr>(node)->content);
    return copy;
}

std::string Serialise(xmlDocPtr doc)
{
    // A tree to mend is copied: the document itself stays as it was read.
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> mended(nullptr, xmlFreeDoc);
    if (MendForWriting(doc, false)) {
        mended.reset(CopyForMending(doc));
        MendForWriting(mended.get(), true);
        doc = mended.get();
    }
    xmlChar* memory = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc, &memory, &size, "UTF-8");
    if (!memory)
        throw CXMLDocException("Unable to serialise the document.");
    std::string text(reinterpret_cast<const char*>(memory), static_cast<size_t>(size));
    xmlFree(memory);
    return text;
}

// Writes `bytes` as the file `path`, completely or not at all; an existing file keeps its permissions,
// less the group's and others' for a file that is its owner's alone.
void WriteWholeFile(const std::string& path, const std::string& bytes, bool ownerOnly)
{
    struct stat existing;
    mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
    if (ownerOnly)
        mode &= 0600;
    if (!CAtomicFile::Write(path, bytes, mode)) {
        int error = errno;
        throw CFileException(error, "Unable to save file [" + path + "]: " + std::strerror(error) + ".");
    }
}

std::string ReadLocalFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw CXMLDocException("Unable to open file [" + path + "]: " + std::strerror(errno) + ".");
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0)
        throw CXMLDocException("Unable to read file [" + path + "].");
    if (static_cast<uint64_t>(size) > CXMLDoc::kMaxDocumentSize)
        throw CXMLDocException("The document is larger than 64 MB.");
    std::string bytes(static_cast<size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size))
        throw CXMLDocException("Unable to read file [" + path + "].");
    return bytes;
}

bool HasScheme(const std::string& location) { return location.find("://") != std::string::npos; }

} // namespace

std::string CharsetOf(const std::string& rawHeaders)
{
    std::string value = GetHeaderValue(rawHeaders, "Content-Type:");
    std::string lower = value;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t pos = lower.find("charset=");
    if (pos == std::string::npos)
        return {};
    pos += 8;
    size_t end = value.find_first_of("; \t", pos);
    std::string charset = value.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (charset.size() >= 2 && (charset.front() == '"' || charset.front() == '\''))
        charset = charset.substr(1, charset.size() - 2);
    return charset;
}

// ---- CXMLNode ----

CXMLNode::CXMLNode(_xmlNode* node) : m_node(node) {}

CXMLNode::ChildIterator& CXMLNode::ChildIterator::operator++()
{
    m_node = m_node ? m_node->next : nullptr;
    return *this;
}

bool CXMLNode::IsElement() const { return m_node && m_node->type == XML_ELEMENT_NODE; }
bool CXMLNode::IsText() const
{
    return m_node && (m_node->type == XML_TEXT_NODE || m_node->type == XML_CDATA_SECTION_NODE);
}
bool CXMLNode::IsAttribute() const { return m_node && m_node->type == XML_ATTRIBUTE_NODE; }

std::string CXMLNode::GetName() const
{
    if (!IsElement() && !IsAttribute())
        return {};
    return QualifiedName(m_node->name, m_node->ns);
}

std::string CXMLNode::GetLocalName() const
{
    return IsElement() || IsAttribute() ? S(m_node->name) : std::string();
}

std::string CXMLNode::GetNamespaceURI() const
{
    return (IsElement() || IsAttribute()) && m_node->ns ? S(m_node->ns->href) : std::string();
}

std::string CXMLNode::GetText() const
{
    if (!m_node)
        return {};
    if (IsText())
        return S(m_node->content);
    return Take(xmlNodeGetContent(m_node));
}

void CXMLNode::SetText(const std::string& text)
{
    if (!m_node)
        ThrowMissingNode();
    if (IsText()) {
        xmlNodeSetContentLen(m_node, X(text), static_cast<int>(text.size()));
        return;
    }
    if (IsAttribute()) {
        xmlSetNsProp(m_node->parent, m_node->ns, m_node->name, X(text));
        return;
    }
    if (!IsElement())
        ThrowMissingNode();
    for (xmlNodePtr child = m_node->children; child;) {
        xmlNodePtr next = child->next;
        xmlUnlinkNode(child);
        xmlFreeNode(child);
        child = next;
    }
    if (!text.empty())
        xmlAddChild(m_node, xmlNewDocTextLen(m_node->doc, X(text), static_cast<int>(text.size())));
}

bool CXMLNode::HasAttribute(const std::string& name) const { return FindAttribute(m_node, name) != nullptr; }

std::string CXMLNode::GetAttribute(const std::string& name) const
{
    xmlAttrPtr attr = FindAttribute(m_node, name);
    return attr ? Take(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr))) : std::string();
}

std::vector<CXMLAttribute> CXMLNode::GetAttributes() const
{
    std::vector<CXMLAttribute> result;
    if (!IsElement())
        return result;
    for (xmlAttrPtr attr = m_node->properties; attr; attr = attr->next)
        result.push_back({QualifiedName(attr->name, attr->ns), S(attr->name), attr->ns ? S(attr->ns->href) : "",
                          Take(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr)))});
    return result;
}

void CXMLNode::SetAttribute(const std::string& name, const std::string& value)
{
    if (!IsElement())
        ThrowMissingNode();
    if (xmlAttrPtr attr = FindAttribute(m_node, name)) {
        xmlSetNsProp(m_node, attr->ns, attr->name, X(value));
        return;
    }
    xmlSetProp(m_node, X(name), X(value));
}

void CXMLNode::RemoveAttribute(const std::string& name)
{
    if (xmlAttrPtr attr = FindAttribute(m_node, name))
        xmlRemoveProp(attr);
}

CXMLNode CXMLNode::GetParent() const { return CXMLNode(m_node ? m_node->parent : nullptr); }
CXMLNode CXMLNode::GetFirstChild() const { return CXMLNode(m_node ? m_node->children : nullptr); }
CXMLNode CXMLNode::GetLastChild() const { return CXMLNode(m_node ? m_node->last : nullptr); }
CXMLNode CXMLNode::GetNextSibling() const { return CXMLNode(m_node ? m_node->next : nullptr); }
CXMLNode CXMLNode::GetPreviousSibling() const { return CXMLNode(m_node ? m_node->prev : nullptr); }

CXMLNode::ChildRange CXMLNode::GetChildren() const { return ChildRange{m_node ? m_node->children : nullptr}; }

std::vector<CXMLNode> CXMLNode::GetChildElements() const
{
    std::vector<CXMLNode> result;
    for (CXMLNode child : GetChildren())
        if (child.IsElement())
            result.push_back(child);
    return result;
}

CXMLNode CXMLNode::AppendElement(const std::string& name)
{
    if (!CanHaveChildren(m_node))
        ThrowMissingNode();
    xmlNodePtr element = xmlNewDocNode(m_node->doc, nullptr, X(name), nullptr);
    if (!element)
        throw CXMLDocException("Unable to create element [" + name + "].");
    return CXMLNode(xmlAddChild(m_node, element));
}

CXMLNode CXMLNode::AppendText(const std::string& text)
{
    if (!CanHaveChildren(m_node) || m_node->type == XML_DOCUMENT_NODE)
        ThrowMissingNode();
    xmlNodePtr node = xmlNewDocTextLen(m_node->doc, X(text), static_cast<int>(text.size()));
    // xmlAddChild merges a text node into a text node before it and then returns that one.
    return CXMLNode(xmlAddChild(m_node, node));
}

CXMLNode CXMLNode::AppendCData(const std::string& text)
{
    if (!CanHaveChildren(m_node) || m_node->type == XML_DOCUMENT_NODE)
        ThrowMissingNode();
    xmlNodePtr last = nullptr;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find("]]>", start);
        const size_t stop = end == std::string::npos ? text.size() : end + 2; // "]]" stays in this section
        xmlNodePtr section = xmlNewCDataBlock(m_node->doc, X(text.substr(start, stop - start)),
                                              static_cast<int>(stop - start));
        last = xmlAddChild(m_node, section);
        if (end == std::string::npos)
            break;
        start = stop;
    }
    return CXMLNode(last);
}

CXMLNode CXMLNode::AppendCopy(const CXMLNode& source)
{
    if (!CanHaveChildren(m_node) || !source.m_node)
        ThrowMissingNode();
    xmlNodePtr copy = xmlDocCopyNode(source.m_node, m_node->doc, 1);
    if (!copy)
        throw CXMLDocException("Unable to copy the node.");
    return CXMLNode(xmlAddChild(m_node, copy));
}

void CXMLNode::Remove()
{
    if (!m_node)
        return;
    if (IsAttribute()) {
        xmlRemoveProp(reinterpret_cast<xmlAttrPtr>(m_node));
    } else if (m_node->type == XML_DOCUMENT_NODE || m_node->type == XML_NAMESPACE_DECL) {
        throw CXMLDocException("This node cannot be removed.");
    } else {
        xmlUnlinkNode(m_node);
        xmlFreeNode(m_node);
    }
    m_node = nullptr;
}

CXMLNode CXMLNode::SelectSingleNode(const std::string& xpath, XPathNames names) const
{
    CXMLNodeList list = SelectNodes(xpath, names);
    return list.empty() ? CXMLNode() : list[0];
}

CXMLNodeList CXMLNode::SelectNodes(const std::string& xpath, XPathNames names) const
{
    CXMLDoc::Document* document = CXMLDoc::Document::Of(m_node);
    if (!document)
        return CXMLNodeList();
    return CXMLNodeList(document->Evaluate(m_node, xpath, names));
}

std::string CXMLNode::GetXML() const
{
    if (!m_node)
        return {};
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL);
    std::string text;
    if (save) {
        xmlSaveTree(save, m_node);
        xmlSaveClose(save);
        text.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    }
    xmlBufferFree(buffer);
    return text;
}

// ---- CXMLNodeList ----

CXMLNodeList::CXMLNodeList(_xmlXPathObject* result) : m_result(result) {}

CXMLNodeList::~CXMLNodeList()
{
    if (m_result)
        xmlXPathFreeObject(m_result);
}

CXMLNodeList::CXMLNodeList(CXMLNodeList&& other) noexcept : m_result(std::exchange(other.m_result, nullptr)) {}

CXMLNodeList& CXMLNodeList::operator=(CXMLNodeList&& other) noexcept
{
    if (this != &other) {
        if (m_result)
            xmlXPathFreeObject(m_result);
        m_result = std::exchange(other.m_result, nullptr);
    }
    return *this;
}

size_t CXMLNodeList::GetLength() const
{
    return m_result && m_result->nodesetval ? static_cast<size_t>(m_result->nodesetval->nodeNr) : 0;
}

CXMLNode CXMLNodeList::operator[](size_t index) const
{
    if (index >= GetLength())
        return CXMLNode();
    xmlNodePtr node = m_result->nodesetval->nodeTab[index];
    // Namespace nodes are not nodes of the tree (their layout differs); they are never handed out.
    return CXMLNode(node && node->type != XML_NAMESPACE_DECL ? node : nullptr);
}

// ---- CXMLDoc ----

CXMLDoc::CXMLDoc() : m_document(std::make_shared<Document>(NewEmptyDocument())) {}

CXMLDoc::CXMLDoc(std::string path) : m_path(std::move(path)), m_document(std::make_shared<Document>(NewEmptyDocument()))
{
}

CXMLDoc::CXMLDoc(const CXMLDoc& other, std::string path)
    : m_path(std::move(path)), m_document(other.m_document), m_recover(other.m_recover), m_ownerOnly(other.m_ownerOnly)
{
}

CXMLDoc::~CXMLDoc() = default;

void CXMLDoc::ReplaceDocument(void* parsed) { m_document->Set(static_cast<xmlDocPtr>(parsed)); }

void CXMLDoc::Load() { Load(std::string(), std::string()); }

void CXMLDoc::Load(const std::string& user, const std::string& password)
{
    if (!HasScheme(m_path)) {
        if (m_path.empty())
            throw CXMLDocException("Invalid URL [].");
        LoadLocal();
        return;
    }
    UrlParts parts;
    if (!ParseUrl(m_path, parts) || (parts.scheme != "file" && parts.host.empty()))
        throw CXMLDocException("Invalid URL [" + StripUrlUserInfo(m_path) + "].");
    if (parts.scheme == "file") {
        char* unescaped = xmlURIUnescapeString(parts.object.c_str(), 0, nullptr);
        std::string local = unescaped ? unescaped : "";
        xmlFree(unescaped);
        LoadBytes(ReadLocalFile(local));
        return;
    }
    if (parts.scheme != "http" && parts.scheme != "https")
        throw CXMLDocException("Invalid URL [" + StripUrlUserInfo(m_path) + "].");

    std::string headers, body;
    bool tooLarge = false;
    HttpBodySink sink = [&](const char* data, size_t size) {
        if (body.size() + size > kMaxDocumentSize) {
            tooLarge = true;
            return false;
        }
        body.append(data, size);
        return true;
    };
    try {
        HTTPGet(m_path, headers, sink, user.empty() ? nullptr : user.c_str(),
                user.empty() ? nullptr : password.c_str());
    } catch (const CException&) {
        if (tooLarge)
            throw CXMLDocException("The document is larger than 64 MB.");
        throw;
    }
    if (body.empty())
        return;
    LoadBytes(body, CharsetOf(headers));
}

void CXMLDoc::LoadLocal() { LoadBytes(ReadLocalFile(m_path)); }

std::string CXMLDoc::ReadLocalFile(const std::string& path) { return ::ReadLocalFile(path); }

void CXMLDoc::LoadXML(const std::string& text)
{
    xmlDocPtr doc;
    try {
        doc = ParseDocument(text, std::string(), true, m_recover);
    } catch (const CXMLDocException&) {
        ReplaceDocument(NewEmptyDocument());
        throw;
    }
    ReplaceDocument(doc);
}

void CXMLDoc::LoadBytes(const std::string& bytes, const std::string& charset)
{
    xmlDocPtr doc;
    try {
        doc = ParseDocument(bytes, charset, false, m_recover);
    } catch (const CXMLDocException&) {
        ReplaceDocument(NewEmptyDocument());
        throw;
    }
    ReplaceDocument(doc);
}

void CXMLDoc::LoadBytesStreamed(std::string bytes, const std::string& charset, StreamFilter filter,
                                std::shared_ptr<void> hold)
{
    auto source = std::make_unique<StreamSource>();
    source->filter = std::move(filter);
    StreamRun run;
    run.filter = &source->filter;
    std::string converted;
    xmlDocPtr doc;
    try {
        doc = ParseDocument(bytes, charset, false, m_recover, &run, &source->as, &converted);
    } catch (const CXMLDocException&) {
        ReplaceDocument(NewEmptyDocument());
        throw;
    }
    ReplaceDocument(doc);
    source->bytes = source->as.converted ? std::move(converted) : std::move(bytes);
    source->hold = std::move(hold);
    m_document->streamed = std::move(source);
}

bool CXMLDoc::HasStreamed() const { return m_document->streamed != nullptr; }

size_t CXMLDoc::GetStreamedSize() const { return m_document->streamed ? m_document->streamed->bytes.size() : 0; }

size_t CXMLDoc::ReadStreamed(const std::function<bool(const CXMLNode&)>& visit, size_t skip) const
{
    const StreamSource* source = m_document->streamed.get();
    if (!source)
        return 0;
    StreamRun run;
    run.filter = &source->filter;
    run.skip = skip;
    // The parser's tree answers queries as the document's own does.
    std::unique_ptr<Document> view;
    run.visit = [&](xmlNodePtr node) {
        if (!view && node->doc && !node->doc->_private) {
            view = std::make_unique<Document>(node->doc);
            view->namespaces = m_document->namespaces;
        }
        return visit(CXMLNode(node));
    };
    const std::string& encoding = source->as.encoding;
    xmlDocPtr doc = ParseOnce(source->bytes, encoding.empty() ? nullptr : encoding.c_str(), source->as.options, run, &run);
    if (view)
        view->Detach();
    const bool parsed = doc != nullptr;
    if (doc)
        xmlFreeDoc(doc);
    if (run.failure)
        std::rethrow_exception(run.failure);
    // (The bytes parsed before; only a lack of memory can fail them now.)
    if (!parsed && !run.stopped)
        throw CXMLDocException(run.reason.empty() ? std::string("Document is empty.") : run.reason);
    return run.visited;
}

void CXMLDoc::DropStreamed() { m_document->streamed.reset(); }

void CXMLDoc::Save() { Save(m_path); }

void CXMLDoc::Save(const std::string& path)
{
    if (!HasRoot())
        throw CXMLDocException("Tried to save an empty document.");
    if (path.empty() || HasScheme(path))
        throw CXMLDocException("Unable to save the document to [" + StripUrlUserInfo(path) + "].");
    WriteWholeFile(path, Serialise(m_document->doc), m_ownerOnly && path == m_path);
}

std::string CXMLDoc::GetXML() const { return Serialise(m_document->doc); }

bool CXMLDoc::HasRoot() const { return xmlDocGetRootElement(m_document->doc) != nullptr; }

CXMLNode CXMLDoc::GetRoot() const { return CXMLNode(xmlDocGetRootElement(m_document->doc)); }

CXMLNode CXMLDoc::SetRootElement(const std::string& name)
{
    xmlNodePtr root = xmlNewDocNode(m_document->doc, nullptr, X(name), nullptr);
    if (!root)
        throw CXMLDocException("Unable to create element [" + name + "].");
    if (xmlNodePtr old = xmlDocSetRootElement(m_document->doc, root))
        xmlFreeNode(old);
    return CXMLNode(root);
}

void CXMLDoc::RequireRoot() const
{
    if (!HasRoot())
        throw CXMLDocException("Empty document.");
}

CXMLNode CXMLDoc::SelectSingleNode(const std::string& xpath, XPathNames names) const
{
    CXMLNodeList list = SelectNodes(xpath, names);
    return list.empty() ? CXMLNode() : list[0];
}

CXMLNodeList CXMLDoc::SelectNodes(const std::string& xpath, XPathNames names) const
{
    RequireRoot();
    return CXMLNodeList(m_document->Evaluate(reinterpret_cast<xmlNodePtr>(m_document->doc), xpath, names));
}

void CXMLDoc::RegisterNamespace(const std::string& prefix, const std::string& uri)
{
    m_document->namespaces.emplace_back(prefix, uri);
    if (m_document->xpath)
        xmlXPathRegisterNs(m_document->xpath, X(prefix), X(uri));
}
