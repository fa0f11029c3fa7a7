/*
 * Turns downloaded library items into the rows of a sortable list and answers the window's
 * questions about them: cell contents, order, next item to play, focus after a removal, enabled
 * commands. Rows enter through AddComplete, which gives each to the table and files a raw pointer
 * to it in two lookups, by item and by download. Remove and RemoveAll must keep those lookups in
 * step with the table, since Find and FindByDownload trust them. A row draws most of its cells
 * from the live item but sorts by status and duration from values that Refresh copied, so a
 * changed state moves the row only after OnRowsSaved has refreshed it.
 */
#include "ui/lists/LibraryList.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "channels/ContentType.h"
#include "core/HTMLDoc.h"
#include "core/MediaKind.h"
#include "core/ResourceStrings.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"
#include "transfers/MediaFileInfo.h"
#include "ui/lists/ReportCells.h"

// Under an hour the hour part is left out, and minutes are not padded: 65 gives "1:05", while 3725
// gives h = 1, m = 62 and so "1:02:05". Zero shows as dashes.
std::string FormatLibraryDuration(int64_t seconds)
{
    if (seconds == 0)
        return "--";
    const int64_t d = seconds;
    const int64_t h = d / 3600;
    const int64_t days = d / 86400;
    const int64_t hh = h - 24 * days;
    const int64_t m = d / 60;
    char text[64];
    if (hh > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hh),
                      static_cast<long long>(m - 60 * h), static_cast<long long>(d - 60 * m));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(m - 60 * h),
                      static_cast<long long>(d - 60 * m));
    return text;
}

int LibraryPreviewHeight(int textHeight, int lineHeight, int thumbnailHeight)
{
    int height = std::max(textHeight, 0);
    if (thumbnailHeight > 0 && height < thumbnailHeight + 4) {
        const int room = thumbnailHeight + 4;
        // The line height is tested because it is the divisor below; a zero would otherwise divide
        // by zero.
        if (height > 0 && lineHeight > 0)
            height = room - (room % lineHeight) + lineHeight + 2;
        else
            height = room;
    }
    return height;
}

// ---- rows ---------------------------------------------------------------------------------------

CLibraryItemRecord::CLibraryItemRecord(CLibraryItem* item, const CLibraryList* list) : m_item(item), m_list(list)
{
    m_shortName = item->GetShortFileName();
    // An item without a content type keeps the members' initial values. These type fields and the
    // short name are taken once here; Refresh does not renew them.
    if (const CContentType* type = item->GetContentType()) {
        m_mediaKind = type->MediaKind;
        m_mimeType = type->MimeType;
        m_typeDescription = type->Description;
    }
    Refresh();
}

// Takes the values that Compare sorts by, so that a row's place by status or duration holds still
// between calls even while its download changes state. A row without a download gets state -1.
void CLibraryItemRecord::Refresh()
{
    // The item's own thumbnail, shared rather than copied.
    m_duration = m_item->GetDuration();
    m_thumbnail = m_item->GetThumbnail();
    const CDownload* download = m_item->GetDownload();
    m_state = download ? download->GetStateValue() : -1;
}

// Converts the HTML on the first call and keeps the result for later ones. The flag, not an empty
// text, marks the work as done, so a description that yields no text is not converted again.
const std::string& CLibraryItemRecord::GetPreviewText() const
{
    if (!m_previewMade) {
        m_previewText = CHTMLDoc::FragmentText(m_item->GetDescription());
        m_previewMade = true;
    }
    return m_previewText;
}

// Looks at the raw description, so asking about every row converts no HTML.
bool CLibraryItemRecord::HasPreview() const { return m_thumbnail || !m_item->GetDescription().empty(); }

bool CLibraryList::AnyRowShowsPreview() const
{
    if (!m_showPreview)
        return false;
    // The cast needs every record in the table to be a library row; AddComplete adds no other
    // kind.
    for (CReportRecord* record : m_table.GetRecords())
        if (static_cast<const CLibraryItemRecord*>(record)->HasPreview())
            return true;
    return false;
}

// An item is bold until its viewed flag is set. The flag is read at each call, so no Refresh is
// needed for it.
bool CLibraryItemRecord::IsBold() const { return (m_item->GetFlags() & LIF_VIEWED) == 0; }

