// Library files for window tests of the running program: a channel item with its enclosure, the
// enclosure's complete download, the file on disk and its Library row.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/QLTDatabase.h"
#include "core/Sha1Digest.h"
#include "core/gui/QLTDoc.h"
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

} // namespace quillet::test
