// The group-by box of a list: the strip above the column headers that shows the columns the rows are
// grouped by, outer first, or, while there are none, "Drag a column header here to group by that
// column." The list reports a column header dropped here (DropPosition says where among the shown
// columns); a column dragged out of the strip and let go elsewhere is no longer grouped by, and one let
// go inside it moves there. The rules are ui/lists/ReportGroupBy.h's.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <wx/panel.h>

class CReportGroupByStrip : public wxPanel {
public:
    explicit CReportGroupByStrip(wxWindow* parent);

    // The grouped columns (item index and title), outer first.
    void SetColumns(std::vector<std::pair<int, std::string>> columns);
    const std::vector<std::pair<int, std::string>>& GetColumns() const { return m_columns; }
    // Where a column let go at `screen` lands among the shown columns; -1 when the point is not on
    // the strip.
    int DropPosition(const wxPoint& screen) const;
    // Marks the place a header dragged over the strip would land (-1: no mark).
    void ShowDropMark(int position);
    // Where the column's box is drawn (client coordinates); empty when it is not shown.
    wxRect GetColumnRect(int itemIndex) const;

    // A grouped column dragged inside the strip to a new place (item index, position), or out of it.
    std::function<void(int, int)> onMove;
    std::function<void(int)> onRemove;

private:
    std::vector<wxRect> ColumnRects() const;
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);

    std::vector<std::pair<int, std::string>> m_columns;
    int m_dropMark = -1;
    int m_pressed = -1; // the item index of the column being dragged out of the strip
};
