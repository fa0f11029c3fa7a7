// OPML channel lists: what is written, nested outlines through a save and a re-read, the lenient
// reading of real-world exports, and broken files that lose nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "channels/ChannelURL.h"
#include "channels/FeedsDoc.h"
#include "core/ErrorReport.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "platform/WideText.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using quillet::test::ReadFile;
using quillet::test::TempDir;
using quillet::test::WriteFile;

namespace {

std::vector<std::string> AttributeNames(const CXMLNode& node)
{
    std::vector<std::string> names;
    for (const CXMLAttribute& a : node.GetAttributes())
        names.push_back(a.name);
    return names;
}

std::vector<std::string> ChildNames(const CXMLNode& node)
{
    std::vector<std::string> names;
    for (const CXMLNode& child : node.GetChildElements())
        names.push_back(child.GetName());
    return names;
}

const std::vector<std::string> kAllAttributes = {"text", "xmlUrl", "htmlUrl", "description", "lastUpdate"};

TEST(FeedsDocTest, WrittenListRoundTripsNestedOutlinesWithExactAttributes)
{
    TempDir dir;
    const std::string path = (dir / OPML_CHANNELS_FILE).string();
    CFeedsDoc doc(path);
    doc.CreateDocument();
    ASSERT_TRUE(doc.HasRoot());
    EXPECT_EQ(doc.GetRoot().GetName(), "opml");
    EXPECT_TRUE(doc.GetRoot().GetAttributes().empty());
    EXPECT_EQ(ChildNames(doc.GetRoot()), (std::vector<std::string>{"head", "body"}));
    CXMLNode head = doc.GetRoot().GetFirstChild();
    EXPECT_EQ(ChildNames(head), (std::vector<std::string>{"title", "dateModified"}));
    EXPECT_EQ(head.SelectSingleNode("title").GetText(), "Quillet Feeds");
    EXPECT_TRUE(head.SelectSingleNode("dateModified").GetText().ends_with(" GMT"));

    // As the channel tree writes itself: every outline with all five attributes, categories with
    // empty URLs; a newly added URL with text, xmlUrl and lastUpdate only.
    CXMLNode body = doc.GetBody();
    CXMLNode music = CFeedsDoc::CreateOutline(body, "Music", "", "", "");
    CFeedsDoc::CreateOutline(music, "Jazz", "http://jazz.example/rss?a=1&b=2", "http://jazz.example/",
                             "Cool & \"calm\"");
    CXMLNode old = CFeedsDoc::CreateOutline(music, "Old", "", "", "");
    CFeedsDoc::CreateOutline(old, "Swing", "http://swing.example/atom", "", "");
    CXMLNode added = CFeedsDoc::CreateOutline(body, "", "http://new.example/feed");
    EXPECT_EQ(AttributeNames(music), kAllAttributes);
    EXPECT_EQ(AttributeNames(added), (std::vector<std::string>{"text", "xmlUrl", "lastUpdate"}));
    doc.Save();

    std::string saved = ReadFile(path);
    EXPECT_NE(saved.find("<outline text=\"Jazz\" xmlUrl=\"http://jazz.example/rss?a=1&amp;b=2\" "
                         "htmlUrl=\"http://jazz.example/\" description=\"Cool &amp; &quot;calm&quot;\" lastUpdate=\""),
              std::string::npos)
        << saved;

    CFeedsDoc read(path);
    read.LoadFile(true);
    std::vector<CXMLNode> top = CFeedsDoc::GetOutlines(read.GetBody());
    ASSERT_EQ(top.size(), 2u);
    COutlineNode musicNode(top[0]);
    EXPECT_TRUE(musicNode.IsCategory()) << "an empty xmlUrl is a category";
    EXPECT_EQ(musicNode.Text, "Music");
    COutlineNode addedNode(top[1]);
    EXPECT_EQ(addedNode.Kind, OUTLINE_FEED) << "an outline with a URL and no text is a channel";
    EXPECT_EQ(addedNode.Text, "");
    EXPECT_EQ(addedNode.HtmlUrl, "");

    std::vector<CXMLNode> inMusic = CFeedsDoc::GetOutlines(top[0]);
    ASSERT_EQ(inMusic.size(), 2u);
    COutlineNode jazz(inMusic[0]);
    EXPECT_EQ(jazz.Kind, OUTLINE_FEED);
    EXPECT_EQ(jazz.XmlUrl, "http://jazz.example/rss?a=1&b=2");
    EXPECT_EQ(jazz.HtmlUrl, "http://jazz.example/");
    EXPECT_EQ(jazz.Description, "Cool & \"calm\"");
    EXPECT_EQ(jazz.UnreadItemCount, 0);
    EXPECT_TRUE(COutlineNode(inMusic[1]).IsCategory());
    std::vector<CXMLNode> inOld = CFeedsDoc::GetOutlines(inMusic[1]);
    ASSERT_EQ(inOld.size(), 1u);
    EXPECT_EQ(COutlineNode(inOld[0]).XmlUrl, "http://swing.example/atom");
    EXPECT_EQ(AttributeNames(inOld[0]), kAllAttributes) << "the order survives the save and the re-read";
    EXPECT_FALSE(fs::exists(path + ".broken")) << "a well-formed list needs no copy";

    // A rewrite replaces everything.
    CFeedsDoc::CreateDocument(read);
    EXPECT_TRUE(CFeedsDoc::GetOutlines(read.GetBody()).empty());

    COutlineNode fixed("Library", OUTLINE_LIBRARY);
    EXPECT_EQ(fixed.Text, "Library");
    EXPECT_FALSE(fixed.IsCategory());
    EXPECT_TRUE(COutlineNode("New Category", OUTLINE_CATEGORY).IsCategory());
}

TEST(FeedsDocTest, UrlsToRefreshAndAppendedOutlines)
{
    CFeedsDoc doc;
    doc.LoadXML("<opml xmlns:x=\"urn:x\"><head/>"
                "<outline text=\"Outside\" xmlUrl=\"http://outside/\"/>"
                "<body>"
                " <outline text=\"A\" xmlUrl=\"http://a/\" type=\"rss\" title=\"ignored\"/>"
                " <outline text=\"Cat\"><outline text=\"A again\" xmlUrl=\"http://a/\"/>"
                "  <x:outline text=\"Namespaced\" xmlUrl=\"http://ns/\"/><other xmlUrl=\"http://other/\"/></outline>"
                " <outline text=\"Empty\" xmlUrl=\"\"/>"
                "</body></opml>");
    std::vector<std::string> urls = {"http://a/"};
    doc.GetFeedURLs(urls);
    EXPECT_EQ(urls, (std::vector<std::string>{"http://a/", "http://outside/", "http://ns/"}))
        << "distinct, non-empty, from any depth and any parent; URLs already there stay once";

    std::vector<CXMLNode> top = CFeedsDoc::GetOutlines(doc.GetBody());
    ASSERT_EQ(top.size(), 3u) << "the outline under the root is not shown";
    COutlineNode a(top[0]);
    EXPECT_EQ(a.Text, "A");
    EXPECT_EQ(a.Description, "");
    EXPECT_EQ(CFeedsDoc::GetOutlines(top[1]).size(), 2u) << "outlines compare by local name";

    CFeedsDoc import;
    import.LoadXML("<opml><body><outline text=\"1\"/><outline text=\"2\"/><outline text=\"3\"/></body></opml>");
    doc.AppendOutlines(import);
    std::vector<std::string> texts;
    for (const CXMLNode& outline : CFeedsDoc::GetOutlines(doc.GetBody()))
        texts.push_back(outline.GetAttribute("text"));
    EXPECT_EQ(texts, (std::vector<std::string>{"A", "Cat", "Empty", "1", "2", "3"}));

    // Lists without a body show nothing and append nothing; no error.
    CFeedsDoc notOpml;
    notOpml.LoadXML("<rss><body><outline text=\"x\" xmlUrl=\"http://x/\"/></body></rss>");
    EXPECT_TRUE(CFeedsDoc::GetBody(notOpml).IsNull());
    doc.AppendOutlines(notOpml);
    notOpml.AppendOutlines(import);
    EXPECT_EQ(CFeedsDoc::GetOutlines(doc.GetBody()).size(), 6u);
    CFeedsDoc empty;
    EXPECT_TRUE(empty.GetBody().IsNull());
    std::vector<std::string> none;
    empty.GetFeedURLs(none);
    EXPECT_TRUE(none.empty());
}

TEST(FeedsDocTest, ExportsWithBareAmpersandsImportWhole)
{
    TempDir dir;
    const std::string path = (dir / "export.opml").string();
    const std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                             "<opml version=\"1.1\"><head><title>Mine & yours</title></head><body>\n"
                             "<outline text=\"Tom & Jerry \xE9t\xE9\" type=\"rss\" xmlUrl=\"http://x.example/?a=1&b=2&amp;c=3\"\n"
                             "  htmlUrl=\"http://x.example/&#38;y\"/>\n"
                             "<outline text=\"R&D\" xmlUrl=\"http://rd.example/feed?id=7&copy=1\"/>\n"
                             "</body></opml>\n";
    WriteFile(path, text);
    CFeedsDoc doc(path);
    doc.LoadFile(true);
    std::vector<CXMLNode> outlines = CFeedsDoc::GetOutlines(doc.GetBody());
    ASSERT_EQ(outlines.size(), 2u);
    COutlineNode first(outlines[0]);
    EXPECT_EQ(first.Text, "Tom & Jerry \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(first.XmlUrl, "http://x.example/?a=1&b=2&c=3");
    EXPECT_EQ(first.HtmlUrl, "http://x.example/&y");
    EXPECT_EQ(COutlineNode(outlines[1]).XmlUrl, "http://rd.example/feed?id=7&copy=1");
    EXPECT_EQ(doc.SelectSingleNode("/opml/head/title").GetText(), "Mine & yours");
    EXPECT_FALSE(fs::exists(path + ".broken")) << "escaping the ampersands lost nothing: no copy";
    EXPECT_EQ(ReadFile(path), text);
}

TEST(FeedsDocTest, BrokenListsGiveAClearErrorAndLoseNothing)
{
    CQLTApp app; // the log of the repairs
    TempDir dir;
    app.GetSettings().m_appDataFolder = dir.str();
    const std::string path = (dir / OPML_FAVORITES_FILE).string();

    // Cut off in the middle: what can be read is read, the file is kept as it was.
    const std::string truncated = "<opml><head><title>t</title></head><body>"
                                  "<outline text=\"A\" xmlUrl=\"http://a/?x=1&y=2\"/><outline text=\"B\" xml";
    WriteFile(path, truncated);
    CFeedsDoc partial(path);
    partial.LoadFile(true);
    ASSERT_FALSE(CFeedsDoc::GetOutlines(partial.GetBody()).empty());
    EXPECT_EQ(COutlineNode(CFeedsDoc::GetOutlines(partial.GetBody())[0]).XmlUrl, "http://a/?x=1&y=2");
    EXPECT_EQ(ReadFile(path + ".broken"), truncated);
    std::string log = ReadFile(GetLogFilePath());
    EXPECT_NE(log.find("is not well-formed"), std::string::npos) << log;
    EXPECT_NE(log.find("kept as [" + path + ".broken]"), std::string::npos) << log;
    partial.Save();
    EXPECT_EQ(ReadFile(path + ".broken"), truncated) << "the save rewrote the list, not the copy";

    // Not XML at all: a clear error, an empty document and a second copy beside the first.
    const std::string garbage = "\x89PNG this is no list";
    WriteFile(path, garbage);
    CFeedsDoc unreadable(path);
    try {
        unreadable.LoadFile(true);
        FAIL() << "a document without a root loads";
    } catch (const CXMLDocException& e) {
        std::string message = e.what();
        EXPECT_TRUE(message.starts_with("The OPML document [" + path + "] could not be read: ")) << message;
        EXPECT_TRUE(message.ends_with("The file was kept as [" + path + ".broken-2].")) << message;
    }
    EXPECT_FALSE(unreadable.HasRoot());
    EXPECT_EQ(ReadFile(path + ".broken-2"), garbage);
    // As start-up does with an unreadable favourites list: an empty list replaces it.
    unreadable.CreateDocument();
    unreadable.Save();
    EXPECT_NE(ReadFile(path).find("<title>Quillet Feeds</title>"), std::string::npos);

    // Imports are only read: no copy.
    WriteFile(dir / "import.opml", garbage);
    CFeedsDoc import((dir / "import.opml").string());
    EXPECT_THROW(import.LoadFile(), CXMLDocException);
    EXPECT_FALSE(fs::exists(dir / "import.opml.broken"));

    // A missing file: the open error, nothing copied, the document as it was.
    CFeedsDoc missing((dir / "missing.opml").string());
    missing.CreateDocument();
    try {
        missing.LoadFile(true);
        FAIL() << "a missing file loads";
    } catch (const CXMLDocException& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Unable to open file [")) << e.what();
    }
    EXPECT_TRUE(missing.HasRoot());

    // Saves that fail leave the list untouched and no stray files.
    const std::string before = ReadFile(path);
    CFeedsDoc nothing(path);
    EXPECT_THROW(nothing.Save(), CXMLDocException);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_THROW(unreadable.Save((dir / "no" / "such" / "folder.opml").string()), CFileException);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 5u) << "the list, the log, the import and the two copies";
}

} // namespace

namespace {

// The channels of a list as the tree reads them: text and feed URL of every outline, categories
// entered, in document order.
std::vector<std::string> ChannelsOf(const CXMLNode& parent)
{
    std::vector<std::string> channels;
    for (const CXMLNode& outline : CFeedsDoc::GetOutlines(parent)) {
        const COutlineNode node(outline);
        channels.push_back(node.Text + " " + node.XmlUrl);
        for (const std::string& inner : ChannelsOf(outline))
            channels.push_back(node.Text + "/" + inner);
    }
    return channels;
}

// An imported list joins the channels list, which is then saved (on exit, on export, or by the tree)
// and read again at the next start: what the import showed is what is read, whole, without a copy of
// a broken file. `channels` (when given) is what the import must show; every text is UTF-8.
void ExpectImportSavesAndLoadsTheSame(const std::string& file, const std::optional<std::vector<std::string>>& channels)
{
    TempDir dir;
    const std::string importPath = (dir / "import.opml").string();
    WriteFile(importPath, file);
    CFeedsDoc imported(importPath);
    imported.LoadFile(false);
    const std::string listPath = (dir / OPML_CHANNELS_FILE).string();
    CFeedsDoc list(listPath);
    list.CreateDocument();
    list.AppendOutlines(imported);
    const std::vector<std::string> shown = ChannelsOf(list.GetBody());
    if (channels) {
        ASSERT_EQ(shown, *channels) << "as the import shows them";
    }
    for (const std::string& channel : shown)
        EXPECT_TRUE(IsValidUtf8(channel)) << channel;

    // Saved where it belongs (as on exit), exported, and imported once more from the export.
    const std::string exportPath = (dir / "export.opml").string();
    list.Save();
    list.Save(exportPath);
    for (const std::string& path : {listPath, exportPath}) {
        CFeedsDoc loaded(path);
        loaded.SetRecover(false);
        EXPECT_NO_THROW(loaded.LoadBytes(ReadFile(path))) << "well-formed:\n" << ReadFile(path);
        CFeedsDoc next(path);
        next.LoadFile(true);
        EXPECT_EQ(ChannelsOf(next.GetBody()), shown) << ReadFile(path);
        EXPECT_FALSE(fs::exists(path + ".broken"));
        // Saved again, it stays as it is.
        next.Save();
        CFeedsDoc again(path);
        again.LoadFile(true);
        EXPECT_EQ(ChannelsOf(again.GetBody()), shown);
    }
    EXPECT_EQ(ChannelsOf(list.GetBody()), shown) << "the document itself stays as read";
}

} // namespace

// An import takes a list whole or not at all: a file that cannot be read, or that is not well-formed
// (cut off, not XML, a byte its declared encoding cannot hold), gives a reason that names the file,
// leaves the document without content, and copies or changes nothing; bare ampersands alone are
// escaped, which loses nothing.
TEST(FeedsDocTest, AnImportReadsAListWholeOrNotAtAll)
{
    TempDir dir;
    const struct {
        const char* what;
        std::optional<std::string> file; // none: no such file
        const char* reason;              // what the refusal says after the file's name; empty: read whole
    } cases[] = {
        {"cut off inside a channel that holds a category",
         std::string("<opml><head/><body><outline text=\"x\" xmlUrl=\"http://x.example/\"><outline text=\"y\">"),
         "is not well-formed: "},
        {"cut off after the body", std::string("<opml><head/><body><outline text=\"A\" xmlUrl=\"http://a/\"/></body>"),
         "is not well-formed: "},
        {"not XML", std::string("\x89PNG this is no list"), "is not well-formed: "},
        {"empty", std::string(), "is not well-formed: "},
        {"a byte the declared encoding cannot hold",
         std::string("<?xml version=\"1.0\" encoding=\"US-ASCII\"?><opml><body><outline text=\"caf\xE9\" "
                     "xmlUrl=\"http://a/\"/></body></opml>"),
         "is not well-formed: "},
        {"no such file", std::nullopt, "no such file"},
        {"bare ampersands", std::string("<opml><body><outline text=\"R&D\" xmlUrl=\"http://a/?x=1&y=2\"/></body></opml>"),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = dir / "list.opml";
        fs::remove(path);
        if (c.file)
            WriteFile(path, *c.file);
        CFeedsDoc imported(path.string());
        if (!*c.reason) {
            imported.LoadWhole();
            ASSERT_EQ(ChannelsOf(imported.GetBody()), std::vector<std::string>{"R&D http://a/?x=1&y=2"});
            continue;
        }
        try {
            imported.LoadWhole();
            ADD_FAILURE() << "read: " << (imported.HasRoot() ? imported.GetRoot().GetName() : "");
        } catch (const CXMLDocException& e) {
            const std::string message = e.what();
            if (!c.file) {
                EXPECT_EQ(message, "Unable to open file [" + path.string() + "]: No such file or directory.");
            } else {
                const std::string named = "The OPML document [" + path.string() + "] " + c.reason;
                EXPECT_TRUE(message.starts_with(named)) << message;
                EXPECT_GT(message.size(), named.size() + 1) << "with the parser's reason: " << message;
                EXPECT_TRUE(message.ends_with(".")) << message;
            }
        }
        EXPECT_FALSE(imported.HasRoot()) << "nothing of it is kept";
        if (c.file) {
            EXPECT_EQ(ReadFile(path), *c.file);
        }
        EXPECT_FALSE(fs::exists(path.string() + ".broken"));
    }
}

// Also when the imported list held what a well-formed list cannot.
TEST(FeedsDocTest, ImportedOutlinesSaveAndLoadTheSame)
{
    const struct {
        const char* what;
        std::string body;
        std::vector<std::string> channels;
    } cases[] = {
        {"a plain list",
         "<outline text=\"A\" xmlUrl=\"http://a/\"/><outline text=\"Cat\"><outline text=\"B\" xmlUrl=\"http://b/\"/>"
         "</outline><!-- note - - -->",
         {"A http://a/", "Cat ", "Cat/B http://b/"}},
        {"a feed URL given twice (the first is read)",
         "<outline text=\"A\" xmlUrl=\"http://a/1\" xmlUrl=\"http://a/2\"/><outline text=\"B\" xmlUrl=\"http://b/\"/>",
         {"A http://a/1", "B http://b/"}},
        {"an XML declaration in the body",
         "<outline text=\"A\" xmlUrl=\"http://a/\"/><?xml version=\"1.0\"?><outline text=\"B\" xmlUrl=\"http://b/\"/>",
         {"A http://a/", "B http://b/"}},
        {"a namespace name that must be escaped",
         "<outline xmlns:o=\"&lt;\" o:kind=\"x\" text=\"A\" xmlUrl=\"http://a/\"/>"
         "<outline text=\"B\" xmlUrl=\"http://b/\"><outline xmlns:p=\"&lt;&#9;\" text=\"C\" xmlUrl=\"http://c/\"/></outline>",
         {"A http://a/", "B http://b/", "B/C http://c/"}},
        {"a comment that holds two dashes", "<outline text=\"A\" xmlUrl=\"http://a/\"/><!-- a -- b -->",
         {"A http://a/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectImportSavesAndLoadsTheSame("<?xml version=\"1.0\"?>\n<opml version=\"1.1\"><head><title>t</title></head><body>" +
                                             c.body + "</body></opml>\n",
                                         c.channels);
    }
}

// Whatever a list declares, its bytes are read as text: a list that does not hold what it declares
// is read as windows-1252, as one that declares nothing and is no UTF-8 is.
TEST(FeedsDocTest, ImportedListsInAnyEncodingSaveAndLoadTheSame)
{
    const std::string body = "<opml><body><outline text=\"caf\xE9\" xmlUrl=\"http://x.example/caf\xE9\"/>"
                             "<outline text=\"B\" xmlUrl=\"http://b.example/\"/></body></opml>";
    const std::vector<std::string> cafe = {"caf\xC3\xA9 http://x.example/caf\xC3\xA9", "B http://b.example/"};
    const struct {
        const char* what;
        const char* declaration;
        std::optional<std::vector<std::string>> channels; // none: as the parser reads the bytes
    } cases[] = {
        {"an encoding name that holds a byte of no name", "<?xml version=\"1.0\" encoding=\"iso8859-\xFF" "1\"?>", cafe},
        {"UTF-16 declared over 8-bit bytes", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>", cafe},
        {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", cafe},
        {"nothing declared", "", cafe},
        {"windows-1252 declared", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>", cafe},
        // A converter of its own stops at the byte it cannot take: the list is read in part.
        {"US-ASCII declared", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>", std::nullopt},
        {"Shift_JIS declared", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", std::nullopt},
        {"ISO-2022-JP declared", "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?>", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectImportSavesAndLoadsTheSame(c.declaration + body, c.channels);
    }
}

// An imported outline keeps the channel address its xmlUrl names, read as every road that adds a
// channel reads one ("feed://" as "http://", blanks around gone); one whose xmlUrl names no channel
// is not subscribed, at any depth, and is named once, without its user name and password; an xmlUrl
// of blanks names nothing (a category, as an empty one). The rest of the list joins as it stands,
// and the imported file is left as it was.
TEST(FeedsDocTest, ImportReadsEachAddressAsEveryRoadDoesAndLeavesOutThoseThatNameNoChannel)
{
    enum class Kind { Channel, Refused, Category };
    struct Case {
        const char* what;
        const char* url;   // as written in the file
        Kind kind;
        const char* kept;  // Channel: the address kept; Refused: the address as the report names it
    } cases[] = {
        {"a channel on a server", "http://u:p@127.0.0.1/good.xml", Kind::Channel, "http://u:p@127.0.0.1/good.xml"},
        {"a log-in and no host", "http://bob:hunter2@/nohost.xml", Kind::Refused, "http:///nohost.xml"},
        {"nothing after the scheme", "http:///", Kind::Refused, "http:///"},
        {"only a port", "https://bob:hunter2@:99/x.xml", Kind::Refused, "https://:99/x.xml"},
        {"a feed: form with no host", "feed://bob:hunter2@/x", Kind::Refused, "feed:///x"},
        // web addresses not written "scheme://host"
        {"a blank for a host", "http:// /x", Kind::Refused, "http:// /x"},
        {"backslashes for slashes", "http:\\\\h\\x", Kind::Refused, "http:\\\\h\\x"},
        {"no slashes", "http:h/x", Kind::Refused, "http:h/x"},
        {"a feed: form of a bare scheme", "feed:http:", Kind::Refused, "feed:http:"},
        {"a blank in the host", "https://exa mple.com/", Kind::Refused, "https://exa mple.com/"},
        {"a no-break space in the host", "http://exa\xC2\xA0mple.com/", Kind::Refused, "http://exa\xC2\xA0mple.com/"},
        {"a next-line in the host", "http://exa\xC2\x85mple.com/", Kind::Refused, "http://exa\xC2\x85mple.com/"},
        {"an em quad in the host", "http://exa\xE2\x80\x81mple.com/", Kind::Refused, "http://exa\xE2\x80\x81mple.com/"},
        {"another scheme", "ftp://a/rss", Kind::Refused, "ftp://a/rss"},
        {"a mail address", "mailto:feeds@example.org", Kind::Refused, "mailto:feeds@example.org"},
        {"a mail address in a feed:// form (named as a log-in would be)", "feed://mailto:feeds@example.org",
         Kind::Refused, "feed://example.org"},
        {"a text message's number", "sms:12345", Kind::Refused, "sms:12345"},
        // forms of a web address: the address they name is kept
        {"a feed:// form", "feed://a.example/rss", Kind::Channel, "http://a.example/rss"},
        {"a feed:http form", "feed:http://a.example/http", Kind::Channel, "http://a.example/http"},
        {"a feed:https form", "feed:https://a.example/secure", Kind::Channel, "https://a.example/secure"},
        {"blanks, a tab and a line break around", " &#9;http://b.example/rss&#10; ", Kind::Channel, "http://b.example/rss"},
        {"no scheme", "c.example/rss", Kind::Channel, "http://c.example/rss"},
        {"only blanks", " &#9;&#10; ", Kind::Category, ""},
    };
    std::string body;
    std::vector<std::string> taken, shown;
    std::vector<std::string> refreshed = {"http://kept/"}; // the addresses a refresh takes from the list
    for (const Case& c : cases) {
        // Each at the top, once more in a category next to a good channel, and once more two levels
        // inside elements that are no outlines (which the tree does not show, but a refresh reads).
        body += std::string("<outline text=\"") + c.what + "\" xmlUrl=\"" + c.url + "\"/>";
        body += std::string("<outline text=\"Cat\"><outline text=\"Inner\" xmlUrl=\"") + c.url +
                "\"/><outline text=\"Kept\" xmlUrl=\"http://kept/\"/></outline>";
        body += std::string("<a><b><outline text=\"Deep\" xmlUrl=\"") + c.url + "\"/></b></a>";
        switch (c.kind) {
        case Kind::Channel:
            refreshed.push_back(c.kept);
            taken.insert(taken.end(), {std::string(c.what) + " " + c.kept, "Cat ", "Cat/Inner " + std::string(c.kept),
                                       "Cat/Kept http://kept/"});
            break;
        case Kind::Refused:
            shown.push_back("Invalid URL [" + std::string(c.kept) + "].");
            taken.insert(taken.end(), {"Cat ", "Cat/Kept http://kept/"});
            break;
        case Kind::Category:
            taken.insert(taken.end(), {std::string(c.what) + " ", "Cat ", "Cat/Inner ", "Cat/Kept http://kept/"});
            break;
        }
    }
    TempDir dir;
    const fs::path importPath = dir / "import.opml";
    const std::string file = "<?xml version=\"1.0\"?>\n<opml version=\"1.1\"><head/><body>" + body + "</body></opml>\n";
    WriteFile(importPath, file);
    CFeedsDoc imported(importPath.string());
    imported.LoadWhole();
    const std::vector<std::string> before = ChannelsOf(imported.GetBody());

    CFeedsDoc list((dir / OPML_CHANNELS_FILE).string());
    list.CreateDocument();
    std::vector<std::string> refused;
    list.AppendOutlines(imported, &refused);
    EXPECT_EQ(ChannelsOf(list.GetBody()), taken);
    std::vector<std::string> urls;
    list.GetFeedURLs(urls);
    std::sort(urls.begin(), urls.end());
    std::sort(refreshed.begin(), refreshed.end());
    refreshed.erase(std::unique(refreshed.begin(), refreshed.end()), refreshed.end());
    EXPECT_EQ(urls, refreshed) << "a refresh reads no refused address";
    std::vector<std::string> named;
    for (const std::string& url : refused)
        named.push_back(InvalidURLText(url));
    EXPECT_EQ(named, shown) << "each refused address once, in the list's order";
    for (const std::string& text : named) {
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
        EXPECT_EQ(text.find("bob"), std::string::npos) << text;
    }
    EXPECT_EQ(ChannelsOf(imported.GetBody()), before) << "the imported document is not changed";
    EXPECT_EQ(ReadFile(importPath), file);

    // Without a list for the refused addresses the same outlines are left out.
    CFeedsDoc other;
    other.CreateDocument();
    other.AppendOutlines(imported);
    EXPECT_EQ(ChannelsOf(other.GetBody()), taken);
    urls.clear();
    other.GetFeedURLs(urls);
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(urls, refreshed);
}

// The channels list read at a start, whatever its prolog, is saved at the end of that run so that it
// reads whole at the next start (no copy of a broken file) and in an import. One the parser reads
// only in recover mode (a declaration of another version, a document type that is not well-formed) is
// read in part and kept as ".broken" once.
TEST(FeedsDocTest, AListWithAnyPrologIsSavedWhole)
{
    CQLTApp app; // the log of the repairs
    const struct {
        const char* what;
        std::string prolog;
        bool readInPart; // at the first start
    } cases[] = {
        {"a declaration of version 2.0", "<?xml version=\"2.0\"?>\n", true},
        {"a declaration of version 2.0, standalone", "<?xml version=\"2.0\" encoding=\"UTF-8\" standalone=\"yes\"?>",
         true},
        {"a document type with an attribute's default read from an escape",
         "<!DOCTYPE opml [<!ATTLIST opml a CDATA \"&lt;\">]>", false},
        {"a document type holding a comment with two dashes", "<!DOCTYPE opml [<!-- a -- b --><!ELEMENT opml ANY>]>",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        app.GetSettings().m_appDataFolder = dir.str();
        const std::string path = (dir / OPML_CHANNELS_FILE).string();
        const std::string file = c.prolog + "<opml version=\"1.1\"><head><title>t</title></head><body>"
                                            "<outline text=\"A\" xmlUrl=\"http://a/\"/></body></opml>\n";
        WriteFile(path, file);
        const std::vector<std::string> channels = {"A http://a/"};

        CFeedsDoc first(path);
        first.LoadFile(true);
        EXPECT_EQ(ChannelsOf(first.GetBody()), channels);
        if (c.readInPart) {
            ASSERT_EQ(ReadFile(path + ".broken"), file) << "read in part";
        } else {
            ASSERT_FALSE(fs::exists(path + ".broken")) << "read whole";
        }
        first.Save();

        CFeedsDoc next(path);
        EXPECT_NO_THROW(next.LoadFile(true));
        EXPECT_EQ(ChannelsOf(next.GetBody()), channels);
        EXPECT_FALSE(fs::exists(path + (c.readInPart ? ".broken-2" : ".broken"))) << "read whole:\n" << ReadFile(path);
        CFeedsDoc imported(path);
        EXPECT_NO_THROW(imported.LoadWhole());
        EXPECT_EQ(ChannelsOf(imported.GetBody()), channels);
    }
}

// A list read in part, or not at all, at starts that end before it is saved (the program killed, the
// save refused) is kept aside once: every such start names the copy made at the first. A list broken
// otherwise gets a copy of its own, once too.
TEST(FeedsDocTest, ABrokenListIsKeptOnceOverStartsWithoutASave)
{
    CQLTApp app; // the log of the repairs
    TempDir dir;
    app.GetSettings().m_appDataFolder = dir.str();
    const std::string path = (dir / OPML_CHANNELS_FILE).string();
    const std::string truncated = "<opml><head><title>t</title></head><body><outline text=\"A\" xmlUrl=\"http://a/\"/>"
                                  "<outline text=\"B\" xml";
    const std::string garbage = "\x89PNG this is no list";
    auto startReadingInPart = [&](const std::string& copy) {
        const std::string named = "kept as [" + copy + "]";
        const std::string before = fs::exists(GetLogFilePath()) ? ReadFile(GetLogFilePath()) : std::string();
        CFeedsDoc list(path);
        list.LoadFile(true);
        EXPECT_EQ(ChannelsOf(list.GetBody()), (std::vector<std::string>{"A http://a/", "B "}));
        const std::string log = ReadFile(GetLogFilePath());
        EXPECT_NE(log.find(named, before.size()), std::string::npos) << log;
    };
    WriteFile(path, truncated);
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        startReadingInPart(path + ".broken");
    }
    EXPECT_EQ(ReadFile(path + ".broken"), truncated);

    WriteFile(path, garbage);
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("unreadable, start " + std::to_string(start));
        CFeedsDoc list(path);
        try {
            list.LoadFile(true);
            ADD_FAILURE() << "a document without a root loads";
        } catch (const CXMLDocException& e) {
            EXPECT_TRUE(std::string(e.what()).ends_with("The file was kept as [" + path + ".broken-2].")) << e.what();
        }
    }
    EXPECT_EQ(ReadFile(path + ".broken-2"), garbage);

    // The first list back again (from a backup): its copy is there already.
    WriteFile(path, truncated);
    startReadingInPart(path + ".broken");
    EXPECT_FALSE(fs::exists(path + ".broken-3"));
}
