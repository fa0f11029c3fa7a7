// Reading fetched channel documents: the dispatch by root element and the RSS 0.9x/2.0, RSS 1.0 (RDF)
// and Atom 0.3 parsers, which copy the channel's fields into its CFeed and store the channel, its
// items and their enclosures in the caller's transaction.
//
// Elements are matched by their local name in lower case, in any namespace unless a namespace is
// named below; the value of an element is its text content; when a name occurs more than once, the
// last occurrence counts.
#include <algorithm>
#include <cctype>
#include <optional>

#include "channels/ContentType.h"
#include "channels/FeedManager.h"
#include "channels/FeedStore.h"
#include "channels/FeedUpdateInfo.h"
#include "core/DateTime.h"
#include "core/Sha1Digest.h"
#include "core/XMLDoc.h"

namespace {

const char* const kContentModuleNS = "http://purl.org/rss/1.0/modules/content/";
const char* const kDublinCoreNS = "http://purl.org/dc/elements/1.1/";
const char* const kNoChannelText = "XML Error: No RSS channel element found in document.";
const char* const kNoFeedText = "XML Error: No feed element found in document.";
const char* const kNotChannelText = "XML Error: The document is not an RSS or Atom channel.";

// The Media RSS namespace, in its published form and without the final slash.
bool IsMediaRssNamespace(const std::string& uri)
{
    return uri == "http://search.yahoo.com/mrss" || uri == "http://search.yahoo.com/mrss/";
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A signed decimal number from the leading digits of the text; 0 when there are none.
int64_t ParseInteger(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    uint64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    return static_cast<int64_t>(negative ? 0 - value : value);
}

enum class Format { RSS2, RSS1, Atom };

// Atom's choice of link among an element's "link" children: the first whose relation is
// "alternate" or not given; only when there is none, the last one.
class CAtomLink {
public:
    void See(const CXMLNode& link)
    {
        std::string value = link.GetText();
        bool alternate = true;
        for (const CXMLAttribute& a : link.GetAttributes()) {
            std::string name = Lower(a.localName);
            if (name == "href")
                value = a.value;
            else if (name == "rel")
                alternate = Lower(a.value) == "alternate";
        }
        if (alternate && !m_alternate)
            m_alternate = value;
        m_last = std::move(value);
    }
    // The chosen link; nullopt when there was no link element.
    std::optional<std::string> Chosen() const { return m_alternate ? m_alternate : m_last; }

private:
    std::optional<std::string> m_alternate, m_last;
};

// The text of the image element's first child element named "url"; nullopt when it has none.
std::optional<std::string> ImageURL(const CXMLNode& image)
{
    for (CXMLNode child : image.GetChildren())
        if (child.IsElement() && Lower(child.GetLocalName()) == "url")
            return child.GetText();
    return std::nullopt;
}

CTime ParseDate(Format format, const std::string& text)
{
    return format == Format::Atom ? ParseW3CDateTime(text) : ParseRfc822DateTime(text);
}

// Copies the channel element's children into the channel; absent elements keep their values.
void ReadChannel(const CXMLNode& channel, CFeed& feed, Format format)
{
    const bool atom = format == Format::Atom;
    CAtomLink atomLink;
    for (CXMLNode child : channel.GetChildren()) {
        if (!child.IsElement())
            continue;
        const std::string name = Lower(child.GetLocalName());
        if (name == "link") {
            if (atom)
                atomLink.See(child);
            else
                feed.FeedLink = child.GetText();
        } else if (name == "category")
            feed.Category = child.GetText();
        else if (name == "title")
            feed.Title = child.GetText();
        else if (name == "description")
            feed.Description = child.GetText();
        else if (name == "language")
            feed.Language = child.GetText();
        else if (name == "copyright")
            feed.Copyright = child.GetText();
        else if (name == (atom ? "author" : "managingeditor"))
            feed.ManagingEditor = child.GetText();
        else if (!atom && name == "webmaster")
            feed.WebMaster = child.GetText();
        else if (name == (atom ? "created" : "pubdate"))
            feed.PubDate = ParseDate(format, child.GetText());
        else if (name == (atom ? "modified" : "lastbuilddate"))
            feed.LastBuildDate = ParseDate(format, child.GetText());
        else if (name == "generator")
            feed.FeedGenerator = child.GetText();
        else if (name == "docs")
            feed.Docs = child.GetText();
        else if (name == "ttl")
            feed.TTL = static_cast<int32_t>(ParseInteger(child.GetText()));
        else if (name == "refreshinterval")
            feed.RefreshInterval = static_cast<int32_t>(ParseInteger(child.GetText()));
        else if (name == "image") {
            if (auto url = ImageURL(child))
                feed.ImageURL = *url;
        }
    }
    if (auto link = atomLink.Chosen())
        feed.FeedLink = *link;
}

// What one item or entry element says.
struct ItemValues {
    std::string guid, link, category, title, author, comments, description, content;
    CTime pubDate, altDate;
    uint32_t flags = 0;
    std::vector<CXMLNode> enclosures; // "enclosure" children (RSS 2.0)
    std::vector<CXMLNode> media;      // Media RSS "content" children (RSS 2.0)
};

ItemValues ReadItem(const CXMLNode& item, Format format)
{
    ItemValues v;
    const bool atom = format == Format::Atom;
    CAtomLink atomLink;
    for (CXMLNode child : item.GetChildren()) {
        if (!child.IsElement())
            continue;
        const std::string name = Lower(child.GetLocalName());
        if (!atom && name == "guid") {
            v.guid = child.GetText();
            v.flags &= ~ITEM_GUID_PERMALINK;
            for (const CXMLAttribute& a : child.GetAttributes())
                if (Lower(a.localName) == "ispermalink" && Lower(a.value) == "true")
                    v.flags |= ITEM_GUID_PERMALINK;
        } else if (atom && name == "id")
            v.guid = child.GetText();
        else if (name == "link") {
            if (atom)
                atomLink.See(child);
            else
                v.link = child.GetText();
        } else if (name == "category")
            v.category = child.GetText();
        else if (name == "title")
            v.title = child.GetText();
        else if (name == "author")
            v.author = child.GetText();
        else if (name == "comments")
            v.comments = child.GetText();
        else if (name == (atom ? "created" : "pubdate"))
            v.pubDate = ParseDate(format, child.GetText());
        else if (!atom && name == "description")
            v.description = child.GetText();
        else if (atom && name == "content")
            v.content = child.GetText();
        else if (!atom && name == "encoded" && child.GetNamespaceURI() == kContentModuleNS)
            v.content = child.GetText();
        else if (!atom && name == "date" && child.GetNamespaceURI() == kDublinCoreNS)
            v.altDate = ParseW3CDateTime(child.GetText());
        else if (format == Format::RSS2 && name == "enclosure")
            v.enclosures.push_back(child);
        else if (format == Format::RSS2 && name == "content" && IsMediaRssNamespace(child.GetNamespaceURI()))
            v.media.push_back(child);
    }
    if (auto link = atomLink.Chosen())
        v.link = *link;
    return v;
}

// The GUID of an item that has none: the link, then (RSS 2.0) the URL of its first enclosure, and
// last a key derived from its text, so that such items do not all share the empty GUID.
void ChooseGUID(ItemValues& v, const CXMLNode& item, Format format)
{
    if (v.guid.empty())
        v.guid = v.link;
    if (v.guid.empty() && format == Format::RSS2) {
        for (CXMLNode child : item.GetChildren())
            if (child.IsElement() && Lower(child.GetLocalName()) == "enclosure") {
                v.guid = child.GetAttribute("url");
                break;
            }
    }
    if (v.guid.empty())
        v.guid = "urn:sha1:" + MakeSha1Key({v.title, format == Format::Atom ? v.content : v.description});
}

// An enclosure's type: as given, else the content-type table's MIME type for the URL's extension.
std::string CompleteType(std::string type, const std::string& url)
{
    if (type.empty())
        if (const CContentType* found = FindContentType(url))
            type = found->MimeType;
    return type;
}

// Runs a parser's work and gives its failures the parser's texts. Transient conflicts pass unchanged
// so that the caller can rerun the whole store.
template <class F>
void GuardParse(Format format, const std::string& url, F&& work)
{
    const std::string head = format == Format::RSS2   ? "Error updating RSS 2 feed [" + url + "]"
                             : format == Format::RSS1 ? "Error updating RSS 1 feed [" + url + "]"
                                                      : "Error updating feed [" + url + "]";
    try {
        work();
    } catch (const IBPP::SQLException& e) {
        if (IsTransientConflict(e))
            throw;
        throw CQLTDatabaseException(head + ": " + e.what() + ".");
    } catch (const IBPP::Exception& e) {
        throw CQLTDatabaseException(head + ": " + e.what() + ".");
    } catch (const CException& e) {
        if (format == Format::RSS2)
            throw CQLTDatabaseException(head + ": " + e.GetMessage() + ".");
        throw CQLTDatabaseException(head + ".");
    } catch (...) {
        throw CQLTDatabaseException(head + ".");
    }
}

} // namespace

void CFeedManager::ParseFeedDocument(CFeedStore& store, CFeedUpdateInfo* info)
{
    CFeed* feed = info->Feed;
    const std::string root = info->Document.HasRoot() ? Lower(info->Document.GetRoot().GetLocalName()) : std::string();
    if (root == "rss")
        ParseRSS(store, info);
    else if (root == "rdf")
        ParseRDF(store, info);
    else if (root == "feed")
        ParseAtom(store, info);
    else {
        // A failed load, or a document that is no channel (an HTML page): the channel shows as failed.
        const CTime now = CTime::GetCurrentTime();
        feed->PubDate = now;
        feed->LastBuildDate = now;
        feed->Flags |= FEED_SUBSCRIBED | FEED_ERROR;
        feed->ErrorMessage = !info->ErrorText.empty() || root.empty() ? info->ErrorText : kNotChannelText;
        StoreRefreshedFeed(store, info->GetFeedURL(), feed);
    }
}

namespace {

// The steps every parser shares; `format` says where the channel and the items are and what to read.
struct ParseRun {
    CFeedManager& manager;
    CFeedStore& store;
    CFeedUpdateInfo* info;
    Format format;

