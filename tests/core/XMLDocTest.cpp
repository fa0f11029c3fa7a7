#include "core/XMLDoc.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/HttpHelpers.h"
#include "core/XMLSaveRoundTrip.h"
#include "support/HttpTestServer.h"
#include "support/TestEnvironment.h"

using quillet::test::CheckRecoveredSaveReadsWhole;
using quillet::test::ReadFile;
using quillet::test::TempDir;
using quillet::test::WriteFile;

namespace {

std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CXMLDocException& e) {
        return e.GetMessage();
    }
    return "(no CXMLDocException)";
}

std::string Utf16(const std::string& ascii, bool bigEndian)
{
    std::string out = bigEndian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
    for (char c : ascii) {
        if (bigEndian) {
            out += '\0';
            out += c;
        } else {
            out += c;
            out += '\0';
        }
    }
    return out;
}

const char* const kRss = R"(<?xml version="1.0"?>
<!DOCTYPE rss PUBLIC "-//Netscape Communications//DTD RSS 0.91//EN" "http://my.netscape.com/publish/formats/rss-0.91.dtd">
<rss version="2.0" xmlns:media="http://search.yahoo.com/mrss/">
  <channel><title>Channel</title>
    <item><title>A</title><guid>a</guid><enclosure url="http://x/a.mp3" length="10" type="audio/mpeg"/></item>
    <item><title>B</title><guid>b</guid><media:content url="http://x/b.mp4" fileSize="20"/></item>
    <item><title>C</title><guid>c</guid></item>
  </channel>
</rss>)";

const char* const kRdf = R"(<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/"
         xmlns:dc="http://purl.org/dc/elements/1.1/">
  <channel rdf:about="http://x/"><title>RDF channel</title></channel>
  <item rdf:about="http://x/1"><title>One</title><dc:date>2007-03-05</dc:date></item>
  <item rdf:about="http://x/2"><title>Two</title></item>
</rdf:RDF>)";

const char* const kAtom = R"(<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://purl.org/atom/ns#" version="0.3">
  <title>Atom channel</title>
  <entry><title>E1</title><link rel="alternate" href="http://x/e1"/></entry>
  <entry><title>E2</title></entry>
</feed>)";

} // namespace

TEST(XMLDocTest, NewDocumentIsEmptyWithDeclaration)
{
    TempDir dir;
    CXMLDoc doc((dir / "out.xml").string());
    EXPECT_FALSE(doc.HasRoot());
    EXPECT_EQ(doc.GetXML().rfind("<?xml version=\"1.0\"", 0), 0u);
    EXPECT_EQ(ErrorOf([&] { doc.Save(); }), "Tried to save an empty document.");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.xml"));
    EXPECT_EQ(ErrorOf([&] { doc.SelectSingleNode("/a"); }), "Empty document.");
    EXPECT_EQ(ErrorOf([&] { doc.SelectNodes("//a"); }), "Empty document.");
}

