/*
 * Connects the transfer rules in m_list to the report control and the document. Downloads enter
 * through OnInitialUpdate, then single events arrive through OnUpdate and OnHint, where m_list
 * decides whether a row is added, updated or removed and the model is told of just that change.
 * User actions go the other way: clicks, keys, menu commands and dropped links end in calls to the
 * document. The rows refer to downloads by pointer, and DownloadOf is the way back from a row to
 * its download.
 */
#include "ui/gui/lists/TransferListView.h"

#include <wx/dnd.h>
#include <wx/listbox.h>

#include "core/MainWindowMessages.h"
#include "core/MessageBox.h"
#include "core/gui/QLTDoc.h"
#include "transfers/Download.h"
#include "ui/gui/controls/CommandMenu.h"
#include "ui/gui/frame/MainFrame.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/gui/lists/ReportRenderers.h"
#include "ui/lists/ReportCells.h"

namespace {

// Links dropped from a browser: "text/x-moz-url" (UTF-16: the URL, a line break, the title) or
// "text/uri-list" (one URL a line). Only web addresses are taken: files from a file manager arrive
// as file:// URIs and are refused.
class CUrlDropTarget : public wxDropTarget {
public:
    // The drop target owns the composite, which owns the two data objects; m_moz and m_uris only
    // point into it and must not be deleted here.
    explicit CUrlDropTarget(CTransferListView* view) : m_view(view)
    {
        auto* composite = new wxDataObjectComposite;
        m_moz = new wxCustomDataObject(wxDataFormat("text/x-moz-url"));
        m_uris = new wxCustomDataObject(wxDataFormat("text/uri-list"));
        // Marked as preferred, so a source that offers both formats delivers this one.
        composite->Add(m_moz, true);
        composite->Add(m_uris);
        SetDataObject(composite);
    }

    wxDragResult OnDragOver(wxCoord, wxCoord, wxDragResult) override { return wxDragLink; }
    wxDragResult OnData(wxCoord, wxCoord, wxDragResult def) override
    {
        // GetData copies the dropped data into the composite; ReadURL has nothing to read until it
        // has succeeded.
        if (!GetData())
            return wxDragNone;
        const std::string url = ReadURL();
        if (url.empty())
            return wxDragNone;
        m_view->OnDropURL(url);
        return wxDragLink;
    }

private:
    // Gives the first web address of the drop, or an empty string, which OnData turns into a
    // refused drop.
    std::string ReadURL() const
    {
        auto* composite = static_cast<wxDataObjectComposite*>(GetDataObject());
        std::string text;
        // Only the object of the received format has been filled, so the format decides which one
        // is read.
        if (composite->GetReceivedFormat() == m_moz->GetFormat()) {
            // The size is in bytes. BeforeFirst gives the whole text when there is no line break,
            // so a URL without a title works as well.
            wxString decoded(static_cast<const char*>(m_moz->GetData()), wxMBConvUTF16(), m_moz->GetSize());
            text = std::string(decoded.BeforeFirst('\n').utf8_str());
        } else {
            std::string list(static_cast<const char*>(m_uris->GetData()), m_uris->GetSize());
            size_t start = 0;
            // Finds the first line that is neither empty nor a '#' comment. For "#c\r\nu" the
            // first break is at 3, "#c" is skipped, start becomes 4 and "u" is taken.
            while (start < list.size()) {
                size_t end = list.find('\n', start);
                std::string line = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (!line.empty() && line[0] != '#') {
                    text = line;
                    break;
                }
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
        }
        // The received size can include a terminating null, which would otherwise stay at the end
        // of the URL.
        while (!text.empty() && (text.back() == '\0' || text.back() == ' '))
            text.pop_back();
        const std::string lower = wxString::FromUTF8(text.substr(0, 8)).Lower().utf8_string();
        if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0)
            return {};
        return text;
    }

    CTransferListView* m_view;
    wxCustomDataObject* m_moz;
    wxCustomDataObject* m_uris;
};

// Null for a null record or a row of another type; callers that collect transfers skip those.
CDownload* DownloadOf(CReportRecord* record)
{
    auto* row = dynamic_cast<CTransferItemRecord*>(record);
    return row ? row->GetDownload() : nullptr;
}

} // namespace

CTransferListView::CTransferListView() = default;

// Closed in the destructor body because m_list, which holds the rows, is destroyed right after it.
CTransferListView::~CTransferListView() { CloseReport(); }

std::vector<SReportColumnDef> CTransferListView::GetColumns() const
{
    return WithStatusColumnFitted(CTransferList::Columns(), TRANSFER_COLUMN_STATUS, GetReportCtrl(),
                                  DownloadStatusCaptions());
}

