/*
 * Keeps the set of closed headings as one line of space-separated keys and reads it back word by
 * word, dropping each word that lacks the shape of a key.
 */
#include "ui/lists/ReportGroups.h"

#include <sstream>

#include "platform/ConfigStore.h"

namespace {

// A key names its groups from the outer one down: "<item index>:<group>/" for each.
bool IsGroupKey(const std::string& word)
{
    // Checks the characters and the final slash only: "3:1/" passes, "3:1" does not. The minus
    // sign admits negative group numbers.
    return !word.empty() && word.back() == '/' &&
           word.find_first_not_of("0123456789:/-") == std::string::npos;
}

} // namespace

std::set<std::string> LoadClosedGroups(const CConfigStore& store, const std::string& layoutName)
{
    std::set<std::string> keys;
    std::istringstream words(store.ReadString(REPORT_GROUPS_SECTION, layoutName).value_or(""));
    for (std::string word; words >> word;)
        if (IsGroupKey(word))
            keys.insert(word);
    return keys;
}

bool SaveClosedGroups(CConfigStore& store, const std::string& layoutName, const std::set<std::string>& keys)
{
    // An empty set removes the entry; one that is already absent counts as success.
    if (keys.empty())
        return !store.HasValue(REPORT_GROUPS_SECTION, layoutName) || store.DeleteValue(REPORT_GROUPS_SECTION, layoutName);
    std::string text;
    for (const std::string& key : keys)
        text += (text.empty() ? "" : " ") + key;
    return store.WriteString(REPORT_GROUPS_SECTION, layoutName, text);
}
