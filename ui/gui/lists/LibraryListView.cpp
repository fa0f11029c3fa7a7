/*
 * Lists the media library's items, with a thumbnail and description under each title, and plays,
 * downloads, drags or deletes them. Document hints reach OnHint, which changes m_list and then
 * either redraws single rows or lays out the whole control with Repopulate. Commands, keys and
 * clicks end in calls to the document, and added or removed items come back as hints instead of
 * being changed on the spot. Two cell renderers draw the media icon and the preview. Rows may be
 * group headings without an item, so code that needs an item goes through RowOf and skips the
 * rest.
 */
#include "ui/gui/lists/LibraryListView.h"
#include "ui/gui/dialogs/TagListDialog.h"
#include "ui/lists/TagItemSources.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/imaglist.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/utils.h>
#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include "core/MainWindowMessages.h"
#include "core/MessageBox.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/ResourceStrings.h"
#include "core/gui/QLTDoc.h"
#include "transfers/Download.h"
#include "transfers/LibraryItem.h"
#include "transfers/MediaFileInfo.h"
#include "ui/gui/controls/CommandMenu.h"
#include "ui/gui/controls/ProgramIcons.h"
#include "ui/gui/controls/DropFiles.h"
#include "ui/gui/dialogs/PublishDialogs.h"
#include "ui/gui/dialogs/SmallDialogs.h"
#include "ui/gui/frame/MainFrame.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/gui/lists/ReportRenderers.h"

namespace {

// Also the least height of a title line in the preview renderer, and the extra width it asks for.
constexpr int kIconSize = 16;
// The preview's margins (left, top, right, bottom) around the thumbnail and the text.
constexpr int kPreviewMargin = 2;
// The width a description asks for beside the thumbnail.
constexpr int kDescriptionWidth = 2000;

// Null for a null record and for rows that hold no library item, such as headings.
CLibraryItemRecord* RowOf(CReportRecord* record) { return dynamic_cast<CLibraryItemRecord*>(record); }

// The icon of the row's media kind from the list's image list.
class CMediaTypeRenderer : public CReportCellRenderer {
public:
    // The view is not owned. Its image list is asked for at each drawing and not kept, since
    // OnReportCreated makes it apart from the renderers.
    explicit CMediaTypeRenderer(const CLibraryListView* view) : m_view(view) {}

protected:
    void DrawCell(wxRect rect, wxDC& dc, int state) override
    {
        wxImageList* images = m_view->GetMediaTypeImages();
        // The icon is centred in at most the top 32 pixels, so that it stays near the title in a
        // row made tall by its preview: in a row 80 high it starts at (32 - 16) / 2 = 8, in one 20
        // high at 2. Without a valid icon, or in a row lower than 16, the cell is drawn the
        // ordinary way.
        if (m_cell.icon >= 0 && images && m_cell.icon < images->GetImageCount() && rect.height >= kIconSize)
            images->Draw(m_cell.icon, dc, rect.x + std::max(0, (rect.width - kIconSize) / 2),
                         rect.y + (std::min(rect.height, 2 * kIconSize) - kIconSize) / 2, wxIMAGELIST_DRAW_TRANSPARENT);
        else
            CReportCellRenderer::DrawCell(rect, dc, state);
    }

private:
    const CLibraryListView* m_view;
};

// The title with the preview under it: the thumbnail at its own size, and beside it the description
// in grey, wrapped, at most a few lines.
class CLibraryPreviewRenderer : public CReportCellRenderer {
protected:
    // The title line and the preview stand one above the other, so their heights add up while the
    // wider of the two sets the width. With a caption 120 wide, a thumbnail 64 wide and no
    // description, the preview needs 64 + 4 + 4 = 72 and the cell asks for 120 + 16 = 136. A
    // description raises that to 72 + 2000 + 16 = 2088.
    wxSize ContentSize() const override
    {
        const int line = LineHeight();
        wxSize size(CaptionWidth(m_cell.caption), std::max(line, kIconSize) + PreviewHeight(line));
        // The control gives the cell no more room than this: a description takes what the column
        // has (it is wrapped there), without measuring it for every row.
        int preview = m_cell.thumbnail ? m_cell.thumbnail->GetWidth() + 4 + 2 * kPreviewMargin : 0;
        if (HasPreviewText(m_cell))
            preview += kDescriptionWidth;
        size.x = std::max(size.x, preview) + kIconSize;
        return size;
    }

