// Reading fetched channel documents: the dispatch by root element and the RSS 0.9x/2.0, RSS 1.0 (RDF)
// and Atom 0.3 parsers, which copy the channel's fields into its CFeed and store the channel, its
// items and their enclosures in the caller's transaction.
//
// Elements are matched by their local name in lower case, in any namespace unless a namespace is
// named below; the value of an element is its text content; when a name occurs more than once, the
// last occurrence counts.
#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <optional>

#include "channels/ContentType.h"
#include "channels/FeedManager.h"
#include "channels/FeedStore.h"
#include "channels/FeedUpdateInfo.h"
#include "core/DateTime.h"
#include "core/Sha1Digest.h"
#include "core/XMLDoc.h"
#include "platform/AsciiText.h"
#include "platform/HttpClient.h"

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
        throw CQLTDatabaseException(EndSentence(head + ": " + e.what()));
    } catch (const IBPP::Exception& e) {
        throw CQLTDatabaseException(EndSentence(head + ": " + e.what()));
    } catch (const CException& e) {
        if (format == Format::RSS2)
            throw CQLTDatabaseException(EndSentence(head + ": " + e.GetMessage()));
        throw CQLTDatabaseException(head + ".");
    } catch (...) {
        throw CQLTDatabaseException(head + ".");
    }
}

} // namespace

// What a parse takes from a loaded document, read before any row is written: the parser to run, the
// channel element, and for the item elements (in document order, up to a failure of the reading) their
// values, keys and enclosures. A document whose items were left out of its tree (a fetched channel,
// LoadFeedDocument) is read this way only as far as its first kReadAhead items; the store reads the
// others one at a time while it writes them.
struct CFeedDocumentRead {
    static constexpr size_t kReadAhead = 1000;

    struct Enclosure {
        std::string url, type, key;
        int64_t length = 0, duration = 0;
        int32_t bitRate = 0;
        uint32_t flags = 0;
    };
    struct Item {
        ItemValues values;
        std::string key;
        std::vector<Enclosure> enclosures;
    };

    std::optional<Format> format; // none: a failed load, or a document that is no channel
    bool isEmpty = true;          // the document has no root element
    CXMLNode channel;             // null: no channel element (or the reading failed before it)
    std::vector<Item> items;
    bool complete = true;         // `items` are all the document's; else the rest follow in its kept bytes
    std::exception_ptr failure;   // what stopped the reading, after `items`
};

