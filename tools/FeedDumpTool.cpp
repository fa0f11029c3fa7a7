// quillet-feed-dump FILE...: runs each file through the program's own channel-document path (the
// dispatch, the parsers and the storage, into a scratch database in a temporary folder, one channel
// per file, its URL "file://" and the absolute path) and prints one line of JSON per file, read back
// from what was stored:
//
//   {"file": "...", "ok": true, "error": "", "format": "rss|rdf|atom|none", "channel": {...}, "items": [...]}
//
// Dates are ISO 8601 UTC, "" for the zero time. A file that is no feed or cannot be loaded gives
// "ok": false with the error text, and the tool goes on. Exit status 0 when every file was read.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <wx/init.h>
#include <wx/log.h>

#include "channels/ContentType.h"
#include "channels/FeedManager.h"
#include "channels/FeedUpdateInfo.h"
#include "core/DateTime.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/XMLDoc.h"

namespace fs = std::filesystem;

namespace {

// A JSON string: quotes, backslashes and control characters escaped; bytes that are not UTF-8
// become U+FFFD.
std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
            bool valid = length > 0 && i + length <= text.size();
            for (size_t k = 1; valid && k < length; ++k)
                valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            if (valid) {
                out.append(text, i, length);
                i += length;
            } else {
                out += "\\ufffd";
                ++i;
            }
        }
    }
    return out + "\"";
}

std::string Date(const CTime& time)
{
    if (time.GetTime() == 0)
        return "\"\"";
    std::time_t t = static_cast<std::time_t>(time.GetTime());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return Quote(buffer);
}

// One JSON object built field by field.
class CJsonObject {
public:
    CJsonObject& Text(const char* name, const std::string& value) { return Raw(name, Quote(value)); }
    CJsonObject& Number(const char* name, int64_t value) { return Raw(name, std::to_string(value)); }
    CJsonObject& Bool(const char* name, bool value) { return Raw(name, value ? "true" : "false"); }
    CJsonObject& Time(const char* name, const CTime& value) { return Raw(name, Date(value)); }
    CJsonObject& Raw(const char* name, const std::string& json)
    {
        m_text += (m_text.empty() ? "{" : ", ") + Quote(name) + ": " + json;
        return *this;
    }
    std::string Str() const { return m_text.empty() ? "{}" : m_text + "}"; }

private:
    std::string m_text;
};

std::string Blob(const IBPP::Database& db, const IBPP::Transaction& tr, IBPP::IStatement& st, int column)
{
    std::string text;
    IBPP::Blob blob = IBPP::BlobFactory(db, tr);
    if (!st.Get(column, blob))
        ReadBlobString(blob, text);
    return text;
}

// The channel as stored, with its items and their enclosures in the order they were stored.
std::string StoredChannel(const IBPP::Database& db, const std::string& url, std::string& itemsJson)
{
    IBPP::Transaction tr = NewReadTransaction(db);
    tr->Start();
    IBPP::Statement st = NewStatement(db, tr);
    st->Prepare("SELECT Title, FeedLink, Description, Language, Copyright, ManagingEditor, WebMaster, PubDate, "
                "LastBuildDate, FeedGenerator, Docs, TTL, ImageURL, Flags FROM Feed WHERE FeedURL = ?");
    st->Set(1, url);
    st->Execute();
    CJsonObject channel;
    if (st->Fetch()) {
        std::string text;
        CTime time;
        int32_t number = 0;
        auto text_ = [&](int column, const char* name) {
            text.clear();
            st->Get(column, text);
            channel.Text(name, text);
        };
        auto time_ = [&](int column, const char* name) {
            time = CTime();
            st->Get(column, time);
            channel.Time(name, time);
        };
        auto number_ = [&](int column, const char* name) {
            number = 0;
            st->Get(column, number);
            channel.Number(name, number);
        };
        text_(1, "title");
        text_(2, "link");
        text_(3, "description");
        text_(4, "language");
        text_(5, "copyright");
        text_(6, "managingEditor");
        text_(7, "webMaster");
        time_(8, "pubDate");
        time_(9, "lastBuildDate");
        text_(10, "generator");
        text_(11, "docs");
        number_(12, "ttl");
        text_(13, "imageURL");
        number_(14, "flags");
    }

    IBPP::Statement items = NewStatement(db, tr);
    items->Prepare("SELECT ItemGUID, Link, Title, Author, Category, Comments, PubDate, Description, Content, Flags "
                   "FROM Item WHERE FeedURL = ? ORDER BY RDB$DB_KEY");
    items->Set(1, url);
    items->Execute();
    IBPP::Statement enclosures = NewStatement(db, tr);
    enclosures->Prepare("SELECT EnclosureURL, ContentType, ContentLength, Duration, BitRate, Flags FROM Enclosure "
                        "WHERE FeedURL = ? AND ItemGUID = ? ORDER BY RDB$DB_KEY");
    itemsJson = "[";
    bool firstItem = true;
    while (items->Fetch()) {
        std::string guid, link, title, author, category, comments;
        CTime pubDate;
        int32_t flags = 0;
        items->Get(1, guid);
        items->Get(2, link);
        items->Get(3, title);
        items->Get(4, author);
        items->Get(5, category);
        items->Get(6, comments);
        items->Get(7, pubDate);
        items->Get(10, flags);
        CJsonObject item;
        item.Text("guid", guid)
            .Bool("permalink", (flags & ITEM_GUID_PERMALINK) != 0)
            .Text("link", link)
            .Text("title", title)
            .Text("author", author)
            .Text("category", category)
            .Text("comments", comments)
            .Time("pubDate", pubDate)
            .Text("description", Blob(db, tr, *items, 8))
            .Text("content", Blob(db, tr, *items, 9))
            .Number("flags", flags);

        enclosures->Set(1, url);
        enclosures->Set(2, guid);
        enclosures->Execute();
        std::string list = "[";
        bool firstEnclosure = true;
        while (enclosures->Fetch()) {
            std::string encURL, type;
            int64_t length = 0, duration = 0;
            int32_t bitRate = 0, encFlags = 0;
            enclosures->Get(1, encURL);
            enclosures->Get(2, type);
            enclosures->Get(3, length);
            enclosures->Get(4, duration);
            enclosures->Get(5, bitRate);
            enclosures->Get(6, encFlags);
            list += (firstEnclosure ? "" : ", ") + CJsonObject()
                                                      .Text("url", encURL)
                                                      .Text("type", type)
                                                      .Number("length", length)
                                                      .Number("duration", duration)
                                                      .Number("bitrate", bitRate)
                                                      .Number("flags", encFlags)
                                                      .Str();
            firstEnclosure = false;
        }
        item.Raw("enclosures", list + "]");
        itemsJson += (firstItem ? "" : ", ") + item.Str();
        firstItem = false;
    }
    itemsJson += "]";
    tr->Commit();
    return channel.Str();
}