TEST(XMLDocTest, SaveRoundTripKeepsTextAndLeavesNoTemporaryFile)
{
    TempDir dir;
    const std::string path = (dir / "list.opml").string();
    const std::string tricky = "a < b && c ]]> \"d\" caf\xC3\xA9 \xE2\x80\x9C";
    {
        CXMLDoc doc(path);
        CXMLNode root = doc.SetRootElement("opml");
        CXMLNode body = root.AppendElement("body");
        CXMLNode outline = body.AppendElement("outline");
        outline.SetAttribute("text", tricky);
        outline.SetAttribute("xmlUrl", "http://x/feed?a=1&b=2");
        body.AppendElement("note").SetText(tricky);
        root.AppendText("\r\n");
        doc.Save();
        EXPECT_EQ(doc.GetPath(), path);
    }
    std::string written = ReadFile(path);
    EXPECT_EQ(written.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << written;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    CXMLDoc back(path);
    back.Load();
    CXMLNode outline = back.SelectSingleNode("/opml/body/outline");
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline.GetAttribute("text"), tricky);
    EXPECT_EQ(outline.GetAttribute("xmlUrl"), "http://x/feed?a=1&b=2");
    EXPECT_EQ(back.SelectSingleNode("opml/body/note").GetText(), tricky);

    // Save to another path, over an existing file, then into a folder that does not exist.
    const std::string other = (dir / "copy.opml").string();
    WriteFile(other, "old");
    back.Save(other);
    EXPECT_EQ(ReadFile(other), written);
    EXPECT_THROW(back.Save((dir / "missing" / "x.opml").string()), CFileException);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// A document whose own file is its owner's alone (a list holding log-ins) is saved so, whatever mode
// the file had: a new file 0600, an existing one without the group's and others' bits, a read-only one
// still read-only; a copy of the document (the channel tree's) is saved so too. An export to another
// path is written as any file.
TEST(XMLDocTest, AnOwnersOnlyFileIsSavedSoAndAnExportAsAnyFile)
{
    TempDir dir;
    auto mode = [](const std::filesystem::path& path) { return std::filesystem::status(path).permissions() & std::filesystem::perms::mask; };
    using P = std::filesystem::perms;
    const struct {
        const char* what;
        std::optional<P> before;
        P after;
    } cases[] = {
        {"a new file", std::nullopt, P::owner_read | P::owner_write},
        {"readable by all", P::owner_read | P::owner_write | P::group_read | P::others_read, P::owner_read | P::owner_write},
        {"read-only", P::owner_read | P::group_read, P::owner_read},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path path = dir / "Quillet.opml";
        std::filesystem::remove(path);
        if (c.before) {
            WriteFile(path, "<opml/>");
            std::filesystem::permissions(path, *c.before);
        }
        CXMLDoc doc(path.string());
        doc.SetOwnerOnly(true);
        doc.SetRootElement("opml").AppendElement("outline").SetAttribute("xmlUrl", "http://bob:hunter2@127.0.0.1:9/rss");
        doc.Save();
        EXPECT_EQ(mode(path), c.after);
        CXMLDoc copy(doc, path.string());
        copy.Save();
        EXPECT_EQ(mode(path), c.after) << "a copy of the document";
    }
    CXMLDoc list((dir / "Quillet.opml").string());
    list.SetOwnerOnly(true);
    list.SetRootElement("opml");
    list.Save((dir / "export.opml").string());
    EXPECT_EQ(mode(dir / "export.opml"), P::owner_read | P::owner_write | P::group_read | P::others_read);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "no temporary file left";
}

TEST(XMLDocTest, LoadsFromFileFileUrlTextAndBytes)
{
    TempDir dir;
    const std::string path = (dir / "feed.xml").string();
    WriteFile(path, kRss);
    std::vector<std::function<void(CXMLDoc&)>> loads = {
        [&](CXMLDoc& d) { d.SetPath(path), d.Load(); },
        [&](CXMLDoc& d) { d.SetPath("file://" + path), d.Load(); },
        [&](CXMLDoc& d) { d.SetPath(path), d.LoadLocal(); },
        [&](CXMLDoc& d) { d.LoadXML(kRss); },
        [&](CXMLDoc& d) { d.LoadBytes(kRss); },
    };
    for (size_t i = 0; i < loads.size(); ++i) {
        CXMLDoc doc;
        loads[i](doc);
        EXPECT_TRUE(doc.HasRoot()) << i;
        EXPECT_EQ(doc.SelectNodes("/rss/channel/item").size(), 3u) << i;
    }

    CXMLDoc missing((dir / "none.xml").string());
    EXPECT_NE(ErrorOf([&] { missing.Load(); }).find("none.xml"), std::string::npos);
}

TEST(XMLDocTest, UnusableLocationsAreInvalidUrlsWithoutUserInfo)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "Invalid URL []."},
        {"http://", "Invalid URL [http://]."},
        {"gopher://user:secret@host/feed", "Invalid URL [gopher://host/feed]."},
        {"ftp://host/feed.xml", "Invalid URL [ftp://host/feed.xml]."},
    };
    for (const auto& [location, message] : cases) {
        CXMLDoc doc(location);
        EXPECT_EQ(ErrorOf([&] { doc.Load(); }), message) << location;
    }
}

TEST(XMLDocTest, QueriesMatchLocalNamesWhateverTheNamespace)
{
    struct Case {
        const char* document;
        const char* xpath;
        size_t count;
        const char* firstText;
    };
    const Case cases[] = {
        {kRss, "/rss/channel/item", 3, "Aa"},
        {kRss, "/rss/channel/item[guid='b']/title", 1, "B"},
        {kRss, "/rss/channel/item[position() > 1 and guid != 'c']", 1, "Bb"},
        {kRss, "//item/enclosure/@url", 1, "http://x/a.mp3"},
        {kRss, "/rss/channel/item/content", 1, ""},
        {kRss, "/rss/child::channel/item[2]/title", 1, "B"},
        {kRss, "//item[title = 'B' or title='C']/guid", 2, "b"},
        {kRss, "//enclosure/@* | //*[local-name() = 'guid'][. = 'c']", 4, "http://x/a.mp3"},
        {kRss, "count(/rss)", 0, nullptr}, // not a node set: an error
        {kRdf, "/RDF/channel/title", 1, "RDF channel"},
        {kRdf, "/RDF/item", 2, "One2007-03-05"},
        {kRdf, "//item[title = 'Two']/@rdf:about", 0, nullptr}, // rdf prefix not registered: an error
        {kAtom, "/feed/entry", 2, "E1"},
        {kAtom, "/feed/entry/link/@href", 1, "http://x/e1"},
        {kAtom, "//title | //entry", 5, "Atom channel"},
    };
    for (const Case& c : cases) {
        CXMLDoc doc;
        doc.LoadXML(c.document);
        if (!c.firstText) {
            EXPECT_NE(ErrorOf([&] { doc.SelectNodes(c.xpath); }).find(c.xpath), std::string::npos) << c.xpath;
            continue;
        }
        CXMLNodeList list = doc.SelectNodes(c.xpath);
        EXPECT_EQ(list.size(), c.count) << c.xpath;
        if (c.count > 0) {
            EXPECT_EQ(list[0].GetText(), c.firstText) << c.xpath;
        }
    }

    // Plain XPath and registered prefixes.
    CXMLDoc atom;
    atom.LoadXML(kAtom);
    EXPECT_TRUE(atom.SelectNodes("/feed/entry", XPathNames::Exact).empty());
    atom.RegisterNamespace("a", "http://purl.org/atom/ns#");
    EXPECT_EQ(atom.SelectNodes("/a:feed/a:entry", XPathNames::Exact).size(), 2u);
    EXPECT_EQ(atom.SelectNodes("/a:feed/entry").size(), 2u);

    CXMLDoc rss;
    rss.LoadXML(kRss);
    rss.RegisterNamespace("media", "http://search.yahoo.com/mrss/");
    CXMLNodeList items = rss.SelectNodes("/rss/channel/item");
    CXMLNode media = items[1].SelectSingleNode("media:content");
    ASSERT_TRUE(media);
    EXPECT_EQ(media.GetName(), "media:content");
    EXPECT_EQ(media.GetLocalName(), "content");
    EXPECT_EQ(media.GetNamespaceURI(), "http://search.yahoo.com/mrss/");
    EXPECT_EQ(media.GetAttribute("fileSize"), "20");
    EXPECT_FALSE(items[2].SelectSingleNode("enclosure"));
}

