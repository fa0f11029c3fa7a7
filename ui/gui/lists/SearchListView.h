// The "Search" page of the shortcut bar: every saved search with its number of results. A new search
// (typed in the search box) is added, loaded and shown; a click shows a search's items in the content
// pane; the menu refreshes and removes searches. The rows are ui/lists/SearchTagLists.h's.
#pragma once

#include "ui/gui/lists/FeedCountListView.h"

class CSearchFeed;

class CSearchListView : public CFeedCountListView<CSearchItemRecord> {
public:
    CSearchListView();

    void OnUpdate(wxView* sender, wxObject* hint) override;

    // Hint 10540: the rows of the stored searches, each with its count.
    void LoadSearches();
    // Hint 10541: a row for a copy of the search, which is loaded, selected and shown.
    void AddSearch(const CSearchFeed& search);
    // Hint 10542: the row of the search's URL counts again; a row is made for it when there is none.
    void UpdateSearch(const CSearchFeed& search);
    // Hint 10543: the first row of the search's URL goes.
    void RemoveSearch(const CSearchFeed& search);

    // The searches of the rows in the order shown, and of the selected rows.
    std::vector<CSearchFeed*> GetShownSearches() const { return GetShownFeeds(); }
    std::vector<CSearchFeed*> GetSelectedSearches() const { return GetSelectedFeeds(); }

protected:
    void ShowFeed(CQLTDoc& doc, CSearchFeed* search) override;
    void RefreshFeed(CQLTDoc& doc, CSearchFeed& search) override;
    void RemoveFeed(CQLTDoc& doc, CSearchFeed& search) override;
    int CountItems(CQLTDoc& doc, CSearchFeed& search) override;

private:
    CSearchItemRecord* AddRow(std::unique_ptr<CSearchFeed> search);
};
