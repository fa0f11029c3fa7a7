/*
 * Turns channel items into rows of a report table at three levels: the item, its enclosures and,
 * below a torrent, its files. Fill builds the rows and two indexes, one by channel URL with GUID
 * and one by download, through which Find and EnclosuresOf reach a row again. The indexes hold
 * plain pointers to rows the table owns, so they must be emptied or corrected whenever rows go.
 * Status cells read the download as they are drawn, while sorting uses the states and lengths that
 * UpdateDownload stored. The other functions answer questions about given rows: their item, their
 * download, the next focus and the enabled commands.
 */
#include "ui/lists/FeedItemList.h"

#include <algorithm>
#include <unordered_set>

#include "channels/ContentType.h"
#include "channels/Feed.h"
#include "core/MainWindowMessages.h"
#include "core/MediaKind.h"
#include "core/ResourceStrings.h"
#include "transfers/BitTorrentDownload.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"
#include "transfers/MediaFileInfo.h"
#include "ui/lists/ReportCells.h"

namespace {

// Copies what a status cell needs, so that the cell can be made without the download. The error
// text is fetched only in the error state, and a null download gives the default values.
SFeedItemDownload Snapshot(CDownload* download)
{
    SFeedItemDownload d;
    if (!download)
        return d;
    d.state = download->GetStateValue();
    d.bytesDone = download->GetBytesDone();
    d.contentLength = download->GetContentLength();
    if (d.state == DS_ERROR)
        d.error = download->GetErrorText();
    return d;
}

// The content type of a download: by its MIME type, else by its URL.
const CContentType* ContentTypeOf(CDownload* download)
{
    if (!download)
        return nullptr;
    // A MIME type that is empty or not known falls through to the URL, so a download served with a
    // general type can still be recognised by its address.
    const std::string mime = download->GetContentType();
    const CContentType* type = mime.empty() ? nullptr : FindContentTypeByMimeType(mime);
    return type ? type : FindContentType(download->GetURL());
}

bool IsTorrent(CDownload* download)
{
    if (!download)
        return false;
    // The MIME type is compared first, so a torrent is recognised even if the table of content
    // types has no entry for it.
    if (download->GetContentType() == BITTORRENT_MIME_TYPE)
        return true;
    const CContentType* type = ContentTypeOf(download);
    return type && type->MediaKind == MEDIA_KIND_TORRENT;
}

// Looks at the first child only: a row whose second enclosure is complete and whose first is not
// gives false.
bool FirstEnclosureComplete(const CFeedItemRecord* row)
{
    if (!row || !row->HasChildren())
        return false;
    auto* enclosure = dynamic_cast<const CFeedItemEnclosureRecord*>(row->GetChild(0));
    return enclosure && enclosure->GetDownload() && enclosure->GetDownload()->GetStateValue() == DS_COMPLETE;
}

} // namespace

// One cell stands for all enclosures of an item. A running download comes first, then a complete
// one, then the first in the list: error and complete shows complete, while error, complete and
// downloading shows downloading. An item without enclosures gets the sort key -1.
SReportCell MakeFeedItemStatusCell(const std::vector<SFeedItemDownload>& enclosures)
{
    if (enclosures.empty()) {
        SReportCell cell;
        cell.kind = EReportCellKind::Status;
        cell.icon = STATUS_ICON_NONE;
        cell.sortKey = SReportSortKey::Number(-1);
        return cell;
    }
    auto downloading = std::find_if(enclosures.begin(), enclosures.end(),
                                    [](const SFeedItemDownload& d) { return d.state == DS_DOWNLOADING; });
    if (downloading != enclosures.end()) {
        SReportCell cell;
        cell.kind = EReportCellKind::Status;
        cell.caption = LoadResourceString(IDS_DOWNLOADING);
        cell.toolTip = cell.caption;
        cell.sortKey = SReportSortKey::Number(DS_DOWNLOADING);
        // A length not known (yet) shows no bar rather than a meaningless one.
        cell.bar = {downloading->bytesDone, downloading->contentLength};
        cell.progress = cell.bar.IsDrawn();
        return cell;
    }
    auto complete = std::find_if(enclosures.begin(), enclosures.end(),
                                 [](const SFeedItemDownload& d) { return d.state == DS_COMPLETE; });
    const SFeedItemDownload& shown = complete != enclosures.end() ? *complete : enclosures.front();
    return MakeDownloadStatusCell(shown.state, shown.bytesDone, shown.contentLength, shown.error);
}