TEST(XMLDocTest, NodesReadAndBuildTrees)
{
    CXMLDoc feed;
    feed.LoadXML(kRdf);
    CXMLNode item = feed.SelectSingleNode("/RDF/item");
    std::vector<CXMLAttribute> attributes = item.GetAttributes();
    ASSERT_EQ(attributes.size(), 1u);
    EXPECT_EQ(attributes[0].name, "rdf:about");
    EXPECT_EQ(attributes[0].localName, "about");
    EXPECT_EQ(attributes[0].namespaceURI, "http://www.w3.org/1999/02/22-rdf-syntax-ns#");
    EXPECT_EQ(item.GetAttribute("rdf:about"), "http://x/1");
    EXPECT_EQ(item.GetAttribute("about"), "");
    std::vector<std::string> names;
    for (CXMLNode child : item.GetChildren())
        if (child.IsElement())
            names.push_back(child.GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"title", "dc:date"}));
    EXPECT_EQ(item.GetChildElements()[1].GetNamespaceURI(), "http://purl.org/dc/elements/1.1/");

    // Copy outlines from one document into another, then remove one.
    CXMLDoc list;
    CXMLNode body = list.SetRootElement("opml").AppendElement("body");
    CXMLDoc import;
    import.LoadXML("<opml><body><outline text='1'/><outline text='2'><outline text='3'/></outline></body></opml>");
    for (CXMLNode outline : import.SelectSingleNode("opml/body").GetChildren())
        body.AppendCopy(outline);
    import.LoadXML("<other/>"); // the copies do not depend on the source document
    EXPECT_EQ(list.SelectNodes("//outline").size(), 3u);
    CXMLNode second = list.SelectSingleNode("//outline[@text='2']");
    second.Remove();
    EXPECT_FALSE(second);
    EXPECT_EQ(list.GetXML().substr(list.GetXML().find("<opml>")), "<opml><body><outline text=\"1\"/></body></opml>\n");

    // Replacing the root and the text of an element.
    CXMLNode root = list.SetRootElement("methodCall");
    root.AppendElement("methodName").SetText("a&b");
    root.SelectSingleNode("methodName").SetText("<x>");
    EXPECT_EQ(root.GetXML(), "<methodCall><methodName>&lt;x&gt;</methodName></methodCall>");
    EXPECT_FALSE(list.SelectSingleNode("//outline"));

    // A null node reads as empty and refuses changes.
    CXMLNode none;
    EXPECT_EQ(none.GetText(), "");
    EXPECT_TRUE(none.SelectNodes("a").empty());
    EXPECT_THROW(none.AppendElement("a"), CXMLDocException);
}

TEST(XMLDocTest, EntityDeclarationsAreRefused)
{
    TempDir dir;
    const std::string secret = (dir / "secret.txt").string();
    WriteFile(secret, "TOPSECRET");
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"" + std::string("&lol") +
                  (i > 1 ? std::to_string(i - 1) : std::string()) + ";&lol" +
                  (i > 1 ? std::to_string(i - 1) : std::string()) + ";\">";
    laughs += "]><lolz>&lol9;</lolz>";
    std::string quadratic = "<!DOCTYPE a [<!ENTITY big \"" + std::string(50000, 'x') + "\">]><a>";
    for (int i = 0; i < 20000; ++i)
        quadratic += "&big;";
    quadratic += "</a>";
    const std::string cases[] = {
        laughs,
        quadratic,
        "<!DOCTYPE a [<!ENTITY ext SYSTEM \"file://" + secret + "\">]><a>&ext;</a>",
        "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + secret + "\"> %p;]><a/>",
        "<!DOCTYPE a [<!ENTITY pic SYSTEM \"pic.gif\" NDATA gif>]><a/>",
    };
    for (bool recover : {false, true}) {
        for (const std::string& text : cases) {
            CXMLDoc doc;
            doc.SetRecover(recover);
            std::string error = ErrorOf([&] { doc.LoadBytes(text); });
            EXPECT_NE(error.find("entity"), std::string::npos) << error;
            EXPECT_FALSE(doc.HasRoot());
            EXPECT_EQ(doc.GetXML().find("TOPSECRET"), std::string::npos);
        }
    }
}

