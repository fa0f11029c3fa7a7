// The document's guarded operations on channels, searches, tags and the library's play list: thin
// calls into the managers on the user-interface thread's own attachment, each reporting its failure
// with its own sentence at level 2.
#include <algorithm>
#include <mutex>

#include <wx/utils.h>

#include "channels/Feed.h"
#include "channels/FeedLoadHandler.h"
#include "channels/FeedManager.h"
#include "channels/TagItems.h"
#include "core/BackgroundWork.h"
#include "core/ErrorReport.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "core/MainWindow.h"
#include "core/MainWindowMessages.h"
#include "core/gui/QLTDoc.h"
#include "core/HttpHelpers.h"
#include "services/QLTWebService.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"
#include "transfers/LibraryManager.h"

namespace {

constexpr int kLevel = 2;

// Runs `work` under the document's failure convention: what escapes it is reported with `text`.
template <class F>
bool Guarded(const std::string& text, F&& work)
{
    return RunGuarded(text, kLevel, text, std::forward<F>(work));
}

bool IsOnline()
{
    CQLTApp* app = GetQLTApp();
    return app && app->IsOnline();
}

// A usage statistic: the form "appid=<cookie>&userid=<user>&<fields>" posted to the service's
// statistics address on a background worker, so that the window never waits for the service; the
// answer is ignored. A failed post is logged as what it is and changes nothing stored. The caller has
// checked that the computer is online.
void PostUsageStatistic(const std::string& fields)
{
    CQLTApp* app = GetQLTApp();
    const std::string body = "appid=" + URLEncode(app->GetCookie()) + "&userid=" + URLEncode(app->GetUserID()) + "&" + fields;
    const std::string url = app->GetSettings().GetStatsURL();
    const std::string view = fields.substr(0, fields.find('&'));
    RunInBackground([url, body, view](const std::atomic<bool>& cancel) {
        try {
            std::string answer;
            HTTPPost(url, "application/x-www-form-urlencoded", body, answer, nullptr, nullptr, &cancel);
        } catch (const CInternetException& e) {
            if (!cancel.load())
                ReportError("Exception posting usage statistic [" + view + "].", e.GetMessage(), kLevel);
        } catch (const std::exception& e) {
            ReportError("Exception posting usage statistic [" + view + "].", e.what(), kLevel);
        }
    });
}

} // namespace

void CQLTDoc::RefreshFeed(const std::string& url, int mode)
{
    if (DeferUntilLoaded([this, url, mode] { RefreshFeed(url, mode); }))
        return;
    if (!IsOnline())
        return;
    Guarded("Exception refreshing feed [" + url + "].", [&] {
        IBPP::Database db = GetThreadDatabase();
        CFeed* feed = m_feedManager->GetFeed(db, url, FEED_KIND_CHANNEL);
        uint32_t flags = 0;
        {
            std::lock_guard lock(m_feedManager->GetLock());
            flags = feed ? feed->Flags : 0;
        }
        // A channel that downloads its new media itself does so on every refresh.
        m_feedManager->RefreshFeed(db, url, (flags & FEED_AUTO_DOWNLOAD) ? 3 : mode);
    });
}

void CQLTDoc::RefreshSearch(CSearchFeed* search)
{
    if (DeferUntilLoaded([this, search] { RefreshSearch(search); }))
        return;
    if (!search || !IsOnline())
        return;
    Guarded("Exception refreshing search [" + search->GetQuery() + "].",
            [&] { m_feedManager->RefreshSearch(GetThreadDatabase(), *search); });
}

void CQLTDoc::RefreshTag(const std::string& url, int mode)
{
    if (DeferUntilLoaded([this, url, mode] { RefreshTag(url, mode); }))
        return;
    if (!IsOnline())
        return;
    Guarded("Exception refreshing feed [" + url + "].", [&] { m_feedManager->RefreshTag(GetThreadDatabase(), url, mode); });
}

CFeed* CQLTDoc::GetFeed(const std::string& url, bool withCounts)
{
    CFeed* feed = nullptr;
    Guarded("Exception updating feed [" + url + "].", [&] {
        IBPP::Database db = GetThreadDatabase();
        IBPP::Transaction tr = NewReadTransaction(db);
        tr->Start();
        feed = m_feedManager->LoadFeed(db, tr, url, FEED_KIND_CHANNEL);
        if (feed && withCounts) {
            std::lock_guard lock(m_feedManager->GetLock());
            m_feedManager->CountItems(db, tr, feed);
        }
        tr->Commit();
    });
    return feed;
}

void CQLTDoc::SaveFeed(CFeed* feed)
{
    if (!feed)
        return;
    wxBusyCursor wait;
    Guarded("Exception updating feed [" + feed->FeedURL + "].", [&] { m_feedManager->SaveFeed(GetThreadDatabase(), feed); });
}

void CQLTDoc::RemoveFeed(const std::string& url)
{
    wxBusyCursor wait;
    try {
        m_feedManager->RemoveFeed(GetThreadDatabase(), url);
    } catch (const IBPP::Exception& e) {
        // Only the database library's failures are reported here; the others go to the caller.
        ReportStdException("Exception removing feed [" + url + "].", e, kLevel);
    }
}