// Keeps at most three lines of at most 200 bytes each, not counting the dots. A blank line uses up
// one of the three, but blank lines at the start add no line break to the result.
std::string MakeFeedItemPreview(const std::string& plainText)
{
    constexpr size_t kLines = 3, kLineLength = 200;
    std::string preview;
    size_t start = 0, lines = 0;
    while (start < plainText.size() && lines < kLines) {
        size_t end = plainText.find('\n', start);
        if (end == std::string::npos)
            end = plainText.size();
        std::string line = plainText.substr(start, end - start);
        if (line.size() > kLineLength) {
            size_t cut = kLineLength;
            // Bytes of the form 10xxxxxx continue a character, so the cut moves back until it
            // stands at the start of one. If a two-byte character fills bytes 199 and 200, the cut
            // moves from 200 to 199 and the whole character is dropped.
            while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) // whole UTF-8 characters
                --cut;
            line = line.substr(0, cut) + "...";
        }
        if (!preview.empty())
            preview += '\n';
        preview += line;
        ++lines;
        // Steps over the line break. After the last line this is one past the text's size, which
        // ends the loop.
        start = end + 1;
    }
    // Dots mark text left over after the third line, unless that line was cut and has them
    // already. Four lines a, b, c and d give a, b and "c..."; a text that ends with the break
    // after c gets no dots.
    if (start < plainText.size() && lines == kLines && preview.size() >= 3 && preview.compare(preview.size() - 3, 3, "...") != 0)
        preview += "...";
    return preview;
}

// ---- rows -----------------------------------------------------------------------------------------

CFeedItemRecord::CFeedItemRecord(CFeedItem* item, std::string preview, const CTime& now, const bool* showPreview)
    : m_item(item), m_preview(std::move(preview)), m_showPreview(showPreview), m_date(MakeTimeCell(item->PubDate, now))
{
    // The total of the library items' lengths until the list gives the enclosures' downloads.
    int64_t total = -1;
    // The value -1 means that no library item has a download. The first one found replaces it with
    // 0 before adding, so lengths of 100 and 250 give 350 and not 349.
    for (const auto& enclosure : item->Enclosures)
        for (CLibraryItem* library : enclosure->LibraryItems)
            if (library && library->GetDownload())
                total = (total < 0 ? 0 : total) + library->GetDownload()->GetContentLength();
    m_length = total;
}

// Stores the raw description in m_preview and marks it as not made yet; GetPreview converts it on
// first use. This spares the conversion for rows that are never shown.
CFeedItemRecord::CFeedItemRecord(CFeedItem* item, std::string description,
                                 std::shared_ptr<const FeedItemTextFunction> toText, const CTime& now,
                                 const bool* showPreview)
    : CFeedItemRecord(item, std::move(description), now, showPreview)
{
    m_previewMade = false;
    m_toText = std::move(toText);
}

// Until the first call m_preview holds the raw description, and afterwards the finished lines. The
// flag keeps the text from being converted twice. Without a text function the description is taken
// as plain text.
const std::string& CFeedItemRecord::GetPreview() const
{
    if (!m_previewMade) {
        m_preview = MakeFeedItemPreview(m_toText && *m_toText ? (*m_toText)(m_preview) : m_preview);
        m_previewMade = true;
    }
    return m_preview;
}

void CFeedItemRecord::SetTitleIcon(EFeedItemIcon icon, std::string mimeType)
{
    m_icon = icon;
    m_iconType = std::move(mimeType);
}

// The length becomes that of the download given, in place of any earlier value, and a null
// download leaves it as it was. The state comes from RowDownload, which looks through the
// children, so an enclosure's row must be added before this is called for it.
void CFeedItemRecord::UpdateDownload(CDownload* download)
{
    if (download)
        m_length = download->GetContentLength();
    const CDownload* shown = CFeedItemList::RowDownload(this);
    m_state = shown ? shown->GetStateValue() : -1;
}

