#include "core/HTMLDoc.h"

#include "platform/AsciiText.h"
#include "platform/HttpClient.h"

#include <climits>
#include <initializer_list>
#include <mutex>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

namespace {

std::string Attribute(xmlNode* node, const char* name)
{
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value)
        return {};
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// Calls `visit` for every element in document order until it returns false.
template <class F>
void WalkElements(xmlNode* node, F&& visit)
{
    // Iterative walk in document order: a hostile page may nest deeply.
    while (node) {
        if (node->type == XML_ELEMENT_NODE && node->name && !visit(node))
            return;
        if (node->children && node->type == XML_ELEMENT_NODE) {
            node = node->children;
            continue;
        }
        while (node && !node->next)
            node = node->parent && node->parent->type == XML_ELEMENT_NODE ? node->parent : nullptr;
        if (node)
            node = node->next;
    }
}

} // namespace

struct CHTMLDoc::Impl {
    htmlDocPtr doc = nullptr;
    ~Impl() { Clear(); }
    void Clear()
    {
        if (doc)
            xmlFreeDoc(doc);
        doc = nullptr;
    }
};

CHTMLDoc::CHTMLDoc() : m_impl(std::make_unique<Impl>())
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

CHTMLDoc::~CHTMLDoc() = default;

void CHTMLDoc::Write(const std::string& html)
{
    m_impl->Clear();
    if (html.size() > static_cast<size_t>(INT_MAX))
        return;
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                        HTML_PARSE_NOBLANKS;
    m_impl->doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, m_encoding, options);
}

namespace {

bool IsNamed(const xmlNode* node, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0)
            return true;
    return false;
}

bool IsBlockElement(const xmlNode* node)
{
    return IsNamed(node, {"p", "div", "br", "li", "ul", "ol", "dl", "dt", "dd", "h1", "h2", "h3", "h4", "h5", "h6",
                          "tr", "table", "blockquote", "pre", "hr", "section", "article", "header", "footer",
                          "address", "body", "html"});
}

// Collects text with collapsed white space and line ends at block boundaries.
class CTextCollector {
public:
    void Text(const char* text)
    {
        for (const char* c = text; *c; ++c) {
            if (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r' || *c == '\f') {
                m_space = !m_text.empty() && m_text.back() != '\n';
                continue;
            }
            if (m_space)
                m_text += ' ';
            m_space = false;
            m_text += *c;
        }
    }
    void Break()
    {
        m_space = false;
        if (!m_text.empty() && m_text.back() != '\n')
            m_text += '\n';
    }
    std::string Result()
    {
        while (!m_text.empty() && (m_text.back() == '\n' || m_text.back() == ' '))
            m_text.pop_back();
        return std::move(m_text);
    }

private:
    std::string m_text;
    bool m_space = false;
};

} // namespace

std::string CHTMLDoc::GetText() const
{
    CTextCollector text;
    if (!m_impl->doc)
        return {};
    // Iterative walk (a hostile page may nest deeply): block elements break lines on the way in and out.
    xmlNode* node = xmlDocGetRootElement(m_impl->doc);
    while (node) {
        bool descend = false;
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content)
                text.Text(reinterpret_cast<const char*>(node->content));
        } else if (node->type == XML_ELEMENT_NODE && node->name) {
            if (IsBlockElement(node))
                text.Break();
            descend = node->children && !IsNamed(node, {"script", "style", "head", "title"});
        }
        if (descend) {
            node = node->children;
            continue;
        }
        while (node && !node->next) {
            node = node->parent && node->parent->type == XML_ELEMENT_NODE ? node->parent : nullptr;
            if (node && IsBlockElement(node))
                text.Break();
        }
        if (node) {
            if (node->type == XML_ELEMENT_NODE && IsBlockElement(node))
                text.Break();
            node = node->next;
        }
    }
    return text.Result();
}

void CHTMLDoc::WriteFragment(const std::string& html)
{
    // A description is UTF-8 text inside its channel's document, whatever it declares.
    SetEncoding("UTF-8");
    Write("<html><body>" + html + "</body></html>");
}

std::string HTMLToText(const std::string& html)
{
    if (html.find('<') == std::string::npos && html.find('&') == std::string::npos) {
        CTextCollector text; // plain text already: only the white space is tidied
        text.Text(html.c_str());
        return text.Result();
    }
    CHTMLDoc doc;
    doc.WriteFragment(html);
    return doc.GetText();
}

