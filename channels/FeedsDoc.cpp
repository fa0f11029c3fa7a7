#include "channels/FeedsDoc.h"

#include <algorithm>
#include <unordered_set>

#include "channels/ChannelURL.h"
#include "core/DateTime.h"
#include "core/ErrorReport.h"
#include "core/FileUtils.h"
#include "core/XMLRepair.h"
#include "platform/AsciiText.h"
#include "platform/WideText.h"

namespace {

std::string Now() { return FormatRfc1123DateTime(CTime::GetCurrentTime()); }

// Whether the file holds `bytes`, and nothing else.
bool HoldsBytes(const std::string& path, const std::string& bytes)
{
    if (GetFileSize64(path) != static_cast<int64_t>(bytes.size()))
        return false;
    try {
        return CXMLDoc::ReadLocalFile(path) == bytes;
    } catch (const CXMLDocException&) {
        return false;
    }
}

// Keeps the file, whose content is `bytes`, as "<path>.broken", "<path>.broken-2"...: a copy that
// already holds the same bytes (made at an earlier start that ended before the list was saved), else a
// copy made at the first free name. The copy's path, or an empty text when no copy could be made.
std::string KeepCopy(const std::string& path, const std::string& bytes)
{
    for (int n = 1; n < 1000; ++n) {
        std::string target = path + ".broken" + (n == 1 ? std::string() : "-" + std::to_string(n));
        if (FileExists(target)) {
            if (HoldsBytes(target, bytes))
                return target;
            continue;
        }
        return CopyFileNoReplace(path, target) ? target : std::string();
    }
    return {};
}

} // namespace

CFeedsDoc::CFeedsDoc(std::string path) : CXMLDoc(std::move(path))
{
    SetRecover(true);
}

CFeedsDoc::CFeedsDoc(const CXMLDoc& doc, std::string path) : CXMLDoc(doc, std::move(path))
{
    SetRecover(true);
}

bool CFeedsDoc::LoadWellFormed(const std::string& bytes, std::string& repaired, std::string& reason)
{
    // Well-formed as it is, or once its bare ampersands are escaped: nothing is lost.
    SetRecover(false);
    try {
        LoadBytes(bytes);
        SetRecover(true);
        return true;
    } catch (const CXMLDocException& e) {
        reason = e.what();
    }
    repaired = EscapeBareAmpersands(bytes);
    if (repaired != bytes) {
        try {
            LoadBytes(repaired);
            SetRecover(true);
            return true;
        } catch (const CXMLDocException& e) {
            reason = e.what();
        }
    }
    SetRecover(true);
    return false;
}

void CFeedsDoc::LoadWhole()
{
    const std::string path = GetPath();
    const std::string bytes = CXMLDoc::ReadLocalFile(path);
    std::string repaired, reason;
    if (!LoadWellFormed(bytes, repaired, reason))
        throw CXMLDocException("The OPML document [" + path + "] is not well-formed: " + EndSentence(reason));
}

void CFeedsDoc::LoadFile(bool keepBrokenCopy)
{
    const std::string path = GetPath();
    std::string bytes = CXMLDoc::ReadLocalFile(path); // a file that cannot be read leaves the document as it was
    std::string repaired, reason;
    if (LoadWellFormed(bytes, repaired, reason))
        return;

    // Still broken: read what the parser can recover, and keep the file as it was.
    std::string copy = keepBrokenCopy ? KeepCopy(path, bytes) : std::string();
    std::string kept = copy.empty() ? std::string() : " The file was kept as [" + copy + "].";
    try {
        LoadBytes(repaired);
    } catch (const CXMLDocException&) {
        throw CXMLDocException("The OPML document [" + path + "] could not be read: " + reason + "." + kept);
    }
    ReportError("CFeedsDoc::LoadFile",
                "The OPML document [" + path + "] is not well-formed (" + reason + ") and was read in part." + kept, 2);
}

void CFeedsDoc::CreateDocument(CXMLDoc& doc)
{
    // libxml2 keeps white space as loaded unless told otherwise: nothing to set for that.
    CXMLNode root = doc.SetRootElement("opml");
    CXMLNode head = root.AppendElement("head");
    head.AppendElement("title").SetText(OPML_TITLE);
    head.AppendElement("dateModified").SetText(Now());
    root.AppendElement("body");
}

CXMLNode CFeedsDoc::GetBody(const CXMLDoc& doc)
{
    if (!doc.HasRoot())
        return {};
    return doc.SelectSingleNode("opml/body");
}