SReportCell CFeedItemRecord::GetCell(int itemIndex) const
{
    const bool unread = (m_item->Flags & ITEM_READ) == 0;
    SReportCell cell;
    switch (itemIndex) {
    // Built from the downloads as they are now, so a redraw shows progress without any update of
    // the row.
    case FEED_ITEM_COLUMN_STATUS: {
        std::vector<SFeedItemDownload> enclosures;
        for (size_t i = 0; i < GetChildCount(); ++i)
            if (auto* row = dynamic_cast<const CFeedItemEnclosureRecord*>(GetChild(i)))
                enclosures.push_back(Snapshot(row->GetDownload()));
        cell = MakeFeedItemStatusCell(enclosures);
        break;
    }
    case FEED_ITEM_COLUMN_TITLE:
        cell = MakeTextCell(m_item->Title);
        if (m_icon != EFeedItemIcon::Plain) {
            cell.kind = EReportCellKind::FileName;
            cell.mimeType = m_iconType;
        }
        // The flag belongs to the list and is read through a pointer at each draw, so switching
        // previews on or off needs no new rows. The list must therefore outlive the row and stay
        // at its address.
        if (m_showPreview && *m_showPreview) {
            cell.preview = GetPreview();
            cell.thumbnail = m_thumbnail;
        }
        break;
    case FEED_ITEM_COLUMN_DATE:
        cell = m_date;
        break;
    case FEED_ITEM_COLUMN_SIZE:
        cell = MakeLengthCell(m_length);
        break;
    default:
        break;
    }
    // Set after the switch because the cases assign a whole new cell, which would overwrite it.
    cell.bold = unread;
    return cell;
}

// Compares stored values without making cells. The second half of each conditional is a bool that
// becomes 1 or 0, so the results are -1, 1 and 0. Columns without a rule count as equal.
int CFeedItemRecord::Compare(const CReportRecord& other, int itemIndex) const
{
    const auto* row = dynamic_cast<const CFeedItemRecord*>(&other);
    if (!row)
        return CReportRecord::Compare(other, itemIndex);
    switch (itemIndex) {
    case FEED_ITEM_COLUMN_STATUS:
        // Rows without a download first, then by the state of the row's download.
        return m_state < row->m_state ? -1 : m_state > row->m_state;
    case FEED_ITEM_COLUMN_TITLE:
        return CompareSortKeys(SReportSortKey::Text(m_item->Title), SReportSortKey::Text(row->m_item->Title));
    case FEED_ITEM_COLUMN_DATE:
        // Only the less-than operator of the date is used, tried both ways round; two dates that
        // are not less either way are equal.
        return m_item->PubDate < row->m_item->PubDate ? -1 : row->m_item->PubDate < m_item->PubDate ? 1 : 0;
    case FEED_ITEM_COLUMN_SIZE:
        return m_length < row->m_length ? -1 : m_length > row->m_length;
    default:
        return 0;
    }
}

// Stores -1 for both values when there is no download, which sorts such rows before those with a
// state or length of 0 or more.
void CFeedItemEnclosureRecord::UpdateDownload()
{
    m_state = m_download ? m_download->GetStateValue() : -1;
    m_length = m_download ? m_download->GetContentLength() : -1;
}

int CFeedItemEnclosureRecord::Compare(const CReportRecord& other, int itemIndex) const
{
    const auto* row = dynamic_cast<const CFeedItemEnclosureRecord*>(&other);
    if (!row)
        return CReportRecord::Compare(other, itemIndex);
    switch (itemIndex) {
    case FEED_ITEM_COLUMN_STATUS:
        return m_state < row->m_state ? -1 : m_state > row->m_state;
    case FEED_ITEM_COLUMN_SIZE:
        return m_length < row->m_length ? -1 : m_length > row->m_length;
    default:
        return CReportRecord::Compare(other, itemIndex);
    }
}

