/*
 * Splits dropped link lists into URIs, tests whether a URI's scheme marks a channel link, and
 * turns text into a normalised address or a refusal message.
 */
#include "channels/ChannelURL.h"

#include "core/HttpHelpers.h"
#include "platform/AsciiText.h"
#include "platform/HttpClient.h"
#include "platform/WideText.h"

std::vector<std::string> ParseURIList(const std::string& text)
{
    std::vector<std::string> uris;
    size_t start = 0;
    // The last line needs no newline: for "a", a newline and "b" (size 3), start takes 0 and 2,
    // then 4 ends the loop.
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

bool NamesWebAddress(const std::string& uri)
{
    const std::string text = TrimBlanksAndControls(uri);
    const size_t colon = UrlSchemeEnd(text);
    if (colon == std::string::npos)
        return false;
    const std::string scheme = ToLowerASCII(text.substr(0, colon));
    return scheme == "http" || scheme == "https" || scheme == "feed" || scheme == "quillet";
}

std::string ChannelURLOf(const std::string& text)
{
    try {
        return NormalizeHTTPURL(text);
    } catch (const CHTTPException&) {
        // Only a CHTTPException becomes the empty answer; exceptions of unrelated types pass to
        // the caller.
        return {};
    }
}

std::string InvalidURLText(const std::string& text)
{
    return "Invalid URL [" + StripUserInfoOfAddressText(TrimBlanksAndControls(text)) + "].";
}

