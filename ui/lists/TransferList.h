// The rules of the transfer list (the "Transfers" pane): one row per download with its status, URL,
// size, peers and rates; by default only the transfers still active, with "Show History" every
// transfer the download manager knows. The window (ui/gui/lists/TransferListView) asks this class
// which rows to keep, what the commands act on and when they are enabled.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ui/lists/ReportLayout.h"
#include "ui/lists/ReportTable.h"

class CDownload;

// Item indexes of the transfer list's columns.
enum : int {
    TRANSFER_COLUMN_STATUS = 0,
    TRANSFER_COLUMN_URL = 1,
    TRANSFER_COLUMN_SIZE = 2,
    TRANSFER_COLUMN_PEERS = 3,
    TRANSFER_COLUMN_UPLOAD_RATE = 4,
    TRANSFER_COLUMN_DOWNLOAD_RATE = 5,
};

inline constexpr const char* TRANSFERS_LAYOUT_NAME = "Transfers";

// States 2 downloading to 9 stopped.
bool IsActiveTransferState(int state);
// States 8 scheduled, 9 stopped, 11 cancelled and 13 error.
bool IsResumableTransferState(int state);
// The states the main window counts as running transfers ("Transfers: N"): queued (7) and
// transferring (2 downloading, 4 connecting, 5 checking, 6 metadata).
bool IsCountedTransferState(int state);

// One transfer row: the download (not owned; rows are matched to transfers by it) and the copies of
// its size, peers and rates that Update refreshes. The status cell shows the download's state as it
// is when drawn, but the row sorts by the state and address Update took: a transfer changes state on
// its worker at any moment, and a list sorted by what moves while the control sorts it is no order
// (the control's sort then runs past its rows). The row moves when the window handles its event.
class CTransferItemRecord : public CReportRecord {
public:
    explicit CTransferItemRecord(CDownload* download);
    CDownload* GetDownload() const { return m_download; }
    // Takes the download's state, address, length, peers and rates again.
    void Update();
    SReportCell GetCell(int itemIndex) const override;
    // As the cells sort, without making them (lists sort often).
    int Compare(const CReportRecord& other, int itemIndex) const override;

private:
    CDownload* m_download;
    int m_state = 0;
    std::string m_address; // as shown
    SReportCell m_length, m_peers, m_upload, m_download_;
};

class CTransferList {
public:
    // The list's built-in columns and sort (status, increasing).
    static std::vector<SReportColumnDef> Columns();
    static std::vector<SReportSort> DefaultSort();

    CReportTable& GetTable() { return m_table; }
    const CReportTable& GetTable() const { return m_table; }
    bool IsShowingHistory() const { return m_showHistory; }

    // The first fill: a row for each transfer whose state is active (every transfer with history on).
    void Fill(const std::vector<CDownload*>& all);
    // The row of the transfer, or null.
    CTransferItemRecord* Find(const CDownload* download) const;

    // What a document hint did to the rows.
    enum class EChange { None, Added, Updated, Removed };
    // 10511-10518 give the transfer a row while its state, read now, is active (any state with
    // history on) and take its row out otherwise: the rows follow the transfers' states whatever
    // order the hints come in, and however late. A row that stays takes the transfer's state and
    // values again (and so its place in the sorted rows). Other hints change nothing. `beforeRemove`
    // sees a row just before it goes.
    EChange OnHint(unsigned hint, CDownload* download,
                   const std::function<void(CReportRecord*)>& beforeRemove = nullptr);
    // Show History: on, every transfer the manager knows (`all`); off, fresh rows of the active ones
    // among those listed.
    void ToggleHistory(const std::vector<CDownload*>& all);

    // Commands, on the transfers of the selected rows (null entries are rows without a record).
    // Resume: the resumable ones among them.
    static std::vector<CDownload*> ResumeTargets(const std::vector<CDownload*>& selected);
    // Delete asks about the complete ones among the selection only: their number (0: no question, and
    // nothing is deleted) and the question for it.
    static int CountComplete(const std::vector<CDownload*>& selected);
    static std::string DeleteQuestion(int completeCount);
    // A click on a cell resumes the transfer when it hit the status column of a resumable transfer.
    static bool ClickResumes(int itemIndex, CDownload* download);
    // Resume is enabled for a resumable focused transfer (nothing said without one).
    static bool CanResume(CDownload* focused);

private:
    CTransferItemRecord* Add(CDownload* download);
    void Remove(CTransferItemRecord* record, const std::function<void(CReportRecord*)>& beforeRemove);

    CReportTable m_table;
    bool m_showHistory = false;
    // The row of each transfer, beside the table (a hint names its transfer; the list may hold all).
    std::unordered_map<const CDownload*, CTransferItemRecord*> m_rows;
};

// The main window's count of running transfers (the status bar's "Transfers: N", and with the
// channel loads the Stop Tasks button): the transfers whose state, read when the window handles one
// of their events, is counted (IsCountedTransferState). Each event of a transfer decides for that
// transfer alone, so an event that comes late, twice or before an earlier one (a failure handled
// before its queuing, a handler that runs the window's events while it works) leaves the count
// right once the transfer's last event is handled.
class CTransferCount {
public:
    // A transfer event (10511-10520) of the download: true when the count changed. Other codes and
    // a null download change nothing.
    bool OnTransferEvent(unsigned code, const CDownload* download);
    int Get() const { return static_cast<int>(m_counted.size()); }

private:
    std::unordered_set<const CDownload*> m_counted;
};