std::string EscapeHtml(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::vector<CHTMLLink> CHTMLDoc::GetLinks() const
{
    std::vector<CHTMLLink> links;
    if (m_impl->doc)
        WalkElements(xmlDocGetRootElement(m_impl->doc), [&links](xmlNode* node) {
            if (xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>("link")) == 0)
                links.push_back({Attribute(node, "href"), Attribute(node, "type"), Attribute(node, "title"),
                                 Attribute(node, "rel")});
            return true;
        });
    return links;
}

std::string CHTMLDoc::GetBaseURL(const std::string& pageURL) const
{
    std::string href;
    bool found = false;
    if (m_impl->doc)
        WalkElements(xmlDocGetRootElement(m_impl->doc), [&](xmlNode* node) {
            if (xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>("base")) != 0 ||
                !xmlHasProp(node, reinterpret_cast<const xmlChar*>("href")))
                return true;
            href = Attribute(node, "href");
            found = true;
            return false;
        });
    if (!found)
        return pageURL;
    std::string base = ResolveUrl(pageURL, href);
    return base.empty() ? pageURL : base;
}

namespace {

bool IsName(const xmlNode* node, const char* name)
{
    return node->name && xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

bool EndsLine(const xmlNode* node)
{
    for (const char* name : {"br", "p", "div", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote"})
        if (IsName(node, name))
            return true;
    return false;
}

// Appends the text under `node` (iteratively: a hostile fragment may nest deeply).
void AppendText(xmlNode* top, std::string& out)
{
    xmlNode* node = top->children;
    while (node) {
        bool descend = false;
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content)
                out += reinterpret_cast<const char*>(node->content);
        } else if (node->type == XML_ELEMENT_NODE && !IsName(node, "script") && !IsName(node, "style")) {
            if (IsName(node, "br"))
                out += '\n';
            descend = node->children != nullptr;
        }
        if (descend) {
            node = node->children;
            continue;
        }
        if (node->type == XML_ELEMENT_NODE && EndsLine(node) && !IsName(node, "br"))
            out += '\n';
        while (node && node != top && !node->next) {
            node = node->parent;
            if (node && node != top && node->type == XML_ELEMENT_NODE && EndsLine(node))
                out += '\n';
        }
        node = node && node != top ? node->next : nullptr;
    }
}

// Blanks (spaces, tabs, non-breaking spaces) made one; lines trimmed; empty lines dropped.
std::string TidyText(const std::string& raw)
{
    std::string out, line;
    bool blank = false;
    auto endLine = [&] {
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        if (!line.empty()) {
            if (!out.empty())
                out += '\n';
            out += line;
        }
        line.clear();
        blank = false;
    };
    for (size_t i = 0; i < raw.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        const bool nbsp = c == 0xC2 && i + 1 < raw.size() && static_cast<unsigned char>(raw[i + 1]) == 0xA0;
        if (c == '\n') {
            endLine();
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || nbsp) {
            if (nbsp)
                ++i;
            blank = !line.empty();
        } else {
            if (blank)
                line += ' ';
            blank = false;
            line += static_cast<char>(c);
        }
    }
    endLine();
    return out;
}

} // namespace

std::string CHTMLDoc::GetBodyText() const
{
    if (!m_impl->doc)
        return {};
    xmlNode* root = xmlDocGetRootElement(m_impl->doc);
    xmlNode* body = nullptr;
    WalkElements(root, [&](xmlNode* node) {
        if (!IsName(node, "body"))
            return true;
        body = node;
        return false;
    });
    std::string raw;
    if (body)
        AppendText(body, raw);
    return TidyText(raw);
}

namespace {

// The pieces of markup as libxml2's HTML parser reads them, for FragmentMayHaveText.
bool IsMarkupBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsNameChar(char c)
{
    return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == ':' || c == '-' || c == '_' || c == '.';
}
// The parser reads names of up to 100 characters; a longer one is not followed here.
constexpr size_t kLongestName = 99;

// The end of the name that begins at `at`: npos when it is too long to be followed.
size_t NameEnd(const std::string& html, size_t at)
{
    size_t end = at;
    while (end < html.size() && IsNameChar(html[end]))
        ++end;
    return end - at > kLongestName ? std::string::npos : end;
}

// Where the comment whose text begins at `at` ends (after its "-->" or "--!>"); npos when it does not.
size_t CommentEnd(const std::string& html, size_t at)
{
    for (size_t dashes = html.find("--", at); dashes != std::string::npos; dashes = html.find("--", dashes + 1)) {
        if (html.compare(dashes + 2, 1, ">") == 0)
            return dashes + 3;
        if (html.compare(dashes + 2, 2, "!>") == 0)
            return dashes + 4;
    }
    return std::string::npos;
}

// Where the start tag whose name ends at `at` ends (after its ">" or "/>"), its attributes read as the
// parser reads them: a quoted value runs to its quote, whatever it holds; `empty` tells "/>". npos
// when the tag is left open or holds what is not followed here.
size_t StartTagEnd(const std::string& html, size_t at, bool& empty)
{
    const size_t n = html.size();
    size_t i = at;
    for (;;) {
        while (i < n && IsMarkupBlank(html[i]))
            ++i;
        if (i >= n)
            return std::string::npos;
        empty = html.compare(i, 2, "/>") == 0;
        if (html[i] == '>' || empty)
            return i + (empty ? 2 : 1);
        if (!IsAsciiLetter(html[i]) && html[i] != '_' && html[i] != ':' && html[i] != '.') {
            // No attribute: passed over up to a blank or the tag's end.
            while (i < n && !IsMarkupBlank(html[i]) && html[i] != '>' && html.compare(i, 2, "/>") != 0)
                ++i;
            continue;
        }
        i = NameEnd(html, i);
        if (i == std::string::npos)
            return i;
        size_t value = i;
        while (value < n && IsMarkupBlank(html[value]))
            ++value;
        if (value >= n || html[value] != '=')
            continue; // an attribute without a value
        ++value;
        while (value < n && IsMarkupBlank(html[value]))
            ++value;
        if (value < n && (html[value] == '"' || html[value] == '\'')) {
            const size_t quote = html.find(html[value], value + 1);
            if (quote == std::string::npos)
                return std::string::npos;
            i = quote + 1;
        } else {
            while (value < n && !IsMarkupBlank(html[value]) && html[value] != '>')
                ++value;
            i = value;
        }
    }
}

} // namespace

bool CHTMLDoc::FragmentMayHaveText(const std::string& html)
{
    // Only what the parser surely reads as markup is passed over: start and end tags (a "<", or "</",
    // before a letter), comments ("<!--" up to "-->" or "--!>") and the text of a script or a style,
    // which is theirs up to their end tag whatever it holds. Any other "<" may begin text: the parser
    // reads "<3" and "< b" as text, and a CDATA section in HTML too. Markup left open, and any that the
    // parser would read in a way not followed here, counts as possible text.
    if (html.find('\0') != std::string::npos)
        return true;
    const size_t n = html.size();
    size_t i = 0;
    while (i < n) {
        const char c = html[i];
        if (IsMarkupBlank(c)) {
            ++i;
            continue;
        }
        if (c != '<')
            return true;
        if (html.compare(i, 4, "<!--") == 0) {
            i = CommentEnd(html, i + 4);
            if (i == std::string::npos)
                return true;
            continue;
        }
        const bool endTag = i + 1 < n && html[i + 1] == '/';
        const size_t name = i + (endTag ? 2 : 1);
        if (name >= n || !IsAsciiLetter(html[name]))
            return true;
        const size_t nameEnd = NameEnd(html, name);
        if (nameEnd == std::string::npos)
            return true;
        if (endTag) {
            i = html.find('>', nameEnd);
            if (i == std::string::npos)
                return true;
            ++i;
            continue;
        }
        bool empty = false;
        i = StartTagEnd(html, nameEnd, empty);
        if (i == std::string::npos)
            return true;
        const std::string tag = ToLowerASCII(html.substr(name, nameEnd - name));
        if (empty || (tag != "script" && tag != "style"))
            continue;
        // Its text runs to the first "</" and its name, in any letter case; an end tag of a longer name
        // there ("</stylex>") is not followed. Right after the start tag the parser reads tags before
        // it reads the text ("<style></p>" ends the paragraph): those are not followed either.
        const std::string close = "</" + tag;
        if (i + 1 < n && html[i] == '<' &&
            (html[i + 1] == '/' ? !StartsWithNoCase(std::string_view(html).substr(i), close)
                                : IsAsciiLetter(html[i + 1]) || html[i + 1] == '_' || html[i + 1] == ':'))
            return true;
        size_t end = html.find("</", i);
        while (end != std::string::npos && !StartsWithNoCase(std::string_view(html).substr(end), close))
            end = html.find("</", end + 2);
        if (end == std::string::npos || (end + close.size() < n && IsNameChar(html[end + close.size()])))
            return true;
        i = end; // the end tag, read as any
    }
    return false;
}

std::string CHTMLDoc::FragmentText(const std::string& html)
{
    // Plain text needs no parser (and most descriptions are plain).
    if (html.find_first_of("<&") == std::string::npos)
        return TidyText(html);
    CHTMLDoc doc;
    doc.WriteFragment(html);
    return doc.GetBodyText();
}