    // Passes on a text height of zero without a description and a thumbnail height of zero without
    // an image, so LibraryPreviewHeight decides for the four combinations. The text is given room
    // for its full number of lines, however short it is.
    int PreviewHeight(int line) const
    {
        const int textHeight = !HasPreviewText(m_cell) ? 0 : LIBRARY_PREVIEW_LINES * line + 2 * kPreviewMargin;
        const int thumbnail = m_cell.thumbnail ? m_cell.thumbnail->GetHeight() : 0;
        return LibraryPreviewHeight(textHeight, line, thumbnail);
    }

    void DrawCell(wxRect rect, wxDC& dc, int state) override
    {
        const int line = dc.GetTextExtent("Ag").y;
        wxRect top = rect;
        // Uses the same height as the title part in ContentSize. If the two differed, the preview
        // would no longer fit the height that was asked for.
        top.height = std::min(rect.height, std::max(line, kIconSize));
        RenderText(wxString::FromUTF8(m_cell.caption), 0, top, &dc, state); // bold through the row's attributes
        // With a row of height 100 at y = 0 and a line of 18, the title ends at 17, the preview
        // starts at 17 + 1 + 2 = 20 and is 99 - 17 - 4 = 78 high. It ends at 97, two pixels above
        // the row's bottom.
        wxRect preview(rect.x + kPreviewMargin, top.GetBottom() + 1 + kPreviewMargin, rect.width - 2 * kPreviewMargin,
                       rect.GetBottom() - top.GetBottom() - 2 * kPreviewMargin);
        // This is how a row without a preview ends: at height 18 the same sum gives 17 - 17 - 4 =
        // -4.
        if (preview.height <= 0 || preview.width <= 0)
            return;
        // Keeps a thumbnail or text line that is larger than the cell from being painted over its
        // neighbours.
        wxDCClipper clip(dc, preview);
        if (m_cell.thumbnail && !m_cell.thumbnail->IsEmpty()) {
            // A stored image that can no longer be read leaves its room blank.
            if (const wxBitmap bitmap = ThumbnailBitmap(m_cell.thumbnail); bitmap.IsOk())
                dc.DrawBitmap(bitmap, preview.x + 1, preview.y + 1, false);
            // The text moves right by the thumbnail's width and a gap of 4, and loses as much
            // width, so its right edge stays in place: beside a thumbnail 64 wide it starts 68
            // further on.
            const int shift = m_cell.thumbnail->GetWidth() + 4;
            preview.x += shift;
            preview.width -= shift;
        }
        if (!HasPreviewText(m_cell) || preview.width <= 0)
            return;
        // On a selected row the grey could be hard to read against the highlight, so the current
        // text colour is kept there.
        wxDCTextColourChanger grey(dc, (state & wxDATAVIEW_CELL_SELECTED) ? dc.GetTextForeground()
                                                                          : wxColour(128, 128, 128));
        // The description is never bold, whatever the row is.
        wxDCFontChanger normal(dc, dc.GetFont().GetBaseFont());
        // Word wrap into the lines there is room for; the last one ends with an ellipsis when cut.
        const int lines = std::max(1, preview.height / std::max(line, 1));
        // Line breaks become spaces, so that the wrapping below alone decides where a line ends.
        wxString rest = wxString::FromUTF8(PreviewTextOf(m_cell));
        rest.Replace("\n", " ");
        int y = preview.y;
        // Stops at the last line there is room for, or sooner when the text runs out. A preview 78
        // high with lines of 18 has room for 4.
        for (int i = 0; i < lines && !rest.empty(); ++i, y += line) {
            size_t fit = rest.size();
            while (fit > 0 && dc.GetTextExtent(rest.Left(fit)).x > preview.width) {
                // Shortens the line to the last space before the current end, or by one character
                // when there is no space left to break at. If "red green blue" is too wide, the
                // space at position 9 is tried next, which leaves "red green" for this line and
                // "blue" for the following one.
                size_t space = rest.Left(fit - 1).find_last_of(' ');
                fit = space == wxString::npos || space == 0 ? fit - 1 : space;
            }
            // Takes at least one character, even in a column narrower than that character. With
            // none, the text would not advance and each line would be drawn empty.
            if (fit == 0)
                fit = 1;
            wxString text = rest.Left(fit);
            rest = rest.Mid(fit).Trim(false);
            // The last line gets the whole remainder back before it is cut, so the ellipsis comes
            // where the column ends and not at the word break found above.
            if (i == lines - 1 && !rest.empty())
                text = wxControl::Ellipsize(text + " " + rest, dc, wxELLIPSIZE_END, preview.width);
            dc.DrawText(text, preview.x, y);
        }
    }
};

} // namespace

