// The "Tags" page of the shortcut bar: the user's tags of the online service, each with the number of
// items stored for it. It is filled from the user's tag list at start-up and kept current by the tag
// loads; a click shows a tag's items in the content pane; the menu refreshes and removes tags. The
// rows are ui/lists/SearchTagLists.h's.
#pragma once

#include "ui/gui/lists/XTPReportViewEx.h"
#include "ui/gui/tree/FeedView.h"
#include "ui/lists/SearchTagLists.h"

class CTagFeed;
class CXMLDoc;

class CTagNavigatorView : public CXTPReportViewEx, public CFeedView {
public:
    ~CTagNavigatorView() override;

    void OnUpdate(wxView* sender, wxObject* hint) override;
    CFeed* GetSelectedFeed() const override { return nullptr; }

    // Hint 10534: a row for every tag of the list (null: none).
    void ImportTagList(const CXMLDoc* list);
    // Hint 10530: a row for a copy of the tag, selected and shown.
    void AddTag(const CTagFeed& tag);
    // Hint 10531: the row of the loaded tag's URL counts again; a row is made when there is none.
    void UpdateTag(const std::string& url);
    // Hint 10533: the first row with the tag's label goes.
    void RemoveTag(const CTagFeed& tag);

    void DoCommand(int id);
    bool IsCommandEnabled(int id) const;
    // The tags of the rows in the order shown.
    std::vector<CTagFeed*> GetShownTags() const;
    std::vector<CTagFeed*> GetSelectedTags() const;
    void SelectTag(const std::string& url);

protected:
    CReportTable& GetReportTable() override { return m_table; }
    std::vector<SReportColumnDef> GetColumns() const override { return CSearchTagLists::Columns("Tags"); }
    std::vector<SReportSort> GetDefaultSort() const override { return CSearchTagLists::DefaultSort(); }
    void OnReportClick(CReportRecord* record, int itemIndex) override;
    void OnReportActivate(CReportRecord* record, int itemIndex) override;
    void OnReportContextMenu(CReportRecord* record, const wxPoint& point) override;
    bool OnReportKey(wxKeyEvent& event) override;

private:
    CTagItemRecord* MakeRow(const std::string& url);
    void Show(CTagItemRecord* row);

    CReportTable m_table;
};
