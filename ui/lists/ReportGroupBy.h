// The group-by box of a list: a strip above the column headers that shows the columns the rows are
// grouped by, outer first. The user drops a column header there to group by that column (at the
// place dropped), and drags a column out of the box to stop grouping by it. Showing the box closes
// every group heading. Here are the rules; the window (ui/gui/lists) draws the box and reports the
// drops.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/lists/ReportLayout.h"

// What the empty box says.
inline constexpr const char* GROUP_BY_BOX_HINT = "Drag a column header here to group by that column.";

// Whether the rows may be grouped by the column (the list has it and allows it).
bool CanGroupByColumn(const std::vector<SReportColumnDef>& columns, int itemIndex);

// The grouping after the column was dropped in the box at `position` (0: before the first grouped
// column; past the end: last). A column already grouped by moves there; a column the rows may not be
// grouped by leaves the grouping as it was.
std::vector<int> DropGroupColumn(const std::vector<SReportColumnDef>& columns, std::vector<int> groups, int itemIndex,
                                 int position);
// The grouping without the column.
std::vector<int> RemoveGroupColumn(std::vector<int> groups, int itemIndex);

// Where a drop at `x` goes among the box's columns, given the horizontal middle of each one as drawn
// (left to right): the number of columns whose middle lies left of `x`.
int GroupDropPosition(const std::vector<int>& middles, int x);

// The lasting name of a group heading: the name of the heading it is under ("" for an outer one)
// followed by "<item index>:<group>/".
std::string ReportGroupKey(const std::string& parentKey, int itemIndex, int64_t group);

// The group number of a cell that groups by its text: the same for texts that differ only in the case
// of ASCII letters (as the list sorts them), 0 for an empty text, else a positive number.
int64_t ReportTextGroup(const std::string& text);

// The group-by box's state over the life of a list's window: hidden at first.
class CReportGroupByBox {
public:
    bool IsShown() const { return m_shown; }
    // Shows or hides the box; true when every heading is to close now (the box was switched on).
    bool Show(bool show);
    // Switches the box; true when every heading is to close now.
    bool Toggle() { return Show(!m_shown); }

private:
    bool m_shown = false;
};