SReportCell CLibraryItemRecord::GetCell(int itemIndex) const
{
    SReportCell cell;
    switch (itemIndex) {
    case LIBRARY_COLUMN_STATUS: {
        // Read from the download at draw time, unlike the copied state that Compare uses, so the
        // cell can be ahead of the row's sorted place.
        cell = MakeDownloadStatusCell(m_item->GetDownload());
        cell.bar.showPercent = false;
        break;
    }
    case LIBRARY_COLUMN_MEDIA_TYPE:
        cell = MakeMediaTypeCell(m_mediaKind);
        cell.icon = m_mediaKind == MEDIA_KIND_VIDEO ? LIBRARY_ICON_VIDEO
                    : m_mediaKind == MEDIA_KIND_AUDIO ? LIBRARY_ICON_AUDIO
                                                      : -1;
        break;
    case LIBRARY_COLUMN_RATING:
        break; // always empty; every row equal
    case LIBRARY_COLUMN_CHANNEL:
        cell = MakeTextCell(m_item->GetFeedTitle());
        break;
    case LIBRARY_COLUMN_TITLE:
        cell = MakeTextCell(m_item->GetItemTitle());
        // A row made without a list never shows a preview or thumbnail in its title cell.
        if (m_list && m_list->IsShowingPreview()) {
            // The text is made when the row is first drawn, not for each row the list measures.
            if (m_previewMade)
                cell.preview = m_previewText;
            else if (CHTMLDoc::FragmentMayHaveText(m_item->GetDescription()))
                cell.previewOf = this;
            cell.thumbnail = m_thumbnail;
        }
        break;
    case LIBRARY_COLUMN_FILE_NAME:
        cell = MakeFileNameCell(m_shortName, m_mimeType);
        break;
    case LIBRARY_COLUMN_DATE:
        // Rows of one list share the list's time, so their dates are all worded against the same
        // moment; a row without a list uses the clock.
        cell = MakeTimeCell(m_item->GetPubDate(), m_list ? m_list->GetNow() : CTime::GetCurrentTime());
        break;
    case LIBRARY_COLUMN_CONTENT_TYPE:
        cell = MakeTextCell(m_typeDescription);
        break;
    case LIBRARY_COLUMN_CATEGORY:
        cell = MakeTextCell(m_item->GetCategory());
        break;
    case LIBRARY_COLUMN_AUTHOR:
        cell = MakeTextCell(m_item->GetAuthor());
        break;
    case LIBRARY_COLUMN_DURATION:
        cell = MakeTextCell(FormatLibraryDuration(m_duration));
        // Sorted as a number because the text would mislead: "10:00" (600) comes before "9:59"
        // (599) as text.
        cell.sortKey = SReportSortKey::Number(static_cast<double>(m_duration));
        break;
    default:
        break;
    }
    // Set after the switch because most cases assign a whole new cell, which would wipe an earlier
    // value.
    cell.bold = IsBold();
    return cell;
}

// Compares the values directly, which spares building two cells for each comparison of a sort.
// Columns without a case here, such as the file name, and rows of another class go to the base
// comparison.
int CLibraryItemRecord::Compare(const CReportRecord& other, int itemIndex) const
{
    const auto* row = dynamic_cast<const CLibraryItemRecord*>(&other);
    if (!row)
        return CReportRecord::Compare(other, itemIndex);
    // Gives -1, 0 or 1 by comparing rather than subtracting, so that wide 64-bit values cannot
    // overflow or be cut to int.
    auto three = [](auto a, auto b) { return a < b ? -1 : a > b ? 1 : 0; };
    switch (itemIndex) {
    case LIBRARY_COLUMN_STATUS: // rows without a download (-1) first, then by the state number
        return three(m_state, row->m_state);
    case LIBRARY_COLUMN_MEDIA_TYPE:
        return three(m_mediaKind, row->m_mediaKind);
    // Equal for every pair, so this column leaves the order to whatever else is sorted by.
    case LIBRARY_COLUMN_RATING:
        return 0;
    case LIBRARY_COLUMN_DATE:
        return three(m_item->GetPubDate().GetTime(), row->m_item->GetPubDate().GetTime());
    case LIBRARY_COLUMN_DURATION:
        return three(m_duration, row->m_duration);
    // The text cells' own order, without making the cells.
    case LIBRARY_COLUMN_CHANNEL:
        return CompareSortTexts(m_item->GetFeedTitle(), row->m_item->GetFeedTitle());
    case LIBRARY_COLUMN_TITLE:
        return CompareSortTexts(m_item->GetItemTitle(), row->m_item->GetItemTitle());
    case LIBRARY_COLUMN_CONTENT_TYPE:
        return CompareSortTexts(m_typeDescription, row->m_typeDescription);
    case LIBRARY_COLUMN_CATEGORY:
        return CompareSortTexts(m_item->GetCategory(), row->m_item->GetCategory());
    case LIBRARY_COLUMN_AUTHOR:
        return CompareSortTexts(m_item->GetAuthor(), row->m_item->GetAuthor());
    default:
        return CReportRecord::Compare(other, itemIndex);
    }
}