// The preview is on unless the stored setting says otherwise. It is read this early so that it
// holds when the rows are first measured.
CLibraryListView::CLibraryListView()
{
    if (CQLTApp* app = GetQLTApp())
        m_list.SetShowPreview(app->GetSettings().GetInt("ShowLibraryPreview", 1) != 0);
}

CLibraryListView::~CLibraryListView()
{
#ifdef __WXGTK__
    // The drag-end handler was connected with this view as its data. Left connected, it would call
    // EndDrag on a destroyed view if the signal came later.
    if (GetReportCtrl())
        g_signal_handlers_disconnect_by_data(GetReportCtrl()->GtkGetTreeView(), this);
#endif
    EndDrag();
    if (CQLTApp* app = GetQLTApp())
        app->GetSettings().SetInt("ShowLibraryPreview", m_list.IsShowingPreview() ? 1 : 0);
    // The report closes while m_list still exists: members are destroyed before the base class
    // destructor runs.
    CloseReport();
}

// The media type and title columns get renderers of their own, the others the base class's. Each
// call makes a new one, and this view keeps no pointer to it.
CReportCellRenderer* CLibraryListView::CreateRenderer(const SReportColumnDef& column)
{
    if (column.itemIndex == LIBRARY_COLUMN_MEDIA_TYPE)
        return new CMediaTypeRenderer(this);
    if (column.itemIndex == LIBRARY_COLUMN_TITLE)
        return new CLibraryPreviewRenderer;
    return CXTPReportViewEx::CreateRenderer(column);
}

void CLibraryListView::OnReportCreated()
{
    // The order of the numbers matters: a cell's icon value is the position in this list, so 0
    // picks the first image and 2 the last.
    m_imageList.reset(MakeProgramImageList({174, 171, 172}, kIconSize));
    GetModel()->SetHeadingColours(ReportColour(LIBRARY_HEADING_TEXT_RGB), ReportColour(LIBRARY_HEADING_LINE_RGB));
    // A stored layout that shows no column shows the title.
    bool anyShown = false;
    for (unsigned i = 0; i < GetReportCtrl()->GetColumnCount(); ++i)
        anyShown = anyShown || !GetReportCtrl()->GetColumn(i)->IsHidden();
    // Sought by item index, since a stored layout may have the title at any position.
    if (!anyShown)
        for (unsigned i = 0; i < GetReportCtrl()->GetColumnCount(); ++i)
            if (ItemIndexOf(GetReportCtrl()->GetColumn(i)) == LIBRARY_COLUMN_TITLE)
                GetReportCtrl()->GetColumn(i)->SetHidden(false);
    BindDragSource();
}

void CLibraryListView::BindDragSource()
{
    // The control's own drag gesture (the pointer moved beyond the system's threshold with the button
    // held on a row) carries the row's file, offered under its readable name until the drag ends.
    GetReportCtrl()->EnableDragSource(wxDF_FILENAME);
    GetReportCtrl()->Bind(wxEVT_DATAVIEW_ITEM_BEGIN_DRAG, [this](wxDataViewEvent& event) {
        CLibraryItemRecord* row = RowOf(GetModel()->RecordOf(event.GetItem()));
        // Kept in a member because the drag goes on after this handler returns and needs the
        // offered file until its end. A new drag replaces whatever an earlier one left.
        m_drag = std::make_unique<CDropFiles>();
        if (row)
            m_drag->AddItem(row->GetItem());
        wxDataObject* data = m_drag->BeginOffer();
        // With nothing to offer, as when the drag starts on a heading, the drag is refused before
        // it begins.
        if (!data) {
            m_drag.reset();
            event.Veto();
            return;
        }
        event.SetDataObject(data);
        // Copying is the only action allowed, so a drop target is not offered a move that would
        // take the file out of the library.
        event.SetDragFlags(wxDrag_CopyOnly);
    });
#ifdef __WXGTK__
    // GTK reports the end of a drag with this signal, whether or not it was dropped. The lambda
    // captures nothing, so that it can become a plain C function pointer, and the view travels as
    // the signal's data.
    g_signal_connect(GetReportCtrl()->GtkGetTreeView(), "drag-end",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer view) {
                         static_cast<CLibraryListView*>(view)->EndDrag();
                     }),
                     this);
