#include "transfers/DownloadPolicy.h"

#include <memory>
#include <vector>

#include "core/ErrorReport.h"
#include "core/MainWindow.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "transfers/DownloadManager.h"
#include "transfers/LibraryManager.h"

namespace {

// The channel's enclosures, newest item first. An enclosure row names its channel, and only the item
// of that channel is joined: a GUID that also occurs in another channel does not bring its rows here.
constexpr const char* kSelectEnclosures =
    "SELECT Item.ItemGUID, Enclosure.EnclosureURL FROM Item, Enclosure WHERE Item.ItemGUID = Enclosure.ItemGUID "
    "AND Item.FeedURL = Enclosure.FeedURL AND Enclosure.FeedURL = ? ORDER BY Item.PubDate DESC";
// The library row of the enclosure: when its flags say the user removed its file, the enclosure is
// not downloaded again (whichever item names it).
constexpr const char* kSelectLibraryFlags = "SELECT Flags FROM Library WHERE EnclosureURL = ?";

int GetSettingInt(const char* key, int def)
{
    CQLTApp* app = GetQLTApp();
    return app ? app->GetSettings().GetInt(key, def) : def;
}

// Reports the exception being handled with `text` at level 2.
void ReportCurrent(const std::string& text)
{
    RunGuarded(text, 2, "", [] { throw; });
}

} // namespace

bool IsWithinEnclosureSizeLimit(const CDownload& download)
{
    if (GetSettingInt("LimitMaxEnclosureSize", 1) == 0)
        return true;
    const int64_t limit = static_cast<int64_t>(GetSettingInt("MaximumEnclosureSize", 100)) << 20;
    return download.GetContentLength() <= limit;
}

void CDownloadPolicy::UpdateLibraryItems(const IBPP::Database& db, const std::string& feedURL, int mode)
{
    try {
        const int limit = GetSettingInt("FeedDownloadLimit", -1);
        IBPP::Transaction read = NewReadTransaction(db);
        read->Start();
        IBPP::Statement rows = NewStatement(db, read);
        rows->Prepare(kSelectEnclosures);
        rows->Set(1, feedURL);
        rows->Execute();
        IBPP::Statement removed = NewStatement(db, read);
        removed->Prepare(kSelectLibraryFlags);
        int started = 0;
        while (!(limit >= 0 && started >= limit) && rows->Fetch()) {
            std::string itemGUID, url;
            rows->Get("ItemGUID", itemGUID);
            rows->Get("EnclosureURL", url);
            try {
                removed->Set(1, url);
                removed->Execute();
                int32_t flags = 0;
                const bool skip = removed->Fetch() && !removed->Get(1, flags) && (flags & LIF_DELETED) != 0;
                removed->Close();
                if (skip)
                    continue;
                if (UpdateEnclosure(db, itemGUID, url, mode))
                    ++started;
            } catch (...) {
                ReportCurrent("Exception adding feed enclosure files [" + url + "].");
            }
        }
        rows->Close();
        read->Commit();
    } catch (const CException& e) {
        ReportException("QLTDoc::UpdateLibraryItems", e, 2);
    } catch (const std::exception& e) {
        ReportStdException("QLTDoc::UpdateLibraryItems", e, 2);
    } catch (...) {
        ReportLastError("QLTDoc::UpdateLibraryItems", 2);
    }
}

bool CDownloadPolicy::UpdateEnclosure(const IBPP::Database& db, const std::string& itemGUID, const std::string& url,
                                      int mode)
{
    // The download and its row.
    CDownload* download = nullptr;
    {
        IBPP::Transaction tr = NewWriteTransaction(db);
        tr->Start();
        try {
            download = m_downloads.GetDownload(db, tr, url, true);
        } catch (...) {
            ReportCurrent("Exception checking download info [" + url + "].");
        }
        if (!download) {
            tr->Commit();
            return false;
        }
        try {
            download->HasFileInfo(); // a BitTorrent download learns its files here
        } catch (...) {
            ReportCurrent("Exception checking download info [" + url + "].");
        }
        try {
            m_downloads.SaveDownload(db, tr, download);
        } catch (...) {
            ReportCurrent("Exception updating download info [" + url + "].");
        }
        tr->Commit();
    }

    // Its library items, then the schedule or the queue.
    bool counts = false;
    IBPP::Transaction tr = NewWriteTransaction(db);
    tr->Start();
    try {
        auto items = std::make_unique<std::vector<CLibraryItem*>>();
        m_library.AddDownloadedFiles(db, tr, itemGUID, download, *items);
        if (download->GetState() != DS_COMPLETE) {
            if (mode == 2) {
                // Counted in any case; automatic downloads keep to the size limit, so what is over it
                // is only recorded.
                if (IsWithinEnclosureSizeLimit(*download))
                    m_downloads.ScheduleDownload(download);
                counts = true;
            } else if (mode == 3) {
                m_downloads.QueueDownload(download);
                counts = true;
            }
        }
        if (PostToMainWindow(WM_QLT_TASK_EVENT, NOTIFY_LIBRARY_ITEMS_ADDED, reinterpret_cast<LPARAM>(items.get())))
            items.release(); // the main window deletes the array
    } catch (...) {
        ReportCurrent("Exception adding feed enclosure files [" + url + "].");
    }
    tr->Commit();
    return counts;
}