TEST(XMLDocTest, EncodingsDecodeToUtf8)
{
    const std::string quotes = "\xE2\x80\x9C" "caf\xC3\xA9" "\xE2\x80\x9D \xE2\x82\xAC"; // “café” €
    struct Case {
        const char* label;
        std::string bytes;
        std::string charset;
        std::string text;
    };
    const Case cases[] = {
        {"ISO-8859-1 declared", "<?xml version='1.0' encoding='ISO-8859-1'?><a>\x93" "caf\xE9\x94 \x80</a>", "", quotes},
        {"latin1 in lower case", "<?xml version=\"1.0\" encoding=\"latin1\"?><a>\x93" "caf\xE9\x94 \x80</a>", "", quotes},
        {"bytes undefined in windows-1252", "<?xml version='1.0' encoding='iso-8859-1'?><a>\x81\x9D</a>", "", "\xC2\x81\xC2\x9D"},
        {"bad UTF-8 declared UTF-8", "<?xml version='1.0' encoding='UTF-8'?><a>\x93" "caf\xE9\x94 \x80</a>", "", quotes},
        {"bad UTF-8 without declaration", "<a>\x93" "caf\xE9\x94 \x80</a>", "", quotes},
        {"UTF-16 declared over 8-bit bytes", "<?xml version='1.0' encoding='UTF-16'?><a>\x93" "caf\xE9\x94 \x80</a>", "", quotes},
        {"good UTF-8", "<?xml version='1.0' encoding='utf-8'?><a>" + quotes + "</a>", "", quotes},
        {"UTF-8 with BOM", "\xEF\xBB\xBF<a>" + quotes + "</a>", "", quotes},
        {"UTF-16LE with BOM", Utf16("<?xml version='1.0' encoding='UTF-16'?><a>x y</a>", false), "", "x y"},
        {"UTF-16BE with BOM", Utf16("<a>x y</a>", true), "", "x y"},
        {"HTTP charset when undeclared", "<a>\xE0\xE1</a>", "windows-1251", "\xD0\xB0\xD0\xB1"},
        {"HTTP latin1 charset when undeclared", "<a>\x93" "caf\xE9\x94 \x80</a>", "ISO-8859-1", quotes},
        {"declaration over HTTP charset", "<?xml version='1.0' encoding='utf-8'?><a>" + quotes + "</a>", "iso-8859-1", quotes},
        {"UTF-16 charset on 8-bit bytes ignored", "<a>" + quotes + "</a>", "utf-16", quotes},
    };
    for (bool recover : {false, true}) {
        for (const Case& c : cases) {
            CXMLDoc doc;
            doc.SetRecover(recover);
            doc.LoadBytes(c.bytes, c.charset);
            EXPECT_EQ(doc.GetRoot().GetText(), c.text) << c.label << (recover ? " (recover)" : "");
        }
    }

    // A declaration the parser cannot read (it holds a byte that is no name character) makes a broken
    // document; recovered, its bytes are decoded all the same, not taken on as they are.
    const std::string unreadable = "<?xml version='1.0' encoding='iso8859-\xFF" "1'?><a>\x93" "caf\xE9\x94 \x80</a>";
    CXMLDoc strict;
    EXPECT_NE(ErrorOf([&] { strict.LoadBytes(unreadable); }), "(no CXMLDocException)");
    CXMLDoc recovered;
    recovered.SetRecover(true);
    recovered.LoadBytes(unreadable);
    EXPECT_EQ(recovered.GetRoot().GetText(), quotes);

    // Text is UTF-8 already: a declared encoding does not change it.
    CXMLDoc text;
    text.LoadXML("<?xml version='1.0' encoding='ISO-8859-1'?><a>" + quotes + "</a>");
    EXPECT_EQ(text.GetRoot().GetText(), quotes);

    // A file is read by the same rules.
    TempDir dir;
    WriteFile(dir / "latin.xml", cases[0].bytes);
    CXMLDoc file((dir / "latin.xml").string());
    file.Load();
    EXPECT_EQ(file.GetRoot().GetText(), quotes);
}