namespace {

// The values, key and enclosures of one item element of the channel of `url`.
CFeedDocumentRead::Item ReadOneItem(const CXMLNode& node, Format format, const std::string& url)
{
    // Relative links of items and enclosures are stored resolved against the channel's address, so
    // they open as they are; keys are made of the links as the document writes them, so that rows
    // stored before keep matching.
    auto absolute = [&url](const std::string& link) { return ResolveDocumentLink(url, link); };
    CFeedDocumentRead::Item item;
    ItemValues& v = item.values;
    v = ReadItem(node, format);
    ChooseGUID(v, node, format);
    item.key = MakeItemID(url, v.guid);
    auto add = [&](CFeedDocumentRead::Enclosure enclosure) {
        enclosure.key = MakeEnclosureID(v.guid, enclosure.url);
        enclosure.url = absolute(enclosure.url);
        item.enclosures.push_back(std::move(enclosure));
    };

    if (format == Format::RSS1) {
        const CContentType* type = FindContentType(v.link);
        if (type && (type->MediaKind == MEDIA_KIND_VIDEO || type->MediaKind == MEDIA_KIND_AUDIO))
            add({.url = v.link, .type = type->MimeType, .key = {}, .flags = ENCLOSURE_DEFAULT});
    }
    for (const CXMLNode& enclosure : v.enclosures) {
        CFeedDocumentRead::Enclosure e;
        for (const CXMLAttribute& a : enclosure.GetAttributes()) {
            std::string name = Lower(a.localName);
            if (name == "url")
                e.url = a.value;
            else if (name == "length")
                e.length = ParseInteger(a.value);
            else if (name == "type")
                e.type = a.value;
        }
        if (e.url.empty())
            continue;
        e.type = CompleteType(std::move(e.type), e.url);
        add(std::move(e));
    }
    for (const CXMLNode& media : v.media) {
        CFeedDocumentRead::Enclosure e;
        for (const CXMLAttribute& a : media.GetAttributes()) {
            if (a.localName == "url")
                e.url = a.value;
            else if (a.localName == "fileSize")
                e.length = ParseInteger(a.value);
            else if (a.localName == "type")
                e.type = a.value;
            else if (a.localName == "duration")
                e.duration = ParseInteger(a.value);
            else if (a.localName == "bitrate")
                e.bitRate = static_cast<int32_t>(ParseInteger(a.value));
            else if (a.localName == "isDefault" && a.value == "true")
                e.flags |= ENCLOSURE_DEFAULT;
        }
        if (e.url.empty())
            continue;
        e.type = CompleteType(std::move(e.type), e.url);
        add(std::move(e));
    }
    v.enclosures.clear();
    v.media.clear();
    v.link = absolute(v.link);
    v.comments = absolute(v.comments);
    return item;
}

// Reads the document as `format` says; a failure of the reading is kept with what was read before it.
void ReadDocument(const CFeedUpdateInfo& info, Format format, CFeedDocumentRead& read)
{
    read.format = format;
    try {
        CXMLNode root = info.Document.GetRoot();
        const char* channelPath = format == Format::RSS2 ? "/rss/channel" : format == Format::RSS1 ? "/RDF/channel" : "/feed";
        read.channel = root.SelectSingleNode(channelPath);
        if (!read.channel)
            return;

        const std::string url = info.GetFeedURL();
        if (info.Document.HasStreamed()) {
            // The items were left out of the tree; the first ones are read now, the others by the store.
            info.Document.ReadStreamed([&](const CXMLNode& node) {
                read.items.push_back(ReadOneItem(node, format, url));
                return read.items.size() < CFeedDocumentRead::kReadAhead;
            });
            read.complete = read.items.size() < CFeedDocumentRead::kReadAhead;
            return;
        }

        std::vector<CXMLNode> items;
        if (format == Format::RSS1) {
            for (CXMLNode child : root.GetChildren())
                if (child.IsElement() && Lower(child.GetLocalName()) == "item")
                    items.push_back(child);
        } else {
            for (CXMLNode node : root.SelectNodes(format == Format::RSS2 ? "/rss/channel/item" : "/feed/entry"))
                items.push_back(node);
        }
        read.items.reserve(items.size());
        for (const CXMLNode& node : items)
            read.items.push_back(ReadOneItem(node, format, url));
    } catch (...) {
        read.failure = std::current_exception();
    }
}

std::shared_ptr<CFeedDocumentRead> ReadAs(const CFeedUpdateInfo& info, std::optional<Format> format)
{
    auto read = std::make_shared<CFeedDocumentRead>();
    read->isEmpty = !info.Document.HasRoot();
    if (format && !read->isEmpty)
        ReadDocument(info, *format, *read);
    return read;
}

} // namespace

std::shared_ptr<const CFeedDocumentRead> CFeedManager::ReadFeedDocument(const CFeedUpdateInfo& info)
{
    const std::string root = info.Document.HasRoot() ? Lower(info.Document.GetRoot().GetLocalName()) : std::string();
    std::optional<Format> format;
    if (root == "rss")
        format = Format::RSS2;
    else if (root == "rdf")
        format = Format::RSS1;
    else if (root == "feed")
        format = Format::Atom;
    return ReadAs(info, format);
}

void CFeedManager::ParseFeedDocument(CFeedStore& store, CFeedUpdateInfo* info, const CFeedDocumentRead* read)
{
    std::shared_ptr<const CFeedDocumentRead> own;
    if (!read) {
        own = ReadFeedDocument(*info);
        read = own.get();
    }
    CFeed* feed = info->Feed;
    if (info->NotModified) {
        StoreNotModified(store, info);
        return;
    }
    if (!read->format) {
        // A failed load, or a document that is no channel (an HTML page): the channel shows as failed.
        const CTime now = CTime::GetCurrentTime();
        feed->PubDate = now;
        feed->LastBuildDate = now;
        feed->Flags |= FEED_SUBSCRIBED | FEED_ERROR;
        feed->ErrorMessage = !info->ErrorText.empty() || read->isEmpty ? info->ErrorText : kNotChannelText;
        StoreRefreshedFeed(store, info->GetFeedURL(), feed);
        return;
    }
    StoreRead(store, info, *read);
}

