/*
 * Turns texts into pixel widths with the list's own font, then into column widths, then into a
 * minimum size for the list. FitListWidthToColumns adds up the widths the columns have when it
 * runs, so the columns need to be fitted first.
 */
#include "ui/gui/controls/ListColumnWidths.h"

#include <algorithm>

#include <wx/display.h>
#include <wx/settings.h>

int ListColumnWidthFor(const wxListCtrl* list, const std::vector<wxString>& texts)
{
    int widest = 0;
    for (const wxString& text : texts)
        widest = std::max(widest, list->GetTextExtent(text).GetWidth());
    // The list's margins either side of a cell's text, with a little air.
    return widest + list->FromDIP(16);
}

void FitListColumn(wxListCtrl* list, int column, const std::vector<wxString>& moreTexts)
{
    std::vector<wxString> texts = moreTexts;
    wxListItem heading;
    heading.SetMask(wxLIST_MASK_TEXT);
    if (list->GetColumn(column, heading))
        texts.push_back(heading.GetText());
    for (long row = 0; row < list->GetItemCount(); ++row)
        texts.push_back(list->GetItemText(row, column));
    const int width = ListColumnWidthFor(list, texts);
    if (width > list->GetColumnWidth(column))
        list->SetColumnWidth(column, width);
}

void FitListWidthToColumns(wxListCtrl* list)
{
    const int display = wxDisplay::GetFromWindow(list->GetParent() ? list->GetParent() : list);
    // With no display found for the window, the first one (index 0) sets the limit.
    const int maxWidth = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea().GetWidth() * 2 / 3;
    int total = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, list) + list->FromDIP(4);
    for (int column = 0; column < list->GetColumnCount(); ++column)
        total += list->GetColumnWidth(column);
    const wxSize least = list->GetMinSize();
    // The cap comes last and wins: on a client area 1920 wide, an earlier minimum of 1500 drops to
    // 1280.
    list->SetMinSize(wxSize(std::min(std::max(total, least.GetWidth()), maxWidth), least.GetHeight()));
}