#endif
}

// May be called with no drag going on; it then does nothing.
void CLibraryListView::EndDrag() { m_drag.reset(); }

void CLibraryListView::OnUpdate(wxView*, wxObject* hint)
{
    if (auto* info = dynamic_cast<CDocumentHint*>(hint))
        OnHint(info->GetHint(), info->GetObject());
}

// Ignores hints while there is no control, so the methods called from here can use GetReportCtrl
// without testing it. As in the other list, the hint decides which type `object` must have,
// because the casts are static.
void CLibraryListView::OnHint(unsigned hint, void* object)
{
    if (!GetReportCtrl())
        return;
    switch (hint) {
    case HINT_MEDIA_INFO:
        if (CLibraryItemRecord* row = m_list.Find(static_cast<CLibraryItem*>(object)))
            RefreshRow(row);
        break;
    case HINT_LIBRARY_ROWS_SAVED: {
        auto* items = static_cast<std::vector<CLibraryItem*>*>(object);
        if (!items)
            break;
        // Set by OnRowsSaved to tell two outcomes apart. If true, the returned rows were already
        // listed and a redraw is enough; if false and there are rows, the list itself has changed
        // and the control is laid out again.
        bool refreshed = false;
        std::vector<CLibraryItemRecord*> rows = m_list.OnRowsSaved(*items, refreshed);
        if (refreshed) {
            for (CLibraryItemRecord* row : rows)
                RefreshRecord(row);
        } else if (!rows.empty()) {
            m_list.SetNow(CTime::GetCurrentTime());
            Repopulate();
        }
        break;
    }
    case NOTIFY_LIBRARY_ITEMS_ADDED:
        if (auto* items = static_cast<std::vector<CLibraryItem*>*>(object))
            AddItems(*items);
        break;
    case HINT_LIBRARY_EMPTIED:
    case HINT_LIBRARY_RECYCLED:
        Clear();
        break;
    case HINT_LIBRARY_ITEMS_REMOVED:
        if (auto* items = static_cast<std::vector<CLibraryItem*>*>(object))
            RemoveItems(*items);
        break;
    case HINT_PLAY_LIBRARY_ITEM:
        SelectItem(static_cast<CLibraryItem*>(object));
        break;
    case HINT_PLAY_NEXT_ITEM:
    case HINT_PLAY_PREVIOUS_ITEM:
        // Only media state 1 concerns this list; the feed item list takes the same hints in state
        // 2.
        if (CQLTDoc* doc = GetQLTDoc(); doc && doc->GetMediaState() == 1) {
            // After an item played to its end (the hint names what ended), another file comes next.
            CLibraryItem* ended = object ? doc->GetPlayingItem() : nullptr;
            // The name of the ended file is passed on so that it is not played again from another
            // row. For the Next and Previous buttons there is no ended item, and so no file to
            // pass over.
            PlayNext(hint == HINT_PLAY_NEXT_ITEM, ended ? ended->GetFileName() : std::string());
        }
        break;
    case NOTIFY_DOWNLOAD_STARTED:
    case NOTIFY_DOWNLOAD_QUEUED:
    case NOTIFY_DOWNLOAD_SCHEDULED:
    case NOTIFY_DOWNLOAD_CHANGED:
    case NOTIFY_DOWNLOAD_COMPLETE:
    case NOTIFY_DOWNLOAD_CANCELLED:
    case NOTIFY_DOWNLOAD_ERROR:
    case NOTIFY_DOWNLOAD_UPDATED:
        // One row at most is looked up for a download, unlike the feed item list, where several
        // rows may share one.
        if (CLibraryItemRecord* row = m_list.FindByDownload(static_cast<CDownload*>(object)))
            RefreshRow(row);
        break;
    default:
        break;
    }
}

