// The content pane's item list: the items of the shown channel, queue, saved search or tag, each
// with its enclosures as child rows (a torrent enclosure lists its files once expanded), the
// download status of each, and the item's description as a preview line on demand. Choosing an item
// (double click, or a click on its status) hands it to the document, which plays it or starts its
// download. The rules are CFeedItemList's (ui/lists/FeedItemList.h); the layout is stored as
// "FeedItems", the preview setting as ShowFeedItemPreview.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wx/timer.h>

#include "ui/gui/lists/XTPReportViewEx.h"
#include "ui/lists/FeedItemList.h"

class CDownload;
class CFeed;
class CFeedItem;
class CLibraryItem;
class CTorrentFileFetches;

class CFeedItemListView : public CXTPReportViewEx {
public:
    CFeedItemListView();
    ~CFeedItemListView() override;

    void OnInitialUpdate() override;
    void OnUpdate(wxView* sender, wxObject* hint) override;
    // A document hint.
    void OnHint(unsigned hint, void* object);

    // Runs a command of the context menu; IsCommandEnabled / IsCommandChecked say how the menu shows it.
    void DoCommand(int id);
    bool IsCommandEnabled(int id) const;
    bool IsCommandChecked(int id) const;

    const CFeedItemList& GetItemList() const { return m_list; }
    const std::string& GetShownURL() const { return m_list.GetShownURL(); }
    // The rows as shown: top-level rows in the control's sort order, each followed by its child rows
    // while it is expanded.
    std::vector<CReportRecord*> GetShownRows() const;
    // The row of the item of the channel URL and GUID, or null.
    CFeedItemRecord* FindItemRow(const std::string& feedURL, const std::string& guid) const
    {
        return m_list.Find(feedURL, guid);
    }
    // The items of the selected item rows (enclosure and file rows skipped), in row order.
    std::vector<CFeedItem*> GetSelectedItems() const;

protected:
    CReportTable& GetReportTable() override { return m_list.GetTable(); }
    std::vector<SReportColumnDef> GetColumns() const override { return CFeedItemList::Columns(); }
    std::vector<SReportSort> GetDefaultSort() const override { return CFeedItemList::DefaultSort(); }
    std::string GetLayoutName() const override { return FEED_ITEMS_LAYOUT_NAME; }
    bool HasPreviewLines() const override { return true; }
    bool AnyRowShowsPreview() const override { return m_list.AnyRowShowsPreview(); }
    int GetExpanderColumn() const override { return FEED_ITEM_COLUMN_TITLE; }
    void OnReportCreated() override;
    void OnReportClick(CReportRecord* record, int itemIndex) override;
    void OnReportActivate(CReportRecord* record, int itemIndex) override;
    void OnReportContextMenu(CReportRecord* record, const wxPoint& point) override;
    bool OnReportKey(wxKeyEvent& event) override;
    void OnReportExpanding(CReportRecord* record) override;
    void OnReportBeginDrag(CReportRecord* record) override;

private:
    void UpdateSelectedFeed(CFeed* feed);
    void SelectItem(const CFeedItem* item);
    // Plays the item before or after the focused one; after `ended` played to its end (null: the
    // Next and Previous buttons), one that plays another file.
    void SelectNextItem(bool forward, CLibraryItem* ended);
    void OnItemsDeleted(const std::vector<CFeedItem*>& items);
    void OnDownloadChanged(CDownload* download);
    void FocusItem(const CFeedItem* item);
    void Preview();
    void DeleteSelectedItems();
    void CustomizeLayout();
    void ShowPreview(bool shown);
    // Notes the focused row's item, to focus it again when the list is refilled.
    void RememberFocus();
    // Hands the .torrent files that arrived to their downloads and lists their files in the torrent
    // rows still open (a failed fetch leaves them without children, their downloads in error).
    void OnFetchTimer(wxTimerEvent& event);

    CFeedItemList m_list;
    std::string m_focusURL, m_focusGUID;
    // The .torrent files being fetched for torrent rows being expanded, polled by the timer.
    std::unique_ptr<CTorrentFileFetches> m_fetches;
    wxTimer m_fetchTimer;
};