void CTransferListView::OnReportCreated()
{
    // The window takes ownership of the drop target, which keeps a plain pointer to this view.
    GetReportCtrl()->SetDropTarget(new CUrlDropTarget(this));
}

void CTransferListView::OnInitialUpdate()
{
    std::vector<CDownload*> all;
    if (CQLTDoc* doc = GetQLTDoc())
        doc->GetAllDownloads(all);
    m_list.Fill(all);
    Repopulate();
}

void CTransferListView::OnUpdate(wxView*, wxObject* hint)
{
    if (auto* info = dynamic_cast<CDocumentHint*>(hint))
        OnHint(info->GetHint(), info->GetObject());
}

void CTransferListView::OnHint(unsigned hint, void* object)
{
    switch (hint) {
    // The object arrives as void*, so this filter is what makes the cast below valid: a hint added
    // here must carry a CDownload.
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
        return;
    }
    auto* download = static_cast<CDownload*>(object);
    // The control lets go of a row before it is deleted.
    auto removing = [this](CReportRecord* record) { GetModel()->RecordRemoving(record); };
    switch (m_list.OnHint(hint, download, removing)) {
    case CTransferList::EChange::Added:
        // The model is told of the one new row, with no Repopulate of the whole list for every
        // event.
        GetModel()->RecordAdded(m_list.Find(download));
        break;
    case CTransferList::EChange::Updated:
        RefreshRecord(m_list.Find(download));
        break;
    case CTransferList::EChange::Removed:
        // Second half of a removal: `removing` reported the record while it still existed, and now
        // the model drops its row.
        GetModel()->DropRemovedRows();
        break;
    case CTransferList::EChange::None:
        break;
    }
}

std::vector<CDownload*> CTransferListView::GetShownTransfers() const
{
    std::vector<CDownload*> shown;
    for (CReportRecord* record : GetRowsInOrder())
        if (CDownload* download = DownloadOf(record))
            shown.push_back(download);
    return shown;
}

std::vector<CDownload*> CTransferListView::GetSelectedTransfers() const
{
    std::vector<CDownload*> selected;
    for (CReportRecord* record : GetSelectedRecords())
        if (CDownload* download = DownloadOf(record))
            selected.push_back(download);
    return selected;
}

void CTransferListView::SelectTransfer(CDownload* download)
{
    if (CTransferItemRecord* record = m_list.Find(download))
        SelectRecord(record);
}

void CTransferListView::OnDropURL(const std::string& url)
{
    if (CQLTDoc* doc = GetQLTDoc(); doc && !url.empty())
        doc->DownloadURL(url);
}

void CTransferListView::Resume(const std::vector<CDownload*>& downloads)
{
    CQLTDoc* doc = GetQLTDoc();
    if (!doc)
        return;
    // ResumeTargets picks which of the given downloads are started, so callers can pass a mixed
    // selection.
    for (CDownload* download : CTransferList::ResumeTargets(downloads))
        doc->StartDownload(download);
}

void CTransferListView::OnReportClick(CReportRecord* record, int itemIndex)
{
    CDownload* download = DownloadOf(record);
    if (CTransferList::ClickResumes(itemIndex, download))
        Resume({download});
}

bool CTransferListView::OnReportKey(wxKeyEvent& event)
{
    // With neither a focused nor a selected row no key is handled here, not even Ctrl+A.
    if (!GetFocusedRecord() && GetSelectedRecords().empty())
        return false;
    // The selected transfers are collected once, before the first deletion, so rows that disappear
    // during the loop do not affect it.
    if (event.GetKeyCode() == WXK_DELETE && !event.HasAnyModifiers()) {
        // The Delete key deletes the selected transfers without asking (their files stay).
        if (CQLTDoc* doc = GetQLTDoc())
            for (CDownload* download : GetSelectedTransfers())
                doc->DeleteDownload(download);
        return true;
    }
    // The modifiers must be exactly Ctrl; Ctrl+Shift+A is not taken.
    if (event.GetKeyCode() == 'A' && event.GetModifiers() == wxMOD_CONTROL) {
        SelectAll();
        return true;
    }
    return false;
}