    void operator()()
    {
        CFeed* feed = info->Feed;
        const std::string url = info->GetFeedURL();
        const CTime now = CTime::GetCurrentTime();
        feed->PubDate = now;
        feed->LastBuildDate = now;
        feed->Flags |= FEED_SUBSCRIBED;

        CXMLNode root = info->Document.GetRoot();
        const char* channelPath = format == Format::RSS2 ? "/rss/channel" : format == Format::RSS1 ? "/RDF/channel" : "/feed";
        CXMLNode channel = root.SelectSingleNode(channelPath);
        if (!channel) {
            feed->ErrorMessage = format == Format::Atom ? kNoFeedText : kNoChannelText;
            feed->Flags |= FEED_ERROR;
            manager.StoreRefreshedFeed(store, url, feed);
            return;
        }
        // The document was read: the error of an earlier refresh goes.
        feed->Flags &= ~FEED_ERROR;
        feed->ErrorMessage.clear();
        ReadChannel(channel, *feed, format);
        manager.StoreRefreshedFeed(store, url, feed);

        std::vector<CXMLNode> items;
        if (format == Format::RSS1) {
            for (CXMLNode child : root.GetChildren())
                if (child.IsElement() && Lower(child.GetLocalName()) == "item")
                    items.push_back(child);
        } else {
            for (CXMLNode node : root.SelectNodes(format == Format::RSS2 ? "/rss/channel/item" : "/feed/entry"))
                items.push_back(node);
        }

        for (size_t i = 0; i < items.size(); ++i) {
            ItemValues v = ReadItem(items[i], format);
            ChooseGUID(v, items[i], format);
            CTime date = v.pubDate;
            if (date.GetTime() == 0)
                date = v.altDate.GetTime() > 0
                           ? v.altDate
                           : CTime(feed->LastBuildDate.GetTime() + static_cast<int64_t>(i) - 1);
            manager.StoreItem(store, feed, v.guid, v.link, v.category, v.title, v.author, v.comments,
                              v.description, v.content, date, v.flags);

            if (format == Format::RSS1) {
                const CContentType* type = FindContentType(v.link);
                if (type && (type->MediaKind == MEDIA_KIND_VIDEO || type->MediaKind == MEDIA_KIND_AUDIO))
                    manager.StoreEnclosure(store, url, v.guid, v.link, type->MimeType, 0, 0, 0, ENCLOSURE_DEFAULT);
                continue;
            }
            for (const CXMLNode& enclosure : v.enclosures) {
                std::string encURL, type;
                int64_t length = 0;
                for (const CXMLAttribute& a : enclosure.GetAttributes()) {
                    std::string name = Lower(a.localName);
                    if (name == "url")
                        encURL = a.value;
                    else if (name == "length")
                        length = ParseInteger(a.value);
                    else if (name == "type")
                        type = a.value;
                }
                if (encURL.empty())
                    continue;
                manager.StoreEnclosure(store, url, v.guid, encURL, CompleteType(type, encURL), length, 0, 0, 0);
            }
            for (const CXMLNode& media : v.media) {
                std::string encURL, type;
                int64_t length = 0, duration = 0;
                int32_t bitRate = 0;
                uint32_t flags = 0;
                for (const CXMLAttribute& a : media.GetAttributes()) {
                    if (a.localName == "url")
                        encURL = a.value;
                    else if (a.localName == "fileSize")
                        length = ParseInteger(a.value);
                    else if (a.localName == "type")
                        type = a.value;
                    else if (a.localName == "duration")
                        duration = ParseInteger(a.value);
                    else if (a.localName == "bitrate")
                        bitRate = static_cast<int32_t>(ParseInteger(a.value));
                    else if (a.localName == "isDefault" && a.value == "true")
                        flags |= ENCLOSURE_DEFAULT;
                }
                if (encURL.empty())
                    continue;
                manager.StoreEnclosure(store, url, v.guid, encURL, CompleteType(type, encURL), length, duration,
                                       bitRate, flags);
            }
        }
        manager.CountItems(store, feed);
    }
};

} // namespace

void CFeedManager::ParseRSS(CFeedStore& store, CFeedUpdateInfo* info)
{
    GuardParse(Format::RSS2, info->GetFeedURL(), ParseRun{*this, store, info, Format::RSS2});
}

void CFeedManager::ParseRDF(CFeedStore& store, CFeedUpdateInfo* info)
{
    GuardParse(Format::RSS1, info->GetFeedURL(), ParseRun{*this, store, info, Format::RSS1});
}

void CFeedManager::ParseAtom(CFeedStore& store, CFeedUpdateInfo* info)
{
    GuardParse(Format::Atom, info->GetFeedURL(), ParseRun{*this, store, info, Format::Atom});
}

// ---- document queries -------------------------------------------------------------------------

namespace {

std::string RootQuery(const CXMLDoc& document, const char* rssPath, const char* atomPath)
{
    if (!document.HasRoot())
        throw CXMLDocException("Empty document.");
    CXMLNode root = document.GetRoot();
    const std::string name = root.GetLocalName();
    const char* path = (name == "rss" || name == "RDF") ? rssPath : name == "feed" ? atomPath : nullptr;
    if (!path)
        return {};
    CXMLNode node = root.SelectSingleNode(path);
    return node ? node.GetText() : std::string();
}

} // namespace

bool IsFeedDocument(const CXMLDoc& document)
{
    if (!document.HasRoot())
        throw CXMLDocException("Empty document.");
    const std::string name = document.GetRoot().GetLocalName();
    return name == "rss" || name == "RDF" || name == "feed";
}

std::string GetFeedTitle(const CXMLDoc& document)
{
    return RootQuery(document, "channel/title", "title");
}

std::string GetFeedDescription(const CXMLDoc& document)
{
    return RootQuery(document, "channel/description", "subtitle");
}