TEST(XMLDocTest, BrokenDocumentsFailWithTheParserReasonUnlessRecovering)
{
    CXMLDoc doc;
    doc.LoadXML("<a><b>old</b></a>");
    std::string error = ErrorOf([&] { doc.LoadXML("<a><b></a>"); });
    EXPECT_NE(error.find("mismatch"), std::string::npos) << error;
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    EXPECT_FALSE(doc.HasRoot()); // a failed load leaves the document empty

    EXPECT_EQ(ErrorOf([&] { doc.LoadXML(""); }), "Document is empty (line 1)");
    EXPECT_NE(ErrorOf([&] { doc.LoadXML("<a>x & y</a>"); }), "(no CXMLDocException)");
    EXPECT_NE(ErrorOf([&] { doc.LoadXML("<a>\x01</a>"); }), "(no CXMLDocException)");

    doc.SetRecover(true);
    doc.LoadXML("<a>x & y</a>");
    ASSERT_TRUE(doc.HasRoot());
    EXPECT_EQ(doc.GetRoot().GetName(), "a");
    EXPECT_EQ(doc.GetRoot().GetText().substr(0, 1), "x");
    doc.LoadXML("<opml><body><outline text='a'></body>");
    EXPECT_EQ(doc.SelectNodes("//outline").size(), 1u);
    EXPECT_NE(ErrorOf([&] { doc.LoadXML("no markup at all"); }), "(no CXMLDocException)");

    // Well-formed text replaces the previous contents.
    doc.LoadXML("<b/>");
    EXPECT_EQ(doc.GetRoot().GetName(), "b");
}

