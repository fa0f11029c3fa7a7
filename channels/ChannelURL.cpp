#include "channels/ChannelURL.h"

#include "platform/AsciiText.h"
#include "platform/HttpClient.h"

std::vector<std::string> ParseURIList(const std::string& text)
{
    std::vector<std::string> uris;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = TrimBlanks(text.substr(start, end - start));
        if (!line.empty() && line[0] != '#' && line.find('\0') == std::string::npos)
            uris.push_back(line);
        start = end + 1;
    }
    return uris;
}

namespace {

// True when the text is written as a web address: its scheme is http or https, or it is a "feed:"
// form, whatever follows.
bool WrittenAsWebAddress(const std::string& url)
{
    if (StartsWithNoCase(url, "feed:"))
        return true;
    const size_t colon = UrlSchemeEnd(url);
    if (colon == std::string::npos)
        return false;
    const std::string scheme = ToLowerASCII(url.substr(0, colon));
    return scheme == "http" || scheme == "https";
}

// The URI in its http or https form; empty when it is not written "scheme://host" in one of the forms
// taken ("http://", "https://", "feed://", "feed:http://", "feed:https://"), or holds a blank.
std::string WebForm(const std::string& url)
{
    if (url.find_first_of(" \t\r\n") != std::string::npos)
        return {};
    if (StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://"))
        return url;
    if (StartsWithNoCase(url, "feed:https://"))
        return url.substr(5);
    if (StartsWithNoCase(url, "feed://"))
        return "http://" + url.substr(7);
    if (StartsWithNoCase(url, "feed:http://"))
        return url.substr(5);
    return {};
}

} // namespace

bool NamesWebAddress(const std::string& uri) { return WrittenAsWebAddress(TrimBlanks(uri)); }

std::string ChannelURLOfDrop(const std::string& uri)
{
    const std::string url = WebForm(TrimBlanks(uri));
    // A channel is on a server: an address without a host names none, whatever it carries.
    UrlParts parts;
    if (url.empty() || !ParseUrl(url, parts) || parts.host.empty())
        return {};
    return url;
}

bool IsInvalidWebAddress(const std::string& uri) { return NamesWebAddress(uri) && ChannelURLOfDrop(uri).empty(); }

std::string InvalidURLText(const std::string& text) { return "Invalid URL [" + StripUrlUserInfo(text) + "]."; }