// ---- the list -----------------------------------------------------------------------------------

std::vector<SReportColumnDef> CLibraryList::Columns()
{
    using K = EReportCellKind;
    using A = EReportAlign;
    return {
        // The status column is wider than 40 pixels: room for the icon beside a caption.
        {LIBRARY_COLUMN_STATUS, LoadResourceString(IDS_STATUS_COLUMN), 60, false, A::Left, true, true, K::Status},
        {LIBRARY_COLUMN_MEDIA_TYPE, LoadResourceString(IDS_MEDIA_TYPE_COLUMN), 24, false, A::Left, true, false},
        {LIBRARY_COLUMN_RATING, LoadResourceString(IDS_RATING_COLUMN), 40, true, A::Center, true, false},
        // Not sized to the spare width: the title (with its preview) takes that.
        {LIBRARY_COLUMN_CHANNEL, LoadResourceString(IDS_CHANNEL_COLUMN), 140, false, A::Left, true, true},
        // Every title and file name is a group of its own: the rows are not grouped by them.
        {LIBRARY_COLUMN_TITLE, LoadResourceString(IDS_TITLE_COLUMN), 320, true, A::Left, true, true, K::Text, false},
        {LIBRARY_COLUMN_FILE_NAME, LoadResourceString(IDS_FILE_NAME_COLUMN), 120, true, A::Left, true, false,
         K::FileName, false},
        {LIBRARY_COLUMN_DATE, LoadResourceString(IDS_DATE_COLUMN), 120, true, A::Right, true, true},
        {LIBRARY_COLUMN_CONTENT_TYPE, LoadResourceString(IDS_CONTENT_TYPE_COLUMN), 60, true, A::Center, true, false},
        {LIBRARY_COLUMN_CATEGORY, LoadResourceString(IDS_CATEGORY_COLUMN), 40, true, A::Left, true, false},
        {LIBRARY_COLUMN_AUTHOR, LoadResourceString(IDS_AUTHOR_COLUMN), 40, true, A::Left, true, false},
        {LIBRARY_COLUMN_DURATION, LoadResourceString(IDS_DURATION_COLUMN), 58, false, A::Right, true, false},
    };
}

std::vector<SReportSort> CLibraryList::DefaultSort() { return {{LIBRARY_COLUMN_DATE, false}}; }

std::vector<int> CLibraryList::DefaultGroups() { return {LIBRARY_COLUMN_MEDIA_TYPE, LIBRARY_COLUMN_DATE}; }

CLibraryItemRecord* CLibraryList::Find(const CLibraryItem* item) const
{
    auto it = m_rows.find(item);
    return it == m_rows.end() ? nullptr : it->second;
}

// Several items may share a download; the row added first among those still listed is returned.
// The list found is not empty, because Remove erases an entry along with its last row. A null
// download finds nothing.
CLibraryItemRecord* CLibraryList::FindByDownload(const CDownload* download) const
{
    auto it = download ? m_byDownload.find(download) : m_byDownload.end();
    return it == m_byDownload.end() ? nullptr : it->second.front();
}

std::vector<CLibraryItem*> CLibraryList::GetItems() const
{
    std::vector<CLibraryItem*> items;
    items.reserve(m_table.GetCount());
    for (CReportRecord* record : m_table.GetRecords())
        items.push_back(static_cast<CLibraryItemRecord*>(record)->GetItem());
    return items;
}