namespace {

// The steps every parser shares, on what was read of the document: the channel's row, then each
// item's row and its enclosures' rows in document order, then the channel's counts.
struct ParseRun {
    CFeedManager& manager;
    CFeedStore& store;
    CFeedUpdateInfo* info;
    const CFeedDocumentRead& read;

    void operator()()
    {
        const Format format = *read.format;
        CFeed* feed = info->Feed;
        const std::string url = info->GetFeedURL();
        const CTime now = CTime::GetCurrentTime();
        feed->PubDate = now;
        feed->LastBuildDate = now;
        feed->Flags |= FEED_SUBSCRIBED;

        if (!read.channel) {
            if (read.failure)
                std::rethrow_exception(read.failure);
            feed->ErrorMessage = format == Format::Atom ? kNoFeedText : kNoChannelText;
            feed->Flags |= FEED_ERROR;
            manager.StoreRefreshedFeed(store, url, feed);
            return;
        }
        // The document was read: the error of an earlier refresh goes.
        feed->Flags &= ~FEED_ERROR;
        feed->ErrorMessage.clear();
        ReadChannel(read.channel, *feed, format);
        manager.StoreRefreshedFeed(store, url, feed);

        int64_t i = 0; // the item's place in the document
        auto storeItem = [&](const CFeedDocumentRead::Item& item) {
            const ItemValues& v = item.values;
            CTime date = v.pubDate;
            if (date.GetTime() == 0)
                date = v.altDate.GetTime() > 0 ? v.altDate : CTime(feed->LastBuildDate.GetTime() + i - 1);
            manager.StoreItem(store, feed, v.guid, v.link, v.category, v.title, v.author, v.comments,
                              v.description, v.content, date, v.flags, item.key);
            for (const CFeedDocumentRead::Enclosure& e : item.enclosures)
                manager.StoreEnclosure(store, url, v.guid, e.url, e.type, e.length, e.duration, e.bitRate,
                                       e.flags, e.key);
            ++i;
        };
        for (const CFeedDocumentRead::Item& item : read.items)
            storeItem(item);
        if (read.failure)
            std::rethrow_exception(read.failure);
        if (!read.complete) {
            // The rest of the items, each read, stored and let go before the next.
            info->Document.ReadStreamed(
                [&](const CXMLNode& node) {
                    storeItem(ReadOneItem(node, format, url));
                    return true;
                },
                read.items.size());
        }
        manager.CountItems(store, feed);
        info->Counted = true;
    }
};

} // namespace

void CFeedManager::StoreRead(CFeedStore& store, CFeedUpdateInfo* info, const CFeedDocumentRead& read)
{
    GuardParse(*read.format, info->GetFeedURL(), ParseRun{*this, store, info, read});
}

void CFeedManager::ParseRSS(CFeedStore& store, CFeedUpdateInfo* info)
{
    StoreRead(store, info, *ReadAs(*info, Format::RSS2));
}

void CFeedManager::ParseRDF(CFeedStore& store, CFeedUpdateInfo* info)
{
    StoreRead(store, info, *ReadAs(*info, Format::RSS1));
}

void CFeedManager::ParseAtom(CFeedStore& store, CFeedUpdateInfo* info)
{
    StoreRead(store, info, *ReadAs(*info, Format::Atom));
}

// ---- fetched documents ------------------------------------------------------------------------

namespace {

// What a fetched channel document keeps out of its tree: the item elements the parsers read (the
// paths ReadDocument takes them from), and everything below a root that is no channel's.
bool IsLeftOutOfFeedTree(const std::vector<std::string>& path)
{
    const std::string root = Lower(path.front());
    if (root == "rss")
        return path.size() == 3 && path[0] == "rss" && path[1] == "channel" && path[2] == "item";
    if (root == "rdf")
        return path.size() == 2 && Lower(path[1]) == "item";
    if (root == "feed")
        return path.size() == 2 && path[0] == "feed" && path[1] == "entry";
    return path.size() == 2;
}

} // namespace

void LoadFeedDocument(CXMLDoc& document, std::string bytes, const std::string& charset, std::shared_ptr<void> hold)
{
    document.LoadBytesStreamed(std::move(bytes), charset, IsLeftOutOfFeedTree, std::move(hold));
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
