/*
 * Keeps the rows of the transfer list in step with the downloads. The table owns the rows and
 * m_rows finds them by download, so Fill, Add and Remove change both together. OnHint takes a
 * notification, looks at the download's present state and adds, updates or removes its row. Rows
 * keep the values they sort by, renewed by Update. They do not own their downloads, which must
 * outlive them. CTransferCount stands apart and holds the set of downloads in a counted state.
 */
#include "ui/lists/TransferList.h"

#include <algorithm>
#include <memory>

#include "core/MainWindowMessages.h"
#include "core/ResourceStrings.h"
#include "transfers/Download.h"
#include "ui/lists/ReportCells.h"

// A range test, so it depends on the order of the DS_ values: a new state placed between these two
// counts as active.
bool IsActiveTransferState(int state) { return state >= DS_DOWNLOADING && state <= DS_STOPPED; }

bool IsResumableTransferState(int state)
{
    // DS_STOPPED also ends the active range, so a stopped transfer stays listed without the
    // history and can be resumed from there.
    return state == DS_SCHEDULED || state == DS_STOPPED || state == DS_CANCELLED || state == DS_ERROR;
}

bool IsCountedTransferState(int state)
{
    // Named one by one because this is narrower than the active range: DS_STOPPED, for one, is
    // active but not counted.
    switch (state) {
    case DS_DOWNLOADING:
    case DS_CONNECTING:
    case DS_CHECKING:
    case DS_METADATA:
    case DS_QUEUED:
        return true;
    default:
        return false;
    }
}

// Update reads the download at once, so it may not be null; the row has its sort values before it
// is first compared.
CTransferItemRecord::CTransferItemRecord(CDownload* download) : m_download(download) { Update(); }

void CTransferItemRecord::Update()
{
    // Sorting by status uses this kept state, so a change in the download moves the row only after
    // the next Update.
    m_state = m_download->GetStateValue();
    m_address = MakeFileNameCell(m_download->GetContentID(), m_download->GetContentType()).caption;
    m_length = MakeLengthCell(m_download->GetContentLength());
    m_peers = MakePeersCell(m_download);
    m_upload = MakeRateCell(m_download->GetUploadRate());
    m_download_ = MakeRateCell(m_download->GetDownloadRate());
}

SReportCell CTransferItemRecord::GetCell(int itemIndex) const
{
    switch (itemIndex) {
    case TRANSFER_COLUMN_STATUS:
        // The status and file name cells are made from the download on every call; the other four
        // columns show what the last Update stored.
        return MakeDownloadStatusCell(m_download);
    case TRANSFER_COLUMN_URL:
        return MakeFileNameCell(m_download->GetContentID(), m_download->GetContentType());
    case TRANSFER_COLUMN_SIZE:
        return m_length;
    case TRANSFER_COLUMN_PEERS:
        return m_peers;
    case TRANSFER_COLUMN_UPLOAD_RATE:
        return m_upload;
    case TRANSFER_COLUMN_DOWNLOAD_RATE:
        return m_download_;
    default:
        return {};
    }
}

int CTransferItemRecord::Compare(const CReportRecord& other, int itemIndex) const
{
    // A record of another class has none of the kept values, so the cells' sort keys are compared
    // instead.
    const auto* row = dynamic_cast<const CTransferItemRecord*>(&other);
    if (!row)
        return CReportRecord::Compare(other, itemIndex);
    switch (itemIndex) {
    case TRANSFER_COLUMN_STATUS:
        // The second comparison turns into 1 or 0: states 3 and 2 give 1, equal states give 0, and
        // 2 against 3 gives -1.
        return m_state < row->m_state ? -1 : m_state > row->m_state;
    case TRANSFER_COLUMN_URL:
        // As shown: an address's log-in is no part of its order.
        return CompareSortKeys(SReportSortKey::Text(m_address), SReportSortKey::Text(row->m_address));
    case TRANSFER_COLUMN_SIZE:
        return CompareSortKeys(m_length.sortKey, row->m_length.sortKey);
    case TRANSFER_COLUMN_PEERS:
        // Peers have no order: all rows tie, and the stable sort leaves them as they were added.
        return 0;
    case TRANSFER_COLUMN_UPLOAD_RATE:
        return CompareSortKeys(m_upload.sortKey, row->m_upload.sortKey);
    case TRANSFER_COLUMN_DOWNLOAD_RATE:
        return CompareSortKeys(m_download_.sortKey, row->m_download_.sortKey);
    default:
        return 0;
    }
}

std::vector<SReportColumnDef> CTransferList::Columns()
{
    return {
        // Wider than the toolkit's 40 pixels: a bar with its percentage, or an icon with its caption (the
        // view widens it to the longest caption, measured in its font).
        {TRANSFER_COLUMN_STATUS, LoadResourceString(IDS_STATUS_COLUMN), 110, false, EReportAlign::Left, true, true,
         EReportCellKind::Status},
        {TRANSFER_COLUMN_URL, LoadResourceString(IDS_URL_COLUMN), 320, true, EReportAlign::Left, true, true,
         EReportCellKind::FileName},
        {TRANSFER_COLUMN_SIZE, LoadResourceString(IDS_SIZE_COLUMN), 85, true, EReportAlign::Center},
        {TRANSFER_COLUMN_PEERS, LoadResourceString(IDS_PEERS_COLUMN), 85, true, EReportAlign::Center},
        {TRANSFER_COLUMN_UPLOAD_RATE, LoadResourceString(IDS_UPLOAD_RATE_COLUMN), 85, true, EReportAlign::Center},
        {TRANSFER_COLUMN_DOWNLOAD_RATE, LoadResourceString(IDS_DOWNLOAD_RATE_COLUMN), 85, true, EReportAlign::Center},
    };
}

