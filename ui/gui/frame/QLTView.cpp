/*
 * Ties a document view to its own child window in a host. Attach sets document and frame first, so
 * CreateViewWindow can rely on them, and runs OnInitialUpdate last, after layout.
 */
#include "ui/gui/frame/QLTView.h"

#include <wx/sizer.h>
#include <wx/window.h>

#include "core/gui/QLTDoc.h"

CQLTView::~CQLTView() { DestroyViewWindow(); }

void CQLTView::DestroyViewWindow()
{
    if (m_window) {
        // Cleared before Destroy(), so the destroy handler bound in Attach finds no match and
        // leaves the member alone.
        wxWindow* window = m_window;
        m_window = nullptr;
        window->Destroy();
    }
}

CQLTDoc* CQLTView::GetQLTDoc() const { return dynamic_cast<CQLTDoc*>(GetDocument()); }

bool CQLTView::Attach(CQLTView* view, wxDocument* doc, wxWindow* host)
{
    if (view->GetDocument() != doc)
        view->SetDocument(doc);
    view->SetFrame(wxGetTopLevelParent(host));
    wxWindow* window = view->CreateViewWindow(host);
    if (!window) {
        delete view;
        return false;
    }
    view->m_window = window;
    // The window may go first (its frame destroyed before the document closed): forget it then.
    window->Bind(wxEVT_DESTROY, [view, window](wxWindowDestroyEvent& event) {
        // Destroy events of child windows propagate up to this handler too, so only the window's
        // own event counts.
        if (event.GetEventObject() == window && view->m_window == window)
            view->m_window = nullptr;
        event.Skip();
    });
    wxSizer* sizer = host->GetSizer();
    if (!sizer) {
        sizer = new wxBoxSizer(wxVERTICAL);
        host->SetSizer(sizer);
    }
    sizer->Add(window, 1, wxEXPAND);
    host->Layout();
    view->OnInitialUpdate();
    return true;
}
