#include "core/HTMLDoc.h"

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

void CollectLinks(xmlNode* node, std::vector<CHTMLLink>& links)
{
    // Iterative walk in document order: a hostile page may nest deeply.
    while (node) {
        if (node->type == XML_ELEMENT_NODE && node->name &&
            xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>("link")) == 0)
            links.push_back({Attribute(node, "href"), Attribute(node, "type"), Attribute(node, "title"),
                             Attribute(node, "rel")});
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
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                        HTML_PARSE_NOBLANKS;
    m_impl->doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, nullptr, options);
}

std::vector<CHTMLLink> CHTMLDoc::GetLinks() const
{
    std::vector<CHTMLLink> links;
    if (m_impl->doc)
        CollectLinks(xmlDocGetRootElement(m_impl->doc), links);
    return links;
}