std::vector<SReportSort> CTransferList::DefaultSort() { return {{TRANSFER_COLUMN_STATUS, true}}; }

void CTransferList::Fill(const std::vector<CDownload*>& all)
{
    m_table.RemoveAll();
    // Must be cleared with the table, as its pointers lead to rows that were just deleted.
    m_rows.clear();
    // Find passes over a download that `all` lists twice; without it the second Add would take
    // over the index entry and leave the first row unreachable through Find.
    for (CDownload* download : all)
        if (download && (m_showHistory || IsActiveTransferState(download->GetStateValue())) && !Find(download))
            Add(download);
}

CTransferItemRecord* CTransferList::Add(CDownload* download)
{
    // The cast holds because the table returns the very record passed in. Callers check with Find
    // first that the download has no row yet.
    auto* record = static_cast<CTransferItemRecord*>(m_table.Add(std::make_unique<CTransferItemRecord>(download)));
    m_rows[download] = record;
    return record;
}

CTransferItemRecord* CTransferList::Find(const CDownload* download) const
{
    auto it = m_rows.find(download);
    return it == m_rows.end() ? nullptr : it->second;
}

void CTransferList::Remove(CTransferItemRecord* record, const std::function<void(CReportRecord*)>& beforeRemove)
{
    // Called while the row still exists, so that a view can let go of its pointer.
    if (beforeRemove)
        beforeRemove(record);
    // Has to precede the table's Remove, which deletes the record this line reads.
    m_rows.erase(record->GetDownload());
    m_table.Remove(record);
}

CTransferList::EChange CTransferList::OnHint(unsigned hint, CDownload* download,
                                            const std::function<void(CReportRecord*)>& beforeRemove)
{
    if (!download)
        return EChange::None;
    // Only these hints can change the list; for others the row is not even refreshed.
    switch (hint) {
    case NOTIFY_DOWNLOAD_STARTED:
    case NOTIFY_DOWNLOAD_QUEUED:
    case NOTIFY_DOWNLOAD_SCHEDULED:
    case NOTIFY_DOWNLOAD_CHANGED:
    case NOTIFY_DOWNLOAD_COMPLETE:
    case NOTIFY_DOWNLOAD_SUSPENDED:
    case NOTIFY_DOWNLOAD_CANCELLED:
    case NOTIFY_DOWNLOAD_ERROR:
        break;
    default:
        return EChange::None;
    }
    // What the state says now, not what the hint said when it was sent.
    const bool shown = m_showHistory || IsActiveTransferState(download->GetStateValue());
    // With the history off, a listed download that is no longer active gives Removed; with it on,
    // the same hint gives Updated. An inactive one without a row gives None when the history is
    // off and Added when it is on.
    CTransferItemRecord* record = Find(download);
    if (!record) {
        if (!shown)
            return EChange::None;
        Add(download);
        return EChange::Added;
    }
    if (!shown) {
        Remove(record, beforeRemove);
        return EChange::Removed;
    }
    record->Update();
    return EChange::Updated;
}

void CTransferList::ToggleHistory(const std::vector<CDownload*>& all)
{
    if (m_showHistory) {
        std::vector<CDownload*> active;
        // The downloads are gathered first because Fill deletes the rows they are read from. They
        // come from the present rows, not from `all`, and keep the order of adding.
        for (CReportRecord* record : m_table.GetRecords()) {
            CDownload* download = static_cast<CTransferItemRecord*>(record)->GetDownload();
            if (IsActiveTransferState(download->GetStateValue()))
                active.push_back(download);
        }
        // Set before Fill, which reads the flag to choose the rows.
        m_showHistory = false;
        Fill(active);
    } else {
        m_showHistory = true;
        Fill(all);
    }
}

std::vector<CDownload*> CTransferList::ResumeTargets(const std::vector<CDownload*>& selected)
{
    std::vector<CDownload*> targets;
    for (CDownload* download : selected)
        if (download && IsResumableTransferState(download->GetStateValue()))
            targets.push_back(download);
    return targets;
}

int CTransferList::CountComplete(const std::vector<CDownload*>& selected)
{
    return static_cast<int>(std::count_if(selected.begin(), selected.end(), [](CDownload* download) {
        return download && download->GetStateValue() == DS_COMPLETE;
    }));
}

std::string CTransferList::DeleteQuestion(int completeCount)
{
    std::string question = LoadResourceString(IDS_RECYCLE_SELECTED_MEDIA);
    const std::string number = std::to_string(completeCount);
    // Replaces just the first "%d", two characters, so 12 takes its place whole; a text without it
    // is returned unchanged.
    if (size_t at = question.find("%d"); at != std::string::npos)
        question.replace(at, 2, number);
    return question;
}

bool CTransferList::ClickResumes(int itemIndex, CDownload* download)
{
    return itemIndex == TRANSFER_COLUMN_STATUS && download && IsResumableTransferState(download->GetStateValue());
}

bool CTransferList::CanResume(CDownload* focused)
{
    return focused && IsResumableTransferState(focused->GetStateValue());
}

bool CTransferCount::OnTransferEvent(unsigned code, const CDownload* download)
{
    // The codes are tested as a range, so their numeric order matters; session statistics are
    // ruled out by name.
    if (!download || code < NOTIFY_DOWNLOAD_STARTED || code > NOTIFY_DOWNLOAD_UPDATED ||
        code == NOTIFY_SESSION_STATS)
        return false;
    // The result says whether the count changed. A download going from queued to downloading gives
    // true, then false; on completion the erase gives true, and a repeat of that event gives
    // false.
    if (IsCountedTransferState(download->GetStateValue()))
        return m_counted.insert(download).second;
    return m_counted.erase(download) > 0;
}
