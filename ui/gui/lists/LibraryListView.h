// The library list: the content pane while the library is chosen. One row per media file whose
// download is complete, grouped by media type and date, newest first, with the file's thumbnail and
// the channel item's description under its title. It changes nothing itself: playing, downloading
// and deleting go through the document, and the document's hints tell it what changed. It stores
// its layout as "Library" and the preview setting as ShowLibraryPreview. The rules are
// CLibraryList's (ui/lists/LibraryList.h).
#pragma once

#include <memory>
#include <vector>

#include "ui/gui/lists/XTPReportViewEx.h"
#include "ui/lists/LibraryList.h"

class CDownload;
class CDropFiles;
class CLibraryItem;
class wxImageList;

class CLibraryListView : public CXTPReportViewEx {
public:
    CLibraryListView();
    ~CLibraryListView() override;

    void OnUpdate(wxView* sender, wxObject* hint) override;
    // A document hint.
    void OnHint(unsigned hint, void* object);

    // Runs a command of the context menu; IsCommandEnabled / IsCommandChecked say how the menu
    // shows it.
    void DoCommand(int id);
    bool IsCommandEnabled(int id) const;
    bool IsCommandChecked(int id) const;

    const CLibraryList& GetLibraryList() const { return m_list; }
    // The items of the rows as shown, top to bottom (group headings left out), and of the selection.
    std::vector<CLibraryItem*> GetShownItems() const;
    std::vector<CLibraryItem*> GetSelectedItems() const;
    CLibraryItem* GetFocusedItem() const;
    // Focuses and selects the item's row alone (nothing when it has none).
    void SelectItem(CLibraryItem* item);
    bool IsShowingPreview() const { return m_list.IsShowingPreview(); }
    wxImageList* GetMediaTypeImages() const { return m_imageList.get(); }
    // A drag of rows ended: their files get their stored names back.
    void EndDrag();

protected:
    CReportTable& GetReportTable() override { return m_list.GetTable(); }
    std::vector<SReportColumnDef> GetColumns() const override { return CLibraryList::Columns(); }
    std::vector<SReportSort> GetDefaultSort() const override { return CLibraryList::DefaultSort(); }
    std::vector<int> GetDefaultGroups() const override { return CLibraryList::DefaultGroups(); }
    std::string GetLayoutName() const override { return LIBRARY_LAYOUT_NAME; }
    bool HasPreviewLines() const override { return true; }
    bool AnyRowShowsPreview() const override { return m_list.AnyRowShowsPreview(); }
    int GetExpanderColumn() const override { return LIBRARY_COLUMN_TITLE; }
    // A library holds tens of thousands of files.
    bool UsesFlatRows() const override { return true; }
    // "Show Group Header" shows it.
    bool HasGroupByBox() const override { return true; }
    CReportCellRenderer* CreateRenderer(const SReportColumnDef& column) override;
    void OnReportCreated() override;
    void OnReportClick(CReportRecord* record, int itemIndex) override;
    void OnReportActivate(CReportRecord* record, int itemIndex) override;
    void OnReportContextMenu(CReportRecord* record, const wxPoint& point) override;
    bool OnReportKey(wxKeyEvent& event) override;

private:
    void AddItems(const std::vector<CLibraryItem*>& items);
    void RefreshRow(CReportRecord* row);
    void RemoveItems(const std::vector<CLibraryItem*>& items);
    void Clear();
    void PlayNext(bool forward, const std::string& endedFile);
    void ClickItem(CLibraryItemRecord* row, int itemIndex, bool doubleClick);
    void TogglePreview();
    void CustomizeLayout();
    void BindDragSource();

    CLibraryList m_list;
    std::unique_ptr<wxImageList> m_imageList;
    std::unique_ptr<CDropFiles> m_drag; // the files a running drag offers
};
