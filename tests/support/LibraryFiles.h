// Library files for window tests of the running program: a channel item with its enclosure, the
// enclosure's complete download, the file on disk and its Library row; and the library list's rows as
// shown, found and clicked with the pointer.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/uiaction.h>

#include "core/QLTDatabase.h"
#include "core/Sha1Digest.h"
#include "core/gui/QLTDoc.h"
#include "support/GuiPump.h"
#include "support/SqlExec.h"
#include "transfers/Download.h"
#include "transfers/DownloadManager.h"
#include "transfers/LibraryItem.h"
#include "transfers/LibraryManager.h"
#include "ui/gui/lists/LibraryListView.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/gui/lists/ReportRenderers.h"

namespace quillet::test {

// The enclosure `url` of the stored item `guid` downloaded: its complete download, its file on disk and
// its Library row.
inline void AddEnclosureFile(CQLTDoc& doc, const std::string& url, const std::string& guid)
{
    IBPP::Database db = GetThreadDatabase();
    CDownload* download = doc.GetDownloadManager().LookupDownload(db, url, true, false);
    ASSERT_NE(download, nullptr);
    std::vector<std::string> paths;
    download->GetFilePaths(paths);
    ASSERT_EQ(paths.size(), 1u);
    std::filesystem::create_directories(std::filesystem::path(paths[0]).parent_path());
    std::ofstream(paths[0]) << "media";
    download->SetState(DS_COMPLETE);
    doc.GetDownloadManager().UpdateDownload(db, download);
    IBPP::Transaction tr = NewWriteTransaction(db);
    tr->Start();
    std::vector<CLibraryItem*> items;
    doc.GetLibraryManager().AddDownloadedFiles(db, tr, guid, download, items);
    tr->Commit();
    ASSERT_EQ(items.size(), 1u);
}

// A file of the channel `feed` published `daysAgo` days ago: video for ".mp4", else audio.
inline void AddLibraryFile(CQLTDoc& doc, const std::string& feed, const std::string& guid, const std::string& title,
                           const std::string& extension, int daysAgo)
{
    IBPP::Database db = GetThreadDatabase();
    const std::string url = "http://media.example/" + guid + extension;
    const CTime published = CTime::GetCurrentTime() - CTimeSpan(daysAgo, 0, 0, 0);
    ExecSql(db, "INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, PubDate) VALUES(?, ?, ?, 'l', ?, ?)",
            MakeItemID(feed, guid), feed, guid, title, published);
    ExecSql(db, "INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType) VALUES(?, ?, ?, ?, ?)",
            MakeEnclosureID(guid, url), feed, guid, url, std::string(extension == ".mp4" ? "video/mp4" : "audio/mpeg"));
    AddEnclosureFile(doc, url, guid);
}

// The library list's rows as shown, top to bottom: a heading as its caption after two spaces a level,
// a file as its title after two spaces a level; a selected row ends in " *".
inline std::vector<std::string> LibraryRowsShown(const CLibraryListView& view)
{
    std::vector<std::string> rows;
    CReportDataModel* model = view.GetModel();
    wxDataViewItemArray selected;
    view.GetReportCtrl()->GetSelections(selected);
    for (unsigned i = 0; i < model->GetCount(); ++i) {
        const wxDataViewItem item = model->GetItem(i);
        wxVariant value;
        model->GetValue(value, item, LIBRARY_COLUMN_TITLE);
        const auto* cell = static_cast<CReportCellData*>(value.GetData());
        std::string row = std::string(2 * (cell->GetPlace().depth - 1), ' ') + cell->GetCell().caption;
        if (selected.Index(item) != wxNOT_FOUND)
            row += " *";
        rows.push_back(row);
    }
    return rows;
}

// The row shown as `text` (as LibraryRowsShown gives it, without the mark); a failure when there is none.
inline wxDataViewItem LibraryRow(const CLibraryListView& view, const std::string& text)
{
    const std::vector<std::string> rows = LibraryRowsShown(view);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == text || rows[i] == text + " *")
            return view.GetModel()->GetItem(static_cast<unsigned>(i));
    ADD_FAILURE() << "no row " << text;
    return {};
}

