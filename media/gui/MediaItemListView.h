// The view the main window's content pane holds from its creation until the document first chooses
// what the pane shows: a library list of its own, filling the view. That list is not one of the
// document's views, so it hears no hints and lists nothing; the first choice of content replaces the
// whole view (the library's choice by a library list of the document's).
#pragma once

#include "ui/gui/frame/QLTView.h"

class CLibraryListView;

class CMediaItemListView : public CQLTView {
public:
    ~CMediaItemListView() override;

    // A panel with the library list as its only child (id 1), filling it; null when the list cannot
    // be made.
    wxWindow* CreateViewWindow(wxWindow* parent) override;
    // Hints change nothing here.
    void OnUpdate(wxView*, wxObject*) override {}

    CLibraryListView* GetListView() const { return m_listView; }

private:
    CLibraryListView* m_listView = nullptr;
};
