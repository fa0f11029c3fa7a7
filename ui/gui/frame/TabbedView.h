// The view of the main document template: it fills the main frame's client area and holds the
// viewer views as tabs - the channel directory, the media player and the item content. While
// viewer mode closes every docking pane, it is all that remains of the window.
#pragma once

#include <string>
#include <vector>

#include "ui/gui/frame/QLTView.h"

class wxBookCtrlBase;
class wxBookCtrlEvent;

class CTabbedView : public CQLTView {
public:
    // Tab indexes.
    enum { TAB_DIRECTORY = 0, TAB_MEDIA = 1, TAB_CONTENT = 2 };

    CTabbedView();

    // The tabs' images: the program's icons of these numbers, in this order.
    static const std::vector<int>& TabImageIds();

    // Adds a tab showing `view` (made a view of this view's document) with the caption and the image
    // of the program's icon `imageId` (one of TabImageIds; any other number gives no image); `view`
    // null gives an empty page. False when the view's window cannot be made.
    bool AddView(CQLTView* view, const std::string& caption, int imageId);

    // The tab control: the desktop's notebook or an AUI notebook, as the style sheet's tab colour
    // style asks (ui/gui/frame/WindowLook.h).
    wxBookCtrlBase* GetTabControl() const { return m_tabs; }
    // The view of a tab, or null for an empty page.
    CQLTView* GetTabView(size_t index) const;

    // wxView
    bool OnCreate(wxDocument* doc, long flags) override;
    void OnUpdate(wxView* sender, wxObject* hint) override;
    void OnClosingDocument() override;

    // CQLTView
    wxWindow* CreateViewWindow(wxWindow* parent) override;
    void OnInitialUpdate() override;

private:
    void SelectTab(int index);
    void OnTabChanged(wxBookCtrlEvent& event);

    wxBookCtrlBase* m_tabs = nullptr;
    std::vector<CQLTView*> m_tabViews;

    wxDECLARE_DYNAMIC_CLASS(CTabbedView);
};
