/*
 * Keeps the search box's list of past texts and makes the feed for a search. Take trims the text
 * and records it; MakeSearch refuses only a truly empty text, so blanks must be trimmed off
 * beforehand.
 */
#include "ui/search/SearchBox.h"

#include "channels/Feed.h"
#include "channels/SearchLoadTask.h"
#include "platform/AsciiText.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Equal but for the letter case of ASCII letters.
bool SameIgnoringCase(const std::string& a, const std::string& b) { return ToLowerASCII(a) == ToLowerASCII(b); }

} // namespace

std::string CSearchHistory::Take(const std::string& boxText)
{
    size_t first = 0, last = boxText.size();
    while (last > first && IsBlank(boxText[last - 1]))
        --last;
    while (first < last && IsBlank(boxText[first]))
        ++first;
    std::string text = boxText.substr(first, last - first);
    if (text.empty()) {
        m_chosen = -1;
        return text;
    }
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (SameIgnoringCase(m_entries[i], text)) {
            // A repeat selects the existing entry, which keeps its place and spelling: with "News"
            // listed, " news " adds nothing but returns "news" as typed.
            m_chosen = static_cast<int>(i);
            return text;
        }
    m_entries.push_back(text);
    m_chosen = static_cast<int>(m_entries.size() - 1);
    return text;
}

std::unique_ptr<CSearchFeed> MakeSearch(int mode, const std::string& text)
{
    if (text.empty())
        return nullptr;
    if (mode == SEARCH_MODE_LOCAL)
        return std::make_unique<CSearchFeed>(text);
    if (mode == SEARCH_MODE_WEB)
        return std::make_unique<CSearchFeed>(MakeWebSearchURL(text), text, 0);
    // An unknown mode gives null, as an empty text does, so callers must test the result.
    return nullptr;
}
