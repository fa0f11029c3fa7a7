// An off-screen HTML document: the text of a fetched web page parsed with libxml2's HTML parser so
// that its LINK elements can be read. Parsing recovers from broken markup, never touches the network
// and never runs anything (libxml2 has no script engine): a LINK that a script would write does not
// exist here. Used by the discoveries of feeds and of a blog's interface.
#pragma once

#include <memory>
#include <string>
#include <vector>

// One LINK element's attributes as written (missing ones empty).
struct CHTMLLink {
    std::string href;
    std::string type;
    std::string title;
    std::string rel;
};

class CHTMLDoc {
public:
    CHTMLDoc();
    ~CHTMLDoc();
    CHTMLDoc(const CHTMLDoc&) = delete;
    CHTMLDoc& operator=(const CHTMLDoc&) = delete;

    // Replaces the document with the parsed text. A text that yields no document at all leaves the
    // document empty (no links); that is not an error.
    void Write(const std::string& html);
    // Replaces the document with an HTML fragment (a channel item's description) read as UTF-8, as
    // the channel's document gave it: a character set that the fragment declares changes nothing.
    void WriteFragment(const std::string& html);
    // The character encoding Write reads the text in (null, the default: as the page declares it).
    void SetEncoding(const char* encoding) { m_encoding = encoding; }
    // Every LINK element (any letter case) in document order.
    std::vector<CHTMLLink> GetLinks() const;
    // The text a reader sees in the body: text of scripts and styles left out, a line break for BR and
    // at the end of paragraphs, blocks and list items, runs of blanks made one, and each line trimmed.
    std::string GetBodyText() const;
    // The same of an HTML fragment (a channel item's description), read as WriteFragment reads it.
    static std::string FragmentText(const std::string& html);
    // Whether a fragment may give text, found without parsing it: false only when everything outside
    // its tags, its comments and the text of its scripts and styles is white space (a description that
    // is only an image or an empty paragraph gives none), each read as the parser reads it; never false
    // where FragmentText finds text.
    static bool FragmentMayHaveText(const std::string& html);
    // The address the page's relative addresses are relative to: the page's own address, or the
    // first BASE element's href resolved against it (RFC 3986).
    std::string GetBaseURL(const std::string& pageURL) const;

    // The document's text as plain lines: block elements (paragraphs, list items, headings, table
    // rows, line breaks...) end lines, runs of white space become one blank, scripts and styles
    // give nothing.
    std::string GetText() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    const char* m_encoding = nullptr;
};

// The plain text of an HTML fragment (a channel item's description), read as UTF-8: CHTMLDoc::GetText.
std::string HTMLToText(const std::string& html);

// Text made safe inside an HTML element or a quoted attribute: & < > " ' become character references.
std::string EscapeHtml(const std::string& text);
