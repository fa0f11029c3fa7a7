#include "ui/tree/DroppedURL.h"

#include <cctype>

#include "platform/Exception.h"
#include "services/HttpHelpers.h"

namespace {

std::string Trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

// UTF-16 code units to UTF-8.
std::string Utf16ToUtf8(const std::string& bytes, bool bigEndian)
{
    std::string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto b0 = static_cast<unsigned char>(bytes[i]);
        auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        uint32_t unit = bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
        uint32_t cp = unit;
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            auto c0 = static_cast<unsigned char>(bytes[i + 2]);
            auto c1 = static_cast<unsigned char>(bytes[i + 3]);
            uint32_t low = bigEndian ? (c0 << 8 | c1) : (c1 << 8 | c0);
            if (low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (cp == 0)
            break;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

} // namespace

std::vector<std::string> ParseURIList(const std::string& text)
{
    std::vector<std::string> uris;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = Trim(text.substr(start, end - start));
        if (!line.empty() && line[0] != '#' && line.find('\0') == std::string::npos)
            uris.push_back(line);
        start = end + 1;
    }
    return uris;
}

std::string ParseMozURL(const std::string& bytes)
{
    std::string text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
        text = Utf16ToUtf8(bytes.substr(2), false);
    else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF)
        text = Utf16ToUtf8(bytes.substr(2), true);
    else if (bytes.size() >= 2 && bytes[1] == '\0')
        text = Utf16ToUtf8(bytes, false);
    else if (bytes.size() >= 2 && bytes[0] == '\0')
        text = Utf16ToUtf8(bytes, true);
    else
        text = bytes.substr(0, bytes.find('\0'));
    return Trim(text.substr(0, text.find('\n')));
}

std::string ChannelURLOfDrop(const std::string& uri)
{
    const std::string url = Trim(uri);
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

CHeaderProbe::CHeaderProbe(std::string url) : m_url(std::move(url)), m_state(std::make_shared<State>())
{
    m_thread = std::thread([url = m_url, state = m_state] {
        try {
            HTTPQueryInfo(url, state->headers, HTTP_QUERY_RAW_HEADERS_CRLF);
        } catch (const CException& e) {
            state->failed = true;
            e.GetErrorMessage(state->error);
        } catch (const std::exception& e) {
            state->failed = true;
            state->error = e.what();
        } catch (...) {
            state->failed = true;
        }
        state->done = true;
    });
}

CHeaderProbe::~CHeaderProbe()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool CHeaderProbe::IsXML() const { return Done() && !m_state->failed && IsXMLContentType(m_state->headers); }

bool CHeaderProbe::Failed() const { return Done() && m_state->failed; }

std::string CHeaderProbe::Error() const { return Done() ? m_state->error : std::string(); }