CXMLNode CFeedsDoc::CreateOutline(CXMLNode parent, const std::string& text, const std::optional<std::string>& xmlUrl,
                                  const std::optional<std::string>& htmlUrl,
                                  const std::optional<std::string>& description)
{
    CXMLNode outline = parent.AppendElement("outline");
    outline.SetAttribute("text", text);
    if (xmlUrl)
        outline.SetAttribute("xmlUrl", *xmlUrl);
    if (htmlUrl)
        outline.SetAttribute("htmlUrl", *htmlUrl);
    if (description)
        outline.SetAttribute("description", *description);
    outline.SetAttribute("lastUpdate", Now());
    return outline;
}

std::vector<CXMLNode> CFeedsDoc::GetOutlines(const CXMLNode& parent)
{
    std::vector<CXMLNode> outlines;
    for (const CXMLNode& child : parent.GetChildElements())
        if (child.GetLocalName() == "outline")
            outlines.push_back(child);
    return outlines;
}

std::vector<CXMLNode> CFeedsDoc::GetAllOutlines(const CXMLNode& node)
{
    std::vector<CXMLNode> outlines;
    for (CXMLNode outline : node.SelectNodes("descendant-or-self::outline"))
        outlines.push_back(outline);
    return outlines;
}

void CFeedsDoc::GetFeedURLs(const CXMLDoc& doc, std::vector<std::string>& urls)
{
    if (!doc.HasRoot())
        return;
    std::unordered_set<std::string> seen(urls.begin(), urls.end());
    for (const CXMLNode& outline : GetAllOutlines(doc.GetRoot())) {
        std::string url = outline.GetAttribute("xmlUrl");
        if (!url.empty() && seen.insert(url).second)
            urls.push_back(std::move(url));
    }
}

std::optional<std::string> CFeedsDoc::FindChannelText(const CXMLDoc& doc, const std::string& url)
{
    if (!doc.HasRoot() || url.empty())
        return std::nullopt;
    for (const CXMLNode& outline : GetAllOutlines(doc.GetRoot()))
        if (outline.GetAttribute("xmlUrl") == url)
            return outline.GetAttribute("text");
    return std::nullopt;
}

namespace {

// Reads the channel address of every outline at and below `node` as every road that adds a channel
// reads one (ChannelURLOf): an outline keeps the address its xmlUrl names; one whose xmlUrl names none
// is removed with all it holds, and its xmlUrl added to `refused` once (an outline inside one removed
// goes without a word). An xmlUrl of blanks names nothing: the outline is a category, as with none.
void ReadChannelAddresses(CXMLNode node, std::vector<std::string>& refused)
{
    std::vector<CXMLNode> removed;
    auto insideRemoved = [&removed](CXMLNode outline) {
        for (CXMLNode n = outline.GetParent(); n; n = n.GetParent())
            if (std::find(removed.begin(), removed.end(), n) != removed.end())
                return true;
        return false;
    };
    for (CXMLNode outline : CFeedsDoc::GetAllOutlines(node)) {
        const std::string url = outline.GetAttribute("xmlUrl");
        if (url.empty() || insideRemoved(outline))
            continue;
        if (TrimBlanksAndControls(url).empty()) {
            outline.SetAttribute("xmlUrl", "");
            continue;
        }
        const std::string channel = ChannelURLOf(url);
        if (!channel.empty()) {
            if (channel != url)
                outline.SetAttribute("xmlUrl", channel);
            continue;
        }
        if (std::find(refused.begin(), refused.end(), url) == refused.end())
            refused.push_back(url);
        removed.push_back(outline);
    }
    for (CXMLNode outline : removed)
        outline.Remove();
}

} // namespace

void CFeedsDoc::AppendOutlines(const CXMLDoc& other, std::vector<std::string>* refused)
{
    CXMLNode body = GetBody();
    CXMLNode source = GetBody(other);
    if (!body || !source)
        return;
    std::vector<std::string> invalid;
    for (CXMLNode child : source.GetChildren())
        if (child.IsElement())
            ReadChannelAddresses(body.AppendCopy(child), invalid);
        else
            body.AppendCopy(child);
    if (refused)
        refused->insert(refused->end(), invalid.begin(), invalid.end());
}

COutlineNode::COutlineNode(const CXMLNode& outline)
    : Text(outline.GetAttribute("text")),
      Description(outline.GetAttribute("description")),
      XmlUrl(outline.GetAttribute("xmlUrl")),
      HtmlUrl(outline.GetAttribute("htmlUrl")),
      Kind(XmlUrl.empty() ? OUTLINE_CATEGORY : OUTLINE_FEED)
{
}

COutlineNode::COutlineNode(std::string text, int32_t kind) : Text(std::move(text)), Kind(kind) {}
