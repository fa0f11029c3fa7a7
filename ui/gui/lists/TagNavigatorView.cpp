/*
 * Keeps a table of tag rows in step with the document's tag hints. An import replaces the whole
 * table, while the other hints add, recount or remove single rows. Rows are made from a URL alone
 * (MakeRow) or from a copied tag (AddTag). Updates look a row up by URL, but removal goes by
 * label, both here and in the call to the document.
 */
#include "ui/gui/lists/TagNavigatorView.h"

#include <wx/utils.h>

#include "channels/Feed.h"
#include "channels/FeedUpdateInfo.h"
#include "channels/FeedsDoc.h"
#include "core/ErrorReport.h"
#include "core/MainWindowMessages.h"
#include "core/XMLDoc.h"
#include "core/gui/QLTDoc.h"

CTagNavigatorView::CTagNavigatorView()
    : CFeedCountListView("Tags", "CTagNavigatorView::OnReportItemClick",
                         {ID_TAG_REFRESH,
                          ID_TAG_REMOVE,
                          {{ID_TAG_REFRESH, "Refresh"}, {ID_TAG_REFRESH_ALL, "Refresh All"}, {ID_TAG_REMOVE, "Remove"}}})
{
}

// Defined here, where CFeedsDoc is a complete type: the header only declares it, and the
// unique_ptr member needs the full type to delete it.
CTagNavigatorView::~CTagNavigatorView() = default;

void CTagNavigatorView::OnUpdate(wxView*, wxObject* hint)
{
    auto* info = dynamic_cast<CDocumentHint*>(hint);
    if (!info || !GetReportCtrl())
        return;
    switch (info->GetHint()) {
    case HINT_TAGS_LIST:
        ImportTagList(info->GetObjectAs<CXMLDoc>());
        break;
    case HINT_ITEMS_CLEANED_UP:
        Recount();
        break;
    case HINT_TAG_ADDED:
        if (auto* tag = info->GetObjectAs<CTagFeed>())
            AddTag(*tag);
        break;
    case NOTIFY_TAG_FEED_UPDATED:
        // This hint carries an update record, not a tag, so the URL is all that identifies the
        // row.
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

// Puts the row in the table without showing it; the callers run Repopulate afterwards, once for a
// whole import.
CTagItemRecord* CTagNavigatorView::MakeRow(const std::string& url)
{
    // Counted before it is added: a row whose count fails is not made.
    auto row = std::make_unique<CTagItemRecord>(std::make_unique<CTagFeed>(url));
    if (CQLTDoc* doc = GetQLTDoc())
        row->SetCount(CountItems(*doc, *row->GetTag()));
    return static_cast<CTagItemRecord*>(m_table.Add(std::move(row)));
}

void CTagNavigatorView::ImportTagList(const CXMLDoc* list)
{
    {
        // The window lets go of the old rows before they are deleted.
        auto old = m_table.TakeAll();
        Repopulate();
    }
    // With a null list the table stays empty and m_tagList keeps the list imported before.
    if (list) {
        wxBusyCursor wait;
        try {
            // Stored before the tags are read, so a failure while making rows still leaves the new
            // list in m_tagList.
            m_tagList = std::make_unique<CFeedsDoc>(*list, list->GetPath());
            for (const std::string& url : CSearchTagLists::ReadTagList(list))
                MakeRow(url);
        } catch (const CException& e) {
            ReportException("Unable to load tags for user [" + list->GetPath() + "].", e, 2);
        }
    }
    // Outside the try block, so the rows made before an exception are shown too.
    Repopulate();
}

void CTagNavigatorView::AddTag(const CTagFeed& tag)
{
    // No count is set here; UpdateTag sets it when the load of the tag's URL is announced.
    auto* row = static_cast<CTagItemRecord*>(AddRecord(std::make_unique<CTagItemRecord>(std::make_unique<CTagFeed>(tag))));
    FocusRecord(row);
    Show(row);
}

void CTagNavigatorView::UpdateTag(const std::string& url)
{
    if (CTagItemRecord* row = FindRow(url)) {
        if (CQLTDoc* doc = GetQLTDoc())
            row->SetCount(doc->GetTagItemCount(url));
        RefreshRecord(row);
        return;
    }
    // A URL without a row gets one built from the URL alone, already counted, and Repopulate
    // brings it into view.
    MakeRow(url);
    Repopulate();
}

void CTagNavigatorView::RemoveTag(const CTagFeed& tag)
{
    if (CTagItemRecord* row = CSearchTagLists::FindTagByLabel(m_table, tag.TagLabel))
        RemoveRecord(row);
}

void CTagNavigatorView::ShowFeed(CQLTDoc& doc, CTagFeed* tag) { doc.SelectTagFeed(this, tag); }

void CTagNavigatorView::RefreshFeed(CQLTDoc& doc, CTagFeed& tag) { doc.RefreshTag(tag.FeedURL, 1); }

void CTagNavigatorView::RemoveFeed(CQLTDoc& doc, CTagFeed& tag) { doc.RemoveTag(tag.TagLabel); }

int CTagNavigatorView::CountItems(CQLTDoc& doc, CTagFeed& tag) { return doc.GetTagItemCount(tag.FeedURL); }
