// The base of the shortcut bar's lists of saved searches and of tags: a row per channel with its
// number of items (ui/lists/SearchTagLists.h's rows). A click or Enter shows the row's channel in the
// content pane; the menu and the Delete key refresh or remove the selected rows' channels, and
// ID_TAG_REFRESH_ALL refreshes every row's. A derived list keeps its own hints, names its commands
// and menu, and says how a channel is shown, refreshed and removed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ui/gui/lists/XTPReportViewEx.h"
#include "ui/gui/tree/FeedView.h"
#include "ui/lists/SearchTagLists.h"

class CQLTDoc;

template <class Row>
class CFeedCountListView : public CXTPReportViewEx, public CFeedView {
public:
    using Feed = typename Row::FeedType;

    ~CFeedCountListView() override;

    // The list never shows a channel of its own.
    CFeed* GetSelectedFeed() const override { return nullptr; }

    void DoCommand(int id);
    bool IsCommandEnabled(int id) const;
    // The channels of the rows in the order shown, and of the selected rows.
    std::vector<Feed*> GetShownFeeds() const;
    std::vector<Feed*> GetSelectedFeeds() const;

protected:
    struct SCommands {
        int refresh; // the selected rows
        int remove;  // the selected rows; the Delete key too
        std::vector<std::pair<int, const char*>> menu; // the context menu's commands and texts, in order
    };
    // `nameTitle` heads the name column; `showContext` names the showing of a channel in error reports.
    CFeedCountListView(std::string nameTitle, std::string showContext, SCommands commands);

    // The document's operations on one channel (the commands act on copies of the rows' channels).
    virtual void ShowFeed(CQLTDoc& doc, Feed* feed) = 0;
    virtual void RefreshFeed(CQLTDoc& doc, Feed& feed) = 0;
    virtual void RemoveFeed(CQLTDoc& doc, Feed& feed) = 0;
    // The number of items the channel lists, as the document counts them.
    virtual int CountItems(CQLTDoc& doc, Feed& feed) = 0;

    // Every row's count read again (HINT_ITEMS_CLEANED_UP: items were removed).
    void Recount();

    // The first row whose channel has the URL; null when none.
    Row* FindRow(const std::string& url) const { return CSearchTagLists::FindByURL<Row>(m_table, url); }
    // Shows the row's channel (none without a URL).
    void Show(Row* row);

    CReportTable& GetReportTable() override { return m_table; }
    std::vector<SReportColumnDef> GetColumns() const override { return CSearchTagLists::Columns(m_nameTitle); }
    std::vector<SReportSort> GetDefaultSort() const override { return CSearchTagLists::DefaultSort(); }
    void OnReportClick(CReportRecord* record, int) override { Show(dynamic_cast<Row*>(record)); }
    void OnReportActivate(CReportRecord* record, int) override { Show(dynamic_cast<Row*>(record)); }
    void OnReportContextMenu(CReportRecord* record, const wxPoint& point) override;
    bool OnReportKey(wxKeyEvent& event) override;

    CReportTable m_table;

private:
    std::vector<Feed*> FeedsOf(const std::vector<CReportRecord*>& records) const;

    std::string m_nameTitle;
    std::string m_showContext;
    SCommands m_commands;
};

extern template class CFeedCountListView<CSearchItemRecord>;
extern template class CFeedCountListView<CTagItemRecord>;