// What is written of a document read in recover mode reads back whole (XMLSaveRoundTrip.h), whatever
// its prolog said. The declaration is written as the writer writes, version 1.0 in UTF-8 (the parser
// reads every version by the rules of 1.0), with a standalone it read; a document type declaration
// whole where it reads back, else with its name and external identifiers alone (or not at all without
// a name); a reference to an undeclared entity (which gives no text) only where the document type
// declaration written lets it read back.
TEST(XMLDocTest, WhatIsWrittenOfARecoveredPrologReadsWhole)
{
    const std::string plain = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string standalone = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    const struct {
        const char* what;
        std::string text;
        std::string written;
    } cases[] = {
        {"version 2.0", "<?xml version=\"2.0\"?><a>x</a>", plain + "<a>x</a>\n"},
        {"version 9.99 beside an encoding", "<?xml version='9.99' encoding='windows-1252'?><a>x</a>", plain + "<a>x</a>\n"},
        {"version 1.1", "<?xml version=\"1.1\"?><a>x</a>", plain + "<a>x</a>\n"},
        {"a version without its minor number", "<?xml version='1.'?><a>x</a>", plain + "<a>x</a>\n"},
        {"no version", "<?xml encoding=\"UTF-8\"?><a>x</a>", plain + "<a>x</a>\n"},
        {"a version given twice", "<?xml version='1.0' version='2.0'?><a>x</a>", plain + "<a>x</a>\n"},
        {"standalone", "<?xml version='2.0' standalone='yes'?><a>x</a>", standalone + "<a>x</a>\n"},
        {"standalone no", "<?xml version='1.0' encoding='utf-8' standalone='no'?><a>x</a>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<a>x</a>\n"},
        {"standalone neither yes nor no", "<?xml version='1.0' standalone='maybe'?><a>x</a>", plain + "<a>x</a>\n"},
        {"standalone before the encoding", "<?xml version='1.0' standalone='yes' encoding='utf-8'?><a>x</a>",
         standalone + "<a>x</a>\n"},
        {"an encoding that names none", "<?xml version='1.0' encoding='x y'?><a>x</a>", plain + "<a>x</a>\n"},
        // document type declarations
        {"a well-formed internal subset",
         "<!DOCTYPE a SYSTEM 'a.dtd' [<!ELEMENT a (#PCDATA|b)*><!ATTLIST a b CDATA 'c'>]><a>x</a>",
         plain + "<!DOCTYPE a SYSTEM \"a.dtd\" [\n<!ELEMENT a (#PCDATA | b)*>\n<!ATTLIST a b CDATA \"c\">\n]>\n<a>x</a>\n"},
        {"a content model of groups in a document written mended",
         "<?xml version='2.0'?><!DOCTYPE a [<!ELEMENT a (b,(c|d)+,e?)>]><a>x</a>",
         plain + "<!DOCTYPE a [\n<!ELEMENT a (b , (c | d)+ , e?)>\n]>\n<a>x</a>\n"},
        {"an attribute's default read from an escape",
         "<!-- before --><!DOCTYPE a PUBLIC '-//Q//A//EN' 'a.dtd' [<!ATTLIST a b CDATA '&lt;'>]><!-- after --><a>x</a>",
         plain + "<!-- before -->\n<!DOCTYPE a PUBLIC \"-//Q//A//EN\" \"a.dtd\">\n<!-- after -->\n<a>x</a>\n"},
        {"an attribute's fixed default without its value", "<!DOCTYPE a [<!ATTLIST a b CDATA #FIXED>]><a>x</a>",
         plain + "<!DOCTYPE a>\n<a>x</a>\n"},
        {"a comment holding two dashes in the internal subset",
         "<!DOCTYPE a [<!ELEMENT a ANY><!-- c -- d --><!ELEMENT b ANY>]><a>x</a>", plain + "<!DOCTYPE a>\n<a>x</a>\n"},
        {"no name", "<!DOCTYPE  [<!ELEMENT a ANY>]><a>x</a>", plain + "<a>x</a>\n"},
        {"a parameter-entity reference and a reference it let through", "<!DOCTYPE a [%p;]><a>x&e;y</a>",
         plain + "<!DOCTYPE a>\n<a>xy</a>\n"},
        {"references under an external identifier", "<!DOCTYPE a SYSTEM 'a.dtd' [%p;]><a>x&e;<b>&f;</b></a>",
         plain + "<!DOCTYPE a SYSTEM \"a.dtd\">\n<a>x&e;<b>&f;</b></a>\n"},
        {"references in a standalone document", "<?xml version='1.0' standalone='yes'?><!DOCTYPE a SYSTEM 'a.dtd' [%p;]><a>x&e;</a>",
         standalone + "<!DOCTYPE a SYSTEM \"a.dtd\">\n<a>x</a>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CXMLDoc doc;
        doc.SetRecover(true);
        doc.LoadBytes(c.text);
        EXPECT_EQ(doc.GetXML(), c.written);
        EXPECT_EQ(CheckRecoveredSaveReadsWhole(c.text), "");
    }
}

TEST(XMLDocTest, CopiesShareTheDocument)
{
    CXMLDoc first("a.xml");
    CXMLDoc second(first);
    CXMLDoc third(first, "c.xml");
    second.LoadXML("<shared/>");
    EXPECT_EQ(first.GetRoot().GetName(), "shared");
    EXPECT_EQ(third.GetRoot().GetName(), "shared");
    EXPECT_EQ(second.GetPath(), "a.xml");
    EXPECT_EQ(third.GetPath(), "c.xml");
}

namespace {

// The channel items of the three fixtures: /rss/channel/item, /RDF/item and /feed/entry.
bool IsItem(const std::vector<std::string>& path)
{
    return (path.size() == 3 && path[0] == "rss" && path[1] == "channel" && path[2] == "item") ||
           (path.size() == 2 && (path[0] == "RDF" || path[0] == "feed") && (path[1] == "item" || path[1] == "entry"));
}

// The elements below `node` with their attributes and their text (blanks around it left out), one a line.
std::string Outline(const CXMLNode& node, const std::string& indent = {})
{
    std::string out, text;
    auto flush = [&] { // adjacent text as one, blanks around it left out
        const size_t first = text.find_first_not_of(" \t\r\n");
        if (first != std::string::npos)
            out += indent + "'" + text.substr(first, text.find_last_not_of(" \t\r\n") + 1 - first) + "'\n";
        text.clear();
    };
    for (CXMLNode child : node.GetChildren()) {
        if (child.IsElement()) {
            flush();
            out += indent + child.GetName();
            for (const CXMLAttribute& a : child.GetAttributes())
                out += " " + a.name + "=" + a.value;
            out += "\n" + Outline(child, indent + "  ");
        } else if (child.IsText()) {
            text += child.GetText();
        }
    }
    flush();
    return out;
}

// The items of `text` loaded whole, as XML, and its outline without them.
std::pair<std::vector<std::string>, std::string> WholeItems(const std::string& text, bool recover = false)
{
    CXMLDoc doc;
    doc.SetRecover(recover);
    doc.LoadBytes(text);
    std::vector<std::string> items;
    std::vector<CXMLNode> nodes;
    for (const char* path : {"/rss/channel/item", "/RDF/item", "/feed/entry"})
        for (CXMLNode item : doc.SelectNodes(path))
            nodes.push_back(item);
    for (CXMLNode& item : nodes) {
        items.push_back(item.GetXML());
        item.Remove();
    }
    return {items, Outline(doc.GetRoot().GetParent())};
}

} // namespace

TEST(XMLDocTest, StreamedLoadReadsThePickedElementsOneAtATimeAsTheWholeTreeHasThem)
{
    // Text beside the items, besides blanks, stays where it was.
    const char* mixed = "<rss><channel>x<item><title>1</title></item>\n y &amp; z <item><title>2</title></item>"
                        "<title>late</title>\n<item><title>3</title></item>end</channel><channel><item><title>4</title>"
                        "</item></channel><item><title>not an item</title></item></rss>";
    // A prefix bound to no namespace is part of the element's name (the document is not namespace
    // well-formed, and "x:item" is no item); a bound one is not.
    const char* undeclared = "<rss><channel><item/><x:item><title>b</title></x:item></channel></rss>";
    const char* undeclaredRoot = "<x:rss><channel><item><title>a</title></item></channel></x:rss>";
    const char* declared = "<rss xmlns:x='urn:x'><channel><item/><x:item><title>b</title></x:item></channel></rss>";
    for (const char* text : {kRss, kRdf, kAtom, mixed, undeclared, undeclaredRoot, declared}) {
        const auto [items, outline] = WholeItems(text);
        CXMLDoc doc;
        doc.LoadBytesStreamed(text, {}, IsItem);
        ASSERT_TRUE(doc.HasStreamed());
        EXPECT_EQ(doc.GetStreamedSize(), std::string(text).size());
        // The tree is the whole tree without the items.
        EXPECT_EQ(Outline(doc.GetRoot().GetParent()), outline) << text;

        std::vector<std::string> read;
        EXPECT_EQ(doc.ReadStreamed([&](const CXMLNode& item) {
            read.push_back(item.GetXML());
            // Only this item is in memory: the ones before it are freed, the ones after not read yet.
            int siblings = 0;
            for (CXMLNode child : item.GetParent().GetChildren())
                siblings += child.IsElement() && child.GetLocalName() == item.GetLocalName();
            EXPECT_EQ(siblings, 1);
            // Queries and namespaces work on the item as on the whole tree.
            const std::vector<CXMLNode> children = CXMLNode(item).GetChildElements();
            EXPECT_EQ(item.SelectSingleNode("title").GetText(), children.empty() ? "" : children[0].GetText());
            return true;
        }), items.size());
        EXPECT_EQ(read, items) << text;
        // Reading again reads the same; the tree is untouched.
        std::vector<std::string> again;
        doc.ReadStreamed([&](const CXMLNode& item) {
            again.push_back(item.GetXML());
            return true;
        });
        EXPECT_EQ(again, items);
        EXPECT_EQ(Outline(doc.GetRoot().GetParent()), outline);
    }

    CXMLDoc rss;
    rss.LoadBytesStreamed(kRss, {}, IsItem);
    std::vector<std::string> seen;
    rss.ReadStreamed([&](const CXMLNode& item) {
        seen.push_back(item.SelectSingleNode("guid").GetText());
        if (CXMLNode media = item.SelectSingleNode("content"))
            seen.push_back(media.GetNamespaceURI());
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "http://search.yahoo.com/mrss/", "c"}));
    seen.clear();
    auto guids = [&](const CXMLNode& item) {
        seen.push_back(item.SelectSingleNode("guid").GetText());
        return seen.size() < 2;
    };
    EXPECT_EQ(rss.ReadStreamed(guids, 1), 2u) << "from the second on, until the visitor says no more";
    EXPECT_EQ(seen, (std::vector<std::string>{"b", "c"}));
    seen.clear();
    EXPECT_EQ(rss.ReadStreamed(guids), 2u);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_THROW(rss.ReadStreamed([](const CXMLNode&) -> bool { throw std::runtime_error("stop"); }), std::runtime_error);
    EXPECT_EQ(rss.ReadStreamed([](const CXMLNode&) { return true; }, 2), 1u);
}

