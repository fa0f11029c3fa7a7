#include "ui/gui/lists/SearchListView.h"

#include <wx/menu.h>

#include "channels/Feed.h"
#include "core/ErrorReport.h"
#include "core/MainWindowMessages.h"
#include "core/QLTDatabase.h"
#include "core/gui/QLTDoc.h"

namespace {

// The commands' menu items: the toolkit's menus take ids below 0x7fff only.
constexpr int kMenuOffset = 0x4000;

} // namespace

CSearchListView::~CSearchListView() { CloseReport(); }

void CSearchListView::OnUpdate(wxView*, wxObject* hint)
{
    auto* info = dynamic_cast<CDocumentHint*>(hint);
    if (!info || !GetReportCtrl())
        return;
    auto* search = info->GetObjectAs<CSearchFeed>();
    switch (info->GetHint()) {
    case HINT_SEARCH_LIST:
        LoadSearches();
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
    std::vector<std::unique_ptr<CSearchFeed>> searches;
    RunGuarded("CSearchListView::LoadSearches", 2, "Exception loading searches.",
               [&] { searches = CSearchTagLists::ReadSearches(GetThreadDatabase()); });
    CQLTDoc* doc = GetQLTDoc();
    for (auto& search : searches) {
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
    if (doc)
        doc->RefreshSearch(copy.get());
    // Counted when its load is stored (hint 10542).
    auto* row = static_cast<CSearchItemRecord*>(AddRecord(std::make_unique<CSearchItemRecord>(std::move(copy))));
    FocusRecord(row);
    Show(row);
}

void CSearchListView::UpdateSearch(const CSearchFeed& search)
{
    if (CSearchItemRecord* row = CSearchTagLists::FindSearch(m_table, search.FeedURL)) {
        if (CQLTDoc* doc = GetQLTDoc())
            row->SetCount(doc->GetSearchItemCount(row->GetSearch()));
        RefreshRecord(row);
        return;
    }
    AddRow(std::make_unique<CSearchFeed>(search));
}

void CSearchListView::RemoveSearch(const CSearchFeed& search)
{
    if (CSearchItemRecord* row = CSearchTagLists::FindSearch(m_table, search.FeedURL))
        RemoveRecord(row);
}

void CSearchListView::Show(CSearchItemRecord* row)
{
    CQLTDoc* doc = GetQLTDoc();
    if (!doc || !row || row->GetSearch()->FeedURL.empty())
        return;
    RunGuarded("CSearchListView::OnReportItemClick", 3, "Exception selecting feed.",
               [&] { doc->SelectSearchFeed(this, row->GetSearch()); });
}

void CSearchListView::OnReportClick(CReportRecord* record, int)
{
    Show(dynamic_cast<CSearchItemRecord*>(record));
}

void CSearchListView::OnReportActivate(CReportRecord* record, int)
{
    Show(dynamic_cast<CSearchItemRecord*>(record));
}

std::vector<CSearchFeed*> CSearchListView::GetShownSearches() const
{
    std::vector<CSearchFeed*> searches;
    for (CReportRecord* record : GetRowsInOrder())
        if (auto* row = dynamic_cast<CSearchItemRecord*>(record))
            searches.push_back(row->GetSearch());
    return searches;
}

std::vector<CSearchFeed*> CSearchListView::GetSelectedSearches() const
{
    std::vector<CSearchFeed*> searches;
    for (CReportRecord* record : GetSelectedRecords())
        if (auto* row = dynamic_cast<CSearchItemRecord*>(record))
            searches.push_back(row->GetSearch());
    return searches;
}

void CSearchListView::SelectSearch(const std::string& url)
{
    if (CSearchItemRecord* row = CSearchTagLists::FindSearch(m_table, url))
        FocusRecord(row);
}

bool CSearchListView::IsCommandEnabled(int id) const
{
    switch (id) {
    case ID_SEARCH_REFRESH:
    case ID_SEARCH_REMOVE:
        return !GetSelectedRecords().empty();
    case ID_TAG_REFRESH_ALL:
        return m_table.GetCount() > 0;
    default:
        return false;
    }
}

void CSearchListView::DoCommand(int id)
{
    CQLTDoc* doc = GetQLTDoc();
    if (!doc || !IsCommandEnabled(id))
        return;
    // Each removal takes its row (and its search) away: the selected searches are copied first, so
    // that every one of them is removed whatever the list does with its selection meanwhile.
    std::vector<std::unique_ptr<CSearchFeed>> chosen;
    for (CSearchFeed* search : id == ID_TAG_REFRESH_ALL ? GetShownSearches() : GetSelectedSearches())
        chosen.push_back(std::make_unique<CSearchFeed>(*search));
    for (auto& search : chosen) {
        if (id == ID_SEARCH_REMOVE)
            doc->RemoveSearch(search.get());
        else
            doc->RefreshSearch(search.get());
    }
}

void CSearchListView::OnReportContextMenu(CReportRecord*, const wxPoint& point)
{
    wxMenu menu;
    for (auto [id, text] : {std::pair{ID_SEARCH_REFRESH, "Refresh"}, std::pair{ID_SEARCH_REMOVE, "Remove"}})
        menu.Append(id - kMenuOffset, text)->Enable(IsCommandEnabled(id));
    const int chosen = GetReportCtrl()->GetPopupMenuSelectionFromUser(menu, point);
    if (chosen != wxID_NONE)
        DoCommand(chosen + kMenuOffset);
}

bool CSearchListView::OnReportKey(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_DELETE) {
        DoCommand(ID_SEARCH_REMOVE);
        return true;
    }
    return false;
}