void CLibraryListView::AddItems(const std::vector<CLibraryItem*>& items)
{
    m_list.SetNow(CTime::GetCurrentTime());
    // The control is laid out only if AddComplete took in at least one of the items, so a hint
    // that adds no row costs no layout.
    if (!m_list.AddComplete(items).empty()) {
        wxBusyCursor wait;
        Repopulate(); // laid out once, whatever the number of rows
    }
}

// A library row first brings its own contents up to date and is then redrawn. Redrawing alone
// would show what the row held before.
void CLibraryListView::RefreshRow(CReportRecord* row)
{
    if (auto* library = RowOf(row))
        library->Refresh();
    RefreshRecord(row);
}

// Removes the rows of the items, lays the control out once and moves the focus to the item that
// m_list picks.
void CLibraryListView::RemoveItems(const std::vector<CLibraryItem*>& items)
{
    if (items.empty())
        return;
    GetReportCtrl()->Freeze();
    // The rows are passed in display order as they are before the removal, from which the next
    // focus is chosen. The callback tells the model of each row while that row still exists.
    CLibraryItem* focus =
        m_list.Remove(items, GetRowsInOrder(), [this](CReportRecord* record) { GetModel()->RecordRemoving(record); });
    Repopulate();
    GetReportCtrl()->Thaw();
    // Comes after Repopulate, so that the focus goes to a row as it now stands. There is no item
    // to focus when Remove returns null.
    if (focus)
        SelectItem(focus);
}

// Here the rows go all at once and the model is not told of each. The control stays frozen until
// Repopulate has brought it in line with the empty table.
void CLibraryListView::Clear()
{
    GetReportCtrl()->Freeze();
    m_list.RemoveAll();
    Repopulate();
    GetReportCtrl()->Thaw();
}

std::vector<CLibraryItem*> CLibraryListView::GetShownItems() const
{
    std::vector<CLibraryItem*> items;
    for (CReportRecord* record : GetRowsInOrder())
        if (CLibraryItemRecord* row = RowOf(record))
            items.push_back(row->GetItem());
    return items;
}

// Selected headings are skipped, so the result may be empty although something is selected.
std::vector<CLibraryItem*> CLibraryListView::GetSelectedItems() const
{
    std::vector<CLibraryItem*> items;
    for (CReportRecord* record : GetSelectedRecords())
        if (CLibraryItemRecord* row = RowOf(record))
            items.push_back(row->GetItem());
    return items;
}

CLibraryItem* CLibraryListView::GetFocusedItem() const
{
    CLibraryItemRecord* row = RowOf(GetFocusedRecord());
    return row ? row->GetItem() : nullptr;
}

void CLibraryListView::SelectItem(CLibraryItem* item)
{
    if (CLibraryItemRecord* row = m_list.Find(item))
        FocusRecord(row);
}

// Chooses from the rows in display order, starting at the focused one, and does nothing if there
// is no fitting row. The focus moves before playing starts, so the next call goes on from the new
// item.
void CLibraryListView::PlayNext(bool forward, const std::string& endedFile)
{
    CLibraryItemRecord* chosen = CLibraryList::ChooseNext(GetRowsInOrder(), GetFocusedRecord(), forward, endedFile);
    if (!chosen)
        return;
    FocusRecord(chosen);
    if (CQLTDoc* doc = GetQLTDoc())
        doc->PlayLibraryItem(chosen->GetItem());
}

// Serves single and double clicks alike; CLibraryList::ClickAction decides by item, column and
// kind of click. A heading gives a null row and is ignored.
void CLibraryListView::ClickItem(CLibraryItemRecord* row, int itemIndex, bool doubleClick)
{
    CQLTDoc* doc = GetQLTDoc();
    if (!row || !doc)
        return;
    CLibraryItem* item = row->GetItem();
    switch (CLibraryList::ClickAction(item, itemIndex, doubleClick)) {
    case CLibraryList::EClick::Nothing:
        return;
    case CLibraryList::EClick::Play:
        doc->PlayLibraryItem(item);
        break;
    case CLibraryList::EClick::Download:
        doc->StartLibraryItemDownload(item);
        break;
    }
    // The row may have gone while the document worked.
    if (m_list.Find(item) == row) {
        // A click that leads to no action has returned before this point, so simply selecting a
        // row does not mark its item as viewed.
        item->AddFlags(LIF_VIEWED);
        RefreshRecord(row);
    }
}