SReportCell CFeedItemEnclosureRecord::GetCell(int itemIndex) const
{
    switch (itemIndex) {
    case FEED_ITEM_COLUMN_STATUS:
        return MakeDownloadStatusCell(m_download);
    case FEED_ITEM_COLUMN_TITLE:
        // Without a download there is no URL to take a name from, so the cell stays empty.
        return m_download ? MakeFileNameCell(m_download->GetURL(), m_download->GetContentType()) : SReportCell();
    case FEED_ITEM_COLUMN_DATE:
        return MakeTextCell("");
    case FEED_ITEM_COLUMN_SIZE:
        return MakeLengthCell(m_download ? m_download->GetContentLength() : -1);
    default:
        return {};
    }
}

// The file rows below one enclosure share its download and so its status. Treating them as equal
// leaves nothing to sort them by in this column.
int CFeedItemFileRecord::Compare(const CReportRecord& other, int itemIndex) const
{
    if (itemIndex == FEED_ITEM_COLUMN_STATUS && dynamic_cast<const CFeedItemFileRecord*>(&other))
        return 0;
    return CReportRecord::Compare(other, itemIndex);
}

SReportCell CFeedItemFileRecord::GetCell(int itemIndex) const
{
    switch (itemIndex) {
    case FEED_ITEM_COLUMN_STATUS:
        return MakeDownloadStatusCell(m_download, true);
    case FEED_ITEM_COLUMN_TITLE: {
        // A placeholder is not a real file name, so no content type is looked up for it.
        const CContentType* type = IsPlaceholder() ? nullptr : FindContentType(m_path);
        return MakeFileNameCell(m_path, type ? type->MimeType : std::string());
    }
    default:
        return {};
    }
}

// ---- the list -------------------------------------------------------------------------------------

std::vector<SReportColumnDef> CFeedItemList::Columns()
{
    // The values are given by position, so they must follow the field order of SReportColumnDef.
    return {
        // Wider than the toolkit's 40 pixels: a bar with its percentage, or an icon with its caption.
        {FEED_ITEM_COLUMN_STATUS, LoadResourceString(IDS_STATUS_COLUMN), 110, false, EReportAlign::Left, true, true,
         EReportCellKind::Status},
        {FEED_ITEM_COLUMN_TITLE, LoadResourceString(IDS_TITLE_COLUMN), 300, true, EReportAlign::Left, true, true,
         EReportCellKind::FileName},
        {FEED_ITEM_COLUMN_DATE, LoadResourceString(IDS_DATE_COLUMN), 140, true, EReportAlign::Right},
        {FEED_ITEM_COLUMN_SIZE, LoadResourceString(IDS_SIZE_COLUMN), 80, true, EReportAlign::Center, true, false},
    };
}

// GetPreview converts a description when first asked, so this may convert those of several rows;
// it stops at the first row that has a preview or a thumbnail.
bool CFeedItemList::AnyRowShowsPreview() const
{
    if (!m_showPreview)
        return false;
    for (CReportRecord* record : m_table.GetRecords())
        if (auto* row = dynamic_cast<const CFeedItemRecord*>(record); row && (!row->GetPreview().empty() || row->GetThumbnail()))
            return true;
    return false;
}

std::vector<SReportSort> CFeedItemList::DefaultSort() { return {{FEED_ITEM_COLUMN_DATE, false}}; }

// The indexes are emptied together with the table, as their pointers would otherwise outlive the
// rows. The caller receives the rows and decides when they are destroyed.
std::vector<std::unique_ptr<CReportRecord>> CFeedItemList::Clear()
{
    m_url.clear();
    m_rows.clear();
    m_enclosures.clear();
    return m_table.TakeAll();
}

std::string CFeedItemList::Key(const std::string& feedURL, const std::string& guid)
{
    // No URL holds a NUL character.
    std::string key = feedURL;
    // Without a separator, "ab" with "c" and "a" with "bc" would give the same key. Adding a char
    // appends a real NUL byte, which std::string keeps.
    key += '\0';
    key += guid;
    return key;
}

