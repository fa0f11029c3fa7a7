// Report lists (wxListCtrl) whose columns show their texts whole: each column is made as wide as the
// widest of its heading and its cells, measured in the list's font, and the list asks for room for
// all its columns.
#pragma once

#include <vector>

#include <wx/listctrl.h>
#include <wx/string.h>

// The width a column needs to show each of `texts` whole in `list`'s font, with the cell's margins.
int ListColumnWidthFor(const wxListCtrl* list, const std::vector<wxString>& texts);

// Widens column `column` to ListColumnWidthFor its heading, its cells and `moreTexts` (texts it
// will show later); a column wider already keeps its width.
void FitListColumn(wxListCtrl* list, int column, const std::vector<wxString>& moreTexts = {});

// The list's smallest width becomes that of all its columns and a vertical scroll bar, at most two
// thirds of the screen's width (a wider list scrolls).
void FitListWidthToColumns(wxListCtrl* list);