// Adds a row for each item whose download is complete and returns just the new rows. Null items,
// items already listed and those with no or an unfinished download are skipped.
std::vector<CLibraryItemRecord*> CLibraryList::AddComplete(const std::vector<CLibraryItem*>& items)
{
    std::vector<CLibraryItemRecord*> added;
    for (CLibraryItem* item : items) {
        // The lookup is updated inside the loop, so an item given twice in one call also gets a
        // single row.
        if (!item || Find(item))
            continue;
        CDownload* download = item->GetDownload();
        if (!download || download->GetStateValue() != DS_COMPLETE)
            continue;
        // The table takes ownership; the two lookups and the returned vector hold plain pointers,
        // valid until the row is removed.
        auto* row = static_cast<CLibraryItemRecord*>(m_table.Add(std::make_unique<CLibraryItemRecord>(item, this)));
        m_rows[item] = row;
        m_byDownload[download].push_back(row);
        added.push_back(row);
    }
    return added;
}

// Either refreshes or adds, not both: if one of the items already has a row, the others are not
// added in this call. `refreshed` tells the caller which of the two the returned rows went
// through.
std::vector<CLibraryItemRecord*> CLibraryList::OnRowsSaved(const std::vector<CLibraryItem*>& items, bool& refreshed)
{
    std::vector<CLibraryItemRecord*> rows;
    for (CLibraryItem* item : items)
        if (CLibraryItemRecord* row = Find(item)) {
            row->Refresh();
            rows.push_back(row);
        }
    refreshed = !rows.empty();
    if (refreshed)
        return rows;
    return AddComplete(items);
}

// `rows` is the shown order, with null entries for group headings. The result is the item to
// focus, or null when nothing that stays follows the last removed row. `beforeRemove` runs while
// the row is still in the table and the lookups, so the caller can let go of it.
CLibraryItem* CLibraryList::Remove(const std::vector<CLibraryItem*>& items, const std::vector<CReportRecord*>& rows,
                                   const std::function<void(CReportRecord*)>& beforeRemove)
{
    if (items.empty())
        return nullptr;
    const std::unordered_set<const CLibraryItem*> going(items.begin(), items.end());
    auto isGoing = [&](const CReportRecord* record) {
        return record && going.count(static_cast<const CLibraryItemRecord*>(record)->GetItem());
    };
    // The row below the last removed row that holds an item that stays (across group headings).
    CLibraryItem* focus = nullptr;
    // Must run before the removal below, while the pointers in `rows` are still good. The search
    // restarts at each removed row, so the last one decides: with A, heading, B, C and A and C
    // going, A first picks B, then C resets it to null.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!isGoing(rows[i]))
            continue;
        focus = nullptr;
        for (size_t j = i + 1; j < rows.size(); ++j)
            if (rows[j] && !isGoing(rows[j])) {
                focus = static_cast<CLibraryItemRecord*>(rows[j])->GetItem();
                break;
            }
    }
    for (CLibraryItem* item : items) {
        CLibraryItemRecord* row = Find(item);
        // Also covers an item given twice: its row is gone from the lookup by the second time.
        if (!row)
            continue;
        if (beforeRemove)
            beforeRemove(row);
        m_rows.erase(item);
        // The entry is found through the item's present download, so the item must still hold the
        // one it was added with.
        if (auto rows = m_byDownload.find(item->GetDownload()); rows != m_byDownload.end()) {
            std::erase(rows->second, row);
            if (rows->second.empty())
                m_byDownload.erase(rows);
        }
        // Last, so that neither lookup points to a row the table has let go.
        m_table.Remove(row);
    }
    return focus;
}

void CLibraryList::RemoveAll()
{
    // The lookups are emptied before the table, as they hold pointers to its rows.
    m_rows.clear();
    m_byDownload.clear();
    m_table.RemoveAll();
}

