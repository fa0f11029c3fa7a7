/*
 * Puts one tab control into the main frame's client area and hangs three views of the same
 * document in it as pages. CreateViewWindow has to run before OnInitialUpdate, because AddView
 * builds its pages inside m_tabs and refuses while that is null. m_tabViews and the control's
 * pages grow together, so one index serves both. A tab change, by the user or through a document
 * hint, ends in activating the view behind the tab.
 */
#include "ui/gui/frame/TabbedView.h"

#include <algorithm>

#include <wx/aui/auibook.h>
#include <wx/notebook.h>
#include <wx/panel.h>

#include "core/gui/QLTDoc.h"
#include "media/gui/MediaView.h"
#include "ui/gui/frame/ContentView.h"
#include "ui/gui/frame/DirectoryView.h"
#include "ui/gui/controls/ProgramIcons.h"
#include "ui/gui/frame/MainFrame.h"
#include "ui/gui/frame/WindowLook.h"

wxIMPLEMENT_DYNAMIC_CLASS(CTabbedView, CQLTView);

CTabbedView::CTabbedView() = default;

bool CTabbedView::OnCreate(wxDocument* doc, long flags)
{
    // The document template made this view: it goes into the main frame's client area.
    CMainFrame* frame = CMainFrame::Get();
    return frame && frame->SetMainView(this);
}

namespace {
constexpr int kTabIconSize = 16;
constexpr int kDirectoryImage = 250;
constexpr int kMediaImage = 244;
constexpr int kContentImage = 245;
} // namespace

const std::vector<int>& CTabbedView::TabImageIds()
{
    static const std::vector<int> ids = {kDirectoryImage, kMediaImage, kContentImage};
    return ids;
}

wxWindow* CTabbedView::CreateViewWindow(wxWindow* parent)
{
    const SStyleCodes codes = CurrentStyleCodes();
    m_tabs = CreateTabControl(parent, 100, TabLookOf(codes.tabColor, codes.theme, CurrentDesktopColours()));
    m_tabs->AssignImageList(MakeProgramImageList(TabImageIds(), kTabIconSize));
    // CreateTabControl returns one of two kinds of control, and each kind sends its own event
    // type, so both are bound.
    m_tabs->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &CTabbedView::OnTabChanged, this);
    m_tabs->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, &CTabbedView::OnTabChanged, this);
    return m_tabs;
}

void CTabbedView::OnInitialUpdate()
{
    // A view that fails to attach is replaced by an empty page, so the tabs after it keep their
    // numbers and TAB_MEDIA stays 1.
    if (!AddView(new CDirectoryView, "Channel Directory", kDirectoryImage))
        AddView(nullptr, "Channel Directory", kDirectoryImage);
    if (!AddView(new CMediaView, "Watch Video", kMediaImage))
        AddView(nullptr, "Watch Video", kMediaImage);
    AddView(new CContentView, "View Content", kContentImage);
}

bool CTabbedView::AddView(CQLTView* view, const std::string& caption, int imageId)
{
    if (!m_tabs)
        return false;
    auto* page = new wxPanel(m_tabs, wxID_ANY);
    if (view && !CQLTView::Attach(view, GetDocument(), page)) {
        page->Destroy();
        return false;
    }
    // Recorded only after a successful attach, and before AddPage, so that a selection event
    // during AddPage would already find the view.
    m_tabViews.push_back(view);
    const std::vector<int>& images = TabImageIds();
    const auto image = std::find(images.begin(), images.end(), imageId);
    m_tabs->AddPage(page, wxString::FromUTF8(caption), false,
                    image == images.end() ? wxBookCtrlBase::NO_IMAGE : static_cast<int>(image - images.begin()));
    return true;
}

CQLTView* CTabbedView::GetTabView(size_t index) const
{
    return index < m_tabViews.size() ? m_tabViews[index] : nullptr;
}

void CTabbedView::SelectTab(int index)
{
    if (!m_tabs)
        return;
    if (index >= static_cast<int>(m_tabs->GetPageCount()))
        return;
    // ChangeSelection sends no page-changed event, so OnTabChanged does not run and the view is
    // activated here.
    m_tabs->ChangeSelection(index);
    if (CQLTView* view = GetTabView(index))
        view->Activate(true);
}

void CTabbedView::OnTabChanged(wxBookCtrlEvent& event)
{
    event.Skip();
    // Events from a book control nested inside a page travel up to here too and must not switch
    // views.
    if (event.GetEventObject() != m_tabs)
        return;
    int index = event.GetSelection();
    if (CQLTView* view = index >= 0 ? GetTabView(index) : nullptr)
        view->Activate(true);
}

void CTabbedView::OnUpdate(wxView* sender, wxObject* hint)
{
    auto* info = dynamic_cast<CDocumentHint*>(hint);
    if (info && info->GetHint() == HINT_MEDIA_PLAYABLE)
        SelectTab(TAB_MEDIA);
}

// Drops the pointers without deleting the views; GetTabView then gives null for every index.
void CTabbedView::OnClosingDocument()
{
    // The tab views are views of the document too: they close with it.
    m_tabViews.clear();
}
