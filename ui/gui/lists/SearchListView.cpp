/*
 * Turns the document's search hints into rows of the list and passes the list's actions back to
 * the document. OnUpdate picks a handler by hint number; the handlers find rows by FeedURL and own
 * copies of the feeds they are given. Counts come from the document's GetSearchItemCount and are
 * set on the row before it is redrawn. The overrides at the end are one-line calls into the
 * document, whose later hints bring the result back here.
 */
#include "ui/gui/lists/SearchListView.h"

#include "channels/Feed.h"
#include "core/ErrorReport.h"
#include "core/MainWindowMessages.h"
#include "core/QLTDatabase.h"
#include "core/gui/QLTDoc.h"

CSearchListView::CSearchListView()
    : CFeedCountListView("Search", "CSearchListView::OnReportItemClick",
                         {ID_SEARCH_REFRESH, ID_SEARCH_REMOVE, {{ID_SEARCH_REFRESH, "Refresh"}, {ID_SEARCH_REMOVE, "Remove"}}})
{
}

void CSearchListView::OnUpdate(wxView*, wxObject* hint)
{
    auto* info = dynamic_cast<CDocumentHint*>(hint);
    // Hints of another class, and hints that come before the report control exists, are dropped.
    if (!info || !GetReportCtrl())
        return;
    // Null when the hint carries no search, so the cases that use it test it first.
    auto* search = info->GetObjectAs<CSearchFeed>();
    switch (info->GetHint()) {
    case HINT_SEARCH_LIST:
        LoadSearches();
        break;
    case HINT_ITEMS_CLEANED_UP:
        Recount();
        break;
    case HINT_NEW_SEARCH:
        if (search)
            AddSearch(*search);
        break;
    case NOTIFY_SEARCH_FEED_UPDATED:
        if (search)
            UpdateSearch(*search);
        break;
    case HINT_REMOVE_SEARCH:
        if (search)
            RemoveSearch(*search);
        break;
    default:
        break;
    }
}

CSearchItemRecord* CSearchListView::AddRow(std::unique_ptr<CSearchFeed> search)
{
    // Taken before the move, which leaves `search` empty; the feed itself stays at the same
    // address inside the row.
    CSearchFeed* added = search.get();
    auto* row = static_cast<CSearchItemRecord*>(AddRecord(std::make_unique<CSearchItemRecord>(std::move(search))));
    if (CQLTDoc* doc = GetQLTDoc())
        row->SetCount(doc->GetSearchItemCount(added));
    RefreshRecord(row);
    return row;
}

void CSearchListView::LoadSearches()
{
    {
        // The window lets go of the old rows before they are deleted.
        auto old = m_table.TakeAll();
        Repopulate();
    }
    // Assigned only when ReadSearches returns, so a read that throws leaves it empty.
    std::vector<std::unique_ptr<CSearchFeed>> searches;
    RunGuarded("CSearchListView::LoadSearches", 2, "Exception loading searches.",
               [&] { searches = CSearchTagLists::ReadSearches(GetThreadDatabase()); });
    CQLTDoc* doc = GetQLTDoc();
    for (auto& search : searches) {
        // Rows go straight into the table here; the single Repopulate after the loop shows them
        // together.
        auto* row = static_cast<CSearchItemRecord*>(m_table.Add(std::make_unique<CSearchItemRecord>(std::move(search))));
        if (doc)
            row->SetCount(doc->GetSearchItemCount(row->GetSearch()));
    }
    Repopulate();
}

void CSearchListView::AddSearch(const CSearchFeed& search)
{
    CQLTDoc* doc = GetQLTDoc();
    auto copy = std::make_unique<CSearchFeed>(search);
    // The load is started on the copy the row will own, not on the caller's search.
    if (doc)
        doc->RefreshSearch(copy.get());
    // Counted when its load is stored (hint 10542).
    auto* row = static_cast<CSearchItemRecord*>(AddRecord(std::make_unique<CSearchItemRecord>(std::move(copy))));
    FocusRecord(row);
    Show(row);
}

void CSearchListView::UpdateSearch(const CSearchFeed& search)
{
    if (CSearchItemRecord* row = FindRow(search.FeedURL)) {
        if (CQLTDoc* doc = GetQLTDoc())
            row->SetCount(doc->GetSearchItemCount(row->GetSearch()));
        RefreshRecord(row);
        return;
    }
    // Reached when no row has the URL; the hint's search is copied because the row owns its feed.
    AddRow(std::make_unique<CSearchFeed>(search));
}

void CSearchListView::RemoveSearch(const CSearchFeed& search)
{
    if (CSearchItemRecord* row = FindRow(search.FeedURL))
        RemoveRecord(row);
}

void CSearchListView::ShowFeed(CQLTDoc& doc, CSearchFeed* search) { doc.SelectSearchFeed(this, search); }

void CSearchListView::RefreshFeed(CQLTDoc& doc, CSearchFeed& search) { doc.RefreshSearch(&search); }

void CSearchListView::RemoveFeed(CQLTDoc& doc, CSearchFeed& search) { doc.RemoveSearch(&search); }

int CSearchListView::CountItems(CQLTDoc& doc, CSearchFeed& search) { return doc.GetSearchItemCount(&search); }
