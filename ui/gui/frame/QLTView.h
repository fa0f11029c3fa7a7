// A view of the main document that lives inside the main window: in a tab of the tabbed view or in
// a docking pane of the main frame. The host (tab page or pane) gives it a parent window; the view
// makes its own window there and destroys it when the view goes away.
#pragma once

#include <wx/docview.h>

class CQLTDoc;

class CQLTView : public wxView {
public:
    ~CQLTView() override;

    // Makes the view's window as a child of `parent`; null when it cannot be made.
    virtual wxWindow* CreateViewWindow(wxWindow* parent) = 0;
    // Called once the window exists and the view belongs to its document.
    virtual void OnInitialUpdate() {}

    wxWindow* GetViewWindow() const { return m_window; }
    CQLTDoc* GetQLTDoc() const;

    // Makes `view` a view of `doc` whose window fills `host` (a window with a sizer of its own is
    // given one; the view's window is added to it). On failure the view is deleted and false is
    // returned.
    static bool Attach(CQLTView* view, wxDocument* doc, wxWindow* host);

    void OnDraw(wxDC*) override {}
    // Closing one of the main window's views never closes the document: the frame does that.
    bool OnClose(bool) override { return true; }
    // The main window's title stays the product name.
    void OnChangeFilename() override {}

protected:
    // Destroys the view's window now (when it is still there). The window's destruction still sends
    // events - wxEVT_DESTROY to it and to each child - to the handlers bound on it: a view whose
    // handlers reach its own members calls this first in its destructor, so that they run while the
    // view is whole, never after its part of the object has gone.
    void DestroyViewWindow();

private:
    wxWindow* m_window = nullptr;
};
