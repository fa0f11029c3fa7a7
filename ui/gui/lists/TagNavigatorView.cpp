#include "ui/gui/lists/TagNavigatorView.h"

#include <wx/menu.h>
#include <wx/utils.h>

#include "channels/Feed.h"
#include "channels/FeedUpdateInfo.h"
#include "core/ErrorReport.h"
#include "core/MainWindowMessages.h"
#include "core/XMLDoc.h"
#include "core/gui/QLTDoc.h"

namespace {

// The commands' menu items: the toolkit's menus take ids below 0x7fff only.
constexpr int kMenuOffset = 0x4000;

} // namespace

CTagNavigatorView::~CTagNavigatorView() { CloseReport(); }

void CTagNavigatorView::OnUpdate(wxView*, wxObject* hint)
{
    auto* info = dynamic_cast<CDocumentHint*>(hint);
    if (!info || !GetReportCtrl())
        return;
    switch (info->GetHint()) {
    case HINT_TAGS_LIST:
        ImportTagList(info->GetObjectAs<CXMLDoc>());
        break;
    case HINT_TAG_ADDED:
        if (auto* tag = info->GetObjectAs<CTagFeed>())
            AddTag(*tag);
        break;
    case NOTIFY_TAG_FEED_UPDATED:
        if (auto* record = info->GetObjectAs<CFeedUpdateInfo>())
            UpdateTag(record->GetFeedURL());
        break;
    case HINT_REMOVE_TAG:
        if (auto* tag = info->GetObjectAs<CTagFeed>())
            RemoveTag(*tag);
        break;
    default:
        break;
    }
}

CTagItemRecord* CTagNavigatorView::MakeRow(const std::string& url)
{
    auto* row = static_cast<CTagItemRecord*>(m_table.Add(std::make_unique<CTagItemRecord>(std::make_unique<CTagFeed>(url))));
    if (CQLTDoc* doc = GetQLTDoc())
        row->SetCount(doc->GetTagItemCount(url));
    return row;
}

void CTagNavigatorView::ImportTagList(const CXMLDoc* list)
{
    wxBusyCursor wait;
    {
        // The window lets go of the old rows before they are deleted.
        auto old = m_table.TakeAll();
        Repopulate();
    }
    for (const std::string& url : CSearchTagLists::ReadTagList(list))
        MakeRow(url);
    Repopulate();
}

void CTagNavigatorView::AddTag(const CTagFeed& tag)
{
    auto* row = static_cast<CTagItemRecord*>(AddRecord(std::make_unique<CTagItemRecord>(std::make_unique<CTagFeed>(tag))));
    FocusRecord(row);
    Show(row);
}

void CTagNavigatorView::UpdateTag(const std::string& url)
{
    if (CTagItemRecord* row = CSearchTagLists::FindTagByURL(m_table, url)) {
        if (CQLTDoc* doc = GetQLTDoc())
            row->SetCount(doc->GetTagItemCount(url));
        RefreshRecord(row);
        return;
    }
    MakeRow(url);
    Repopulate();
}

void CTagNavigatorView::RemoveTag(const CTagFeed& tag)
{
    if (CTagItemRecord* row = CSearchTagLists::FindTagByLabel(m_table, tag.TagLabel))
        RemoveRecord(row);
}

void CTagNavigatorView::Show(CTagItemRecord* row)
{
    CQLTDoc* doc = GetQLTDoc();
    if (!doc || !row || row->GetTag()->FeedURL.empty())
        return;
    RunGuarded("CTagNavigatorView::OnReportItemClick", 3, "Exception selecting feed.",
               [&] { doc->SelectTagFeed(this, row->GetTag()); });
}

void CTagNavigatorView::OnReportClick(CReportRecord* record, int) { Show(dynamic_cast<CTagItemRecord*>(record)); }

void CTagNavigatorView::OnReportActivate(CReportRecord* record, int) { Show(dynamic_cast<CTagItemRecord*>(record)); }

std::vector<CTagFeed*> CTagNavigatorView::GetShownTags() const
{
    std::vector<CTagFeed*> tags;
    for (CReportRecord* record : GetRowsInOrder())
        if (auto* row = dynamic_cast<CTagItemRecord*>(record))
            tags.push_back(row->GetTag());
    return tags;
}

std::vector<CTagFeed*> CTagNavigatorView::GetSelectedTags() const
{
    std::vector<CTagFeed*> tags;
    for (CReportRecord* record : GetSelectedRecords())
        if (auto* row = dynamic_cast<CTagItemRecord*>(record))
            tags.push_back(row->GetTag());
    return tags;
}

void CTagNavigatorView::SelectTag(const std::string& url)
{
    if (CTagItemRecord* row = CSearchTagLists::FindTagByURL(m_table, url))
        FocusRecord(row);
}

bool CTagNavigatorView::IsCommandEnabled(int id) const
{
    switch (id) {
    case ID_TAG_REFRESH:
    case ID_TAG_REMOVE:
        return !GetSelectedRecords().empty();
    case ID_TAG_REFRESH_ALL:
        return m_table.GetCount() > 0;
    default:
        return false;
    }
}

void CTagNavigatorView::DoCommand(int id)
{
    CQLTDoc* doc = GetQLTDoc();
    if (!doc || !IsCommandEnabled(id))
        return;
    // The tags are named before anything changes: each removal takes a row away, and every selected
    // tag is removed whatever the list does with its selection meanwhile.
    std::vector<std::pair<std::string, std::string>> chosen; // URL and label
    for (CTagFeed* tag : id == ID_TAG_REFRESH_ALL ? GetShownTags() : GetSelectedTags())
        chosen.emplace_back(tag->FeedURL, tag->TagLabel);
    for (const auto& [url, label] : chosen) {
        if (id == ID_TAG_REMOVE)
            doc->RemoveTag(label);
        else
            doc->RefreshTag(url, 1);
    }
}

void CTagNavigatorView::OnReportContextMenu(CReportRecord*, const wxPoint& point)
{
    wxMenu menu;
    for (auto [id, text] : {std::pair{ID_TAG_REFRESH, "Refresh"}, std::pair{ID_TAG_REFRESH_ALL, "Refresh All"},
                            std::pair{ID_TAG_REMOVE, "Remove"}})
        menu.Append(id - kMenuOffset, text)->Enable(IsCommandEnabled(id));
    const int chosen = GetReportCtrl()->GetPopupMenuSelectionFromUser(menu, point);
    if (chosen != wxID_NONE)
        DoCommand(chosen + kMenuOffset);
}

bool CTagNavigatorView::OnReportKey(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_DELETE) {
        DoCommand(ID_TAG_REMOVE);
        return true;
    }
    return false;
}