// The list's column that shows the item index `itemIndex`; null when none does.
inline wxDataViewColumn* LibraryColumn(const CLibraryListView& view, int itemIndex)
{
    CXTPReportControlEx* ctrl = view.GetReportCtrl();
    for (unsigned i = 0; i < ctrl->GetColumnCount(); ++i)
        if (CXTPReportViewEx::ItemIndexOf(ctrl->GetColumn(i)) == itemIndex)
            return ctrl->GetColumn(i);
    return nullptr;
}

// Where the row's cell of the column is drawn, once the whole row is in sight under the column
// headers and stays where it is.
inline wxRect LibraryCellRect(const CLibraryListView& view, const wxDataViewItem& row, int column)
{
    CXTPReportControlEx* ctrl = view.GetReportCtrl();
    auto top = [&] { return view.ClickPoint(wxPoint(0, 0)).y; }; // the rows' first line, once laid out
    EXPECT_TRUE(PumpUntil([&] { return top() > 0; })) << "the rows laid out";
    // The row scrolled to the top of the rows, or as near as the list goes (a row partly under the
    // headers counts as shown for the control).
    GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<int>(view.GetModel()->GetRow(row)), -1);
    gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(ctrl->GtkGetTreeView()), path, nullptr, TRUE, 0.0f, 0.0f);
    gtk_tree_path_free(path);
    wxRect cell, before;
    EXPECT_TRUE(PumpUntil([&] {
        before = cell;
        PumpFor(50);
        cell = ctrl->GetItemRect(row, LibraryColumn(view, column));
        return cell.height > 0 && cell.width > 0 && cell.y >= top() && cell == before;
    })) << cell.y << " " << top();
    return cell;
}

// A click of the pointer at a point of the list's rows' window.
inline void ClickLibraryRows(const CLibraryListView& view, const wxPoint& point)
{
    wxUIActionSimulator input;
    input.MouseMove(view.GetReportCtrl()->GetMainWindow()->ClientToScreen(point));
    PumpFor(100);
    input.MouseClick();
    PumpFor(100);
}

// The row of the file titled `title` as LibraryRowsShown gives it (after the spaces of its depth),
// without the mark; empty when no row shows it.
inline std::string LibraryFileRow(const CLibraryListView& view, const std::string& title)
{
    for (std::string row : LibraryRowsShown(view)) {
        if (row.size() > 2 && row.compare(row.size() - 2, 2, " *") == 0)
            row.resize(row.size() - 2);
        if (row.size() > title.size() && row.compare(row.size() - title.size(), title.size(), title) == 0 &&
            row.find_first_not_of(' ') == row.size() - title.size())
            return row;
    }
    return {};
}

// Where a click on the row shown as `text` lands (its date cell), in the rows' window.
inline wxPoint LibraryRowPoint(const CLibraryListView& view, const std::string& text)
{
    const wxRect cell = LibraryCellRect(view, LibraryRow(view, text), LIBRARY_COLUMN_DATE);
    return wxPoint(cell.x + cell.width / 2, cell.y + std::min(cell.height / 2, 8));
}

// A click on the date cell of the row shown as `text` (a click that only selects); true once the row
// is selected.
inline bool SelectLibraryRow(const CLibraryListView& view, const std::string& text)
{
    ClickLibraryRows(view, LibraryRowPoint(view, text));
    return PumpUntil([&] { return view.GetReportCtrl()->IsSelected(LibraryRow(view, text)); });
}

// A double click of the pointer on the row shown as `text` (a library file's row plays its file).
inline void DoubleClickLibraryRow(const CLibraryListView& view, const std::string& text)
{
    wxUIActionSimulator input;
    input.MouseMove(view.GetReportCtrl()->GetMainWindow()->ClientToScreen(LibraryRowPoint(view, text)));
    PumpFor(100);
    input.MouseDblClick();
    PumpFor(100);
}

} // namespace quillet::test