uint32_t CQLTDoc::GetFeedFlags(const std::string& url)
{
    uint32_t flags = 0;
    Guarded("Exception getting feed flags [" + url + "].",
            [&] { flags = m_feedManager->GetFeedFlags(GetThreadDatabase(), url); });
    return flags;
}

void CQLTDoc::SetFeedViewed(const std::string& url, uint32_t bits, bool set)
{
    Guarded("Exception updating feed flags [" + url + "].",
            [&] { m_feedManager->SetFeedViewed(GetThreadDatabase(), url, bits, set); });
}

void CQLTDoc::SetFeedItemFlags(const std::string& url, uint32_t bits, bool set)
{
    Guarded("Exception updating all feed item flags [" + url + "].", [&] {
        IBPP::Database db = GetThreadDatabase();
        // A search or a tag lists items stored in other channels (a web search's under its own URL): the
        // listed ones are changed, in their own rows, and the list is shown again with their new flags.
        unsigned shown = 0;
        if (CFeed* list = GetSelectedList(url, &shown)) {
            std::vector<CFeedItem*> items;
            {
                std::lock_guard lock(m_feedManager->GetLock());
                for (const auto& item : list->Items)
                    items.push_back(item.get());
            }
            for (CFeed* channel : m_feedManager->SetItemsFlags(db, items, bits, set))
                UpdateAllViews(nullptr, HINT_FEED_COUNTS, channel);
            UpdateAllViews(nullptr, shown, list);
            return;
        }
        CFeed* feed = m_feedManager->GetFeed(db, url, FEED_KIND_CHANNEL);
        m_feedManager->SetFeedItemFlags(db, url, bits, set);
        UpdateAllViews(nullptr, HINT_FEED_COUNTS, feed);
    });
}

CFeed* CQLTDoc::GetSelectedList(const std::string& url, unsigned* shownHint) const
{
    unsigned shown = 0;
    CFeed* list = nullptr;
    if (m_pSelectedSearch && m_pSelectedSearch->FeedURL == url) {
        list = m_pSelectedSearch;
        shown = HINT_SELECT_SEARCH;
    } else if (m_pSelectedTag && m_pSelectedTag->FeedURL == url) {
        list = m_pSelectedTag;
        shown = HINT_SELECT_TAG;
    }
    if (shownHint)
        *shownHint = shown;
    return list;
}

void CQLTDoc::SetItemViewed(CFeedItem* item, uint32_t bits, bool set)
{
    if (!item)
        return;
    Guarded("Exception updating feed item flags [" + item->ItemGUID + "].", [&] {
        m_feedManager->SetItemViewed(GetThreadDatabase(), item, bits, set);
        UpdateAllViews(nullptr, HINT_ITEM_VIEWED, item);
        // A change of the read bit, either way, counts as a viewing on the service.
        if ((bits & ITEM_READ) && IsOnline())
            PostUsageStatistic("view=feeditem&feedurl=" + URLEncode(item->GetStoredFeedURL()) + "&itemguid=" + URLEncode(item->ItemGUID));
    });
}

void CQLTDoc::AddFollowedLink(const std::string& guid, const std::string& link)
{
    Guarded("Exception updating followed link [" + link + "].",
            [&] { m_feedManager->AddFollowedLink(GetThreadDatabase(), guid, link); });
}

void CQLTDoc::GetFeedDevices(const std::string& url, std::vector<std::string>& devices)
{
    Guarded("Exception getting sync devices [" + url + "].",
            [&] { m_feedManager->GetFeedDevices(GetThreadDatabase(), url, devices); });
}

void CQLTDoc::SetFeedDevices(const std::string& url, const std::vector<std::string>& devices)
{
    Guarded("Exception updating sync devices.", [&] { m_feedManager->SetFeedDevices(GetThreadDatabase(), url, devices); });
}

int CQLTDoc::GetSearchItemCount(CSearchFeed* search)
{
    if (!search)
        return 0;
    int count = 0;
    Guarded("Exception getting search status [" + search->FeedURL + "].", [&] {
        if (search->Flags & FEED_LOCAL_SEARCH) {
            CQLTApp* app = GetQLTApp();
            CQLTDatabase* database = app ? app->GetDatabaseManager() : nullptr;
            if (!database)
                throw CQLTDatabaseException("The database is not open.");
            count = database->CountHits(search->GetQuery());
        } else {
            count = m_feedManager->GetSearchItemCount(GetThreadDatabase(), search->FeedURL);
        }
    });
    return count;
}

int CQLTDoc::GetTagItemCount(const std::string& url)
{
    int count = 0;
    Guarded("Exception getting tag status [" + url + "].",
            [&] { count = m_feedManager->GetTagItemCount(GetThreadDatabase(), url); });
    return count;
}

void CQLTDoc::RemoveSearch(CSearchFeed* search)
{
    if (!search)
        return;
    // The search list lets go of its row's search on the hint, and `search` may be that one: the
    // row is removed from storage through a copy.
    CSearchFeed removed(*search);
    Guarded("Exception removing search item [" + removed.FeedURL + "].", [&] {
        UpdateAllViews(nullptr, HINT_REMOVE_SEARCH, &removed);
        m_feedManager->RemoveSearch(GetThreadDatabase(), &removed);
    });
}

