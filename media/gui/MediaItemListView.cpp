#include "media/gui/MediaItemListView.h"

#include <wx/panel.h>

#include "ui/gui/lists/LibraryListView.h"

CMediaItemListView::~CMediaItemListView()
{
    // The list goes with the view (its window first, while the panel still holds it).
    delete m_listView;
    m_listView = nullptr;
}

wxWindow* CMediaItemListView::CreateViewWindow(wxWindow* parent)
{
    auto* panel = new wxPanel(parent, wxID_ANY);
    auto* list = new CLibraryListView;
    if (!CQLTView::Attach(list, nullptr, panel)) { // deletes the list on failure
        panel->Destroy();
        return nullptr;
    }
    list->GetViewWindow()->SetId(1);
    m_listView = list;
    return panel;
}