void CFeedItemList::Fill(const std::string& url, const std::vector<CFeedItem*>& items,
                         const FeedItemTextFunction& toText, const CTime& now)
{
    // The returned rows are dropped here and so destroyed at once. A caller that still needs the
    // old rows must call Clear itself beforehand and hold the result.
    Clear();
    m_url = url;
    // Shared by the rows, which make their preview lines when first shown.
    auto text = toText ? std::make_shared<const FeedItemTextFunction>(toText) : nullptr;
    for (CFeedItem* item : items) {
        if (!item || (item->Flags & ITEM_REMOVED))
            continue;
        // The preview: the description of the last library item met, else the item's own, beside the
        // stored thumbnail of the last library file that has one.
        std::string description = item->Description;
        std::shared_ptr<const CStoredThumbnail> thumbnail;
        for (const auto& enclosure : item->Enclosures)
            for (CLibraryItem* library : enclosure->LibraryItems)
                if (library) {
                    // The last library item that is not null wins even when its description is
                    // empty; the thumbnail changes only when one is stored. With two library files
                    // of which only the first has a thumbnail, the row shows the second's
                    // description beside the first's thumbnail.
                    description = library->GetDescription();
                    if (auto stored = library->GetThumbnail())
                        thumbnail = std::move(stored);
                }
        auto row = std::make_unique<CFeedItemRecord>(item, std::move(description), text, now, &m_showPreview);
        row->SetThumbnail(std::move(thumbnail));
        for (const auto& enclosure : item->Enclosures) {
            CDownload* download = enclosure->EnclosureDownload;
            auto* child = static_cast<CFeedItemEnclosureRecord*>(
                row->AddChild(std::make_unique<CFeedItemEnclosureRecord>(download)));
            // Called after AddChild so that the row's state takes this enclosure into account.
            // With several enclosures, the length of the last download that is not null remains.
            row->UpdateDownload(download);
            if (const CContentType* type = ContentTypeOf(download)) {
                // A later enclosure of one of these kinds replaces the icon: audio followed by
                // video shows video. Other kinds leave the icon as it is.
                switch (type->MediaKind) {
                case MEDIA_KIND_VIDEO:
                    row->SetTitleIcon(EFeedItemIcon::Video, type->MimeType);
                    break;
                case MEDIA_KIND_AUDIO:
                    row->SetTitleIcon(EFeedItemIcon::Audio, type->MimeType);
                    break;
                case MEDIA_KIND_TORRENT:
                    row->SetTitleIcon(EFeedItemIcon::Torrent, type->MimeType);
                    break;
                default:
                    break;
                }
            }
            // Gives the torrent's row a child before its file names are read; ExpandedFiles
            // supplies the rows for the real names.
            if (IsTorrent(download))
                child->AddChild(std::make_unique<CFeedItemFileRecord>(download, FEED_ITEM_PLACEHOLDER_FILE));
            // Several enclosures may share one download, so each key holds a list. Enclosures
            // without a download are listed under the null key.
            m_enclosures[download].push_back(child);
        }
        // The pointer is taken before the row moves into the table; the move hands over ownership,
        // and the row keeps its address.
        m_rows[Key(item->FeedURL, item->ItemGUID)].push_back(row.get());
        m_table.Add(std::move(row));
    }
}

// When several rows have the same channel URL and GUID, the one added first is returned.
CFeedItemRecord* CFeedItemList::Find(const std::string& feedURL, const std::string& guid) const
{
    auto it = m_rows.find(Key(feedURL, guid));
    return it == m_rows.end() || it->second.empty() ? nullptr : it->second.front();
}

// Returns a copy of the list, so a later change to the index does not disturb a caller going
// through it. The pointers in it are valid only as long as the rows.
std::vector<CFeedItemEnclosureRecord*> CFeedItemList::EnclosuresOf(const CDownload* download) const
{
    auto it = m_enclosures.find(download);
    return it == m_enclosures.end() ? std::vector<CFeedItemEnclosureRecord*>{} : it->second;
}

