#include "core/HTMLDoc.h"

#include "platform/HttpClient.h"

#include <climits>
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
    m_impl->doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, nullptr, options);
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
