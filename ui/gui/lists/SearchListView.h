// The "Search" page of the shortcut bar: every saved search with its number of results. A new search
// (typed in the search box) is added, loaded and shown; a click shows a search's items in the content
// pane; the menu refreshes and removes searches. The rows are ui/lists/SearchTagLists.h's.
#pragma once

#include "ui/gui/lists/XTPReportViewEx.h"
#include "ui/gui/tree/FeedView.h"
#include "ui/lists/SearchTagLists.h"

class CSearchFeed;

class CSearchListView : public CXTPReportViewEx, public CFeedView {
public:
    ~CSearchListView() override;

    void OnUpdate(wxView* sender, wxObject* hint) override;
    // The list never shows a channel of its own.
    CFeed* GetSelectedFeed() const override { return nullptr; }

    // Hint 10540: the rows of the stored searches, each with its count.
    void LoadSearches();
    // Hint 10541: a row for a copy of the search, which is loaded, selected and shown.
    void AddSearch(const CSearchFeed& search);
    // Hint 10542: the row of the search's URL counts again; a row is made for it when there is none.
    void UpdateSearch(const CSearchFeed& search);
    // Hint 10543: the first row of the search's URL goes.
    void RemoveSearch(const CSearchFeed& search);

    void DoCommand(int id);
    bool IsCommandEnabled(int id) const;
    // The searches of the rows in the order shown.
    std::vector<CSearchFeed*> GetShownSearches() const;
    std::vector<CSearchFeed*> GetSelectedSearches() const;
    // Selects the row of the search's URL alone.
    void SelectSearch(const std::string& url);

protected:
    CReportTable& GetReportTable() override { return m_table; }
    std::vector<SReportColumnDef> GetColumns() const override { return CSearchTagLists::Columns("Search"); }
    std::vector<SReportSort> GetDefaultSort() const override { return CSearchTagLists::DefaultSort(); }
    void OnReportClick(CReportRecord* record, int itemIndex) override;
    void OnReportActivate(CReportRecord* record, int itemIndex) override;
    void OnReportContextMenu(CReportRecord* record, const wxPoint& point) override;
    bool OnReportKey(wxKeyEvent& event) override;

private:
    CSearchItemRecord* AddRow(std::unique_ptr<CSearchFeed> search);
    void Show(CSearchItemRecord* row);

    CReportTable m_table;
};