bool CTransferListView::IsCommandEnabled(int id) const
{
    switch (id) {
    case ID_TRANSFER_RESUME: {
        CReportRecord* focused = GetFocusedRecord();
        // With no focused row, the first selected one decides.
        if (!focused) {
            auto selected = GetSelectedRecords();
            focused = selected.empty() ? nullptr : selected.front();
        }
        // A single row decides for the whole command, although DoCommand then hands the entire
        // selection to Resume.
        return CTransferList::CanResume(DownloadOf(focused));
    }
    case ID_TRANSFER_RESUME_ALL:
    case ID_TRANSFER_CANCEL_ALL:
        return m_list.GetTable().GetCount() > 0;
    case ID_TRANSFER_CANCEL:
    case ID_TRANSFER_DELETE:
        return !GetSelectedRecords().empty();
    case ID_TRANSFER_SHOW_HISTORY:
    case ID_TRANSFER_CUSTOMIZE_LAYOUT:
        return true;
    default:
        return false;
    }
}

bool CTransferListView::IsCommandChecked(int id) const
{
    return id == ID_TRANSFER_SHOW_HISTORY && m_list.IsShowingHistory();
}

void CTransferListView::DoCommand(int id)
{
    CQLTDoc* doc = GetQLTDoc();
    // Checked again here because DoCommand is public and can be called without the menu. An
    // unknown id also ends here, since IsCommandEnabled answers false for it.
    if (!doc || !IsCommandEnabled(id))
        return;
    switch (id) {
    case ID_TRANSFER_RESUME:
        Resume(GetSelectedTransfers());
        break;
    case ID_TRANSFER_RESUME_ALL: {
        std::vector<CDownload*> all;
        // Goes through the table itself, so neither the selection nor the shown order matters.
        for (CReportRecord* record : m_list.GetTable().GetRecords())
            all.push_back(DownloadOf(record));
        Resume(all);
        break;
    }
    case ID_TRANSFER_CANCEL:
        for (CDownload* download : GetSelectedTransfers())
            doc->CancelDownload(download);
        break;
    case ID_TRANSFER_CANCEL_ALL:
        doc->CancelAllDownloads();
        break;
    case ID_TRANSFER_DELETE:
        DeleteSelected();
        break;
    case ID_TRANSFER_SHOW_HISTORY: {
        std::vector<CDownload*> all;
        // The switch works from the document's full list of downloads, not from the rows now in
        // the table.
        doc->GetAllDownloads(all);
        m_list.ToggleHistory(all);
        Repopulate();
        break;
    }
    case ID_TRANSFER_CUSTOMIZE_LAYOUT:
        CustomizeLayout();
        break;
    default:
        break;
    }
}

void CTransferListView::DeleteSelected()
{
    // Asked about the complete transfers only: nothing happens when none is selected.
    const std::vector<CDownload*> selected = GetSelectedTransfers();
    // The count decides whether to ask and what the question says, but Yes deletes the whole
    // selection. With three selected and two complete, the question is about two and all three go
    // to DeleteTransfers.
    const int complete = CTransferList::CountComplete(selected);
    if (complete == 0)
        return;
    if (ShowMessageBox(CTransferList::DeleteQuestion(complete), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (CQLTDoc* doc = GetQLTDoc())
        doc->DeleteTransfers(selected);
}

void CTransferListView::CustomizeLayout()
{
    CMainFrame* frame = CMainFrame::Get();
    wxFrame* bar = frame ? frame->GetColumnChooser(CMainFrame::CHOOSER_TRANSFERS) : nullptr;
    // A chooser that is already open is left as it is.
    if (!bar || bar->IsShown())
        return;
    // Bound before the bar is shown, so it opens with its list already connected to this report.
    BindColumnChooser(dynamic_cast<wxListBox*>(bar->FindWindow(CMainFrame::COLUMN_CHOOSER_LIST_ID)));
    bar->Show();
}

void CTransferListView::OnReportContextMenu(CReportRecord*, const wxPoint& point)
{
    CCommandMenu menu;
    // Uses the same test as DoCommand, so an entry shown as enabled is one that DoCommand accepts.
    auto add = [&](int id, const char* text) { menu.Add(id, text, IsCommandEnabled(id)); };
    add(ID_TRANSFER_RESUME, "Resume");
    add(ID_TRANSFER_RESUME_ALL, "Resume All");
    menu.AddSeparator();
    add(ID_TRANSFER_CANCEL, "Cancel");
    add(ID_TRANSFER_CANCEL_ALL, "Cancel All");
    menu.AddSeparator();
    add(ID_TRANSFER_DELETE, "Delete");
    menu.AddSeparator();
    menu.AddCheck(ID_TRANSFER_SHOW_HISTORY, "Show History", IsCommandChecked(ID_TRANSFER_SHOW_HISTORY));
    menu.AddSeparator();
    add(ID_TRANSFER_CUSTOMIZE_LAYOUT, "Customize Layout...");
    // Popup's result is the chosen id; zero runs nothing, so no command may have the id 0.
    if (const int chosen = menu.Popup(GetReportCtrl(), point))
        DoCommand(chosen);
}