void CLibraryListView::OnReportClick(CReportRecord* record, int itemIndex) { ClickItem(RowOf(record), itemIndex, false); }

void CLibraryListView::OnReportActivate(CReportRecord* record, int itemIndex)
{
    ClickItem(RowOf(record), itemIndex, true);
}

// With neither focus nor selection the keys are left to the control. Otherwise Delete counts as
// dealt with even if the command turns out to be disabled.
bool CLibraryListView::OnReportKey(wxKeyEvent& event)
{
    if (!GetFocusedRecord() && GetSelectedRecords().empty())
        return false;
    if (event.GetKeyCode() == WXK_DELETE && !event.HasAnyModifiers()) {
        DoCommand(ID_LIBRARY_DELETE);
        return true;
    }
    if (event.GetKeyCode() == 'A' && event.GetModifiers() == wxMOD_CONTROL) {
        SelectAll();
        return true;
    }
    return false;
}

// Collects the state and leaves the rules to CLibraryList. Without an application object the list
// counts as offline and as having no blog address.
bool CLibraryListView::IsCommandEnabled(int id) const
{
    CLibraryList::SCommandState state;
    state.focused = GetFocusedItem() != nullptr;
    state.selected = GetSelectedItems().size();
    state.records = m_list.GetTable().GetCount();
    CQLTApp* app = GetQLTApp();
    state.online = app && app->IsOnline();
    state.blogURL = app && !app->GetSettings().GetString("BlogURL", "").empty();
    return CLibraryList::IsCommandEnabled(id, state);
}

bool CLibraryListView::IsCommandChecked(int id) const
{
    if (id == ID_LIBRARY_SHOW_DESCRIPTIONS)
        return m_list.IsShowingPreview();
    if (id == ID_LIBRARY_SHOW_GROUP_HEADER)
        return IsGroupByBoxShown();
    return false;
}

void CLibraryListView::DoCommand(int id)
{
    CQLTDoc* doc = GetQLTDoc();
    // Commands also come from the Delete key, which does not ask first whether they are enabled,
    // so the test is made here for all callers.
    if (!doc || !GetReportCtrl() || !IsCommandEnabled(id))
        return;
    switch (id) {
    case ID_LIBRARY_PREVIEW:
        if (CLibraryItem* item = GetFocusedItem())
            doc->PlayLibraryItem(item);
        break;
    case ID_LIBRARY_SHOW_ITEM:
        if (CLibraryItem* item = GetFocusedItem())
            doc->ShowLibraryItem(item);
        break;
    case ID_LIBRARY_BLOG_THIS:
        if (CLibraryItem* item = GetFocusedItem())
            ShowBlogThisDialog(item->GetItemTitle(), item->GetItemLink());
        break;
    case ID_LIBRARY_DELETE:
        // The rows stay until HINT_LIBRARY_ITEMS_REMOVED arrives and RemoveItems takes them out.
        doc->DeleteLibraryItems(GetSelectedItems());
        break;
    case ID_LIBRARY_SYNCHRONIZE:
        doc->ShowDeviceSyncDialog(GetSelectedItems(), GetViewWindow());
        break;
    case ID_LIBRARY_TAG_THIS: {
        CTagItemList items;
        for (CLibraryItem* item : GetSelectedItems())
            AppendTagItem(items, *item);
        CTagListDialog::TagItems(GetReportCtrl(), items);
        break;
    }
    case ID_LIBRARY_DELETE_ALL:
        // The only command here that asks first within this method, as it concerns the whole
        // library and not a selection.
        if (ShowMessageBox(LoadResourceString(IDS_RECYCLE_ALL_MEDIA), MB_YESNO | MB_ICONQUESTION) == IDYES)
            doc->RecycleAllLibraryItems();
        break;
    case ID_LIBRARY_DOWNLOAD:
        for (CLibraryItem* item : CLibraryList::DownloadTargets(GetSelectedItems()))
            doc->StartDownload(item->GetDownload());
        break;
    case ID_LIBRARY_DOWNLOAD_ALL:
        // Goes through the items in display order, so downloads are started from the top of the
        // list down.
        for (CLibraryItem* item : CLibraryList::DownloadTargets(GetShownItems()))
            doc->StartDownload(item->GetDownload());
        break;
    case ID_LIBRARY_CLEAR_CANCELLED:
        // Looks through all of the list's items, whatever is selected.
        doc->DeleteLibraryItems(CLibraryList::CancelledItems(m_list.GetItems()));
        break;
    case ID_LIBRARY_SHOW_DESCRIPTIONS:
        TogglePreview();
        break;
    case ID_LIBRARY_SHOW_GROUP_HEADER:
        ToggleGroupByBox();
        break;
    case ID_LIBRARY_EXPAND_ALL:
        ExpandAllGroups(true);
        break;
    case ID_LIBRARY_COLLAPSE_ALL:
        ExpandAllGroups(false);
        break;
    case ID_LIBRARY_CUSTOMIZE_LAYOUT:
        CustomizeLayout();
        break;
    case ID_LIBRARY_SAVE_AS: {
        // The selected files copied to a chosen folder under readable names; the dialog copies.
        CCopyFilesDialog dialog(GetSelectedItems(), GetReportCtrl());
        dialog.ShowModal();
        break;
    }
    default:
        break;
    }
}

