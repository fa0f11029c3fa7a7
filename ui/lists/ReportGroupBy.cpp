/*
 * Edits the grouping as a plain vector of item indexes and derives the keys and numbers that name
 * group headings. A drop's pixel becomes a place in GroupDropPosition and a new grouping in
 * DropGroupColumn, which changes its own copy and returns it. The box itself holds only its shown
 * flag.
 */
#include "ui/lists/ReportGroupBy.h"

#include <algorithm>
#include <cctype>

bool CanGroupByColumn(const std::vector<SReportColumnDef>& columns, int itemIndex)
{
    auto def = std::find_if(columns.begin(), columns.end(),
                            [&](const SReportColumnDef& d) { return d.itemIndex == itemIndex; });
    return def != columns.end() && def->groupable;
}

std::vector<int> DropGroupColumn(const std::vector<SReportColumnDef>& columns, std::vector<int> groups, int itemIndex,
                                 int position)
{
    if (!CanGroupByColumn(columns, itemIndex))
        return groups;
    auto old = std::find(groups.begin(), groups.end(), itemIndex);
    if (old != groups.end()) {
        // Dropped after its own place: the places after it move up by one once it is taken out.
        if (position > old - groups.begin())
            --position;
        groups.erase(old);
    }
    // Clamped after the erase, against the shortened list: 4 dropped at 3 in {4, 7, 9} gives
    // position 2 in {7, 9}, so {7, 9, 4}.
    position = std::clamp(position, 0, static_cast<int>(groups.size()));
    groups.insert(groups.begin() + position, itemIndex);
    return groups;
}

std::vector<int> RemoveGroupColumn(std::vector<int> groups, int itemIndex)
{
    groups.erase(std::remove(groups.begin(), groups.end(), itemIndex), groups.end());
    return groups;
}

int GroupDropPosition(const std::vector<int>& middles, int x)
{
    return static_cast<int>(std::count_if(middles.begin(), middles.end(), [x](int middle) { return middle < x; }));
}

std::string ReportGroupKey(const std::string& parentKey, int itemIndex, int64_t group)
{
    return parentKey + std::to_string(itemIndex) + ":" + std::to_string(group) + "/";
}

int64_t ReportTextGroup(const std::string& text)
{
    if (text.empty())
        return 0;
    // FNV-1a over the text with ASCII letters folded, kept positive and above 0.
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= static_cast<unsigned char>(std::tolower(c));
        hash *= 1099511628211ull;
    }
    // The shift clears the sign bit; a hash of 0 or 1 would then give 0, which belongs to empty
    // texts, so it becomes 1.
    const int64_t group = static_cast<int64_t>(hash >> 1);
    return group == 0 ? 1 : group;
}

bool CReportGroupByBox::Show(bool show)
{
    // Taken before m_shown changes, so showing a box already shown returns false.
    const bool switchedOn = show && !m_shown;
    m_shown = show;
    return switchedOn;
}