TEST(XMLDocTest, StreamedLoadDecodesAndFailsAsLoadBytes)
{
    // Encodings: the items read back decoded as the whole tree decodes them.
    const std::string latin = "<?xml version='1.0' encoding='ISO-8859-1'?><rss><channel><title>Caf\xE9</title>"
                              "<item><title>\x93" "caf\xE9\x94 \x80</title></item></channel></rss>";
    const std::string badUtf8 = "<?xml version='1.0' encoding='UTF-8'?><rss><channel><title>Caf\xE9</title>"
                                "<item><title>\x93" "caf\xE9\x94 \x80</title></item></channel></rss>";
    for (const std::string& bytes : {latin, badUtf8, Utf16("<rss><channel><item><title>x y</title></item></channel></rss>", true)}) {
        CXMLDoc whole;
        whole.LoadBytes(bytes);
        CXMLDoc streamed;
        streamed.LoadBytesStreamed(bytes, {}, IsItem);
        EXPECT_EQ(streamed.SelectSingleNode("/rss/channel/title").GetText(), whole.SelectSingleNode("/rss/channel/title").GetText());
        std::string title;
        streamed.ReadStreamed([&](const CXMLNode& item) {
            title = item.SelectSingleNode("title").GetText();
            return true;
        });
        EXPECT_EQ(title, whole.SelectSingleNode("/rss/channel/item/title").GetText());
    }

    // Broken and refused documents fail with LoadBytes's text and keep nothing, their hold included.
    const std::string truncated = std::string(kRss).substr(0, std::string(kRss).find("<item><title>C"));
    for (const std::string& bytes : {truncated, std::string("<!DOCTYPE a [<!ENTITY e \"x\">]><rss><channel><item/></channel></rss>")}) {
        CXMLDoc whole;
        const std::string expected = ErrorOf([&] { whole.LoadBytes(bytes); });
        CXMLDoc doc;
        doc.LoadBytesStreamed(kRss, {}, IsItem);
        auto hold = std::make_shared<int>(1);
        std::weak_ptr<int> held = hold;
        EXPECT_EQ(ErrorOf([&] { doc.LoadBytesStreamed(bytes, {}, IsItem, std::move(hold)); }), expected);
        EXPECT_FALSE(doc.HasRoot());
        EXPECT_FALSE(doc.HasStreamed());
        EXPECT_TRUE(held.expired());
    }

    // Recovering, a truncated document's last item is read as far as it goes, as the whole tree has it.
    const auto [items, outline] = WholeItems(truncated + "<item><title>C</title><guid>c", true);
    CXMLDoc recovered;
    recovered.SetRecover(true);
    recovered.LoadBytesStreamed(truncated + "<item><title>C</title><guid>c", {}, IsItem);
    std::vector<std::string> read;
    recovered.ReadStreamed([&](const CXMLNode& item) {
        read.push_back(item.GetXML());
        return true;
    });
    EXPECT_EQ(read, items);
    EXPECT_EQ(read.size(), 3u);
    EXPECT_EQ(Outline(recovered.GetRoot().GetParent()), outline);
}