// The new value is stored only when the view is destroyed, where the destructor writes it to the
// settings.
void CLibraryListView::TogglePreview()
{
    m_list.SetShowPreview(!m_list.IsShowingPreview());
    // The rows are measured again.
    Repopulate();
}

void CLibraryListView::CustomizeLayout()
{
    CMainFrame* frame = CMainFrame::Get();
    wxFrame* bar = frame ? frame->GetColumnChooser(CMainFrame::CHOOSER_LIBRARY) : nullptr;
    // An open chooser is left as it is and not bound a second time.
    if (!bar || bar->IsShown())
        return;
    BindColumnChooser(dynamic_cast<wxListBox*>(bar->FindWindow(CMainFrame::COLUMN_CHOOSER_LIST_ID)));
    bar->Show();
}

void CLibraryListView::OnReportContextMenu(CReportRecord*, const wxPoint& point)
{
    CCommandMenu menu;
    // Each entry is enabled as things stand when the menu is built; DoCommand tests the chosen one
    // again.
    auto add = [&](int id, const char* text) { menu.Add(id, text, IsCommandEnabled(id)); };
    auto check = [&](int id, const char* text) { menu.AddCheck(id, text, IsCommandChecked(id)); };
    add(ID_LIBRARY_PREVIEW, "Preview");
    menu.AddSeparator();
    add(ID_LIBRARY_TAG_THIS, "Tag This!");
    menu.AddSeparator();
    add(ID_LIBRARY_DOWNLOAD, "Download");
    add(ID_LIBRARY_DOWNLOAD_ALL, "Download All");
    menu.AddSeparator();
    wxMenu* filters = menu.AddSubMenu("Filters");
    // The filters have no handler in this list.
    for (auto [id, text] : {std::pair{32902, "Show Text Items"}, {32901, "Show Audio Items"}, {32903, "Show Video Items"}})
        menu.Add(id, text, false, filters);
    menu.AddSeparator();
    add(ID_LIBRARY_DELETE, "Delete");
    add(ID_LIBRARY_DELETE_ALL, "Delete All");
    menu.AddSeparator();
    add(ID_LIBRARY_CLEAR_CANCELLED, "Clear Cancelled");
    menu.AddSeparator();
    check(ID_LIBRARY_SHOW_DESCRIPTIONS, "Show Descriptions");
    check(ID_LIBRARY_SHOW_GROUP_HEADER, "Show Group Header");
    add(ID_LIBRARY_EXPAND_ALL, "Expand All Groups");
    add(ID_LIBRARY_COLLAPSE_ALL, "Collapse All Groups");
    add(ID_LIBRARY_CUSTOMIZE_LAYOUT, "Customize Layout...");
    menu.AddSeparator();
    add(ID_LIBRARY_SAVE_AS, "Save As...");
    add(ID_LIBRARY_SYNCHRONIZE, "Synchronize...");
    // A result of zero, when the menu is dismissed, runs nothing.
    if (const int chosen = menu.Popup(GetReportCtrl(), point))
        DoCommand(chosen);
}