// Searches from the focused row, itself left out, in two passes: first the nearest row with a
// complete download, then the nearest row of any state. With the focus followed by X unfinished
// and Y complete, Y wins; were Y unfinished too, X would. Null when the focus is missing or not in
// `rows`, or nothing is left that way.
CLibraryItemRecord* CLibraryList::ChooseNext(const std::vector<CReportRecord*>& rows, const CReportRecord* focused,
                                             bool forward, const std::string& endedFile)
{
    if (!focused)
        return nullptr;
    auto at = std::find(rows.begin(), rows.end(), focused);
    if (at == rows.end())
        return nullptr;
    // Signed, because the backward walk ends when the index reaches -1.
    const long r = at - rows.begin();
    const long step = forward ? 1 : -1;
    const long count = static_cast<long>(rows.size());
    for (bool completeOnly : {true, false})
        for (long i = r + step; i >= 0 && i < count; i += step) {
            auto* row = static_cast<CLibraryItemRecord*>(rows[static_cast<size_t>(i)]);
            // Passes over headings and, in both passes, each row whose file has just ended, so
            // that another item for the same file does not play it again.
            if (!row || (!endedFile.empty() && row->GetItem()->GetFileName() == endedFile))
                continue;
            CDownload* download = row->GetItem()->GetDownload();
            if (!completeOnly || (download && download->GetStateValue() == DS_COMPLETE))
                return row;
        }
    return nullptr;
}

// Groups the commands by what they need: a focused row (some also online or a blog address), a
// selection, or any record at all. The view and clean-up commands are always enabled; an unknown
// id is disabled.
bool CLibraryList::IsCommandEnabled(int id, const SCommandState& state)
{
    switch (id) {
    case ID_LIBRARY_PREVIEW:
    case ID_LIBRARY_TAG_THIS:
        return state.focused && state.online;
    case ID_LIBRARY_SHOW_ITEM:
        return state.focused;
    case ID_LIBRARY_BLOG_THIS:
        return state.focused && state.blogURL;
    case ID_LIBRARY_DELETE:
    case ID_LIBRARY_DOWNLOAD:
    case ID_LIBRARY_SYNCHRONIZE: // the device-sync dialog
    case ID_LIBRARY_SAVE_AS: // the copy-files dialog
        return state.selected > 0;
    case ID_LIBRARY_DELETE_ALL:
    case ID_LIBRARY_DOWNLOAD_ALL:
        return state.records > 0;
    case ID_LIBRARY_CLEAR_CANCELLED:
    case ID_LIBRARY_SHOW_DESCRIPTIONS:
    case ID_LIBRARY_SHOW_GROUP_HEADER:
    case ID_LIBRARY_EXPAND_ALL:
    case ID_LIBRARY_COLLAPSE_ALL:
    case ID_LIBRARY_CUSTOMIZE_LAYOUT:
        return true;
    default:
        return false;
    }
}

namespace {

// Keeps the given order. Null items and items without a download match no state, not even DS_NONE.
std::vector<CLibraryItem*> ItemsInStates(const std::vector<CLibraryItem*>& items, std::initializer_list<int> states)
{
    std::vector<CLibraryItem*> chosen;
    for (CLibraryItem* item : items) {
        CDownload* download = item ? item->GetDownload() : nullptr;
        if (download && std::find(states.begin(), states.end(), download->GetStateValue()) != states.end())
            chosen.push_back(item);
    }
    return chosen;
}

} // namespace

// Picks what a download command should start. Complete and cancelled items are not among these
// states; the cancelled ones come from CancelledItems.
std::vector<CLibraryItem*> CLibraryList::DownloadTargets(const std::vector<CLibraryItem*>& items)
{
    return ItemsInStates(items, {DS_NONE, DS_NOT_ON_DISK, DS_SCHEDULED, DS_STOPPED, DS_ERROR});
}

std::vector<CLibraryItem*> CLibraryList::CancelledItems(const std::vector<CLibraryItem*>& items)
{
    return ItemsInStates(items, {DS_CANCELLED});
}

// A single click acts only in the status column, a double click in any. A complete download plays;
// any other state, or no download at all, asks for a download.
CLibraryList::EClick CLibraryList::ClickAction(const CLibraryItem* item, int itemIndex, bool doubleClick)
{
    if (!item || (!doubleClick && itemIndex != LIBRARY_COLUMN_STATUS))
        return EClick::Nothing;
    CDownload* download = item->GetDownload();
    return download && download->GetStateValue() == DS_COMPLETE ? EClick::Play : EClick::Download;
}