TEST(XMLDocTest, StreamedBytesAndTheirHoldGoWithTheDocument)
{
    struct Case {
        const char* label;
        std::function<void(CXMLDoc&)> release;
    } cases[] = {
        {"dropped", [](CXMLDoc& doc) { doc.DropStreamed(); }},
        {"another load", [](CXMLDoc& doc) { doc.LoadXML("<a/>"); }},
        {"last copy gone", [](CXMLDoc& doc) { doc = CXMLDoc(); }},
    };
    for (const Case& c : cases) {
        auto hold = std::make_shared<int>(1);
        std::weak_ptr<int> held = hold;
        CXMLDoc doc;
        doc.LoadBytesStreamed(kAtom, {}, IsItem, std::move(hold));
        {
            CXMLDoc copy(doc); // copies share the bytes
            EXPECT_TRUE(copy.HasStreamed());
        }
        EXPECT_FALSE(held.expired()) << c.label;
        c.release(doc);
        EXPECT_TRUE(held.expired()) << c.label;
        EXPECT_FALSE(doc.HasStreamed());
        EXPECT_EQ(doc.ReadStreamed([](const CXMLNode&) { return true; }), 0u);
    }
    // Dropping the bytes keeps the tree.
    CXMLDoc doc;
    doc.LoadBytesStreamed(kAtom, {}, IsItem);
    doc.DropStreamed();
    EXPECT_EQ(doc.SelectSingleNode("/feed/title").GetText(), "Atom channel");
}

TEST(XMLDocTest, LoadsUrlsHonouringTheDocumentEncoding)
{
    quillet::test::HttpTestServer server;
    const std::string quotes = "\xE2\x80\x9C" "caf\xC3\xA9" "\xE2\x80\x9D";
    struct Case {
        const char* path;
        std::string body;
        std::string contentType;
        std::string text;
    };
    const Case cases[] = {
        {"/utf8.xml", "<?xml version='1.0' encoding='UTF-8'?><a>" + quotes + "</a>", "text/xml", quotes},
        {"/utf16.xml", Utf16("<?xml version='1.0' encoding='UTF-16'?><a>", false) +
                           std::string("\x1C\x20" "c\0a\0f\0\xE9\0\x1D\x20", 12) + Utf16("</a>", false).substr(2),
         "text/xml", quotes},
        {"/charset.xml", "<a>\xE0\xE1</a>", "text/xml; charset=windows-1251", "\xD0\xB0\xD0\xB1"},
        {"/declared.xml", "<?xml version='1.0' encoding='utf-8'?><a>" + quotes + "</a>", "text/xml; charset=iso-8859-1", quotes},
    };
    for (const Case& c : cases) {
        server.Serve(c.path, {.body = c.body, .contentType = c.contentType});
        CXMLDoc doc(server.Url(c.path));
        doc.Load();
        EXPECT_EQ(doc.GetRoot().GetText(), c.text) << c.path;
    }

    // Credentials for the server; an empty body leaves the document as it was.
    server.Serve("/private.xml", {.body = "<private/>", .contentType = "text/xml", .user = "u", .password = "p"});
    CXMLDoc doc(server.Url("/private.xml"));
    doc.Load("u", "p");
    EXPECT_EQ(doc.GetRoot().GetName(), "private");
    server.Serve("/empty.xml", {.body = "", .contentType = "text/xml"});
    doc.SetPath(server.Url("/empty.xml"));
    doc.Load();
    EXPECT_EQ(doc.GetRoot().GetName(), "private");

    // Failures: a broken document, an HTTP error, a document over the size limit.
    server.Serve("/broken.xml", {.body = "<a><b></a>", .contentType = "text/xml"});
    doc.SetPath(server.Url("/broken.xml"));
    EXPECT_NE(ErrorOf([&] { doc.Load(); }).find("mismatch"), std::string::npos);
    doc.SetPath(server.Url("/missing.xml"));
    EXPECT_THROW(doc.Load(), CHTTPException);
    server.Serve("/huge.xml", {.body = "<a>" + std::string(CXMLDoc::kMaxDocumentSize, 'x') + "</a>"});
    doc.SetPath(server.Url("/huge.xml"));
    EXPECT_EQ(ErrorOf([&] { doc.Load(); }), "The document is larger than 64 MB.");
}