void CQLTDoc::RemoveTag(const std::string& tag)
{
    try {
        const std::string url = CQLTWebService::GetTagURL(tag);
        {
            CTagFeed removed(url);
            UpdateAllViews(nullptr, HINT_REMOVE_TAG, &removed);
        }
        CQLTWebService::RemoveTagFromAllItems(tag.c_str());
        m_feedManager->RemoveAllTagItems(GetThreadDatabase(), url);
    } catch (const CException& e) {
        // Only the program's own failures are reported here; the others go to the caller.
        ReportException("Error removing tag \"" + tag + "\".", e, kLevel);
    }
}

void CQLTDoc::TagItems(const std::string& tags, const CTagItemList& items)
{
    wxBusyCursor wait;
    ::TagItems(tags, items, *m_feedManager, GetThreadDatabase());
}

bool CQLTDoc::DownloadFeedEnclosures(const std::string& url)
{
    wxBusyCursor wait;
    // A local search or a tag lists items stored in other channels, their enclosures with them; a web
    // search's results are stored under its own URL, as a channel's items are.
    CFeed* list = GetSelectedList(url);
    if (!list || (list == m_pSelectedSearch && !(list->Flags & FEED_LOCAL_SEARCH)))
        return m_loadHandler->DownloadFeedEnclosures(url);
    std::vector<const CFeedItem*> listed;
    std::vector<std::pair<std::string, std::string>> items; // channel and GUID, newest item first
    {
        std::lock_guard lock(m_feedManager->GetLock());
        for (const auto& item : list->Items)
            listed.push_back(item.get());
        std::stable_sort(listed.begin(), listed.end(),
                         [](const CFeedItem* a, const CFeedItem* b) { return a->PubDate > b->PubDate; });
        for (const CFeedItem* item : listed)
            items.emplace_back(item->GetStoredFeedURL(), item->ItemGUID);
    }
    return m_loadHandler->DownloadItemsEnclosures(url, items);
}

void CQLTDoc::PlayNextMediaItem()
{
    Guarded("Exception playing next media item.", [&] { UpdateAllViews(nullptr, HINT_PLAY_NEXT_ITEM, nullptr); });
}

void CQLTDoc::PlayPreviousMediaItem()
{
    Guarded("Exception playing previous media item.", [&] { UpdateAllViews(nullptr, HINT_PLAY_PREVIOUS_ITEM, nullptr); });
}

void CQLTDoc::PostInboxViewStatistic(CLibraryItem* item)
{
    if (!item)
        return;
    Guarded("Exception updating playlist item [" + item->GetFeedTitle() + ": " + item->GetItemTitle() + "].", [&] {
        m_libraryManager->UpdateViewedDuration(GetThreadDatabase(), item);
        if (IsOnline())
            PostUsageStatistic("view=inbox&feedurl=" + URLEncode(item->GetFeedURL()) +
                               "&itemguid=" + URLEncode(item->GetItemGUID()) +
                               "&enclosure=" + URLEncode(item->GetDownloadURL()) +
                               "&viewedduration=" + std::to_string(item->GetViewedDuration()));
    });
}

void CQLTDoc::SwitchPane(wxView* sender, unsigned pane)
{
    // Until the loads are done no pane would show its whole list: the switch waits for them.
    if (DeferUntilLoaded([this, pane] { SwitchPane(nullptr, pane); }))
        return;
    switch (pane) {
    case PANE_LIBRARY: {
        SendToMainWindow(WM_QLT_SHOW_CONTENT, pane, 0);
        std::vector<CLibraryItem*> items; // the library manager's, listed for this call
        m_libraryManager->GetAllItems(items);
        UpdateAllViews(nullptr, NOTIFY_LIBRARY_ITEMS_ADDED, &items);
        break;
    }
    case PANE_QUEUE:
        SendToMainWindow(WM_QLT_SHOW_CONTENT, pane, 0);
        UpdateAllViews(sender, HINT_SELECT_CHANNEL, m_pSelectedFeed);
        break;
    case PANE_CHANNEL:
        SendToMainWindow(WM_QLT_SHOW_CONTENT, pane, reinterpret_cast<LPARAM>(m_pSelectedFeed));
        UpdateAllViews(sender, HINT_SELECT_CHANNEL, m_pSelectedFeed);
        break;
    case PANE_SEARCH:
        SendToMainWindow(WM_QLT_SHOW_CONTENT, pane, reinterpret_cast<LPARAM>(m_pSelectedSearch));
        UpdateAllViews(sender, HINT_SELECT_SEARCH, m_pSelectedSearch);
        break;
    case PANE_TAG:
        SendToMainWindow(WM_QLT_SHOW_CONTENT, pane, reinterpret_cast<LPARAM>(m_pSelectedTag));
        UpdateAllViews(sender, HINT_SELECT_TAG, m_pSelectedTag);
        break;
    default:
        break;
    }
}