// One file through the whole path; returns false when the file could not be read.
bool DumpFile(CFeedManager& manager, const IBPP::Database& db, const std::string& file)
{
    std::string error, format = "none", channelJson = "{}", itemsJson = "[]";
    bool ok = false, read = false;
    try {
        const std::string path = fs::absolute(file).lexically_normal().string();
        const std::string url = "file://" + path;

        std::string bytes;
        std::error_code ec;
        // Only regular files are read: a pipe or a device could block for ever.
        const bool tooLarge = fs::is_regular_file(path, ec) && fs::file_size(path, ec) > CXMLDoc::kMaxDocumentSize;
        if (fs::is_regular_file(path, ec) && !tooLarge) {
            std::ifstream in(path, std::ios::binary);
            if (in) {
                std::ostringstream buffer;
                buffer << in.rdbuf();
                bytes = buffer.str();
                read = !in.bad();
            }
        }
        CXMLDoc doc(path);
        if (tooLarge) {
            read = true;
            error = "The document is larger than " + std::to_string(CXMLDoc::kMaxDocumentSize >> 20) + " MB.";
        } else if (!read) {
            error = "Cannot read file [" + path + "].";
        } else {
            try {
                doc.LoadBytes(bytes);
            } catch (const CException& e) {
                error = e.GetMessage();
            }
        }

        CFeed* feed = manager.GetFeed(db, url, FEED_KIND_CHANNEL);
        if (doc.HasRoot()) {
            std::string root = doc.GetRoot().GetLocalName();
            std::transform(root.begin(), root.end(), root.begin(), [](unsigned char c) { return std::tolower(c); });
            format = root == "rss" ? "rss" : root == "rdf" ? "rdf" : root == "feed" ? "atom" : "none";
            if (format == "none")
                error = "Not a feed document: the root element is <" + doc.GetRoot().GetName() + ">.";
        }
        if (!doc.HasRoot() && error.empty())
            error = "Empty document.";
        CFeedUpdateInfo info(feed, doc, error, 0);
        try {
            manager.StoreFeedDocument(&info);
            ok = error.empty() && !(feed->Flags & FEED_ERROR);
            if (feed->Flags & FEED_ERROR)
                error = feed->ErrorMessage;
        } catch (const CException& e) {
            error = e.GetMessage();
        }
        channelJson = StoredChannel(db, url, itemsJson);
    } catch (const std::exception& e) {
        ok = false;
        if (error.empty())
            error = e.what();
    } catch (...) {
        ok = false;
        if (error.empty())
            error = "Unknown failure.";
    }
    std::cout << CJsonObject()
                     .Text("file", file)
                     .Bool("ok", ok)
                     .Text("error", error)
                     .Text("format", format)
                     .Raw("channel", channelJson)
                     .Raw("items", itemsJson)
                     .Str()
              << '\n';
    return read;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: quillet-feed-dump FILE...\n");
        return 2;
    }
    // Everything the program writes goes into a scratch folder, removed at the end.
    char pattern[] = "/tmp/quillet-feed-dump-XXXXXX";
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/quillet-feed-dump-XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    char* folder = mkdtemp(buffer.data());
    if (!folder)
        folder = mkdtemp(pattern);
    if (!folder) {
        std::fprintf(stderr, "quillet-feed-dump: cannot create a temporary folder\n");
        return 2;
    }
    const fs::path scratch = folder;
    for (const char* sub : {"home", "config", "data", "cache", "firebird", "tmp", "db"})
        fs::create_directories(scratch / sub);
    setenv("HOME", (scratch / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
    setenv("FIREBIRD_LOCK", (scratch / "firebird").c_str(), 1);
    setenv("FIREBIRD_TMP", (scratch / "tmp").c_str(), 1);

    int status = 0;
    {
        wxInitializer wx;
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxLog::EnableLogging(false);
        InitDateTables();
        InitializeContentTypes();
        CQLTApp app;
        try {
            auto database = std::make_unique<CQLTDatabase>((scratch / "db").string(), "plovertan");
            database->Open(false);
            app.SetDatabaseManager(std::move(database));
            {
                CFeedManager manager(nullptr);
                IBPP::Database db = app.GetDatabaseManager()->GetDatabase();
                for (int i = 1; i < argc; ++i)
                    if (!DumpFile(manager, db, argv[i]))
                        status = 1;
            }
            app.GetDatabaseManager()->Close();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quillet-feed-dump: %s\n", e.what());
            status = 2;
        }
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return status;
}
