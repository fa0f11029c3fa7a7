// The "Transfers" pane: one row per download with its status (a progress bar while it downloads),
// URL, size, peers and rates. It follows the transfers through the document's hints, resumes,
// cancels and deletes them through the document, stores its layout as "Transfers", and takes links
// dropped on it as downloads (the document asks the user first). The rules are CTransferList's
// (ui/lists/TransferList.h).
#pragma once

#include <vector>

#include "ui/gui/lists/XTPReportViewEx.h"
#include "ui/lists/TransferList.h"

class CDownload;

// The list's commands (its context menu).
enum : int {
    ID_TRANSFER_RESUME = 10127,
    ID_TRANSFER_RESUME_ALL = 10124,
    ID_TRANSFER_CANCEL = 10125,
    ID_TRANSFER_CANCEL_ALL = 10126,
    ID_TRANSFER_DELETE = 9000,
    ID_TRANSFER_SHOW_HISTORY = 10129,
    ID_TRANSFER_CUSTOMIZE_LAYOUT = 10141,
};

class CTransferListView : public CXTPReportViewEx {
public:
    CTransferListView();
    ~CTransferListView() override;

    void OnInitialUpdate() override;
    void OnUpdate(wxView* sender, wxObject* hint) override;
    // A document hint (the transfer events of the main window).
    void OnHint(unsigned hint, void* object);

    // Runs a command of the context menu; IsCommandEnabled / IsCommandChecked say how the menu
    // shows it.
    void DoCommand(int id);
    bool IsCommandEnabled(int id) const;
    bool IsCommandChecked(int id) const;

    const CTransferList& GetTransferList() const { return m_list; }
    bool IsShowingHistory() const { return m_list.IsShowingHistory(); }
    // The transfers of the rows in the order shown, and of the selected rows.
    std::vector<CDownload*> GetShownTransfers() const;
    std::vector<CDownload*> GetSelectedTransfers() const;
    // Selects the row of the transfer (nothing when it has none).
    void SelectTransfer(CDownload* download);
    // A URL dropped on the list: handed to the document to download.
    void OnDropURL(const std::string& url);

protected:
    CReportTable& GetReportTable() override { return m_list.GetTable(); }
    std::vector<SReportColumnDef> GetColumns() const override;
    std::vector<SReportSort> GetDefaultSort() const override { return CTransferList::DefaultSort(); }
    std::string GetLayoutName() const override { return TRANSFERS_LAYOUT_NAME; }
    // A list of rows: Download All of a big channel lists thousands of transfers, one event each.
    bool UsesFlatRows() const override { return true; }
    void OnReportCreated() override;
    void OnReportClick(CReportRecord* record, int itemIndex) override;
    void OnReportContextMenu(CReportRecord* record, const wxPoint& point) override;
    bool OnReportKey(wxKeyEvent& event) override;

private:
    void Resume(const std::vector<CDownload*>& downloads);
    void DeleteSelected();
    void CustomizeLayout();

    CTransferList m_list;
};
