// The rules of the search box in the main tool bar: the texts searched for since the program started
// (its drop-down list), and the search that a typed text makes in each of the box's two modes.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CSearchFeed;

// The box's modes, chosen from the search button's menu.
enum ESearchMode : int {
    SEARCH_MODE_LOCAL = 0, // the full-text index of the stored items
    SEARCH_MODE_WEB = 1,   // the outside video-search service (the first mode)
};

// Commands of the search box and its button.
enum : int {
    ID_SEARCH_BOX = 10142,
    ID_SEARCH = 10143,
    ID_SEARCH_MODE_WEB = 32913,
    ID_SEARCH_MODE_LOCAL = 32914,
};

class CSearchHistory {
public:
    // The text of the box as it is searched for: trimmed of white space at both ends. A text that is
    // not empty is added to the list unless an entry equal to it but for letter case is there; that
    // entry then becomes the chosen one (GetChosen), the new one otherwise.
    std::string Take(const std::string& boxText);
    const std::vector<std::string>& GetEntries() const { return m_entries; }
    // The entry the last text taken chose; -1 before any, or after an empty text.
    int GetChosen() const { return m_chosen; }

private:
    std::vector<std::string> m_entries;
    int m_chosen = -1;
};

// The search a text makes: in local mode "search://<text>" with the local-search flag, in web mode
// the search service's query URL of the text (MakeWebSearchURL, read from the settings now) with no
// other flag. Null for an empty text.
std::unique_ptr<CSearchFeed> MakeSearch(int mode, const std::string& text);