// Takes the row and its enclosures out of both indexes but leaves the table alone. Keys are read
// from the row, its item and its children, so call this before any of them is destroyed.
void CFeedItemList::Forget(const CFeedItemRecord* row)
{
    if (!row)
        return;
    auto drop = [](auto& index, const auto& key, const void* record) {
        auto it = index.find(key);
        if (it == index.end())
            return;
        // Only the given record goes: of two rows under one key, the other stays and can still be
        // found. An empty list is erased with its key.
        std::erase_if(it->second, [&](const auto* listed) { return listed == record; });
        if (it->second.empty())
            index.erase(it);
    };
    drop(m_rows, Key(row->GetItem()->FeedURL, row->GetItem()->ItemGUID), row);
    for (size_t i = 0; i < row->GetChildCount(); ++i)
        if (auto* enclosure = dynamic_cast<const CFeedItemEnclosureRecord*>(row->GetChild(i)))
            drop(m_enclosures, enclosure->GetDownload(), enclosure);
}

// False means the enclosure is no torrent, and `files` is untouched. True with nothing added means
// a torrent that gave no names. New rows are appended to what `files` already holds, and the
// caller must add them to the tree.
bool CFeedItemList::ExpandedFiles(const CFeedItemEnclosureRecord& enclosure,
                                  std::vector<std::unique_ptr<CReportRecord>>& files)
{
    CDownload* download = enclosure.GetDownload();
    if (!IsTorrent(download))
        return false;
    std::vector<std::string> names;
    download->GetFileNames(names); // a torrent whose file list cannot be read lists none
    for (const std::string& name : names)
        files.push_back(std::make_unique<CFeedItemFileRecord>(download, name));
    return true;
}

CBitTorrentDownload* CFeedItemList::FileListToFetch(const CFeedItemEnclosureRecord& enclosure)
{
    CDownload* download = enclosure.GetDownload();
    // The content type alone does not settle the class of the download. One that counts as a
    // torrent by its MIME type or URL but is not a CBitTorrentDownload gives null here.
    auto* torrent = IsTorrent(download) ? dynamic_cast<CBitTorrentDownload*>(download) : nullptr;
    return torrent && torrent->NeedsMetainfoFetch() ? torrent : nullptr;
}

// Climbs from a file to its enclosure and on to the item; an item row is returned as it is. A null
// record, or one with no item row above it, gives null. The loop ends only on null or a tested
// item row, which makes the static_cast valid.
CFeedItemRecord* CFeedItemList::ItemRowOf(const CReportRecord* record)
{
    while (record && !dynamic_cast<const CFeedItemRecord*>(record))
        record = record->GetParentRecord();
    return const_cast<CFeedItemRecord*>(static_cast<const CFeedItemRecord*>(record));
}

CFeedItem* CFeedItemList::ItemOf(const CReportRecord* record)
{
    CFeedItemRecord* row = ItemRowOf(record);
    return row ? row->GetItem() : nullptr;
}

// An enclosure or file row answers with its own download. An item row gives its first complete
// download, else its first that is not null: for none, A in error and B complete the answer is B,
// and without B it is A.
CDownload* CFeedItemList::RowDownload(const CReportRecord* record)
{
    if (auto* enclosure = dynamic_cast<const CFeedItemEnclosureRecord*>(record))
        return enclosure->GetDownload();
    if (auto* file = dynamic_cast<const CFeedItemFileRecord*>(record))
        return file->GetDownload();
    if (!record)
        return nullptr;
    CDownload* first = nullptr;
    for (size_t i = 0; i < record->GetChildCount(); ++i) {
        auto* enclosure = dynamic_cast<const CFeedItemEnclosureRecord*>(record->GetChild(i));
        if (!enclosure)
            continue;
        CDownload* download = enclosure->GetDownload();
        if (download && download->GetStateValue() == DS_COMPLETE)
            return download;
        if (!first)
            first = download;
    }
    return first;
}

// Enclosure and file rows are left out, and the order of the rest is kept, so positions in the
// result follow the order shown.
std::vector<CFeedItemRecord*> CFeedItemList::ItemRows(const std::vector<CReportRecord*>& records)
{
    std::vector<CFeedItemRecord*> rows;
    for (CReportRecord* record : records)
        if (auto* row = dynamic_cast<CFeedItemRecord*>(record))
            rows.push_back(row);
    return rows;
}

// With A, B, C and D shown, deleting A and C gives D, the row after the lowest deleted one,
// although B stays too. Deleting D gives null, as does a list in which no deleted item is shown.
CFeedItem* CFeedItemList::FocusAfterDelete(const std::vector<CReportRecord*>& shown, const std::vector<CFeedItem*>& deleted)
{
    const std::vector<CFeedItemRecord*> rows = ItemRows(shown);
    const std::unordered_set<const CFeedItem*> going(deleted.begin(), deleted.end());
    // The last deleted row decides: the row after it stays (it is after the last one deleted).
    for (size_t i = rows.size(); i-- > 0;)
        if (going.count(rows[i]->GetItem()))
            return i + 1 < rows.size() ? rows[i + 1]->GetItem() : nullptr;
    return nullptr;
}

static CFeedItemRecord* NearestItem(const std::vector<CFeedItemRecord*>& rows, const CReportRecord* focused, bool forward,
                                    const CFeedItemList::RowTest& passOver)
{
    // A focused enclosure or file counts as its item. Without a focus, or when the item is not
    // among the rows, the search ends with null.
    const CFeedItemRecord* from = CFeedItemList::ItemRowOf(focused);
    auto at = std::find(rows.begin(), rows.end(), from);
    if (at == rows.end())
        return nullptr;
    std::vector<CFeedItemRecord*> candidates;
    // Both ways put the nearest row first and leave out the starting row. With A, B, C and D and
    // the focus on C, forward gives D, and backward gives B and then A. There is no wrapping round
    // at the ends.
    if (forward)
        candidates.assign(at + 1, rows.end());
    else
        candidates.assign(std::make_reverse_iterator(at), rows.rend());
    if (passOver)
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                        [&](const CFeedItemRecord* row) { return passOver(*row); }),
                         candidates.end());
    // A row whose first enclosure is complete is preferred even over a nearer one. Going forward
    // from A, with only D complete, D is chosen and not B; if none is complete, B is. Rows to pass
    // over are already gone, so they are not used as a fallback either.
    for (CFeedItemRecord* row : candidates)
        if (FirstEnclosureComplete(row))
            return row;
    return candidates.empty() ? nullptr : candidates.front();
}

CFeedItemRecord* CFeedItemList::NextItem(const std::vector<CReportRecord*>& shown, const CReportRecord* focused,
                                         const RowTest& passOver)
{
    return NearestItem(ItemRows(shown), focused, true, passOver);
}

CFeedItemRecord* CFeedItemList::PreviousItem(const std::vector<CReportRecord*>& shown, const CReportRecord* focused,
                                             const RowTest& passOver)
{
    return NearestItem(ItemRows(shown), focused, false, passOver);
}

// Decides from the given state alone and touches no rows. A negative focusedState fails the tests
// of the commands that need a download, and an id not listed is disabled.
bool CFeedItemList::IsCommandEnabled(int id, const SFeedItemCommandState& s)
{
    switch (id) {
    case ID_FEED_ITEM_PREVIEW:
        return s.focusedState >= 0 && s.focusedState != DS_DELETED && !s.focusedIsFile;
    case ID_FEED_ITEM_DOWNLOAD:
        return s.online && s.focusedState >= 0 && s.focusedState != DS_COMPLETE && s.focusedState != DS_DELETED;
    case ID_FEED_ITEM_DOWNLOAD_ALL:
        return s.online;
    case ID_FEED_ITEM_MARK_ALL_READ:
        return s.hasRows;
    case ID_FEED_ITEM_MARK_UNREAD:
    case ID_FEED_ITEM_DELETE:
    case ID_FEED_ITEM_SYNCHRONIZE:
        return s.hasSelection;
    case ID_FEED_ITEM_CANCEL:
        // A range test: it depends on the numeric order of the DS_ values, and both ends are
        // included.
        return s.focusedState >= DS_DOWNLOADING && s.focusedState <= DS_COMPLETE;
    case ID_FEED_ITEM_BLOG_THIS:
        return s.hasFocused;
    case ID_FEED_ITEM_CANCEL_ALL:
    case ID_FEED_ITEM_SHOW_DESCRIPTIONS:
    case ID_FEED_ITEM_CUSTOMIZE_LAYOUT:
        return true;
    case ID_FEED_ITEM_TAG_THIS:
        return s.hasFocused || s.hasSelection;
    default:
        return false;
    }
}
